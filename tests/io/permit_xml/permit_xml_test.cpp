/*
 * Checks the XML report of building areas from the figures on a canvas to the finished text. Most
 * tests set up groups and rectangles, let calc_floor_summary and, where a verdict is wanted,
 * legal_check work out the numbers, and hand the result to PermitXmlExporter::build. The text is
 * then compared byte by byte or read back with pugixml, so both the exact layout and what a reader
 * gets from it are covered. The summary has to be computed after any change to groups or figures,
 * and with the same rounding mode that build receives.
 */
#include "io/permit_xml/permit_xml_exporter.h"

#include "io/permit_xml/xml_tree.h"
#include "support/area_agreement_fixture.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <QTemporaryDir>

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>

namespace korvane {
namespace {

using testing::agreement_rect;

// Counts years from 1900 and months from 0, as std::tm wants: December 2026 becomes 126 and 11. A
// tm_isdst of -1 lets mktime decide about summer time, and the microseconds are added afterwards
// because time_t holds whole seconds.
std::chrono::system_clock::time_point local_time(int y, int mo, int d, int h, int mi, int s, int us) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::microseconds(us);
}

// Groups 1階 (floor 1) and 2階 (floor 2); rooms of 12 × 5 m and 8 × 10 m on
// floor 1 (one of them excluded: 2 × 1 m), 8 × 10 m on floor 2.
struct Plan {
  // The members are open on purpose to the tests, which replace the groups or reshape a figure
  // after construction and before asking for the summary or the text.
  CanvasModel canvas;
  EntityList figures;
  ProjectInfo info;
  explicit Plan(double site = 200.0, double bcr = 60.0, double far = 200.0) {
    canvas._measure_groups = {MeasureGroup{0, "1階", 1}, MeasureGroup{1, "2階", 2}};
    auto a = agreement_rect(1, 0, 0, 12000, 5000, 0);
    auto b = agreement_rect(2, 20000, 0, 2000, 1000, 0);
    b->subtract = true;
    auto c = agreement_rect(3, 0, 20000, 8000, 10000, 1);
    figures = {a, b, c};
    canvas.set_entities(figures);
    for (auto& e : figures) e->selected = true;
    info.project_name = "A&B <新築>";
    info.location = "東京都";
    info.site_area_m2 = site;
    info.allowed_bcr = bcr;
    info.allowed_far = far;
  }
  // Computed afresh on each call, so later changes to the figures or groups are taken in. The
  // legal part is a separate step that needs the finished floor total.
  FloorSummary summary() {
    FloorSummary s = calc_floor_summary(figures, canvas);
    s.legal = legal_check(s, s.total_floor_area_m2(), info);
    return s;
  }
  // Passes a fixed local time, which makes the whole text repeatable, down to the generated
  // attribute.
  std::string xml(std::string_view mode = "truncate") {
    return PermitXmlExporter::build(info, summary(), figures, info.site_area_m2, mode, &canvas,
                                    local_time(2026, 12, 21, 15, 30, 8, 123456));
  }
};

// load_buffer copies the text, so a temporary string may be passed and the document still stands
// afterwards. A parse error is reported with the text but does not stop the test.
pugi::xml_document parse(const std::string& text) {
  pugi::xml_document doc;
  const pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size());
  EXPECT_TRUE(r) << r.description() << "\n" << text;
  return doc;
}

