/*
 * Checks how a thickness in millimetres turns an area into a listed volume. The thickness is the
 * item's own value or override if that is positive, else its group's, and build_volume_rows skips
 * items for which the result is not above zero. Scale zones enlarge the area but leave the
 * thickness alone. The canvas supplies measure groups, overrides and zones, while manual groups
 * and display names are passed as pointers that may be null. The area is rounded before it is
 * multiplied, and the total adds the listed rows.
 */
#include "core/tools/volume.h"
#include "core/format/number_format.h"
#include "core/tools/slope.h"

#include "addon_fixtures.h"

#include <gtest/gtest.h>

#include <limits>

using namespace korvane;
using testing_addon::rect_figure;
using testing_addon::rect_shape;
using testing_addon::zone;

TEST(Volume, ResolutionAndFormatting) {
  EXPECT_DOUBLE_EQ(volume_m3(6.0, 150.0), 0.9);
  EXPECT_EQ(volume_m3(0.0, 150.0), 0.0);
  EXPECT_EQ(volume_m3(6.0, 0.0), 0.0);
  EXPECT_EQ(volume_m3(6.0, -10.0), 0.0);

  std::vector<MeasureGroup> groups{{0, "土間", 1}, {1, "基礎", 1}};
  groups[0].thickness_mm = 150.0;
  groups[1].thickness_mm = -20.0;
  EXPECT_EQ(group_thickness_mm(&groups, 0), 150.0);
  EXPECT_EQ(group_thickness_mm(&groups, 1), -20.0);  // passes unclamped
  // An index past the end, a negative index and a null list all count as no thickness.
  EXPECT_EQ(group_thickness_mm(&groups, 2), 0.0);
  EXPECT_EQ(group_thickness_mm(&groups, -1), 0.0);
  // The cast gives the null pointer a type; a bare nullptr carries none from which the kind of
  // group could be told.
  EXPECT_EQ(group_thickness_mm(static_cast<const std::vector<MeasureGroup>*>(nullptr), 0), 0.0);

  EXPECT_EQ(effective_thickness_mm(200.0, 150.0), 200.0);
  EXPECT_EQ(effective_thickness_mm(0.0, 150.0), 150.0);
  // A negative group value passes through here, unlike in effective_slope, which raises it to 0.
  // Code that uses the result has to test for above zero, as volume_m3 does.
  EXPECT_EQ(effective_thickness_mm(-5.0, -20.0), -20.0);
  EXPECT_EQ(effective_thickness_mm(std::numeric_limits<double>::quiet_NaN(), 150.0), 150.0);

  EXPECT_EQ(fmt_thickness(150.0), "150mm");
  EXPECT_EQ(fmt_thickness(12.5), "12.5mm");
  // Six significant digits are kept, so a value this large switches to exponent form.
  EXPECT_EQ(fmt_thickness(1234567.0), "1.23457e+06mm");
  EXPECT_EQ(fmt_thickness(0.0), "");
  EXPECT_EQ(fmt_thickness(-1.0), "");
}

TEST(Volume, ManualAndMeasureResolutionUseOverridesFirst) {
  std::vector<ManualGroup> hgroups{{0, "M1"}, {1, "M2"}};
  hgroups[1].thickness_mm = 120.0;
  auto s = rect_shape(0, 0, 0, 1000, 1000, 1);
  EXPECT_EQ(resolve_manual_thickness(&hgroups, *s), 120.0);
  s->thickness_mm = 60.0;
  EXPECT_EQ(resolve_manual_thickness(&hgroups, *s), 60.0);
  s->thickness_mm = 0.0;
  // No group has the id 5 and the shape's own thickness is 0, so nothing is left to apply.
  s->group_id = 5;
  EXPECT_EQ(resolve_manual_thickness(&hgroups, *s), 0.0);

  std::vector<MeasureGroup> mgroups{{0, "G", 1}};
  mgroups[0].thickness_mm = 100.0;
  auto e = rect_figure(1, 0, 0, 2000, 1000);
  OverrideMap m;
  EXPECT_EQ(resolve_measure_thickness(&mgroups, &m, *e), 100.0);
  set_override(m, *e, 250.0);
  EXPECT_EQ(resolve_measure_thickness(&mgroups, &m, *e), 250.0);
  set_override(m, *e, 0.0);  // a cleared override falls back to the group
  EXPECT_EQ(resolve_measure_thickness(&mgroups, &m, *e), 100.0);
}

