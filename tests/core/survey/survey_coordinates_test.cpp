/*
 * Tests reading survey points from SIMA and CSV text and turning them into parcels. Raw bytes are
 * decoded first, the path or content decides between the two formats, and the parsers return
 * parcels whose vertices keep file order. Geometry comes last: the area of a parcel and its
 * placement in drawing coordinates. Bad records are mostly skipped or counted instead of raising
 * an error; an overlong CSV field is the exception.
 */
#include "core/survey/survey_coordinates.h"

#include <gtest/gtest.h>

#include <string>

using namespace korvane;

namespace {

std::vector<SurveyCoord> square10() { return {{0, 0}, {10, 0}, {10, 10}, {0, 10}}; }

}  // namespace

TEST(SurveySima, A01OnlyGivesOneSiteParcelInFileOrder) {
  const std::string base =
      "G00,01,test\r\n"
      "Z00,座標ﾃﾞｰﾀ,\r\n"
      "A00,\r\n"
      "A01,1,K1,0.000,0.000,\r\n"
      "A01,2,K2,10.000,0.000,\r\n"
      "A01,3,K3,10.000,10.000,\r\n"
      "A01,4,K4,0.000,10.000,\r\n";
  // The second text ends with K5 on the coordinates of K1. Such a closing point is dropped, so
  // both texts must give the same four vertices.
  for (const std::string& text : {base + "A99\r\n", base + "A01,5,K5,0.0,0.0\r\nA99\r\n"}) {
    SCOPED_TRACE(text);
    auto parcels = parse_sima(text);
    ASSERT_EQ(parcels.size(), 1u);
    EXPECT_EQ(parcels[0].name, "敷地");
    EXPECT_EQ(parcels[0].pts, square10());
    EXPECT_EQ(parcels[0].point_names, (std::vector<std::string>{"K1", "K2", "K3", "K4"}));
    EXPECT_EQ(parcels[0].missing, 0);
    EXPECT_DOUBLE_EQ(parcels[0].area_m2(), 100.0);
  }
}

TEST(SurveySima, ParcelsByNumberOrNameWithMissingVertex) {
  const std::string text =
      "A01,1,P1,0,0\n"
      "A01,2,P2,10,0\n"
      "A01,3,P3,10,10\n"
      "A01,4,P4,0,10\n"
      "A01,5,,20,0\n"
      "D00,1,北側画地,1\n"
      "B01,1,P1\n"
      "B01,,P2\n"          // found by name
      "B01,9,NOPE\n"       // neither number nor name: counted missing
      "B01,3,P3\n"
      "B01,4,P4\n"
      "B01,1,P1\n"         // closing point
      "D99\n"
      "D00,,,\n"
      "B01,2\n"
      "B01,5\n"
      "B01,3\n"
      "D99\n";
  // The second parcel has neither number nor name and is called after its position, 画地2. Its
  // vertex 5 has no point name, so the number stands in for it.
  auto parcels = parse_sima(text);
  ASSERT_EQ(parcels.size(), 2u);
  EXPECT_EQ(parcels[0].name, "北側画地");
  EXPECT_EQ(parcels[0].pts, square10());
  // An unresolved vertex is counted but does not discard the parcel, which still closes properly
  // from the other four.
  EXPECT_EQ(parcels[0].missing, 1);
  EXPECT_EQ(parcels[0].point_names, (std::vector<std::string>{"P1", "P2", "P3", "P4"}));
  EXPECT_EQ(parcels[1].name, "画地2");
  EXPECT_EQ(parcels[1].point_names, (std::vector<std::string>{"P2", "5", "P3"}));
  // The vertices (10,0), (20,0) and (10,10) form a right triangle, 10 × 10 / 2 = 50.
  EXPECT_DOUBLE_EQ(parcels[1].area_m2(), 50.0);
}

TEST(SurveySima, UnusableRecordsAreSkipped) {
  // A B01 outside a parcel, a parcel left open at the end, a parcel of two
  // points and bad numbers; the A01 points still form the site parcel.
  const std::string text =
      "B01,1,P1\n"
      "A01,1,P1,0,0\n"
      "A01,2,P2,abc,0\n"
      "A01,3,P3,１０．５,0\n"     // full-width digits and point
      "A01,4,P4,10.5,10\n"
      "A01,5,P5\n"
      ",A01,6,P6,1,1\n"
      "D00,1,two\n"
      "B01,1\nB01,3\nD99\n"
      "D00,2,open\nB01,1\nB01,3\nB01,4\n";
  // Parcel "two" has only two vertices and "open" never reaches its D99, so neither is kept and
  // the points themselves become the site. Point 2 has a bad number, point 5 has no coordinates,
  // and the line starting with a comma is not an A01 record, which leaves points 1, 3 and 4.
  auto parcels = parse_sima(text);
  ASSERT_EQ(parcels.size(), 1u);
  EXPECT_EQ(parcels[0].name, "敷地");
  EXPECT_EQ(parcels[0].pts, (std::vector<SurveyCoord>{{0, 0}, {10.5, 0}, {10.5, 10}}));
  // Two points enclose no area, so they make no parcel.
  EXPECT_TRUE(parse_sima("A01,1,P1,0,0\nA01,2,P2,1,0\n").empty());
}

