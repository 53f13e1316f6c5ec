/*
 * Keeps the shape_clusters table in step with the stored templates and answers distance queries
 * from it. A rebuild loads the templates, turns them into feature vectors, runs k-means and swaps
 * the purpose's rows in one transaction; between rebuilds, update_incremental shifts a single row.
 * Queries load the rows afresh on each call, so the table is the only shared state and there is no
 * cache to invalidate.
 */
#include "io/learning/shape_cluster_manager.h"

#include "core/format/number_format.h"
#include "core/learning/ml_availability.h"
#include "io/learning/learning_db.h"
#include "io/learning/template_columns.h"

#include <QtGlobal>

#include <cmath>
#include <limits>

namespace korvane {

namespace {

void warn(const char* what, const std::exception& e) { qWarning("shape clusters: %s failed: %s", what, e.what()); }

void delete_rows(SqliteDatabase& db, std::string_view purpose) {
  db.prepare("DELETE FROM shape_clusters WHERE purpose = ?").bind_all(purpose).run();
}

// A row that collides with a unique key of the table is replaced instead of refused. An empty
// last_updated is stamped with the current time, which spares callers such as _save_cluster from
// setting it.
void insert_row(SqliteDatabase& db, const ShapeCluster& c) {
  db.prepare(
        "INSERT OR REPLACE INTO shape_clusters (purpose, cluster_idx, centroid_log_area, centroid_aspect,"
        " centroid_n_vertices, centroid_log_width, centroid_log_height, std_log_area, std_aspect,"
        " std_log_width, std_log_height, member_count, last_updated)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .bind_all(c.purpose, c.cluster_idx, c.centroid_log_area, c.centroid_aspect, c.centroid_n_vertices,
                c.centroid_log_width, c.centroid_log_height, c.std_log_area, c.std_aspect, c.std_log_width,
                c.std_log_height, c.member_count, c.last_updated.empty() ? iso_local_now(true) : c.last_updated)
      .run();
}

}  // namespace

std::pair<int, int> ShapeClusterManager::rebuild_for_purpose(std::string_view purpose, LearningDB& db,
                                                             std::optional<int> k_override) {
  // This test comes before anything is read or deleted, so clusters built earlier survive while
  // machine learning is off.
  if (!ml_available()) return {0, 0};
  const std::vector<ShapeTemplate> templates = _load_templates(db, purpose);
  const int n_templates = static_cast<int>(templates.size());
  if (n_templates < MIN_TEMPLATES_FOR_CLUSTERING) {
    _delete_clusters(db, purpose);
    return {n_templates, 0};
  }
  std::vector<ShapeVector> vectors;
  vectors.reserve(templates.size());
  for (const ShapeTemplate& t : templates) {
    // Shapes that give no feature vector are left out, so the vector count can be lower than the
    // template count. That is why the minimum is tested a second time below.
    if (auto f = _features_from_shape(t.area_mm2, t.aspect_ratio, t.n_vertices, t.width_mm, t.height_mm)) {
      vectors.push_back(*f);
    }
  }
  const int n = static_cast<int>(vectors.size());
  if (n < MIN_TEMPLATES_FOR_CLUSTERING) return {n_templates, 0};

  // An override of 0 or less becomes 1 and one above n becomes n, so k-means is not asked for more
  // clusters than there are vectors.
  const int k = k_override ? std::clamp(*k_override, 1, n) : _choose_k(n);
  std::vector<ShapeCluster> rows;
  try {
    // The fit runs before the transaction opens: no database lock is held during the long
    // computation, and a failure here leaves the stored clusters as they were.
    const KMeansResult fit = kmeans(vectors, k, DEFAULT_N_INIT, DEFAULT_MAX_ITER, DEFAULT_RANDOM_STATE);
    rows = clusters_from_kmeans(purpose, vectors, fit);
  } catch (const std::exception& e) {
    warn("k-means", e);
    return {n, 0};
  }
  try {
    // One transaction: readers see the old clusters or the new ones, never none.
    const std::string now = iso_local_now(true);
    SqliteTransaction tx(db.conn());
    // Replacing row by row would not be enough: when a purpose goes from five clusters to three,
    // the two surplus rows would stay and still be found as nearest.
    delete_rows(db.conn(), purpose);
    for (ShapeCluster& row : rows) {
      // One timestamp taken before the loop gives all rows of a rebuild the same time.
      row.last_updated = now;
      insert_row(db.conn(), row);
    }
    tx.commit();
  } catch (const std::exception& e) {
    warn("saving the rebuilt clusters", e);
    // The transaction has rolled back by now, so the previous clusters are still stored although
    // the answer reports 0 clusters.
    return {n, 0};
  }
  return {n, k};
}

std::pair<std::optional<int>, double> ShapeClusterManager::nearest_cluster(std::span<const double> features,
                                                                           std::string_view purpose,
                                                                           LearningDB& db) {
  if (features.size() < 5) return {std::nullopt, std::numeric_limits<double>::infinity()};
  const std::vector<ShapeCluster> clusters = _load_clusters(db, purpose);
  const auto [index, distance] = nearest_of(features, clusters);
  if (!index) return {std::nullopt, distance};
  // nearest_of answers a position in the loaded vector, which need not equal the stored
  // cluster_idx, so it is translated here.
  return {clusters[*index].cluster_idx, distance};
}

double ShapeClusterManager::similarity_score(std::span<const double> features, std::string_view purpose,
                                             LearningDB& db) {
  if (features.size() < 5) return 0.0;
  return similarity_score_with_clusters(features, _load_clusters(db, purpose));
}

// Loads the purpose's clusters, picks the nearest, and writes back the moved centroid and member
// count. The spread columns are not in the UPDATE, so they keep the values of the last rebuild
// until the next one.
bool ShapeClusterManager::update_incremental(double area_mm2, double aspect_ratio, int n_vertices, double width_mm,
                                             double height_mm, std::string_view purpose, LearningDB& db) {
  const std::optional<ShapeVector> f = _features_from_shape(area_mm2, aspect_ratio, n_vertices, width_mm, height_mm);
  if (!f) return false;
  const std::vector<ShapeCluster> clusters = _load_clusters(db, purpose);
  const auto index = nearest_of(*f, clusters).first;
  if (!index) return false;
  const ShapeCluster c = moved_towards(clusters[*index], *f);
  try {
    db.conn()
        .prepare(
            "UPDATE shape_clusters SET centroid_log_area = ?, centroid_aspect = ?, centroid_n_vertices = ?,"
            " centroid_log_width = ?, centroid_log_height = ?, member_count = ?, last_updated = ?"
            " WHERE purpose = ? AND cluster_idx = ?")
        .bind_all(c.centroid_log_area, c.centroid_aspect, c.centroid_n_vertices, c.centroid_log_width,
                  c.centroid_log_height, c.member_count, iso_local_now(true), c.purpose, c.cluster_idx)
        .run();
    // A row deleted since it was loaded matches nothing, and the answer is then false.
    return db.conn().changes() > 0;
  } catch (const std::exception& e) {
    warn("moving a cluster", e);
    return false;
  }
}

std::vector<ShapeTemplate> ShapeClusterManager::_load_templates(LearningDB& db, std::string_view purpose) {
  try {
    const bool all = purpose == "unspecified";
    std::string sql = std::string("SELECT ") + kTemplateSizeColumns + ", purpose FROM shape_templates";
    if (!all) sql += " WHERE purpose = ?";
    SqliteStatement q = db.conn().prepare(sql);
    if (!all) q.bind(1, purpose);
    std::vector<ShapeTemplate> out;
    while (q.step()) {
      ShapeTemplate t = read_template_sizes(q);
      // Index 6 follows the size columns, so kTemplateSizeColumns has to name exactly six columns;
      // changing that list means changing this index too.
      t.purpose = q.column_text(6);
      out.push_back(std::move(t));
    }
    return out;
  } catch (const std::exception& e) {
    warn("loading templates", e);
    return {};
  }
}

// Unlike _load_templates, this gives "unspecified" no special treatment: its clusters are rows of
// their own under that word, not the union of the other purposes. The columns are read by
// position, so the SELECT list and the indexes below must change together.
std::vector<ShapeCluster> ShapeClusterManager::_load_clusters(LearningDB& db, std::string_view purpose) {
  try {
    SqliteStatement q = db.conn().prepare(
        "SELECT purpose, cluster_idx, centroid_log_area, centroid_aspect, centroid_n_vertices,"
        " centroid_log_width, centroid_log_height, std_log_area, std_aspect, std_log_width, std_log_height,"
        " member_count, last_updated FROM shape_clusters WHERE purpose = ? ORDER BY cluster_idx");
    q.bind(1, purpose);
    std::vector<ShapeCluster> out;
    while (q.step()) {
      ShapeCluster c;
      c.purpose = q.column_text(0);
      c.cluster_idx = static_cast<int>(q.column_int(1));
      c.centroid_log_area = q.column_double(2);
      c.centroid_aspect = q.column_double(3);
      c.centroid_n_vertices = q.column_double(4);
      c.centroid_log_width = q.column_double(5);
      c.centroid_log_height = q.column_double(6);
      c.std_log_area = q.column_double(7);
      c.std_aspect = q.column_double(8);
      c.std_log_width = q.column_double(9);
      c.std_log_height = q.column_double(10);
      c.member_count = q.column_int(11);
      c.last_updated = q.column_text(12);
      out.push_back(std::move(c));
    }
    return out;
  } catch (const std::exception& e) {
    warn("loading clusters", e);
    return {};
  }
}

// Runs outside any transaction of its own, so the deletion takes effect at once unless the caller
// has one open. A failure is logged and the old rows remain.
void ShapeClusterManager::_delete_clusters(LearningDB& db, std::string_view purpose) {
  try {
    delete_rows(db.conn(), purpose);
  } catch (const std::exception& e) {
    warn("deleting clusters", e);
  }
}

void ShapeClusterManager::_save_cluster(LearningDB& db, const ShapeCluster& cluster) {
  try {
    insert_row(db.conn(), cluster);
  } catch (const std::exception& e) {
    warn("saving a cluster", e);
  }
}

std::vector<ClusterSummary> ShapeClusterManager::get_cluster_summary(std::string_view purpose, LearningDB& db) {
  std::vector<ClusterSummary> out;
  for (const ShapeCluster& c : _load_clusters(db, purpose)) {
    // Area, width and height are stored as base 10 logarithms and turned back for display: 6.0
    // becomes 1,000,000 mm² and 3.0 becomes 1000 mm. The spread stays in log units, where 0.3
    // means a factor of about 2.
    out.push_back({c.cluster_idx, std::pow(10.0, c.centroid_log_area), std::pow(10.0, c.centroid_log_width),
                   std::pow(10.0, c.centroid_log_height), c.centroid_aspect, c.centroid_n_vertices,
                   c.member_count, c.std_log_area});
  }
  return out;
}

}  // namespace korvane
