// Feedback rows of the learning store and the queries over them.
#include "core/format/number_format.h"
#include "core/learning/learned_statistics.h"
#include "core/learning/learning_vocabulary.h"
#include "io/learning/learning_db.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// Used by the queries that answer a neutral value: the exception ends here as a log line, so
// callers cannot tell a failure from an empty result.
void warn(const char* what, const std::exception& e) { qWarning("learning store: %s failed: %s", what, e.what()); }

// A given purpose that is not one of PURPOSES.
bool unlisted(OptPurpose purpose) { return purpose && !is_purpose(*purpose); }

}  // namespace

// Nothing is caught here, because store_now in the writer reads the SqliteError code to tell a
// held lock, which is retried, from a refused write.
void LearningDB::record_feedback(long long entity_id, std::string_view label, const CandidateFeatures& f,
                                 std::string_view dxf_hash, std::string_view purpose, std::string_view source) {
  // Values are bound by position, so the column list, the 19 placeholders and the bind_all
  // arguments must keep the same order; a new column has to be added to all three.
  conn()
      .prepare(
          "INSERT INTO feedback (timestamp, dxf_hash, entity_id, label, area_mm2, n_vertices, fill_ratio,"
          " aspect_ratio, convexity, has_room_text, has_window_text, wall_layer_ratio, neighbor_count,"
          " drawing_type, layer_name, cx, cy, purpose, source)"
          " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .bind_all(iso_local_now(), dxf_hash, entity_id, label, f.area_mm2, f.n_vertices, f.fill_ratio,
                f.aspect_ratio, f.convexity, f.has_room_text, f.has_window_text, f.wall_layer_ratio,
                f.neighbor_count, f.drawing_type, f.layer_name, f.cx, f.cy, normalize_purpose(purpose),
                normalize_feedback_source(source))
      .run();
}

// A purpose outside PURPOSES is not refused here but compared as it is, and record_feedback never
// stores such a name. Errors reach the caller, and without ORDER BY the row order is not fixed.
std::vector<TrainingRow> LearningDB::get_training_data(OptPurpose purpose) {
  std::string sql =
      "SELECT label, area_mm2, n_vertices, fill_ratio, aspect_ratio, convexity, has_room_text,"
      " has_window_text, wall_layer_ratio, neighbor_count, drawing_type, source FROM feedback";
  if (purpose) sql += " WHERE purpose = ?";
  SqliteStatement q = conn().prepare(sql);
  if (purpose) q.bind(1, *purpose);
  std::vector<TrainingRow> rows;
  while (q.step()) {
    // The column numbers below follow the SELECT list, counted from 0; bind positions count from
    // 1.
    TrainingRow r;
    r.label = q.column_text(0);
    r.area_mm2 = q.column_double(1);
    r.n_vertices = static_cast<int>(q.column_int(2));
    r.fill_ratio = q.column_double(3);
    r.aspect_ratio = q.column_double(4);
    r.convexity = q.column_double(5);
    r.has_room_text = static_cast<int>(q.column_int(6));
    r.has_window_text = static_cast<int>(q.column_int(7));
    r.wall_layer_ratio = q.column_double(8);
    r.neighbor_count = static_cast<int>(q.column_int(9));
    // A NULL drawing type is read as 4, as in find_similar_at_position; without the test it could
    // not be told from a stored number.
    r.drawing_type = q.is_null(10) ? 4 : static_cast<int>(q.column_int(10));
    r.source = q.column_text(11);
    rows.push_back(std::move(r));
  }
  return rows;
}

// Only labels that have rows appear in the map, so a caller must expect "accept" or "reject" to be
// absent; get_purpose_breakdown fills in zeros instead.
std::map<std::string, long long> LearningDB::get_label_counts(OptPurpose purpose) {
  std::string sql = "SELECT label, COUNT(*) FROM feedback";
  if (purpose) sql += " WHERE purpose = ?";
  sql += " GROUP BY label";
  SqliteStatement q = conn().prepare(sql);
  if (purpose) q.bind(1, *purpose);
  std::map<std::string, long long> counts;
  while (q.step()) counts[q.column_text(0)] = q.column_int(1);
  return counts;
}

std::map<std::string, std::map<std::string, long long>> LearningDB::get_purpose_breakdown() {
  std::map<std::string, std::map<std::string, long long>> out;
  // The zeros go in first because GROUP BY gives no row for an empty group; the query then
  // overwrites them and adds purposes or labels not listed here.
  for (std::string_view p : PURPOSES) out[std::string(p)] = {{"accept", 0}, {"reject", 0}};
  SqliteStatement q = conn().prepare("SELECT purpose, label, COUNT(*) FROM feedback GROUP BY purpose, label");
  while (q.step()) out[q.column_text(0)][q.column_text(1)] = q.column_int(2);
  return out;
}

