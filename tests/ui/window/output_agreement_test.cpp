// One project, every output: a real drawing of rooms whose areas are known
// by construction (three floors, a deducting group, a group repeated three
// times with a thickness, a sloped group, CAD noise on one room, a room
// across two scale zones, traced shapes, one with an arc edge, and
// distances) is written as the area workbook, the side workbooks,
// the A4 report, the permit XML, the CSV, the DXF with measurement layers and
// the room fragment; each is read back with the project's own readers (the
// XLSX reader, pdftotext, pugixml, the DXF library) and every figure's value
// must be the table's, every total the sum of its rows and every precise
// value consistent with the listed one, in every rounding mode. Then the
// project is saved and reopened and the outputs must not change.
#include "core/canvas/distance_records.h"
#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/measure/combined_total.h"
#include "core/measure/measure_table.h"
#include "io/dxf/dxf_document.h"
#include "io/export/xlsx_reader.h"
#include "io/qrxj/qrxj_exporter.h"
#include "ui/window/features/project_controller.h"
#include "support/scoped_env.h"
#include "support/manual_shapes.h"
#include "ui/canvas/drawing_view.h"
#include "ui/dialogs/formula_dialog.h"
#include "ui/panels/combined_panel.h"
#include "ui/panels/manual_panel.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/window/features/exports_controller.h"
#include "ui/window/features/output_panel_controller.h"
#include "ui/window/features/scale_zones_controller.h"
#include "ui/window/window_fixture.h"
#include "ui/window/features/drawing_open_controller.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTableWidget>

#include <pugixml.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numbers>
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
//   3 "屋根" (3F, slope 0.3): 1000 × 1000;
//   4 "塔屋" (3F): 1800 × 1000 across two zones, 1/50 on its left vertices
//     and 1/75 on its right ones over a base of 1/50: the vertex-weighted
//     factor 1.25 gives 2.8125 m², tagged "[1/62.5 相当・複数ゾーン]".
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
  body += lwpolyline(rect(15000, 0, 1800, 1000));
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

// Every "A + B = C m²" (a chord polygon and its arc segments) adds up, and
// C is `whole`, the area with four places; true when there is one.
bool expect_parts_add_up(const std::string& text, const std::string& whole, const std::string& where) {
  const std::regex re("([0-9]+\\.[0-9]{4}) ([+−]) ([0-9]+\\.[0-9]{4}) = ([0-9]+\\.[0-9]{4}) m²");
  bool seen = false;
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) {
    const Decimal a = *Decimal::parse((*it)[1].str()), b = *Decimal::parse((*it)[3].str());
    const Decimal sum = (*it)[2].str() == "+" ? a + b : a - b;
    EXPECT_EQ(sum.quantize(4, DecimalRounding::HalfUp).str(), (*it)[4].str()) << where << ": " << it->str();
    EXPECT_EQ((*it)[4].str(), whole) << where << ": " << it->str();
    seen = true;
  }
  return seen;
}

struct Figure {
  std::string label;  // "1-A", …
  double real_m2 = 0.0;
  std::string listed;  // the table's text, 2 decimals
  int group = 0;
  EntityPtr entity;
};

// One rounding mode and the values its lists show, known by construction.
struct ModeCase {
  std::string mode;
  std::vector<std::string> rooms;  // the table's rows in drawing order
  std::string floor1;              // 1F: the four rectangles' rows summed
  std::string arched;              // the traced shape with the arc edge
  // 基準階's 150 mm: each listed area × 0.15 rounded the same way, and
  // their sum; the roof's listed 1.00 m² × 1.0440.
  std::vector<std::string> volumes;
  std::string volume_total, sloped;
  // Whether 2000 × 3569.37 (7.13874 m²) is worked out as width × height:
  // only under 切上げ do its sides as shown, 2.0000 × 3.5694 = 7.1388, give
  // the listed 7.1388; elsewhere it is worked out by coordinates.
  bool odd_rect_is_product = false;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.mode; }

// Rows: 5.009, 5.009, 7.13874, 8.704, 8.5499987 (on the step 8.55), 9.9372,
// 1.239, 1.000, 2.8125; the arched shape 8 + 2.7955951 m².
const ModeCase kModes[] = {
    {"round", {"5.01", "5.01", "7.14", "8.70", "8.55", "9.94", "1.24", "1.00", "2.81"}, "25.86", "10.80",
     {"1.283", "1.491"}, "2.774", "1.04", false},
    {"truncate", {"5.00", "5.00", "7.13", "8.70", "8.55", "9.93", "1.23", "1.00", "2.81"}, "25.83", "10.79",
     {"1.282", "1.489"}, "2.771", "1.04", false},
    {"ceil", {"5.01", "5.01", "7.14", "8.71", "8.55", "9.94", "1.24", "1.00", "2.82"}, "25.87", "10.80",
     {"1.283", "1.491"}, "2.774", "1.05", true},
};

// The traced 4000 × 2000 rectangle whose top edge bulges out as an arc of
// r 2500, at x 24000: chord polygon 8 m² and the circular segment
// r²(θ − sin θ)/2.
std::shared_ptr<ManualShape> arched_shape(long long id) { return korvane::testing::arched_rect_shape(id, true, 24000.0); }
const double kArchedM2 = 8.0 + korvane::testing::arched_segment_mm2() / 1e6;

