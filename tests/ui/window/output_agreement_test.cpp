// One project, every output: a real drawing of rooms whose areas are known
// by construction (two floors, a deducting group, a group repeated three
// times with a thickness, a sloped group, CAD noise on one room, a traced
// shape and distances) is written as the area workbook, the side workbooks,
// the A4 report, the permit XML, the CSV, the DXF with measurement layers and
// the room fragment; each is read back with the project's own readers (the
// XLSX reader, pdftotext, pugixml, the DXF library) and every figure's value
// must be the table's, every total the sum of its rows and every precise
// value consistent with the listed one. Then the project is saved and
// reopened and the outputs must not change.
#include "core/canvas/distance_records.h"
#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/measure/measure_table.h"
#include "io/dxf/dxf_document.h"
#include "io/export/xlsx_reader.h"
#include "io/qrxj/qrxj_exporter.h"
#include "support/scoped_env.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/window_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <pugixml.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace korvane {
namespace {

using testing::WindowTest;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const std::string kHead =
    "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n  9\n$INSUNITS\n 70\n4\n  0\nENDSEC\n"
    "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n 70\n1\n  0\nLAYER\n  2\n0\n 70\n0\n 62\n7\n  6\nCONTINUOUS\n"
    "  0\nENDTAB\n  0\nENDSEC\n";

// A closed LWPOLYLINE through `pts`, coordinates written with every digit.
std::string lwpolyline(const std::vector<PointF>& pts) {
  std::string s = "  0\nLWPOLYLINE\n  8\nA-ROOM\n 90\n" + std::to_string(pts.size()) + "\n 70\n1\n";
  for (const PointF& p : pts) s += " 10\n" + format_repr(p.x) + "\n 20\n" + format_repr(p.y) + "\n";
  return s;
}

std::vector<PointF> rect(double x, double y, double w, double h) { return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}; }

// The rooms, in drawing order, with their group:
//   0 "1階" (1F): four rectangles 2000 × 2504.5, 2504.5, 3569.37, 4352: rows
//     5.00 + 5.00 + 7.13 + 8.70 = 25.83 under 切捨て (the unrounded sum is
//     25.8607, 25.86 when rounded once);
//   1 "基準階" (2F, ×3, 150 mm thick): 4.500 × 1.900 m whose corners are
//     pulled in by 0.0001 mm (8.5499987 m², on the step 8.55) and
//     3640 × 2730 (9.9372 m²);
//   2 "吹抜" (2F, deducting): 1000 × 1239 (1.239 m², listed 1.23);
//   3 "屋根" (3F, slope 0.3): 1000 × 1000.
std::string agreement_drawing() {
  std::string body;
  body += lwpolyline(rect(0, 0, 2000, 2504.5));
  body += lwpolyline(rect(3000, 0, 2000, 2504.5));
  body += lwpolyline(rect(6000, 0, 2000, 3569.37));
  body += lwpolyline(rect(9000, 0, 2000, 4352));
  body += lwpolyline({{0.0001, 10000.0001}, {4499.9999, 10000.0001}, {4499.9999, 11899.9999}, {0.0001, 11899.9999}});
  body += lwpolyline(rect(6000, 10000, 3640, 2730));
  body += lwpolyline(rect(12000, 10000, 1000, 1239));
  body += lwpolyline(rect(0, 20000, 1000, 1000));
  return kHead + "  0\nSECTION\n  2\nENTITIES\n" + body + "  0\nENDSEC\n  0\nEOF\n";
}

double number_of(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ','), text.end());
  return *parse_float(text);
}

// "X m²（高精度: Y m²）": the listed X must be Y listed by the same mode.
void expect_precise_agrees(const std::string& text, std::string_view mode, const std::string& where) {
  const std::regex re("([0-9][0-9,]*\\.[0-9]{2}) m²（高精度: ([0-9]+\\.[0-9]{4}) m²）");
  int seen = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it, ++seen) {
    const std::string listed = (*it)[1], precise = (*it)[2];
    EXPECT_EQ(format_area(number_of(precise), 2, mode, true), listed) << where << ": " << it->str();
  }
  EXPECT_GT(seen, 0) << where << " has no calculation-basis result";
}