TEST(SurveyCsv, LayoutsAndSeparators) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<SurveyCoord> pts;
    std::vector<std::string> names;
  };
  // Every layout below describes the same square, so only the vertex names differ. An empty name
  // falls back to the row's number, a height column is ignored, and a repeated first point at the
  // end is dropped.
  const std::vector<SurveyCoord> sq = square10();
  const std::vector<Case> cases = {
      {"heading name,X,Y", "点名,X,Y\nA,0,0\nB,10,0\nC,10,10\nD,0,10\n", sq, {"A", "B", "C", "D"}},
      {"semicolon", "点名;X;Y\nA;0;0\nB;10;0\nC;10;10\nD;0;10\n", sq, {"A", "B", "C", "D"}},
      {"tab with height", "A\t0\t0\t5.1\nB\t10\t0\t5.2\nC\t10\t10\t5\nD\t0\t10\t5\n", sq, {"A", "B", "C", "D"}},
      {"number,X,Y", "1,0,0\n2,10,0\n3,10,10\n4,0,10\n", sq, {"1", "2", "3", "4"}},
      {"X,Y running names", "0,0\n10,0\n10,10\n0,10\n0,0\n", sq, {"1", "2", "3", "4"}},
      {"number,name,X,Y,H", "No,名前,X,Y,H\n1,K1,0,0,1\n2,,10,0,1\n3,K3,10,10,1\n4,K4,0,10,1\n", sq,
       {"K1", "2", "K3", "K4"}},
      {"quoted, trailing empties, CRLF", "\"A\",\"0\",\"0\",,\r\n\"B, east\",10,0\r\n\r\nC,10,10\r\nD,0,10\r\n", sq,
       {"A", "B, east", "C", "D"}},
      {"full-width digits", "A,０,０\nB,１０,０\nC,１０,１０\nD,０,１０\n", sq, {"A", "B", "C", "D"}},
      {"lone words skipped", "abc\nA,0,0\nB,10,0\nC,10,10\nD,0,10\n備考\n", sq, {"A", "B", "C", "D"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parcels = parse_csv(c.text);
    ASSERT_EQ(parcels.size(), 1u);
    EXPECT_EQ(parcels[0].name, "敷地");
    EXPECT_EQ(parcels[0].pts, c.pts);
    EXPECT_EQ(parcels[0].point_names, c.names);
    EXPECT_EQ(parcels[0].missing, 0);
  }
  EXPECT_TRUE(parse_csv("").empty());
  EXPECT_TRUE(parse_csv("1,2\n3,4\n").empty());
  // The words nan and inf can parse as floating-point values but are not usable coordinates, and
  // the last row has no Y.
  EXPECT_TRUE(parse_csv("X,Y\nnan,1\ninf,2\n1,\n").empty());
  // Files that are no point list at all hold no parcel.
  EXPECT_TRUE(parse_csv("abc").empty());
  EXPECT_TRUE(parse_csv("備考\n").empty());
  EXPECT_TRUE(parse_csv("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Survey>\n<Point>1</Point>\n</Survey>\n").empty());
}

TEST(SurveyCsv, SeparatorRule) {
  struct Case {
    const char* name;
    std::string text;
    char sep;
  };
  std::string long_text;
  // About 7,700 characters, enough for the separator check to see only a cut sample. The cut can
  // leave a last record with too few fields, which must not make the semicolon look inconsistent.
  for (int i = 0; i < 600; ++i) long_text += "P" + std::to_string(i) + ";1.5;2.5\n";
  // A separator qualifies when it splits the records into equal field counts, and the higher count
  // wins: "a,b;1;2;3" has two fields by comma but four by semicolon. Separators inside quotes do
  // not count, and comma is the fallback.
  const std::vector<Case> cases = {
      {"comma", "a,1,2\nb,3,4\n", ','},
      {"tab", "a\t1\t2\nb\t3\t4\n", '\t'},
      {"semicolon", "a;1;2\nb;3;4\n", ';'},
      {"comma inside quotes ignored", "\"a,b\";1;2\n\"c,d,e\";3;4\n", ';'},
      {"inconsistent everywhere falls back to comma", "a;1;2\nb;3\nc\t1\n", ','},
      {"more fields win", "a,b;1;2;3\nc,d;4;5;6\n", ';'},
      {"cut sample ignores its partial last record", long_text, ';'},
      {"nothing to split", "abc\n", ','},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detect_csv_separator(c.text), c.sep);
  }
}

