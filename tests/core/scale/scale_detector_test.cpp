/*
 * Checks how a drawing's scale is estimated from several independent sources: dimension entities,
 * dimension texts, a scale written in the title block, text heights, header values, the file name
 * and the overall size. The first tests call single detectors, which return an empty optional when
 * they find nothing usable. The later ones run the whole detection and check which source wins,
 * what else is reported and how confident the result is. The last tests add the drawing unit,
 * which is kept apart from the scale and multiplied in when the conversion is applied.
 */
#include "core/scale/scale_detector.h"

#include "scale_test_support.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::testing_support;

// A missing entity list and an empty one must give the same result: a usable scale of 100, but
// with confidence 0, so that it cannot pass for a finding.
TEST(ScaleDetect, NothingGivesTheDefault) {
  for (const ScaleDetectionResult& r :
       {ScaleDetector::detect_from_dxf(nullptr, nullptr, ""), ScaleDetector::detect_from_dxf(nullptr, new EntityList{}, "")}) {
    EXPECT_EQ(r.detected_scale, 100);
    EXPECT_EQ(r.confidence, 0.0);
    EXPECT_EQ(r.method, "default");
    EXPECT_EQ(r.note, "判定根拠なし。既定値 1/100 を提示します。");
    EXPECT_TRUE(r.candidates.empty());
    EXPECT_TRUE(r.samples.empty());
    EXPECT_FALSE(r.stated_scale.has_value());
    EXPECT_EQ(r.stated_text, "");
    EXPECT_TRUE(r.dim_checks_all.empty());
    EXPECT_FALSE(r.refined_scale.has_value());
  }
}

TEST(ScaleDetect, SnapToStandard) {
  struct Case {
    double in;
    std::pair<int, bool> out;
  };
  // The flag tells whether a standard scale was close enough: 48 becomes 50, while 70 stays 70
  // with false. Without a match the value is rounded, with halves going to the even number (72.5
  // to 72, 73.5 to 74). Zero and negative input fall back to 100.
  const Case cases[] = {{0, {100, false}},   {-3, {100, false}}, {48, {50, true}},  {70, {70, false}},
                        {72.5, {72, false}}, {73.5, {74, false}}, {1.05, {1, true}}, {5400, {5000, true}},
                        {1, {1, true}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ScaleDetector::_snap_to_standard(c.in), c.out);
  }
}

TEST(ScaleDetect, DimensionEntities) {
  ScaleDocumentFacts doc;
  for (double ratio : {49.8, 50.3, 99.6}) {
    DimensionFacts d;
    d.actual_measurement = ratio * 100.0;
    // This point lies 50 from point 2. If it were used for the length instead of point 3, 4980
    // would give 99.6 rather than 49.8.
    d.defpoint1 = PointF{0, 50};
    d.defpoint2 = PointF{0, 0};
    d.defpoint3 = PointF{100, 0};
    doc.dimensions.push_back(d);
  }
  DimensionFacts by_override;  // measurement from the override text, length from points 1-2
  by_override.text_override = "約1,250mm";
  by_override.defpoint1 = PointF{0, 0};
  by_override.defpoint2 = PointF{0, 25};
  DimensionFacts skipped;  // "<>" and no measurement
  skipped.text_override = "<>";
  skipped.defpoint2 = PointF{0, 0};
  skipped.defpoint3 = PointF{10, 0};
  // 1 over a length of 10 is a ratio of 0.1, which is too small to be counted.
  DimensionFacts tiny_ratio;
  tiny_ratio.actual_measurement = 1;
  tiny_ratio.defpoint2 = PointF{0, 0};
  tiny_ratio.defpoint3 = PointF{10, 0};
  auto c = ScaleDetector::_detect_from_dimensions(doc);
  ASSERT_TRUE(c.has_value());
  // 49.8 and 50.3 both snap to 50 and outvote 99.6, which snaps to 100. The confidence comes to
  // about 0.557, and only the two agreeing dimensions are kept as samples.
  EXPECT_EQ(c->detected_scale, 50);
  EXPECT_NEAR(c->confidence, 0.7 * 2.0 / 3.0 + 0.3 * 0.3, 1e-12);
  EXPECT_EQ(c->note, "DIMENSION 3件から逆算（一致 2件）");
  ASSERT_EQ(c->samples.size(), 2u);
  EXPECT_EQ(c->samples[0].description, "寸法\"4980\" ≒ 100.0mm → 1/49.8");
  EXPECT_NEAR(*c->samples[1].scale, 50.3, 1e-12);

  doc.dimensions = {by_override, skipped, tiny_ratio};
  c = ScaleDetector::_detect_from_dimensions(doc);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->detected_scale, 50);
  // Only the override text counts here: 1250 over the length 25 gives 50. The other two entries
  // are missing even from the total in the note.
  EXPECT_EQ(c->note, "DIMENSION 1件から逆算（一致 1件）");
  doc.dimensions = {skipped};
  EXPECT_FALSE(ScaleDetector::_detect_from_dimensions(doc).has_value());
}

