/*
 * Compares the canvas figures with the points they had at load, writes the differences as JSON
 * records and applies such records again. collect sorts figures into added, modified and deleted
 * by id and baseline, and the counting and record functions build on its result. In the other
 * direction apply_records rebuilds added figures through entity_from_add_record and moves existing
 * ones by id. The area of a moved figure follows when remember_area0 runs before the change and
 * refresh_area after it. Composed and measured regions are left out of all comparisons and edits.
 */
#include "core/figures/edit_diff.h"

#include "core/canvas/canvas_model.h"
#include "core/conversion/hatch_rings.h"
#include "core/figures/area_math.h"
#include "core/formula/formula_builder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_map>

namespace korvane::edit_diff {

using Json = nlohmann::ordered_json;

namespace {

// The points figure `id` had at load, or nullptr; the line-and-arc map is
// the baseline only when the load baseline is empty.
const EntityPoints* baseline_points(const CanvasModel& canvas, long long id) {
  // Null means the figure has no baseline; collect then takes it as unmoved and revert_to_original
  // leaves its points alone.
  if (!canvas._original_points.empty()) {
    const LoadBaseline::Entry* e = canvas._original_points.find(id);
    return e ? &e->points : nullptr;
  }
  const auto it = canvas._original_line_points.find(id);
  return it != canvas._original_line_points.end() ? &it->second : nullptr;
}

bool is_area_type(const std::string& type) {
  return std::find(AREA_TYPES.begin(), AREA_TYPES.end(), type) != AREA_TYPES.end();
}

Json points_json(const PointList& pts) {
  Json out = Json::array();
  for (const PointF& p : pts) out.push_back(Json::array({p.x, p.y}));
  return out;
}

// Points as stored; anything but pairs of numbers throws.
PointList points_from(const Json& value) {
  PointList pts;
  if (!value.is_array()) throw std::invalid_argument("points");
  pts.reserve(value.size());
  for (const Json& p : value) {
    if (!p.is_array() || p.size() < 2 || !p[0].is_number() || !p[1].is_number()) {
      throw std::invalid_argument("points");
    }
    pts.push_back({p[0].get<double>(), p[1].get<double>()});
  }
  return pts;
}

double number_at(const Json& list, std::size_t i) {
  if (!list[i].is_number()) throw std::invalid_argument("number");
  return list[i].get<double>();
}

// Ends are running point counts, one per ring: {4, 8} fits 8 points as two rings. A single ring
// needs no list, so it does not fit.
bool ring_ends_fit(const std::vector<int>& ends, std::size_t n_points) {
  return ends.size() > 1 && ends.back() == static_cast<int>(n_points);
}

}  // namespace

bool is_edit_target(const DrawingEntity& e) { return !e.is_composed && !e.is_measured_region; }

EditDiff collect(const CanvasModel& canvas) {
  EditDiff diff;
  const long long max_id = canvas._dxf_max_entity_id;
  for (const EntityPtr& e : canvas.entities) {
    if (!e || !is_edit_target(*e)) continue;
    // An id above max_id marks a figure as added. It is listed even when deleted, so users of this
    // list must look at the flag themselves.
    if (e->entity_id > max_id) {
      diff.added.push_back(e);
      continue;
    }
    const EntityPoints* original = baseline_points(canvas, e->entity_id);
    const bool moved = original && *original != e->points;
    if (e->deleted) {
      if (canvas._original_deleted_ids.contains(e->entity_id)) continue;
      diff.deleted.push_back(e);
      // A figure both moved and deleted stands in two lists, because its deletion counts once
      // while its new points still need a record.
      if (moved) diff.deleted_moved.push_back(e);
    } else if (moved) {
      diff.modified.push_back(e);
    }
  }
  return diff;
}

PointsById original_points_of(const CanvasModel& canvas) {
  if (canvas._original_points.empty()) return canvas._original_line_points;
  PointsById out;
  out.reserve(canvas._original_points.size());
  for (const LoadBaseline::Entry& e : canvas._original_points.entries()) out.emplace(e.id, e.points);
  return out;
}

int count_geometry_edits(const CanvasModel& canvas) {
  const EditDiff diff = collect(canvas);
  const auto live_added = std::count_if(diff.added.begin(), diff.added.end(), [](const EntityPtr& e) { return !e->deleted; });
  // deleted_moved is left out, since its figures are in deleted already. One live and one deleted
  // addition, one move and one moved deletion make 1 + 1 + 1 = 3.
  return static_cast<int>(live_added + diff.modified.size() + diff.deleted.size());
}

bool has_geometry_edits(const CanvasModel& canvas) { return count_geometry_edits(canvas) > 0; }

Json add_record(const DrawingEntity& e) {
  Json r;
  r["action"] = "add";
  r["id"] = e.entity_id;
  r["type"] = e.entity_type;
  r["layer"] = e.layer;
  r["color"] = Json::array({e.color.r, e.color.g, e.color.b});
  r["points"] = points_json(e.points);
  r["deleted"] = e.deleted;
  r["user_added"] = e.is_user_added;
  if (e.area != 0.0) r["area"] = e.area;
  if (e.extra().hatch_ring_ends && ring_ends_fit(*e.extra().hatch_ring_ends, e.points.size())) {
    const std::vector<int>& ends = *e.extra().hatch_ring_ends;
    Json holes = Json::array();
    // Hole flags count only when there is one per ring; otherwise each ring is written as not a
    // hole, so the two lists have the same length.
    const bool fits = e.extra().hatch_ring_holes && e.extra().hatch_ring_holes->size() == ends.size();
    for (std::size_t i = 0; i < ends.size(); ++i) holes.push_back(fits ? static_cast<bool>((*e.extra().hatch_ring_holes)[i]) : false);
    r["rings"] = Json::array({Json(ends), holes});
  }
  if (e.arc().arc_r != 0.0) r["arc"] = Json::array({e.arc().arc_cx, e.arc().arc_cy, e.arc().arc_r, e.arc().arc_sa, e.arc().arc_ea});
  if (!e.text().text_content.empty()) {
    r["text"] = Json::array({e.text().text_content, e.text().text_height != 0.0 ? e.text().text_height : 100.0, e.text().text_rotation});
  }
  if (!e.linetype.empty() && e.linetype != "Continuous") r["linetype"] = e.linetype;
  if (e.is_solid_fill) r["solid_fill"] = true;
  if (!e.extra().learned_purpose.empty()) r["learned_purpose"] = e.extra().learned_purpose;
  if (e.extra()._paste_src_handle) {
    r["paste_src"] = *e.extra()._paste_src_handle;
    r["paste_d"] = Json::array({e.extra()._paste_dx, e.extra()._paste_dy});
    // Says whether the figure still has the points it was pasted with. If so, reading takes the
    // record's points as _paste_pts0, so no second point list is written.
    r["paste_intact"] = e.extra()._paste_pts0 && *e.extra()._paste_pts0 == e.points;
  }
  return r;
}

Json modify_record(const DrawingEntity& e) {
  Json r;
  r["action"] = "modify";
  r["id"] = e.entity_id;
  r["type"] = e.entity_type;
  r["points"] = points_json(e.points);
  return r;
}

Json edit_records(const CanvasModel& canvas) {
  const EditDiff diff = collect(canvas);
  Json out = Json::array();
  for (const EntityPtr& e : diff.added) out.push_back(add_record(*e));
  for (const EntityPtr& e : diff.modified) out.push_back(modify_record(*e));
  // A moved deletion gives just its new points: the deletion itself is not in these records, nor
  // are deleted loaded figures that never moved.
  for (const EntityPtr& e : diff.deleted_moved) out.push_back(modify_record(*e));
  return out;
}

// The steps depend on their order: points come before rings and paste_intact, which check against
// or copy them, and rings and text come before area, which picks the basis by them. A wrong kind
// of value in keys such as layer or linetype is skipped, whereas bad points, arc numbers or text
// values throw, and the outer catch turns that into nullptr for the whole record.
EntityPtr entity_from_add_record(const Json& record) {
  try {
    if (!record.is_object()) return nullptr;
    const auto id_it = record.find("id");
    if (id_it == record.end() || !id_it->is_number_integer()) return nullptr;
    std::string type = "LINE";
    if (const auto t = record.find("type"); t != record.end() && t->is_string()) type = t->get<std::string>();
    auto e = std::make_shared<DrawingEntity>(type, id_it->get<long long>());

    if (const auto l = record.find("layer"); l != record.end() && l->is_string() && !l->get<std::string>().empty()) {
      e->layer = l->get<std::string>();
    }
    const Json color = record.contains("color") ? record["color"] : Json::array({0, 200, 255});
    if (color.is_array() && color.size() >= 3 && color[0].is_number_integer() && color[1].is_number_integer() &&
        color[2].is_number_integer()) {
      e->color = Color{color[0].get<int>(), color[1].get<int>(), color[2].get<int>()};
    }

    if (const auto p = record.find("points"); p != record.end()) e->points = points_from(*p);
    e->centroid = mean_point(e->points);
    if (const auto d = record.find("deleted"); d != record.end() && d->is_boolean()) e->deleted = d->get<bool>();
    if (const auto u = record.find("user_added"); u != record.end() && u->is_boolean()) e->is_user_added = u->get<bool>();

    if (const auto a = record.find("arc"); a != record.end() && a->is_array() && a->size() == 5) {
      e->arc_mut().arc_cx = number_at(*a, 0);
      e->arc_mut().arc_cy = number_at(*a, 1);
      e->arc_mut().arc_r = number_at(*a, 2);
      e->arc_mut().arc_sa = number_at(*a, 3);
      e->arc_mut().arc_ea = number_at(*a, 4);
      e->centroid = {e->arc().arc_cx, e->arc().arc_cy};
    }
    bool has_text = false;
    if (const auto t = record.find("text"); t != record.end() && t->is_array() && t->size() == 3) {
      if (!(*t)[0].is_string()) throw std::invalid_argument("text");
      e->text_mut().text_content = (*t)[0].get<std::string>();
      e->text_mut().text_height = number_at(*t, 1);
      e->text_mut().text_rotation = number_at(*t, 2);
      has_text = true;
    }
    if (const auto v = record.find("linetype"); v != record.end() && v->is_string() && !v->get<std::string>().empty()) {
      e->linetype = v->get<std::string>();
    }
    if (const auto v = record.find("solid_fill"); v != record.end() && v->is_boolean() && v->get<bool>()) {
      e->is_solid_fill = true;
    }
    if (const auto v = record.find("learned_purpose");
        v != record.end() && v->is_string() && !v->get<std::string>().empty()) {
      e->extra_mut().learned_purpose = v->get<std::string>();
    }

    if (const auto rings = record.find("rings");
        rings != record.end() && rings->is_array() && rings->size() == 2 && (*rings)[0].is_array()) {
      std::vector<int> ends;
      bool ok = true;
      for (const Json& v : (*rings)[0]) {
        if (!v.is_number_integer()) {
          ok = false;
          break;
        }
        ends.push_back(v.get<int>());
      }
      // Rings that do not fit the points are dropped and the figure is read without them.
      if (ok && ring_ends_fit(ends, e->points.size())) {
        std::vector<bool> holes(ends.size(), false);
        const Json& flags = (*rings)[1];
        if (flags.is_array() && flags.size() == ends.size()) {
          for (std::size_t i = 0; i < ends.size(); ++i) holes[i] = flags[i].is_boolean() && flags[i].get<bool>();
        }
        e->extra_mut().hatch_ring_ends = std::move(ends);
        e->extra_mut().hatch_ring_holes = std::move(holes);
      }
    }

    // The stored area is kept and not worked out again; the points only supply the basis. Text and
    // figures with fewer than 3 points get an area without one.
    if (const auto a = record.find("area"); a != record.end() && a->is_number() && a->get<double>() > 0.0) {
      e->area = a->get<double>();
      if (e->points.size() >= 3 && !has_text) {
        try {
          if (const auto rings = e->extra().hatch_ring_ends ? entity_rings(*e) : std::nullopt) {
            std::vector<double> areas;
            std::vector<bool> holes;
            for (const HatchRing& ring : *rings) {
              areas.push_back(std::abs(_precision_shoelace(ring.pts)));
              holes.push_back(ring.is_hole);
            }
            e->formula = FormulaBuilder::for_hatch(areas, e->area, "mm2", holes);
          } else {
            e->formula = FormulaBuilder::for_polygon(e->points, e->area);
          }
        } catch (const std::exception&) {
          // This inner catch keeps a failed basis from reaching the outer one, which would reject
          // the figure.
          e->formula.reset();
        }
      }
    }

    if (const auto s = record.find("paste_src"); s != record.end() && s->is_string()) {
      e->extra_mut()._paste_src_handle = s->get<std::string>();
      if (const auto d = record.find("paste_d"); d != record.end()) {
        if (!d->is_array() || d->size() != 2) throw std::invalid_argument("paste_d");
        e->extra_mut()._paste_dx = number_at(*d, 0);
        e->extra_mut()._paste_dy = number_at(*d, 1);
      }
      if (const auto i = record.find("paste_intact"); i != record.end() && i->is_boolean() && i->get<bool>()) {
        e->extra_mut()._paste_pts0 = e->points.list();
      }
    }
    return e;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Only the first successful call stores anything, so _area0 keeps the value from before the first
// change. The points are stored with it because refresh_area uses them to see whether the figure
// is back in its first shape.
void remember_area0(DrawingEntity& e) {
  if (e.extra()._area0) return;
  if (!is_area_type(e.entity_type) || !(e.area > 0.0) || !is_edit_target(e)) return;
  e.extra_mut()._area0 = e.area;
  e.extra_mut()._formula0 = e.formula;
  e.extra_mut()._area0_pts = e.points.list();
}

bool refresh_area(DrawingEntity& e) {
  if (!e.extra()._area0) return false;
  // Back at the first points, the stored area and basis return as they were, without a new
  // calculation. A 10 by 5 rectangle remembers 50, widened to 12 it gets 60, and moved back it
  // reads 50 again.
  if (e.extra()._area0_pts && *e.extra()._area0_pts == e.points) {
    e.area = *e.extra()._area0;
    e.formula = e.extra()._formula0;
    return true;
  }
  // Fewer than 3 points bound no area, so the former area and basis stay and false tells the
  // caller.
  if (e.points.size() < 3) return false;
  e.area = std::abs(_precision_shoelace(e.points));
  try {
    e.formula = FormulaBuilder::for_polygon(e.points, e.area);
  } catch (const std::exception&) {
    // the former basis stays
  }
  return true;
}

int revert_to_original(CanvasModel& canvas) {
  const long long max_id = canvas._dxf_max_entity_id;
  int count = 0;
  EntityList& list = canvas.entities;
  const auto added = [max_id](const EntityPtr& e) { return e && is_edit_target(*e) && e->entity_id > max_id; };
  // The count must come before the erase, which removes the figures it looks for. Added figures
  // that are deleted count as well.
  count += static_cast<int>(std::count_if(list.begin(), list.end(), added));
  list.erase(std::remove_if(list.begin(), list.end(), added), list.end());
  for (const EntityPtr& e : list) {
    if (!e || !is_edit_target(*e)) continue;
    const EntityPoints* original = baseline_points(canvas, e->entity_id);
    if (!original || *original == e->points) continue;
    e->points = *original;
    const LoadBaseline::Entry* loaded = canvas._original_points.find(e->entity_id);
    e->centroid = loaded ? loaded->centroid : mean_point(e->points);
    e->_bbox.reset();
    // Acts only on figures remember_area0 has stored; for others the area stays as it is. The
    // deleted flag is not touched, so a moved and deleted figure gets its points back and stays
    // deleted.
    refresh_area(*e);
    ++count;
  }
  return count;
}

ApplyCounts apply_records(CanvasModel& canvas, const Json& records) {
  ApplyCounts counts;
  std::unordered_map<long long, EntityPtr> by_id;
  long long largest = 0;
  for (const EntityPtr& e : canvas.entities) {
    if (!e) continue;
    // largest takes in composed and measured regions too, so that a new id also avoids theirs,
    // while by_id holds only figures that records may change.
    largest = std::max(largest, e->entity_id);
    if (is_edit_target(*e)) by_id[e->entity_id] = e;
  }
  const long long max_id = canvas._dxf_max_entity_id;
  if (!records.is_array()) return counts;
  for (const Json& rec : records) {
    if (!rec.is_object()) continue;
    const auto action = rec.find("action");
    if (action == rec.end() || !action->is_string()) continue;
    if (*action == "add") {
      EntityPtr e = entity_from_add_record(rec);
      if (!e) continue;
      if (const auto it = by_id.find(e->entity_id); it != by_id.end()) {
        // With max_id 100 and largest 120, a record whose id 110 is taken replaces the earlier
        // added figure, while one whose id 50 is taken leaves the loaded figure alone and enters
        // as 121.
        if (e->entity_id > max_id) {
          const EntityPtr old = it->second;
          std::erase(canvas.entities, old);
        } else {
          e->entity_id = largest + 1;
        }
      }
      canvas.entities.push_back(e);
      by_id[e->entity_id] = e;
      largest = std::max(largest, e->entity_id);
      ++counts.added;
    } else if (*action == "modify") {
      const auto id = rec.find("id");
      if (id == rec.end() || !id->is_number_integer()) continue;
      const auto it = by_id.find(id->get<long long>());
      if (it == by_id.end()) continue;
      DrawingEntity& e = *it->second;
      // The id may belong to another kind of figure here, so a type that is present must match. A
      // record without a type is accepted.
      if (const auto t = rec.find("type"); t != rec.end() && (!t->is_string() || t->get<std::string>() != e.entity_type)) {
        continue;
      }
      // Must come before the points change, as it stores the current points next to the area.
      remember_area0(e);
      e.points = rec.contains("points") ? points_from(rec["points"]) : PointList{};
      e.centroid = mean_point(e.points);
      e._bbox.reset();
      refresh_area(e);
      ++counts.modified;
    }
  }
  return counts;
}

}  // namespace korvane::edit_diff
