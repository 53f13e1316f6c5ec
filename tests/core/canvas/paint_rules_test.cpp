/*
 * Checks which figures the canvas paints and in what style. _screen_paint_candidates first narrows
 * the list, through the grid or by thinning while the user interacts; _screen_skips then drops
 * figures by place, size, kind or layer, and _screen_style gives a pen and an optional fill.
 * Selected and user-added figures are exceptions in several of these steps. The tests call the
 * steps one at a time, so the rules are checked without painting.
 */
#include "core/canvas/canvas_model.h"
#include "core/canvas/paint_rules.h"

#include "canvas_fixtures.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using testing_canvas::make_entity;
using testing_canvas::make_line;
using testing_canvas::make_square;

TEST(PaintColours, LiftingAndDimming) {
  struct Case {
    Color in;
    bool print;
    int dim;
    Color out;
  } cases[] = {
      {{0, 0, 0}, false, 30, {119, 119, 119}},
      {{255, 255, 255}, false, 30, {201, 201, 201}},
      {{255, 255, 255}, true, 30, {63, 63, 63}},
      {{0, 0, 0}, true, 30, {0, 0, 0}},
      {{150, 150, 150}, true, 30, {67, 67, 67}},   // luma above 100: × 0.45
      {{70, 70, 70}, false, 30, {70, 70, 70}},     // below luma 80: unchanged
      {{255, 255, 255}, false, 0, {255, 255, 255}},
      {{200, 0, 0}, false, 30, {200, 0, 0}},       // luma 59.8: lifted? no, below 60 → lift
  };
  // Index 7 is the last row, so a row added before it would shift this value onto the wrong one.
  // Taking it from lift_dark checks that for a dark colour on screen dim_color does the lift and
  // nothing more.
  cases[7].out = lift_dark({200, 0, 0});
  for (const Case& k : cases) {
    EXPECT_EQ(dim_color(k.in, k.print, k.dim), k.out)
        << k.in.r << "," << k.in.g << "," << k.in.b << " print " << k.print;
  }
  EXPECT_EQ(lift_dark({100, 100, 100}), (Color{100, 100, 100}));
  const Color red = lift_dark({200, 0, 0});
  EXPECT_GT(red.r, red.g);  // keeps a trace of its hue
  // Black comes out as 119 in the table, so the lift reaches its luma of 120 only up to rounding;
  // hence the tolerance of 1.
  EXPECT_NEAR(color_luma(red), 120.0, 1.0);
}

TEST(PaintRules, HatchRingSpans) {
  auto h = make_entity("HATCH", 1, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {3, 3}, {6, 3}, {6, 6}});
  // Each number is the index after a ring's last point, so 4 and 7 split the seven points into 0
  // to 3 and 4 to 6. The numbers must rise and the last must equal the point count, otherwise
  // there are no spans.
  h->extra_mut().hatch_ring_ends = std::vector<int>{4, 7};
  ASSERT_TRUE(hatch_ring_spans(*h));
  EXPECT_EQ(*hatch_ring_spans(*h), (std::vector<std::pair<int, int>>{{0, 4}, {4, 7}}));
  h->points.push_back({9, 9});  // an edit changed the point count
  EXPECT_FALSE(hatch_ring_spans(*h));
  h->points.pop_back();
  h->extra_mut().hatch_ring_ends = std::vector<int>{4, 3, 7};
  EXPECT_FALSE(hatch_ring_spans(*h));
  h->extra_mut().hatch_ring_ends = std::vector<int>{7};
  EXPECT_FALSE(hatch_ring_spans(*h));
  h->extra_mut().hatch_ring_ends = std::vector<int>{1, 7};  // the one-point ring is skipped
  EXPECT_EQ(*hatch_ring_spans(*h), (std::vector<std::pair<int, int>>{{1, 7}}));
}

// A canvas of n short lines on a 1000 × 1000 drawing, the view showing all.
struct PaintCanvas : CanvasModel {
  PixelSize _widget_size() const override { return {1000, 1000}; }
};

void fill(PaintCanvas& c, int n) {
  EntityList ents;
  for (int i = 0; i < n; ++i) ents.push_back(make_line(i, i % 1000, i / 1000, i % 1000 + 0.9, i / 1000 + 0.9));
  // Stretches the drawing to 1000 × 1000, which the short lines alone would not fill, and makes
  // the count n + 1.
  ents.push_back(make_line(n, 0, 0, 1000, 1000));
  c.set_entities(ents);
}