class OutputAgreementTest : public WindowTest, public ::testing::WithParamInterface<ModeCase> {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    dev.set("KORVANE_DEV_OPTIONS", "yes");
    mode = GetParam().mode;
  }
  void TearDown() override {
    if (window) remove_embedded_folder();
    WindowTest::TearDown();
  }
  void remove_embedded_folder() {
    const QString folder = QFileInfo(window->drawing_open().drawing().path).absolutePath();
    if (QFileInfo(folder).fileName().startsWith(QStringLiteral("Korvane_"))) QDir(folder).removeRecursively();
  }
  QString target(const QString& name) { return QDir(files.path()).filePath(name); }
  const testing::ScriptedPrompter::Shown& last() const { return prompts.shown.back(); }
  void choose_mode() {
    QComboBox* combo = window->output().widgets().rounding_mode_combo;
    ASSERT_TRUE(combo->isEnabled());
    combo->setCurrentIndex(combo->findData(QString::fromStdString(mode)));
    ASSERT_EQ(window->output()._list_rounding_mode(), mode);
  }

  void build_project() {
    source = write(QStringLiteral("agreement.dxf"), agreement_drawing());
    ASSERT_TRUE(window->drawing_open()._load_dxf(source, true));
    choose_mode();
    DrawingView& v = *window->_view;
    v._base_scale = 50.0;
    v._scale_zones = {ScaleZone{{14000, -500, 2000, 2000}, 50.0}, ScaleZone{{16000, -500, 2000, 2000}, 75.0}};
    v._measure_groups = {MeasureGroup{0, "1階", 1}, MeasureGroup{1, "基準階", 2, false, 3, 150.0},
                         MeasureGroup{2, "吹抜", 2, true}, MeasureGroup{3, "屋根", 3, false, 1, 0.0, 0.3},
                         MeasureGroup{4, "塔屋", 3}};
    v._measure_grp_counter = 5;
    const int groups[] = {0, 0, 0, 0, 1, 1, 2, 3, 4};
    const char* names[] = {"洋室1", "洋室2", "洋室3", "LDK", "和室", "寝室", "吹抜", "屋根", "塔屋"};
    EntityList rooms;
    for (const EntityPtr& e : v.entities) {
      if (e->entity_type == "LWPOLYLINE" && e->area > 0) rooms.push_back(e);
    }
    ASSERT_EQ(rooms.size(), 9u);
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
    v._manual_shapes = {shape, arched_shape(1)};
    v._manual_next_id = 2;

    auto g = std::make_shared<DistanceGroup>();
    g->id = 1;
    g->name = "壁";
    g->segments = {DistanceSegment{{0, -1000}, {1775, -1000}, 1775.0, false, "壁-A"},
                   DistanceSegment{{0, -2000}, {2000, -2000}, 2000.0, false, "壁-B"}};
    g->recompute_total();
    v._dist_groups = {g};
    v._dist_grp_counter = 1;
    v._dist_current_grp = 0;
    window->project().project_info().site_area_m2 = 100.0;
    window->manual().widgets()._manual_unit_combo->setCurrentIndex(1);  // m2
    window->manual().widgets()._manual_dp_spin->setValue(2);            // the manual workbook's places
    window->scale_zones()._zone_refresh();
    window->measure_table()._on_selection(rooms);
  }

  // The measure table as the window lists it.
  std::vector<Figure> table_figures(double* total = nullptr) {
    DrawingView& v = *window->_view;
    const MeasureTable t = build_measure_table(window->measure_table().selection(), v, {1e-06, mode});
    std::vector<Figure> out;
    for (const MeasureTableRow& r : t.rows) {
      if (r.kind != MeasureRowKind::Figure || !r.figure) continue;
      Figure f;
      f.label = r.label.substr(0, r.label.find(' '));
      f.real_m2 = measure_real_area(v, *r.figure);
      f.listed = r.area_text;
      f.group = r.figure->measure_group;
      f.entity = r.figure;
      out.push_back(f);
    }
    if (total) *total = t.total;
    return out;
  }

  struct Outputs {
    std::string csv, xml, pdf_text, dxf_texts, fragment;
    std::string dxf_entities;  // every entity of the written drawing, tag by tag, without handles
    XlsxWorkbook book, combined, distances, manual;
    std::string list_tab, basis_tab, distance_tab, checks;  // the calculation-basis window
  };

  Outputs write_all(const QString& tag) {
    Outputs o;
    prompts.dialog_answers.push_back([&o](QDialog& d) {
      auto& dlg = static_cast<FormulaDialog&>(d);
      o.list_tab = dlg._all_tabs_text[0]->toPlainText().toStdString();
      o.basis_tab = dlg._all_tabs_text[1]->toPlainText().toStdString();
      o.distance_tab = dlg._all_tabs_text[2]->toPlainText().toStdString();
      for (const BasisCheckItem& it : dlg._panes.items) o.checks += it.text + "\n";
      return int(QDialog::Rejected);
    });
    window->exports()._show_formula();
    EXPECT_FALSE(o.basis_tab.empty());
    const QString xlsx = target(tag + QStringLiteral("_area.xlsx"));
    prompts.file_answers = {xlsx};
    window->exports()._export_excel();
    EXPECT_EQ(last().title, QStringLiteral("完了")) << last().text.toStdString();
    o.book = read_xlsx(xlsx.toStdString());

    const QString csv = target(tag + QStringLiteral(".csv"));
    prompts.file_answers = {csv};
    window->exports()._export_csv();
    o.csv = slurp(csv.toStdString());

    const QString xml = target(tag + QStringLiteral(".xml"));
    prompts.file_answers = {xml};
    window->exports()._export_permit_xml();
    EXPECT_EQ(last().title, QStringLiteral("完了")) << last().text.toStdString();
    xml_message = last().text;
    o.xml = slurp(xml.toStdString());

    if (std::system("command -v pdftotext >/dev/null 2>&1") == 0) {
      const QString pdf = target(tag + QStringLiteral(".pdf"));
      prompts.file_answers = {pdf};
      window->exports()._export_pdf();
      EXPECT_EQ(last().title, QStringLiteral("完了")) << last().text.toStdString();
      const std::string txt = target(tag + QStringLiteral(".txt")).toStdString();
      EXPECT_EQ(std::system(("pdftotext -layout '" + pdf.toStdString() + "' '" + txt + "'").c_str()), 0);
      o.pdf_text = slurp(txt);
    }

    const QString dxf = target(tag + QStringLiteral("_out.dxf"));
    prompts.file_answers = {dxf};
    window->exports()._write_dxf();
    EXPECT_EQ(last().title, QStringLiteral("完了")) << last().text.toStdString();
    const auto doc = dxf::Document::read_file(dxf.toStdString(), {"cp932"});
    for (const dxf::Entity* e : doc->modelspace()) {
      if (e->type() == "TEXT") o.dxf_texts += e->get_string(1) + "\n";
      o.dxf_entities += e->type() + "\n";
      for (const dxf::OwnedTag& t : e->tags()) {
        if (t.code != 5 && t.code != 330) o.dxf_entities += "  " + std::to_string(t.code) + " " + t.value + "\n";
      }
    }

    const QString frag = target(tag + QStringLiteral(".qrxj"));
    prompts.file_answers = {frag};
    window->exports()._export_qrxj();
    EXPECT_EQ(last().title, QStringLiteral("エクスポート完了")) << last().text.toStdString();
    o.fragment = slurp(frag.toStdString());

    const QString combined = target(tag + QStringLiteral("_combined.xlsx"));
    prompts.file_answers = {combined};
    window->exports()._export_combined_excel();
    o.combined = read_xlsx(combined.toStdString());
    const QString dist = target(tag + QStringLiteral("_dist.xlsx"));
    prompts.file_answers = {dist};
    window->exports()._export_distance_excel();
    o.distances = read_xlsx(dist.toStdString());
    const QString manual = target(tag + QStringLiteral("_manual.xlsx"));
    prompts.file_answers = {manual};
    window->exports()._export_manual_excel();
    o.manual = read_xlsx(manual.toStdString());
    return o;
  }

  testing::ScopedEnv dev;
  QString source;
  QString xml_message;
  std::string mode;
};

