// Applying a loaded project to the canvas that shows its drawing: the
// geometry edits, the saved selections, deletions and exclusions found by
// id or by fingerprint, and every other piece of working state. The whole
// map is checked first, so that a malformed file changes nothing.
#include "io/project/project_serializer.h"

#include "io/project/project_json_values.h"

#include "core/canvas/distance_records.h"
#include "core/figures/box_index.h"
#include "core/figures/edit_diff.h"
#include "core/figures/figure_labels.h"
#include "core/figures/manual_shape.h"
#include "core/figures/selection_dedup.h"
#include "core/format/number_format.h"
#include "core/picking/line_work_generation.h"
#include "core/tools/room_finish.h"
#include "core/tools/unfold.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace korvane {

using Json = ProjectSerializer::Json;

namespace {

using namespace project_json;

// ---- checking the map -------------------------------------------------------------

[[noreturn]] void malformed(const std::string& where) {
  // The text tells the user that drawing and measurements are unchanged, so this may be thrown
  // only while the canvas is still untouched. restore keeps to that by running check before its
  // first change.
  throw ProjectLoadError("プロジェクトファイルの内容が壊れています（" + where + "）。\n図面と計測データは変更していません。");
}

// Coordinates of a drawing in its units (mm: a thousand kilometres) and
// areas of such drawings; anything beyond is damage, not a drawing.
constexpr double kMaxCoordinate = 1e9;
// 1e9 times 1e9 gives 1e18, in squared drawing units. need_area applies it to the size of the
// value, so a negative area within the limit passes.
constexpr double kMaxArea = kMaxCoordinate * kMaxCoordinate;

// The type test comes first because reading a non-number as double would throw a JSON error in
// place of the project's own message. The limit itself is allowed: 1e9 passes as a coordinate, an
// infinity does not.
bool in_range(const Json& v, double limit) {
  if (!v.is_number()) return false;
  const double x = v.get<double>();
  return std::isfinite(x) && std::abs(x) <= limit;
}
// Values after the first two are ignored, so [x, y, z] also counts as a point.
bool is_point(const Json& v) {
  return v.is_array() && v.size() >= 2 && in_range(v[0], kMaxCoordinate) && in_range(v[1], kMaxCoordinate);
}

// Only the type of the three channels is tested, not their range. A saved 300 passes here and
// color_of later clamps it to 255.
bool is_color(const Json& v) {
  if (!v.is_array() || v.size() < 3) return false;
  for (int i = 0; i < 3; ++i) {
    if (!v[i].is_number()) return false;
  }
  return true;
}

void need_array(const Json& v, const std::string& where) {
  if (!v.is_array()) malformed(where);
}
// One record that is not an object rejects the whole list, which lets the readers call member on
// each record without testing it again. An empty list passes.
void need_objects(const Json& v, const std::string& where) {
  need_array(v, where);
  for (const Json& r : v) {
    if (!r.is_object()) malformed(where);
  }
}
// Takes a pointer so that the result of member can be handed straight in. A null pointer means the
// field is absent and is accepted, as is an empty list.
void need_points(const Json* v, const std::string& where) {
  if (!v) return;
  need_array(*v, where);
  for (const Json& p : *v) {
    if (!is_point(p)) malformed(where);
  }
}
// Like the other need_ helpers that take a key, this accepts a missing key, because the readers
// fill in a default. Only a value that is present with the wrong type is damage.
void need_number(const Json& obj, const char* key, const std::string& where) {
  if (const Json* v = member(obj, key); v && !v->is_number()) malformed(where + "." + key);
}
// A coordinate (cx, x, …) of drawing size.
void need_coordinate(const Json& obj, const char* key, const std::string& where) {
  if (const Json* v = member(obj, key); v && !in_range(*v, kMaxCoordinate)) malformed(where + "." + key);
}
// An area of drawing size.
void need_area(const Json& obj, const char* key, const std::string& where) {
  if (const Json* v = member(obj, key); v && !in_range(*v, kMaxArea)) malformed(where + "." + key);
}
// A scale denominator: a number above 0 of sane size.
void need_scale(const Json& obj, const char* key, const std::string& where) {
  // Zero and negative denominators are refused as well as anything above 1e6, so the scale read
  // later is a usable 1/n.
  if (const Json* v = member(obj, key); v && !(in_range(*v, 1e6) && v->get<double>() > 0.0)) {
    // Top-level keys are checked with an empty place, and the message then names just the key,
    // without a leading dot.
    malformed(where.empty() ? std::string(key) : where + "." + key);
  }
}
void need_integer(const Json& obj, const char* key, const std::string& where) {
  if (const Json* v = member(obj, key); v && !v->is_number_integer()) malformed(where + "." + key);
}
void need_text(const Json& obj, const char* key, const std::string& where) {
  if (const Json* v = member(obj, key); v && !v->is_string()) malformed(where + "." + key);
}
void need_flag(const Json& obj, const char* key, const std::string& where) {
  if (const Json* v = member(obj, key); v && !v->is_boolean()) malformed(where + "." + key);
}
void need_color(const Json& obj, const char* key, const std::string& where) {
  if (const Json* v = member(obj, key); v && !is_color(*v)) malformed(where + "." + key);
}

// Each part may be absent, but a part that is present must be well formed: _match_saved_list reads
// the two numbers of every entry in pts without testing them.
void check_fingerprint(const Json& fp, const std::string& where) {
  if (!fp.is_object()) malformed(where);
  need_text(fp, "type", where);
  need_text(fp, "layer", where);
  need_area(fp, "area", where);
  need_coordinate(fp, "cx", where);
  need_coordinate(fp, "cy", where);
  need_points(member(fp, "pts"), where + ".pts");
}

// A saved list has two forms, records with id and fingerprint or bare ids, and the first element
// decides which. _match_saved_list makes the same choice, so the two tests must stay alike. A list
// that mixes the forms is refused.
void check_saved_list(const Json& d, const char* key, const char* ids_key) {
  if (const Json* list = member(d, key)) {
    need_array(*list, key);
    if (!list->empty() && (*list)[0].is_object()) {
      for (const Json& r : *list) {
        if (!r.is_object()) malformed(key);
        const Json* id = member(r, "id");
        // Unlike the other fields of a record, the id is required, since the first matching pass
        // looks every record up by it.
        if (!id || !id->is_number_integer()) malformed(std::string(key) + ".id");
        if (const Json* fp = member(r, "fp")) check_fingerprint(*fp, std::string(key) + ".fp");
        need_integer(r, "measure_group", key);
      }
    } else {
      // An empty list also comes this way and passes, because there is nothing to test.
      for (const Json& id : *list) {
        if (!id.is_number_integer()) malformed(key);
      }
    }
  }
  // The plain id list is checked even when the main list is present, as _match_saved_list falls
  // back to it when the main one is absent.
  if (const Json* ids = member(d, ids_key)) {
    need_array(*ids, ids_key);
    for (const Json& id : *ids) {
      if (!id.is_number_integer()) malformed(ids_key);
    }
  }
}

void check_groups(const Json* list, const char* key) {
  if (!list) return;
  need_objects(*list, key);
  for (const Json& g : *list) {
    need_integer(g, "id", key);
    need_text(g, "name", key);
    need_integer(g, "floor", key);
    need_flag(g, "deduct", key);
    need_integer(g, "repeat", key);
    need_coordinate(g, "thickness_mm", key);
    need_coordinate(g, "slope_ratio", key);
  }
}

// The keys are free text and are not tested. One bad value rejects the map, because overrides_from
// converts the values without looking at their type.
void check_overrides(const Json* map, const char* key) {
  if (!map) return;
  if (!map->is_object()) malformed(key);
  for (const auto& [_, v] : map->items()) {
    if (!in_range(v, kMaxCoordinate)) malformed(key);
  }
}

}  // namespace

