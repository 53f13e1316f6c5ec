/*
 * Turns the state of an open canvas into one JSON project document, writes it to disk, and turns
 * parts of such a document back into objects. On saving, build walks the entities once to fill
 * several parallel lists, then adds settings, groups, shapes and annotations through the
 * _serialize helpers; save dumps the result and can append the drawing itself as base64. The
 * _deserialize helpers mirror the writers but tolerate damage: a wrongly typed field takes a
 * default and an unusable record is dropped. Json keeps its keys in the order they are inserted,
 * so the order of assignments is the order in the file.
 */
#include "io/project/project_serializer.h"

#include "core/canvas/distance_records.h"
#include "core/figures/edit_diff.h"
#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/format/project_info_json.h"
#include "core/platform/app_version.h"
#include "core/scale/dim_snap_json.h"
#include "core/tools/room_finish.h"
#include "core/tools/unfold.h"
#include "io/platform/atomic_file.h"
#include "io/reader/drawing_file_check.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QLoggingCategory>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>
#include <unordered_map>
#include <unordered_set>

Q_LOGGING_CATEGORY(lcProjectFile, "Korvane")

namespace korvane {

using Json = ProjectSerializer::Json;
namespace fs = std::filesystem;

namespace {

double r1(double v) { return round_to_decimals(v, 1); }
double r2(double v) { return round_to_decimals(v, 2); }

Json point_json(const PointF& p) { return Json::array({p.x, p.y}); }
// With a decimals argument the coordinates are rounded, which fingerprints (1 decimal) and
// training data (2 decimals) use. The overload without it keeps the full doubles, for geometry
// that has to come back unchanged.
Json point_json(const PointF& p, int decimals) {
  return Json::array({round_to_decimals(p.x, decimals), round_to_decimals(p.y, decimals)});
}
Json points_json(const PointList& pts, int decimals) {
  // Starting from an explicit array makes an empty list come out as [], where a
  // default-constructed Json would be null.
  Json out = Json::array();
  for (const PointF& p : pts) out.push_back(point_json(p, decimals));
  return out;
}
Json points_json(const PointList& pts) {
  Json out = Json::array();
  for (const PointF& p : pts) out.push_back(point_json(p));
  return out;
}
// Appends a key known not to be present yet: the object's own insert
// searches its keys one by one, which large maps cannot afford.
void object_append(Json& obj, std::string key, Json value) {
  // Reaches past the ordered map to the vector it is built on and appends there without a lookup.
  // A key already in the object would end up in it twice, so the caller has to guarantee that it
  // is new.
  auto& items = obj.get_ref<Json::object_t&>();
  items.Container::emplace_back(std::move(key), std::move(value));
}

Json color_json(const Color& c) { return Json::array({c.r, c.g, c.b}); }

// The _or readers treat a missing key and a value of the wrong type alike: both give the fallback
// and neither throws.
double number_or(const Json& obj, const char* key, double fallback) {
  const auto it = obj.find(key);
  return it != obj.end() && it->is_number() ? it->get<double>() : fallback;
}
long long integer_or(const Json& obj, const char* key, long long fallback) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return fallback;
  // A whole number may have been stored as a float, so it is cut toward zero: 7.9 gives 7. The
  // 9e18 bound stays below the largest long long (about 9.22e18), because casting a double beyond
  // that range is undefined.
  if (it->is_number_float()) {
    const double v = it->get<double>();
    return std::isfinite(v) && std::abs(v) < 9e18 ? static_cast<long long>(v) : fallback;
  }
  return it->get<long long>();
}
bool flag_or(const Json& obj, const char* key, bool fallback) {
  const auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() ? it->get<bool>() : fallback;
}
std::string text_or(const Json& obj, const char* key, std::string fallback) {
  const auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : fallback;
}
std::optional<PointF> point_from(const Json& v) {
  // Needs two leading numbers; further elements are ignored, so [1, 2, 3] reads as the point (1,
  // 2).
  if (!v.is_array() || v.size() < 2 || !v[0].is_number() || !v[1].is_number()) return std::nullopt;
  return PointF{v[0].get<double>(), v[1].get<double>()};
}
std::optional<Color> color_from(const Json& v) {
  if (!v.is_array() || v.size() < 3) return std::nullopt;
  for (int i = 0; i < 3; ++i) {
    if (!v[i].is_number()) return std::nullopt;
  }
  // Fractions are cut before clamping: 12.7 becomes 12, 300 becomes 255 and -5 becomes 0.
  const auto channel = [&](int i) { return std::clamp(static_cast<int>(v[i].get<double>()), 0, 255); };
  return Color{channel(0), channel(1), channel(2)};
}

// Local time "2026-12-26T18:37:10" with ".123456" when the microseconds are not 0.
std::string local_timestamp() {
  // The seconds and the fraction come from this one clock reading. Two readings could fall on
  // either side of a second boundary and pair a fraction with the wrong second.
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out(buf);
  if (micros > 0) {
    char frac[16];
    // Padded to six digits so that the text reads as a decimal fraction: 42 microseconds must give
    // .000042, not .42.
    std::snprintf(frac, sizeof frac, ".%06lld", static_cast<long long>(micros));
    out += frac;
  }
  return out;
}

// Adds the keys that measure groups and manual groups share, and only where they differ from the
// plain case. A missing key therefore means no deduction, zero thickness, zero slope or no
// repetition; a repeat of 0 or 1 is not written.
Json group_keys(Json out, bool deduct, int repeat, double thickness, double slope) {
  if (deduct) out["deduct"] = true;
  if (thickness != 0.0) out["thickness_mm"] = thickness;
  if (slope != 0.0) out["slope_ratio"] = slope;
  if (repeat >= 2) out["repeat"] = repeat;
  return out;
}

Json measure_groups_json(const std::vector<MeasureGroup>& groups) {
  Json out = Json::array();
  for (const MeasureGroup& g : groups) {
    Json rec{{"id", g.id}, {"name", g.name}, {"floor", g.floor}};
    out.push_back(group_keys(std::move(rec), g.deduct, g.repeat, g.thickness_mm, g.slope_ratio));
  }
  return out;
}

Json manual_groups_json(const std::vector<ManualGroup>& groups) {
  Json out = Json::array();
  for (const ManualGroup& g : groups) {
    Json rec{{"id", g.id}, {"name", g.name}};
    out.push_back(group_keys(std::move(rec), g.deduct, g.repeat, g.thickness_mm, g.slope_ratio));
  }
  return out;
}

// Each record already carries its JSON in fields and is copied out as it stands; null entries are
// skipped.
Json unfold_json(const std::vector<std::shared_ptr<UnfoldRecord>>& list) {
  Json out = Json::array();
  for (const auto& rec : list) {
    if (rec) out.push_back(rec->fields);
  }
  return out;
}

// Pairs the id with a fingerprint of the figure's content, so that a record can be checked against
// the figure and not by number alone.
Json id_record(const DrawingEntity& e) {
  return Json{{"id", e.entity_id}, {"fp", ProjectSerializer::_entity_fingerprint(e)}};
}

Json measured_region_record(const DrawingEntity& e) {
  // Coordinates, area and basis as they are: the reopened figure is the
  // same figure with the same calculation basis, not one rebuilt from
  // rounded points.
  Json r;
  // A lone point is dropped and an empty array written, so points holds either nothing or at least
  // two points. The centroid below still tells where the figure lies.
  r["points"] = e.points.size() < 2 ? Json::array() : points_json(e.points);
  r["area"] = e.area;
  r["cx"] = e.centroid.x;
  r["cy"] = e.centroid.y;
  r["entity_type"] = e.entity_type;
  r["layer"] = e.layer;
  r["measure_group"] = e.measure_group;
  r["is_composed"] = e.is_composed;
  r["subtract"] = static_cast<bool>(e.subtract);
  r["color"] = color_json(e.color);
  r["text_label"] = e.text().text_label;
  if (e.extra().dim_snap) r["dim_snap"] = dim_snap_to_json(*e.extra().dim_snap);
  if (e.formula) r["formula"] = ProjectSerializer::_formula_json(*e.formula);
  // Bulges pair with points by index, so a list of another length is left out instead of being
  // attached to the wrong edges.
  if (e._bulge_vals && e._bulge_vals->size() == e.points.size()) r["bulges"] = *e._bulge_vals;
  // Ring ends are running totals into points: two rings of four points each give {4, 8}. They are
  // written only when there is more than one ring and the last end equals the point count, since
  // otherwise the split would not fit the points saved above.
  if (e.extra().hatch_ring_ends && e.extra().hatch_ring_ends->size() > 1 &&
      e.extra().hatch_ring_ends->back() == static_cast<int>(e.points.size())) {
    const std::vector<int>& ends = *e.extra().hatch_ring_ends;
    // When the hole flags do not match the rings one to one, each ring is written as not a hole,
    // which keeps the two arrays equally long.
    const bool fits = e.extra().hatch_ring_holes && e.extra().hatch_ring_holes->size() == ends.size();
    Json holes = Json::array();
    for (std::size_t i = 0; i < ends.size(); ++i) holes.push_back(fits ? static_cast<bool>((*e.extra().hatch_ring_holes)[i]) : false);
    r["hatch_ring_ends"] = ends;
    r["hatch_ring_holes"] = holes;
  }
  return r;
}

// Selected, non-deleted figures in figure-number order (list order when the
// numbering fails), composed regions already stood for by a measured region
// at the same whole-unit centroid passed over.
Json measured_regions_json(CanvasModel& view) {
  // Whole-unit rounding lets two centroids that differ slightly still match: (100.4, 50.2) and
  // (99.8, 49.9) both become (100, 50). The set must be complete before the output loop, because a
  // composed region may stand before its measured one in the list.
  std::set<std::pair<double, double>> measured_at;
  for (const EntityPtr& e : view.entities) {
    if (e->selected && !e->deleted && e->is_measured_region) {
      measured_at.emplace(round_to_decimals(e->centroid.x, 0), round_to_decimals(e->centroid.y, 0));
    }
  }
  std::vector<std::pair<long long, const DrawingEntity*>> order;
  try {
    const FigureNumberMap numbers = view.figure_number_map();
    for (const EntityPtr& e : view.entities) {
      if (!e->selected || e->deleted) continue;
      const auto it = numbers.find(e.get());
      // A figure without a number gets the largest key and so sorts behind the numbered ones. The
      // stable sort keeps such ties in list order.
      order.emplace_back(it != numbers.end() ? it->second : LLONG_MAX, e.get());
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  } catch (const std::exception&) {
    // The failure may come after some entries were added, so the list is emptied first; otherwise
    // those figures would be saved twice.
    order.clear();
    for (const EntityPtr& e : view.entities) {
      if (e->selected && !e->deleted) order.emplace_back(0, e.get());
    }
  }
  Json out = Json::array();
  int left_out = 0;
  for (const auto& [_, e] : order) {
    if (e->is_composed && !e->is_measured_region &&
        measured_at.contains({round_to_decimals(e->centroid.x, 0), round_to_decimals(e->centroid.y, 0)})) {
      continue;
    }
    // With fewer than two points and a centroid that rounds to the origin, nothing is left to
    // locate the figure by. It is counted for the warning below and does not stop the save.
    if (e->points.size() < 2 && r2(e->centroid.x) == 0.0 && r2(e->centroid.y) == 0.0) {
      ++left_out;
      continue;
    }
    out.push_back(measured_region_record(*e));
  }
  if (left_out > 0) {
    qCWarning(lcProjectFile).noquote() << "ProjectSerializer.save: " + QString::number(left_out) +
                                              " selected entities could not be saved to measured_regions (no "
                                              "points and no centroid)";
  }
  return out;
}

std::string source_type_of(const DrawingEntity& e) {
  // The same id range means different things for the two kinds: 920000 is "composed" on a composed
  // figure but "edit_line" on any other. Composed figures become "inferred" from 950000 up.
  if (e.is_composed) return e.entity_id >= 950000 ? "inferred" : "composed";
  return e.entity_id >= 900000 ? "edit_line" : "primitive";
}

Json settings_json(const CanvasModel& v) {
  Json s;
  s["label_font_size"] = v._label_font_size;
  s["label_decimals"] = v._label_decimals;
  s["manual_dp"] = v._manual_dp;
  s["dist_dp"] = v._dist_dp;
  s["dist_unit"] = v._dist_unit;
  s["dist_label_mode"] = v._dist_label_mode;
  s["dist_font_size"] = v._dist_font_size;
  s["color_dim"] = v._color_dim;
  return s;
}

Json annotation_json(const TextAnnotation& a) {
  Json r;
  r["ann_id"] = a.ann_id;
  r["x"] = a.x;
  r["y"] = a.y;
  r["text"] = a.text;
  r["font_size"] = a.font_size;
  r["color"] = color_json(a.color);
  r["bold"] = a.bold;
  // Deleted annotations are saved too, with this flag, so they come back as deleted instead of
  // vanishing from the list.
  r["deleted"] = a.deleted;
  return r;
}

Json scale_zones_json(const std::vector<ScaleZone>& zones) {
  Json out = Json::array();
  for (const ScaleZone& z : zones) {
    Json r;
    // Stored as two opposite corners, not as a corner and a size: x 10, y 20, width 30, height 40
    // gives [10, 20, 40, 60]. A reader has to subtract to get the size back.
    r["rect"] = Json::array({z.rect.x, z.rect.y, z.rect.x + z.rect.width, z.rect.y + z.rect.height});
    r["scale"] = z.scale;
    // The key is always present; null stands for a zone with no print scale set.
    r["print_scale"] = z.print_scale ? Json(*z.print_scale) : Json(nullptr);
    r["color"] = color_json(z.color);
    out.push_back(std::move(r));
  }
  return out;
}

// Writes `bytes` as base64 in pieces, so a large drawing is never held
// encoded as a whole.
void write_base64(AtomicFile& file, const std::string& bytes) {
  // The piece size must stay a multiple of 3. Base64 turns 3 bytes into 4 characters, so a full
  // piece of 786432 bytes gives exactly 1048576 characters with no padding, and the pieces join
  // into one valid text. Another size would put '=' signs in the middle; only the last piece may
  // end in them.
  constexpr std::size_t kChunk = 3 * 256 * 1024;
  for (std::size_t pos = 0; pos < bytes.size(); pos += kChunk) {
    const std::size_t n = std::min(kChunk, bytes.size() - pos);
    // fromRawData wraps the bytes without copying them, which is enough here because toBase64
    // produces its own buffer before the wrapper goes away.
    const QByteArray encoded = QByteArray::fromRawData(bytes.data() + pos, static_cast<qsizetype>(n)).toBase64();
    file.write(std::string_view(encoded.constData(), static_cast<std::size_t>(encoded.size())));
  }
}

}  // namespace

// ---- fingerprints and records ----------------------------------------------------

Json ProjectSerializer::_entity_fingerprint(const DrawingEntity& e) {
  // Describes a figure by rounded content so that small numeric drift does not change the result:
  // areas 1234.56 and 1234.58 both give 1234.6. Changing a rounding or a key here makes new
  // fingerprints differ from those in projects already saved.
  Json fp;
  fp["type"] = e.entity_type;
  fp["layer"] = e.layer;
  fp["area"] = r1(e.area);
  Json pts = Json::array();
  // Only the first 12 points go in, which keeps records small for long outlines. Figures that
  // differ only from the 13th point on are told apart by area and centroid alone.
  const std::size_t n = std::min<std::size_t>(e.points.size(), 12);
  for (std::size_t i = 0; i < n; ++i) pts.push_back(point_json(e.points[i], 1));
  fp["pts"] = std::move(pts);
  fp["cx"] = r1(e.centroid.x);
  fp["cy"] = r1(e.centroid.y);
  if (e.is_composed && !e.source_ids.empty()) {
    // Sorted on a copy, so the entity keeps its own order and the fingerprint does not depend on
    // it: sources {7, 3} and {3, 7} give the same result.
    std::vector<long long> ids = e.source_ids;
    std::sort(ids.begin(), ids.end());
    fp["source_ids"] = ids;
    fp["is_composed"] = true;
  }
  return fp;
}

// Gives nothing for a mode other than the three known ones, and build then writes null for the
// rounding. An empty standard is recorded as "manual".
std::optional<Json> ProjectSerializer::_rounding_of(const CanvasModel& view) {
  const std::string& mode = view._rounding_mode;
  if (mode != "truncate" && mode != "ceil" && mode != "round") return std::nullopt;
  const std::string& std_key = view._rounding_std;
  Json r;
  r["mode"] = mode;
  r["sekisan_std"] = std_key.empty() ? "manual" : std_key;
  return r;
}

Json ProjectSerializer::_serialize_dist_groups(const DistanceGroupList& groups) {
  Json out = Json::array();
  int pos = 0;
  for (const auto& g : groups) {
    // The position counts null entries as well, so a default name or id follows the place in the
    // list: after one null entry, an unnamed group with id 0 is saved with id 2 and the name 計測2.
    ++pos;
    if (!g) continue;
    Json r;
    r["id"] = g->id != 0 ? g->id : static_cast<long long>(pos);
    r["name"] = g->name.empty() ? "計測" + std::to_string(pos) : g->name;
    r["color"] = color_json(g->color);
    r["summary_only"] = g->summary_only;
    r["subtract"] = g->subtract;
    // An unset deduct is written as false, so after a save and a load the difference between unset
    // and false is gone.
    r["deduct"] = g->deduct.value_or(false);
    Json segs = Json::array();
    for (const DistanceSegment& s : g->segments) {
      Json sr;
      sr["p1"] = point_json(s.p1);
      sr["p2"] = point_json(s.p2);
      sr["dist_mm"] = s.dist_mm;
      sr["label"] = s.label;
      sr["subtract"] = s.subtract;
      // The optional parts of a segment are written only when set, which keeps plain straight
      // segments short; the reader takes their absence as unset or false.
      if (s.part_kind) sr["part_kind"] = *s.part_kind;
      if (s.is_arc) sr["is_arc"] = true;
      if (s.arc) {
        sr["arc"] = Json{{"cx", s.arc->cx}, {"cy", s.arc->cy}, {"r", s.arc->r}, {"a1", s.arc->a1}, {"a2", s.arc->a2}};
      }
      segs.push_back(std::move(sr));
    }
    r["segments"] = std::move(segs);
    r["total_mm"] = g->total_mm;
    out.push_back(std::move(r));
  }
  return out;
}

// Reads what _serialize_dist_groups writes. Input that is not an array gives an empty list, and an
// entry that is not an object is skipped but still counted, so default ids and names follow the
// position in the file.
DistanceGroupList ProjectSerializer::_deserialize_dist_groups(const Json& data) {
  DistanceGroupList out;
  if (!data.is_array()) return out;
  int pos = 0;
  for (const Json& rec : data) {
    ++pos;
    if (!rec.is_object()) continue;
    auto g = std::make_shared<DistanceGroup>();
    g->id = integer_or(rec, "id", pos);
    g->name = text_or(rec, "name", "計測" + std::to_string(pos));
    g->color = rec.contains("color") ? color_from(rec["color"]).value_or(Color{0, 120, 255}) : Color{0, 120, 255};
    g->summary_only = flag_or(rec, "summary_only", false);
    g->subtract = flag_or(rec, "subtract", false);
    g->deduct = flag_or(rec, "deduct", false);
    // The stored total is taken as it is, not summed again from the segments, so it does not
    // change when an unreadable segment is dropped below.
    g->total_mm = number_or(rec, "total_mm", 0.0);
    if (const auto segs = rec.find("segments"); segs != rec.end() && segs->is_array()) {
      for (const Json& sr : *segs) {
        if (!sr.is_object()) continue;
        // The contains test has to come first: on a const Json, operator[] with a missing key is
        // undefined behaviour, not a null result.
        const auto p1 = sr.contains("p1") ? point_from(sr["p1"]) : std::nullopt;
        const auto p2 = sr.contains("p2") ? point_from(sr["p2"]) : std::nullopt;
        // A segment needs both end points; without them it is dropped, while its group and the
        // other segments stay.
        if (!p1 || !p2) continue;
        DistanceSegment s;
        s.p1 = *p1;
        s.p2 = *p2;
        s.dist_mm = number_or(sr, "dist_mm", 0.0);
        s.label = text_or(sr, "label", "");
        s.subtract = flag_or(sr, "subtract", false);
        if (const auto k = sr.find("part_kind"); k != sr.end() && k->is_string()) s.part_kind = k->get<std::string>();
        s.is_arc = flag_or(sr, "is_arc", false);
        if (const auto a = sr.find("arc"); a != sr.end() && a->is_object()) {
          s.arc = DistanceArc{number_or(*a, "cx", 0.0), number_or(*a, "cy", 0.0), number_or(*a, "r", 0.0),
                              number_or(*a, "a1", 0.0), number_or(*a, "a2", 0.0)};
        }
        g->segments.push_back(std::move(s));
      }
    }
    out.push_back(std::move(g));
  }
  return out;
}

Json ProjectSerializer::_formula_json(const FormulaRecord& f) {
  Json params = Json::array();
  // Parameters become an array of [key, value] pairs and not an object, so their order and
  // repeated keys survive.
  for (const auto& [key, value] : f.params) params.push_back(Json::array({key, value}));
  Json r{{"name", f.formula_name}, {"expr", f.formula_expr}, {"params", std::move(params)},
         {"steps", f.steps},       {"result", f.result},    {"unit", f.unit},
         {"notes", f.notes}};
  // The vertices are written only along with a method name; a formula without a triangle method
  // carries neither key.
  if (!f.triangle_method.empty()) {
    r["triangle_method"] = f.triangle_method;
    r["triangle_vertices"] = points_json(f.triangle_vertices);
  }
  return r;
}

// Name and result are the minimum for a usable record; if either is missing or of the wrong type,
// there is no formula. The other fields fall back to defaults, and malformed parameters, steps or
// vertices are passed over one by one.
std::optional<FormulaRecord> ProjectSerializer::_formula_from_json(const Json& data) {
  if (!data.is_object()) return std::nullopt;
  const auto name = data.find("name");
  const auto result = data.find("result");
  if (name == data.end() || !name->is_string() || result == data.end() || !result->is_number()) return std::nullopt;
  FormulaRecord f;
  f.formula_name = name->get<std::string>();
  f.result = result->get<double>();
  f.formula_expr = text_or(data, "expr", "");
  f.unit = text_or(data, "unit", "mm2");
  f.notes = text_or(data, "notes", "");
  if (const auto params = data.find("params"); params != data.end() && params->is_array()) {
    for (const Json& p : *params) {
      if (p.is_array() && p.size() == 2 && p[0].is_string() && p[1].is_string())
        f.params.emplace_back(p[0].get<std::string>(), p[1].get<std::string>());
    }
  }
  if (const auto steps = data.find("steps"); steps != data.end() && steps->is_array()) {
    for (const Json& s : *steps) {
      if (s.is_string()) f.steps.push_back(s.get<std::string>());
    }
  }
  f.triangle_method = text_or(data, "triangle_method", "");
  if (const auto tv = data.find("triangle_vertices"); tv != data.end() && tv->is_array()) {
    for (const Json& p : *tv) {
      if (const auto pt = point_from(p)) f.triangle_vertices.push_back(*pt);
    }
  }
  return f;
}

Json ProjectSerializer::_serialize_manual_shapes(const ManualShapeList& shapes) {
  Json out = Json::array();
  for (const auto& s : shapes) {
    if (!s) continue;
    Json r;
    r["shape_id"] = s->shape_id;
    r["label"] = s->label;
    r["vertices"] = points_json(s->vertices);
    Json arcs = Json::object();
    for (const auto& [edge, arc] : s->arc_edges) {
      // JSON keys must be strings, so the pair of edge indices is joined by a comma: edge (2, 3)
      // becomes "2,3". _deserialize_manual_shapes takes exactly this form apart again.
      arcs[std::to_string(edge.first) + "," + std::to_string(edge.second)] =
          Json{{"cx", arc.cx}, {"cy", arc.cy}, {"r", arc.r}, {"sa", arc.sa}, {"ea", arc.ea}};
    }
    r["arc_edges"] = std::move(arcs);
    r["closed"] = s->closed;
    r["area"] = s->area;
    r["subtract"] = s->subtract;
    r["group_id"] = s->group_id;
    r["thickness_mm"] = s->thickness_mm;
    if (s->slope_ratio > 0.0) r["slope_ratio"] = s->slope_ratio;
    out.push_back(std::move(r));
  }
  return out;
}

ManualShapeList ProjectSerializer::_deserialize_manual_shapes(const Json& data) {
  ManualShapeList out;
  if (!data.is_array()) return out;
  for (const Json& rec : data) {
    if (!rec.is_object()) continue;
    auto s = std::make_shared<ManualShape>(integer_or(rec, "shape_id", 0));
    if (const auto l = rec.find("label"); l != rec.end() && l->is_string()) s->label = l->get<std::string>();
    if (const auto v = rec.find("vertices"); v != rec.end() && v->is_array()) {
      for (const Json& p : *v) {
        if (const auto pt = point_from(p)) s->vertices.push_back(*pt);
      }
    }
    if (const auto arcs = rec.find("arc_edges"); arcs != rec.end() && arcs->is_object()) {
      for (const auto& [key, arc] : arcs->items()) {
        const auto comma = key.find(',');
        // A key needs exactly one comma, so "2" and "2,3,4" are both passed over.
        if (comma == std::string::npos || key.find(',', comma + 1) != std::string::npos || !arc.is_object()) continue;
        try {
          std::size_t used_a = 0, used_b = 0;
          const std::string a = key.substr(0, comma), b = key.substr(comma + 1);
          const int i = std::stoi(a, &used_a), k = std::stoi(b, &used_b);
          // stoi stops quietly at the first character that is no digit, so the used lengths are
          // checked: "2,3x" would otherwise pass as edge (2, 3). An empty or too large number
          // makes stoi throw, and the catch then drops just that edge.
          if (used_a != a.size() || used_b != b.size()) continue;
          s->arc_edges.set({i, k}, ArcEdge{number_or(arc, "cx", 0.0), number_or(arc, "cy", 0.0), number_or(arc, "r", 0.0),
                                           number_or(arc, "sa", 0.0), number_or(arc, "ea", 0.0)});
        } catch (const std::exception&) {
          continue;
        }
      }
    }
    s->closed = flag_or(rec, "closed", false);
    s->subtract = flag_or(rec, "subtract", false);
    s->group_id = static_cast<int>(integer_or(rec, "group_id", 0));
    s->thickness_mm = number_or(rec, "thickness_mm", 0.0);
    s->slope_ratio = number_or(rec, "slope_ratio", 0.0);
    // The area in the file is not read back. It is worked out again once vertices, arc edges and
    // the closed flag are in place, so this must stay after them; an open shape or one with fewer
    // than three vertices keeps 0.
    s->area = 0.0;
    if (s->closed && s->vertices.size() >= 3) s->compute_area();
    out.push_back(std::move(s));
  }
  return out;
}

Json ProjectSerializer::_serialize_annotations(const AnnotationList& annotations) {
  Json out = Json::array();
  for (const auto& a : annotations) {
    if (a) out.push_back(annotation_json(*a));
  }
  return out;
}

AnnotationList ProjectSerializer::_deserialize_annotations(const Json& data) {
  AnnotationList out;
  if (!data.is_array()) return out;
  for (const Json& rec : data) {
    if (!rec.is_object()) continue;
    auto a = std::make_shared<TextAnnotation>(integer_or(rec, "ann_id", 0), number_or(rec, "x", 0.0),
                                              number_or(rec, "y", 0.0), text_or(rec, "text", ""));
    a->font_size = static_cast<int>(integer_or(rec, "font_size", 12));
    if (const auto c = rec.find("color"); c != rec.end()) {
      // The colour is set only when it can be read; otherwise the annotation keeps the one it was
      // constructed with.
      if (const auto color = color_from(*c)) a->color = *color;
    }
    a->bold = flag_or(rec, "bold", false);
    a->deleted = flag_or(rec, "deleted", false);
    out.push_back(std::move(a));
  }
  return out;
}

// Collects finished outlines with their areas from two sources: closed manual shapes, and selected
// composed regions. Both need at least three vertices, and coordinates and areas are rounded to
// two decimals.
Json ProjectSerializer::_collect_training_data(const CanvasModel& view) {
  Json out = Json::array();
  for (const auto& s : view._manual_shapes) {
    if (!s || !s->closed || s->vertices.size() < 3) continue;
    Json item;
    item["source"] = "manual";
    item["label"] = s->label;
    item["vertices"] = points_json(s->vertices, 2);
    item["area_mm2"] = r2(s->area);
    item["n_vertices"] = s->vertices.size();
    item["group_id"] = s->group_id;
    out.push_back(std::move(item));
  }
  std::unordered_map<long long, const std::string*> layer_of;
  bool layers_built = false;
  for (const EntityPtr& e : view.entities) {
    // Written as a negated comparison so that a NaN area is rejected together with zero and
    // negative ones.
    if (!e->selected || e->deleted || !e->is_composed || e->points.size() < 3 || !(e->area > 0.0)) continue;
    // The id-to-layer table is built once, when the first suitable region turns up, so a project
    // without one does not pay for it. It holds pointers into the entities' own layer names, so
    // the entities must not change during the loop. For a repeated id, emplace keeps the first
    // entity.
    if (!layers_built) {
      layer_of.reserve(view.entities.size());
      for (const EntityPtr& x : view.entities) layer_of.emplace(x->entity_id, &x->layer.str());
      layers_built = true;
    }
    Json layers = Json::array();
    std::unordered_set<std::string> seen;
    for (const long long id : e->source_ids) {
      // Lists at most ten different layer names, in source order: sources on A, B, A give ["A",
      // "B"]. Ids with no entity behind them are skipped.
      if (layers.size() >= 10) break;
      const auto it = layer_of.find(id);
      if (it != layer_of.end() && seen.insert(*it->second).second) layers.push_back(*it->second);
    }
    Json item;
    item["source"] = "composed";
    item["vertices"] = points_json(e->points, 2);
    item["area_mm2"] = r2(e->area);
    item["n_vertices"] = e->points.size();
    item["group_id"] = e->measure_group;
    item["source_layers"] = std::move(layers);
    out.push_back(std::move(item));
  }
  return out;
}

// ---- versions -----------------------------------------------------------------------

std::optional<ProjectSerializer::VersionTriple> ProjectSerializer::saved_app_version(const Json* data) {
  // Reads leading blanks, an optional 'v', then major.minor with an optional patch; what follows
  // is ignored. "v1.2" gives {1, 2, 0}, "1.2.x" also gives {1, 2, 0}, and "v1" gives nothing
  // because the minor number is required. Missing data leaves the text empty and ends the same
  // way.
  std::string text;
  if (data && data->is_object()) {
    if (const auto it = data->find("app_version"); it != data->end() && it->is_string()) text = it->get<std::string>();
  }
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i < text.size() && text[i] == 'v') ++i;
  // Reads digits from the shared position i, moves it past them, and returns false if there were
  // none.
  const auto number = [&](int& out) {
    const std::size_t start = i;
    long long v = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      // Capped after each digit, so a very long number stops at INT_MAX and the multiplication by
      // ten cannot overflow.
      v = std::min<long long>(v * 10 + (text[i] - '0'), INT_MAX);
      ++i;
    }
    out = static_cast<int>(v);
    return i > start;
  };
  VersionTriple v{0, 0, 0};
  if (!number(v[0]) || i >= text.size() || text[i] != '.') return std::nullopt;
  ++i;
  if (!number(v[1])) return std::nullopt;
  if (i < text.size() && text[i] == '.') {
    const std::size_t dot = i;
    ++i;
    if (!number(v[2])) {
      i = dot;
      v[2] = 0;
    }
  }
  return v;
}

