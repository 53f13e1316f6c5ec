// The calculation basis in the workbook and the A4 report under each
// rounding mode: every "= x" of a figure is the figure's value as the list
// rounding shows it at that many places, and every product written out
// gives, rounded the same way, the area written after it. Figures sit on the
// edges where the modes part: a rectangle 1 cm² short of 4.5 × 1.9 m, one
// carrying 0.0001 mm of CAD noise, 3640 × 2730 mm (9,937,200 mm²) and a
// triangle whose table row ends on a half unit.
#include "core/formula/formula_builder.h"
#include "io/export/pdf_fixtures.h"

#include <regex>

namespace korvane {
namespace {

using namespace testing_pdf;
using testing_workbook::export_and_read;
using testing_workbook::ExportArgs;

EntityPtr recorded_rect(long long id, double x, double w, double h) {
  EntityPtr e = testing_workbook::rect(id, x, 0, w, h);
  e->formula = FormulaBuilder::for_polygon(e->points, e->area);
  return e;
}

// A right triangle with legs 1234 and 2345 mm under the base × height ÷ 2
// table: its one row is 1.234 × 2.345 ÷ 2 = 1.446865 m².
EntityPtr sansa_triangle(long long id, double x) {
  auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", id);
  e->points = {{x, 0}, {x + 1234, 0}, {x, 2345}};
  e->area = 1234.0 * 2345.0 / 2;
  e->centroid = {x + 400, 800};
  e->selected = true;
  e->formula = FormulaBuilder::for_sansa(e->points, e->area);
  return e;
}

EntityList edge_figures() {
  return {recorded_rect(1, 0, 4499.98, 1900),        // 8.549962 m²
          recorded_rect(2, 10000, 2999.9999, 2000),  // 5.9999998 m²: 6 m² with noise
          recorded_rect(3, 20000, 3640, 2730),       // 9.9372 m²
          sansa_triangle(4, 30000)};
}

struct ModeCase {
  std::string mode;
  std::vector<std::string> precise;  // each figure's value at 4 places
  std::vector<std::string> listed;   // and at 2
  std::string triangle_row;          // the table row of the triangle
  std::vector<std::string> absent;   // texts of the other modes
};

const std::vector<ModeCase>& mode_cases() {
  static const std::vector<ModeCase> cases = {
      {"truncate", {"8.5499", "6.0000", "9.9372", "1.4468"}, {"8.54", "6.00", "9.93", "1.44"}, "1.4468",
       {"8.5500", "1.4469"}},
      {"round", {"8.5500", "6.0000", "9.9372", "1.4469"}, {"8.55", "6.00", "9.94", "1.45"}, "1.4469",
       {"8.5499", "1.4468"}},
      {"ceil", {"8.5500", "6.0000", "9.9372", "1.4469"}, {"8.55", "6.00", "9.94", "1.45"}, "1.4469",
       {"8.5499", "1.4468"}},
  };
  return cases;
}

// Every "a × b = c m²" and "a × b ÷ 2 = c m²" in `text`: c must be one of
// the figures' values and a × b (÷ 2) rounded by the mode must read as c.
// Returns how many were checked.
int check_products(const std::string& text, const ModeCase& c) {
  static const std::regex product(R"(([0-9]+\.[0-9]+) × ([0-9]+\.[0-9]+)( ÷ 2)? = ([0-9]+\.[0-9]+) m²)");
  int n = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), product); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    Decimal p = *Decimal::parse(m[1].str()) * *Decimal::parse(m[2].str());
    if (m[3].matched) p = p / Decimal::from_int(2);
    const std::string shown = m[4].str();
    EXPECT_EQ(format_area(p.to_double(), 4, c.mode), shown) << c.mode << ": " << m[0].str();
    EXPECT_NE(std::find(c.precise.begin(), c.precise.end(), shown), c.precise.end()) << c.mode << ": " << m[0].str();
    ++n;
  }
  return n;
}