TEST(SurveyCsv, OverlongFieldIsRejected) {
  std::string text = "A,1,2\n" + std::string(200000, 'x') + "\n";
  // A short lone word is just skipped, but a field of 200,000 characters stops the whole read with
  // an error.
  EXPECT_THROW(parse_csv(text), SurveyReadError);
}

TEST(SurveyDecode, Utf8BomAndCp932) {
  // The byte order mark has to go, or it would stick to the first heading or point name. Text that
  // is not valid UTF-8 is read as cp932 instead.
  EXPECT_EQ(survey_decode_text("\xEF\xBB\xBF" "点名,X,Y"), "点名,X,Y");
  EXPECT_EQ(survey_decode_text("点名"), "点名");
  // "点名" in cp932.
  EXPECT_EQ(survey_decode_text("\x93\x5F\x96\xBC,1"), "点名,1");
  // A lone lead byte is replaced, never an error.
  EXPECT_EQ(survey_decode_text("A\x81"), "A\xEF\xBF\xBD");
}

TEST(SurveySniff, SimaByPathOrText) {
  // The extension alone decides here, in either case and even for empty or CSV-like content. For
  // other extensions the first record code does, after leading blanks and regardless of case.
  EXPECT_TRUE(is_sima_text("/x/site.SIM", "1,2,3"));
  EXPECT_TRUE(is_sima_text("/x/site.sima", ""));
  EXPECT_TRUE(is_sima_text("/x/site.txt", "  \r\ng00,01\n"));
  EXPECT_TRUE(is_sima_text("/x/site.csv", "A01,1,P,0,0"));
  EXPECT_FALSE(is_sima_text("/x/site.csv", "点名,X,Y"));
}

TEST(SurveyGeometry, AreaAndCadPoints) {
  std::vector<SurveyCoord> cw = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  EXPECT_DOUBLE_EQ(polygon_area_m2(square10()), 100.0);
  // Clockwise order makes the shoelace sum negative, so the sign has to be removed.
  EXPECT_DOUBLE_EQ(polygon_area_m2(cw), 100.0);
  EXPECT_DOUBLE_EQ(polygon_area_m2({{0, 0}, {1, 1}}), 0.0);
  // A parcel far from the origin of its plane-rectangular system keeps the
  // digits a plain shoelace sum loses there (about 1e-6 m² here).
  const double x0 = -123456.789, y0 = 98765.432, x1 = x0 + 10.123, y1 = y0 + 10.123;
  // The products of these coordinates are near 1.2e10, where neighbouring doubles lie about 2e-6
  // apart. The 1e-9 tolerance therefore fails if the coordinates are not first shifted close to
  // the origin.
  EXPECT_NEAR(polygon_area_m2({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}), (x1 - x0) * (y1 - y0), 1e-9);

  // X points north: (0,0) and (10,0) lie 10 m apart along drawing y.
  PointList pts = to_cad_points({{0, 0}, {10, 0}}, {500, 700}, 1000);
  // The middle of the points is moved to the given centre: X runs from 0 to 10 with middle 5, so
  // the first point lands at 700 + (0 - 5) × 1000 = -4300.
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_EQ(pts[0], (PointF{500, -4300}));
  EXPECT_EQ(pts[1], (PointF{500, 5700}));
  // With the axes swapped, survey X runs along drawing x, giving (0 - 5) × 10 = -50.
  PointList swapped = to_cad_points({{0, 0}, {10, 0}}, {0, 0}, 10, true);
  EXPECT_EQ(swapped[0], (PointF{-50, 0}));
  EXPECT_EQ(swapped[1], (PointF{50, 0}));
  EXPECT_TRUE(to_cad_points({}, {1, 1}, 1000).empty());

  SurveyParcel p;
  p.name = "敷地";
  p.pts = square10();
  EXPECT_EQ(p.to_string(), "SurveyParcel(敷地, 4点, 100.0000 m²)");
}
