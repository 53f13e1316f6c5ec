/*
 * Finds closed rooms by reducing a drawing to wall segments and text points, which close_rooms
 * turns into room records. The input is either a DXF modelspace, with or without its block
 * references exploded, or a list of entities already loaded. RoomCloser::detect tries these
 * sources in turn and makes new entities from the rooms that are not there yet, while
 * RoomCloser::diagnose runs one source and reports the stages. Both stop early when GEOS is not
 * available.
 */
#include "io/geometry/room_closer.h"

#include "core/figures/area_math.h"
#include "core/formula/formula_builder.h"
#include "core/geos/geos_api.h"
#include "core/conversion/hatch_conversion.h"
#include "core/conversion/hatch_rings.h"
#include "core/text/unicode_text.h"
#include "io/dxf/dxf_blocks.h"
#include "io/dxf/dxf_entities.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace korvane {

const std::array<std::string_view, 4> RoomCloser::_DIM_LAYER_HINTS = {"寸法", "DIM", "ﾊｯﾁ", "ハッチ"};

namespace {

// A hint may stand anywhere in the layer name, but its case must match: "A-DIM-1" is a dimension
// layer, "a-dim-1" is not.
bool dim_layer(std::string_view layer) {
  for (auto h : RoomCloser::_DIM_LAYER_HINTS) {
    if (layer.find(h) != std::string_view::npos) return true;
  }
  return false;
}

using Visit = std::function<void(const dxf::Entity&)>;

// Walks entities in order; a block reference is skipped, or, when
// exploding below the depth limit, replaced by its contents in drawing
// coordinates (the document is not changed) walked one level deeper.
void walk(const dxf::Document& doc, const std::vector<const dxf::Entity*>& ents, bool explode, int depth,
          const Visit& visit) {
  for (const dxf::Entity* e : ents) {
    try {
      if (e->type() == "INSERT") {
        // The modelspace itself is depth 0. The limit also ends the recursion for blocks nested in
        // a circle; a reference at the limit is dropped with its contents.
        if (!explode || depth >= RoomCloser::MAX_INSERT_DEPTH) continue;
        // This list owns the exploded entities and the pointers in the inner list only borrow
        // them, so a visitor must copy what it needs and keep no pointer after it returns.
        auto contents = dxf::virtual_entities(doc, *e, 0, false);
        std::vector<const dxf::Entity*> inner;
        for (const auto& c : contents) inner.push_back(c.get());
        walk(doc, inner, explode, depth + 1, visit);
        continue;
      }
      visit(*e);
    } catch (const std::exception&) {
      continue;  // an unreadable entity or reference is skipped
    }
  }
}

void walk_modelspace(const dxf::Document& doc, bool explode, const Visit& visit) {
  const auto& msp = doc.modelspace();
  walk(doc, std::vector<const dxf::Entity*>(msp.begin(), msp.end()), explode, 0, visit);
}

// Converts a point from the entity's own coordinate system to world coordinates. With the
// extrusion (0, 0, -1) of a mirrored entity, (5, 2, 0) becomes (-5, 2, 0); without this step its
// walls and texts would land on the wrong side of the drawing.
dxf::Vec3 to_world(const dxf::Vec3& p, const dxf::Vec3& extrusion) {
  const dxf::Ocs ocs(extrusion);
  return ocs.transforms() ? ocs.to_wcs(p) : p;
}

void segments_of(const dxf::Entity& e, std::vector<WallSegment>& out) {
  const std::string& t = e.type();
  const std::string layer = e.layer();
  // Joins neighbouring points by straight segments that carry the entity's layer. Four points give
  // three segments, and a fourth from last to first when the polyline is closed.
  auto ring = [&](const std::vector<dxf::Vec3>& pts, bool closed) {
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
      out.push_back({pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, layer});
    }
    if (closed && pts.size() >= 2) out.push_back({pts.back().x, pts.back().y, pts.front().x, pts.front().y, layer});
  };
  if (t == "LINE") {
    const dxf::Line l = dxf::line_of(e);
    out.push_back({l.start.x, l.start.y, l.end.x, l.end.y, layer});
  } else if (t == "LWPOLYLINE") {
    const dxf::LwPolyline pl = dxf::lwpolyline_of(e);
    std::vector<dxf::Vec3> pts;
    for (const auto& v : pl.vertices) pts.push_back(to_world({v.x, v.y, pl.elevation}, pl.extrusion));
    ring(pts, pl.closed);
  } else if (t == "POLYLINE") {
    const dxf::Polyline pl = dxf::polyline_of(e);
    // The vertices of a mesh describe a surface, not a path, so joining them in order would invent
    // walls.
    if (pl.kind == dxf::PolylineKind::PolygonMesh || pl.kind == dxf::PolylineKind::PolyfaceMesh) return;
    std::vector<dxf::Vec3> pts;
    for (const auto& v : pl.vertices) {
      // The vertices of a 3D polyline are world coordinates already; converting them as well would
      // move them.
      pts.push_back(pl.kind == dxf::PolylineKind::Polyline2d ? to_world(v.location, pl.extrusion) : v.location);
    }
    ring(pts, pl.closed);
  }
}