bool ProjectSerializer::legacy_huge_region_guard(const Json* data) {
  // A project whose version is missing or unreadable counts as old and gets the guard. A version
  // equal to the limit does not.
  const auto v = saved_app_version(data);
  return !v || *v < LEGACY_HUGE_REGION_GUARD_BEFORE;
}

// ---- save -----------------------------------------------------------------------------

Json ProjectSerializer::build(const std::string& dxf_path, const std::string& dxf_encoding, CanvasModel& view,
                              const std::optional<ProjectInfo>& project_info,
                              const std::optional<std::string>& preset_key, bool /*embed_dxf*/) {
  Json edit_lines = edit_diff::edit_records(view);

  Json selected = Json::array(), deleted = Json::array(), subtracted = Json::array(), composed = Json::array();
  Json selected_ids = Json::array(), deleted_ids = Json::array(), subtract_ids = Json::array();
  Json map_v3 = Json::array(), group_map = Json::object(), noise_ids = Json::array();
  std::unordered_map<long long, std::size_t> group_map_slot;  // a later entity of the same id wins
  for (const EntityPtr& ep : view.entities) {
    const DrawingEntity& e = *ep;
    // Selected and deleted records exclude each other through this flag. The subtract list looks
    // at neither, so a deleted figure marked for subtraction is in both the deleted and the
    // subtract list.
    const bool live_selected = e.selected && !e.deleted;
    if (!e.is_composed) {
      if (live_selected) {
        Json r = id_record(e);
        r["measure_group"] = e.measure_group;
        selected.push_back(std::move(r));
        selected_ids.push_back(e.entity_id);
      }
      if (e.deleted) {
        deleted.push_back(id_record(e));
        deleted_ids.push_back(e.entity_id);
      }
      if (e.subtract) {
        subtracted.push_back(id_record(e));
        subtract_ids.push_back(e.entity_id);
      }
    } else if (live_selected) {
      // Composed regions are recorded by rounded centroid and area instead of by id and
      // fingerprint. Unselected or deleted ones leave no selection, deletion or subtraction
      // record.
      composed.push_back(Json{{"cx", r2(e.centroid.x)},
                              {"cy", r2(e.centroid.y)},
                              {"area", r1(e.area)},
                              {"measure_group", e.measure_group},
                              {"n_source", e.source_ids.size()}});
    }
    if (live_selected) {
      map_v3.push_back(Json{{"cx", r2(e.centroid.x)},
                            {"cy", r2(e.centroid.y)},
                            {"area", r1(e.area)},
                            {"type", e.entity_type},
                            {"layer", e.layer},
                            {"group_id", e.measure_group},
                            {"source_type", source_type_of(e)},
                            {"entity_id", e.entity_id}});
      // The size before the append is the index the new key will take, so the slot table can find
      // it later without searching the object.
      const auto [slot, fresh] = group_map_slot.emplace(e.entity_id, group_map.size());
      if (fresh) {
        object_append(group_map, std::to_string(e.entity_id), e.measure_group);
      } else {
        // Indexing through Container picks the vector's access by position; the ordered map's own
        // operator[] would look for a key. If id 42 occurs first with group 1 and later with group
        // 3, the map ends with "42": 3, while the position records keep both.
        group_map.get_ref<Json::object_t&>().Container::operator[](slot->second).second = e.measure_group;
      }
    }
    if (e.is_noise) noise_ids.push_back(e.entity_id);
  }
  // Only the position records are clamped to the group list.
  const std::size_t n_groups = std::max<std::size_t>(view._measure_groups.size(), 1);
  // Group ids are compared with the number of groups: with three groups, 2 stays and 5 becomes 0.
  // The count is at least 1, so group 0 is valid even with an empty list, and negative ids are
  // left alone.
  for (Json& r : map_v3) {
    const long long g = r["group_id"].get<long long>();
    if (g < 0 ? false : static_cast<std::size_t>(g) >= n_groups) r["group_id"] = 0;
  }

  Json d;
  d["version"] = VERSION;
  d["app_version"] = std::string("v") + APP_VERSION;
  d["dxf_path"] = dxf_path;
  d["dxf_encoding"] = dxf_encoding;
  d["timestamp"] = local_timestamp();
  d["edit_lines"] = std::move(edit_lines);
  d["dxf_max_entity_id"] = view._dxf_max_entity_id;
  d["selected_entities"] = std::move(selected);
  d["deleted_entities"] = std::move(deleted);
  d["subtract_entities"] = std::move(subtracted);
  d["composed_selections"] = std::move(composed);
  d["measured_regions"] = measured_regions_json(view);
  d["selected_entity_ids"] = std::move(selected_ids);
  d["deleted_entity_ids"] = std::move(deleted_ids);
  d["subtract_entity_ids"] = std::move(subtract_ids);
  d["settings"] = settings_json(view);
  const auto rounding = _rounding_of(view);
  // The key is written even without a rounding rule, as null.
  d["rounding"] = rounding ? *rounding : Json(nullptr);
  d["dist_groups"] = _serialize_dist_groups(view._dist_groups);
  d["dist_grp_counter"] = view._dist_grp_counter;
  d["dist_current_grp"] = view._dist_current_grp;
  d["unfold_profiles"] = unfold_json(view._unfold_profiles);
  d["unfold_runs"] = unfold_json(view._unfold_runs);
  d["unfold_calcs"] = unfold_json(view._unfold_calcs);
  d["measure_groups"] = measure_groups_json(view._measure_groups);
  d["measure_grp_counter"] = view._measure_grp_counter;
  d["measure_group_map_v3"] = std::move(map_v3);
  d["measure_group_map"] = std::move(group_map);
  d["manual_groups_def"] = manual_groups_json(view._manual_groups);
  d["manual_grp_counter"] = view._manual_grp_counter;
  d["manual_shapes"] = _serialize_manual_shapes(view._manual_shapes);
  d["manual_next_id"] = view._manual_next_id;
  Json thickness = Json::object();
  // object_append does not look for duplicates, so this relies on the overrides holding each key
  // once.
  for (const auto& [key, value] : view._measure_thickness_overrides) object_append(thickness, key, value);
  d["measure_thickness_overrides"] = std::move(thickness);
  d["annotations"] = _serialize_annotations(view._annotations);
  d["preset_key"] = preset_key ? *preset_key : std::string(FormatPresetManager::PRESET_KENCHIKU);
  d["project_info"] = project_info_to_json(project_info ? *project_info : FormatPresetManager::default_project_info());
  d["scale_zones"] = scale_zones_json(view._scale_zones);
  d["base_scale"] = view._base_scale;
  d["connect_tol"] = view._connect_tol.value_or(5.0);
  d["noise_line_threshold"] = static_cast<double>(view._noise_line_threshold);
  d["noise_entity_ids"] = std::move(noise_ids);
  d["training_data"] = _collect_training_data(view);
  Json slopes = Json::object();
  for (const auto& [key, value] : view._measure_slope_overrides) {
    // Only positive slopes are saved, and the whole key is left out when none remain, so a reader
    // must accept its absence.
    if (value > 0.0) object_append(slopes, key, value);
  }
  if (!slopes.empty()) d["measure_slope_overrides"] = std::move(slopes);
  if (view._room_finish_inputs) {
    const RoomFinishInputs cleaned = clean_inputs(*view._room_finish_inputs);
    // Inputs that are empty after cleaning leave no room_finish key, the same as having no inputs.
    if (!cleaned.empty()) d["room_finish"] = room_finish_inputs_to_json(cleaned);
  }
  return d;
}

