#include "core/measure/floor_summary_text.h"

#include "support/area_agreement_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

using testing::agreement_rect;
using Lines = std::vector<std::string>;

// Groups on the given floors, one selected rectangle (`w` × `h` mm) each.
struct Floors {
  CanvasModel canvas;
  EntityList figures;
  Floors(std::vector<int> floors, std::vector<std::pair<double, double>> sizes) {
    canvas._measure_groups.clear();
    for (std::size_t i = 0; i < floors.size(); ++i) {
      canvas._measure_groups.push_back(MeasureGroup{static_cast<long long>(i), "G" + std::to_string(i), floors[i]});
      auto e = agreement_rect(static_cast<long long>(i + 1), 20000.0 * i, 0, sizes[i].first, sizes[i].second,
                              static_cast<int>(i));
      e->selected = true;
      figures.push_back(e);
    }
    canvas.set_entities(figures);
    for (auto& e : figures) e->selected = true;
  }
  FloorSummary summary(double site) {
    FloorSummary s = calc_floor_summary(figures, canvas);
    ProjectInfo info;
    info.site_area_m2 = site;
    s.legal = legal_check(s, s.total_floor_area_m2(), info);
    return s;
  }
};

TEST(FloorSummaryLines, FloorsTotalAndRatios) {
  // 1F 12 m × 10 m = 120 m², 2F 8 m × 10 m = 80 m² on a site of 200 m².
  Floors f({1, 2}, {{12000, 10000}, {8000, 10000}});
  EXPECT_EQ(floor_summary_lines(f.summary(200.0), 2),
            (Lines{"1F: 120.00 m²", "2F: 80.00 m²", "延べ面積: 200.00 m²", "建蔽率: 60.00%", "容積率: 100.00%"}));
  // No site area: no ratio lines.
  EXPECT_EQ(floor_summary_lines(f.summary(0.0), 1), (Lines{"1F: 120.0 m²", "2F: 80.0 m²", "延べ面積: 200.0 m²"}));
}

TEST(FloorSummaryLines, OneFloorBasementAndThousands) {
  Floors one({1}, {{1500, 1000}});
  EXPECT_EQ(floor_summary_lines(one.summary(0.0), 3), (Lines{"1F: 1.500 m²"}));
  // B1F sorts first; thousands separated.
  Floors two({1, -1}, {{50000, 40000}, {1000, 1000}});
  EXPECT_EQ(floor_summary_lines(two.summary(0.0), 2),
            (Lines{"B1F: 1.00 m²", "1F: 2,000.00 m²", "延べ面積: 2,001.00 m²"}));
  EXPECT_TRUE(floor_summary_lines(FloorSummary{}, 2).empty());
}

}  // namespace
}  // namespace korvane
