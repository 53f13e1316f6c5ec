/*
 * Pins the defaults and copy rules of drawing entities, and the defaults of formula records and
 * annotations. An entity keeps its text, arc and extra values in separate blocks that exist only
 * after a write: text(), arc() and extra() read defaults when a block is absent, while the _mut
 * forms create it. The copy tests change one side and then read the other, so a block or formula
 * shared between two entities would show as a changed value.
 */
#include "core/figures/figure_model.h"

#include <gtest/gtest.h>

using namespace korvane;

TEST(FigureModel, NewEntityHasDefaults) {
  DrawingEntity e("LINE", 7);
  EXPECT_EQ(e.entity_type, "LINE");
  EXPECT_EQ(e.entity_id, 7);
  EXPECT_EQ(e.layer, "0");
  // The outer parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(e.color, (Color{200, 200, 200}));
  EXPECT_EQ(e.area, 0.0);
  EXPECT_EQ(e.text().text_height, 100.0);
  EXPECT_EQ(e.linetype, "Continuous");
  EXPECT_EQ(e.measure_group, 0);
  EXPECT_FALSE(e.formula.has_value());
  EXPECT_FALSE(e._raw.has_value());
  // One flag that starts as true fails the whole check, without telling which it was.
  EXPECT_FALSE(e.selected || e.is_composed || e.deleted || e.subtract || e.is_solid_fill ||
               e.is_measured_region || e.is_noise || e.is_user_added || e.is_loose_closure ||
               e.is_pattern_expanded || e.is_room_closure || e._auto_subtracted);
  EXPECT_FALSE(e.extra()._measure_seq.has_value());
  EXPECT_FALSE(e.extra().hatch_ring_ends.has_value());
}

TEST(FigureModel, NewFormulaAndAnnotationHaveDefaults) {
  FormulaRecord f;
  EXPECT_EQ(f.unit, "mm2");
  EXPECT_EQ(f.result, 0.0);
  EXPECT_TRUE(f.formula_name.empty() && f.formula_expr.empty() && f.params.empty() &&
              f.steps.empty() && f.notes.empty() && f.triangle_method.empty());

  TextAnnotation a(3, 1.5, -2.0, "メモ");
  EXPECT_EQ(a.font_size, 12);
  EXPECT_EQ(a.color, (Color{255, 255, 100}));
  EXPECT_FALSE(a.bold);
  EXPECT_FALSE(a.deleted);
}

TEST(FigureModel, ParamListKeepsOrderAndReplaces) {
  ParamList p;
  param_set(p, "幅", "1.000 m");
  param_set(p, "高さ", "2.000 m");
  // Setting a name again replaces its value in place: 幅 stays at index 0 and the size stays 2.
  param_set(p, "幅", "3.000 m");
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].first, "幅");
  EXPECT_EQ(*param_find(p, "幅"), "3.000 m");
  // An absent name gives a null pointer, so a caller has to test the result before reading it
  // unless the name is known to be there.
  EXPECT_EQ(param_find(p, "奥行"), nullptr);
}

TEST(FigureModel, AppModeValuesArePersisted) {
  // Fixes the numbers behind the names, so a reordering of the modes that shifts either value
  // fails here even though code using the names still compiles.
  EXPECT_EQ(static_cast<int>(AppMode::MEASURE), 1);
  EXPECT_EQ(static_cast<int>(AppMode::DISTANCE), 5);
}

TEST(FigureModel, CopiedEntityOwnsItsOwnFormula) {
  DrawingEntity a("LWPOLYLINE", 1);
  FormulaRecord f;
  f.result = 12.5;
  a.formula = f;
  DrawingEntity b = a;
  ASSERT_TRUE(b.formula);
  // Writes through the copy; a formula shared by both entities would turn the 12.5 in a into 99.
  b.formula->result = 99.0;
  EXPECT_EQ(a.formula->result, 12.5);
  b.formula.reset();
  EXPECT_TRUE(a.formula.has_value());
  // By now b has no formula, so the assignment must clear the one a still holds instead of leaving
  // it in place.
  a = b;
  EXPECT_FALSE(a.formula);
}