// Works in two stages: SQL picks the rows in the square around the point, then the loop keeps
// those inside the circle. An unlisted purpose drops the purpose filter instead of giving an empty
// answer, and a failure gives an empty list.
std::vector<PositionMatch> LearningDB::find_similar_at_position(double cx, double cy, double radius,
                                                                std::optional<double> area_mm2,
                                                                double area_tolerance, std::string_view dxf_hash,
                                                                OptPurpose purpose) {
  try {
    // The unary plus keeps the planner on the position index: the other
    // conditions are equalities that would otherwise win, though the
    // bounding square is what narrows the search.
    std::string sql =
        "SELECT label, cx, cy, area_mm2, entity_id, timestamp, drawing_type, purpose FROM feedback"
        " WHERE cx BETWEEN ? AND ? AND cy BETWEEN ? AND ?";
    const bool by_hash = !dxf_hash.empty();
    const bool by_area = area_mm2 && *area_mm2 > 0.0;
    const bool by_purpose = purpose && is_purpose(*purpose);
    if (by_hash) sql += " AND +dxf_hash = ?";
    if (by_area) sql += " AND area_mm2 BETWEEN ? AND ?";
    if (by_purpose) sql += " AND +purpose = ?";
    SqliteStatement q = conn().prepare(sql);
    int i = 0;
    q.bind_all(cx - radius, cx + radius, cy - radius, cy + radius);
    // bind_all has filled parameters 1 to 4, so the next ++i gives 5. The optional binds must come
    // in the order in which their conditions were appended.
    i = 4;
    if (by_hash) q.bind(++i, dxf_hash);
    if (by_area) {
      // The window is relative to the area: 10 mm² with a tolerance of 0.3 accepts 7 to 13 mm².
      q.bind(++i, *area_mm2 * (1.0 - area_tolerance));
      q.bind(++i, *area_mm2 * (1.0 + area_tolerance));
    }
    if (by_purpose) q.bind(++i, *purpose);

    std::vector<PositionMatch> out;
    while (q.step()) {
      PositionMatch m;
      m.cx = q.column_double(1);
      m.cy = q.column_double(2);
      m.distance = std::hypot(m.cx - cx, m.cy - cy);
      // Removes the corners of the square: with radius 2000, a row offset by (1500, 1500) passes
      // the SQL but lies about 2121 away. The negated form also drops a NaN distance.
      if (!(m.distance <= radius)) continue;
      m.label = q.column_text(0);
      m.area_mm2 = q.column_double(3);
      m.entity_id = q.column_int(4);
      m.timestamp = q.column_text(5);
      m.drawing_type = q.is_null(6) ? 4 : static_cast<int>(q.column_int(6));
      m.purpose = q.column_text(7);
      out.push_back(std::move(m));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const PositionMatch& a, const PositionMatch& b) { return a.distance < b.distance; });
    return out;
  } catch (const std::exception& e) {
    warn("position search", e);
    return {};
  }
}

// The area tolerance is 0.5 here, wider than the search's default, so 10 mm² is compared with rows
// of 5 to 15 mm². The empty hash lets rows of every drawing vote, and a failed search arrives as
// an empty list.
double LearningDB::get_position_score(double cx, double cy, double radius, std::optional<double> area_mm2,
                                      OptPurpose purpose) {
  const std::vector<PositionMatch> rows = find_similar_at_position(cx, cy, radius, area_mm2, 0.5, "", purpose);
  return position_score(rows, radius);
}

// An unlisted purpose answers 0 without a query, whereas no purpose counts the label over the
// whole table.
long long LearningDB::get_purpose_count(OptPurpose purpose, std::string_view label) {
  if (unlisted(purpose)) return 0;
  try {
    SqliteStatement q = conn().prepare(purpose ? "SELECT COUNT(*) FROM feedback WHERE label = ? AND purpose = ?"
                                               : "SELECT COUNT(*) FROM feedback WHERE label = ?");
    q.bind(1, label);
    if (purpose) q.bind(2, *purpose);
    return q.step() ? q.column_int(0) : 0;
  } catch (const std::exception& e) {
    warn("purpose count", e);
    return 0;
  }
}

AreaStats LearningDB::get_area_stats(OptPurpose purpose) {
  try {
    // "unspecified" is treated like no purpose, as is an unlisted name: the statistics then cover
    // all templates with a positive area, not just those stored as "unspecified".
    const bool by_purpose = purpose && is_purpose(*purpose) && *purpose != "unspecified";
    SqliteStatement q = conn().prepare(
        by_purpose ? "SELECT area_mm2 FROM shape_templates WHERE purpose = ? AND area_mm2 > 0 ORDER BY area_mm2"
                   : "SELECT area_mm2 FROM shape_templates WHERE area_mm2 > 0 ORDER BY area_mm2");
    if (by_purpose) q.bind(1, *purpose);
    std::vector<double> areas;
    while (q.step()) areas.push_back(q.column_double(0));
    return area_stats_of(areas);
  } catch (const std::exception& e) {
    warn("template area statistics", e);
    return {};
  }
}

