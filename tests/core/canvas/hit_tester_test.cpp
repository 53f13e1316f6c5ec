/*
 * Checks which figures HitTester reports for a click and in what order, best pick first. A table
 * of small drawings covers the ranking: lines before regions, the user's own figures before those
 * of the drawing, small areas before large ones, solid fills last. The grid tests then use a
 * SpatialGrid that lacks one figure, so the result shows whether the grid's neighbourhood or the
 * whole list was tested. The last tests cover the program-wide count of highlight colours, which
 * decides whether a list of selected figures is enough, and the plain geometry helpers.
 */
#include "core/canvas/hit_tester.h"

#include "canvas_fixtures.h"
#include "core/canvas/spatial_grid.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace korvane {
namespace {

using testing_canvas::make_entity;
using testing_canvas::make_line;
using testing_canvas::make_square;

// Screen = drawing, so the pixel tolerances read directly in the fixtures.
const PointMap kIdentity = [](double x, double y) { return PointF{x, y}; };

EntityPtr composed_square(long long id, double x, double y, double side, bool user = false) {
  auto e = make_square(id, x, y, side);
  e->entity_type = "POLYGON(LINE結合)";
  e->is_composed = true;
  e->is_user_added = user;
  return e;
}

std::vector<long long> ids(const EntityList& list) {
  std::vector<long long> out;
  for (const EntityPtr& e : list) out.push_back(e->entity_id);
  return out;
}

// One row of the pick table. The drawing is a function, so the figures are built afresh when the
// test runs and not while the static table is initialised. The expected ids are in pick order, so
// a right set in the wrong order fails too.
struct PickCase {
  std::string name;
  std::function<EntityList()> drawing;
  PointF click;
  bool skip_solid;
  std::vector<long long> expected;
};

class PickOrder : public ::testing::TestWithParam<PickCase> {};

TEST_P(PickOrder, HitsInPickOrder) {
  const PickCase& c = GetParam();
  const EntityList ents = c.drawing();
  const EntityList before = ents;
  const EntityList hits = HitTester::hit_entities(c.click, ents, kIdentity, {"隠し"}, c.skip_solid);
  EXPECT_EQ(ids(hits), c.expected);
  // Pointers are compared, so this catches figures that were reordered, added or removed, not
  // changes to their fields.
  EXPECT_EQ(ents, before) << "the input list must stay as it was";
}

EntityPtr solid(long long id) {
  auto e = make_square(id, 0, 0, 100);
  e->entity_type = "SOLID";
  e->is_solid_fill = true;
  return e;
}

// Distances are in pixels and the reach is 12. Most rows list the expected winner later in the
// drawing, so that an unsorted result would fail.
const std::vector<PickCase> kPickCases{
    {"EmptyList", [] { return EntityList{}; }, {5, 5}, false, {}},
    {"FarFromEverything", [] { return EntityList{make_line(1, 0, 0, 100, 0)}; }, {50, 300}, false, {}},
    {"SmallRoomInsideLargeOutline",
     [] { return EntityList{composed_square(1, 0, 0, 1000), composed_square(2, 100, 100, 200)}; },
     {150, 150}, true, {2, 1}},
    {"UserLineBeforeNearerDrawingLine",
     [] {
       // Both lines are in reach, at 11 and 0 pixels from the click. The user's line wins although
       // it is farther away, so ownership is compared before distance.
       auto user = make_line(1, 0, 11, 100, 11);
       user->is_user_added = true;
       return EntityList{make_line(2, 0, 0, 100, 0), user};
     },
     {50, 0}, true, {1, 2}},
    {"LineBeforeRegionAroundClick",
     [] { return EntityList{composed_square(1, 0, 0, 100), make_line(2, 0, 60, 100, 60)}; },
     {50, 50}, true, {2, 1}},
    {"UserComposedBeforeSmallerDrawingComposed",
     [] { return EntityList{composed_square(1, 40, 40, 20), composed_square(2, 0, 0, 100, true)}; },
     {50, 50}, true, {2, 1}},
    {"RoomClosureAfterPolylineAndOther",
     [] {
       // The click is inside all three. The closure has the smallest area (50 × 50) and is first
       // in the list, yet comes last, so its kind outweighs both size and list order.
       auto closure = composed_square(1, 0, 0, 50);
       closure->is_room_closure = true;
       auto poly = make_square(2, 0, 0, 100);
       poly->is_closed = true;
       auto hatch = make_square(3, 0, 0, 200);
       hatch->entity_type = "HATCH";
       return EntityList{closure, hatch, poly};
     },
     {25, 25}, true, {2, 3, 1}},
    {"SolidFillNeverInMeasureMode", [] { return EntityList{solid(1)}; }, {2, 50}, true, {}},
    {"SolidFillNearItsOutlineLast",
     [] { return EntityList{solid(1), make_line(2, 0, 50, 100, 50)}; },
     {2, 50}, false, {2, 1}},
    {"SolidFillInteriorNeverHits", [] { return EntityList{solid(1)}; }, {50, 30}, false, {}},
    {"SolidFillClosingEdgeHits", [] { return EntityList{solid(1)}; }, {-5, 50}, false, {1}},
    {"HiddenDeletedAndPointlessNeverHit",
     [] {
       // Each of the first four figures would lie on the click at (50, 0) or has no points at all.
       // The layer is hidden because the test passes its name in the hidden set.
       auto hidden = make_line(1, 0, 0, 100, 0);
       hidden->layer = "隠し";
       auto gone = make_line(2, 0, 0, 100, 0);
       gone->deleted = true;
       auto empty = make_entity("LINE", 3, {});
       auto single = make_entity("LINE", 4, {{50, 0}});
       return EntityList{hidden, gone, empty, single, make_line(5, 0, 0, 100, 0)};
     },
     {50, 0}, true, {5}},
    {"OpenPolylineNotInside", [] { return EntityList{make_square(1, 0, 0, 100)}; }, {50, 50}, true, {}},
    {"OpenPolylineNearSegment", [] { return EntityList{make_square(1, 0, 0, 100)}; }, {50, 8}, true, {1}},
    {"ClosedPolylineInside",
     [] {
       // The same square and click as in OpenPolylineNotInside; the closed flag alone makes the
       // inside count.
       auto e = make_square(1, 0, 0, 100);
       e->is_closed = true;
       return EntityList{e};
     },
     {50, 50}, true, {1}},
    // The closing edge (0,100)-(0,0) is not walked: just outside it nothing hits.
    {"ClosedPolylineJustOutsideClosingEdge",
     [] {
       // The click is 5 pixels from the left side, well in reach. A solid fill is hit at this same
       // point, so the two kinds walk their outlines differently.
       auto e = make_square(1, 0, 0, 100);
       e->is_closed = true;
       return EntityList{e};
     },
     {-5, 50}, true, {}},
    {"LinesNearestFirstWithinTwelvePixels",
     [] { return EntityList{make_line(1, 0, 12, 100, 12), make_line(2, 0, 5, 100, 5), make_line(3, 0, 13, 100, 13)}; },
     {50, 0}, true, {2, 1}},
    {"PolylinesSmallestFirstWithoutAreaLast",
     [] {
       // The click is inside all three squares: areas 3600 and 10000 sort upwards. The stored area
       // of 0 means unknown and must go last; sorted as a plain number it would come first.
       auto big = make_square(1, 0, 0, 100);
       big->is_closed = true;
       auto small = make_square(2, 0, 0, 60);
       small->is_closed = true;
       auto no_area = make_square(3, 0, 0, 80);
       no_area->is_closed = true;
       no_area->area = 0;
       return EntityList{no_area, big, small};
     },
     {30, 30}, true, {2, 1, 3}},
};

// The row name becomes part of the test name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(HitTester, PickOrder, ::testing::ValuesIn(kPickCases),
                         [](const auto& info) { return info.param.name; });

