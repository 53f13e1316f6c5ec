/*
 * Checks the unfolding calculation, in which the widths of a cross-section's segments are
 * multiplied by the length of a run to give areas. make_profile validates and rounds the segments
 * into an ordered JSON record, make_unfold_calc combines that record with the run options into a
 * second one, and calc_summary_lines needs both to print the working. A closed profile takes
 * another path: its section area times the run gives a volume. Invalid input is reported as
 * UnfoldInputError, whose text the tests compare. New ids are derived from those already in the
 * lists.
 */
#include "core/tools/unfold.h"

#include "core/canvas/canvas_model.h"

#include <gtest/gtest.h>

#include <functional>

using namespace korvane;
using nlohmann::ordered_json;

namespace {

ProfileOptions manual_width() {
  ProfileOptions o;
  o.width_source = "manual";
  return o;
}

// Run length and corner adjustment stay separate here; make_unfold_calc adds them, so run_of(10.0,
// -0.2) is calculated over 9.8 m.
CalcOptions run_of(double length, double adjust = 0.0) {
  CalcOptions o;
  o.element_id = "RF-Z001-PARA-N";
  o.zone_id = "屋根1";
  o.run_length_m = length;
  o.run_source = "manual";
  o.run_basis = "center";
  o.corner_adjust_m = adjust;
  return o;
}

// Other exception types pass through and fail the test. The fallback text equals none of the
// expected messages, so a missing refusal shows up as a mismatch.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const UnfoldInputError& e) {
    return e.what();
  }
  return "(no error)";
}

// Sets one id field and nothing else, which is enough for the numbering and lookup functions.
std::shared_ptr<UnfoldRecord> with_id(const char* key, const std::string& id) {
  auto r = std::make_shared<UnfoldRecord>();
  r->fields[key] = id;
  return r;
}

}  // namespace

TEST(Unfold, PartKindsAndWkt) {
  ASSERT_EQ(PART_KINDS.size(), 6u);
  const char* keys[] = {"top", "inner", "outer", "coping", "gutter", "other"};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(PART_KINDS[i].key, keys[i]);
  EXPECT_EQ(find_part_kind("top")->element_kind, "coping");
  EXPECT_EQ(find_part_kind("inner")->label, "内側立上り");
  // The word section appears as part_kind in the elements calculated from closed profiles, but it
  // cannot be looked up as a kind of segment.
  EXPECT_EQ(find_part_kind("section"), nullptr);

  EXPECT_EQ(polyline_wkt({{0, 0}, {1200.5, 0}}), "LINESTRING(0.00 0.00, 1200.50 0.00)");
  EXPECT_EQ(polyline_wkt({}), "");
}

// An empty part kind becomes other, and an empty label becomes 区間 with the segment's number,
// counted from 1. The same number, padded to two digits, completes the segment id.
TEST(Unfold, ProfileRecordInKeyOrder) {
  ProfileOptions o;
  o.width_source = "measured";
  o.source_dwg = "detail.dxf";
  o.source_scale = 10.0;
  o.polyline = PointList{{0, 0}, {120, 0}, {120, 350}};
  const UnfoldRecord p = make_profile("PROF-001", "パラペット", {{0.12, "top", "", nullptr}, {0.35, "", "", 7}}, o);
  const ordered_json expected = ordered_json::parse(R"J({
    "profile_id": "PROF-001", "name": "パラペット", "source_dwg": "detail.dxf", "source_scale": 10.0,
    "total_width_m": 0.47, "width_source": "measured", "thumbnail_png": null,
    "polyline_wkt": "LINESTRING(0.00 0.00, 120.00 0.00, 120.00 350.00)", "closed": false,
    "section_area_m2": null,
    "segments": [
      {"segment_id": "PROF-001-S01", "profile_id": "PROF-001", "seq": 1, "length_m": 0.12,
       "part_kind": "top", "label": "区間1", "finish_spec_id": null},
      {"segment_id": "PROF-001-S02", "profile_id": "PROF-001", "seq": 2, "length_m": 0.35,
       "part_kind": "other", "label": "区間2", "finish_spec_id": 7}]})J");
  // Comparing the dumped text makes the key order part of the check, which is why the expected
  // value is an ordered_json.
  EXPECT_EQ(p.fields.dump(), expected.dump());

  // A source scale of 0 is no scale.
  ProfileOptions zero = manual_width();
  zero.source_scale = 0.0;
  EXPECT_TRUE(make_profile("PROF-002", "x", {{1.0}}, zero).fields["source_scale"].is_null());
}

