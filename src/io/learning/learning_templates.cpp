// Shape templates of the learning store: recording with cluster upkeep,
// the shape score, cleanups, rebuilding from feedback and project imports.
#include "core/format/number_format.h"
#include "core/learning/learned_statistics.h"
#include "core/learning/learning_vocabulary.h"
#include "io/learning/learning_db.h"
#include "io/learning/shape_cluster_manager.h"
#include "io/learning/template_columns.h"

#include <QtGlobal>

namespace korvane {

namespace {

void warn(const char* what, const std::exception& e) { qWarning("learning store: %s failed: %s", what, e.what()); }

constexpr const char* kInsertTemplate =
    "INSERT INTO shape_templates (timestamp, purpose, area_mm2, aspect_ratio, n_vertices, width_mm, height_mm,"
    " fill_ratio, weight, source) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// The bind order must follow the column list of kInsertTemplate. The final reset lets the caller
// reuse one prepared statement for the next row; a failing run() throws past it to the caller's
// catch.
void insert_template(SqliteStatement& q, const std::string& timestamp, const ShapeTemplate& t) {
  q.bind_all(timestamp, t.purpose, t.area_mm2, t.aspect_ratio, t.n_vertices, t.width_mm, t.height_mm, t.fill_ratio,
             t.weight, t.source);
  q.run();
  q.reset();
}

// Inserts the rows in one transaction; answers how many, 0 when it fails.
long long insert_templates(SqliteDatabase& db, const std::vector<ShapeTemplate>& rows, const std::string& now,
                           const char* what) {
  if (rows.empty()) return 0;
  try {
    // The transaction is declared before the statement, so when an insert throws, the statement is
    // finalised first and the rollback follows. That rollback is what makes the answer 0 true: no
    // row of the batch stays.
    SqliteTransaction tx(db);
    SqliteStatement q = db.prepare(kInsertTemplate);
    for (const ShapeTemplate& t : rows) insert_template(q, now, t);
    tx.commit();
    return static_cast<long long>(rows.size());
  } catch (const std::exception& e) {
    warn(what, e);
    return 0;
  }
}

// A purpose that narrows template queries: listed and not "unspecified".
bool narrows(OptPurpose purpose) { return purpose && is_purpose(*purpose) && *purpose != "unspecified"; }

}  // namespace

// Stores the template first and then brings the clusters of its purpose up to date. The answer
// tells only whether the row was stored: an exception during cluster upkeep is logged and still
// gives true, while a refused shape or a failed insert gives false and leaves the clusters alone.
bool LearningDB::record_shape_template(double area_mm2, double aspect_ratio, int n_vertices, double width_mm,
                                       double height_mm, double fill_ratio, std::string_view purpose_in,
                                       double weight, std::string_view source) {
  if (template_refused(area_mm2, width_mm, height_mm, fill_ratio)) return false;
  const std::string purpose = normalize_purpose(purpose_in);
  try {
    ShapeTemplate t{area_mm2, aspect_ratio, n_vertices, width_mm, height_mm, fill_ratio, weight, purpose,
                    std::string(source)};
    SqliteStatement q = conn().prepare(kInsertTemplate);
    insert_template(q, iso_local_now(), t);
  } catch (const std::exception& e) {
    warn("recording a shape template", e);
    return false;
  }
  try {
    // The nearest stored cluster is moved at once, which is cheap; a full rebuild follows only
    // when the count says it is due. The count and the rebuild both need the new row to be in the
    // table already.
    ShapeClusterManager::update_incremental(area_mm2, aspect_ratio, n_vertices, width_mm, height_mm, purpose, *this);
    // For "unspecified" an empty purpose is passed so that all rows are counted, which matches the
    // templates the rebuild loads for that purpose.
    const long long n = get_shape_template_count(purpose == "unspecified" ? OptPurpose{} : OptPurpose{purpose});
    if (cluster_rebuild_due(n)) ShapeClusterManager::rebuild_for_purpose(purpose, *this);
  } catch (const std::exception& e) {
    warn("cluster upkeep", e);
  }
  return true;
}

// Scores a shape against stored templates of similar area, which SQL selects before shape_score_of
// compares them in memory. A database failure answers 0.0, the same as an area that is not above
// 0.
double LearningDB::get_shape_score(double area_mm2, double aspect_ratio, int n_vertices, double width_mm,
                                   double height_mm, OptPurpose purpose, double area_tolerance) {
  // Written as a negated comparison so that NaN is turned away too.
  if (!(area_mm2 > 0.0)) return 0.0;
  try {
    // The unary plus leaves the area window to the area index.
    const bool by_purpose = narrows(purpose);
    std::string sql = std::string("SELECT ") + kTemplateSizeColumns +
                      " FROM shape_templates WHERE area_mm2 BETWEEN ? AND ?";
    if (by_purpose) sql += " AND +purpose = ?";
    SqliteStatement q = conn().prepare(sql);
    // The window reaches twice the tolerance to each side: an area of 1,000,000 with a tolerance
    // of 0.25 reads templates from 500,000 to 1,500,000, both ends included.
    q.bind(1, area_mm2 * (1.0 - 2.0 * area_tolerance));
    q.bind(2, area_mm2 * (1.0 + 2.0 * area_tolerance));
    if (by_purpose) q.bind(3, *purpose);
    std::vector<ShapeTemplate> templates;
    while (q.step()) templates.push_back(read_template_sizes(q));
    ShapeTemplate candidate;
    candidate.area_mm2 = area_mm2;
    candidate.aspect_ratio = aspect_ratio;
    candidate.n_vertices = n_vertices;
    candidate.width_mm = width_mm;
    candidate.height_mm = height_mm;
    return shape_score_of(candidate, templates);
  } catch (const std::exception& e) {
    warn("shape score", e);
    return 0.0;
  }
}

// Matches the purpose text exactly, without the special case of narrows(): "unspecified" counts
// only rows stored under that word, and a caller who wants every row passes no purpose. A failed
// query answers 0, like an empty table.
long long LearningDB::get_shape_template_count(OptPurpose purpose) {
  try {
    SqliteStatement q = conn().prepare(purpose ? "SELECT COUNT(*) FROM shape_templates WHERE purpose = ?"
                                               : "SELECT COUNT(*) FROM shape_templates");
    if (purpose) q.bind(1, *purpose);
    return q.step() ? q.column_int(0) : 0;
  } catch (const std::exception& e) {
    warn("template count", e);
    return 0;
  }
}

// One side at or above the limit is enough to delete a template; a side of exactly max_dim_mm goes
// too.
long long LearningDB::cleanup_corrupted_shape_templates(double max_dim_mm) {
  try {
    conn()
        .prepare("DELETE FROM shape_templates WHERE width_mm >= ? OR height_mm >= ?")
        .bind_all(max_dim_mm, max_dim_mm)
        .run();
    // This has to be read before another insert, update or delete runs on the connection, since
    // SQLite keeps the row count of the latest one only.
    return conn().changes();
  } catch (const std::exception& e) {
    warn("removing oversized templates", e);
    return 0;
  }
}

// Builds templates from accepted feedback in two stages: all rows are read and converted first,
// then written in one transaction. A failure while reading therefore writes nothing.
long long LearningDB::migrate_feedback_to_shape_templates(OptPurpose purpose, double min_area_mm2, int max_records,
                                                          double weight, bool skip_if_exists) {
  // Without a purpose, a single template of any purpose is enough to stop the migration.
  if (skip_if_exists && get_shape_template_count(purpose) > 0) return 0;
  std::vector<ShapeTemplate> rows;
  try {
    // A purpose that is not listed is treated as no filter, so feedback of all purposes is read.
    const bool by_purpose = purpose && is_purpose(*purpose);
    SqliteStatement q = conn().prepare(
        by_purpose ? "SELECT area_mm2, aspect_ratio, n_vertices, fill_ratio, purpose FROM feedback"
                     " WHERE label = 'accept' AND area_mm2 >= ? AND purpose = ? ORDER BY id DESC LIMIT ?"
                   : "SELECT area_mm2, aspect_ratio, n_vertices, fill_ratio, purpose FROM feedback"
                     " WHERE label = 'accept' AND area_mm2 >= ? ORDER BY id DESC LIMIT ?");
    // The position of the LIMIT parameter depends on the query: it is the third with a purpose and
    // the second without, hence the running index.
    int i = 0;
    q.bind(++i, min_area_mm2);
    if (by_purpose) q.bind(++i, *purpose);
    q.bind(++i, max_records);
    while (q.step()) {
      std::optional<ShapeTemplate> t = template_from_feedback(q.column_double(0), q.column_double(1),
                                                             static_cast<int>(q.column_int(2)), q.column_double(3));
      // The LIMIT has already counted this row, so skipped feedback makes the result smaller than
      // max_records; older rows are not fetched to fill the gap.
      if (!t) continue;
      t->purpose = normalize_purpose(q.column_text(4));
      t->weight = weight;
      t->source = "migrated";
      rows.push_back(std::move(*t));
    }
  } catch (const std::exception& e) {
    warn("reading accepted feedback for templates", e);
    return 0;
  }
  return insert_templates(conn(), rows, iso_local_now(), "writing templates from feedback");
}

// Collects a template and an accept row from each usable sample, then writes the two sets in
// separate transactions, the accepts first. The answer counts the templates only, so it can be 0
// although accepts were written.
long long LearningDB::import_dxfprj_training(const std::vector<LearningSample>& training_data,
                                             std::string_view purpose_in, std::string_view source_label,
                                             double weight) {
  if (training_data.empty()) return 0;
  const std::string now = iso_local_now();
  const std::string purpose = normalize_purpose(purpose_in);
  std::vector<ShapeTemplate> rows;
  std::vector<std::pair<CandidateFeatures, bool>> accepts;  // features, manual
  for (const LearningSample& sample : training_data) {
    try {
      std::optional<SampleShape> s = template_from_sample(sample);
      if (!s) continue;
      const bool manual = sample.source == "manual";
      ShapeTemplate t = s->shape;
      t.purpose = purpose;
      // Manual samples get a fixed weight of 3.0 whatever the caller passed; the weight argument
      // applies to the others.
      t.weight = manual ? 3.0 : weight;
      t.source = std::string(source_label);
      rows.push_back(t);

      CandidateFeatures f;
      f.area_mm2 = t.area_mm2;
      f.n_vertices = t.n_vertices;
      f.fill_ratio = t.fill_ratio;
      f.aspect_ratio = t.aspect_ratio;
      f.cx = s->position.x;
      f.cy = s->position.y;
      accepts.emplace_back(f, manual);
    } catch (const std::exception& e) {
      warn("importing a learning sample", e);
    }
  }
  // The accept rows go in one commit (one sync of the file instead of one
  // per sample); they stay when the template write below fails.
  try {
    // A SqliteTransaction opened on this connection while this one is active becomes a savepoint,
    // so inner operations can keep their own transaction and still share the single commit.
    SqliteTransaction tx(conn());
    for (const auto& [f, manual] : accepts) {
      // The inner try keeps an exception from one accept from ending the loop, so the others still
      // reach the commit.
      try {
        record_feedback(0, "accept", f, "", purpose, manual ? "manual" : "click");
      } catch (const std::exception& e) {
        warn("importing a learning sample", e);
      }
    }
    tx.commit();
  } catch (const std::exception& e) {
    warn("writing imported accepts", e);
  }
  return insert_templates(conn(), rows, now, "writing imported templates");
}

// Deletes templates only when both sides are below the limit: with a limit of 100, a 60 by 40
// shape goes but a 60 by 3000 one stays. The listed sources are spared at any size, whereas rows
// marked "migrated" can be removed. NULL needs its own test because NULL NOT IN (...) is not true
// in SQL, and such rows would otherwise be kept.
long long LearningDB::cleanup_paper_scale_templates(double min_dim_mm, OptPurpose purpose) {
  try {
    const bool by_purpose = purpose && is_purpose(*purpose);
    std::string sql =
        "DELETE FROM shape_templates WHERE width_mm < ? AND height_mm < ?"
        " AND (source IS NULL OR source NOT IN ('manual', 'click', 'auto', 'dxfprj_import'))";
    if (by_purpose) sql += " AND purpose = ?";
    SqliteStatement q = conn().prepare(sql);
    q.bind(1, min_dim_mm).bind(2, min_dim_mm);
    if (by_purpose) q.bind(3, *purpose);
    q.run();
    return conn().changes();
  } catch (const std::exception& e) {
    warn("removing paper-size templates", e);
    return 0;
  }
}

}  // namespace korvane
