/*
 * Checks how stored accept records are matched again to the composed regions of a drawing. Records
 * are taken in the given order, newest first, and each claims the nearest free region that fits in
 * distance and area; a claimed region is no longer open to later records. The function gets the
 * learning scale of each region from a callback, because records store areas in real square
 * millimetres while regions have drawing units. Results are pairs of indices into the two lists,
 * so both must stay unchanged while the matches are used.
 */
#include "core/learning/project_learning_restore.h"

#include <gtest/gtest.h>

#include <memory>

namespace korvane {
namespace {

// All regions share one id, so a match can be told apart by its index alone. The points form a
// small triangle that does not agree with the given area; centroid and area are set directly and
// are what the tests vary.
EntityPtr region(double cx, double cy, double area, bool composed = true) {
  auto e = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", 900001);
  e->is_composed = composed;
  e->centroid = {cx, cy};
  e->area = area;
  e->points = {{cx - 1, cy - 1}, {cx + 1, cy - 1}, {cx + 1, cy + 1}};
  return e;
}

AcceptRecord record(double cx, double cy, double area_mm2, std::string purpose = "glass") {
  AcceptRecord r;
  r.cx = cx;
  r.cy = cy;
  r.area_mm2 = area_mm2;
  r.purpose = std::move(purpose);
  return r;
}

// At scale 1 a region's area in drawing units equals its area in square millimetres.
const auto unit_scale = [](const DrawingEntity&) { return 1.0; };

std::vector<std::pair<std::size_t, std::size_t>> pairs(const std::vector<RestoreMatch>& m) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (const RestoreMatch& x : m) out.emplace_back(x.record, x.entity);
  return out;
}

TEST(ProjectLearningRestore, TheNewerRecordTakesAContestedRegion) {
  // Both records lie nearest to region 0; the newer (first) one takes it,
  // the older one the next nearest fitting region.
  const EntityList ents = {region(0, 0, 100), region(10, 0, 100), region(0, 20, 100)};
  // The first record is 1 away from region 0 and the second 2 away. With region 0 gone, the second
  // has region 1 at distance 8 and region 2 at about 20.1, so it takes region 1.
  const std::vector<AcceptRecord> recs = {record(1, 0, 100), record(2, 0, 100)};
  EXPECT_EQ(pairs(match_accept_records(recs, ents, unit_scale)),
            (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}, {1, 1}}));
  // With only the contested region the older one takes none.
  EXPECT_EQ(pairs(match_accept_records(recs, {ents[0]}, unit_scale)),
            (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}}));
}

TEST(ProjectLearningRestore, RadiusAreaAndEligibility) {
  struct Case {
    const char* what;
    EntityPtr region;
    AcceptRecord rec;
    bool matches;
  };
  auto deleted = region(0, 0, 100);
  deleted->deleted = true;
  // The radius of 25 is inclusive: the diagonal case has a distance of sqrt(225 + 400) = 25
  // exactly. For the area, 105 against 100 is within 5 % and 105.3 is beyond it, whichever of the
  // two is taken as the base. A record area of 0 means unknown and switches the area check off,
  // but a region without area is refused even then.
  const Case cases[] = {
      {"25.0 away is taken", region(25.0, 0, 100), record(0, 0, 100), true},
      {"25.01 away is not", region(25.01, 0, 100), record(0, 0, 100), false},
      {"diagonal within", region(15, 20, 100), record(0, 0, 100), true},
      {"area 5 % off is taken", region(0, 0, 100), record(0, 0, 105), true},
      {"area over 5 % off is not", region(0, 0, 100), record(0, 0, 105.3), false},
      {"record without area takes any size", region(0, 0, 7), record(0, 0, 0), true},
      {"not composed", region(0, 0, 100, false), record(0, 0, 100), false},
      {"deleted", deleted, record(0, 0, 100), false},
      {"no area", region(0, 0, 0), record(0, 0, 0), false},
  };
  for (const Case& c : cases) {
    // One record and one region per case, so the number of matches is the whole answer.
    EXPECT_EQ(match_accept_records({c.rec}, {c.region}, unit_scale).size(), c.matches ? 1u : 0u) << c.what;
  }
}

TEST(ProjectLearningRestore, AreasComparedAtTheRegionsLearningScale) {
  // A 20 × 30 region of a 1:50 drawing is 1,500,000 mm² real.
  const EntityList ents = {region(100, 100, 600)};
  const std::vector<AcceptRecord> recs = {record(100, 100, 600 * 50.0 * 50.0)};
  EXPECT_EQ(match_accept_records(recs, ents, [](const DrawingEntity&) { return 50.0; }).size(), 1u);
  // At another scale (the previous drawing's) nothing fits.
  EXPECT_TRUE(match_accept_records(recs, ents, [](const DrawingEntity&) { return 100.0; }).empty());
}

// Both regions are 10 away from the record. Index 0 wins in either order, which shows that list
// order and not the coordinates breaks the tie, and so the result is repeatable.
TEST(ProjectLearningRestore, EqualDistancesTakeTheEarlierEntity) {
  const EntityList ents = {region(10, 0, 100), region(-10, 0, 100)};
  EXPECT_EQ(pairs(match_accept_records({record(0, 0, 100)}, ents, unit_scale)),
            (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}}));
  const EntityList swapped = {ents[1], ents[0]};
  EXPECT_EQ(pairs(match_accept_records({record(0, 0, 100)}, swapped, unit_scale)),
            (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}}));
}

}  // namespace
}  // namespace korvane