TEST(PermitXml, GoldenBytes) {
  Plan plan;
  // Floor 1 is 12 × 5 = 60 m²: the excluded 2 m² rectangle is listed with its mark but neither
  // added nor deducted. Coverage is 60 / 200 = 30 %, and the floor-area ratio (60 + 80) / 200 = 70
  // %. Floors and groups show two decimals, single figures four.
  const std::string want =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<BuildingAreaReport version=\"1.0\" generator=\"Korvane v6.2.15\" generated=\"2026-12-21T15:30:08.123456\">\n"
      "  <ProjectInfo>\n"
      "    <ProjectName>A&amp;B &lt;新築&gt;</ProjectName>\n"
      "    <Location>東京都</Location>\n"
      "    <CADType>JW-CAD</CADType>\n"
      "  </ProjectInfo>\n"
      "  <SiteArea unit=\"m2\">200.00</SiteArea>\n"
      "  <FloorAreas>\n"
      "    <Floor number=\"1\" label=\"1F\" area_m2=\"60.00\">\n"
      "      <Group name=\"1階\" area_m2=\"60.00\"/>\n"
      "    </Floor>\n"
      "    <Floor number=\"2\" label=\"2F\" area_m2=\"80.00\">\n"
      "      <Group name=\"2階\" area_m2=\"80.00\"/>\n"
      "    </Floor>\n"
      "  </FloorAreas>\n"
      "  <TotalFloorArea unit=\"m2\">140.00</TotalFloorArea>\n"
      "  <LegalRatios>\n"
      "    <BuildingCoverageRatio value=\"30.00\" unit=\"percent\" allowed=\"60\" result=\"OK\"/>\n"
      "    <FloorAreaRatio value=\"70.00\" unit=\"percent\" allowed=\"200\" result=\"OK\"/>\n"
      "  </LegalRatios>\n"
      "  <RoundingInfo mode=\"truncate\" decimals=\"2\">切捨て</RoundingInfo>\n"
      "  <CalculationBasis>\n"
      "    <Entity id=\"1\" fig_no=\"1-A\" subtract=\"false\" area_m2=\"60.0000\" type=\"LWPOLYLINE\" group_index=\"0\" "
      "centroid_x=\"6000.0\" centroid_y=\"2500.0\"/>\n"
      "    <Entity id=\"2\" fig_no=\"✕1-B\" subtract=\"true\" area_m2=\"2.0000\" type=\"LWPOLYLINE\" group_index=\"0\" "
      "centroid_x=\"21000.0\" centroid_y=\"500.0\"/>\n"
      "    <Entity id=\"3\" fig_no=\"1-C\" subtract=\"false\" area_m2=\"80.0000\" type=\"LWPOLYLINE\" group_index=\"1\" "
      "centroid_x=\"4000.0\" centroid_y=\"25000.0\"/>\n"
      "  </CalculationBasis>\n"
      "</BuildingAreaReport>\n";
  const std::string got = plan.xml();
  EXPECT_EQ(got, want);
  const pugi::xml_document doc = parse(got);
  EXPECT_STREQ(doc.child("BuildingAreaReport").child("ProjectInfo").child_value("ProjectName"), "A&B <新築>");

  // Written in one step and read back the same.
  QTemporaryDir dir;
  const std::filesystem::path path = dir.filePath(QStringLiteral("permit_area.xml")).toStdString();
  PermitXmlExporter::export_(path, plan.info, plan.summary(), plan.figures, plan.canvas._measure_groups,
                             plan.info.site_area_m2, "truncate", &plan.canvas);
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string written = bytes.str();
  // export_ is given no time, so the root element's stamp can differ from the fixed one. The
  // comparison therefore starts at ProjectInfo, after the stamp.
  EXPECT_EQ(written.substr(written.find("<ProjectInfo>")), got.substr(got.find("<ProjectInfo>")));
  // The folder "missing" was never created; the export must report that by throwing and not return
  // as if it had written.
  EXPECT_THROW(PermitXmlExporter::export_(dir.filePath(QStringLiteral("missing/x.xml")).toStdString(), plan.info,
                                          plan.summary(), plan.figures, {}, 0.0),
               std::exception);
}

// The node is a handle into the document, so the document must outlive it. A missing child gives
// an empty node whose own lookups are empty too, which lets the tests chain calls without checks.
pugi::xml_node root_of(const pugi::xml_document& doc) { return doc.child("BuildingAreaReport"); }

