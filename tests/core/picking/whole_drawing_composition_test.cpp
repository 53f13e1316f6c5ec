/*
 * Checks which entities enter the composition of a whole drawing and which ones define its bounds.
 * One test runs a mixed list through compose_line_inputs and compares both the kept ids and the
 * counts by reason. The other one shows that automatic regions do not influence the drawing
 * bounds, and that the area filter lets regions through when there are no bounds.
 */
#include "core/picking/whole_drawing_composition.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Each line is horizontal at a height of ten times its id, so its length is exactly len and no two
// lines in a list touch.
EntityPtr line(long long id, double len, const std::string& linetype = "Continuous") {
  auto e = std::make_shared<DrawingEntity>("LINE", id);
  e->points = {{0, id * 10.0}, {len, id * 10.0}};
  e->linetype = linetype;
  return e;
}

TEST(ComposeInputs, TheChoiceOfLinesAndItsCounts) {
  auto noise = line(1, 100);
  noise->is_noise = true;
  auto gone = line(2, 100);
  gone->deleted = true;
  auto arc = std::make_shared<DrawingEntity>("ARC", 9);
  auto dashed_arc = std::make_shared<DrawingEntity>("ARC", 10);
  dashed_arc->linetype = "DASHED";
  const EntityList list{noise, gone, line(3, 100, "DASHED"), line(4, 4.9), line(5, 5.0), line(6, 100),
                        line(7, 100, "HIDDEN"), line(8, 100, "BYLAYER"), arc, dashed_arc};
  const ComposeLineInputs in = compose_line_inputs(list, 1.5, 5.0);
  std::vector<long long> lines, arcs;
  for (const EntityPtr& e : in.lines) lines.push_back(e->entity_id);
  for (const EntityPtr& e : in.arcs) arcs.push_back(e->entity_id);
  EXPECT_EQ(lines, (std::vector<long long>{5, 6, 8}));  // a length equal to the threshold stays
  EXPECT_EQ(arcs, (std::vector<long long>{9}));
  EXPECT_EQ(in.tol, 1.5);
  EXPECT_EQ(format_linetype_counts(in.excluded), "{'<is_noise>': 1, 'DASHED': 1, '<short_noise>': 1, 'HIDDEN': 1}");
  EXPECT_EQ(format_top_linetypes(in.included), "[('Continuous', 2), ('BYLAYER', 1)]");
  // Without a threshold short lines take part.
  EXPECT_EQ(compose_line_inputs(list, 1.0, 0.0).lines.size(), 4u);
}

TEST(ComposeInputs, BoundsLeaveAutomaticRegionsOut) {
  auto auto_region = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", 900000);
  auto_region->is_composed = true;
  auto_region->points = {{-5000, -5000}, {5000, 5000}};
  auto kept = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", 900001);
  kept->is_composed = kept->is_user_added = true;
  kept->points = {{0, 0}, {300, 400}};
  const DrawingBounds b = compute_drawing_bounds({auto_region, kept, line(1, 100)});
  // The automatic region would stretch the bounds to 10,000 × 10,000. The one marked as added by
  // the user counts, and the line lies within its 300 × 400 box.
  EXPECT_EQ(b.area, 300.0 * 400.0);
  EXPECT_EQ(b.diag, 500.0);
  EXPECT_EQ(compute_drawing_bounds({auto_region}).area, 0.0);
  EXPECT_EQ(filter_composed_area({auto_region}, 0.0, true).size(), 1u);  // no bounds: no filter
}

}  // namespace
}  // namespace korvane
