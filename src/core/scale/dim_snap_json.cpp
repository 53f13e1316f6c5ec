/*
 * Converts the record of a snapped figure to JSON and back. Writing gives each edge and each
 * record field its key, with null for an optional value that is absent. Reading is strict about
 * structure and lenient about single values: a wrongly shaped edge list or corner list rejects the
 * whole record, while a missing or mistyped scalar leaves the field at its default. The key
 * strings are repeated in both directions, so a renamed key must change in both functions or its
 * value is lost on reading.
 */
#include "core/scale/dim_snap_json.h"

#include <cmath>

namespace korvane {

using Json = nlohmann::ordered_json;

namespace {

Json points_json(const PointList& pts) {
  Json out = Json::array();
  for (const PointF& p : pts) out.push_back(Json::array({p.x, p.y}));
  return out;
}

// Stores the number before testing that it is finite; a missing or non-numeric key leaves `out`
// untouched, so callers preload it with the default.
bool number_at(const Json& obj, const char* key, double& out) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return false;
  out = it->get<double>();
  return std::isfinite(out);
}

std::optional<double> optional_number(const Json& obj, const char* key) {
  double v = 0.0;
  return number_at(obj, key, v) ? std::optional<double>(v) : std::nullopt;
}

// Appends to `out` and may leave it partly filled on failure, so the caller drops the whole record
// then. Elements past the second are ignored: [1, 2, 9] reads as (1, 2).
bool points_from(const Json& v, PointList& out) {
  if (!v.is_array()) return false;
  for (const Json& p : v) {
    if (!p.is_array() || p.size() < 2 || !p[0].is_number() || !p[1].is_number()) return false;
    out.push_back({p[0].get<double>(), p[1].get<double>()});
  }
  return true;
}

}  // namespace

// The JSON type keeps insertion order, so the order of these assignments is the key order of the
// output.
Json dim_snap_to_json(const DimSnapResult& r) {
  Json edges = Json::array();
  for (const DimSnapEdge& e : r.edges) {
    Json j;
    j["edge"] = e.edge;
    j["letter"] = e.letter;
    j["axis"] = std::string(1, e.axis);
    j["before_raw"] = e.before_raw;
    j["after_raw"] = e.after_raw;
    // Null reads back as none because it is not a number, which keeps "no label" distinct from a
    // label of 0.
    j["label_mm"] = e.label_mm ? Json(*e.label_mm) : Json(nullptr);
    j["read_mm"] = e.read_mm ? Json(*e.read_mm) : Json(nullptr);
    j["sf"] = e.sf ? Json(*e.sf) : Json(nullptr);
    j["text_xy"] = e.text_xy ? Json::array({e.text_xy->x, e.text_xy->y}) : Json(nullptr);
    j["applied"] = e.applied;
    edges.push_back(std::move(j));
  }
  Json out;
  out["edges"] = std::move(edges);
  out["orig_points"] = points_json(r.orig_points);
  out["orig_area_raw"] = r.orig_area_raw;
  out["area_raw"] = r.area_raw;
  out["moved_max_raw"] = r.moved_max_raw;
  out["sf"] = r.sf;
  out["applied_at"] = r.applied_at;
  return out;
}

// An empty object is accepted and yields a record without edges or corners and with `sf` 1.0.
std::optional<DimSnapResult> dim_snap_from_json(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  DimSnapResult r;
  if (const auto it = j.find("edges"); it != j.end()) {
    if (!it->is_array()) return std::nullopt;
    for (const Json& e : *it) {
      if (!e.is_object()) return std::nullopt;
      DimSnapEdge edge;
      double v = 0.0;
      // The cast drops any fraction, so 2.9 becomes edge 2.
      if (number_at(e, "edge", v)) edge.edge = static_cast<int>(v);
      if (const auto l = e.find("letter"); l != e.end() && l->is_string()) edge.letter = l->get<std::string>();
      // The emptiness test must precede taking the first character; otherwise the axis stays 'x'.
      if (const auto a = e.find("axis"); a != e.end() && a->is_string() && !a->get<std::string>().empty()) {
        edge.axis = a->get<std::string>()[0];
      }
      number_at(e, "before_raw", edge.before_raw);
      number_at(e, "after_raw", edge.after_raw);
      edge.label_mm = optional_number(e, "label_mm");
      edge.read_mm = optional_number(e, "read_mm");
      edge.sf = optional_number(e, "sf");
      if (const auto t = e.find("text_xy"); t != e.end() && t->is_array() && t->size() >= 2 && (*t)[0].is_number() &&
                                            (*t)[1].is_number()) {
        edge.text_xy = PointF{(*t)[0].get<double>(), (*t)[1].get<double>()};
      }
      if (const auto a = e.find("applied"); a != e.end() && a->is_boolean()) edge.applied = a->get<bool>();
      r.edges.push_back(std::move(edge));
    }
  }
  if (const auto it = j.find("orig_points"); it != j.end() && !points_from(*it, r.orig_points)) return std::nullopt;
  number_at(j, "orig_area_raw", r.orig_area_raw);
  number_at(j, "area_raw", r.area_raw);
  number_at(j, "moved_max_raw", r.moved_max_raw);
  // Set again on failure because `number_at` may already have stored a non-finite value.
  if (!number_at(j, "sf", r.sf)) r.sf = 1.0;
  if (const auto a = j.find("applied_at"); a != j.end() && a->is_string()) r.applied_at = a->get<std::string>();
  return r;
}

}  // namespace korvane