// A figure added after the grid was built: the grid does not know it.
struct StaleGrid {
  EntityList ents{make_line(1, 0, 0, 100, 0), make_line(2, 0, 1000, 100, 1000)};
  SpatialGrid grid;
  EntityPtr late = make_line(3, 0, 2, 100, 2);
  // Members are initialised before this body runs, but the grid is built while the list still
  // holds only figures 1 and 2. Figure 3 lies 2 pixels from the click at (50, 0), so its absence
  // from a result proves that the grid was used.
  StaleGrid() {
    grid.build(ents);
    ents.push_back(late);
  }
};

TEST(HitTesterGrid, CleanGridTestsOnlyItsNeighbourhood) {
  StaleGrid g;
  const auto hits = HitTester::hit_entities({50, 0}, g.ents, kIdentity, {}, true, &g.grid, kIdentity);
  EXPECT_EQ(ids(hits), (std::vector<long long>{1}));
}

TEST(HitTesterGrid, DirtyGridOrNoBackTransformTestsEverything) {
  StaleGrid g;
  // The empty function stands for a caller without a screen-to-drawing transform; the grid cannot
  // be asked then, even though it is clean.
  EXPECT_EQ(ids(HitTester::hit_entities({50, 0}, g.ents, kIdentity, {}, true, &g.grid, {})),
            (std::vector<long long>{1, 3}));
  g.grid._dirty = true;
  EXPECT_EQ(ids(HitTester::hit_entities({50, 0}, g.ents, kIdentity, {}, true, &g.grid, kIdentity)),
            (std::vector<long long>{1, 3}));
}

