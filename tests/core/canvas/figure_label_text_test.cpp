/*
 * Checks the texts drawn on figures, with their position and colour, for the screen and for
 * output. On screen, _screen_label_texts takes the figure symbols and the group names from two
 * other canvas calls and returns the area text, with a name above it or a symbol after it where
 * they apply. Output uses _output_label_texts, which follows the area with vertex numbers. The
 * tests change canvas settings such as notation, scale and zones and compare the resulting lists.
 */
#include "core/canvas/canvas_model.h"

#include "canvas_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvane {
namespace {

using testing_canvas::make_entity;
using testing_canvas::make_square;

std::vector<std::string> texts(const std::vector<LabelText>& v) {
  std::vector<std::string> out;
  for (const LabelText& t : v) out.push_back(t.text);
  return out;
}

// The first click shows the area whatever the vertex notation: the
// notation adds the figure symbol, never takes the area away.
TEST(FigureLabelText, EveryNotationShowsTheArea) {
  for (const int mode : {MODE_VERTEX_ONLY, MODE_SYMBOL_ONLY, MODE_VALUE_ONLY, MODE_FULL}) {
    SCOPED_TRACE(mode);
    CanvasModel c;
    c._dxf_vtx_mode = mode;
    auto sq = make_square(1, 0, 0, 100, true);  // 100 px across at scale 1
    c.entities = {sq};
    const auto out = c._screen_label_texts(*sq, c.figure_labels(), c._measure_group_names());
    ASSERT_FALSE(out.empty());
    // 100 × 100 drawing units are 10,000 mm², which is 0.01 m².
    EXPECT_EQ(out[0].text, "0.0100m²  [グループ1]");
    EXPECT_EQ(out[0].pos, c._to_screen(50, 50));
    EXPECT_EQ(out[0].color, (Color{255, 230, 0}));
    const bool symbol = mode == MODE_SYMBOL_ONLY || mode == MODE_FULL;
    EXPECT_EQ(out.size(), symbol ? 2u : 1u);
  }
  // The area labels switch still hides the label.
  CanvasModel c;
  c._show_area_labels = false;
  auto sq = make_square(1, 0, 0, 100, true);
  c.entities = {sq};
  EXPECT_TRUE(c._screen_label_texts(*sq, c.figure_labels(), c._measure_group_names()).empty());
}

TEST(FigureLabelText, ExcludedFigureInFullMode) {
  CanvasModel c;
  c._dxf_vtx_mode = MODE_FULL;
  auto first = make_square(1, 0, 0, 100, true);
  // The side is the root of 12.5 million, so outline and stored area agree. At scale 0.05 it
  // measures about 176.8 px, which decides the symbol offset checked below.
  auto second = make_square(2, 200, 0, 3535.5339, true);
  second->area = 12.5e6;
  second->subtract = true;
  second->text_mut().text_label = "洋室";
  c.entities = {first, second};
  c._scale = 0.05;
  const auto labels = c.figure_labels();
  const auto out = c._screen_label_texts(*second, labels, c._measure_group_names());
  // An excluded figure carries the cross on both the area and the symbol, and both are drawn in
  // grey.
  EXPECT_EQ(texts(out), (std::vector<std::string>{"洋室", "✕12.5000m²  [グループ1]", "✕1-B"}));
  EXPECT_EQ(out[1].color, (Color{90, 90, 90}));
  EXPECT_EQ(out[2].color, (Color{150, 150, 150}));
  // The name stands one 9 px line plus a 2 px gap above the area text.
  EXPECT_EQ(out[0].pos.y, out[1].pos.y - 9 - 2);
  // 176.8 px across: the symbol sits font size + 4 above the anchor
  EXPECT_DOUBLE_EQ(out[2].pos.y, out[1].pos.y - 13);
  EXPECT_DOUBLE_EQ(out[2].pos.x, out[1].pos.x + 2);
}

TEST(FigureLabelText, SymbolOffsetBySize) {
  struct Case {
    double side_px;
    double offset;
  } cases[] = {{50, 12.5}, {40, 11}, {150, 13}, {250, 17}};
  for (const Case& k : cases) {
    CanvasModel c;
    c._dxf_vtx_mode = MODE_SYMBOL_ONLY;
    auto sq = make_square(1, 0, 0, k.side_px, true);
    c.entities = {sq};
    const auto out = c._screen_label_texts(*sq, c.figure_labels(), c._measure_group_names());
    ASSERT_EQ(out.size(), 2u) << k.side_px;
    EXPECT_EQ(out[1].text, "1-A");
    // Screen y grows downwards, so a positive difference means the symbol is above the area text.
    EXPECT_DOUBLE_EQ(out[0].pos.y - out[1].pos.y, k.offset) << k.side_px;
  }
}

TEST(FigureLabelText, ZoneFactorUsesTheFiguresOwnFactor) {
  CanvasModel c;
  c._dxf_vtx_mode = MODE_VALUE_ONLY;
  c._base_scale = 100;
  ScaleZone z;
  z.rect = {-10000, -10000, 20000, 20000};
  z.scale = 200;
  c._scale_zones = {z};
  auto sq = make_square(1, 0, 0, 1732.0508, true);
  sq->area = 3'000'000;
  // The zone factor is 200 / 100 = 2 and applies to lengths, so the area grows by 4: 3 m² becomes
  // 12 m².
  EXPECT_EQ(c._area_label_text(*sq), "12.0000m² [1/200]");

  // A figure spanning two zones: the vertex-weighted factor, as in the tables.
  ScaleZone right = z;
  right.rect = {10000, -10000, 20000, 20000};
  right.scale = 100;
  c._scale_zones = {z, right};
  // Three vertices have x below 10000 and fall in the factor-2 zone, the two at 15000 in the
  // factor-1 zone.
  auto wide = make_entity("LWPOLYLINE", 2, {{0, 0}, {5000, 0}, {15000, 0}, {15000, 100}, {0, 100}});
  wide->area = 1'000'000;
  wide->centroid = {7500, 50};  // centroid in the factor-2 zone
  wide->selected = true;
  const double f = c.get_scale_factor_for_entity(*wide);
  EXPECT_DOUBLE_EQ(f, (2.0 * 3 + 1.0 * 2) / 5);  // the centroid alone would say 2
  // The tag names the factor the value was made with (1.6 over base 100).
  EXPECT_EQ(c._area_label_text(*wide), "2.5600m² [1/160 相当・複数ゾーン]");
}

TEST(FigureLabelText, GroupNamesDisappearAboveFiftyLabels) {
  // The limit looks at the number of labels on the canvas, not at the figure: the same first
  // square loses its group name once a 51st label exists.
  for (auto [n, shown] : {std::pair{50, true}, std::pair{51, false}}) {
    CanvasModel c;
    for (int i = 0; i < n; ++i) c.entities.push_back(make_square(i, i * 200.0, 0, 100, true));
    const auto labels = c.figure_labels();
    const auto out = c._screen_label_texts(*c.entities[0], labels, c._measure_group_names());
    ASSERT_EQ(out.size(), 1u) << n;  // the area stays
    EXPECT_EQ(out[0].text, shown ? "0.0100m²  [グループ1]" : "0.0100m²") << n;
  }
}

TEST(FigureLabelText, ThresholdAndCapture) {
  CanvasModel c;
  auto small = make_square(1, 0, 0, 30, true);
  c.entities = {small};
  // At 30 px across the figure is too small for a label on screen; a capture ignores that limit.
  EXPECT_TRUE(c._screen_label_texts(*small, c.figure_labels(), c._measure_group_names()).empty());
  c._force_labels_for_capture = true;
  EXPECT_FALSE(c._screen_label_texts(*small, c.figure_labels(), c._measure_group_names()).empty());
}

TEST(FigureLabelText, OutputVertexNumbers) {
  CanvasModel c;
  // The last point repeats the first, and the closing copy gets no number of its own.
  PointList closed{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
  auto sq = make_entity("LWPOLYLINE", 1, closed);
  sq->area = 10000;
  sq->centroid = {50, 50};
  sq->selected = true;
  EXPECT_EQ(texts(c._output_label_texts(*sq)),
            (std::vector<std::string>{"0.0100m²", "P1", "P2", "P3", "P4"}));
  PointList many;
  // The angles stop at 6 radians, short of a full turn, so the ring does not close and all 25
  // points are distinct. The numbers still end at P20, giving 21 texts with the area.
  for (int i = 0; i < 25; ++i) many.push_back({100 * std::cos(i * 0.25), 100 * std::sin(i * 0.25)});
  sq->points = many;
  const auto out = c._output_label_texts(*sq);
  EXPECT_EQ(out.size(), 21u);
  EXPECT_EQ(out.back().text, "P20");
  EXPECT_EQ(out.back().color, (Color{180, 180, 255}));
  c._print_rendering = true;
  EXPECT_EQ(c._output_label_texts(*sq)[0].color, (Color{20, 20, 20}));
  // Without vertex coordinates only the area text remains.
  c._show_vertex_coords_dxf = false;
  EXPECT_EQ(c._output_label_texts(*sq).size(), 1u);
}

TEST(FigureLabelText, OutputVertexNumbersOfAHatchWithAHole) {
  CanvasModel c;
  auto h = make_entity("HATCH", 1,
                       {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}, {30, 30}, {60, 30}, {60, 60}, {30, 30}});
  // Each entry is the index just past a ring's last point: the outer ring is 0 to 4, the hole 5 to
  // 8. Both repeat their first point, so 4 + 3 vertices are numbered, counting on from one ring to
  // the next.
  h->extra_mut().hatch_ring_ends = std::vector<int>{5, 9};
  // The square's 10,000 less the triangular hole's 450; as 0.00955 m² it prints as 0.0095.
  h->area = 9550;
  h->centroid = {50, 50};
  h->selected = true;
  EXPECT_EQ(texts(c._output_label_texts(*h)),
            (std::vector<std::string>{"0.0095m²", "P1", "P2", "P3", "P4", "P5", "P6", "P7"}));
}

}  // namespace
}  // namespace korvane