std::string basis_sheet_text(const XlsxWorkbook& wb) {
  std::string all;
  for (const XlsxSheet& s : wb.sheets) {
    if (!s.name.starts_with("計算根拠")) continue;
    for (const auto& [at, cell] : s.cells) {
      if (cell.kind == XlsxCell::Kind::Text) all += cell.text + "\n";
    }
  }
  return all;
}

TEST(BasisRounding, WorkbookBasisShowsEachFigureByTheChosenRounding) {
  for (const ModeCase& c : mode_cases()) {
    ExportArgs args;
    args.entities = edge_figures();
    args.rounding = c.mode;
    const XlsxWorkbook wb = export_and_read(args);
    const std::string text = basis_sheet_text(wb);
    ASSERT_FALSE(text.empty()) << c.mode;
    for (std::size_t i = 0; i < c.precise.size(); ++i) {
      EXPECT_NE(text.find(c.listed[i] + " m²（高精度: " + c.precise[i] + " m²）"), std::string::npos)
          << c.mode << " figure " << i + 1;
    }
    for (const std::string& other : c.absent) EXPECT_EQ(text.find(other), std::string::npos) << c.mode << ": " << other;
    // 3640 × 2730 and the noisy 3 × 2 m keep their formula in every mode;
    // 4.5 × 1.9 only where it gives the area as shown.
    EXPECT_NE(text.find("3.640 × 2.730 = 9.9372 m²"), std::string::npos) << c.mode;
    EXPECT_NE(text.find("3.000 × 2.000 = 6.0000 m²"), std::string::npos) << c.mode;
    EXPECT_EQ(text.find("4.500 × 1.900 = 8.5500 m²") != std::string::npos, c.mode != "truncate") << c.mode;
    EXPECT_GE(check_products(text, c), 2) << c.mode;
    // The triangle table's row and its adopted area, as numbers.
    bool row_found = false;
    for (const XlsxSheet& s : wb.sheets) {
      if (!s.name.starts_with("計算根拠")) continue;
      for (const auto& [at, cell] : s.cells) {
        if (cell.kind != XlsxCell::Kind::Number) continue;
        row_found = row_found || std::fabs(cell.number - std::stod(c.triangle_row)) < 1e-12;
        for (const std::string& other : c.absent) EXPECT_GT(std::fabs(cell.number - std::stod(other)), 1e-12) << c.mode;
      }
    }
    EXPECT_TRUE(row_found) << c.mode;
    // The check sheet states the adopted areas as the basis does.
    const XlsxSheet* v = wb.sheet("面積照合");
    ASSERT_NE(v, nullptr);
    for (const auto& [at, cell] : v->cells) {
      if (cell.kind != XlsxCell::Kind::Number) continue;
      for (const std::string& other : c.absent) EXPECT_GT(std::fabs(cell.number - std::stod(other)), 1e-12) << c.mode;
    }
  }
}

class BasisRoundingPdf : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_gui_app(); }
  void SetUp() override {
    if (!have_poppler()) GTEST_SKIP() << "poppler-utils not installed";
  }
  TempDir dir_;
};

TEST_F(BasisRoundingPdf, ReportBasisShowsEachFigureByTheChosenRounding) {
  for (const ModeCase& c : mode_cases()) {
    const std::string path = dir_.file("basis_" + c.mode + ".pdf").string();
    PdfExporter::export_(edge_figures(), path, "plan.dxf", true, {}, 8, false, {}, nullptr, "gauss", c.mode);
    const std::string text = pdf_text(path);
    ASSERT_FALSE(text.empty()) << c.mode;
    for (std::size_t i = 0; i < c.precise.size(); ++i) {
      EXPECT_NE(text.find(c.listed[i] + " m²（高精度: " + c.precise[i] + " m²）"), std::string::npos)
          << c.mode << " figure " << i + 1;
    }
    for (const std::string& other : c.absent) EXPECT_EQ(text.find(other), std::string::npos) << c.mode << ": " << other;
    EXPECT_NE(text.find(c.triangle_row), std::string::npos) << c.mode;
    EXPECT_GE(check_products(text, c), 2) << c.mode;
  }
}

}  // namespace
}  // namespace korvane