// Found whether the caller hands over the selected figures or the list is
// walked for them, and whether the highlight is on the late figure or on a
// figure elsewhere (which makes the selected figures alone not enough).
TEST(HitTesterGrid, SelectedOrHighlightedFigureMissingFromGridIsFound) {
  struct Case {
    bool selected, highlighted, list_given;
    std::vector<long long> want;
  };
  // The fifth case is the control: nothing is selected or highlighted, so the late figure stays
  // unfound even with a list given.
  for (const Case& c : {Case{true, false, false, {1, 3}}, Case{true, false, true, {1, 3}},
                        Case{false, true, false, {1, 3}}, Case{false, true, true, {1, 3}},
                        Case{false, false, true, {1}}, Case{true, true, true, {1, 3}}}) {
    StaleGrid g;
    g.late->selected = c.selected;
    if (c.highlighted) g.late->extra_mut()._highlight_color = Color{0, 255, 100, 100};
    EntityList selected;
    for (const EntityPtr& e : g.ents)
      if (e->selected) selected.push_back(e);
    EXPECT_EQ(ids(HitTester::hit_entities({50, 0}, g.ents, kIdentity, {}, true, &g.grid, kIdentity,
                                          c.list_given ? &selected : nullptr)),
              c.want)
        << c.selected << c.highlighted << c.list_given;
  }
  // A highlight anywhere in the program keeps the walk: the late figure,
  // highlighted but not selected, is found though the list given is empty.
  StaleGrid g;
  g.late->extra_mut()._highlight_color = Color{0, 255, 100, 100};
  const EntityList none;
  EXPECT_EQ(ids(HitTester::hit_entities({50, 0}, g.ents, kIdentity, {}, true, &g.grid, kIdentity, &none)),
            (std::vector<long long>{1, 3}));
}

// The count of highlights alive follows setting, clearing, copying and
// destroying figures.
TEST(HighlightColorCount, FollowsEveryFigure) {
  // The count covers the whole program, so the checks are relative to what is alive at the start.
  const long long before = HighlightColor::alive();
  {
    auto a = make_line(1, 0, 0, 1, 0);
    a->extra_mut()._highlight_color = Color{1, 2, 3};
    EXPECT_EQ(HighlightColor::alive(), before + 1);
    // Replacing a colour must not count twice.
    a->extra_mut()._highlight_color = Color{4, 5, 6};
    EXPECT_EQ(HighlightColor::alive(), before + 1);
    DrawingEntity copy = *a;
    EXPECT_EQ(HighlightColor::alive(), before + 2);
    copy.clear_highlight_color();
    EXPECT_EQ(HighlightColor::alive(), before + 1);
    copy = *a;
    EXPECT_EQ(HighlightColor::alive(), before + 2);
    // Assigning an empty optional counts as clearing. The copy has its own colour and keeps the
    // second value set, hence r is 4.
    a->extra_mut()._highlight_color = std::optional<Color>{};
    EXPECT_EQ(HighlightColor::alive(), before + 1);
    ASSERT_TRUE(copy.extra()._highlight_color.has_value());
    EXPECT_EQ(copy.extra()._highlight_color->r, 4);
  }
  EXPECT_EQ(HighlightColor::alive(), before);
}

TEST(HitTesterGeometry, PointInPolygonAndSegmentDistance) {
  const PointList tri{{0, 0}, {10, 0}, {0, 10}};
  EXPECT_TRUE(HitTester::_pip({2, 2}, tri));
  EXPECT_FALSE(HitTester::_pip({8, 8}, tri));
  EXPECT_DOUBLE_EQ(HitTester::_ds({5, 5}, {0, 0}, {10, 0}), 5.0);
  // Past the end of the segment the distance runs to the end point: from (13, 4) to (10, 0) it is
  // 3-4-5. The next line has a segment of no length, which must act as a point and not divide by
  // zero.
  EXPECT_DOUBLE_EQ(HitTester::_ds({13, 4}, {0, 0}, {10, 0}), 5.0);
  EXPECT_DOUBLE_EQ(HitTester::_ds({3, 4}, {0, 0}, {0, 0}), 5.0);
  EXPECT_FALSE(HitTester::_near_poly_closed({0, 0}, {{0, 0}}, 10));
}

}  // namespace
}  // namespace korvane