// The tooltip of the table row of the figure labelled `label`.
std::string tooltip_of(const MeasureTable& t, const std::string& label) {
  for (const MeasureTableRow& r : t.rows) {
    if (r.kind == MeasureRowKind::Figure && r.label.rfind(label + " ", 0) == 0) return r.tooltip;
  }
  return "<no row " + label + ">";
}

// The area of one labelled figure in a sheet whose header row names
// 図形No. and 面積; nothing when the sheet does not list it.
std::optional<double> sheet_area(const XlsxSheet& ws, const std::string& label, int label_col, int area_col) {
  for (int r = 1; r <= ws.max_row; ++r) {
    const std::string t = ws.text(r, label_col);
    if (t == label || t.rfind(label + " ", 0) == 0) return ws.number(r, area_col);
  }
  return std::nullopt;
}

// The lines of `text` that contain `part`.
std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find(part) != std::string::npos) out.push_back(line);
  }
  return out;
}

// The cells of a sheet as text, one a line: "row,col: value".
std::string cell_lines(const XlsxSheet& ws) {
  std::string out;
  for (const auto& [rc, cell] : ws.cells) {
    out += std::to_string(rc.first) + "," + std::to_string(rc.second) + ": " +
           (cell.kind == XlsxCell::Kind::Number ? format_repr(cell.number) : cell.text) + "\n";
  }
  return out;
}