std::vector<double> LearningDB::get_accept_areas(OptPurpose purpose, std::size_t max_count) {
  if (unlisted(purpose)) return {};
  try {
    // Sorted here rather than by SQLite: about twice as fast over 100,000 rows.
    SqliteStatement q = conn().prepare(
        purpose ? "SELECT area_mm2 FROM feedback WHERE label = 'accept' AND area_mm2 > 0 AND purpose = ?"
                : "SELECT area_mm2 FROM feedback WHERE label = 'accept' AND area_mm2 > 0");
    if (purpose) q.bind(1, *purpose);
    std::vector<double> areas;
    while (q.step()) areas.push_back(q.column_double(0));
    // Must come before the thinning, which is handed an ascending list; the query itself returns
    // the rows in no fixed order.
    std::sort(areas.begin(), areas.end());
    return thin_ascending(std::move(areas), max_count);
  } catch (const std::exception& e) {
    warn("accepted areas", e);
    return {};
  }
}

// An unlisted purpose is ignored, so the counts then span all purposes. Rows with an empty layer
// name are left out, and so are NULL names, since NULL != '' is not true in SQL.
std::map<std::string, long long> LearningDB::get_layer_freq(OptPurpose purpose, std::string_view label) {
  try {
    const bool by_purpose = purpose && is_purpose(*purpose);
    std::string sql = "SELECT layer_name, COUNT(*) FROM feedback WHERE label = ? AND layer_name != ''";
    if (by_purpose) sql += " AND purpose = ?";
    sql += " GROUP BY layer_name";
    SqliteStatement q = conn().prepare(sql);
    q.bind(1, label);
    if (by_purpose) q.bind(2, *purpose);
    std::map<std::string, long long> out;
    while (q.step()) out[q.column_text(0)] = q.column_int(1);
    return out;
  } catch (const std::exception& e) {
    warn("layer frequencies", e);
    return {};
  }
}

std::vector<AcceptRecord> LearningDB::get_accept_records_by_hash(std::string_view dxf_hash, OptPurpose purpose,
                                                                 int max_count) {
  // An empty hash ends the call here; otherwise it would match the rows recorded without a hash,
  // which may come from different drawings.
  if (dxf_hash.empty() || unlisted(purpose)) return {};
  try {
    std::string sql =
        "SELECT cx, cy, area_mm2, purpose, entity_id, timestamp FROM feedback"
        " WHERE dxf_hash = ? AND label = 'accept' AND (cx != 0 OR cy != 0)";
    if (purpose) sql += " AND purpose = ?";
    // The highest ids come first, so the limit keeps the latest rows. SQLite reads a negative
    // LIMIT as no limit, and 0 returns nothing.
    sql += " ORDER BY id DESC LIMIT ?";
    SqliteStatement q = conn().prepare(sql);
    int i = 0;
    q.bind(++i, dxf_hash);
    if (purpose) q.bind(++i, *purpose);
    q.bind(++i, max_count);
    std::vector<AcceptRecord> out;
    while (q.step()) {
      AcceptRecord r;
      r.cx = q.column_double(0);
      r.cy = q.column_double(1);
      r.area_mm2 = q.column_double(2);
      r.purpose = q.column_text(3);
      // Gives rows with an empty purpose the same name that record_feedback uses for unknown ones.
      if (r.purpose.empty()) r.purpose = "unspecified";
      r.entity_id = q.column_int(4);
      r.timestamp = q.column_text(5);
      out.push_back(std::move(r));
    }
    return out;
  } catch (const std::exception& e) {
    warn("accepted figures of a drawing", e);
    return {};
  }
}

std::vector<PointF> LearningDB::get_learned_endpoints(OptPurpose purpose, int max_count,
                                                      std::optional<std::string_view> dxf_hash) {
  if (unlisted(purpose)) return {};
  try {
    // An empty hash counts as none and searches all drawings, unlike in
    // get_accept_records_by_hash, where it gives an empty list.
    const bool by_hash = dxf_hash && !dxf_hash->empty();
    // Only a centroid of exactly (0, 0) is skipped; a row at (0, 5) stays, because one coordinate
    // differs from zero.
    std::string sql = "SELECT cx, cy FROM feedback WHERE label = 'accept' AND (cx != 0 OR cy != 0)";
    if (purpose) sql += " AND purpose = ?";
    if (by_hash) sql += " AND dxf_hash = ?";
    sql += " ORDER BY id DESC LIMIT ?";
    SqliteStatement q = conn().prepare(sql);
    int i = 0;
    // The purpose is bound before the hash here, the reverse of get_accept_records_by_hash,
    // because the conditions were appended in that order.
    if (purpose) q.bind(++i, *purpose);
    if (by_hash) q.bind(++i, *dxf_hash);
    q.bind(++i, max_count);
    std::vector<PointF> out;
    while (q.step()) out.push_back({q.column_double(0), q.column_double(1)});
    return out;
  } catch (const std::exception& e) {
    warn("learned end points", e);
    return {};
  }
}

}  // namespace korvane