TEST(ScaleDetect, TextHeightsAndLtscale) {
  ScaleDocumentFacts doc;
  doc.text_heights = {150, 150};
  // Two texts are too few to draw a conclusion from.
  EXPECT_FALSE(ScaleDetector::_detect_from_text_heights(doc).has_value());
  doc.text_heights.assign(40, 150.0);
  doc.text_heights.push_back(0.5);  // out of range: ignored
  auto c = ScaleDetector::_detect_from_text_heights(doc);
  ASSERT_TRUE(c.has_value());
  // 150 in the drawing against an assumed printed height of 3.0 mm gives 50.
  EXPECT_EQ(c->detected_scale, 50);
  EXPECT_NEAR(c->confidence, 0.3, 1e-12);
  EXPECT_EQ(c->samples[0].description, "TEXT文字高さ 150.0mm (40件) → 印刷3.0mm換算で 1/50");

  struct Case {
    std::optional<double> lt;
    std::optional<int> scale;
  };
  // 48 is near enough to 50. 70 is near no standard scale, and 1, a negative value or a missing
  // one says nothing about the scale.
  const Case cases[] = {{48.0, 50}, {1.0, std::nullopt}, {70.0, std::nullopt}, {std::nullopt, std::nullopt},
                        {-2.0, std::nullopt}};
  for (const Case& k : cases) {
    ScaleDocumentFacts d;
    d.ltscale = k.lt;
    auto r = ScaleDetector::_detect_from_insunits(d);
    ASSERT_EQ(r.has_value(), k.scale.has_value());
    // Only the 48.0 row gets past this point, which is why the description below can be a fixed
    // text.
    if (!r) continue;
    EXPECT_EQ(r->detected_scale, *k.scale);
    EXPECT_EQ(r->confidence, 0.35);
    EXPECT_EQ(r->samples[0].description, "$LTSCALE = 48.0 → 1/50 の可能性");
  }
}

