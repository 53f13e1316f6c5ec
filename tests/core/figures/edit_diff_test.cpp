// The edits of the canvas judged against its load-time baseline.
#include "core/figures/edit_diff.h"

#include "core/canvas/canvas_model.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

EntityPtr fig(long long id, PointList pts, const std::string& type = "LINE") {
  auto e = std::make_shared<DrawingEntity>(type, id);
  e->points = std::move(pts);
  return e;
}

std::vector<long long> ids(const EntityList& list) {
  std::vector<long long> out;
  for (const EntityPtr& e : list) out.push_back(e->entity_id);
  return out;
}

TEST(EditDiff, AddedMovedDeletedAgainstTheLoadBaseline) {
  CanvasModel c;
  EntityList loaded;
  for (long long i = 0; i < 6; ++i) loaded.push_back(fig(i, {{0, double(i)}, {1, double(i)}}));
  loaded[5]->deleted = true;  // already deleted when loaded
  c.set_entities(loaded);
  // The highest loaded id divides the loaded figures from the added ones. Figure 5 counts towards
  // it although it was already deleted when loaded, so additions start at id 6.
  ASSERT_EQ(c._dxf_max_entity_id, 5);

  c.entities[1]->points.mut()[0].x = 9;         // moved
  c.entities[2]->deleted = true;          // deleted
  c.entities[3]->points.mut()[1].y = 7;         // moved, then deleted
  c.entities[3]->deleted = true;
  c.entities[5]->deleted = true;          // still the load-time deletion
  auto added = fig(6, {{5, 5}, {6, 6}});
  auto added_gone = fig(7, {{5, 5}, {6, 6}});
  added_gone->deleted = true;
  auto composed = fig(8, {{0, 0}, {1, 0}, {1, 1}}, "POLYGON");
  composed->is_composed = true;
  auto restored = fig(9, {{0, 0}, {1, 0}, {1, 1}}, "POLYGON");
  restored->is_measured_region = true;
  // Figure 4 was loaded as a plain line and so has baseline points. Once it is flagged as
  // composed, its move no longer shows up in modified.
  auto moved_composed = c.entities[4];
  moved_composed->is_composed = true;
  moved_composed->points.mut()[0].x = 3;
  for (auto& e : {added, composed, added_gone, restored}) c.entities.push_back(e);

  const edit_diff::EditDiff d = edit_diff::collect(c);
  // Figure 7 is listed although it is deleted, while the composed figure 8 and the measured region
  // 9 stay out despite ids above 5.
  EXPECT_EQ(ids(d.added), (std::vector<long long>{6, 7}));
  EXPECT_EQ(ids(d.modified), (std::vector<long long>{1}));
  // Figure 5 is absent because its deletion is not an edit. Figure 3 is in both deletion lists but
  // not in modified, so a moved and deleted figure is not reported as a plain move.
  EXPECT_EQ(ids(d.deleted), (std::vector<long long>{2, 3}));
  EXPECT_EQ(ids(d.deleted_moved), (std::vector<long long>{3}));

  const edit_diff::PointsById orig = edit_diff::original_points_of(c);
  ASSERT_EQ(orig.size(), 6u);
  EXPECT_EQ(orig.at(1), (PointList{{0, 1}, {1, 1}}));
}

TEST(EditDiff, TheBaselineKeepsTheLaterOfTwoFiguresWithOneIdInAnyIdOrder) {
  CanvasModel c;
  auto first = fig(4, {{0, 0}, {1, 0}});
  auto later = fig(4, {{0, 0}, {3, 0}});
  later->centroid = {1.5, 0};
  auto region = fig(2, {{0, 0}, {1, 0}, {1, 1}}, "POLYGON");
  region->is_composed = true;
  // The ids arrive as 9, 4, 1, 2, 4, neither sorted nor unique, so lookup by id must not depend on
  // the load order.
  c.set_entities({fig(9, {{9, 9}, {10, 9}}), first, fig(1, {{1, 1}, {2, 1}}), region, later});

  ASSERT_EQ(c._original_points.size(), 3u);  // ids 1, 4, 9; the region is no baseline
  EXPECT_EQ(c._original_points.at(4), (PointList{{0, 0}, {3, 0}}));
  EXPECT_EQ(c._original_points.find(2), nullptr);
  EXPECT_EQ(c._original_points.find(5), nullptr);
  EXPECT_THROW(c._original_points.at(5), std::out_of_range);
  const edit_diff::PointsById handed_out = edit_diff::original_points_of(c);
  ASSERT_EQ(handed_out.size(), 3u);
  EXPECT_EQ(handed_out.at(9), (PointList{{9, 9}, {10, 9}}));

  // Putting an edited figure back gives it its load-time points and centroid.
  later->points.mut()[1].x = 8;
  later->centroid = {4, 0};
  first->points.mut()[1].x = 8;
  // Both figures with id 4 were edited, so both are counted. The first one was loaded ending at
  // (1, 0), but its points were replaced in the baseline by those of the later figure, so it comes
  // back ending at (3, 0).
  EXPECT_EQ(edit_diff::revert_to_original(c), 2);
  EXPECT_EQ(later->points, (PointList{{0, 0}, {3, 0}}));
  EXPECT_EQ(later->centroid, (PointF{1.5, 0}));
  EXPECT_EQ(first->points, (PointList{{0, 0}, {3, 0}}));  // one id, one baseline
}

TEST(EditDiff, MissingBaselineCountsAsEmpty) {
  CanvasModel c;
  EXPECT_TRUE(edit_diff::collect(c).added.empty());
  // Assigning entities directly bypasses set_entities, so no baseline is recorded. Figure 3 still
  // counts as added, and figure 0 is not reported as modified because there is nothing to compare
  // it with.
  c.entities = {fig(0, {{0, 0}, {1, 1}}), fig(3, {{0, 0}, {1, 1}})};
  const edit_diff::EditDiff d = edit_diff::collect(c);
  EXPECT_EQ(ids(d.added), (std::vector<long long>{3}));
  EXPECT_TRUE(d.modified.empty());
  EXPECT_TRUE(edit_diff::original_points_of(c).empty());
  // Only line points were kept: they serve as the baseline.
  c._original_line_points[0] = {{0, 0}, {2, 2}};
  // Figure 0 ends at (1, 1) and the kept line points end at (2, 2), hence modified.
  EXPECT_EQ(ids(edit_diff::collect(c).modified), (std::vector<long long>{0}));
  EXPECT_EQ(edit_diff::original_points_of(c).size(), 1u);
}

}  // namespace
}  // namespace korvane
