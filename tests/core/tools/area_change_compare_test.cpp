// The quick area comparison: the grid pairing gives the answer of the plain
// greedy search, and the records, colours' kinds, sum and report text follow
// the rooms' areas as drawn.
#include "core/tools/area_change_compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>

namespace korvane {
namespace {

using area_compare::Kind;

// The reference: for each new point in order, every old point not yet
// taken is tried; the nearest wins, the earlier one on a tie; it pairs when
// closer than `max_distance`.
std::vector<std::optional<std::size_t>> greedy(const std::vector<PointF>& news, const std::vector<PointF>& olds,
                                               double max_distance) {
  std::vector<std::optional<std::size_t>> out(news.size());
  std::vector<char> taken(olds.size(), 0);
  for (std::size_t i = 0; i < news.size(); ++i) {
    if (!std::isfinite(news[i].x) || !std::isfinite(news[i].y)) continue;
    std::optional<std::size_t> best;
    double best_d = 0.0;
    for (std::size_t j = 0; j < olds.size(); ++j) {
      if (taken[j] || !std::isfinite(olds[j].x) || !std::isfinite(olds[j].y)) continue;
      const double dx = news[i].x - olds[j].x, dy = news[i].y - olds[j].y;
      const double d = std::sqrt(dx * dx + dy * dy);
      if (!best || d < best_d) {
        best = j;
        best_d = d;
      }
    }
    if (best && best_d < max_distance) {
      taken[*best] = 1;
      out[i] = best;
    }
  }
  return out;
}

TEST(AreaComparePairing, GridGivesTheGreedyAnswerOnCloudsWithTiesAndBorderDistances) {
  std::mt19937_64 rng(63);
  struct Cloud {
    const char* name;
    double spread;     // coordinates in [-spread, spread]
    double snap;       // coordinates rounded to this step (ties and exact distances)
    double offset;     // added to every coordinate
  };
  const Cloud clouds[] = {
      {"dense", 3000.0, 1.0, 0.0},
      {"grid of 1000", 20000.0, 1000.0, 0.0},   // many distances of exactly 1000 and 2000
      {"sparse", 200000.0, 0.5, 0.0},
      {"far from the origin", 10000.0, 250.0, 7.5e9},
      {"cell borders", 8192.0, 2048.0, 0.0},     // points on the grid's cell borders
  };
  for (const Cloud& c : clouds) {
    SCOPED_TRACE(c.name);
    std::uniform_real_distribution<double> u(-c.spread, c.spread);
    auto point = [&] {
      return PointF{std::round(u(rng) / c.snap) * c.snap + c.offset, std::round(u(rng) / c.snap) * c.snap + c.offset};
    };
    for (int round = 0; round < 5; ++round) {
      std::vector<PointF> olds(400), news(400);
      for (PointF& p : olds) p = point();
      for (PointF& p : news) p = point();
      // Some new points exactly on old ones, some old points repeated.
      for (int k = 0; k < 40; ++k) news[static_cast<std::size_t>(k * 7)] = olds[static_cast<std::size_t>(k * 5)];
      for (int k = 0; k < 20; ++k) olds[static_cast<std::size_t>(k * 11 + 1)] = olds[static_cast<std::size_t>(k * 3)];
      EXPECT_EQ(area_compare::pair_nearest(news, olds), greedy(news, olds, area_compare::PAIR_DISTANCE));
    }
  }
}

TEST(AreaComparePairing, BorderCasesOfDistanceTiesAndUnusablePoints) {
  // Exactly 2000 apart does not pair; just below does.
  EXPECT_EQ(area_compare::pair_nearest({{0, 0}}, {{2000, 0}}), (std::vector<std::optional<std::size_t>>{std::nullopt}));
  EXPECT_EQ(area_compare::pair_nearest({{0, 0}}, {{1999.999, 0}}), (std::vector<std::optional<std::size_t>>{0}));
  // Two old points at the same distance: the earlier one; the second new point gets the other.
  EXPECT_EQ(area_compare::pair_nearest({{0, 0}, {0, 0}}, {{0, 500}, {500, 0}, {0, -500}}),
            (std::vector<std::optional<std::size_t>>{0, 1}));
  // The first new point takes the old one even though the second is nearer to it.
  EXPECT_EQ(area_compare::pair_nearest({{0, 0}, {100, 0}}, {{100, 0}}),
            (std::vector<std::optional<std::size_t>>{0, std::nullopt}));
  // Non-finite points pair with nothing; coordinates beyond the grid's cell
  // numbers still pair by the plain search.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(area_compare::pair_nearest({{nan, 0}, {1e300, 1e300}, {5, 5}}, {{1e300, 1e300}, {nan, nan}, {0, 0}}),
            (std::vector<std::optional<std::size_t>>{std::nullopt, 0, 2}));
  EXPECT_EQ(area_compare::pair_nearest({{0, 0}}, {}), (std::vector<std::optional<std::size_t>>{std::nullopt}));
}

EntityPtr room(long long id, double x, double y, double w, double h, const std::string& layer = "ROOM") {
  auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", id);
  e->points = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  e->area = w * h;
  e->centroid = {x + w / 2, y + h / 2};
  e->layer = layer;
  return e;
}

TEST(AreaCompare, SmallGrowthIsNoChangeAndALargerOneIsAChangeOfItsArea) {
  const EntityList old = {room(1, 0, 0, 1000, 1000)};
  // 1000 × 1005: +0.005 m² stays within the tolerance.
  area_compare::Result r = area_compare::compare(old, {room(1, 0, 0, 1000, 1005)});
  EXPECT_TRUE(r.records.empty());
  // 1000 × 1020: +0.02 m².
  const EntityPtr grown = room(1, 0, 0, 1000, 1020, "A-ROOM");
  r = area_compare::compare(old, {grown});
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0].kind, Kind::Changed);
  EXPECT_EQ(r.records[0].new_figure, grown);
  EXPECT_EQ(r.records[0].old_figure, old[0]);
  EXPECT_NEAR(r.records[0].diff_m2, 0.02, 1e-12);
  EXPECT_EQ(area_compare::report_text(r),
            "変更: 1件\n追加: 0件\n削除: 0件\n\n面積差分合計: +0.0200 m2\n  変更 [A-ROOM]: +0.0200 m2");
}