TEST(ScaleDetect, FileNames) {
  struct Case {
    const char* path;
    std::optional<int> scale;
  };
  // The bare form 1-50 needs a separator after it, so _1-50_A matches and _1-50.dxf does not. An
  // out-of-range hit such as S=1_9000 does not end the search, and the later 1to200 is still
  // found. Full-width digits are accepted in the denominator but not for the leading 1.
  const Case cases[] = {
      {"/home/u/平面図_1-50_A.dxf", 50},
      {"C:\\図面\\平面図_1-50.dxf", std::nullopt},
      {"plan S=1_9000 1to200.dxf", 200},
      {"plan s = 1-300.dxf", 300},
      {"縮尺1_100.dxf", 100},
      {"配置図1分の250.dxf", 250},
      {"平面図_1-5０_A.dxf", 50},
      {"平面図_１-５０_A.dxf", std::nullopt},
      {"1-1_x.dxf", 1},
      {"1-9000_x.dxf", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = ScaleDetector::_detect_from_filename(c.path);
    ASSERT_EQ(r.has_value(), c.scale.has_value());
    if (r) {
      EXPECT_EQ(r->detected_scale, *c.scale);
      EXPECT_EQ(r->confidence, 0.5);
    }
  }
  // The description quotes the file name without its directory.
  EXPECT_EQ(ScaleDetector::_detect_from_filename("/a/平面図_1-50_A.dxf")->samples[0].description,
            "ファイル名 \"平面図_1-50_A.dxf\" にパターン 1/50 を検出");
}

TEST(ScaleDetect, BoundingBoxAndRealSize) {
  struct Case {
    double diag_side;
    int scale;
  };
  // The line is horizontal, so its length is the diagonal. The low confidence marks this as a last
  // resort.
  for (const Case& c : {Case{1000, 10}, Case{5000, 30}, Case{20000, 100}, Case{100000, 500}, Case{500000, 1000}}) {
    EntityList ents = {line(0, 0, c.diag_side, 0)};
    auto r = ScaleDetector::_detect_from_bbox(ents);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->detected_scale, c.scale);
    EXPECT_EQ(r->confidence, 0.15);
  }
  // The diagonal of 3000 by 4000 is 5000, which gives 30 just as in the table above.
  EXPECT_EQ(ScaleDetector::_detect_from_bbox({line(0, 0, 3000, 4000)})->samples[0].description,
            "図面対角長 5.0m → 1/30 の可能性（フォールバック）");

  auto big = ScaleDetector::validate_real_size(150000, 1);
  EXPECT_FALSE(big.valid);
  EXPECT_EQ(big.warning, "実寸 150.0m は建築部材としては大きすぎます。");
  // At scale 1 there is no smaller scale to suggest, whereas the same size at 50 suggests 5. A
  // size that is too small gets a larger scale instead, 10 for 1.
  EXPECT_FALSE(big.suggested.has_value());
  EXPECT_EQ(ScaleDetector::validate_real_size(150000, 50).suggested, 5);
  auto small = ScaleDetector::validate_real_size(0.5, 1);
  EXPECT_FALSE(small.valid);
  EXPECT_EQ(small.warning, "実寸 0.50mm は小さすぎます。");
  EXPECT_EQ(small.suggested, 10);
  EXPECT_TRUE(ScaleDetector::validate_real_size(3000, 1).valid);
}

TEST(ScaleDetect, StatedScaleText) {
  EntityList ents = {
      text_at(0, 0, "S=1/100", 3.0),
      text_at(0, 0, "縮尺 1:50", 5.0),  // higher text wins
      text_at(0, 0, "scale：1／２００", 4.0),
      text_at(0, 0, "  1/30  ", 1.0),
      text_at(0, 0, "S=1/9999 縮尺1/20", 9.0),  // the first pattern decides: out of range, no hit
      text_at(0, 0, std::string(81, 'a') + "S=1/10", 50.0),
  };
  // The winner is the highest text that yields a valid scale. The texts of height 9 and 50 are
  // higher, but one has its first match out of range and the other is too long to be a scale note.
  auto s = ScaleDetector::_detect_stated_scale(ents);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->first, 50);
  EXPECT_EQ(s->second, "縮尺 1:50");
  // The slash and the denominator may be full-width, but the leading 1 may not, as the next line
  // shows.
  EXPECT_EQ(ScaleDetector::_detect_stated_scale({text_at(0, 0, "scale：1／２００")})->first, 200);
  EXPECT_FALSE(ScaleDetector::_detect_stated_scale({text_at(0, 0, "scale：１／２００")}).has_value());
  // A bare ratio counts when it is the whole text, but 1/3 is not taken as a scale.
  EXPECT_EQ(ScaleDetector::_detect_stated_scale({text_at(0, 0, "1/30")})->first, 30);
  EXPECT_FALSE(ScaleDetector::_detect_stated_scale({text_at(0, 0, "1/3")}).has_value());
  // The wording alone would match; the entity is rejected because it is made as a LINE.
  EXPECT_FALSE(ScaleDetector::_detect_stated_scale({text_at(0, 0, "縮尺 1/100", 2, "LINE")}).has_value());
}