TEST(Volume, AnyThicknessInUse) {
  std::vector<MeasureGroup> mg{{0, "G", 1}};
  std::vector<ManualGroup> hg{{0, "M"}};
  OverrideMap om{{"1.0,1.0|*", 0.0}};  // a mark alone is no thickness
  ManualShapeList shapes{rect_shape(0, 0, 0, 10, 10)};
  // All four sources are present here but none holds a positive thickness. The true cases below
  // pass one source at a time, so each has to be found by itself.
  EXPECT_FALSE(any_thickness_in_use(&mg, &hg, &om, &shapes));
  EXPECT_FALSE(any_thickness_in_use(nullptr, nullptr, nullptr, nullptr));
  shapes[0]->subtract = true;  // excluded shapes count too
  shapes[0]->thickness_mm = 10.0;
  EXPECT_TRUE(any_thickness_in_use(nullptr, nullptr, nullptr, &shapes));
  om["1.0,1.0|100"] = 30.0;
  EXPECT_TRUE(any_thickness_in_use(nullptr, nullptr, &om, nullptr));
  hg[0].thickness_mm = 5.0;
  EXPECT_TRUE(any_thickness_in_use(nullptr, &hg, nullptr, nullptr));
}

// A default canvas and its groups carry no thickness, and empty input is accepted even without a
// canvas.
TEST(Volume, NothingSetGivesNoRows) {
  CanvasModel canvas;
  auto e = rect_figure(1, 0, 0, 2000, 3000);
  canvas.entities = {e};
  ManualShapeList shapes{rect_shape(0, 0, 0, 1000, 1000)};
  const VolumeRows r = build_volume_rows({e}, shapes, &canvas, nullptr, &canvas._manual_groups);
  EXPECT_TRUE(r.rows.empty());
  EXPECT_EQ(r.total_m3, 0.0);
  EXPECT_TRUE(build_volume_rows({}, {}, nullptr).rows.empty());
}

TEST(Volume, RowsOfMeasuredFiguresAndManualShapes) {
  CanvasModel canvas;
  canvas._measure_groups = {{0, "土間", 1}, {1, "開口", 1}, {2, "負", 1}};
  canvas._measure_groups[0].thickness_mm = 150.0;
  canvas._measure_groups[1].thickness_mm = 150.0;
  canvas._measure_groups[1].deduct = true;
  canvas._measure_groups[2].thickness_mm = -50.0;  // no row

  auto slab = rect_figure(1, 0, 0, 2000, 3000, 0);         // 6 m² × 0.15 = 0.9 m³
  auto hole = rect_figure(2, 5000, 0, 1000, 1000, 1);      // 1 m², deducted: 0.15 m³
  auto excluded = rect_figure(3, 9000, 0, 1000, 1000, 0);  // excluded: no row
  excluded->subtract = true;
  auto negative = rect_figure(4, 12000, 0, 1000, 1000, 2);
  // The positive override outranks the group's -50 mm, so this figure is listed while the one
  // before it, in the same group, is not.
  auto override_fig = rect_figure(5, 20000, 0, 4000, 500, 2);  // 2 m², 80 mm by override
  set_override(canvas._measure_thickness_overrides, *override_fig, 80.0);
  canvas.entities = {slab, hole, excluded, negative, override_fig};

  std::vector<ManualGroup> hgroups{{0, "手動"}, {1, "控除", true}};
  hgroups[0].thickness_mm = 100.0;
  auto m1 = rect_shape(0, 0, 10000, 1000, 2000, 0);  // 2 m² × 0.1 = 0.2 m³
  auto m2 = rect_shape(1, 0, 20000, 1000, 1000, 1);
  m2->thickness_mm = 300.0;                            // 1 m² × 0.3 deducted
  auto open = rect_shape(2, 0, 30000, 1000, 1000, 0);  // open: no row
  open->closed = false;
  auto sub = rect_shape(3, 0, 40000, 1000, 1000, 0);  // excluded: no row
  sub->subtract = true;
  ManualShapeList shapes{m1, m2, open, sub};

  // Group 2 has no name here, so its row shows an empty group. Manual rows take their name from
  // hgroups instead.
  const std::map<int, std::string> names{{0, "土間"}, {1, "開口"}};
  const VolumeRows r = build_volume_rows(canvas.entities, shapes, &canvas, &names, &hgroups);
  // Nine items go in and five rows come out, measured figures first and each part in input order.
  ASSERT_EQ(r.rows.size(), 5u);
  struct Expect {
    const char* kind;
    const char* label;
    const char* group;
    double area, t, v;
    bool deduct;
  } expected[] = {
      {"measure", "1-A", "土間", 6.0, 150.0, 0.9, false},
      {"measure", "1-B", "開口", 1.0, 150.0, 0.15, true},
      {"measure", "1-E", "", 2.0, 80.0, 0.16, false},
      {"manual", "A", "手動", 2.0, 100.0, 0.2, false},
      {"manual", "B", "控除", 1.0, 300.0, 0.3, true},
  };
  for (std::size_t i = 0; i < r.rows.size(); ++i) {
    SCOPED_TRACE(i);
    const VolumeRow& row = r.rows[i];
    EXPECT_EQ(row.kind, expected[i].kind);
    EXPECT_EQ(row.label, expected[i].label);
    EXPECT_EQ(row.group, expected[i].group);
    EXPECT_DOUBLE_EQ(row.area_m2, expected[i].area);
    EXPECT_EQ(row.thickness_mm, expected[i].t);
    EXPECT_DOUBLE_EQ(row.volume_m3, expected[i].v);
    EXPECT_EQ(row.deduct, expected[i].deduct);
  }
  // Deducted volumes are positive in their rows and change sign only in this sum, which comes to
  // 0.81 m³.
  EXPECT_NEAR(r.total_m3, 0.9 - 0.15 + 0.16 + 0.2 - 0.3, 1e-12);
}