TEST_P(OutputAgreementTest, EveryOutputShowsTheTablesValuesAndSumsItsRows) {
  build_project();
  const ModeCase& c = GetParam();
  DrawingView& v = *window->_view;
  double table_total = 0.0;
  const std::vector<Figure> figs = table_figures(&table_total);
  ASSERT_EQ(figs.size(), c.rooms.size());
  // Known by construction.
  double want_total = 0.0;
  for (std::size_t i = 0; i < figs.size(); ++i) {
    EXPECT_EQ(figs[i].listed, c.rooms[i]) << figs[i].label;
    want_total += (figs[i].group == 2 ? -1.0 : 1.0) * number_of(c.rooms[i]);
  }
  EXPECT_NEAR(table_total, want_total, 1e-9);
  const Figure& tower = figs.back();
  EXPECT_NEAR(tower.real_m2, 2.8125, 1e-12);
  const ManualShape& arched = *v._manual_shapes[1];
  EXPECT_NEAR(v.get_manual_shape_area_m2(arched), kArchedM2, 1e-12);
  const std::string arched_label = arched.label + "(手動)";
  const double manual_listed = 6.0 + number_of(c.arched);
  // The four-place values summed as the bases list them, deducting signed.
  double signed_precise = 0.0;
  for (const Figure& f : figs) signed_precise += (f.group == 2 ? -1.0 : 1.0) * number_of(format_area(f.real_m2, 4, mode));
  const double precise_manual = 6.0 + number_of(format_area(kArchedM2, 4, mode));

  // ---- on screen: the canvas labels, the tables ----
  for (const Figure& f : figs) {
    const std::string want = format_area(f.real_m2, v._label_decimals, mode) + "m²";
    EXPECT_EQ(v._area_label_text(*f.entity).substr(0, want.size()), want) << f.label;
  }
  EXPECT_EQ(v._area_label_text(*tower.entity), format_area(2.8125, v._label_decimals, mode) + "m² [1/62.5 相当・複数ゾーン]");
  EXPECT_EQ(v._manual_area_text(arched), "+" + format_area(kArchedM2, v._manual_dp, mode) + "m²");
  for (const Figure& f : figs) {
    bool shown = false;
    for (int r = 0; r < window->measure_table().widgets()._table->rowCount(); ++r) {
      const QTableWidgetItem* label = window->measure_table().widgets()._table->item(r, 1);
      const QTableWidgetItem* area = window->measure_table().widgets()._table->item(r, 3);
      if (!label || !area) continue;
      const QString text = label->text(), want = QString::fromStdString(f.label);
      if (text != want && !text.startsWith(want + QLatin1Char(' '))) continue;
      EXPECT_EQ(area->text().toStdString(), f.listed) << "measure table " << f.label;
      shown = true;
    }
    EXPECT_TRUE(shown) << f.label;
  }
  std::vector<std::string> manual_rows;
  for (int r = 0; r < window->manual().widgets()._manual_table->rowCount(); ++r) {
    if (const QTableWidgetItem* area = window->manual().widgets()._manual_table->item(r, 2)) manual_rows.push_back(area->text().toStdString());
  }
  EXPECT_EQ(manual_rows, (std::vector<std::string>{"6.00 m2", c.arched + " m2"}));

  const Outputs o = write_all(QStringLiteral("first"));

  // ---- the calculation-basis window ----
  for (const Figure& f : figs) EXPECT_FALSE(lines_with(o.list_tab, f.listed).empty()) << "面積一覧 " << f.label;
  EXPECT_FALSE(lines_with(o.list_tab, c.arched).empty()) << o.list_tab;
  EXPECT_TRUE(expect_parts_add_up(o.basis_tab, format_area(kArchedM2, 4, mode), "計算根拠 tab")) << o.basis_tab;
  EXPECT_FALSE(lines_with(o.basis_tab, "合計面積 = " + format_fixed(signed_precise + precise_manual, 4) + " m²").empty()) << o.basis_tab;
  EXPECT_FALSE(lines_with(o.checks, "◎ 弓形補正あり").empty()) << o.checks;
  EXPECT_TRUE(lines_with(o.checks, "△").empty()) << o.checks;

  // ---- the area workbook ----
  const XlsxSheet* result = o.book.sheet("面積計算結果");
  ASSERT_TRUE(result);
  double signed_rows = 0.0;
  for (const Figure& f : figs) {
    const auto val = sheet_area(*result, f.label, 2, 4);
    ASSERT_TRUE(val) << f.label;
    EXPECT_EQ(format_fixed(*val, 2), f.listed) << "面積計算結果 " << f.label;
    signed_rows += f.group == 2 ? -*val : *val;
  }
  bool total_seen = false;
  for (const auto& [rc, cell] : result->cells) {
    if (cell.kind != XlsxCell::Kind::Text || cell.text.find("合計面積") == std::string::npos) continue;
    const auto val = result->number(rc.first, 4);
    ASSERT_TRUE(val);
    EXPECT_NEAR(*val, signed_rows, 1e-9);
    EXPECT_NEAR(*val, table_total, 1e-9);
    total_seen = true;
    break;
  }
  EXPECT_TRUE(total_seen);

  const XlsxSheet* edges = o.book.sheet("面積・辺長対応表");
  ASSERT_TRUE(edges);
  double edge_rows = 0.0;
  for (const Figure& f : figs) {
    const auto val = sheet_area(*edges, f.label, 2, 4);
    ASSERT_TRUE(val) << f.label;
    EXPECT_EQ(format_area(*val, 2, mode), f.listed) << "面積・辺長対応表 " << f.label;
    edge_rows += f.group == 2 ? -*val : *val;
  }
  const auto manual_row = sheet_area(*edges, v._manual_shapes[0]->label + "(手動)", 2, 4);
  ASSERT_TRUE(manual_row);
  EXPECT_DOUBLE_EQ(*manual_row, 6.0);
  const auto arched_row = sheet_area(*edges, arched_label, 2, 4);
  ASSERT_TRUE(arched_row);
  EXPECT_EQ(format_area(*arched_row, 2, mode), c.arched) << "面積・辺長対応表 " << arched_label;
  const int edge_total_row = edges->find_row(2, "合計");
  ASSERT_GT(edge_total_row, 0);
  EXPECT_NEAR(*edges->number(edge_total_row, 4), edge_rows + *manual_row + *arched_row, 1e-9)
      << "the total is the sum of its rows";

  // The coordinate sheet lists every figure and shape with four places; the
  // verification sheet's flagged table holds the arched shape.
  struct Listing {
    const char* sheet;
    int label_col, area_col;
    std::string label;
    double real_m2;
  };
  std::vector<Listing> listings;
  for (const Figure& f : figs) listings.push_back({"座標求積表", 1, 3, f.label, f.real_m2});
  listings.push_back({"座標求積表", 1, 3, v._manual_shapes[0]->label, 6.0});
  listings.push_back({"座標求積表", 1, 3, arched.label, kArchedM2});
  listings.push_back({"面積照合", 2, 4, arched_label, kArchedM2});
  for (const Listing& l : listings) {
    const XlsxSheet* ws = o.book.sheet(l.sheet);
    ASSERT_TRUE(ws) << l.sheet;
    const auto val = sheet_area(*ws, l.label, l.label_col, l.area_col);
    ASSERT_TRUE(val) << l.sheet << " lists " << l.label << "\n" << cell_lines(*ws);
    EXPECT_EQ(format_fixed(*val, 4), format_area(l.real_m2, 4, mode)) << l.sheet << " " << l.label;
  }
  {
    // The coordinate sheet's total is the signed sum of its rows.
    const XlsxSheet& ws = *o.book.sheet("座標求積表");
    double rows = 0.0;
    for (const Listing& l : listings) {
      if (std::string_view(l.sheet) != "座標求積表") continue;
      const bool deducts = std::any_of(figs.begin(), figs.end(), [&](const Figure& f) { return f.label == l.label && f.group == 2; });
      rows += (deducts ? -1.0 : 1.0) * *sheet_area(ws, l.label, l.label_col, l.area_col);
    }
    const int total_row = ws.find_row(2, "合計面積");
    ASSERT_GT(total_row, 0);
    EXPECT_EQ(format_fixed(*ws.number(total_row, 3), 4), format_fixed(rows, 4)) << "座標求積表 合計面積";
  }
  {
    const std::string verdicts = cell_lines(*o.book.sheet("面積照合"));
    EXPECT_FALSE(lines_with(verdicts, "◎ 弓形補正あり").empty());
    EXPECT_TRUE(lines_with(verdicts, "△ 差あり").empty()) << verdicts;
  }
  bool arched_basis = false;
  for (const XlsxSheet& ws : o.book.sheets) {
    if (ws.name.find("計算根拠") == std::string::npos) continue;
    const std::string all = cell_lines(ws);
    arched_basis = expect_parts_add_up(all, format_area(kArchedM2, 4, mode), ws.name) || arched_basis;
    // The reference detail sheet shows the coordinate method only.
    if (ws.name.rfind("（参考）", 0) == 0) continue;
    expect_precise_agrees(all, mode, ws.name);
    expect_products_recompute(all, ws.name);
    // Its total is the signed sum of its blocks, as the table's.
    const std::vector<std::string> total = lines_with(all, "合計面積 = ");
    ASSERT_EQ(total.size(), 1u) << ws.name;
    EXPECT_NE(total[0].find("合計面積 = " + format_fixed(signed_precise + precise_manual, 4) + " m²"), std::string::npos)
        << ws.name << ": " << total[0];
  }
  EXPECT_TRUE(arched_basis);

  // ---- the CSV ----
  std::istringstream csv(o.csv);
  std::string line;
  double csv_rows = 0.0, csv_manual_rows = 0.0;
  int csv_seen = 0;
  std::optional<double> csv_total, csv_manual_total;
  while (std::getline(csv, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cols;
    std::stringstream ls(line);
    for (std::string col; std::getline(ls, col, ',');) cols.push_back(col);
    if (cols.size() < 4) continue;
    for (const Figure& f : figs) {
      if (cols[1] != f.label) continue;
      EXPECT_EQ(cols[3], f.listed) << "CSV " << f.label;
      csv_rows += f.group == 2 ? -number_of(cols[3]) : number_of(cols[3]);
      ++csv_seen;
    }
    if (cols[1] == arched.label && cols.size() == 6) {
      EXPECT_EQ(cols[3], c.arched) << "CSV " << arched.label;
    }
    if (cols.size() == 6 && (cols[1] == arched.label || cols[1] == v._manual_shapes[0]->label)) csv_manual_rows += number_of(cols[3]);
    if (cols[2] == "合計") csv_total = number_of(cols[3]);
    if (cols[1] == "手動合計") csv_manual_total = number_of(cols[3]);
  }
  EXPECT_EQ(csv_seen, static_cast<int>(figs.size()));
  ASSERT_TRUE(csv_total);
  EXPECT_NEAR(*csv_total, csv_rows, 1e-9);
  ASSERT_TRUE(csv_manual_total);
  EXPECT_NEAR(*csv_manual_total, manual_listed, 1e-9);
  EXPECT_NEAR(csv_manual_rows, manual_listed, 1e-9);

  // ---- the permit XML ----
  pugi::xml_document xml;
  ASSERT_TRUE(xml.load_string(o.xml.c_str()));
  const pugi::xml_node report = xml.child("BuildingAreaReport");
  std::map<int, double> floor_rows;
  for (const Figure& f : figs) floor_rows[v._measure_groups[f.group].floor] += (f.group == 2 ? -1.0 : 1.0) * number_of(f.listed);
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
            c.floor1);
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
  EXPECT_EQ(xml_entities, static_cast<int>(figs.size()));
  // The ratios as the panel shows them.
  const pugi::xml_node ratios = report.child("LegalRatios");
  const auto& legal = window->combined()._calc_floor_summary().legal;
  ASSERT_TRUE(legal);
  EXPECT_EQ(std::string(ratios.child("BuildingCoverageRatio").attribute("value").value()),
            format_fixed(legal->coverage.shown, 2));
  EXPECT_TRUE(window->combined().widgets()._lbl_combined->text().contains(
      QString::fromStdString("建蔽率: " + _fmt_round(legal->coverage.shown, 2) + "%")));
  // What the XML leaves out is said.
  EXPECT_TRUE(xml_message.contains(QStringLiteral("手動計測の図形 2 件はこのXMLに含まれていません"))) << xml_message.toStdString();

  // ---- the A4 report ----
  if (!o.pdf_text.empty()) {
    for (const Figure& f : figs) EXPECT_NE(o.pdf_text.find(f.listed), std::string::npos) << "PDF " << f.label;
    EXPECT_NE(o.pdf_text.find(format_fixed(table_total, 2)), std::string::npos) << "PDF total";
    EXPECT_NE(o.pdf_text.find(c.arched), std::string::npos) << "PDF " << arched_label;
    EXPECT_TRUE(expect_parts_add_up(o.pdf_text, format_area(kArchedM2, 4, mode), "PDF"));
    expect_precise_agrees(o.pdf_text, mode, "PDF");
    expect_products_recompute(o.pdf_text, "PDF");
  }

  // ---- the DXF measurement texts ----
  for (const Figure& f : figs) {
    const std::string text = format_area(f.real_m2, v._label_decimals, mode) + "m2";
    EXPECT_NE(o.dxf_texts.find(text), std::string::npos) << "DXF " << f.label << " " << text << "\n" << o.dxf_texts;
  }
  const std::string arched_text = format_area(kArchedM2, v._manual_dp, mode) + "m2";
  EXPECT_NE(o.dxf_texts.find(arched_text), std::string::npos) << "DXF " << arched_text << "\n" << o.dxf_texts;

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
  EXPECT_EQ(zones, static_cast<int>(figs.size()));

  // ---- the side workbooks ----
  const XlsxSheet* combined = o.combined.sheet("統合集計");
  ASSERT_TRUE(combined);
  const std::string grand = format_fixed(table_total + manual_listed, 2);
  bool combined_total = false;
  for (const auto& [rc, cell] : combined->cells) combined_total = combined_total || cell.text.find("統合合計: " + grand + " m²") != std::string::npos;
  EXPECT_TRUE(combined_total) << grand;
  EXPECT_TRUE(window->combined().widgets()._lbl_combined->text().contains(QString::fromStdString("面積: " + grand + " m²")));
  const XlsxSheet* dist = o.distances.sheet("距離計測");
  ASSERT_TRUE(dist);
  bool segment = false;
  for (const auto& [rc, cell] : dist->cells) segment = segment || (cell.kind == XlsxCell::Kind::Number && cell.number == 1.775);
  EXPECT_TRUE(segment) << "the 1.775 m segment keeps its three decimals";
  // The manual workbook at the table's two places: its rows as the table
  // lists them, its total their sum.
  const XlsxSheet* man = o.manual.sheet("手動計測");
  ASSERT_TRUE(man);
  const int dp = window->manual().widgets()._manual_dp_spin->value();
  ASSERT_EQ(dp, 2);
  const std::vector<std::pair<std::string, double>> manual_want = {{v._manual_shapes[0]->label + "(図形1)", 6.0},
                                                                   {arched.label + "(図形2)", kArchedM2}};
  double man_rows = 0.0;
  for (const auto& [label, real] : manual_want) {
    const auto val = sheet_area(*man, label, 1, 3);
    ASSERT_TRUE(val) << label << "\n" << cell_lines(*man);
    EXPECT_EQ(format_fixed(*val, dp), format_area(real, dp, mode)) << "手動計測 " << label;
    man_rows += *val;
  }
  const int man_total = man->find_row(1, "合計");
  ASSERT_GT(man_total, 0);
  EXPECT_NEAR(*man->number(man_total, 3), man_rows, 1e-9);
  EXPECT_EQ(format_fixed(man_rows, 2), format_fixed(manual_listed, 2));

  // The window's own consistency check agrees.
  window->exports()._check_output_consistency();
  EXPECT_EQ(last().title, QStringLiteral("整合チェック ✅ OK")) << last().text.toStdString();
}