// Reads the map without changing anything and throws at the first defect it meets. The readers
// below lean on it: several of them index arrays and convert numbers with no test of their own, so
// a new field read that way needs its check here.
void ProjectSerializer::check(const Json& d) {
  if (!d.is_object()) malformed("全体");
  check_saved_list(d, "selected_entities", "selected_entity_ids");
  check_saved_list(d, "deleted_entities", "deleted_entity_ids");
  check_saved_list(d, "subtract_entities", "subtract_entity_ids");

  if (const Json* edits = member(d, "edit_lines")) {
    need_array(*edits, "edit_lines");
    for (const Json& r : *edits) {
      // Edit records are treated more loosely than the other lists: an entry that is not an object
      // is passed over, and points are tested only for the action "modify".
      if (!r.is_object()) continue;
      const Json* action = member(r, "action");
      if (action && action->is_string() && *action == "modify") need_points(member(r, "points"), "edit_lines.points");
    }
  }
  need_number(d, "dxf_max_entity_id", "dxf_max_entity_id");

  if (const Json* map = member(d, "measure_group_map_v3")) {
    need_objects(*map, "measure_group_map_v3");
    for (const Json& r : *map) {
      for (const char* k : {"cx", "cy"}) need_coordinate(r, k, "measure_group_map_v3");
      need_area(r, "area", "measure_group_map_v3");
      for (const char* k : {"group_id", "entity_id"}) need_number(r, k, "measure_group_map_v3");
      for (const char* k : {"type", "layer", "source_type"}) need_text(r, k, "measure_group_map_v3");
    }
  }
  if (const Json* regions = member(d, "measured_regions")) {
    need_objects(*regions, "measured_regions");
    for (const Json& r : *regions) {
      need_points(member(r, "points"), "measured_regions.points");
      need_area(r, "area", "measured_regions");
      for (const char* k : {"cx", "cy"}) need_coordinate(r, k, "measured_regions");
      need_integer(r, "measure_group", "measured_regions");
      for (const char* k : {"entity_type", "layer", "text_label"}) need_text(r, k, "measured_regions");
      for (const char* k : {"is_composed", "subtract"}) need_flag(r, k, "measured_regions");
      // Only the outer form of the colour is tested here, not its channels, so a reader of this
      // field has to test the channels itself.
      if (const Json* c = member(r, "color"); c && !c->is_array()) malformed("measured_regions.color");
      if (const Json* ends = member(r, "hatch_ring_ends")) {
        need_array(*ends, "measured_regions.extra().hatch_ring_ends");
        for (const Json& e : *ends) {
          if (!e.is_number_integer()) malformed("measured_regions.extra().hatch_ring_ends");
        }
      }
    }
  }
  if (const Json* comp = member(d, "composed_selections")) {
    need_objects(*comp, "composed_selections");
    for (const Json& r : *comp) {
      for (const char* k : {"cx", "cy"}) need_coordinate(r, k, "composed_selections");
      need_area(r, "area", "composed_selections");
      need_integer(r, "measure_group", "composed_selections");
    }
  }

  if (const Json* s = member(d, "settings")) {
    if (!s->is_object()) malformed("settings");
    for (const char* k : {"label_font_size", "label_decimals", "manual_dp", "dist_dp", "dist_font_size", "color_dim"}) {
      need_number(*s, k, "settings");
    }
    need_text(*s, "dist_unit", "settings");
    need_text(*s, "dist_label_mode", "settings");
  }
  need_scale(d, "base_scale", "");
  for (const char* k : {"connect_tol", "noise_line_threshold", "dist_grp_counter", "dist_current_grp",
                        "measure_grp_counter", "manual_grp_counter", "manual_next_id"}) {
    need_number(d, k, k);
  }
  if (const Json* ids = member(d, "noise_entity_ids")) {
    need_array(*ids, "noise_entity_ids");
    for (const Json& id : *ids) {
      if (!id.is_number_integer()) malformed("noise_entity_ids");
    }
  }

  if (const Json* groups = member(d, "dist_groups")) {
    need_objects(*groups, "dist_groups");
    for (const Json& g : *groups) {
      need_color(g, "color", "dist_groups");
      need_text(g, "name", "dist_groups");
      need_integer(g, "id", "dist_groups");
      if (const Json* segs = member(g, "segments")) {
        need_objects(*segs, "dist_groups.segments");
        for (const Json& sg : *segs) {
          for (const char* k : {"p1", "p2"}) {
            if (const Json* p = member(sg, k); p && !is_point(*p)) malformed("dist_groups.segments");
          }
          need_coordinate(sg, "dist_mm", "dist_groups.segments");
          need_text(sg, "label", "dist_groups.segments");
        }
      }
    }
  }
  // Only the outer form is tested. The fields inside a record are carried along as they are by
  // unfold_from, so whoever uses them must allow for odd values.
  for (const char* k : {"unfold_profiles", "unfold_runs", "unfold_calcs"}) {
    if (const Json* list = member(d, k)) need_objects(*list, k);
  }
  check_groups(member(d, "measure_groups"), "measure_groups");
  check_groups(member(d, "manual_groups_def"), "manual_groups_def");
  check_overrides(member(d, "measure_thickness_overrides"), "measure_thickness_overrides");
  check_overrides(member(d, "measure_slope_overrides"), "measure_slope_overrides");
  if (const Json* shapes = member(d, "manual_shapes")) {
    need_objects(*shapes, "manual_shapes");
    for (const Json& s : *shapes) {
      need_integer(s, "shape_id", "manual_shapes");
      need_points(member(s, "vertices"), "manual_shapes.vertices");
      if (const Json* arcs = member(s, "arc_edges"); arcs && !arcs->is_object()) malformed("manual_shapes.arc_edges");
    }
  }
  if (const Json* notes = member(d, "annotations")) {
    need_objects(*notes, "annotations");
    for (const Json& a : *notes) {
      need_integer(a, "ann_id", "annotations");
      need_coordinate(a, "x", "annotations");
      need_coordinate(a, "y", "annotations");
      need_text(a, "text", "annotations");
      need_color(a, "color", "annotations");
    }
  }
  if (const Json* zones = member(d, "scale_zones")) {
    need_objects(*zones, "scale_zones");
    for (const Json& z : *zones) {
      if (const Json* rect = member(z, "rect")) {
        // zones_from reads the entries 0 to 3 directly, so fewer than four would be read past the
        // end of the array. Further entries are ignored.
        if (!rect->is_array() || rect->size() < 4) malformed("scale_zones.rect");
        for (int i = 0; i < 4; ++i) {
          if (!in_range((*rect)[i], kMaxCoordinate)) malformed("scale_zones.rect");
        }
      }
      need_scale(z, "scale", "scale_zones");
      need_color(z, "color", "scale_zones");
      if (const Json* ps = member(z, "print_scale")) {
        // An empty text and the number 0 both stand for a zone without a print scale. Any other
        // value has to be a proper scale denominator.
        const bool none = ps->is_string() && ps->get<std::string>().empty();
        const bool zero = ps->is_number() && ps->get<double>() == 0.0;
        if (!none && !zero) need_scale(z, "print_scale", "scale_zones");
      }
    }
  }
}

