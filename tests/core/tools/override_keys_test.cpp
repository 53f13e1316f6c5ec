#include "core/tools/override_keys.h"

#include "addon_fixtures.h"

#include <gtest/gtest.h>

#include <limits>

using namespace korvane;
using testing_addon::rect_figure;

TEST(OverrideKeys, PositionKeyRoundsEachCoordinateToOneDecimal) {
  struct Case {
    double x, y;
    const char* key;
  } cases[] = {
      {1234.55, 100, "1234.5,100.0"},  // 1234.55 is held just below the tie
      {-0.04, 0, "-0.0,0.0"},          // the sign of a negative zero stays
      {0.25, 0.35, "0.2,0.3"},         // a true tie goes to even; 0.35 is held below
      {0.45, 5000, "0.5,5000.0"},      // 0.45 is held above
      {1e16, 1, "1e+16,1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(pos_key(c.x, c.y), c.key);
  }
}

TEST(OverrideKeys, AreaKeyHasFourSignificantDigits) {
  struct Case {
    double area;
    const char* part;
  } cases[] = {
      {0, "0"},          {0.5, "0.5"},        {123.45, "123.5"},    {999.95, "1000"},
      {10000, "1e+04"},  {12345, "1.234e+04"}, {1234567, "1.235e+06"}, {8000000, "8e+06"},
      {-12500000, "1.25e+07"},  // the absolute value
      {std::numeric_limits<double>::quiet_NaN(), "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    EXPECT_EQ(area_key(1, 2, c.area), std::string("1.0,2.0|") + c.part);
  }
  // A room of 12.5 m² drawn in mm at (5000, 2500).
  EXPECT_EQ(area_key(5000, 2500, 12.5e6), "5000.0,2500.0|1.25e+07");
  auto room = rect_figure(1, 2500, 0, 5000, 2500);  // centroid (5000, 1250)
  room->centroid = {5000, 2500};
  EXPECT_EQ(entity_keys(*room), std::make_pair(std::string("5000.0,2500.0"), std::string("5000.0,2500.0|1.25e+07")));
}

namespace {

// Two figures whose centroids round to (100.0, 200.0), of different areas.
struct TwoAtOnePlace {
  EntityPtr a = rect_figure(1, 50, 150, 100, 100);   // 10,000 → "1e+04"
  EntityPtr b = rect_figure(2, 75, 175, 50, 50);     // 2,500
  EntityList all{a, b};
};

}  // namespace

TEST(OverrideKeys, OlderPositionKeyIsSplitWhenOneFigureChanges) {
  TwoAtOnePlace f;
  OverrideMap m{{"100.0,200.0", 150.0}};
  EXPECT_EQ(lookup_override(m, *f.a), 150.0);
  EXPECT_EQ(lookup_override(m, *f.b), 150.0);

  set_override(m, *f.a, 200.0, &f.all);
  const OverrideMap expected{
      {"100.0,200.0|1e+04", 200.0}, {"100.0,200.0|2500", 150.0}, {"100.0,200.0|*", 0.0}};
  EXPECT_EQ(m, expected);
  EXPECT_EQ(lookup_override(m, *f.a), 200.0);
  EXPECT_EQ(lookup_override(m, *f.b), 150.0);
  // A figure that comes to the same place later finds the mark and no key.
  auto later = rect_figure(3, 90, 190, 20, 20);
  EXPECT_EQ(lookup_override(m, *later), 0.0);
}

TEST(OverrideKeys, ClearingMarksThePlaceAndDropsThePositionKey) {
  TwoAtOnePlace f;
  OverrideMap m{{"100.0,200.0", 150.0}};
  set_override(m, *f.a, 0.0, &f.all);
  EXPECT_EQ(m, (OverrideMap{{"100.0,200.0|2500", 150.0}, {"100.0,200.0|*", 0.0}}));
  EXPECT_EQ(lookup_override(m, *f.a), 0.0);
  EXPECT_EQ(lookup_override(m, *f.b), 150.0);
}

TEST(OverrideKeys, LegacyKeyOnlyForALoneFigureWithAValue) {
  auto lone = rect_figure(1, 0, 0, 2000, 1000);  // (1000, 500), 2e6
  EntityList all{lone, rect_figure(2, 5000, 0, 100, 100)};
  OverrideMap thickness;
  set_override(thickness, *lone, 150.0, &all, /*legacy=*/true);
  EXPECT_EQ(thickness, (OverrideMap{{"1000.0,500.0", 150.0}, {"1000.0,500.0|2e+06", 150.0}, {"1000.0,500.0|*", 0.0}}));

  OverrideMap slope;
  set_override(slope, *lone, 0.4, &all, /*legacy=*/false);
  EXPECT_EQ(slope, (OverrideMap{{"1000.0,500.0|2e+06", 0.4}, {"1000.0,500.0|*", 0.0}}));

  // With a peer at the place no position key is written even with legacy on.
  TwoAtOnePlace f;
  OverrideMap peers;
  set_override(peers, *f.a, 150.0, &f.all, true);
  EXPECT_FALSE(peers.count("100.0,200.0"));
  // Deleted figures are no peers.
  f.b->deleted = true;
  OverrideMap alone;
  set_override(alone, *f.a, 150.0, &f.all, true);
  EXPECT_EQ(alone.at("100.0,200.0"), 150.0);
}

TEST(OverrideKeys, AreaKeysFollowFourSignificantDigits) {
  OverrideMap m;
  auto a = rect_figure(1, 0, 0, 1000, 1000);  // 1e6 at (500, 500)
  set_override(m, *a, 120.0, nullptr, false);
  auto twin = rect_figure(2, 0, 0, 1000, 1000);
  twin->area = 1000400.0;  // agrees to 4 significant digits: the same key
  EXPECT_EQ(lookup_override(m, *twin), 120.0);
  twin->area = 1000600.0;  // "1.001e+06": the place is marked, no value
  EXPECT_EQ(lookup_override(m, *twin), 0.0);
}

TEST(OverrideKeys, FigureWithoutCentroid) {
  auto e = rect_figure(1, 0, 0, 10, 10);
  e->centroid = {std::numeric_limits<double>::quiet_NaN(), 0.0};
  OverrideMap m{{"5.0,5.0", 3.0}};
  EXPECT_EQ(lookup_override(m, *e), 0.0);
  EXPECT_EQ(lookup_override(nullptr, *e), 0.0);
  EXPECT_THROW(entity_keys(*e), MissingCentroidError);
  EXPECT_THROW(set_override(m, *e, 5.0), MissingCentroidError);
  EXPECT_EQ(m, (OverrideMap{{"5.0,5.0", 3.0}}));
  try {
    entity_keys(*e);
  } catch (const MissingCentroidError& err) {
    EXPECT_STREQ(err.what(), "この図形には重心情報がなく個別設定できません。");
  }
}