// Volumes and slope-corrected areas are worked out from the areas as
// listed, in every place that lists them; a figure's method has one name
// everywhere, the one its basis works by; and where an output states the
// scales, it names the factor the tower across two zones was made with.
TEST_P(OutputAgreementTest, AddOnsMethodsAndScalesAgreeWithTheListedFigures) {
  build_project();
  const ModeCase& c = GetParam();
  const std::vector<Figure> figs = table_figures();
  ASSERT_EQ(figs.size(), c.rooms.size());
  const Outputs o = write_all(QStringLiteral("addons"));

  // ---- volumes of 基準階 (1-E, 1-F) and the roof's corrected area ----
  struct AddOn {
    std::string label, area, value;
  };
  const std::vector<AddOn> volumes = {{figs[4].label, c.rooms[4], c.volumes[0]}, {figs[5].label, c.rooms[5], c.volumes[1]}};
  const AddOn roof{figs[7].label, c.rooms[7], c.sloped};
  // The table: the mark's tooltip and the totals line.
  for (const AddOn& a : volumes) {
    const std::string tip = "体積: " + a.area + "㎡ × 150mm = " + a.value + "㎥";
    EXPECT_EQ(tooltip_of(build_measure_table(window->measure_table().selection(), *window->_view, {1e-06, mode}), a.label), tip);
  }
  EXPECT_TRUE(window->measure_table().widgets()._lbl_total->text().contains(
      QString::fromStdString("体積: " + c.volume_total + " m³")))
      << window->measure_table().widgets()._lbl_total->text().toStdString();
  EXPECT_TRUE(window->measure_table().widgets()._lbl_total->text().contains(
      QString::fromStdString("勾配補正後: " + c.sloped + " m²")));
  // The calculation-basis window's list.
  for (const AddOn& a : volumes) {
    EXPECT_EQ(lines_with(o.list_tab, a.area + "㎡ × 150mm =  " + a.value + "㎥").size(), 1u) << a.label << "\n" << o.list_tab;
  }
  EXPECT_EQ(lines_with(o.list_tab, "総体積 = " + c.volume_total + " ㎥").size(), 1u);
  EXPECT_EQ(lines_with(o.list_tab, roof.area + "㎡ × 1.0440（3寸勾配（16.7°）） =  " + roof.value + "㎡").size(), 1u) << o.list_tab;
  // The CSV.
  for (const AddOn& a : volumes) {
    EXPECT_EQ(lines_with(o.csv, a.label + ",基準階," + a.area + ",150," + a.value).size(), 1u) << a.label << "\n" << o.csv;
  }
  EXPECT_EQ(lines_with(o.csv, ",,,総体積(m³)," + c.volume_total).size(), 1u);
  EXPECT_EQ(lines_with(o.csv, roof.label + ",屋根," + roof.area + ",3寸勾配（16.7°）,1.0440," + roof.value).size(), 1u);
  // The area workbook's add-on sections.
  const XlsxSheet& result = *o.book.sheet("面積計算結果");
  for (const AddOn& a : volumes) {
    int row = 0;
    for (int r = 1; r <= result.max_row && !row; ++r) {
      if (result.text(r, 1) == a.label && result.number(r, 5)) row = r;
    }
    ASSERT_GT(row, 0) << a.label;
    EXPECT_EQ(format_fixed(*result.number(row, 3), 2), a.area);
    EXPECT_EQ(format_fixed(*result.number(row, 5), 3), a.value) << a.label;
  }
  const int total_row = result.find_row(4, "総体積(m³)");
  ASSERT_GT(total_row, 0);
  EXPECT_EQ(format_fixed(*result.number(total_row, 5), 3), c.volume_total);
  const int slope_total = result.find_row(5, "実面積 計(m²)");
  ASSERT_GT(slope_total, 0);
  EXPECT_EQ(format_fixed(*result.number(slope_total, 6), 2), roof.value);
  // The A4 report.
  if (!o.pdf_text.empty()) {
    for (const AddOn& a : volumes) {
      bool seen = false;
      for (const std::string& line : lines_with(o.pdf_text, a.label)) {
        const std::regex re(a.area + "\\s+150\\s+" + a.value + "\\s*$");
        seen = seen || std::regex_search(line, re);
      }
      EXPECT_TRUE(seen) << a.label << "\n" << o.pdf_text;
    }
    EXPECT_EQ(lines_with(o.pdf_text, "■ 総体積: " + c.volume_total + " m³").size(), 1u);
    EXPECT_EQ(lines_with(o.pdf_text, "■ 勾配補正後の面積（勾配を設定した図形）: " + roof.value + " m²").size(), 1u);
  }

  // ---- 基準階 ×3: its listed subtotal three times, and the grand total ----
  {
    double table_total = 0.0;
    table_figures(&table_total);
    const Decimal sub = *Decimal::parse(c.rooms[4]) + *Decimal::parse(c.rooms[5]);
    const std::string once = sub.str(), thrice = (sub * Decimal::from_int(3)).str();
    const double manual_listed = 6.0 + number_of(c.arched);
    const std::string grand = format_fixed(table_total + 2.0 * number_of(once) + manual_listed, 2);
    EXPECT_EQ(lines_with(o.csv, "計測,基準階,2," + once + ",3," + thrice).size(), 1u) << o.csv;
    EXPECT_EQ(lines_with(o.csv, ",,,,繰り返し込み 計(m²)," + grand).size(), 1u) << grand << "\n" << o.csv;
    EXPECT_EQ(lines_with(o.list_tab, "繰り返し込みの面積 = " + grand + " ㎡").size(), 1u) << o.list_tab;
    int row = 0;
    for (int r = 1; r <= result.max_row && !row; ++r) {
      if (result.text(r, 2) == "基準階" && result.number(r, 5) == 3.0) row = r;
    }
    ASSERT_GT(row, 0);
    EXPECT_EQ(format_fixed(*result.number(row, 4), 2), once);
    EXPECT_EQ(format_fixed(*result.number(row, 6), 2), thrice);
    const int repeat_total = result.find_row(5, "繰り返し込み 計(m²)");
    ASSERT_GT(repeat_total, 0);
    EXPECT_EQ(format_fixed(*result.number(repeat_total, 6), 2), grand);
    if (!o.pdf_text.empty()) EXPECT_EQ(lines_with(o.pdf_text, "■ 繰り返し込みの面積: " + grand + " m²").size(), 1u);
    bool subtotal_row = false;
    for (int r = 0; r < window->measure_table().widgets()._table->rowCount(); ++r) {
      const QTableWidgetItem* it = window->measure_table().widgets()._table->item(r, 0);
      subtotal_row = subtotal_row || (it && it->text().contains(QString::fromStdString("小計: " + once + "  (2個)  ×3 = " + thrice)));
    }
    EXPECT_TRUE(subtotal_row);
  }

  // ---- the combined panel's floor lines are the sums of their rows ----
  {
    std::map<int, double> floor_rows;
    for (const Figure& f : figs) {
      floor_rows[window->_view->_measure_groups[f.group].floor] += (f.group == 2 ? -1.0 : 1.0) * number_of(f.listed);
    }
    // The panel's breakdown view, as the mode choice shows it.
    const std::string panel = combined_breakdown_text(window->combined()._combined_totals());
    for (const auto& [floor, sum] : floor_rows) {
      EXPECT_NE(panel.find(std::to_string(floor) + "F: " + format_fixed(sum, 2) + " m²"), std::string::npos)
          << floor << "F\n" << panel;
    }
  }

  // ---- one name per method ----
  const std::string product = "矩形面積公式（幅 x 高さ）", coordinates = "ガウスの面積公式（シューレース公式）";
  for (std::size_t i = 0; i < figs.size(); ++i) {
    const Figure& f = figs[i];
    const bool odd = i == 2, square = i == 7;
    const bool by_product = !odd || c.odd_rect_is_product;
    const std::string method = square ? "正方形" : by_product ? product : coordinates;
    // The basis works by that method ...
    const std::vector<std::string> heads = lines_with(o.basis_tab, "[" + f.label + "] ");
    ASSERT_EQ(heads.size(), 1u) << f.label;
    const std::string word = square ? "正方形  " : by_product ? "長方形  " : "四角形  ";
    EXPECT_NE(heads[0].find("[" + f.label + "] " + word), std::string::npos) << heads[0];
    // ... and every list names it so: the table, the CSV, the A4 report's
    // area list, the combined workbook.
    for (int r = 0; r < window->measure_table().widgets()._table->rowCount(); ++r) {
      const QTableWidgetItem* label = window->measure_table().widgets()._table->item(r, 1);
      if (label && label->text().toStdString().rfind(f.label, 0) == 0 &&
          window->measure_table().widgets()._table->item(r, 4))
        EXPECT_EQ(window->measure_table().widgets()._table->item(r, 4)->text().toStdString(), method)
            << "measure table " << f.label;
    }
    EXPECT_EQ(lines_with(o.csv, "," + f.label + ",").size(), 1u);
    EXPECT_NE(lines_with(o.csv, "," + f.label + ",")[0].find("," + method + ","), std::string::npos)
        << lines_with(o.csv, "," + f.label + ",")[0];
    const XlsxSheet& combined = *o.combined.sheet("統合集計");
    const int crow = combined.find_row(3, f.label);
    ASSERT_GT(crow, 0) << f.label;
    EXPECT_EQ(combined.text(crow, 7), method) << "統合集計 " << f.label;
    const XlsxSheet& result_sheet = *o.book.sheet("面積計算結果");
    const int rrow = result_sheet.find_row(2, f.label);
    ASSERT_GT(rrow, 0);
    EXPECT_EQ(result_sheet.text(rrow, 7).rfind(word.substr(0, word.size() - 2), 0), 0u) << "面積計算結果 " << result_sheet.text(rrow, 7);
    if (!o.pdf_text.empty()) {
      bool listed = false;
      for (const std::string& line : lines_with(o.pdf_text, " " + f.label + " ")) listed = listed || line.find(method) != std::string::npos;
      EXPECT_TRUE(listed) << "PDF area list " << f.label << " " << method;
    }
  }

  // ---- the scales each output states ----
  const std::string mixed = "1/62.5 相当・複数ゾーン";
  EXPECT_FALSE(lines_with(o.csv, mixed).empty());
  EXPECT_FALSE(lines_with(o.xml, mixed).empty());
  EXPECT_FALSE(lines_with(o.list_tab, mixed).empty());
  EXPECT_FALSE(lines_with(cell_lines(result), mixed).empty());
  if (!o.pdf_text.empty()) EXPECT_NE(o.pdf_text.find("1/62.5"), std::string::npos);
}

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