TEST(PermitXml, RatiosAndVerdicts) {
  struct Case {
    double site, bcr;
    double floor1_w;  // mm; floor 1 is floor1_w × 10,000
    // Expected text of the ratio, which is cut to one decimal and printed with two. The verdict
    // uses the uncut ratio, so 60.01 % shows as 60.00 and is still NG. In the same way a limit of
    // 59.5 is printed as 60 while 59.60 % is judged against 59.5.
    const char* value;
    const char* allowed;  // nullptr: no allowed attribute
    const char* result;
  };
  // Site 100 m²: 6,000 × 10,000 is exactly 60 %; 6,000.4 × 10,000 is listed
  // 60.00 m² like every table lists it, so 60 % again; 6,001 × 10,000 is
  // 60.01 m², 60.01 %.
  for (const Case& c : {Case{100, 60, 6000, "60.00", "60", "OK"}, Case{100, 60, 6000.4, "60.00", "60", "OK"},
                        Case{100, 60, 6001, "60.00", "60", "NG"},
                        Case{100, 59.5, 5950, "59.50", "60", "OK"}, Case{100, 59.5, 5960, "59.60", "60", "NG"},
                        Case{100, 0, 5000, "50.00", nullptr, nullptr}}) {
    SCOPED_TRACE(c.floor1_w);
    // The allowed floor-area ratio is 0 in each case, so its element must carry no allowed
    // attribute, just like a coverage limit of 0.
    Plan plan(c.site, c.bcr, 0.0);
    plan.figures[0]->points = {{0, 0}, {c.floor1_w, 0}, {c.floor1_w, 10000}, {0, 10000}};
    // The area is a field of its own beside the points, so both have to be changed together.
    plan.figures[0]->area = c.floor1_w * 10000;
    const pugi::xml_document doc = parse(plan.xml());
    const pugi::xml_node bcr = root_of(doc).child("LegalRatios").child("BuildingCoverageRatio");
    EXPECT_STREQ(bcr.attribute("value").value(), c.value);
    EXPECT_EQ(bool(bcr.attribute("allowed")), c.allowed != nullptr);
    // A missing attribute reads as an empty string, which EXPECT_STREQ does not take as equal to
    // nullptr, so these two are compared only where a limit is expected.
    if (c.allowed) {
      EXPECT_STREQ(bcr.attribute("allowed").value(), c.allowed);
      EXPECT_STREQ(bcr.attribute("result").value(), c.result);
    }
    EXPECT_FALSE(root_of(doc).child("LegalRatios").child("FloorAreaRatio").attribute("allowed"));
  }
  // Site 0: no ratios, 0.00.
  Plan none(0.0);
  const pugi::xml_document doc = parse(none.xml());
  EXPECT_FALSE(root_of(doc).child("LegalRatios"));
  EXPECT_STREQ(root_of(doc).child_value("SiteArea"), "0.00");
}

