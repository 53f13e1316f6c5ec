// The drawing type of a click and the holes of region outlines.
#include "core/picking/drawing_context.h"

#include "core/canvas/canvas_model.h"
#include "core/picking/click_context.h"
#include "core/picking/click_fixtures.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using namespace korvane::testing;

TEST(DrawingContext, PathOfTheCanvasWinsOverTheWindow) {
  ClickCompositionFields f;
  EXPECT_EQ(_current_dxf_path(f, "/w/a.dxf"), "/w/a.dxf");
  EXPECT_EQ(_current_dxf_path(f, ""), "");
  f._dxf_path = "/c/b.dxf";
  // The field wins as soon as it is filled; while it is empty the window's path is returned, even
  // if that is empty too.
  EXPECT_EQ(_current_dxf_path(f, "/w/a.dxf"), "/c/b.dxf");
}

TEST(DrawingContext, FileNameOverDetection) {
  struct Case {
    const char* path;
    std::optional<std::string> detected;
    // A telling file name beats the detection, as 平面図 (floor plan) does over elevation. The
    // detected type counts only when the name says nothing, and an empty path discards even a
    // detected plan.
    const char* expected;
  };
  const Case cases[] = {
      {"/d/1F平面図.dxf", "elevation", "plan"},
      {"/d/sheet-07.dxf", "detail", "detail"},
      {"/d/sheet-07.dxf", "unknown", "unknown"},
      {"/d/sheet-07.dxf", std::nullopt, "unknown"},
      {"", "plan", "unknown"},  // without a path the type stays unknown
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path);
    // Fresh fields for each case, because the same path recurs with different detections and no
    // case may see another's cached type.
    ClickCompositionFields f;
    EXPECT_EQ(_drawing_type_cached(f, k.path, k.detected), k.expected);
    EXPECT_EQ(f._dtype_last_path, k.path);
  }
}

TEST(DrawingContext, CacheKeyedByPathAndDetection) {
  ClickCompositionFields f;
  int asked = 0;
  // Counting the calls makes a cache hit visible, since the returned type would be the same either
  // way.
  auto rule = [&](std::string_view) {
    ++asked;
    return std::string("unknown");
  };
  EXPECT_EQ(_drawing_type_cached(f, "/d/x.dxf", std::nullopt, rule), "unknown");
  EXPECT_EQ(_drawing_type_cached(f, "/d/x.dxf", std::nullopt, rule), "unknown");
  EXPECT_EQ(asked, 1);
  // The detection delivers a type: looked up again.
  EXPECT_EQ(_drawing_type_cached(f, "/d/x.dxf", std::string("section"), rule), "section");
  EXPECT_EQ(asked, 2);
  // Another drawing.
  EXPECT_EQ(_drawing_type_cached(f, "/d/y.dxf", std::string("section"), rule), "section");
  EXPECT_EQ(asked, 3);
  // A failing rule counts as unknown.
  auto failing = [](std::string_view) -> std::string { throw std::runtime_error("no"); };
  ClickCompositionFields g;
  // The exception does not reach the caller, and the detected type still applies after it.
  EXPECT_EQ(_drawing_type_cached(g, "/d/z.dxf", std::string("plan"), failing), "plan");
}

EntityPtr outline(long long id, double x0, double y0, double x1, double y1, const char* layer = "PELMORA_REGION") {
  // The counter starts one below the wanted id and is local, so each outline gets its number from
  // the argument alone.
  long long n = id - 1;
  EntityPtr e = closed_rect_polyline(n, layer, x0, y0, x1, y1);
  return e;
}

// The test framework builds a new fixture for each test, so figures and selections do not carry
// over between them.
struct Regions : ::testing::Test {
  struct Canvas : CanvasModel {} canvas;
};

TEST_F(Regions, TwoCourtyardsAreSubtractedAndReleased) {
  const EntityPtr outer = outline(1, 0, 0, 30000, 20000);
  const EntityPtr yard1 = outline(2, 2000, 2000, 6000, 6000);
  const EntityPtr yard2 = outline(3, 10000, 2000, 14000, 8000);
  canvas.entities = {outer, yard1, yard2};
  outer->selected = true;
  outer->measure_group = 2;
  EXPECT_EQ(_pelmora_region_child_count(canvas, *outer), 2);
  // The last argument tells whether the outer was selected or deselected: true marks the holes,
  // false releases them.
  const std::string text = _auto_subtract_region_holes(canvas, outer, true);
  for (const EntityPtr& y : {yard1, yard2}) {
    EXPECT_TRUE(y->selected);
    EXPECT_TRUE(y->subtract);
    // This flag tells the rule's own marks from the user's selections, which a release must leave
    // alone.
    EXPECT_TRUE(y->_auto_subtracted);
    EXPECT_EQ(y->measure_group, 2);
  }
  // The labels are read after the marking, because the message quotes the holes with the exclusion
  // sign that they only carry once subtracted.
  const FigureLabelMap labels = canvas.figure_labels();
  EXPECT_EQ(text, "🧹 内部の穴 2件を自動で除外(−)算入しました: " + labels.at(yard1.get()) + "、" +
                      labels.at(yard2.get()) + "（不要ならテーブルの「除外」ボタンで算入へ戻せます）");
  EXPECT_EQ(labels.at(yard1.get()).rfind("✕", 0), 0u);
  // Deselecting the outer releases both.
  outer->selected = false;
  EXPECT_EQ(_auto_subtract_region_holes(canvas, outer, false), "");
  for (const EntityPtr& y : {yard1, yard2}) {
    EXPECT_FALSE(y->selected);
    EXPECT_FALSE(y->subtract);
    EXPECT_FALSE(y->_auto_subtracted);
  }
}