// Saved and reopened, the project writes the same outputs, word for word.
TEST_P(OutputAgreementTest, OutputsAreUnchangedAfterSaveAndReopen) {
  build_project();
  const std::vector<Figure> before_figs = table_figures();
  const Outputs before = write_all(QStringLiteral("before"));
  const QString prj = target(QStringLiteral("agreement.dxfprj"));
  prompts.file_answers = {prj};
  window->project()._save_project();
  ASSERT_EQ(last().title, QStringLiteral("完了")) << last().text.toStdString();

  remove_embedded_folder();
  window = std::make_unique<MainWindow>();
  prompts.shown.clear();
  window->project()._load_project(prj);
  ASSERT_EQ(last().title, QStringLiteral("完了")) << last().text.toStdString();
  // The output panel's choices are the user's, not the project's.
  window->_view->_dxf_vtx_mode = 3;
  window->manual().widgets()._manual_unit_combo->setCurrentIndex(1);
  EXPECT_EQ(window->output()._list_rounding_mode(), mode);
  const std::vector<Figure> after_figs = table_figures();
  ASSERT_EQ(after_figs.size(), before_figs.size());
  for (std::size_t i = 0; i < after_figs.size(); ++i) {
    EXPECT_EQ(after_figs[i].label, before_figs[i].label);
    EXPECT_EQ(after_figs[i].listed, before_figs[i].listed) << before_figs[i].label;
  }
  const Outputs after = write_all(QStringLiteral("after"));

  // Every output, word for word, but for the time it was made and the
  // places of the files (the reopened drawing is a copy beside the project).
  const std::string drawing_before = QFileInfo(source).absoluteFilePath().toStdString();
  const std::string drawing_after = QFileInfo(window->drawing_open().drawing().path).absoluteFilePath().toStdString();
  auto plain = [&](std::string text) {
    for (const std::string& place : {drawing_before, drawing_after, files.path().toStdString()}) {
      for (std::size_t at; !place.empty() && (at = text.find(place)) != std::string::npos;) text.replace(at, place.size(), "<path>");
    }
    for (const std::string& name : {QFileInfo(source).fileName().toStdString(), QFileInfo(window->drawing_open().drawing().path).fileName().toStdString()}) {
      for (std::size_t at; !name.empty() && (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), "<drawing>");
    }
    static const std::regex stamps(
        "[0-9]{4}年[0-9]{1,2}月[0-9]{1,2}日( ?[0-9]{1,2}:[0-9]{2}(:[0-9]{2})?)?|[0-9]{4}[-/][0-9]{2}[-/][0-9]{2}([ T][0-9:.]+)?| "
        "generated=\"[^\"]*\"|(before|after)(_area|_out|_combined|_dist|_manual)?\\.[a-z]+");
    text = std::regex_replace(text, stamps, "<stamp>");
    // Generated identifiers by their first appearance, so references keep
    // pointing where they pointed.
    static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    std::map<std::string, int> ids;
    std::string out;
    std::size_t from = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), uuid), end; it != end; ++it) {
      out += text.substr(from, static_cast<std::size_t>(it->position()) - from);
      out += "<id " + std::to_string(ids.emplace(it->str(), static_cast<int>(ids.size())).first->second) + ">";
      from = static_cast<std::size_t>(it->position() + it->length());
    }
    return out + text.substr(from);
  };
  auto same = [&](const std::string& what, const std::string& b, const std::string& a) {
    EXPECT_EQ(line_diff(plain(a), plain(b)), "") << what;
  };
  same("CSV", before.csv, after.csv);
  same("XML", before.xml, after.xml);
  same("DXF", before.dxf_entities, after.dxf_entities);
  same("room fragment", before.fragment, after.fragment);
  same("PDF", before.pdf_text, after.pdf_text);
  same("面積一覧", before.list_tab, after.list_tab);
  same("計算根拠", before.basis_tab, after.basis_tab);
  same("距離計測", before.distance_tab, after.distance_tab);
  same("面積照合", before.checks, after.checks);
  for (const auto& [a, b] : {std::pair{&after.book, &before.book}, std::pair{&after.combined, &before.combined},
                             std::pair{&after.distances, &before.distances}, std::pair{&after.manual, &before.manual}}) {
    ASSERT_EQ(a->sheet_names(), b->sheet_names());
    for (std::size_t i = 0; i < a->sheets.size(); ++i) same(b->sheets[i].name, cell_lines(b->sheets[i]), cell_lines(a->sheets[i]));
  }
}


INSTANTIATE_TEST_SUITE_P(RoundingModes, OutputAgreementTest, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& i) { return i.param.mode; });

}  // namespace
}  // namespace korvane