TEST(Volume, ZonesScaleTheAreaButNeverTheThickness) {
  CanvasModel canvas;
  canvas._base_scale = 50.0;
  // Left zone 1/100 (factor 2), right zone 1/150 (factor 3).
  canvas._scale_zones = {zone(0, 0, 1000, 2000, 100.0), zone(1000, 0, 1000, 2000, 150.0)};
  canvas._measure_groups[0].thickness_mm = 200.0;
  auto inside = rect_figure(1, 100, 100, 500, 200, 0, false);    // factor 2: 0.1 m² × 4
  auto across = rect_figure(2, 500, 500, 1000, 1000, 0, false);  // 2 + 2 vertices: factor 2.5
  auto outside = rect_figure(3, 5000, 0, 1000, 1000, 0, false);  // factor 1
  canvas.entities = {inside, across, outside};
  const VolumeRows r = build_volume_rows(canvas.entities, {}, &canvas);
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_DOUBLE_EQ(r.rows[0].area_m2, 0.4);
  // The area is 1 m² × 2.5² = 6.25 m², and × 0.2 m gives the 1.25 m³ checked below.
  EXPECT_DOUBLE_EQ(r.rows[1].area_m2, 6.25);
  EXPECT_DOUBLE_EQ(r.rows[2].area_m2, 1.0);
  for (const VolumeRow& row : r.rows) EXPECT_EQ(row.thickness_mm, 200.0);
  EXPECT_DOUBLE_EQ(r.rows[1].volume_m3, 1.25);
  // Figures without a figure number are counted over the measure rows.
  EXPECT_EQ(r.rows[0].label, "計測1");
  EXPECT_EQ(r.rows[1].label, "計測2");
  EXPECT_EQ(r.rows[2].label, "計測3");

  // A manual shape takes the factor at the mean of its vertices.
  std::vector<ManualGroup> hg{{0, "M"}};
  hg[0].thickness_mm = 100.0;
  ManualShapeList shapes{rect_shape(0, 100, 100, 500, 500)};  // mean (350, 350): factor 2
  const VolumeRows m = build_volume_rows({}, shapes, &canvas, nullptr, &hg);
  ASSERT_EQ(m.rows.size(), 1u);
  // The drawn 0.25 m² times 2² gives 1 m², and × 0.1 m gives 0.1 m³.
  EXPECT_DOUBLE_EQ(m.rows[0].area_m2, 1.0);
  EXPECT_DOUBLE_EQ(m.total_m3, 0.1);
  // Without a canvas the shape's area is taken unscaled.
  const VolumeRows bare = build_volume_rows({}, shapes, nullptr, nullptr, &hg);
  EXPECT_DOUBLE_EQ(bare.rows[0].area_m2, 0.25);
}