TEST(ScaleDetect, TitleBlockOnRealSizeCoordinates) {
  EntityList ents = {text_at(90000, 1000, "S=1/200", 250), text_at(0, 0, "居間", 250), text_at(5000, 0, "台所", 250),
                     line(0, 0, 100000, 60000)};
  auto r = ScaleDetector::detect_from_dxf(nullptr, &ents, "");
  EXPECT_EQ(r.method, "stated");
  // Letters 250 high and an extent of 116,619 do not fit on paper, so the coordinates must already
  // be real sizes. The written 200 describes the print only and is kept in stated_scale; applying
  // it would enlarge the lengths 200 times.
  EXPECT_EQ(r.detected_scale, 1);
  EXPECT_EQ(r.confidence, 0.6);
  EXPECT_EQ(r.stated_scale, 200);
  EXPECT_EQ(r.stated_text, "S=1/200");
  EXPECT_EQ(r.note, "座標は実寸と推定（表題欄の 1/200 は印刷縮尺）・要確認");
  ASSERT_EQ(r.samples.size(), 1u);
  EXPECT_EQ(r.samples[0].description,
            "表題欄「S=1/200」は印刷縮尺・座標は実寸相当（文字高さ中央値 250 は実寸相当・図面範囲 116,619）");
}

TEST(ScaleDetect, TitleBlockOnPaperCoordinates) {
  EntityList ents = {text_at(380, 20, "S=1/50", 3.5), text_at(0, 0, "居間", 2.5), line(0, 0, 420, 297)};
  auto r = ScaleDetector::detect_from_dxf(nullptr, &ents, "");
  EXPECT_EQ(r.method, "stated");
  EXPECT_EQ(r.detected_scale, 50);
  // Here the heights and the extent of 514 (420 by 297) do fit paper, so the written scale is
  // applied. With the two heights 2.5 and 3.5 the upper one is taken as the median.
  EXPECT_EQ(r.samples[0].description, "表題欄「S=1/50」・座標は用紙mm相当（文字高さ中央値 3.5 は用紙mm相当・図面範囲 514）");
  EXPECT_EQ(r.note, "表題欄の記載 1/50 を適用（寸法文字との照合なし・要確認）");
}

TEST(ScaleDetect, DimensionTextsWinAndStatedIsStillReported) {
  EntityList ents;
  // Each length is its written value divided by 50, so all ten dimensions agree on 50.
  for (int i = 0; i < 10; ++i) add_dimension(ents, i * 1000.0, 1000.0 + 100 * i, (1000.0 + 100 * i) / 50.0);
  ents.push_back(text_at(5000, 500, "S=1/50", 3.5));
  ScaleDocumentFacts doc;
  doc.ltscale = 48.0;
  auto r = ScaleDetector::detect_from_dxf(&doc, &ents, "/x/平面図_1-100_A.dxf");
  EXPECT_EQ(r.method, "dim_text");
  EXPECT_EQ(r.detected_scale, 50);
  EXPECT_EQ(r.stated_scale, 50);
  std::vector<std::string> methods;
  for (const auto& c : r.candidates) methods.push_back(c.method);
  // The file name says 100 and stays a candidate without changing the result. The title block
  // scale is reported in its own field and does not appear in this list.
  EXPECT_EQ(methods, (std::vector<std::string>{"dim_text", "insunits", "filename", "bbox"}));
  EXPECT_EQ(r.dim_checks_all.size(), 10u);
  EXPECT_EQ(r.refined_base, 50);
  // All ten checks are kept in full, but the samples are cut to five.
  EXPECT_LE(r.samples.size(), 5u);
}

TEST(ScaleDetect, HeaderUnitsOtherThanMillimetres) {
  struct Case {
    std::optional<double> insunits, measurement;
    // An empty value means that no conversion is offered: the unit is millimetres, is not stated,
    // or is not one used for buildings.
    std::optional<double> mm;
    bool stated;
  } cases[] = {
      {1, 0, 25.4, true},             // imperial header in inches
      {6, 1, 1000.0, true},           // metres
      {2, {}, 304.8, true},           // feet
      {5, {}, 10.0, true},            // centimetres
      {14, {}, 100.0, true},          // decimetres
      {4, 0, std::nullopt, true},     // millimetres say so, whatever $MEASUREMENT says
      {{}, 1, std::nullopt, true},    // metric and no unit: millimetres
      {{}, {}, std::nullopt, true},   // nothing stated
      {0, 0, 25.4, false},            // unitless imperial: inches, inferred
      {{}, 0, 25.4, false},
      {3, {}, std::nullopt, true},    // miles: no building drawing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.insunits.value_or(-1)) + " / " + std::to_string(c.measurement.value_or(-1)));
    const std::optional<DrawingUnit> u = header_drawing_unit(c.insunits, c.measurement);
    ASSERT_EQ(u.has_value(), c.mm.has_value());
    // The stated column has no effect for the rows without a unit, since there is no result to
    // compare it with.
    if (!u) continue;
    EXPECT_DOUBLE_EQ(u->mm, *c.mm);
    EXPECT_EQ(u->stated, c.stated);
  }
  EXPECT_EQ(drawing_unit_name(25.4), "インチ");
  EXPECT_EQ(drawing_unit_name(1000.0), "メートル");
}