void text_of(const dxf::Entity& e, std::vector<TextPoint>& out) {
  const std::string& t = e.type();
  if (t != "TEXT" && t != "MTEXT" && t != "ATTRIB") return;
  // Texts on dimension and hatch layers are left out, so that they are not taken for room labels.
  // Segments are not filtered by layer here.
  if (dim_layer(e.layer())) return;
  if (t == "MTEXT") {
    const dxf::MText m = dxf::mtext_of(e);
    out.push_back({m.insert.x, m.insert.y, text::trim(m.plain_text())});
  } else if (t == "TEXT") {
    const dxf::Text tx = dxf::text_of(e);
    const dxf::Vec3 p = to_world(tx.insert, tx.extrusion);
    out.push_back({p.x, p.y, text::trim(tx.text)});
  } else {
    const dxf::Attrib a = dxf::attrib_of(e);
    const dxf::Vec3 p = to_world(a.geometry.insert, a.geometry.extrusion);
    out.push_back({p.x, p.y, text::trim(a.text)});
  }
}

struct Source {
  std::string name;
  std::vector<WallSegment> segs;
  std::vector<TextPoint> texts;
};

// The chosen source must not be null, since its pointer is dereferenced unchecked; detect lists
// only sources it was given.
Source read_source(const RoomDetectArgs& a, bool from_doc, bool explode) {
  if (from_doc) {
    return {explode ? "modelspace_explode" : "modelspace", RoomCloser::_segments_from_msp(*a.modelspace, explode),
            RoomCloser::_text_from_msp(*a.modelspace, explode)};
  }
  return {"entities", RoomCloser::_extract_segments(*a.entities), RoomCloser::_extract_text_points(*a.entities)};
}

}  // namespace

// The position is the mean of the points, which depends on how the outline is divided. Signatures
// are therefore comparable only when both come from the same kind of ring.
RegionSignature _signature_from(const PointList& pts, double area) {
  const PointF m = mean_point(pts);
  return {area, m.x, m.y};
}

std::vector<RegionSignature> _build_signatures(const EntityList& entities) {
  std::vector<RegionSignature> out;
  for (const auto& e : entities) {
    // Written as a negated comparison, the area test also turns away NaN, which a plain test for
    // zero or less would let through.
    if (!e || e->points.size() < 3 || !(e->area > 0.0)) continue;
    // A figure with holes is compared by its outer rings, as a new room is.
    const std::optional<RingList> rings = entity_rings(*e);
    if (rings && std::any_of(rings->begin(), rings->end(), [](const HatchRing& r) { return r.is_hole; })) {
      PointList outer;
      for (const HatchRing& r : *rings) {
        if (!r.is_hole) outer.insert(outer.end(), r.pts.begin(), r.pts.end());
      }
      out.push_back(_signature_from(outer, e->area));
    } else {
      out.push_back(_signature_from(e->points, e->area));
    }
  }
  return out;
}

// Two regions are the same when both area and position agree. The area difference is measured
// against the larger of the two, and the allowed distance grows with the room's size: for an area
// of 4,000,000 it is _DUP_CENTROID_FRAC times 2000.
bool _is_duplicate(const RegionSignature& sig, const std::vector<RegionSignature>& existing) {
  const double reach = RoomCloser::_DUP_CENTROID_FRAC * std::sqrt(std::max(sig.area, 0.0));
  for (const auto& o : existing) {
    if (!(o.area > 0.0)) continue;
    if (std::abs(o.area - sig.area) > RoomCloser::_DUP_AREA_TOL * std::max(o.area, sig.area)) continue;
    if (std::hypot(o.mx - sig.mx, o.my - sig.my) <= reach) return true;
  }
  return false;
}

bool RoomCloser::available() { return geos::available(); }

std::vector<WallSegment> RoomCloser::_segments_from_msp(const dxf::Document& doc, bool explode_inserts) {
  std::vector<WallSegment> out;
  walk_modelspace(doc, explode_inserts, [&](const dxf::Entity& e) { segments_of(e, out); });
  return out;
}