TEST(AreaCompare, ALoneRoomMovedTwoThousandUnitsIsOneAdditionAndOneRemoval) {
  const EntityList old = {room(1, 0, 0, 3000, 2000, "OLD")};
  area_compare::Result r = area_compare::compare(old, {room(1, 2000, 0, 3000, 2000, "NEW")});
  ASSERT_EQ(r.records.size(), 2u);
  EXPECT_EQ(r.records[0].kind, Kind::Added);
  EXPECT_NEAR(r.records[0].diff_m2, 6.0, 1e-12);
  EXPECT_EQ(r.records[1].kind, Kind::Removed);
  EXPECT_NEAR(r.records[1].diff_m2, -6.0, 1e-12);
  EXPECT_EQ(r.added, 1);
  EXPECT_EQ(r.removed, 1);
  EXPECT_NEAR(r.total_diff_m2, 0.0, 1e-12);
  EXPECT_EQ(area_compare::report_text(r),
            "変更: 0件\n追加: 1件\n削除: 1件\n\n面積差分合計: +0.0000 m2\n  追加 [NEW]: +6.0000 m2\n  削除 [OLD]: -6.0000 m2");
  // 1,999 units away the same room pairs and, unchanged, is no difference.
  EXPECT_TRUE(area_compare::compare(old, {room(1, 1999, 0, 3000, 2000)}).records.empty());
}

TEST(AreaCompare, OnlyFiguresWithAreaTakePartAndDeletedNewOnesAreLeftOut) {
  EntityPtr line = std::make_shared<DrawingEntity>("LINE", 9);
  line->points = {{0, 0}, {10, 0}};
  EntityPtr deleted = room(2, 50000, 0, 1000, 1000);
  deleted->deleted = true;
  const EntityList old = {line, room(1, 0, 0, 1000, 1000)};
  const area_compare::Result r = area_compare::compare(old, {line, room(1, 0, 0, 1000, 1000), deleted});
  EXPECT_TRUE(r.records.empty());
}