// Every "w × h = a m²" of a basis multiplies out to the area it states.
void expect_products_recompute(const std::string& text, const std::string& where) {
  const std::regex re("([0-9]+\\.[0-9]+) × ([0-9]+\\.[0-9]+) = ([0-9]+\\.([0-9]+)) m²");
  int seen = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it, ++seen) {
    const Decimal product = *Decimal::parse((*it)[1].str()) * *Decimal::parse((*it)[2].str());
    const int places = static_cast<int>((*it)[4].length());
    EXPECT_EQ(product.quantize(places, DecimalRounding::HalfUp).str(), (*it)[3].str()) << where << ": " << it->str();
  }
  EXPECT_GT(seen, 0) << where << " has no product";
}

struct Figure {
  std::string label;  // "1-A", …
  double real_m2 = 0.0;
  std::string listed;  // the table's text, 2 decimals
  int group = 0;
};

class OutputAgreementTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    dev.set("KORVANE_DEV_OPTIONS", "yes");
  }
  void TearDown() override {
    if (window) remove_embedded_folder();
    WindowTest::TearDown();
  }
  void remove_embedded_folder() {
    const QString folder = QFileInfo(window->_dxf_path).absolutePath();
    if (QFileInfo(folder).fileName().startsWith(QStringLiteral("Korvane_"))) QDir(folder).removeRecursively();
  }
  QString target(const QString& name) { return QDir(files.path()).filePath(name); }
  const testing::ScriptedPrompter::Shown& last() const { return prompts.shown.back(); }

  void build_project() {
    source = write(QStringLiteral("agreement.dxf"), agreement_drawing());
    ASSERT_TRUE(window->_load_dxf(source, true));
    DrawingView& v = *window->_view;
    v._measure_groups = {MeasureGroup{0, "1階", 1}, MeasureGroup{1, "基準階", 2, false, 3, 150.0},
                         MeasureGroup{2, "吹抜", 2, true}, MeasureGroup{3, "屋根", 3, false, 1, 0.0, 0.3}};
    v._measure_grp_counter = 4;
    const int groups[] = {0, 0, 0, 0, 1, 1, 2, 3};
    const char* names[] = {"洋室1", "洋室2", "洋室3", "LDK", "和室", "寝室", "吹抜", "屋根"};
    EntityList rooms;
    for (const EntityPtr& e : v.entities) {
      if (e->entity_type == "LWPOLYLINE" && e->area > 0) rooms.push_back(e);
    }
    ASSERT_EQ(rooms.size(), 8u);
    long long seq = 0;
    for (std::size_t i = 0; i < rooms.size(); ++i) {
      rooms[i]->selected = true;
      rooms[i]->measure_group = groups[i];
      rooms[i]->text_mut().text_label = names[i];
      rooms[i]->extra_mut()._measure_seq = seq++;
    }
    v._measure_seq_counter = seq;
    v._dxf_vtx_mode = 3;

    v._manual_groups = {ManualGroup{0, "手動1"}};
    v._manual_grp_counter = 1;
    auto shape = std::make_shared<ManualShape>(0);
    shape->vertices = rect(20000, 0, 2000, 3000);
    shape->closed = true;
    shape->compute_area();
    v._manual_shapes = {shape};
    v._manual_next_id = 1;

    auto g = std::make_shared<DistanceGroup>();
    g->id = 1;
    g->name = "壁";
    g->segments = {DistanceSegment{{0, -1000}, {1775, -1000}, 1775.0, false, "壁-A"},
                   DistanceSegment{{0, -2000}, {2000, -2000}, 2000.0, false, "壁-B"}};
    g->recompute_total();
    v._dist_groups = {g};
    v._dist_grp_counter = 1;
    v._dist_current_grp = 0;
    window->_project_info.site_area_m2 = 100.0;
    window->_manual_unit_combo->setCurrentIndex(1);  // m2
    window->_on_selection(rooms);
  }

  // The measure table as the window lists it.
  std::vector<Figure> table_figures(double* total = nullptr) {
    DrawingView& v = *window->_view;
    const MeasureTable t = build_measure_table(window->_selected, v, {1e-06, mode});
    std::vector<Figure> out;
    for (const MeasureTableRow& r : t.rows) {
      if (r.kind != MeasureRowKind::Figure || !r.figure) continue;
      Figure f;
      f.label = r.label.substr(0, r.label.find(' '));
      f.real_m2 = measure_real_area(v, *r.figure);
      f.listed = r.area_text;
      f.group = r.figure->measure_group;
      out.push_back(f);
    }
    if (total) *total = t.total;
    return out;
  }

  struct Outputs {
    std::string csv, xml, pdf_text, dxf_texts, fragment;
    XlsxWorkbook book, combined, distances, manual;
  };

  Outputs write_all(const QString& tag) {
    Outputs o;
    const QString xlsx = target(tag + QStringLiteral("_area.xlsx"));
    prompts.file_answers = {xlsx};
    window->_export_excel();
    EXPECT_EQ(last().title, QStringLiteral("完了")) << last().text.toStdString();
    o.book = read_xlsx(xlsx.toStdString());

    const QString csv = target(tag + QStringLiteral(".csv"));
    prompts.file_answers = {csv};
    window->_export_csv();
    o.csv = slurp(csv.toStdString());

    const QString xml = target(tag + QStringLiteral(".xml"));
    prompts.file_answers = {xml};
    window->_export_permit_xml();
    EXPECT_EQ(last().title, QStringLiteral("完了")) << last().text.toStdString();
    xml_message = last().text;
    o.xml = slurp(xml.toStdString());

    if (std::system("command -v pdftotext >/dev/null 2>&1") == 0) {
      const QString pdf = target(tag + QStringLiteral(".pdf"));
      prompts.file_answers = {pdf};
      window->_export_pdf();
      EXPECT_EQ(last().title, QStringLiteral("完了")) << last().text.toStdString();
      const std::string txt = target(tag + QStringLiteral(".txt")).toStdString();
      EXPECT_EQ(std::system(("pdftotext -layout '" + pdf.toStdString() + "' '" + txt + "'").c_str()), 0);
      o.pdf_text = slurp(txt);
    }

    const QString dxf = target(tag + QStringLiteral("_out.dxf"));
    prompts.file_answers = {dxf};
    window->_write_dxf();
    EXPECT_EQ(last().title, QStringLiteral("完了")) << last().text.toStdString();
    const auto doc = dxf::Document::read_file(dxf.toStdString(), {"cp932"});
    for (const dxf::Entity* e : doc->modelspace()) {
      if (e->type() == "TEXT") o.dxf_texts += e->get_string(1) + "\n";
    }

    const QString frag = target(tag + QStringLiteral(".qrxj"));
    prompts.file_answers = {frag};
    window->_export_qrxj();
    EXPECT_EQ(last().title, QStringLiteral("エクスポート完了")) << last().text.toStdString();
    o.fragment = slurp(frag.toStdString());

    const QString combined = target(tag + QStringLiteral("_combined.xlsx"));
    prompts.file_answers = {combined};
    window->_export_combined_excel();
    o.combined = read_xlsx(combined.toStdString());
    const QString dist = target(tag + QStringLiteral("_dist.xlsx"));
    prompts.file_answers = {dist};
    window->_export_distance_excel();
    o.distances = read_xlsx(dist.toStdString());
    const QString manual = target(tag + QStringLiteral("_manual.xlsx"));
    prompts.file_answers = {manual};
    window->_export_manual_excel();
    o.manual = read_xlsx(manual.toStdString());
    return o;
  }

  testing::ScopedEnv dev;
  QString source;
  QString xml_message;
  std::string mode = "truncate";
};