std::vector<TextPoint> RoomCloser::_text_from_msp(const dxf::Document& doc, bool explode_inserts) {
  std::vector<TextPoint> out;
  walk_modelspace(doc, explode_inserts, [&](const dxf::Entity& e) { text_of(e, out); });
  return out;
}

std::vector<WallSegment> RoomCloser::_extract_segments(const EntityList& entities) {
  std::vector<WallSegment> out;
  for (const auto& ep : entities) {
    const DrawingEntity& e = *ep;
    // Composed figures are results of earlier work; read as walls, they would close the same rooms
    // again.
    if (e.deleted || e.is_composed || e.is_noise || e.points.size() < 2) continue;
    const PointList& p = e.points;
    if (e.entity_type == "LINE") {
      out.push_back({p.front().x, p.front().y, p.back().x, p.back().y, e.layer});
    } else if (e.entity_type == "LWPOLYLINE" || e.entity_type == "POLYLINE") {
      // The reader's points, bulges already divided; no closing segment.
      for (std::size_t i = 0; i + 1 < p.size(); ++i) out.push_back({p[i].x, p[i].y, p[i + 1].x, p[i + 1].y, e.layer});
    }
  }
  return out;
}

std::vector<TextPoint> RoomCloser::_extract_text_points(const EntityList& entities) {
  std::vector<TextPoint> out;
  for (const auto& ep : entities) {
    const DrawingEntity& e = *ep;
    if (e.deleted || e.points.empty() || (e.entity_type != "TEXT" && e.entity_type != "MTEXT")) continue;
    if (dim_layer(e.layer)) continue;
    out.push_back({e.points.front().x, e.points.front().y, text::trim(e.text().text_content)});
  }
  return out;
}

// Builds one room entity from its outer ring, or returns null when that has fewer than three
// points. The given area is used only for a room without usable holes; otherwise the area is
// worked out again from the rings.
EntityPtr RoomCloser::_make_entity(const PointList& pts, double area, long long eid, const std::string& text,
                                   const std::vector<PointList>& holes) {
  if (pts.size() < 3) return nullptr;
  auto e = std::make_shared<DrawingEntity>("POLYGON(部屋クロージャ)", eid);
  e->layer = "0";
  e->color = Color{80, 200, 80};
  e->is_composed = true;
  e->is_room_closure = true;
  e->_bbox = bbox_of(pts);
  if (!text.empty()) e->text_mut().text_label = text;
  // Holes of fewer than three points enclose nothing and are ignored; if no others exist, the room
  // is stored as a plain polygon.
  const bool any_hole = std::any_of(holes.begin(), holes.end(), [](const PointList& h) { return h.size() >= 3; });
  if (!any_hole) {
    e->points = pts;
    e->area = area;
    try {
      e->formula = FormulaBuilder::for_polygon(pts, area, "mm2", true);
    } catch (const std::exception&) {
      e->formula.reset();  // the candidate goes without a calculation basis
    }
  } else {
    // The outer ring alone would not reproduce an area without the holes:
    // keep every ring, as a hatch with holes does.
    HatchShape shape;
    const auto add_ring = [&shape](const PointList& ring, bool hole) {
      shape.points.insert(shape.points.end(), ring.begin(), ring.end());
      // Each entry is the index just past its ring in the shared point list: an outer ring of four
      // points and a hole of four give 4 and 8.
      shape.ring_ends.push_back(static_cast<int>(shape.points.size()));
      shape.ring_holes.push_back(hole);
      shape.ring_areas.push_back(std::abs(_precision_shoelace(ring)));
    };
    add_ring(pts, false);
    for (const PointList& h : holes) {
      if (h.size() >= 3) add_ring(h, true);
    }
    // The outer ring comes first and the rest are holes, so the order of the add_ring calls
    // matters. An outer area of 100 with one hole of 6 gives 94.
    double a = shape.ring_areas.front();
    for (std::size_t i = 1; i < shape.ring_areas.size(); ++i) a -= shape.ring_areas[i];
    shape.area = std::abs(a);
    try {
      apply_hatch_shape(*e, shape);
    } catch (const std::exception&) {
      e->formula.reset();  // the candidate goes without a calculation basis
    }
  }
  // The mean of the outer ring, as the duplicate test sees it.
  const RegionSignature s = _signature_from(pts, e->area);
  e->centroid = {s.mx, s.my};
  return e;
}