// Lengths are rounded to four places before they are added: 0.12345 becomes 0.1235, and two of
// them give 0.2470, where the raw sum would be 0.2469.
TEST(Unfold, WidthIsTheSumOfRoundedLengths) {
  const UnfoldRecord p = make_profile("PROF-001", "p", {{0.12345}, {0.12345}}, manual_width());
  EXPECT_EQ(p.fields["segments"][0]["length_m"].get<double>(), 0.1235);
  EXPECT_EQ(p.number("total_width_m"), 0.247);

  // Each element is rounded by itself: 3 × 4.115 is not the area 12.344.
  const UnfoldRecord three = make_profile("PROF-002", "p", {{0.33333}, {0.33333}, {0.33333}}, manual_width());
  EXPECT_EQ(three.number("total_width_m"), 0.9999);
  const UnfoldRecord c = make_unfold_calc("UC-001", three, run_of(12.345));
  // The area is 0.9999 × 12.345 = 12.3438, kept as 12.344; each element is 0.3333 × 12.345 =
  // 4.1146, kept as 4.115.
  EXPECT_EQ(c.number("area_m2"), 12.344);
  ASSERT_EQ(c.fields["elements"].size(), 3u);
  for (const auto& el : c.fields["elements"]) EXPECT_EQ(el["qty_value"].get<double>(), 4.115);
  EXPECT_TRUE(c.fields["volume_m3"].is_null());
}

TEST(Unfold, ProfileRefusals) {
  EXPECT_EQ(error_of([] {
              ProfileOptions o;
              o.width_source = "guess";
              make_profile("P", "p", {{1.0}}, o);
            }),
            "width_source が不正: 'guess'");
  // A closed profile may go without segments, but its section area must be above zero because the
  // volume is calculated from it.
  EXPECT_EQ(error_of([] {
              ProfileOptions o = manual_width();
              o.closed = true;
              o.section_area_m2 = 0.0;
              make_profile("P", "p", {}, o);
            }),
            "閉断面プロファイルには section_area_m2（>0）が必要");
  EXPECT_EQ(error_of([] { make_profile("P", "p", {{1.0, "roof"}}, manual_width()); }), "part_kind が不正: 'roof'");
  EXPECT_EQ(error_of([] { make_profile("P", "p", {{1.0}, {0.0}}, manual_width()); }), "区間2の length_m が0以下");
  // A missing length is refused with the same message as 0, and the segment number in it counts
  // from 1.
  EXPECT_EQ(error_of([] { make_profile("P", "p", {{1.0}, {std::nullopt}}, manual_width()); }),
            "区間2の length_m が0以下");
  // A closed profile takes segments of any length.
  ProfileOptions closed = manual_width();
  closed.closed = true;
  closed.section_area_m2 = 0.123456;
  const UnfoldRecord p = make_profile("P", "p", {{0.0}, {-1.0}}, closed);
  EXPECT_EQ(p.number("section_area_m2"), 0.1235);
}