// The area of one labelled figure in a sheet whose header row names
// 図形No. and 面積; nothing when the sheet does not list it.
std::optional<double> sheet_area(const XlsxSheet& ws, const std::string& label, int label_col, int area_col) {
  for (int r = 1; r <= ws.max_row; ++r) {
    const std::string t = ws.text(r, label_col);
    if (t == label || t.rfind(label + " ", 0) == 0) return ws.number(r, area_col);
  }
  return std::nullopt;
}

TEST_F(OutputAgreementTest, EveryOutputShowsTheTablesValuesAndSumsItsRows) {
  build_project();
  double table_total = 0.0;
  const std::vector<Figure> figs = table_figures(&table_total);
  ASSERT_EQ(figs.size(), 8u);
  // Known by construction.
  const std::vector<std::string> want = {"5.00", "5.00", "7.13", "8.70", "8.55", "9.93", "1.23", "1.00"};
  for (std::size_t i = 0; i < figs.size(); ++i) EXPECT_EQ(figs[i].listed, want[i]) << figs[i].label;
  // 25.83 + 8.55 + 9.93 − 1.23 + 1.00
  EXPECT_NEAR(table_total, 44.08, 1e-9);

  const Outputs o = write_all(QStringLiteral("first"));

  // ---- the area workbook ----
  const XlsxSheet* result = o.book.sheet("面積計算結果");
  ASSERT_TRUE(result);
  double signed_rows = 0.0;
  for (const Figure& f : figs) {
    const auto v = sheet_area(*result, f.label, 2, 4);
    ASSERT_TRUE(v) << f.label;
    EXPECT_EQ(format_fixed(*v, 2), f.listed) << "面積計算結果 " << f.label;
    signed_rows += f.group == 2 ? -*v : *v;
  }
  bool total_seen = false;
  for (const auto& [rc, cell] : result->cells) {
    if (cell.kind != XlsxCell::Kind::Text || cell.text.find("合計面積") == std::string::npos) continue;
    const auto v = result->number(rc.first, 4);
    ASSERT_TRUE(v);
    EXPECT_NEAR(*v, signed_rows, 1e-9);
    EXPECT_NEAR(*v, table_total, 1e-9);
    total_seen = true;
    break;
  }
  EXPECT_TRUE(total_seen);

  const XlsxSheet* edges = o.book.sheet("面積・辺長対応表");
  ASSERT_TRUE(edges);
  double edge_rows = 0.0;
  for (const Figure& f : figs) {
    const auto v = sheet_area(*edges, f.label, 2, 4);
    ASSERT_TRUE(v) << f.label;
    EXPECT_EQ(format_area(*v, 2, mode), f.listed) << "面積・辺長対応表 " << f.label;
    edge_rows += *v;
  }
  const auto manual_row = sheet_area(*edges, window->_view->_manual_shapes[0]->label + "(手動)", 2, 4);
  ASSERT_TRUE(manual_row);
  EXPECT_DOUBLE_EQ(*manual_row, 6.0);
  const int edge_total_row = edges->find_row(2, "合計");
  ASSERT_GT(edge_total_row, 0);
  EXPECT_NEAR(*edges->number(edge_total_row, 4), edge_rows + 6.0, 1e-9) << "the total is the sum of its rows";

  for (const char* name : {"座標求積表", "面積照合"}) {
    const XlsxSheet* ws = o.book.sheet(name);
    if (!ws) continue;
    for (const Figure& f : figs) {
      for (int col = 3; col <= 8; ++col) {
        const auto v = sheet_area(*ws, f.label, 2, col);
        if (!v || std::fabs(*v - f.real_m2) > 0.01) continue;
        EXPECT_EQ(format_area(*v, 2, mode), f.listed) << name << " " << f.label << " column " << col;
      }
    }
  }
  for (const XlsxSheet& ws : o.book.sheets) {
    // The reference detail sheet shows the coordinate method only.
    if (ws.name.find("計算根拠") == std::string::npos || ws.name.rfind("（参考）", 0) == 0) continue;
    std::string all;
    for (const auto& [rc, cell] : ws.cells) all += cell.text + "\n";
    expect_precise_agrees(all, mode, ws.name);
    expect_products_recompute(all, ws.name);
  }

  // ---- the CSV ----
  std::istringstream csv(o.csv);
  std::string line;
  double csv_rows = 0.0;
  int csv_seen = 0;
  std::optional<double> csv_total;
  while (std::getline(csv, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cols;
    std::stringstream ls(line);
    for (std::string c; std::getline(ls, c, ',');) cols.push_back(c);
    if (cols.size() < 4) continue;
    for (const Figure& f : figs) {
      if (cols[1] != f.label) continue;
      EXPECT_EQ(cols[3], f.listed) << "CSV " << f.label;
      csv_rows += f.group == 2 ? -number_of(cols[3]) : number_of(cols[3]);
      ++csv_seen;
    }
    if (cols[2] == "合計") csv_total = number_of(cols[3]);
  }
  EXPECT_EQ(csv_seen, 8);
  ASSERT_TRUE(csv_total);
  EXPECT_NEAR(*csv_total, csv_rows, 1e-9);

  // ---- the permit XML ----
  pugi::xml_document xml;
  ASSERT_TRUE(xml.load_string(o.xml.c_str()));
  const pugi::xml_node report = xml.child("BuildingAreaReport");
  std::map<int, double> floor_rows;
  for (const Figure& f : figs) floor_rows[window->_view->_measure_groups[f.group].floor] += number_of(f.listed);
  double floors_sum = 0.0;
  int floors_seen = 0;
  for (pugi::xml_node fl : report.child("FloorAreas").children("Floor")) {
    const int n = fl.attribute("number").as_int();
    const std::string area = fl.attribute("area_m2").value();
    EXPECT_EQ(area, format_fixed(floor_rows[n], 2)) << "floor " << n << " is the sum of its table rows";
    floors_sum += number_of(area);
    double groups = 0.0;
    for (pugi::xml_node g : fl.children("Group")) groups += number_of(g.attribute("area_m2").value());
    EXPECT_EQ(format_fixed(groups, 2), area) << "floor " << n << " is the sum of its groups";
    ++floors_seen;
  }
  EXPECT_EQ(floors_seen, 3);
  EXPECT_EQ(std::string(report.child("FloorAreas").find_child_by_attribute("Floor", "number", "1").attribute("area_m2").value()),
            "25.83");
  EXPECT_EQ(std::string(report.child_value("TotalFloorArea")), format_fixed(floors_sum, 2));
  EXPECT_EQ(std::string(report.child("RoundingInfo").attribute("mode").value()), mode);
  int xml_entities = 0;
  for (pugi::xml_node e : report.child("CalculationBasis").children("Entity")) {
    const std::string fig = e.attribute("fig_no").value();
    for (const Figure& f : figs) {
      if (f.label != fig) continue;
      const std::string precise = e.attribute("area_m2").value();
      EXPECT_EQ(precise, format_area(f.real_m2, 4, mode)) << "XML " << fig;
      EXPECT_EQ(format_area(number_of(precise), 2, mode), f.listed) << "XML " << fig;
      ++xml_entities;
    }
  }
  EXPECT_EQ(xml_entities, 8);
  // The ratios as the panel shows them: 1F 25.83 on 100 m², 38.32 % of floors.
  const pugi::xml_node ratios = report.child("LegalRatios");
  const auto& legal = window->_calc_floor_summary().legal;
  ASSERT_TRUE(legal);
  EXPECT_EQ(std::string(ratios.child("BuildingCoverageRatio").attribute("value").value()),
            format_fixed(legal->coverage.shown, 2));
  EXPECT_TRUE(window->_lbl_combined->text().contains(
      QString::fromStdString("建蔽率: " + _fmt_round(legal->coverage.shown, 2) + "%")));
  // What the XML leaves out is said.
  EXPECT_TRUE(xml_message.contains(QStringLiteral("手動計測の図形 1 件はこのXMLに含まれていません"))) << xml_message.toStdString();

  // ---- the A4 report ----
  if (!o.pdf_text.empty()) {
    for (const Figure& f : figs) EXPECT_NE(o.pdf_text.find(f.listed), std::string::npos) << "PDF " << f.label;
    EXPECT_NE(o.pdf_text.find(format_fixed(table_total, 2)), std::string::npos) << "PDF total";
    expect_precise_agrees(o.pdf_text, mode, "PDF");
    expect_products_recompute(o.pdf_text, "PDF");
  }

  // ---- the DXF measurement texts ----
  const int dp = window->_view->_label_decimals;
  for (const Figure& f : figs) {
    const std::string text = format_area(f.real_m2, dp, mode) + "m2";
    EXPECT_NE(o.dxf_texts.find(text), std::string::npos) << "DXF " << f.label << " " << text << "\n" << o.dxf_texts;
  }

  // ---- the room fragment ----
  const auto frag = qrxj::Json::parse(o.fragment);
  int zones = 0;
  for (const auto& z : frag["zones"]) {
    const std::string name = z.dump().substr(0, 80);
    ASSERT_TRUE(z.contains("area_m2")) << z.dump();
    const std::string area = format_fixed(z["area_m2"].get<double>(), 2);
    bool listed = false;
    for (const Figure& f : figs) listed = listed || f.listed == area;
    EXPECT_TRUE(listed) << "fragment zone " << name << " " << area;
    ++zones;
  }
  EXPECT_EQ(zones, 8);

  // ---- the side workbooks ----
  const XlsxSheet* combined = o.combined.sheet("統合集計");
  ASSERT_TRUE(combined);
  const std::string grand = format_fixed(table_total + 6.0, 2);
  bool combined_total = false;
  for (const auto& [rc, cell] : combined->cells) combined_total = combined_total || cell.text.find("統合合計: " + grand + " m²") != std::string::npos;
  EXPECT_TRUE(combined_total) << grand;
  EXPECT_TRUE(window->_lbl_combined->text().contains(QString::fromStdString("面積: " + grand + " m²")));
  const XlsxSheet* dist = o.distances.sheet("距離計測");
  ASSERT_TRUE(dist);
  bool segment = false;
  for (const auto& [rc, cell] : dist->cells) segment = segment || (cell.kind == XlsxCell::Kind::Number && cell.number == 1.775);
  EXPECT_TRUE(segment) << "the 1.775 m segment keeps its three decimals";
  const XlsxSheet* man = o.manual.sheet("手動計測");
  ASSERT_TRUE(man);
  bool six = false;
  for (const auto& [rc, cell] : man->cells) six = six || (cell.kind == XlsxCell::Kind::Number && cell.number == 6.0);
  EXPECT_TRUE(six);
}

// The numbers of a sheet, cell by cell.
std::map<std::pair<int, int>, double> numbers_of(const XlsxSheet& ws) {
  std::map<std::pair<int, int>, double> out;
  for (const auto& [rc, cell] : ws.cells) {
    if (cell.kind == XlsxCell::Kind::Number) out[rc] = cell.number;
  }
  return out;
}

std::string without(std::string text, const std::regex& re) { return std::regex_replace(text, re, ""); }

// The lines of `a` and `b` that differ, for a readable failure.
std::string line_diff(const std::string& a, const std::string& b) {
  std::istringstream sa(a), sb(b);
  std::string la, lb, out;
  int n = 0;
  while (true) {
    const bool ga = static_cast<bool>(std::getline(sa, la)), gb = static_cast<bool>(std::getline(sb, lb));
    if (!ga && !gb) break;
    ++n;
    if (!ga) la = "<none>";
    if (!gb) lb = "<none>";
    if (la != lb) out += std::to_string(n) + ": " + la + "\n" + std::to_string(n) + "> " + lb + "\n";
  }
  return out;
}

// The CSV without the shape column of the figure rows.
std::string without_shape_column(const std::string& csv) {
  std::istringstream in(csv);
  std::string line, out;
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ls(line);
    for (std::string c; std::getline(ls, c, ',');) cols.push_back(c);
    if (cols.size() == 9 && cols[1].rfind("1-", 0) == 0) cols[6].clear();
    std::string joined;
    for (std::size_t i = 0; i < cols.size(); ++i) joined += (i ? "," : "") + cols[i];
    out += joined + "\n";
  }
  return out;
}

