// Shape clusters stored in the learning database.
#include "learning_db_fixture.h"

#include "core/learning/ml_availability.h"
#include "io/learning/shape_cluster_manager.h"

#include <cmath>

using namespace korvane;
using namespace korvane::testing;

namespace {

// n templates of a purpose in `groups` well-apart sizes (raw rows: no upkeep).
void add_templates(const std::filesystem::path& file, const std::string& purpose, int n, int groups = 5) {
  RawDb raw(file);
  // One transaction for all rows: without it SQLite would commit each insert by itself. The
  // caller's LearningDB is a separate connection and sees the rows only after the COMMIT.
  raw.exec("BEGIN");
  for (int i = 0; i < n; ++i) {
    // The remainder picks the size group, each three times the last (300, 900, 2700, 8100, 24300
    // mm for five groups), and the integer quotient adds a millimetre per round so that members
    // differ slightly. For i = 7 and five groups the side is 300 × 9 + 1 = 2701 mm.
    const double side = 300.0 * std::pow(3.0, i % groups) + (i / groups);
    raw.exec("INSERT INTO shape_templates (purpose, area_mm2, aspect_ratio, n_vertices, width_mm, height_mm)"
             " VALUES ('" + purpose + "', " + std::to_string(side * side) + ", 1.0, 4, " + std::to_string(side) +
             ", " + std::to_string(side) + ")");
  }
  raw.exec("COMMIT");
}

TEST_F(LearningDbTest, RebuildBandsAndOverrides) {
  LearningDB db;
  // Pairs of template count and expected cluster count. 49 and 50 sit on either side of a band's
  // edge.
  const std::pair<int, int> bands[] = {{10, 2}, {49, 2}, {50, 3}, {200, 4}, {250, 5}};
  for (const auto& [n, k] : bands) {
    SCOPED_TRACE(n);
    // Empties the templates between rounds, or the counts would add up. Clusters have their own
    // table, so each rebuild has to replace those of the round before.
    db.conn().exec("DELETE FROM shape_templates");
    add_templates(db_file(), "glass", n);
    EXPECT_EQ(ShapeClusterManager::rebuild_for_purpose("glass", db), std::make_pair(n, k));
    const auto rows = ShapeClusterManager::_load_clusters(db, "glass");
    EXPECT_EQ(static_cast<int>(rows.size()), k);
    long long members = 0;
    for (const auto& c : rows) members += c.member_count;
    // Each template is counted in one cluster, so the member counts add up to n.
    EXPECT_EQ(members, n);
  }
  db.conn().exec("DELETE FROM shape_templates");
  add_templates(db_file(), "sash", 10, 10);
  // A requested number of clusters is held between 1 and the number of templates: 0 becomes 1, and
  // 11 becomes 10.
  EXPECT_EQ(ShapeClusterManager::rebuild_for_purpose("sash", db, 0), std::make_pair(10, 1));
  EXPECT_EQ(ShapeClusterManager::rebuild_for_purpose("sash", db, 11), std::make_pair(10, 10));
  const auto singles = ShapeClusterManager::_load_clusters(db, "sash");
  ASSERT_EQ(singles.size(), 10u);
  // With ten clusters for ten templates each has a single member and no spread of its own, so
  // fixed values are stored in place of a deviation of zero.
  EXPECT_DOUBLE_EQ(singles[0].std_log_area, 0.5);
  EXPECT_DOUBLE_EQ(singles[0].std_aspect, 0.3);
  EXPECT_DOUBLE_EQ(singles[0].std_log_width, 0.5);
  EXPECT_DOUBLE_EQ(singles[0].std_log_height, 0.5);
  EXPECT_EQ(singles[0].last_updated.size(), 19u);  // to whole seconds

  // "unspecified" clusters every template of every purpose; glass is left alone.
  EXPECT_EQ(ShapeClusterManager::rebuild_for_purpose("unspecified", db), std::make_pair(10, 2));
  // These five date from the last round of the loop, with 250 templates. Deleting the glass
  // templates afterwards did not touch them.
  EXPECT_EQ(ShapeClusterManager::_load_clusters(db, "glass").size(), 5u);
}

TEST_F(LearningDbTest, TooFewTemplatesOrVectorsAndMachineLearningOff) {
  LearningDB db;
  add_templates(db_file(), "glass", 12);
  ASSERT_EQ(ShapeClusterManager::rebuild_for_purpose("glass", db).second, 2);

  {
    ScopedMlOff off;
    // Switched off, the rebuild reports not even the template count and leaves the stored clusters
    // in place.
    EXPECT_EQ(ShapeClusterManager::rebuild_for_purpose("glass", db), std::make_pair(0, 0));
    EXPECT_EQ(ShapeClusterManager::_load_clusters(db, "glass").size(), 2u);
  }
  // Three templates without an aspect leave 9 usable vectors: the clusters stay.
  db.conn().exec("UPDATE shape_templates SET aspect_ratio = 0 WHERE id <= 3");
  // The first number counts the templates found, not the usable vectors, so it stays 12 although
  // only nine can be clustered.
  EXPECT_EQ(ShapeClusterManager::rebuild_for_purpose("glass", db), std::make_pair(12, 0));
  EXPECT_EQ(ShapeClusterManager::_load_clusters(db, "glass").size(), 2u);
  // Nine templates: the clusters go.
  db.conn().exec("DELETE FROM shape_templates WHERE id <= 3");
  EXPECT_EQ(ShapeClusterManager::rebuild_for_purpose("glass", db), std::make_pair(9, 0));
  EXPECT_TRUE(ShapeClusterManager::_load_clusters(db, "glass").empty());
}

TEST_F(LearningDbTest, NearestClusterIncrementalMoveAndSummary) {
  LearningDB db;
  ShapeCluster c;
  c.purpose = "glass";
  // Not 0, so that the lookup below must return the stored index and not the row's place in the
  // list.
  c.cluster_idx = 3;
  c.centroid_log_area = 4.0;
  c.centroid_aspect = 1.0;
  c.centroid_n_vertices = 4.0;
  c.centroid_log_width = 2.0;
  c.centroid_log_height = 2.0;
  c.member_count = 9;
  ShapeClusterManager::_save_cluster(db, c);

  // The order is log area, aspect, vertex count, log width, log height, the same as the centroid
  // fields above.
  const std::vector<double> same = {4.0, 1.0, 4.0, 2.0, 2.0};
  const auto [idx, d] = ShapeClusterManager::nearest_cluster(same, "glass", db);
  EXPECT_EQ(idx, 3);
  EXPECT_DOUBLE_EQ(d, 0.0);
  EXPECT_DOUBLE_EQ(ShapeClusterManager::similarity_score(same, "glass", db), 1.0);
  // One value short of the five needed: no index, an infinite distance and a similarity of 0,
  // without an exception.
  const std::vector<double> four = {4.0, 1.0, 4.0, 2.0};
  EXPECT_FALSE(ShapeClusterManager::nearest_cluster(four, "glass", db).first);
  EXPECT_TRUE(std::isinf(ShapeClusterManager::nearest_cluster(four, "glass", db).second));
  EXPECT_EQ(ShapeClusterManager::similarity_score(four, "glass", db), 0.0);
  EXPECT_FALSE(ShapeClusterManager::nearest_cluster(same, "sash", db).first);

  // A shape whose vector is (5, 2, 14, 3, 1) moves the centre a tenth of the way.
  const double area = std::pow(10.0, 5.0) - 1, w = std::pow(10.0, 3.0) - 1, h = std::pow(10.0, 1.0) - 1;
  // The logs are taken of the value plus one, which is why one is subtracted above. The cluster
  // had nine members, so the tenth moves each centre by a tenth of the difference: vertices 4 +
  // (14 - 4) / 10 = 5, log height 2 + (1 - 2) / 10 = 1.9.
  EXPECT_TRUE(ShapeClusterManager::update_incremental(area, 2.0, 14, w, h, "glass", db));
  const auto moved = ShapeClusterManager::_load_clusters(db, "glass");
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].member_count, 10);
  EXPECT_NEAR(moved[0].centroid_log_area, 4.1, 1e-12);
  EXPECT_NEAR(moved[0].centroid_aspect, 1.1, 1e-12);
  EXPECT_NEAR(moved[0].centroid_n_vertices, 5.0, 1e-12);
  EXPECT_NEAR(moved[0].centroid_log_width, 2.1, 1e-12);
  EXPECT_NEAR(moved[0].centroid_log_height, 1.9, 1e-12);
  EXPECT_DOUBLE_EQ(moved[0].std_log_area, 0.5);

  // A purpose without clusters is refused and none is created for it; an area of 0 is refused even
  // where a cluster exists.
  EXPECT_FALSE(ShapeClusterManager::update_incremental(area, 2.0, 4, w, h, "sash", db));
  EXPECT_FALSE(ShapeClusterManager::update_incremental(0, 2.0, 4, w, h, "glass", db));
  EXPECT_TRUE(ShapeClusterManager::_load_clusters(db, "sash").empty());

  c.cluster_idx = 0;
  c.purpose = "structure";
  ShapeClusterManager::_save_cluster(db, c);
  const auto summary = ShapeClusterManager::get_cluster_summary("structure", db);
  ASSERT_EQ(summary.size(), 1u);
  // The summary raises ten to the centre without taking the one off again: 10^4 is 10,000, not
  // 9,999.
  EXPECT_NEAR(summary[0].representative_area_mm2, 10000.0, 1e-9);
  EXPECT_NEAR(summary[0].representative_w_mm, 100.0, 1e-12);
  EXPECT_EQ(summary[0].member_count, 9);
  ShapeClusterManager::_delete_clusters(db, "structure");
  EXPECT_TRUE(ShapeClusterManager::get_cluster_summary("structure", db).empty());
}

}  // namespace