// The volume is 0.25 × (10.0 - 0.2) = 2.45 m³. A closed profile yields a single element with the
// suffix CN and no width, and area_m2 stays null, so a reader has to pick the quantity by
// calc_mode.
TEST(Unfold, SectionCalculation) {
  ProfileOptions o = manual_width();
  o.closed = true;
  o.section_area_m2 = 0.25;
  const UnfoldRecord p = make_profile("PROF-003", "基礎", {}, o);
  const UnfoldRecord c = make_unfold_calc("UC-002", p, run_of(10.0, -0.2));
  EXPECT_EQ(c.text("calc_mode"), "section");
  EXPECT_EQ(c.number("volume_m3"), 2.45);
  EXPECT_TRUE(c.fields["area_m2"].is_null());
  const ordered_json el = c.fields["elements"][0];
  EXPECT_EQ(el.dump(), ordered_json::parse(R"({"element_id": "RF-Z001-PARA-N-CN", "part_kind": "section",
      "part_label": "閉断面", "width_m": null, "section_area_m2": 0.25, "qty_value": 2.45, "unit": "m3",
      "qty_source": "unfold", "excluded_from_auto": 1, "element_kind": "concrete"})")
                           .dump());
  const std::vector<std::string> lines = calc_summary_lines(c, p);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "屋根1 基礎  断面積 0.25 ㎡");
  EXPECT_EQ(lines[1], "  断面積 0.25 ㎡ × 延長(芯) 9.80 m（出隅入隅補正 -0.20m 込み） = 2.45 ㎥");
}

TEST(Unfold, CalculationRecordAndRefusals) {
  const UnfoldRecord p =
      make_profile("PROF-001", "プロファイル1", {{0.25, "top"}, {0.45, "inner"}, {0.25, "top"}}, manual_width());
  CalcOptions o = run_of(18.6);
  o.run_polyline = PointList{{0, 0}, {18600, 0}};
  const UnfoldRecord c = make_unfold_calc("UC-001", p, o);
  std::vector<std::string> keys;
  for (auto it = c.fields.begin(); it != c.fields.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"calc_id", "element_id", "zone_id", "profile_id", "run_length_m",
                                            "run_source", "run_polyline_wkt", "run_basis", "corner_adjust_m",
                                            "calc_mode", "area_m2", "volume_m3", "elements"}));
  EXPECT_EQ(c.text("run_polyline_wkt"), "LINESTRING(0.00 0.00, 18600.00 0.00)");
  // The width 0.25 + 0.45 + 0.25 = 0.95 m times 18.6 m.
  EXPECT_EQ(c.number("area_m2"), 17.67);
  const auto& els = c.fields["elements"];
  EXPECT_EQ(els[0]["element_id"], "RF-Z001-PARA-N-TOP");
  EXPECT_EQ(els[2]["element_id"], "RF-Z001-PARA-N-TOP");  // two of one kind share the id
  EXPECT_EQ(els[1]["element_kind"], "upstand");
  EXPECT_EQ(els[1]["qty_value"].get<double>(), 8.37);

  EXPECT_EQ(error_of([&] {
              CalcOptions bad = run_of(1.0);
              bad.run_basis = "middle";
              make_unfold_calc("UC", p, bad);
            }),
            "run_basis が不正: 'middle'");
  EXPECT_EQ(error_of([&] {
              CalcOptions bad = run_of(1.0);
              bad.run_source = "guess";
              make_unfold_calc("UC", p, bad);
            }),
            "run_source が不正: 'guess'");
  // The check is on the sum: a positive run is refused once the adjustment brings it to exactly 0
  // or below.
  EXPECT_EQ(error_of([&] { make_unfold_calc("UC", p, run_of(1.0, -1.0)); }), "延長（L + 出隅入隅補正）が0以下");
  EXPECT_EQ(error_of([&] { make_unfold_calc("UC", p, run_of(1.0, -1.5)); }), "延長（L + 出隅入隅補正）が0以下");
}