// The numbers with two decimals of a text, one a line: the listed values and
// totals of the report, whatever the wording of the bases around them.
std::string two_decimal_numbers(const std::string& text) {
  const std::regex re("(?:^|[^0-9.])(-?[0-9][0-9,]*\\.[0-9]{2})(?![0-9])");
  std::string out;
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) out += (*it)[1].str() + "\n";
  return out;
}

// The zones of a fragment without their generated identifiers.
std::string zones_of(const std::string& fragment) {
  qrxj::Json j = qrxj::Json::parse(fragment);
  std::string out;
  for (auto& z : j["zones"]) {
    z.erase("uuid");
    z.erase("polygon_json");
    out += z.dump() + "\n";
  }
  return out;
}

// Saved and reopened, the project writes the same numbers everywhere.
TEST_F(OutputAgreementTest, OutputsAreUnchangedAfterSaveAndReopen) {
  build_project();
  const std::vector<Figure> before_figs = table_figures();
  const Outputs before = write_all(QStringLiteral("before"));
  const QString prj = target(QStringLiteral("agreement.dxfprj"));
  prompts.file_answers = {prj};
  window->_save_project();
  ASSERT_EQ(last().title, QStringLiteral("完了")) << last().text.toStdString();

  remove_embedded_folder();
  window = std::make_unique<MainWindow>();
  prompts.shown.clear();
  window->_load_project(prj);
  ASSERT_EQ(last().title, QStringLiteral("完了")) << last().text.toStdString();
  // The output panel's choices are the user's, not the project's.
  window->_view->_dxf_vtx_mode = 3;
  window->_manual_unit_combo->setCurrentIndex(1);
  const std::vector<Figure> after_figs = table_figures();
  ASSERT_EQ(after_figs.size(), before_figs.size());
  for (std::size_t i = 0; i < after_figs.size(); ++i) {
    EXPECT_EQ(after_figs[i].label, before_figs[i].label);
    EXPECT_EQ(after_figs[i].listed, before_figs[i].listed) << before_figs[i].label;
  }
  const Outputs after = write_all(QStringLiteral("after"));

  // The project file keeps coordinates to 0.01 mm, so the 0.0001 mm of noise
  // on one room is gone after reopening: its shape class and the listed
  // coordinates may change (left out below), its numbers must not.
  EXPECT_EQ(line_diff(without_shape_column(after.csv), without_shape_column(before.csv)), "");
  const std::regex stamp(" generated=\"[^\"]*\"");
  EXPECT_EQ(line_diff(without(after.xml, stamp), without(before.xml, stamp)), "");
  EXPECT_EQ(line_diff(after.dxf_texts, before.dxf_texts), "");
  EXPECT_EQ(line_diff(zones_of(after.fragment), zones_of(before.fragment)), "");
  for (const XlsxSheet& ws : before.book.sheets) {
    if (ws.name == "座標求積表" || ws.name.rfind("（参考）", 0) == 0) continue;  // coordinates
    const XlsxSheet* again = after.book.sheet(ws.name);
    ASSERT_TRUE(again) << ws.name;
    const auto a = numbers_of(*again), b = numbers_of(ws);
    std::string diff;
    for (const auto& [rc, v] : b) {
      const auto it = a.find(rc);
      if (it == a.end() || it->second != v)
        diff += "(" + std::to_string(rc.first) + "," + std::to_string(rc.second) + ") " + format_repr(v) + " -> " +
                (it == a.end() ? std::string("none") : format_repr(it->second)) + "; ";
    }
    EXPECT_EQ(diff, "") << ws.name;
  }
  for (const auto& [a, b] : {std::pair{&after.combined, &before.combined}, std::pair{&after.distances, &before.distances},
                             std::pair{&after.manual, &before.manual}}) {
    ASSERT_EQ(a->sheets.size(), b->sheets.size());
    for (std::size_t i = 0; i < a->sheets.size(); ++i) EXPECT_EQ(numbers_of(a->sheets[i]), numbers_of(b->sheets[i]));
  }
  if (!before.pdf_text.empty()) {
    const std::regex dates("[0-9]{4}年[0-9]{2}月[0-9]{2}日 [0-9]{2}:[0-9]{2}|[0-9]{4}[-/][0-9]{2}[-/][0-9]{2}[ T0-9:.]*");
    EXPECT_EQ(line_diff(two_decimal_numbers(without(after.pdf_text, dates)),
                        two_decimal_numbers(without(before.pdf_text, dates))),
              "");
  }
}

}  // namespace
}  // namespace korvane
