#include "core/figures/figure_model.h"

#include <gtest/gtest.h>

using namespace korvane;

TEST(FigureModel, NewEntityHasDefaults) {
  DrawingEntity e("LINE", 7);
  EXPECT_EQ(e.entity_type, "LINE");
  EXPECT_EQ(e.entity_id, 7);
  EXPECT_EQ(e.layer, "0");
  EXPECT_EQ(e.color, (Color{200, 200, 200}));
  EXPECT_EQ(e.area, 0.0);
  EXPECT_EQ(e.text_height, 100.0);
  EXPECT_EQ(e.linetype, "Continuous");
  EXPECT_EQ(e.measure_group, 0);
  EXPECT_FALSE(e.formula.has_value());
  EXPECT_FALSE(e._raw.has_value());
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
  param_set(p, "幅", "3.000 m");
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].first, "幅");
  EXPECT_EQ(*param_find(p, "幅"), "3.000 m");
  EXPECT_EQ(param_find(p, "奥行"), nullptr);
}

TEST(FigureModel, AppModeValuesArePersisted) {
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
  b.formula->result = 99.0;
  EXPECT_EQ(a.formula->result, 12.5);
  b.formula.reset();
  EXPECT_TRUE(a.formula.has_value());
  a = b;
  EXPECT_FALSE(a.formula);
}
