// The area workbook of a real-shaped set of figures compared with the sheets
// that the program wrote before its workbook path was made faster
// (tests/data/workbook/area_workbook_pin.txt.gz): the XML of every sheet
// byte for byte, with two things made comparable — the print time becomes
// "<time>", and a cell's style number becomes the place of the style it
// names in the sorted list of styles, since the numbers were handed out by
// whichever thread met a style first.
//
// Setting KORVANE_WRITE_WORKBOOK_PIN to a path writes the pinned text there
// instead of comparing (gzip it to replace the fixture, only when a change of
// the workbook is intended).
#include "core/formula/calc_method.h"
#include "core/formula/formula_builder.h"
#include "workbook_fixtures.h"

#include <gtest/gtest.h>

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <regex>
#include <set>
#include <sstream>

namespace korvane {
namespace {

using namespace testing_workbook;

// A small repeatable noise in [-1, 1) (the same on every platform).
struct Noise {
  unsigned long long state = 88172645463325252ull;
  double next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<double>(state >> 11) / static_cast<double>(1ull << 52) - 1.0;
  }
};

EntityPtr figure(long long id, PointList pts, int group = 0) {
  auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", id);
  e->points = std::move(pts);
  e->area = FormulaBuilder::polygon_area(e->points);
  double cx = 0, cy = 0;
  for (const PointF& p : e->points) {
    cx += p.x;
    cy += p.y;
  }
  e->centroid = {cx / static_cast<double>(e->points.size()), cy / static_cast<double>(e->points.size())};
  e->measure_group = group;
  e->selected = true;
  e->formula = FormulaBuilder::for_polygon(e->points, e->area);
  return e;
}

// A star of `n` corners around (cx, cy), radii r1 / r2 alternating.
PointList star(double cx, double cy, int n, double r1, double r2, Noise* noise = nullptr, double jitter = 0.0) {
  PointList pts;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * std::numbers::pi * k / n;
    const double r = k % 2 ? r1 : r2;
    double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
    if (noise) {
      x += jitter * noise->next();
      y += jitter * noise->next();
    }
    pts.push_back({x, y});
  }
  return pts;
}

// The figures: plain rooms, concave outlines, float noise, survey-sized and
// negative coordinates, many corners, collinear corners, slivers, halves
// that sit exactly on a rounding step, a closing point, an excluded figure,
// figures in two scale zones and manual shapes.
struct PinDrawing {
  CanvasModel canvas;
  ExportArgs args;