// Whether a row appears depends on the thickness and not on the area. The stored area is what
// counts: the corners still span 1 m², but area is set to 0 and the volume follows it.
TEST(Volume, FigureOfAreaZeroGivesARowWithoutVolume) {
  CanvasModel canvas;
  canvas._measure_groups[0].thickness_mm = 150.0;
  auto e = rect_figure(1, 0, 0, 1000, 1000, 0, false);
  e->area = 0.0;
  const VolumeRows r = build_volume_rows({e}, {}, &canvas);
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0].volume_m3, 0.0);
}

// A listed volume is the listed area × the thickness, rounded by the same
// mode, and the total is the sum of the listed rows: 2.345 m² lists as 2.34
// (切捨て) or 2.35, so 150 mm gives 0.351 or 0.3525 → 0.353, never the
// 0.35175 of the unrounded area. A deducting 1.239 m² is taken off as
// listed. The slope rows follow the same rule with the factor's four places.
TEST(Volume, ListedRowsMultiplyOutAsPrintedInEveryMode) {
  // The modes part as follows: 2.34 × 0.0125 = 0.02925 is cut to 0.029, while 2.35 × 0.0125 =
  // 0.029375 goes up to 0.030 or rounds to 0.029. Cutting 1.239 to 1.23 gives 0.1845 and so 0.184,
  // whereas 1.24 gives 0.186. The slope column uses 2.35 × 1.0770 = 2.53095, which becomes 2.54 or
  // 2.53.
  struct Case {
    const char* mode;
    double area, volume, thin, deducted, total, sloped;
  } cases[] = {
      // area listed, × 150 mm, × 12.5 mm, the 1.239 m² × 150 mm, total, × 1.0770
      {"truncate", 2.34, 0.351, 0.029, 0.184, 0.351 + 0.029 - 0.184, 2.52},
      {"ceil", 2.35, 0.353, 0.030, 0.186, 0.353 + 0.030 - 0.186, 2.54},
      {"round", 2.35, 0.353, 0.029, 0.186, 0.353 + 0.029 - 0.186, 2.53},
  };
  CanvasModel canvas;
  canvas._measure_groups = {{0, "土間", 1}, {1, "開口", 1}};
  canvas._measure_groups[0].thickness_mm = 150.0;
  canvas._measure_groups[1].thickness_mm = 150.0;
  canvas._measure_groups[1].deduct = true;
  auto slab = rect_figure(1, 0, 0, 1000, 2345, 0);
  auto thin = rect_figure(2, 5000, 0, 1000, 2345, 0);
  set_override(canvas._measure_thickness_overrides, *thin, 12.5);
  auto hole = rect_figure(3, 9000, 0, 1000, 1239, 1);
  canvas.entities = {slab, thin, hole};
  // The mode is an argument and not canvas state, so one canvas serves the three runs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_DOUBLE_EQ(listed_volume_m3(2.345, 150.0, c.mode), c.volume);
    const VolumeRows r = build_volume_rows(canvas.entities, {}, &canvas, nullptr, nullptr, c.mode);
    ASSERT_EQ(r.rows.size(), 3u);
    // The exact area stays in the row beside the listed one, whatever the mode.
    EXPECT_DOUBLE_EQ(r.rows[0].area_m2, 2.345);
    EXPECT_DOUBLE_EQ(r.rows[0].listed_area_m2, c.area);
    EXPECT_DOUBLE_EQ(r.rows[0].volume_m3, c.volume);
    EXPECT_DOUBLE_EQ(r.rows[1].volume_m3, c.thin);
    EXPECT_DOUBLE_EQ(r.rows[2].volume_m3, c.deducted);
    EXPECT_TRUE(r.rows[2].deduct);
    // Adding decimals in binary can leave a tiny residue, which rounding the expected sum to three
    // places removes.
    EXPECT_DOUBLE_EQ(r.total_m3, round_to_decimals(c.total, 3));
    EXPECT_DOUBLE_EQ(listed_slope_area_m2(2.345, 0.4, c.mode), c.sloped);
  }
  // Nothing to multiply still gives nothing.
  EXPECT_EQ(listed_volume_m3(0.0, 150.0, "ceil"), 0.0);
  EXPECT_EQ(listed_volume_m3(2.345, 0.0, "ceil"), 0.0);
}