TEST(PaintRules, GridServesPaintingAbove500Entities) {
  // The limit is strict: 499 + 1 figures do not use the grid, 500 + 1 do.
  for (auto [n, used] : {std::pair{499, false}, std::pair{500, true}}) {  // plus the diagonal line
    PaintCanvas c;
    fill(c, n);
    EXPECT_EQ(c._grid_serves_painting(), used) << n + 1;
  }
}

TEST(PaintRules, ThinningWhileInteracting) {
  struct Case {
    int ordinary;
    bool with_selected;
    std::size_t painted;  // ordinary ones
  } cases[] = {{24000, false, 24000}, {23999, true, 23999}, {24000, true, 12000},
               {30000, false, 15000}, {47999, true, 24000}, {48000, true, 16000}};
  // The step is the total divided by 24000, rounded up; the selected square counts in the total
  // but is not thinned. So 23999 + 1 stays at step 1, 24000 + 1 goes to step 2 and paints 12000,
  // and 48000 + 1 to step 3 with 16000. At 47999 + 1, every second line starting at the first
  // gives 24000.
  for (const Case& k : cases) {
    PaintCanvas c;
    EntityList ents;
    for (int i = 0; i < k.ordinary; ++i) ents.push_back(make_line(i, 0, 0, 1, 1));
    auto sel = make_square(999999, 0, 0, 1, true);
    if (k.with_selected) ents.push_back(sel);
    c.entities = ents;  // no grid: candidates are the whole list
    c._interacting = true;
    const PaintList cand = c._screen_paint_candidates(c._viewport_dxf_rect());
    EXPECT_EQ(cand.size(), k.painted + (k.with_selected ? 1 : 0)) << k.ordinary;
    if (k.with_selected) {
      EXPECT_EQ(std::count(cand.begin(), cand.end(), sel.get()), 1);
    }
    EXPECT_NE(std::find(cand.begin(), cand.end(), ents[0].get()), cand.end());
    c._interacting = false;
    EXPECT_EQ(c._screen_paint_candidates(c._viewport_dxf_rect()).size(), ents.size());
  }
}

TEST(PaintRules, GridCandidatesAddSelectedAndUserLinesOutsideTheView) {
  PaintCanvas c;
  EntityList ents;
  for (int i = 0; i < 1000; ++i) ents.push_back(make_line(i, i * 10.0, 0, i * 10.0 + 5, 5));
  auto far_sel = make_square(5000, 9000, 9000, 10, true);
  auto far_user = make_line(5001, -9000, -9000, -8990, -8990);
  far_user->is_user_added = true;
  ents.push_back(far_sel);
  ents.push_back(far_user);
  c.set_entities(ents);
  c._scale = 1.0;
  c._offset = {0, 100};  // shows x 0 … 1000 near y 0
  const BBox view = c._viewport_dxf_rect();
  const PaintList cand = c._screen_paint_candidates(view);
  EXPECT_LT(cand.size(), ents.size() / 2);
  // Both lie far from the view, so they are added apart from the grid lookup, and each must appear
  // just once to be painted once.
  EXPECT_EQ(std::count(cand.begin(), cand.end(), far_sel.get()), 1);
  EXPECT_EQ(std::count(cand.begin(), cand.end(), far_user.get()), 1);
  // both stay painted although outside the view; a far measured region does not
  std::unordered_set<const DrawingEntity*> none;
  EXPECT_FALSE(c._screen_skips(*far_sel, view, kLodAtRest, none));
  EXPECT_FALSE(c._screen_skips(*far_user, view, kLodAtRest, none));
  far_sel->is_measured_region = true;
  EXPECT_TRUE(c._screen_skips(*far_sel, view, kLodAtRest, none));
}

