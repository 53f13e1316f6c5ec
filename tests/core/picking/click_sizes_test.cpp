// Size sets and knobs of the click composition.
#include "core/picking/click_sizes.h"

#include "core/canvas/canvas_model.h"
#include "core/picking/click_fixtures.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using namespace korvane::testing;

// Only the area is filled in; every other field of the record keeps its default, so the tests
// depend on areas alone.
std::vector<AcceptRecord> rows(std::initializer_list<double> areas) {
  std::vector<AcceptRecord> out;
  for (double a : areas) {
    AcceptRecord r;
    r.area_mm2 = a;
    out.push_back(r);
  }
  return out;
}

TEST(ClickSizes, LearnedSizesOfThisDrawing) {
  // 1,000,000 / 1,005,000 / 1,020,000 mm² at 1:50 → 400, 402, 408 units²; 402 joins 400.
  const auto three = rows({1020000, 1000000, 1005000});
  // The squared scale turns mm² into drawing units: 1,020,000 / 2500 = 408. The rows are passed
  // unsorted, yet the sizes come back ascending.
  EXPECT_EQ(learned_size_set_of(three, 50.0), (std::vector<double>{400, 408}));
  ASSERT_TRUE(learned_target_area_of(three, 50.0));
  // The target is the median of the single rows, not a cluster value: 402 is returned although the
  // size set folds it into 400. The mean would be about 403.3.
  EXPECT_DOUBLE_EQ(*learned_target_area_of(three, 50.0), 402.0);
  // Two rows: nothing; three equal ones: one size.
  EXPECT_TRUE(learned_size_set_of(rows({1e6, 1e6}), 50.0).empty());
  EXPECT_FALSE(learned_target_area_of(rows({1e6, 1e6}), 50.0));
  EXPECT_EQ(learned_size_set_of(rows({1e6, 1e6, 1e6}), 50.0), (std::vector<double>{400}));
  // Non-positive areas do not count; the upper middle of an even count.
  EXPECT_DOUBLE_EQ(*learned_target_area_of(rows({0, -1, 100, 200, 300, 400}), 1.0), 300.0);
  EXPECT_FALSE(learned_target_area_of(rows({100, 200, 300}), 0.0));
  // max_n keeps the smallest clusters.
  EXPECT_EQ(learned_size_set_of(rows({100, 200, 300, 400}), 1.0, 2), (std::vector<double>{100, 200}));
}

TEST(ClickSizes, GlobalSetReadsTheSeedOnlyWithoutAccepts) {
  const std::vector<double> seed = {2500000, 5000000, 5010000, 7500000};
  const std::vector<double> none;
  // At 1:50 the seed gives 1000, 2000, 2004 and 3000; 2004 lies within one percent of 2000 and
  // joins it.
  EXPECT_EQ(learned_global_set_of(none, seed, 50.0), (std::vector<double>{1000, 2000, 3000}));
  const std::vector<double> one_accept = {1e6};
  // One accept is enough to shut out the seed but too few to form a size itself, so the set is
  // empty.
  EXPECT_TRUE(learned_global_set_of(one_accept, seed, 50.0).empty());
  EXPECT_TRUE(learned_global_set_of(none, none, 50.0).empty());
}

TEST(ClickSizes, SessionSizeSet) {
  struct Case {
    std::vector<double> selected;
    // Two regions of 10.0 give one size while a single one gives none: the minimum of two counts
    // regions, not distinct sizes. Ties go to the even tenth, so 2.5 tenths become 2 and 3.5
    // become 4.
    std::vector<double> expected;
  };
  const Case cases[] = {
      {{12.34, 12.36}, {12.3, 12.4}},
      {{10.0, 10.0}, {10.0}},
      {{10.0}, {}},
      {{0.25, 0.35, 0.0}, {0.2, 0.4}},  // half to even; a region of area 0 does not count
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.selected.size());
    struct Canvas : CanvasModel {} c;
    long long id = 0;
    for (double a : k.selected) {
      auto e = selected_area(++id, 1.0);
      e->area = a;
      c.entities.push_back(e);
    }
    // An unselected region and a selected plain figure are no sizes.
    auto off = selected_area(++id, 50.0);
    off->selected = false;
    c.entities.push_back(off);
    auto plain = std::make_shared<DrawingEntity>("LWPOLYLINE", ++id);
    plain->selected = true;
    plain->area = 70.0;
    c.entities.push_back(plain);
    // In the case with one region, counting either the 50.0 or the 70.0 figure would reach the
    // minimum of two and give a non-empty set.
    const std::vector<double> got = _session_size_set(c);
    ASSERT_EQ(got.size(), k.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], k.expected[i]);
  }
}

