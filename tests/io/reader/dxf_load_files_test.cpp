// Every real drawing file of the test data loads through the DXF reader,
// strictly or by a repair read, and the loading benchmark program reports
// each file on a line of its own.
#include "io/reader/dxf_parser.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <map>
#include <sstream>

namespace korvane {
namespace {

namespace fs = std::filesystem;

const fs::path kDxfDir = fs::path(KORVANE_TEST_DATA_DIR) / "dxf";

TEST(DxfLoadFiles, EveryTestDrawingLoadsStrictlyOrByRepair) {
  // The files that need the tolerant read; all others read strictly.
  const std::map<std::string, std::string> repaired{{"duplicate_handles.dxf", "recover"}, {"recover01.dxf", "recover"}};
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(kDxfDir)) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    ++files;
    DxfLoadResult r;
    ASSERT_NO_THROW(r = DXFParser::load(entry.path().string()));
    ASSERT_TRUE(r.doc);
    const auto it = repaired.find(name);
    EXPECT_EQ(DXFParser::_last_repair_detail().kind, it == repaired.end() ? "" : it->second);
    // Figures first with ids 0, 1, 2, ..., then the composed regions.
    long long next = 0;
    for (const auto& e : r.entities) {
      if (e->is_composed) continue;
      EXPECT_EQ(e->entity_id, next++);
    }
  }
  EXPECT_GE(files, 19u);
}

#ifdef KORVANE_BENCH_LOAD
TEST(DxfLoadFiles, BenchProgramPrintsOneJsonLinePerFile) {
  QProcess p;
  const QStringList args{QStringLiteral("--tol"), QStringLiteral("2.5"),
                         QString::fromStdString((kDxfDir / "1_polylines.dxf").string()),
                         QString::fromStdString((kDxfDir / "missing.dxf").string()),
                         QString::fromStdString((kDxfDir / "duplicate_handles.dxf").string())};
  p.start(QStringLiteral(KORVANE_BENCH_LOAD), args);
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 1) << "one file failed";
  std::istringstream out(p.readAllStandardOutput().toStdString());
  std::vector<nlohmann::json> lines;
  for (std::string l; std::getline(out, l);) lines.push_back(nlohmann::json::parse(l));
  ASSERT_EQ(lines.size(), 3u);

  const auto& a = lines[0];
  EXPECT_EQ(a["file"], (kDxfDir / "1_polylines.dxf").string());
  EXPECT_EQ(a["kind"], "dxf");
  EXPECT_EQ(a["encoding"], "utf-8");
  EXPECT_GT(a["entities"].get<int>(), 0);
  int sum = 0;
  for (const auto& [type, n] : a["by_type"].items()) sum += n.get<int>();
  EXPECT_EQ(sum, a["entities"].get<int>());
  EXPECT_GT(a["composed"].get<int>(), 0);
  EXPECT_GT(a["composed_area"].get<double>(), 0.0);
  EXPECT_TRUE(a["closed_area"].is_number());
  EXPECT_TRUE(a["repair_kind"].is_null());
  EXPECT_TRUE(a["ms"].is_number());
  EXPECT_TRUE(a["error"].is_null());

  EXPECT_TRUE(lines[1]["error"].is_string());
  EXPECT_EQ(lines[2]["repair_kind"], "recover");
  EXPECT_EQ(lines[2]["repair_severity"], "info");
}
#endif

}  // namespace
}  // namespace korvane