TEST(PaintRules, LevelOfDetailAndSkips) {
  PaintCanvas c;
  // At scale 1 a drawing unit is a pixel, so the spans in the table meet the limits directly: 0.5
  // at rest and 1.5 while interacting. A figure exactly at the limit is kept.
  c._scale = 1.0;
  c._offset = {0, 1000};
  const BBox view = c._viewport_dxf_rect();
  std::unordered_set<const DrawingEntity*> none;
  struct Case {
    double span;
    bool interacting;
    bool skipped;
  } cases[] = {{0.4, false, true}, {0.5, false, false}, {1.4, true, true}, {1.5, true, false}};
  for (const Case& k : cases) {
    auto e = make_line(1, 10, 10, 10 + k.span, 10);
    EXPECT_EQ(c._screen_skips(*e, view, k.interacting ? kLodInteracting : kLodAtRest, none), k.skipped) << k.span;
  }
  // The text has a single point and so no extent; the size rule would drop it if text were not
  // exempt.
  auto tiny_text = make_entity("TEXT", 2, {{10, 10}});
  tiny_text->text_mut().text_content = "x";
  EXPECT_FALSE(c._screen_skips(*tiny_text, view, kLodAtRest, none));

  auto region = make_square(3, 10, 10, 50);
  region->is_composed = true;
  EXPECT_TRUE(c._screen_skips(*region, view, kLodAtRest, none));
  // A composed region is left out here unless it is listed as similar; EDIT mode, set next, shows
  // it without the list.
  std::unordered_set<const DrawingEntity*> similar{region.get()};
  EXPECT_FALSE(c._screen_skips(*region, view, kLodAtRest, similar));
  c.app_mode = AppMode::EDIT;
  EXPECT_FALSE(c._screen_skips(*region, view, kLodAtRest, none));
  EXPECT_EQ(c._screen_style(*region, false), (PaintStyle{{80, 200, 80}, 1.0, true, std::nullopt}));

  auto hidden = make_line(4, 10, 10, 100, 10);
  hidden->layer = "H";
  c._hidden_layers = {"H"};
  EXPECT_TRUE(c._screen_skips(*hidden, view, kLodAtRest, none));
  hidden->is_user_added = true;
  EXPECT_FALSE(c._screen_skips(*hidden, view, kLodAtRest, none));
}

TEST(PaintRules, ScreenStyles) {
  auto sel = make_square(1, 0, 0, 10, true);
  auto user_line = make_line(2, 0, 0, 1, 1);
  user_line->is_user_added = true;
  auto user_region = make_square(3, 0, 0, 10, true);
  user_region->is_user_added = user_region->is_composed = true;
  CanvasModel c;
  EXPECT_EQ(c._screen_style(*sel, false), (PaintStyle{{255, 200, 0}, 2.5, false, Color{255, 200, 0, 35}}));
  sel->subtract = true;
  EXPECT_EQ(c._screen_style(*sel, false), (PaintStyle{{80, 80, 80}, 1.0, false, Color{60, 60, 60, 20}}));
  EXPECT_EQ(c._screen_style(*user_line, false), (PaintStyle{{0, 220, 220}, 2.0, false, std::nullopt}));
  EXPECT_EQ(c._screen_style(*user_region, false), (PaintStyle{{255, 140, 0}, 2.5, false, Color{255, 140, 0, 60}}));
  c.app_mode = AppMode::MANUAL;
  // In MANUAL mode the region loses its selection colour and fill. With similar highlights
  // switched off it gets no style at all.
  EXPECT_EQ(c._screen_style(*user_region, false), (PaintStyle{{0, 220, 220}, 1.5, true, std::nullopt}));
  c._show_similar_highlights = false;
  EXPECT_FALSE(c._screen_style(*user_region, false));
  c.app_mode = AppMode::EDIT;
  // sel is still excluded here, yet in EDIT mode with the second argument true the orange style
  // wins over the grey.
  EXPECT_EQ(c._screen_style(*sel, true), (PaintStyle{{255, 120, 0}, 2.5, false, Color{255, 120, 0, 30}}));
  auto white = make_line(4, 0, 0, 1, 1);
  white->color = {255, 255, 255};
  EXPECT_EQ(c._screen_style(*white, false)->pen, (Color{201, 201, 201}));
  c._print_rendering = true;
  EXPECT_EQ(c._output_style(*white).pen, (Color{63, 63, 63}));
  white->is_noise = true;
  EXPECT_EQ(c._output_style(*white), (PaintStyle{{80, 80, 80, 60}, 0.5, false, std::nullopt}));
}

}  // namespace
}  // namespace korvane