namespace {

// ---- reading values ------------------------------------------------------------------

Color color_of(const Json& v, Color fallback) {
  // A missing or malformed colour gives the fallback as a whole, never a mix of the two. Fractions
  // are cut off before clamping, so 127.9 becomes 127, -5 becomes 0 and 300 becomes 255.
  if (!is_color(v)) return fallback;
  const auto ch = [&](int i) { return std::clamp(static_cast<int>(v[i].get<double>()), 0, 255); };
  return Color{ch(0), ch(1), ch(2)};
}

// Both coordinates are needed. Without a centroid _match_saved_list behaves differently: an id is
// accepted with no position test, and a fingerprint is compared with the whole drawing instead of
// its surroundings.
std::optional<PointF> fp_centroid(const Json* fp) {
  if (!fp || !fp->is_object()) return std::nullopt;
  const Json* cx = member(*fp, "cx");
  const Json* cy = member(*fp, "cy");
  if (!cx || !cy || !cx->is_number() || !cy->is_number()) return std::nullopt;
  return PointF{cx->get<double>(), cy->get<double>()};
}

double dist(PointF a, PointF b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The box is a square, so it reaches further at its corners than r: with r = 50 a corner is about
// 70.7 away. The callers therefore measure the true distance again.
BBox around(PointF c, double r) { return BBox{c.x - r, c.y - r, c.x + r, c.y + r}; }

// Centroids of a list of entities in a grid, queried in list order.
class CentroidGrid {
 public:
  // Each centroid goes in as a box of no size under its place in the list. The numbers that near
  // returns are thus positions in the list the points came from, and that list must not be
  // reordered while the grid is in use.
  CentroidGrid(const std::vector<PointF>& points, double cell) : index_(cell) {
    for (std::size_t i = 0; i < points.size(); ++i) index_.insert(i, BBox{points[i].x, points[i].y, points[i].x, points[i].y});
  }
  std::vector<std::size_t> near(PointF c, double r) const { return index_.query(around(c, r)); }

 private:
  BoxIndex index_;
};

// Keeps the order of the list, so point i belongs to entity i. The entities must not be null;
// restore removes null entries before anything gets here.
std::vector<PointF> centroids_of(const EntityList& ents) {
  std::vector<PointF> out;
  out.reserve(ents.size());
  for (const EntityPtr& e : ents) out.push_back(e->centroid);
  return out;
}

// Appends the parts from left to right into one string. Numbers must go through str first, because
// adding a bare integer to a std::string appends the character with that code, not its digits.
template <class... Args>
std::string cat(Args&&... parts) {
  std::string out;
  (out += ... += parts);
  return out;
}
std::string str(long long v) { return std::to_string(v); }

// General number form with at most 6 significant digits (50, 12.5).
std::string general(double v) {
  // Larger values lose digits or change form: 123456.7 gives 123457, and 1000000, the largest
  // scale that need_scale admits, gives 1e+06.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

std::vector<MeasureGroup> measure_groups_from(const Json* list) {
  std::vector<MeasureGroup> out;
  if (list) {
    for (const Json& g : *list) {
      MeasureGroup m;
      m.id = integer_or(g, "id", 0);
      m.name = text_or(g, "name", "");
      m.floor = int_or(g, "floor", 1);
      m.deduct = flag_or(g, "deduct", false);
      m.repeat = int_or(g, "repeat", 1);
      m.thickness_mm = number_or(g, "thickness_mm", 0.0);
      m.slope_ratio = number_or(g, "slope_ratio", 0.0);
      out.push_back(std::move(m));
    }
  }
  // The default group stands in only when the file has no list at all. A list that is present but
  // empty stays empty.
  if (!list) out.push_back(MeasureGroup{0, "グループ1", 1});
  return out;
}

std::vector<ManualGroup> manual_groups_from(const Json* list) {
  std::vector<ManualGroup> out;
  if (list) {
    for (const Json& g : *list) {
      ManualGroup m;
      m.id = integer_or(g, "id", 0);
      m.name = text_or(g, "name", "");
      m.deduct = flag_or(g, "deduct", false);
      m.repeat = int_or(g, "repeat", 1);
      m.thickness_mm = number_or(g, "thickness_mm", 0.0);
      m.slope_ratio = number_or(g, "slope_ratio", 0.0);
      out.push_back(std::move(m));
    }
  }
  if (!list) out.push_back(ManualGroup{0, "グループ1"});
  return out;
}

std::map<std::string, double, std::less<>> overrides_from(const Json* map) {
  std::map<std::string, double, std::less<>> out;
  if (map) {
    // The conversion is unguarded and relies on check_overrides having seen the same map.
    for (const auto& [k, v] : map->items()) out[k] = v.get<double>();
  }
  return out;
}

std::vector<std::shared_ptr<UnfoldRecord>> unfold_from(const Json* list) {
  std::vector<std::shared_ptr<UnfoldRecord>> out;
  if (!list) return out;
  for (const Json& r : *list) {
    auto rec = std::make_shared<UnfoldRecord>();
    // The record is copied whole, including fields this code does not know, so nothing of it is
    // lost between loading and a later use.
    rec->fields = r;
    out.push_back(std::move(rec));
  }
  return out;
}

std::vector<ScaleZone> zones_from(const Json& list) {
  std::vector<ScaleZone> out;
  for (const Json& z : list) {
    ScaleZone zone;
    // A zone saved without a rectangle gets the unit square from (0, 0) to (1, 1).
    double l = 0, t = 0, r = 1, b = 1;
    if (const Json* rect = member(z, "rect")) {
      l = (*rect)[0].get<double>();
      t = (*rect)[1].get<double>();
      r = (*rect)[2].get<double>();
      b = (*rect)[3].get<double>();
    }
    // The file holds left, top, right and bottom, while RectF takes a corner and a size. A saved
    // [10, 20, 110, 70] becomes the corner (10, 20) with width 100 and height 50.
    zone.rect = RectF{l, t, r - l, b - t};
    zone.scale = number_or(z, "scale", 50.0);
    // A missing colour is passed on as a JSON null, which color_of does not accept as a colour, so
    // the zone turns yellow.
    zone.color = color_of(member(z, "color") ? z["color"] : Json(), Color{255, 255, 0});
    if (const Json* ps = member(z, "print_scale"); ps && ps->is_number() && ps->get<double>() != 0.0) {
      zone.print_scale = ps->get<double>();
    }
    out.push_back(std::move(zone));
  }
  return out;
}

// Everything the restore puts on the canvas besides the entity flags, read
// before anything changes.
struct RestoreState {
  // These defaults match the ones read_state names again when a key is missing; change them in
  // both places.
  int label_font_size = 9, label_decimals = 4, manual_dp = 4, dist_dp = 3, dist_font_size = 8, color_dim = 30;
  std::string dist_unit = "m", dist_label_mode = "both";
  // Left empty when the file has no tolerance, and restore then keeps the one the canvas already
  // has.
  std::optional<double> connect_tol;
  double noise_threshold = 0.0;
  std::unordered_set<long long> noise_ids;
  DistanceGroupList dist_groups;
  int dist_grp_counter = 0, dist_current_grp = -1;
  std::vector<std::shared_ptr<UnfoldRecord>> profiles, runs, calcs;
  std::vector<MeasureGroup> measure_groups;
  int measure_grp_counter = 1;
  std::vector<ManualGroup> manual_groups;
  int manual_grp_counter = 1;
  std::map<std::string, double, std::less<>> thickness, slope;
  std::shared_ptr<RoomFinishInputs> room_finish;
  ManualShapeList shapes;
  long long manual_next_id = 0;
  AnnotationList notes;
  // Left empty both for an absent list and for an empty one. restore takes that as a project
  // without zones and clears those on the canvas.
  std::optional<std::vector<ScaleZone>> zones;
  double base_scale = 50.0;
};

// Needs a map that check has accepted. All conversions that may still fail happen here, on a
// separate object, so an exception leaves the canvas as it was.
RestoreState read_state(const Json& d) {
  RestoreState s;
  // Declared before the reference below because that reference may bind to it and needs it alive
  // until the function ends. With no settings in the file, each lookup then falls through to its
  // default.
  const Json empty = Json::object();
  const Json& st = member(d, "settings") ? d["settings"] : empty;
  s.label_font_size = int_or(st, "label_font_size", 9);
  s.label_decimals = int_or(st, "label_decimals", 4);
  s.manual_dp = int_or(st, "manual_dp", 4);
  s.dist_dp = int_or(st, "dist_dp", 3);
  s.dist_unit = text_or(st, "dist_unit", "m");
  s.dist_label_mode = text_or(st, "dist_label_mode", "both");
  s.dist_font_size = int_or(st, "dist_font_size", 8);
  s.color_dim = int_or(st, "color_dim", 30);
  if (member(d, "connect_tol")) s.connect_tol = number_or(d, "connect_tol", 5.0);
  s.noise_threshold = number_or(d, "noise_line_threshold", 0.0);
  if (const Json* ids = member(d, "noise_entity_ids")) {
    for (const Json& id : *ids) s.noise_ids.insert(id.get<long long>());
  }
  if (const Json* g = member(d, "dist_groups")) s.dist_groups = ProjectSerializer::_deserialize_dist_groups(*g);
  s.dist_grp_counter = int_or(d, "dist_grp_counter", 0);
  s.dist_current_grp = int_or(d, "dist_current_grp", -1);
  s.profiles = unfold_from(member(d, "unfold_profiles"));
  s.runs = unfold_from(member(d, "unfold_runs"));
  s.calcs = unfold_from(member(d, "unfold_calcs"));
  s.measure_groups = measure_groups_from(member(d, "measure_groups"));
  s.measure_grp_counter = int_or(d, "measure_grp_counter", 1);
  s.manual_groups = manual_groups_from(member(d, "manual_groups_def"));
  s.manual_grp_counter = int_or(d, "manual_grp_counter", 1);
  s.thickness = overrides_from(member(d, "measure_thickness_overrides"));
  s.slope = overrides_from(member(d, "measure_slope_overrides"));
  if (const Json* rf = member(d, "room_finish")) {
    RoomFinishInputs cleaned = clean_inputs(*rf);
    // Inputs that are empty after cleaning leave the pointer null, and restore assigns that null
    // too, so an earlier project's inputs do not linger.
    if (!cleaned.empty()) s.room_finish = std::make_shared<RoomFinishInputs>(std::move(cleaned));
  }
  if (const Json* shapes = member(d, "manual_shapes")) s.shapes = ProjectSerializer::_deserialize_manual_shapes(*shapes);
  s.manual_next_id = integer_or(d, "manual_next_id", 0);
  if (const Json* notes = member(d, "annotations")) s.notes = ProjectSerializer::_deserialize_annotations(*notes);
  if (const Json* zones = member(d, "scale_zones"); zones && !zones->empty()) s.zones = zones_from(*zones);
  s.base_scale = number_or(d, "base_scale", 50.0);
  return s;
}

// Position pass over the primitive position records: the first selected
// entity of the saved id, else the nearest within 50.
int position_pass(const Json* map_v3, const EntityList& entities) {
  if (!map_v3 || map_v3->empty()) return 0;
  EntityList cands;
  for (const EntityPtr& e : entities) {
    // Composed figures are left out, so the numbers used below are places in cands, not in
    // entities.
    if (!e->is_composed) cands.push_back(e);
  }
  // Several entities can carry the same id, so each id keeps a list of places, in drawing order.
  std::unordered_map<long long, std::vector<std::size_t>> by_id;
  for (std::size_t i = 0; i < cands.size(); ++i) by_id[cands[i]->entity_id].push_back(i);
  const CentroidGrid grid(centroids_of(cands), 50.0);
  int matched = 0;
  for (const Json& r : *map_v3) {
    // A record without a source type counts as a primitive; records from other sources are
    // skipped.
    if (text_or(r, "source_type", "primitive") != "primitive") continue;
    DrawingEntity* hit = nullptr;
    if (const Json* id = member(r, "entity_id"); id && id->is_number()) {
      if (const auto it = by_id.find(integer_or(r, "entity_id", 0)); it != by_id.end()) {
        for (const std::size_t i : it->second) {
          // A match by id counts only if the saved lists have already selected the entity, so this
          // pass must run after restore has set the flags. If no entity with that id is selected,
          // the record goes on to the search by position.
          if (cands[i]->selected) {
            hit = cands[i].get();
            break;
          }
        }
      }
    }
    if (!hit && member(r, "cx") && member(r, "cy")) {
      const PointF c{number_or(r, "cx", 0.0), number_or(r, "cy", 0.0)};
      const double area = number_or(r, "area", 0.0);
      double best = std::numeric_limits<double>::infinity();
      for (const std::size_t i : grid.near(c, 50.0)) {
        const DrawingEntity& e = *cands[i];
        const double d = dist(e.centroid, c);
        if (d > 50.0) continue;
        // Distance decides, with area as a light correction. A figure 10 away whose area differs
        // by 5000 scores 15 and loses to one 12 away with equal area, which scores 12. On a tie
        // the first one found stays.
        const double score = d + 0.001 * std::abs(e.area - area);
        if (score < best) {
          best = score;
          hit = cands[i].get();
        }
      }
      // A figure found by position may not be selected yet, so this pass can add to the selection.
      // A hit by id is selected already.
      if (hit) hit->selected = true;
    }
    if (!hit) continue;
    // Figures are not reserved for one record. If two records lead to the same figure, the later
    // group wins and both are counted, so the result is a number of records, not of figures.
    hit->measure_group = int_or(r, "group_id", 0);
    ++matched;
  }
  return matched;
}

}  // namespace

// ---- matching a saved list -----------------------------------------------------------

ProjectSerializer::ListMatch ProjectSerializer::_match_saved_list(const Json& data, const char* key, const char* ids_key,
                                                                  const std::string& label, const EntityList& entities) {
  ListMatch out;
  const Json* list = member(data, key);
  // The plain id list is used only when the main list is absent or not an array. A main list that
  // is present but empty does not fall back; it is reported as having no saved data.
  if (!list || !list->is_array()) list = member(data, ids_key);
  if (!list || !list->is_array() || list->empty()) {
    out.line = label + ": 保存データなし";
    return out;
  }
  std::unordered_map<long long, std::size_t> table;
  table.reserve(entities.size());
  // If entities share an id, the last one in the drawing stands for it in the lookups below.
  for (std::size_t i = 0; i < entities.size(); ++i) table[entities[i]->entity_id] = i;

  // Bare ids carry neither group nor position. Existence of the id is the whole test, and each
  // match goes to group 0. For 10 ids of which 8 exist, the line reports 8 matched and 2
  // mismatched.
  if (!(*list)[0].is_object()) {
    int matched = 0;
    for (const Json& id : *list) {
      if (!id.is_number_integer()) continue;
      if (table.count(id.get<long long>())) {
        out.groups[id.get<long long>()] = 0;
        ++matched;
      }
    }
    const long long n = static_cast<long long>(list->size());
    out.line = cat(label, ": ", str(n), "個中 ", str(matched), "個照合");
    if (matched < n) out.line += cat(" (ID不一致", str(n - matched), ")");
    out.by_id = matched;
    return out;
  }

  // Marks the entities already given to a record. The id pass runs through the whole list before
  // any fingerprint is tried; otherwise a fingerprint could claim an entity whose own record comes
  // later.
  std::vector<bool> taken(entities.size(), false);
  std::vector<const Json*> pending;
  for (const Json& r : *list) {
    if (!r.is_object()) continue;
    const Json* fp = member(r, "fp");
    const auto it = table.find(integer_or(r, "id", 0));
    if (it != table.end()) {
      const auto c = fp_centroid(fp);
      // An id may name a different figure now, so the saved centroid has to agree within 200.
      // Saved at (1000, 0) and found at (1300, 0), the record is 300 off and goes on to the
      // fingerprint pass. With no saved centroid the id alone decides.
      if (!c || dist(*c, entities[it->second]->centroid) <= 200.0) {
        out.groups[entities[it->second]->entity_id] = int_or(r, "measure_group", 0);
        taken[it->second] = true;
        ++out.by_id;
        continue;
      }
    }
    pending.push_back(&r);
  }

  // Built on the first record that needs it, so a list settled entirely by id costs no grid.
  std::optional<CentroidGrid> grid;
  for (const Json* r : pending) {
    const Json* fp = member(*r, "fp");
    // Without a fingerprint there is nothing left to compare, so the record stays unmatched and
    // shows up in the count at the end of the line.
    if (!fp || !fp->is_object()) continue;
    const std::string type = text_or(*fp, "type", "");
    const std::string layer = text_or(*fp, "layer", "");
    const double saved_area = number_or(*fp, "area", 0.0);
    std::vector<PointF> saved_pts;
    if (const Json* pts = member(*fp, "pts")) {
      for (const Json& p : *pts) saved_pts.push_back({p[0].get<double>(), p[1].get<double>()});
    }
    const auto c = fp_centroid(fp);
    std::vector<std::size_t> cands;
    if (c) {
      if (!grid) grid.emplace(centroids_of(entities), 500.0);
      cands = grid->near(*c, 500.0);
    } else {
      // With no saved position there is no neighbourhood to search, so every entity becomes a
      // candidate.
      cands.resize(entities.size());
      for (std::size_t i = 0; i < cands.size(); ++i) cands[i] = i;
    }
    int best_score = -1;
    double best_d = std::numeric_limits<double>::infinity();
    std::optional<std::size_t> best;
    for (const std::size_t i : cands) {
      if (taken[i]) continue;
      const DrawingEntity& e = *entities[i];
      // The type is a condition, not a matter of score: a figure of another type is out however
      // close it lies.
      if (e.entity_type != type) continue;
      double d = std::numeric_limits<double>::infinity();
      if (c) {
        d = dist(e.centroid, *c);
        if (d > 500.0) continue;
      }
      // Points for agreement: 3 for the type, which is certain here, 2 for the layer, up to 3 for
      // area, up to 12 for shared corner points and up to 10 for closeness.
      int score = 3;
      if (e.layer == layer) score += 2;
      if (saved_area > 0.0 && e.area > 0.0) {
        // The tolerance is 5 percent of the saved area but at least 100. A saved 1000 allows a
        // difference below 100, a saved 10000 one below 500.
        if (std::abs(e.area - saved_area) < std::max(100.0, 0.05 * saved_area)) score += 3;
      } else if (saved_area == 0.0 && !(e.area > 0.0)) {
        // Neither side has an area, as with open lines. That agrees too, but says little, so it
        // earns a single point.
        score += 1;
      }
      if (!saved_pts.empty()) {
        // Only the first 12 points of the entity are compared, which bounds the work for long
        // outlines.
        const std::size_t n = std::min<std::size_t>(e.points.size(), 12);
        int common = 0;
        for (const PointF& sp : saved_pts) {
          for (std::size_t k = 0; k < n; ++k) {
            // The drawing's coordinates are rounded to one decimal before the comparison, so 12.34
            // meets a saved 12.3. The small tolerance absorbs the inexact binary form of such
            // decimals.
            if (std::abs(round_to_decimals(e.points[k].x, 1) - sp.x) < 1e-6 &&
                std::abs(round_to_decimals(e.points[k].y, 1) - sp.y) < 1e-6) {
              ++common;
              break;
            }
          }
        }
        // One or two shared points may be chance and earn nothing. Three give 6, five give 10, and
        // from six on the gain stays at 12.
        if (common >= 3) score += std::min(12, 2 * common);
      }
      // Closeness counts in steps: 0.5 away gives 10, 30 away gives 6, 300 away gives 1. Without a
      // saved centroid this part is left out.
      if (c) score += d < 1 ? 10 : d < 10 ? 8 : d < 50 ? 6 : d < 200 ? 3 : 1;
      // Equal scores go to the nearer figure. Without a centroid all distances are infinite, so
      // the first candidate with the best score stays.
      if (score > best_score || (score == best_score && d < best_d)) {
        best_score = score;
        best_d = d;
        best = i;
      }
    }
    // Below 8 the likeness is too weak. Same type and layer at distance 300 give 3 + 2 + 1 = 6 and
    // are refused; a fitting area raises that to 9. Without a position, type, layer and area reach
    // exactly 8. Records choose in saved order, and a figure taken by an earlier one is gone for
    // the later.
    if (best && best_score >= 8) {
      out.groups[entities[*best]->entity_id] = int_or(*r, "measure_group", 0);
      taken[*best] = true;
      ++out.by_fingerprint;
    }
  }
  const long long n = static_cast<long long>(list->size());
  const int total = out.by_id + out.by_fingerprint;
  out.line = cat(label, ": ", str(n), "個中 ID照合", str(out.by_id), " + FP照合", str(out.by_fingerprint), " = ",
                 str(total), "個復元");
  if (total < n) out.line += cat(" (未照合", str(n - total), ")");
  return out;
}

// ---- restore ---------------------------------------------------------------------------

std::string ProjectSerializer::restore(const Json& data, CanvasModel& view) {
  // Both this and the reading in the next step must stay ahead of the first change to the canvas.
  // An exception from either leaves the present work intact.
  check(data);
  RestoreState s = read_state(data);
  const Json no_edits = Json::array();
  const Json& edits = member(data, "edit_lines") ? data["edit_lines"] : no_edits;

  // 1-2. The drawing as loaded, then the saved edits. Measured figures of
  // an earlier restore go too: the put-back rebuilds them from the file.
  std::erase_if(view.entities, [](const EntityPtr& e) { return !e || e->is_measured_region; });
  // The saved edits describe changes against the drawing as loaded, so the canvas goes back to
  // that state before they are applied.
  edit_diff::revert_to_original(view);
  // The saved edits of lines come back below.
  note_line_work_changed(view);
  // A value the canvas already holds is kept; the saved one only fills the gap when it is 0.
  if (view._dxf_max_entity_id == 0) view._dxf_max_entity_id = integer_or(data, "dxf_max_entity_id", 0);
  const edit_diff::ApplyCounts applied = edit_diff::apply_records(view, edits);
  if (applied.added > 0 || applied.modified > 0) {
    // A failed rebuild of the index does not stop the restore. The matching below builds its own
    // tables and grids from the entity list.
    try {
      view._rebuild_spatial_index();
    } catch (...) {
    }
  }

  // 3. The three saved lists.
  ListMatch sel = _match_saved_list(data, "selected_entities", "selected_entity_ids", "選択", view.entities);
  // Each list is matched on its own, with its own record of taken figures, so one figure may be
  // both selected and deducted. The matching comes after the edits so that lines added by them can
  // be found too.
  const ListMatch del = _match_saved_list(data, "deleted_entities", "deleted_entity_ids", "削除", view.entities);
  const ListMatch sub = _match_saved_list(data, "subtract_entities", "subtract_entity_ids", "差引", view.entities);

  // 4-5. Flags from the matches.
  for (const EntityPtr& e : view.entities) {
    // The flags are cleared before the composed figures are skipped, so no entity keeps state from
    // before the restore. The matches then set only what the file names.
    e->selected = false;
    e->subtract = false;
    e->deleted = false;
    e->measure_group = 0;
    if (e->is_composed) continue;
    if (const auto it = sel.groups.find(e->entity_id); it != sel.groups.end()) {
      e->selected = true;
      e->measure_group = it->second;
    }
    if (del.groups.count(e->entity_id)) e->deleted = true;
    if (sub.groups.count(e->entity_id)) e->subtract = true;
  }

  // 6. Position records of the primitives.
  const int v3_matched = position_pass(member(data, "measure_group_map_v3"), view.entities);

  // 7-16. Settings, groups, shapes, distances, notes.
  view._label_font_size = s.label_font_size;
  view._label_decimals = s.label_decimals;
  view._manual_dp = s.manual_dp;
  view._dist_dp = s.dist_dp;
  view._dist_unit = s.dist_unit;
  view._dist_label_mode = s.dist_label_mode;
  view._dist_font_size = s.dist_font_size;
  view._color_dim = s.color_dim;
  // A file without these two values leaves the canvas settings alone. For the noise threshold 0
  // stands for absent, as read_state returns it for a missing key.
  if (s.connect_tol) view._connect_tol = *s.connect_tol;
  if (s.noise_threshold != 0.0) view._noise_line_threshold = s.noise_threshold;
  if (!s.noise_ids.empty()) {
    for (const EntityPtr& e : view.entities) {
      if (s.noise_ids.count(e->entity_id)) e->is_noise = true;
    }
  }
  // From here on the parts are moved out of s, so they must not be read from s again; the code
  // further down uses the view's copies.
  view._dist_groups = std::move(s.dist_groups);
  view._dist_grp_counter = s.dist_grp_counter;
  view._dist_current_grp = s.dist_current_grp;
  // The old selection belonged to the groups just replaced.
  view._dist_selected.clear();
  view._unfold_profiles = std::move(s.profiles);
  view._unfold_runs = std::move(s.runs);
  view._unfold_calcs = std::move(s.calcs);
  view._measure_groups = std::move(s.measure_groups);
  view._measure_grp_counter = s.measure_grp_counter;
  view._measure_cur_grp = 0;
  view._manual_groups = std::move(s.manual_groups);
  view._manual_grp_counter = s.manual_grp_counter;
  view._manual_cur_grp = 0;
  view._measure_thickness_overrides = std::move(s.thickness);
  view._measure_slope_overrides = std::move(s.slope);
  view._room_finish_inputs = std::move(s.room_finish);
  view._manual_shapes = std::move(s.shapes);
  view._manual_next_id = s.manual_next_id;
  view._manual_current.reset();
  view._annotations = std::move(s.notes);
  long long max_ann = 0;
  // New notes must not reuse a saved id, so counting resumes above the highest one: ids 3 and 7
  // lead to 8. With no notes it starts at 1.
  for (const auto& a : view._annotations) max_ann = std::max(max_ann, a->ann_id);
  view._ann_next_id = view._annotations.empty() ? 1 : max_ann + 1;
  view._ann_selected.reset();
  for (const auto& g : view._dist_groups) {
    for (std::size_t i = 0; i < g->segments.size(); ++i) {
      // Only segments saved without a label get one, made from the group's name and the segment's
      // place in it. Labels already present are kept.
      if (g->segments[i].label.empty()) g->segments[i].label = g->name + "-" + _idx_to_alpha(static_cast<long long>(i));
    }
  }
  // Labels of manual shapes are always derived again from the shape id, whatever label the shape
  // was read with.
  for (const auto& shape : view._manual_shapes) shape->label = _idx_to_alpha(shape->shape_id);

  // 17-21. Composition without carried selection, then the clean-ups.
  view._rebuild_composed(true);
  int composed_selected = 0;
  // The rebuild just before may leave composed rooms selected. They are counted before the
  // clean-ups change the selection, so the report shows the number restored.
  for (const EntityPtr& e : view.entities) composed_selected += e->is_composed && e->selected;
  if (composed_selected > 0) sel.line += cat(" (線から閉じた部屋を復元: ", str(composed_selected), ")");
  if (const int dups = _dedup_overlapping_selection(view.entities); dups > 0) {
    sel.line += cat(" (重複除去: ", str(dups), ")");
  }
  int composed_dropped = 0;
  for (const EntityPtr& e : view.entities) {
    if (e->is_composed && e->selected) {
      // Composed rooms leave this function unselected, so the selection handed on holds only
      // figures of other kinds. This runs after the duplicates are removed, and rooms already
      // deselected there are not counted here.
      e->selected = false;
      ++composed_dropped;
    }
  }
  if (composed_dropped > 0) sel.line += cat(" (線から閉じた部屋を除外: ", str(composed_dropped), ")");
  const int n_groups = static_cast<int>(view._measure_groups.size());
  int repaired = 0;
  for (const EntityPtr& e : view.entities) {
    // measure_group is used as a place in the list of groups, not as a group id. With three groups
    // 0 to 2 are valid, while 3 or -1 is put in the first group. Deleted and unselected figures
    // are left as they are.
    if (e->selected && !e->deleted && (e->measure_group >= n_groups || e->measure_group < 0)) {
      e->measure_group = 0;
      ++repaired;
    }
  }
  if (repaired > 0) sel.line += cat(" (グループ修復: ", str(repaired), ")");
  if (v3_matched > 0) sel.line += cat(" (v3位置復元: ", str(v3_matched), ")");

  // 22. The canvas tells its listeners.
  view._announce_restored_state();

  // 23-24. Scale zones and the base scale.
  int zones_dropped = 0;
  if (!s.zones) {
    // The count is taken before clearing, because the report at the end names how many zones were
    // dropped.
    zones_dropped = static_cast<int>(view._scale_zones.size());
    view._scale_zones.clear();
  } else {
    view._scale_zones = std::move(*s.zones);
  }
  view._base_scale = s.base_scale;
  // The cached value dates from before the entities changed, so it is discarded ahead of the
  // repaint.
  view._cached_bounds_area.reset();
  view._repaint_after_restore();

  // The report has one line each for selection, deletion and deduction, in that order. The notes
  // of the clean-ups are already part of the first line, which is why it is put together only now.
  std::string text = sel.line + "\n" + del.line + "\n" + sub.line;
  if (applied.added > 0 || applied.modified > 0) {
    text += cat("\n編集復元: 追加", str(applied.added), "線 + 変更", str(applied.modified), "線");
  }
  // Mentioned only when zones were really dropped, so that the user learns why the zones shown
  // before the restore are gone and which base scale applies.
  if (zones_dropped > 0) {
    text += cat("\n縮尺: 保存時の設定を復元（基準縮尺 1/", general(view._base_scale), "・ゾーン無し）＝読込時の自動認識ゾーン ",
                str(zones_dropped), " 件は破棄");
  }
  return text;
}

}  // namespace korvane