TEST(AreaCompare, TwentyFiveDifferencesListCountsTheSumAndTheFirstTwentyInOrder) {
  // Rooms 10,000 apart: 10 grow by 1 m² (1000 × 2000 → 1000 × 3000), 8 are
  // new (3 m² each), 7 are gone (1 m² each).
  EntityList old, now;
  long long id = 1;
  for (int i = 0; i < 10; ++i) {
    old.push_back(room(id, i * 10000.0, 0, 1000, 2000));
    now.push_back(room(id++, i * 10000.0, 0, 1000, 3000, "CHG"));
  }
  for (int i = 0; i < 8; ++i) now.push_back(room(id++, i * 10000.0, 50000, 1000, 3000, "ADD"));
  for (int i = 0; i < 7; ++i) old.push_back(room(id++, i * 10000.0, 90000, 1000, 1000, "DEL"));
  const area_compare::Result r = area_compare::compare(old, now);
  ASSERT_EQ(r.records.size(), 25u);
  EXPECT_EQ(r.changed, 10);
  EXPECT_EQ(r.added, 8);
  EXPECT_EQ(r.removed, 7);
  // 10 × 1 + 8 × 3 − 7 × 1 = 27.
  EXPECT_NEAR(r.total_diff_m2, 27.0, 1e-9);

  std::vector<std::string> lines;
  std::istringstream in(area_compare::report_text(r));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 5u + 20u);
  EXPECT_EQ(lines[0], "変更: 10件");
  EXPECT_EQ(lines[1], "追加: 8件");
  EXPECT_EQ(lines[2], "削除: 7件");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "面積差分合計: +27.0000 m2");
  for (int k = 0; k < 10; ++k) EXPECT_EQ(lines[5 + k], "  変更 [CHG]: +1.0000 m2");
  for (int k = 0; k < 8; ++k) EXPECT_EQ(lines[15 + k], "  追加 [ADD]: +3.0000 m2");
  EXPECT_EQ(lines[23], "  削除 [DEL]: -1.0000 m2");
  EXPECT_EQ(lines[24], "  削除 [DEL]: -1.0000 m2");  // the 20th record; five more are not listed
}

// A drawing in paper units at 1/100 left of x = 1000 (factor 100: one
// unit² is 0.01 m²), at real size right of it; each figure's factor is
// taken where it lies, old figures too.
double real_m2_of(const DrawingEntity& e) {
  const double f = e.centroid.x < 1000.0 ? 100.0 : 1.0;
  return e.area * f * f / 1'000'000.0;
}

TEST(AreaCompare, AreasAreTakenAtRealSizeThroughTheGivenFunction) {
  struct Case {
    const char* name;
    EntityList old, now;
    std::string report;  // empty: no difference
  };
  const Case cases[] = {
      // +2 units² at 1/100 = +0.02 m²; unscaled it would be 0.000002.
      {"grown by two units² at 1/100",
       {room(1, 0, 0, 10, 10), room(2, 50, 0, 20, 20)},
       {room(1, 0, 0, 10, 10.2, "A-ROOM"), room(2, 50, 0, 20, 20)},
       "変更: 1件\n追加: 0件\n削除: 0件\n\n面積差分合計: +0.0200 m2\n  変更 [A-ROOM]: +0.0200 m2"},
      // +0.5 units² = +0.005 m²: within the tolerance.
      {"grown by half a unit² at 1/100", {room(1, 0, 0, 10, 10)}, {room(1, 0, 0, 10, 10.05)}, ""},
      // The same growth in drawing units on the real-size side is 0.000002 m².
      {"grown by two units² at real size", {room(1, 5000, 0, 10, 10)}, {room(1, 5000, 0, 10, 10.2)}, ""},
      // An old room gone from the 1/100 side: 30 × 20 units = 6 m²; a new one
      // of 10 × 10 units far from every old figure: 1 m².
      {"removed and added at 1/100",
       {room(1, 0, 0, 10, 10), room(2, 200, 0, 30, 20, "OLD")},
       {room(1, 0, 0, 10, 10), room(3, -5000, 0, 10, 10, "NEW")},
       "変更: 0件\n追加: 1件\n削除: 1件\n\n面積差分合計: -5.0000 m2\n  追加 [NEW]: +1.0000 m2\n"
       "  削除 [OLD]: -6.0000 m2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const area_compare::Result r = area_compare::compare(c.old, c.now, real_m2_of);
    if (c.report.empty()) {
      EXPECT_TRUE(r.records.empty());
    } else {
      EXPECT_EQ(area_compare::report_text(r), c.report);
    }
  }
  // Without the function the first case's growth is below the tolerance.
  EXPECT_TRUE(area_compare::compare(cases[0].old, cases[0].now).records.empty());
}

TEST(AreaCompare, LargeSumsCarryThousandsSeparators) {
  const area_compare::Result r = area_compare::compare({}, {room(1, 0, 0, 100000, 123456.7)});
  EXPECT_EQ(area_compare::report_text(r),
            "変更: 0件\n追加: 1件\n削除: 0件\n\n面積差分合計: +12,345.6700 m2\n  追加 [ROOM]: +12,345.6700 m2");
}

}  // namespace
}  // namespace korvane