// The table's numbers: four rectangles of one group are listed 5.00 + 5.00 +
// 7.13 + 8.70 = 25.83 under 切捨て (their unrounded sum, 25.8607, would
// print 25.86), each precise value is listed by the same mode and the
// coverage ratio is the panel's (37.89 % on a site of 68.16 m² shown as
// 37.80).
TEST(PermitXml, FloorsAndFiguresAreTheTablesRows) {
  // The areas are 5.009, 5.009, 7.13874 and 8.704 m². Rounded up first they give 5.01 + 5.01 +
  // 7.14 + 8.71 = 25.87, rounded to nearest 5.01 + 5.01 + 7.14 + 8.70 = 25.86. The coverage ratio
  // is cut in each mode: 25.87 / 68.16 is 37.95 % and still shows as 37.90 under "ceil".
  for (const auto& [mode, floor, coverage, third] :
       {std::tuple{"truncate", "25.83", "37.80", "7.1387"}, std::tuple{"ceil", "25.87", "37.90", "7.1388"},
        std::tuple{"round", "25.86", "37.90", "7.1387"}}) {
    SCOPED_TRACE(mode);
    CanvasModel canvas;
    canvas._measure_groups = {MeasureGroup{0, "1階", 1}};
    EntityList figures = {agreement_rect(1, 0, 0, 2000, 2504.5, 0), agreement_rect(2, 3000, 0, 2000, 2504.5, 0),
                          agreement_rect(3, 6000, 0, 2000, 3569.37, 0), agreement_rect(4, 9000, 0, 2000, 4352, 0)};
    canvas.set_entities(figures);
    for (auto& e : figures) e->selected = true;
    ProjectInfo info;
    info.site_area_m2 = 68.16;
    // The mode goes in here as well as into build, because the listed rows are rounded before they
    // are added up.
    FloorSummary s = calc_floor_summary(figures, canvas, mode);
    // The total of 0.0 concerns only the floor-area ratio, which is not checked here.
    // TotalFloorArea below still shows the real sum, so it comes from the summary.
    s.legal = legal_check(s, 0.0, info);
    const pugi::xml_document doc = parse(
        PermitXmlExporter::build(info, s, figures, info.site_area_m2, mode, &canvas, std::chrono::system_clock::now()));
    const pugi::xml_node root = root_of(doc);
    EXPECT_STREQ(root.child("FloorAreas").child("Floor").attribute("area_m2").value(), floor);
    EXPECT_STREQ(root.child("FloorAreas").child("Floor").child("Group").attribute("area_m2").value(), floor);
    EXPECT_STREQ(root.child_value("TotalFloorArea"), floor);
    EXPECT_STREQ(root.child("LegalRatios").child("BuildingCoverageRatio").attribute("value").value(), coverage);
    pugi::xml_node e = root.child("CalculationBasis").first_child();
    // Two steps on from the first entity: the third figure, 7.13874 m², whose fifth decimal makes
    // "ceil" differ from the other modes.
    e = e.next_sibling().next_sibling();
    EXPECT_STREQ(e.attribute("area_m2").value(), third);
  }
}

TEST(PermitXml, FloorsWithoutFloorOneAndWithoutSummaryRecord) {
  // Floors 2 and 3 (80 m² and 60 m²), site 100 m², no record of the panel:
  // coverage of floor 1 = 0.00, floor-area ratio 140 %.
  Plan plan(100.0, 0.0, 0.0);
  // Group 0, with the 60 m² figure, moves to floor 2 and group 1, with 80 m², to floor 3. Nothing
  // is left on floor 1, the one that coverage is measured by.
  plan.canvas._measure_groups = {MeasureGroup{0, "2階", 2}, MeasureGroup{1, "3階", 3}};
  // legal_check is left out, so build has to derive both ratios from the floors and the site area:
  // (60 + 80) / 100 = 140 %.
  FloorSummary s = calc_floor_summary(plan.figures, plan.canvas);
  const pugi::xml_document doc =
      parse(PermitXmlExporter::build(plan.info, s, plan.figures, 100.0, "round", nullptr, std::chrono::system_clock::now()));
  const pugi::xml_node ratios = root_of(doc).child("LegalRatios");
  EXPECT_STREQ(ratios.child("BuildingCoverageRatio").attribute("value").value(), "0.00");
  EXPECT_STREQ(ratios.child("FloorAreaRatio").attribute("value").value(), "140.00");
  EXPECT_STREQ(root_of(doc).child("FloorAreas").first_child().attribute("label").value(), "2F");
  // Without a canvas: labels by position, no note.
  EXPECT_STREQ(root_of(doc).child("CalculationBasis").first_child().attribute("fig_no").value(), "1-A");
  EXPECT_STREQ(root_of(doc).child("RoundingInfo").child_value(), "四捨五入");
}