  explicit PinDrawing(const std::string& method) {
    canvas._base_scale = 50.0;
    canvas._scale_zones.push_back(testing_addon::zone(0, 0, 200000, 400000, 100.0));
    canvas._scale_zones.push_back(testing_addon::zone(200000, 0, 200000, 400000, 150.0));
    canvas._measure_groups = {{0, "1階", 1}, {1, "屋根", 1}, {2, "2階", 2}};
    canvas._measure_groups[1].slope_ratio = 0.4;
    Noise noise;
    EntityList& f = args.entities;
    long long id = 0;
    f.push_back(figure(++id, {{1000, 1000}, {4640, 1000}, {4640, 3730}, {1000, 3730}}));
    f.push_back(figure(++id, {{14000, 0}, {14000, 2000}, {12000, 2000}, {12000, 4000}, {10000, 4000}, {10000, 0}}));
    f.push_back(figure(++id, {{20000, 1000}, {23000, 1000}, {21234.5, 3456.7}}, 1));
    f.push_back(figure(++id, star(40000, 40000, 40, 3000, 2600), 2));
    // Float noise of arithmetic: 0.1 + 0.2 and thirds.
    f.push_back(figure(++id, {{0.1 + 0.2, 10000}, {3640.0 / 3 * 3 + 1e-9, 10000}, {3640.0000000001, 12730.0 / 7 * 7},
                              {0.30000000000000004, 12730}}));
    // Survey-sized coordinates (plane rectangular, in mm).
    {
      PointList pts;
      for (int k = 0; k < 12; ++k) {
        const double a = 2 * std::numbers::pi * k / 12;
        pts.push_back({-35123456.789 + 150000 + 5000 * std::cos(a) + 3 * noise.next(),
                       12345678.901 + 5000 * std::sin(a) + 3 * noise.next()});
      }
      f.push_back(figure(++id, pts));
    }
    f.push_back(figure(++id, {{-8000, -6000}, {-2000, -6000}, {-2000, -1000}, {-5000, -3500}, {-8000, -1000}}));
    f.push_back(figure(++id, star(60000, 20000, 64, 4000, 3800, &noise, 0.4)));
    // Collinear corners along the bottom edge and a sliver corner.
    f.push_back(figure(++id, {{70000, 0}, {71000, 0}, {72000, 0}, {73000, 0}, {73000, 2000}, {72000, 2000.01},
                              {71000, 2000}, {70000, 2000}}));
    // Lengths on a half of the last shown digit (1.2345 m, 2.0005 m).
    f.push_back(figure(++id, {{80000, 0}, {81234.5, 0}, {81234.5, 2000.5}, {80000, 2000.5}}));
    f.push_back(figure(++id, {{90000, 0}, {92675, 0}, {92675, 1005}, {91000, 1005}, {90000, 1005.5}, {90000, 0}}));
    f.push_back(figure(++id, star(120000, 60000, 31, 2500, 2200, &noise, 0.001), 1));
    // The second zone (1:150).
    f.push_back(figure(++id, star(260000, 60000, 24, 3000, 2800, &noise, 1.0)));
    f.push_back(figure(++id, {{250000, 1000}, {253333.3333, 1000}, {253333.3333, 3777.7777}, {250000, 3777.7777}}, 2));
    // A needle: one triangle of the fan is nearly flat.
    f.push_back(figure(++id, {{300000, 0}, {306000, 0}, {306000, 0.004}, {306000, 3000}, {300000, 3000}}));
    // A sliver first triangle whose rounded sides would still give an area.
    f.push_back(figure(++id, {{500000.5, 0.005}, {500000, 0}, {504000, 0}, {504000, 3000}, {500000, 3000}}));
    auto hole = figure(++id, {{2000, 1500}, {3000, 1500}, {3000, 2500}, {2000, 2500}});
    hole->subtract = true;
    f.push_back(hole);
    args.manual_shapes = {rect_shape(1, 0, 500000, 4000, 3000), rect_shape(2, 210000, 500000, 2730, 1820)};
    args.manual_groups = {ManualGroup{0, "手動"}};
    for (int g = 0; g < 3; ++g) args.names[g] = canvas._measure_groups[static_cast<std::size_t>(g)].name;
    args.dist_groups = {dist_group("壁1", {3640, 2730, 910.5})};
    args.perim_mm = 12345.0;
    args.canvas = &canvas;
    args.method = method;
    apply_calc_method(args.entities, method);
  }
};

std::map<std::string, std::string> zip_entries(const std::filesystem::path& path) {
  int err = 0;
  zip_t* z = zip_open(path.string().c_str(), ZIP_RDONLY, &err);
  EXPECT_NE(z, nullptr);
  std::map<std::string, std::string> out;
  if (!z) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    if (st.size) zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    out[st.name] = std::move(data);
  }
  zip_close(z);
  return out;
}

std::string style_text(const XlsxStyle& s) {
  std::ostringstream o;
  o << s.num_format << '|' << s.bold << s.italic << '|' << s.size << '|' << s.font_color << '|' << s.font_name << '|'
    << s.fill_pattern << ':' << s.fill_color << '|' << s.border_left << ',' << s.border_right << ',' << s.border_top
    << ',' << s.border_bottom << '|' << s.border_left_color << ',' << s.border_right_color << ','
    << s.border_top_color << ',' << s.border_bottom_color << '|' << s.h_align << ',' << s.v_align << ',' << s.wrap;
  return o.str();
}

