/*
 * Checks that an edit snapshot shares unchanged chunks with the one before it and that applying it
 * restores the entities in place.
 */
#include "core/canvas/edit_undo_state.h"

#include "core/canvas/canvas_fixtures.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using testing_canvas::make_line;

TEST(EditUndoState, UnchangedChunksAreSharedAndRestoreBringsValuesBack) {
  EntityList list;
  for (int i = 0; i < 1000; ++i) list.push_back(make_line(i + 1, i, 0, i, 10));
  auto region = make_line(5000, 0, 0, 1, 1);
  region->is_composed = true;
  list.push_back(region);
  // The composed region is left out, so 1000 of the 1001 entities are captured.
  const EditUndoState first = capture_edit_state(list, 4.0);
  EXPECT_EQ(first.size(), 1000u);
  list[600]->points.mut()[1] = {600, 99};
  list[3]->is_noise = true;
  const EditUndoState second = capture_edit_state(list, 4.0, &first);
  ASSERT_EQ(second.chunks.size(), first.chunks.size());
  int shared = 0;
  for (std::size_t c = 0; c < first.chunks.size(); ++c) shared += first.chunks[c] == second.chunks[c];
  // Entities 3 and 600 lie in different chunks, so just these two are stored anew.
  EXPECT_EQ(shared, static_cast<int>(first.chunks.size()) - 2);
  auto added = make_line(2000, 0, 0, 5, 5);
  list.push_back(added);
  const EntityList moved = apply_edit_state(list, first);
  // Only moved geometry is reported; the restored noise flag of entity 3 is not.
  EXPECT_EQ(moved, EntityList{list[600]});
  EXPECT_EQ(list[600]->points[1], (PointF{600, 10}));
  EXPECT_FALSE(list[3]->is_noise);
  // An entity added after the snapshot stays in the list, marked as deleted.
  EXPECT_TRUE(added->deleted);
  EXPECT_FALSE(region->deleted);
}

}  // namespace
}  // namespace korvane