std::string ProjectSerializer::drawing_hash(std::string_view bytes) {
  const QByteArray h = QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                                QCryptographicHash::Sha256);
  // Keeps the first 16 hex digits, that is 8 of the 32 bytes of the SHA-256. A comparison has to
  // shorten the other side the same way, so the length cannot change without breaking the match
  // with saved projects.
  return h.toHex().left(16).toStdString();
}

void ProjectSerializer::save(const std::string& filepath, const std::string& dxf_path, const std::string& dxf_encoding,
                             CanvasModel& view, const std::optional<ProjectInfo>& project_info,
                             const std::optional<std::string>& preset_key, bool embed_dxf,
                             const std::optional<std::string>& recorded_dxf_path) {
  // The path written into the project may differ from the one read: recorded_dxf_path replaces it
  // in the document only, while the bytes below still come from dxf_path.
  Json data = build(recorded_dxf_path.value_or(dxf_path), dxf_encoding, view, project_info, preset_key, embed_dxf);

  // The drawing goes last, encoded piece by piece straight into the file;
  // its hash tells a later open whether the drawing is still the one measured.
  std::optional<std::string> drawing;
  if (embed_dxf && !dxf_path.empty()) {
    try {
      drawing = read_drawing_bytes(dxf_path);
    } catch (const std::exception&) {
      // A drawing that cannot be read does not stop the save. The project is then written with
      // neither dxf_hash nor dxf_data, just as when embedding is off.
      drawing.reset();
    }
  }
  if (drawing) data["dxf_hash"] = drawing_hash(*drawing);
  // Names and labels from drawings may hold bytes that are no UTF-8; they
  // are written as U+FFFD instead of failing the save.
  std::string text = data.dump(-1, ' ', false, Json::error_handler_t::replace);

  AtomicFileOptions options;
  options.keep_backup = true;
  options.backup_optional = true;
  options.sync_optional = true;
  options.temp_prefix = TEMP_PREFIX;
  // Made absolute against the current directory, with "." and ".." parts resolved in the text
  // alone, without following links on disk.
  const std::string target = fs::absolute(fs::path(filepath)).lexically_normal().string();
  AtomicFile::write_with(
      target,
      [&](AtomicFile& file) {
        if (!drawing) {
          file.write(text);
          return;
        }
        // Removing the brace reopens the object so that one more member can follow. This relies on
        // the compact dump ending in "}" and on build filling in keys, which makes the leading
        // comma valid. It also changes the captured text, so the callback must run only once; a
        // second run would cut off another character.
        text.pop_back();  // the closing brace
        file.write(text);
        file.write(",\"dxf_data\":\"");
        // The encoded text goes between the quotes unescaped, which is valid because the base64
        // alphabet has no quote, backslash or control character.
        write_base64(file, *drawing);
        file.write("\"}");
      },
      options);
}

}  // namespace korvane