TEST(Unfold, SummaryLinesByteForByte) {
  const UnfoldRecord p =
      make_profile("PROF-001", "プロファイル1", {{0.25, "top"}, {0.45, "inner"}, {0.25, "coping"}}, manual_width());
  EXPECT_EQ(p.number("total_width_m"), 0.95);
  const UnfoldRecord c = make_unfold_calc("UC-001", p, run_of(18.6));
  const std::vector<std::string> lines = calc_summary_lines(c, p);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "屋根1 プロファイル1  展開幅 0.95 m");
  // Part labels are padded with full-width spaces to six characters, 2 + 4 here and 5 + 1 on the
  // next line, so the numbers line up.
  EXPECT_EQ(lines[1], "  天端\u3000\u3000\u3000\u3000 0.25 m × 延長(芯) 18.60 m = 4.65 ㎡");
  EXPECT_EQ(lines[2], "  内側立上り\u3000 0.45 m × 延長(芯) 18.60 m = 8.37 ㎡");

  // A positive adjustment with its sign, and the source note.
  ProfileOptions src = manual_width();
  src.source_dwg = "詳細図.dxf";
  src.source_scale = 5.021;
  const UnfoldRecord q = make_profile("PROF-002", "笠木", {{0.3, "coping"}}, src);
  CalcOptions o = run_of(10.0, 0.3);
  o.run_basis = "outer";
  // The line prints the adjusted run, 10.00 + 0.30 = 10.30 m, and states the adjustment beside it,
  // so the product 0.30 × 10.30 = 3.09 can be followed.
  const std::vector<std::string> l2 = calc_summary_lines(make_unfold_calc("UC-002", q, o), q);
  EXPECT_EQ(l2[0], "屋根1 笠木  展開幅 0.30 m（詳細図.dxf ・1/5.021 より）");
  EXPECT_EQ(l2[1], "  笠木\u3000\u3000\u3000\u3000 0.30 m × 延長(外法) 10.30 m（出隅入隅補正 +0.30m 込み） = 3.09 ㎡");

  ProfileOptions ten = manual_width();
  ten.source_scale = 10.0;
  const UnfoldRecord r = make_profile("PROF-003", "r", {{1.0}}, ten);
  // Without a drawing name the note holds the scale alone, and 10.0 prints as 10.
  EXPECT_EQ(calc_summary_lines(make_unfold_calc("UC-003", r, run_of(1.0)), r)[0], "屋根1 r  展開幅 1.00 m（1/10 より）");

  UnfoldRecord broken = c;
  broken.fields.erase("calc_mode");
  // The mode tells area lines from volume lines, so a record without it is refused instead of
  // printed.
  EXPECT_THROW(calc_summary_lines(broken, p), UnfoldInputError);
}

TEST(Unfold, NumberingFollowsTheHighestIdInUse) {
  UnfoldList calcs;
  EXPECT_EQ(next_calc_id(calcs), "UC-001");
  EXPECT_FALSE(any_unfold_in_use(calcs));
  for (int i = 0; i < 10; ++i) calcs.push_back(with_id("calc_id", next_calc_id(calcs)));
  EXPECT_EQ(calcs.back()->text("calc_id"), "UC-010");
  EXPECT_TRUE(any_unfold_in_use(calcs));
  calcs.pop_back();  // the tenth deleted: its number is free again
  EXPECT_EQ(next_calc_id(calcs), "UC-010");
  calcs.erase(calcs.begin() + 2);  // UC-003 deleted: counting would give UC-009, still in use
  EXPECT_EQ(next_calc_id(calcs), "UC-010");

  UnfoldList profiles{with_id("profile_id", "PROF-999"), with_id("profile_id", "手入力")};
  // The hand-written id carries no number and is passed over. Three digits are a minimum width, so
  // 999 is followed by 1000.
  EXPECT_EQ(next_profile_id(profiles), "PROF-1000");
  // The lookup returns a pointer to the very record the list holds, and null for an unknown id.
  EXPECT_EQ(find_profile(profiles, "PROF-999"), profiles[0].get());
  EXPECT_EQ(find_profile(profiles, "PROF-001"), nullptr);
  UnfoldList runs{with_id("run_id", "RUN-002")};
  EXPECT_EQ(next_run_id(runs), "RUN-003");

  // The canvas holds the same records.
  CanvasModel canvas;
  canvas._unfold_calcs = calcs;
  EXPECT_EQ(next_calc_id(canvas._unfold_calcs), "UC-010");
  EXPECT_TRUE(canvas._unfold_profiles.empty());
}