TEST(ScaleDetect, AnInchDrawingIsNeverCalledMillimetresWithConfidence) {
  // Ten dimensions whose text equals their length: 1:1 in the drawing's unit.
  ScaleDocumentFacts doc;
  for (double len : {100.0, 120.0, 250.0, 300.0, 310.0, 400.0, 450.0, 500.0, 520.0, 600.0}) {
    DimensionFacts d;
    d.actual_measurement = len;
    d.defpoint2 = PointF{0, 0};
    d.defpoint3 = PointF{len, 0};
    doc.dimensions.push_back(d);
  }
  // Without header values the unit counts as millimetres, and ten agreeing dimensions are enough
  // for automatic acceptance.
  const ScaleDetectionResult mm = ScaleDetector::detect_from_dxf(&doc, nullptr, "");
  ASSERT_EQ(mm.method, "dimension");
  EXPECT_EQ(mm.detected_scale, 1);
  EXPECT_GE(mm.confidence, ScaleDetector::CONFIDENCE_AUTO_ACCEPT);
  EXPECT_DOUBLE_EQ(ScaleDetector::applied_conversion(mm), 1.0);

  // The same dimensions now stand in an inch drawing. Text and length still agree, so the scale
  // stays 1 and only the unit changes; the conversion is 1 × 25.4. The confidence must stay below
  // automatic acceptance so that the user gets to confirm the unit.
  doc.insunits = 1;
  doc.measurement = 0;
  const ScaleDetectionResult in = ScaleDetector::detect_from_dxf(&doc, nullptr, "");
  EXPECT_EQ(in.method, "dimension");
  EXPECT_EQ(in.detected_scale, 1);
  EXPECT_DOUBLE_EQ(in.unit_mm, 25.4);
  EXPECT_LT(in.confidence, ScaleDetector::CONFIDENCE_AUTO_ACCEPT);
  EXPECT_DOUBLE_EQ(ScaleDetector::applied_conversion(in), 25.4);
  EXPECT_NE(in.note.find("インチ"), std::string::npos);
  const auto [headline, explanation] = ScaleDetector::explain_detected(in.detected_scale, std::nullopt, in.unit_mm);
  EXPECT_EQ(headline, "この図面はインチ単位で描かれています（mm ではありません）");
  EXPECT_NE(explanation.find("25.4 倍"), std::string::npos);
  EXPECT_EQ(ScaleDetector::applied_scale_message(25.4, 1.0, 25.4),
            "縮尺確定: 座標はインチ単位の実寸（1 単位 = 25.4 mm・計測の換算 ×25.4）");

  // Metres and nothing else: the header's unit is the offer.
  ScaleDocumentFacts metres;
  metres.insunits = 6;
  EntityList ents{std::make_shared<DrawingEntity>("LINE", 1)};
  // A line of 12 by 8 carries no dimension or text, so only its size and the header can say
  // anything, and the header wins.
  ents[0]->points = {{0, 0}, {12, 8}};
  const ScaleDetectionResult m = ScaleDetector::detect_from_dxf(&metres, &ents, "");
  EXPECT_EQ(m.method, "units");
  EXPECT_EQ(m.detected_scale, 1);
  EXPECT_DOUBLE_EQ(ScaleDetector::applied_conversion(m), 1000.0);
  // The confidence is high enough to be offered but too low to be accepted without asking.
  EXPECT_GE(m.confidence, 0.5);
  EXPECT_LT(m.confidence, ScaleDetector::CONFIDENCE_AUTO_ACCEPT);
  EXPECT_EQ(m.samples.at(0).description, "ヘッダ $INSUNITS = 6 → 図面単位はメートル（1 単位 = 1000 mm）");
}