TEST(ClickSizes, WallStopModeForClick) {
  struct Case {
    const char* purpose;
    const char* type;
    // The path matters for an unknown type, which gets a wall stop only when a path exists.
    // Elevations and sections stay off even with one, and a detail needs its own switch.
    const char* path;
    // Case and surrounding blanks are ignored. A set but empty value switches the stop off,
    // whereas an unrecognised word such as yes falls back to G0.
    const char* env;        // KORVANE_WALLSTOP, nullptr for unset
    const char* detail;     // KORVANE_WS_DETAIL
    const char* expected;
  };
  const Case cases[] = {
      {"glass", "plan", "", nullptr, nullptr, ""},
      {"unspecified", "plan", "", nullptr, nullptr, "G0"},
      {"", "plan", "", nullptr, nullptr, "G0"},
      {"unspecified", "plan", "", " g1 ", nullptr, "G1"},
      {"unspecified", "plan", "", "OFF", nullptr, ""},
      {"unspecified", "plan", "", " False", nullptr, ""},
      {"unspecified", "plan", "", "0", nullptr, ""},
      {"unspecified", "plan", "", "", nullptr, ""},
      {"unspecified", "plan", "", "yes", nullptr, "G0"},
      {"unspecified", "unknown", "", nullptr, nullptr, ""},
      {"unspecified", "unknown", "/d/a.dxf", nullptr, nullptr, "G0"},
      {"unspecified", "elevation", "/d/a.dxf", nullptr, nullptr, ""},
      {"unspecified", "section", "/d/a.dxf", nullptr, nullptr, ""},
      {"unspecified", "detail", "/d/a.dxf", nullptr, nullptr, ""},
      {"unspecified", "detail", "/d/a.dxf", nullptr, "on", "G0"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.purpose << " " << k.type << " [" << (k.env ? k.env : "unset") << "]");
    // Both variables are set up for each case, unset ones included, so that the environment of the
    // test run cannot decide a result.
    EnvVar env("KORVANE_WALLSTOP", k.env);
    EnvVar detail("KORVANE_WS_DETAIL", k.detail);
    struct Canvas : CanvasModel {} c;
    c._measure_purpose = k.purpose;
    ClickCompositionFields f;
    FakeServices svc;
    svc.type = k.type;
    svc.path = k.path;
    EXPECT_EQ(_wall_stop_mode_for_click(c, f, {}, svc), k.expected);
  }
  // The canvas override wins over the environment.
  EnvVar env("KORVANE_WALLSTOP", "off");
  struct Canvas : CanvasModel {} c;
  ClickCompositionFields f;
  // A plan with the variable off would give the empty mode, so G1 can only come from this field.
  f._wall_stop_mode = "G1";
  FakeServices svc;
  svc.type = "plan";
  EXPECT_EQ(_wall_stop_mode_for_click(c, f, {}, svc), "G1");
}

TEST(ClickSizes, SashFrameMargin) {
  const std::pair<const char*, double> cases[] = {{nullptr, 0.25}, {"0.4", 0.4}, {" 0.4 ", 0.4},
                                                  {"", 0.25},      {"  ", 0.25}, {"abc", 0.25}};
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value ? value : "(unset)");
    EnvVar env("KORVANE_S4_MARGIN", value);
    // Without an argument the variable decides; blank or unreadable text falls back to 0.25.
    EXPECT_DOUBLE_EQ(_sash_frame_margin(std::nullopt), expected);
  }
  EnvVar env("KORVANE_S4_MARGIN", "0.4");
  EXPECT_DOUBLE_EQ(_sash_frame_margin(0.1), 0.1);
}

TEST(ClickSizes, ClusteringAtOnePercent) {
  // Each size is compared with the first of its cluster, not with its neighbour: 101 is exactly
  // one percent above 100 and joins, while 101.01 opens a new cluster although it is next to 101.
  // Its own limit is about 102.02, so 103 opens the third. Zero and negative sizes are dropped.
  EXPECT_EQ(cluster_sizes({100, 100.5, 101, 101.01, 103, -1, 0}, 10), (std::vector<double>{100, 101.01, 103}));
}

}  // namespace
}  // namespace korvane