EntityList RoomCloser::detect(const RoomDetectArgs& a) {
  EntityList out;
  if (!available()) return out;
  std::vector<std::pair<bool, bool>> order;  // (from the document, exploded)
  // The modelspace is tried as drawn before its blocks are exploded, and the loaded entities come
  // last. The first source that gives a room ends the search, so results of different sources are
  // never mixed.
  if (a.modelspace) order.insert(order.end(), {{true, false}, {true, true}});
  if (a.entities) order.push_back({false, false});

  std::vector<RoomRecord> rooms;
  for (const auto& [from_doc, explode] : order) {
    try {
      const Source src = read_source(a, from_doc, explode);
      if (src.segs.empty()) continue;
      CloseRoomsOptions opt;
      opt.exclude = a.exclude;
      opt.require_text = a.require_text;
      opt.region = a.region;
      opt.max_results = a.max_results;
      opt.room_name_only = true;
      rooms = close_rooms(src.segs, src.texts, opt);
      // The second attempt is made only when there are texts, and it drops the demand for a proper
      // room name.
      if (rooms.empty() && !src.texts.empty()) {
        // Rooms named by codes or numbers only.
        opt.room_name_only = false;
        rooms = close_rooms(src.segs, src.texts, opt);
      }
    } catch (const std::exception&) {
      // A failed source counts as one without rooms, so the next one still gets its turn.
      rooms.clear();
    }
    if (!rooms.empty()) break;
  }
  if (rooms.empty()) return out;

  std::vector<RegionSignature> sigs = a.existing_composed ? _build_signatures(*a.existing_composed)
                                                          : std::vector<RegionSignature>{};
  long long next_id = ROOM_ID_BASE;
  for (const RoomRecord& r : rooms) {
    if (!(r.area > 0.0) || r.points.size() < 3) continue;
    const RegionSignature sig = _signature_from(r.points, r.area);
    // The list starts with the existing figures and grows with each accepted room, so a room found
    // twice in this run is also kept once.
    if (_is_duplicate(sig, sigs)) continue;
    EntityPtr e = _make_entity(r.points, r.area, next_id, r.text, r.holes);
    if (!e) continue;
    // The number advances only after an entity was made, so the ids of one call run on without
    // gaps. Each call starts again at ROOM_ID_BASE.
    ++next_id;
    sigs.push_back(sig);
    out.push_back(std::move(e));
    // The limit counts accepted rooms, not duplicates; zero or a negative value means no limit in
    // this loop.
    if (a.max_results > 0 && out.size() >= static_cast<std::size_t>(a.max_results)) break;
  }
  return out;
}

// Unlike detect, this reads a single source, the modelspace if given, and does not fall back to
// another when no room is found. It also makes a single attempt, with room_name_only left at its
// default.
RoomDiagnosis RoomCloser::diagnose(const RoomDiagnoseArgs& a) {
  RoomDiagnosis d;
  if (!available()) {
    d.available = false;
    d.stages.stage = "no_geos";
    return d;
  }
  std::vector<WallSegment> segs;
  std::vector<TextPoint> texts;
  try {
    if (a.modelspace) {
      d.source = a.explode_inserts ? "modelspace_explode" : "modelspace";
      segs = _segments_from_msp(*a.modelspace, a.explode_inserts);
      texts = _text_from_msp(*a.modelspace, a.explode_inserts);
    } else {
      d.source = "entities";
      if (a.entities) {
        segs = _extract_segments(*a.entities);
        texts = _extract_text_points(*a.entities);
      }
    }
  } catch (const std::exception&) {
    // Half-read input is thrown away, so a failed read is reported like a drawing without
    // segments.
    segs.clear();
    texts.clear();
  }
  std::vector<RoomRecord> rooms;
  if (!segs.empty()) {
    CloseRoomsOptions opt;
    opt.require_text = a.require_text;
    // close_rooms writes its counts straight into the result through this pointer.
    opt.stats = &d.stages;
    rooms = close_rooms(segs, texts, opt);
  } else {
    // close_rooms is not run without segments, so the counts are filled in here; texts that were
    // read still show up.
    d.stages.n_segments = 0;
    d.stages.n_texts = static_cast<int>(texts.size());
    d.stages.n_rooms = 0;
  }
  d.available = true;
  // The average is in squared drawing units. Without rooms it keeps its initial value, which also
  // avoids a division by zero.
  if (!rooms.empty()) {
    double sum = 0.0;
    for (const auto& r : rooms) sum += r.area;
    d.avg_area_coord = sum / static_cast<double>(rooms.size());
  }
  return d;
}

}  // namespace korvane