// Every sheet's XML with the print time masked and each style number
// written as the place of the style it names in the sorted list of the
// workbook's styles, which follows the sheets. A sheet already written for
// another method (in `seen`, under its label) is named instead of repeated.
std::string pinned_text(const ExportArgs& a, const std::string& method, std::map<std::string, std::string>& seen) {
  TempDir dir;
  const auto path = dir.file("pin.xlsx");
  run_export(a, path);
  const XlsxWorkbook wb = read_xlsx(path);
  const auto parts = zip_entries(path);
  std::set<std::string> sorted;
  for (const XlsxStyle& s : wb.styles) sorted.insert(style_text(s));
  const std::vector<std::string> names(sorted.begin(), sorted.end());
  auto place = [&](std::size_t index) {
    const std::string text = style_text(wb.styles.at(index));
    return std::to_string(std::lower_bound(names.begin(), names.end(), text) - names.begin());
  };
  std::string out = parts.at("xl/workbook.xml") + "\n";
  static const std::regex style_number(R"re( s="(\d+)")re");
  static const std::regex print_time(R"(\d{4}年\d{2}月\d{2}日 \d{2}:\d{2})");
  for (std::size_t i = 1; i <= wb.sheets.size(); ++i) {
    const std::string name = "xl/worksheets/sheet" + std::to_string(i) + ".xml";
    const std::string& xml = parts.at(name);
    std::string sheet;
    std::size_t last = 0;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), style_number); it != std::sregex_iterator(); ++it) {
      sheet.append(xml, last, static_cast<std::size_t>(it->position()) - last);
      sheet += " s=\"" + place(std::stoul((*it)[1].str())) + "\"";
      last = static_cast<std::size_t>(it->position() + it->length());
    }
    sheet.append(xml, last, std::string::npos);
    sheet = std::regex_replace(sheet, print_time, "<time>");
    const std::string label = method + " " + name;
    const auto [it, added] = seen.try_emplace(sheet, label);
    out += "== " + name + (added ? "\n" + sheet + "\n" : " as " + it->second + "\n");
  }
  out += "== styles\n";
  for (const std::string& n : names) out += n + "\n";
  return out;
}

std::string gunzip(const std::filesystem::path& path) {
  gzFile f = gzopen(path.string().c_str(), "rb");
  EXPECT_NE(f, nullptr) << path;
  std::string out;
  if (!f) return out;
  char buf[65536];
  for (int n; (n = gzread(f, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  gzclose(f);
  return out;
}

// The first line where two texts part, for the failure message.
std::string first_difference(const std::string& want, const std::string& got) {
  std::size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  const std::size_t from = i > 200 ? i - 200 : 0;
  return "at byte " + std::to_string(i) + "\n  pinned: " + want.substr(from, 400) + "\n  now:    " + got.substr(from, 400);
}

TEST(WorkbookPin, SheetsOfEveryMethodKeepTheirBytes) {
  std::string all;
  std::map<std::string, std::string> seen;
  for (const std::string method : {"sansa", "heron", "gauss"}) {
    PinDrawing d(method);
    all += "### " + method + "\n" + pinned_text(d.args, method, seen);
  }
  if (const char* out = std::getenv("KORVANE_WRITE_WORKBOOK_PIN")) {
    std::ofstream(out, std::ios::binary) << all;
    GTEST_SKIP() << "pinned text written to " << out;
  }
  const std::string want = gunzip(std::filesystem::path(KORVANE_TEST_DATA_DIR) / "workbook/area_workbook_pin.txt.gz");
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(want.size(), all.size());
  EXPECT_TRUE(want == all) << first_difference(want, all);
}

// The same figures give the same file twice over, but for the zip's entry
// times: style numbers do not depend on which thread wrote a block first.
TEST(WorkbookPin, TheSameFiguresWriteTheSameSheets) {
  PinDrawing d("sansa");
  TempDir dir;
  std::map<std::string, std::string> first;
  for (int round = 0; round < 4; ++round) {
    const auto path = dir.file("again.xlsx");
    run_export(d.args, path);
    auto parts = zip_entries(path);
    static const std::regex print_time(R"(\d{4}年\d{2}月\d{2}日 \d{2}:\d{2})");
    for (auto& [name, xml] : parts) xml = std::regex_replace(xml, print_time, "<time>");
    if (round == 0) {
      first = std::move(parts);
      continue;
    }
    ASSERT_EQ(parts.size(), first.size());
    for (const auto& [name, xml] : first) EXPECT_TRUE(parts.at(name) == xml) << name << " differs in round " << round;
  }
}

}  // namespace
}  // namespace korvane
