// The line roles of a large plan are read on several threads: the answer is
// the one a single thread gives, line for line and closure for closure.
#include "core/picking/line_roles.h"
#include "io/reader/drawing_loader.h"
#include "support/tiled_drawing.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace korvane {
namespace {

// The house plan repeated on a grid of columns × rows, each copy with its own ids.
EntityList house_plan_grid(int columns, int rows) {
  const DxfLoadResult loaded =
      load_drawing((std::filesystem::path(KORVANE_TEST_DATA_DIR) / "jww" / "plans" / "wooden_house_plan.jww").string());
  EntityList plain;
  for (const EntityPtr& e : loaded.entities)
    if (e && !e->is_composed) plain.push_back(e);
  return tiled_copies(plain, columns, rows);
}

TEST(LineRolesOnThreads, AnyNumberOfThreadsGivesTheSingleThreadsRoles) {
  // Enough line work for every step to be cut in slices.
  const EntityList plan = house_plan_grid(10, 8);
  const auto one = LineRoles::classify(plan, 1.0, 1);
  ASSERT_TRUE(one->has_walls());
  // The plan's rooms are there to be found: walls, patterns and closed doors in every copy.
  EXPECT_GT(one->bounding_count, 80u * 100u);
  EXPECT_GE(one->pattern_count, 80u);
  EXPECT_GE(one->closure_count, 80u);
  for (unsigned threads : {0u, 3u, 8u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const auto many = LineRoles::classify(plan, 1.0, threads);
    EXPECT_EQ(many->has_walls(), one->has_walls());
    EXPECT_EQ(many->bounding_count, one->bounding_count);
    EXPECT_EQ(many->pattern_count, one->pattern_count);
    EXPECT_EQ(many->closure_count, one->closure_count);
    std::size_t differing_roles = 0;
    for (const EntityPtr& e : plan) differing_roles += many->role_of(e->entity_id) != one->role_of(e->entity_id);
    EXPECT_EQ(differing_roles, 0u);
    ASSERT_EQ(many->segments().size(), one->segments().size());
    std::size_t differing_segments = 0;
    for (std::size_t k = 0; k < one->segments().size(); ++k) {
      const RoleSegment& a = one->segments()[k];
      const RoleSegment& b = many->segments()[k];
      differing_segments += !(a.a == b.a && a.b == b.b && a.layer == b.layer && a.closure == b.closure);
    }
    EXPECT_EQ(differing_segments, 0u);
  }
}

}  // namespace
}  // namespace korvane