TEST_F(Regions, OnlyDirectChildrenAndUserSelectionsStay) {
  const EntityPtr outer = outline(1, 0, 0, 30000, 20000);
  const EntityPtr band = outline(2, 1000, 1000, 9000, 9000);   // outer edge of a wall band
  // The yard lies within the outer too, but the band encloses it (1200 to 8800 inside 1000 to
  // 9000), so it is not a direct child.
  const EntityPtr yard = outline(3, 1200, 1200, 8800, 8800);   // the courtyard inside it
  const EntityPtr mine = outline(4, 20000, 2000, 24000, 6000); // measured by the user
  mine->selected = true;
  canvas.entities = {outer, band, yard, mine};
  _auto_subtract_region_holes(canvas, outer, true);
  EXPECT_TRUE(band->subtract);
  EXPECT_FALSE(yard->selected);  // subtracting it too would add the courtyard back
  EXPECT_TRUE(mine->selected);
  EXPECT_FALSE(mine->subtract);
  // The release undoes only what the rule selected, so the user's own region stays selected.
  _auto_subtract_region_holes(canvas, outer, false);
  EXPECT_FALSE(band->selected);
  EXPECT_TRUE(mine->selected);
}

TEST_F(Regions, LimitsAndOtherLayers) {
  // An almost equal outline is no child.
  const EntityPtr outer = outline(1, 0, 0, 10000, 10000);
  const EntityPtr twin = outline(2, 1.25, 1.25, 9998.75, 9998.75);
  // Guards the premise: the twin's side is 9997.5, which gives 0.9995 of the outer's area. It is
  // fully inside, so only the area ratio can rule it out.
  ASSERT_GT(twin->area, 0.999 * outer->area);
  canvas.entities = {outer, twin};
  EXPECT_EQ(_pelmora_region_child_count(canvas, *outer), 0);

  // 20 children: counted up to 17, and nothing is subtracted.
  canvas.entities = {outer};
  for (int i = 0; i < 20; ++i) canvas.entities.push_back(outline(10 + i, 100 + i * 400, 100, 400 + i * 400, 400));
  // Counting stops at 17 by default, one more than the 16 holes the rule accepts, which is enough
  // to know there are too many.
  EXPECT_EQ(_pelmora_region_child_count(canvas, *outer), 17);
  EXPECT_EQ(_pelmora_region_child_count(canvas, *outer, 100), 20);
  canvas.entities.resize(1 + 17);
  EXPECT_EQ(_auto_subtract_region_holes(canvas, outer, true), "");
  EXPECT_FALSE(canvas.entities[1]->selected);
  // Sixteen children are the most that are still subtracted; the 17 before left every one
  // untouched.
  canvas.entities.resize(1 + 16);
  EXPECT_NE(_auto_subtract_region_holes(canvas, outer, true), "");
  EXPECT_TRUE(canvas.entities[1]->selected);
  _auto_subtract_region_holes(canvas, outer, false);
  EXPECT_FALSE(canvas.entities[1]->selected);

  // 51 outlines on the layer switch the rule off.
  canvas.entities = {outer, outline(2, 100, 100, 400, 400)};
  // These lie to the right of the outer, so they are no children and only raise the number on the
  // layer: 2 + 49 = 51.
  for (int i = 0; i < 49; ++i) canvas.entities.push_back(outline(100 + i, 20000 + i * 10, 0, 20005 + i * 10, 5));
  EXPECT_EQ(_auto_subtract_region_holes(canvas, outer, true), "");
  EXPECT_FALSE(canvas.entities[1]->selected);
  canvas.entities.pop_back();  // 50: on
  EXPECT_NE(_auto_subtract_region_holes(canvas, outer, true), "");

  // An outer on another layer, or a composed one: nothing.
  const EntityPtr other = outline(300, 0, 0, 10000, 10000, "A-ROOM");
  // The hole is on the region layer and would qualify, so only the outer's layer, and below its
  // composed flag, can stop the rule.
  const EntityPtr hole = outline(301, 100, 100, 400, 400);
  canvas.entities = {other, hole};
  EXPECT_EQ(_auto_subtract_region_holes(canvas, other, true), "");
  EXPECT_FALSE(hole->selected);
  const EntityPtr composed = outline(302, 0, 0, 10000, 10000);
  composed->is_composed = true;
  canvas.entities = {composed, hole};
  EXPECT_EQ(_auto_subtract_region_holes(canvas, composed, true), "");
  EXPECT_FALSE(hole->selected);
}

TEST_F(Regions, MoreThanSixMarkedAreSummed) {
  const EntityPtr outer = outline(1, 0, 0, 10000, 10000);
  canvas.entities = {outer};
  for (int i = 0; i < 8; ++i) canvas.entities.push_back(outline(10 + i, 100 + i * 1000, 100, 600 + i * 1000, 600));
  const std::string text = _auto_subtract_region_holes(canvas, outer, true);
  EXPECT_NE(text.find("内部の穴 8件"), std::string::npos);
  // Six holes are named and the rest are only counted, 8 - 6 = 2, while the heading keeps the full
  // number.
  EXPECT_NE(text.find(" 他2件（不要なら"), std::string::npos);
}

}  // namespace
}  // namespace korvane