TEST(PermitXml, BasementFloorZeroRoundingAndManualOnly) {
  Plan plan(0.0);
  // Floor numbers below 1: -1 gets the label B1F while the number attribute keeps its sign, and 0
  // is a floor of its own that follows it.
  plan.canvas._measure_groups = {MeasureGroup{0, "地階", -1}, MeasureGroup{1, "ピット", 0}};
  std::string text = plan.xml("ceil");
  pugi::xml_document doc = parse(text);
  pugi::xml_node f = root_of(doc).child("FloorAreas").first_child();
  EXPECT_STREQ(f.attribute("label").value(), "B1F");
  EXPECT_STREQ(f.attribute("number").value(), "-1");
  EXPECT_STREQ(f.next_sibling().attribute("label").value(), "0F");
  pugi::xml_node r = root_of(doc).child("RoundingInfo");
  EXPECT_STREQ(r.attribute("mode").value(), "ceil");
  EXPECT_STREQ(r.attribute("decimals").value(), "2");
  EXPECT_STREQ(r.child_value(), "切上げ");

  // Only manual shapes: nothing selected among the figures.
  Plan manual(0.0);
  const std::string empty = PermitXmlExporter::build(manual.info, FloorSummary{}, {}, 0.0, "truncate", &manual.canvas,
                                                     std::chrono::system_clock::now());
  // An empty list still leaves its element in the report, in the short closed form.
  EXPECT_NE(empty.find("  <FloorAreas/>\n"), std::string::npos);
  EXPECT_NE(empty.find("  <CalculationBasis/>\n"), std::string::npos);
  EXPECT_NE(empty.find("<TotalFloorArea unit=\"m2\">0.00</TotalFloorArea>"), std::string::npos);
  // Whole seconds carry no fraction; the document ends with a line feed.
  const std::string stamped =
      PermitXmlExporter::build(manual.info, {}, {}, 0.0, "x", nullptr, local_time(2026, 1, 2, 3, 4, 5, 0));
  EXPECT_NE(stamped.find("generated=\"2026-01-02T03:04:05\""), std::string::npos);
  // "x" is no known mode, and the note falls back to the one for truncation.
  EXPECT_NE(stamped.find(">切捨て</RoundingInfo>"), std::string::npos);
  EXPECT_EQ(stamped.back(), '\n');
}

TEST(PermitXml, ControlCharactersStillGiveWellFormedXml) {
  Plan plan;
  // XML 1.0 allows no control characters except tab, line feed and carriage return, so \x01 and
  // \x1b are dropped, as is \xff, which is not valid UTF-8.
  plan.info.project_name = std::string("計画\x01名\x1b") + "\tA\nB\r" + "\xff";
  plan.canvas._measure_groups[0].name = "1階\n\"東\"\x02";
  const std::string text = plan.xml();
  const pugi::xml_document doc = parse(text);
  ASSERT_TRUE(root_of(doc));
  // A reader turns a bare carriage return into a line feed. That it comes back as \r shows it was
  // written as a character reference.
  EXPECT_STREQ(root_of(doc).child("ProjectInfo").child_value("ProjectName"), "計画名\tA\nB\r");
  // The line feed and the quotes of the group name survive a reader.
  EXPECT_STREQ(root_of(doc).child("FloorAreas").first_child().first_child().attribute("name").value(), "1階\n\"東\"");
  // A bare line feed in an attribute would be read as a space, so it has to be written as &#10;.
  EXPECT_NE(text.find("name=\"1階&#10;&quot;東&quot;\""), std::string::npos);
  EXPECT_EQ(xml::escape_attribute("a\tb\rc"), "a&#9;b&#13;c");
  // The length is given because a plain C string would end at the NUL. The three bytes after it
  // encode U+FFFE, valid UTF-8 but not a character XML allows, so both are removed.
  EXPECT_EQ(xml::escape_text(std::string("x\0y", 3) + "\xef\xbf\xbe"), "xy");
}

}  // namespace
}  // namespace korvane