TEST(FigureModel, TextArcAndExtrasReadAsDefaultsWithoutBeingMade) {
  DrawingEntity e("LINE", 1);
  // A const view of the same entity, so the block check further down covers const reads as well.
  const DrawingEntity& c = e;
  EXPECT_TRUE(c.text().text_content.empty());
  EXPECT_EQ(c.text().text_height, 100.0);
  EXPECT_EQ(c.text().text_rotation, 0.0);
  EXPECT_TRUE(c.text().text_label.empty());
  EXPECT_FALSE(c.text().text_avail_width.has_value());
  EXPECT_EQ(c.arc().arc_cx, 0.0);
  EXPECT_EQ(c.arc().arc_cy, 0.0);
  EXPECT_EQ(c.arc().arc_r, 0.0);
  EXPECT_EQ(c.arc().arc_sa, 0.0);
  EXPECT_EQ(c.arc().arc_ea, 0.0);
  EXPECT_EQ(c.extra().thickness_mm, 0.0);
  EXPECT_EQ(c.extra().slope_ratio, 0.0);
  // Reading through a non-const figure makes nothing either.
  EXPECT_EQ(e.text().text_height, 100.0);
  EXPECT_EQ(e.arc().arc_r, 0.0);
  // Looks at the block members themselves, because the readers return the same defaults whether or
  // not a block exists.
  EXPECT_FALSE(e._text || e._arc || e._extra);

  // A write makes its own block only; the rest still reads as the defaults.
  e.text_mut().text_label = "洋室";
  EXPECT_TRUE(e._text);
  EXPECT_FALSE(e._arc || e._extra);
  EXPECT_EQ(e.text().text_label, "洋室");
  EXPECT_EQ(e.text().text_height, 100.0);
  EXPECT_TRUE(e.text().text_content.empty());
}

TEST(FigureModel, CopiedFigureCarriesItsOwnTextArcAndExtras) {
  DrawingEntity a("ARC", 1);
  // The values are centre x, centre y, radius, start angle and end angle, in that order.
  a.arc_mut() = FigureArc{10.0, 20.0, 5.0, 30.0, 120.0};
  a.text_mut().text_content = "W1820";
  a.text_mut().text_avail_width = 450.0;
  a.extra_mut().thickness_mm = 150.0;

  DrawingEntity b = a;
  EXPECT_EQ(b.arc().arc_cx, 10.0);
  EXPECT_EQ(b.arc().arc_ea, 120.0);
  EXPECT_EQ(b.text().text_content, "W1820");
  EXPECT_EQ(b.text().text_avail_width, 450.0);
  EXPECT_EQ(b.extra().thickness_mm, 150.0);

  b.arc_mut().arc_r = 7.5;
  b.text_mut().text_content = "D900";
  // Clears an optional inside the copied block; a keeps its 450, which shows that the copy reaches
  // into the block's members.
  b.text_mut().text_avail_width.reset();
  b.extra_mut().slope_ratio = 0.4;
  EXPECT_EQ(a.arc().arc_r, 5.0);
  EXPECT_EQ(a.text().text_content, "W1820");
  EXPECT_EQ(a.text().text_avail_width, 450.0);
  EXPECT_EQ(a.extra().slope_ratio, 0.0);

  // Assigning a figure without them drops them.
  a = DrawingEntity("LINE", 2);
  // The assignment drops the blocks of a only; b was copied earlier and still reads its own radius
  // of 7.5.
  EXPECT_FALSE(a._text || a._arc || a._extra);
  EXPECT_EQ(a.text().text_height, 100.0);
  EXPECT_EQ(b.arc().arc_r, 7.5);
}

// A figure keeps its colour in bytes: every channel a drawing or the user
// can give comes back as it was set, and a channel outside 0–255 is held
// at the nearest end instead of wrapping round.
TEST(FigureModel, FigureColourKeepsEveryChannelValue) {
  // The colour assigned and the colour expected back. They differ where a channel is out of range:
  // 256 reads as 255, -1 as 0 and 1000 as 255. An alpha left out reads as 255.
  struct Case {
    Color set, read;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
      {{255, 128, 1, 255}, {255, 128, 1, 255}},
      {{0, 200, 100}, {0, 200, 100, 255}},
      {{256, -1, 300, 1000}, {255, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    DrawingEntity e("LINE", 1);
    e.color = c.set;
    const Color back = e.color;
    EXPECT_EQ(back, c.read);
    EXPECT_EQ(e.color, c.read);
    // In the second case the sum is 255 + 128 = 383, more than a byte can hold, so the channels
    // have to add up as integers.
    EXPECT_EQ(e.color.r + e.color.g, c.read.r + c.read.g);  // channels read as numbers
  }
}
