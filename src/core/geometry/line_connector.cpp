// Entry operation of the line connector and the region record made from one
// accepted loop. The loop search itself is in line_connector_search.cpp.
#include "core/geometry/line_connector.h"

#include "core/figures/area_math.h"
#include "core/formula/formula_builder.h"
#include "core/geometry/building_shape_analyzer.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <unordered_map>

namespace korvane {

namespace {

constexpr double kClosingEps = 0.01;

bool closes_on_first(const PointList& pts) {
  return std::abs(pts.back().x - pts.front().x) < kClosingEps &&
         std::abs(pts.back().y - pts.front().y) < kClosingEps;
}

double positive_mod_360(double v) {
  double m = std::fmod(v, 360.0);
  if (m < 0) m += 360.0;
  return m;
}

// Start and end angle of an arc in travel order. Forward runs
// counter-clockwise from `sa` to `ea`, backward clockwise from `ea` to `sa`;
// the sweep is reduced to one turn so that unnormalised angles cannot wind
// the outline more than once.
std::pair<double, double> travel_angles(const LinePiece& p, bool forward) {
  if (forward) {
    double end = p.ea;
    if (end < p.sa || end - p.sa > 360.0) end = p.sa + positive_mod_360(p.ea - p.sa);
    return {p.sa, end};
  }
  double end = p.sa;
  if (end > p.ea || p.ea - end > 360.0) end = p.ea - positive_mod_360(p.ea - p.sa);
  return {p.ea, end};
}

PointList spline_in_travel_order(const LinePiece& p, bool forward) {
  PointList pts = *p.pts;
  if (!forward) std::reverse(pts.begin(), pts.end());
  return pts;
}

void append_run(PointList& out, const PointList& run, bool first_step) {
  out.insert(out.end(), run.begin() + (first_step || run.empty() ? 0 : 1), run.end());
}

// True when no side of the quadrilateral strays from its nearest axis by
// more than the join tolerance over its length (an angle of about tol ÷ side
// length). Only such a loop may be squared up: squaring a rotated rectangle
// would turn it into a different, axis-parallel box, while within the
// tolerance the corners move no farther than the joining already did.
bool sides_near_axes(const PointList& quad, double tol) {
  const double allowed = std::max(tol, 0.0);
  for (int i = 0; i < 4; ++i) {
    const PointF& a = quad[i];
    const PointF& b = quad[(i + 1) % 4];
    if (std::min(std::abs(b.x - a.x), std::abs(b.y - a.y)) > allowed) return false;
  }
  return true;
}

// Squares four corners onto the averaged sides of their box.
PointList snap_to_box(const PointList& quad) {
  std::array<double, 4> xs{}, ys{};
  for (int i = 0; i < 4; ++i) {
    xs[i] = quad[i].x;
    ys[i] = quad[i].y;
  }
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  const double left = (xs[0] + xs[1]) / 2, right = (xs[2] + xs[3]) / 2;
  const double bottom = (ys[0] + ys[1]) / 2, top = (ys[2] + ys[3]) / 2;
  PointList out;
  for (int i = 0; i < 4; ++i) {
    const PointF& p = quad[i];
    out.push_back({std::abs(p.x - left) <= std::abs(p.x - right) ? left : right,
                   std::abs(p.y - bottom) <= std::abs(p.y - top) ? bottom : top});
  }
  return out;
}

std::mutex g_note_mutex;
std::string g_skipped_layers_info;

}  // namespace

std::string skipped_layers_info() {
  std::lock_guard lock(g_note_mutex);
  return g_skipped_layers_info;
}

void set_skipped_layers_info(std::string note) {
  std::lock_guard lock(g_note_mutex);
  g_skipped_layers_info = std::move(note);
}

std::optional<LinePiece> LineConnector::make_piece(const DrawingEntity& e, LinePiece::Kind kind) {
  if (e.deleted) return std::nullopt;
  auto finite = [](PointF p) { return std::isfinite(p.x) && std::isfinite(p.y); };
  LinePiece p;
  p.type = kind;
  p.entity = &e;
  switch (kind) {
    case LinePiece::Kind::Line:
      if (e.points.size() < 2) return std::nullopt;
      p.start = e.points[0];
      p.end = e.points[1];
      break;
    case LinePiece::Kind::Arc:
      p.cx = e.arc().arc_cx;
      p.cy = e.arc().arc_cy;
      p.r = e.arc().arc_r;
      p.sa = e.arc().arc_sa;
      p.ea = e.arc().arc_ea;
      if (!std::isfinite(p.r) || !std::isfinite(p.sa) || !std::isfinite(p.ea)) return std::nullopt;
      p.start = point_on_circle(p.cx, p.cy, p.r, p.sa);
      p.end = point_on_circle(p.cx, p.cy, p.r, p.ea);
      break;
    case LinePiece::Kind::Spline:
      if (e.points.size() < 2) return std::nullopt;
      if (!std::all_of(e.points.begin(), e.points.end(), finite)) return std::nullopt;
      p.start = e.points.front();
      p.end = e.points.back();
      p.pts = &e.points.list();
      break;
  }
  // Non-finite coordinates cannot be placed on the join grid.
  if (!finite(p.start) || !finite(p.end)) return std::nullopt;
  return p;
}

EntityList LineConnector::connect(const EntityList& line_entities, const EntityList& arc_entities,
                                  const EntityList& spline_entities, double tol, bool bypass_layer,
                                  const LineConnectorOptions& options) {
  // Group pieces by key in order of their first piece; within a group the
  // order is lines, arcs, splines, each in input order.
  std::vector<std::pair<std::string, std::vector<LinePiece>>> groups;
  std::unordered_map<std::string, std::size_t> group_index;
  bool any_piece = false;
  auto add = [&](const EntityList& list, LinePiece::Kind kind) {
    for (const auto& e : list) {
      if (!e) continue;
      auto piece = make_piece(*e, kind);
      if (!piece) continue;
      any_piece = true;
      const std::string& key = bypass_layer ? std::string(BYPASS_LAYER_KEY) : e->layer;
      auto [it, inserted] = group_index.try_emplace(key, groups.size());
      if (inserted) groups.emplace_back(key, std::vector<LinePiece>{});
      groups[it->second].second.push_back(*piece);
    }
  };
  add(line_entities, LinePiece::Kind::Line);
  add(arc_entities, LinePiece::Kind::Arc);
  add(spline_entities, LinePiece::Kind::Spline);
  if (!any_piece) return {};

  EntityList result;
  long long next_id = FIRST_ID;
  int skipped = 0;
  for (const auto& [key, pieces] : groups) {
    if (pieces.size() > MAX_SEGS_PER_LAYER) {
      ++skipped;
      continue;
    }
    next_id = _process_layer(pieces, key, tol, result, next_id, options);
  }
  set_skipped_layers_info(skipped == 0 ? std::string()
                                       : "自動接続: 線が非常に多いレイヤー " +
                                             std::to_string(skipped) +
                                             " 件をスキップしました（クリックでの区画検出は通常どおり可能です）");
  return result;
}

EntityPtr LineConnector::_make_entity(const std::vector<LinePiece>& segs,
                                      const std::vector<LoopStep>& steps, const std::string& layer,
                                      long long eid, const std::vector<PointF>* cluster_centroids,
                                      const std::vector<std::pair<int, int>>* seg_nodes,
                                      double tol) {
  if (steps.empty()) return nullptr;
  const bool use_centres = cluster_centroids && seg_nodes;

  // 1. Dense outline in travel order; LINE corners are the node centres.
  PointList outline;
  bool has_arc = false;
  bool all_line = true;
  std::vector<ArcSegmentInfo> seg_infos;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const LinePiece& p = segs.at(steps[k].piece);
    const bool fwd = steps[k].forward;
    const bool first = k == 0;
    ArcSegmentInfo info;
    switch (p.type) {
      case LinePiece::Kind::Line: {
        PointF a = p.start, b = p.end;
        if (use_centres) {
          const auto& [sn, en] = seg_nodes->at(steps[k].piece);
          a = cluster_centroids->at(sn);
          b = cluster_centroids->at(en);
        }
        if (!fwd) std::swap(a, b);
        if (first) outline.push_back(a);
        outline.push_back(b);
        info.type = "LINE";
        info.start = a;
        info.end = b;
        break;
      }
      case LinePiece::Kind::Spline: {
        all_line = false;
        const PointList run = spline_in_travel_order(p, fwd);
        append_run(outline, run, first);
        info.type = "SPLINE";
        info.start = run.front();
        info.end = run.back();
        info.n_pts = static_cast<int>(run.size());
        break;
      }
      case LinePiece::Kind::Arc: {
        all_line = false;
        has_arc = true;
        const auto [a0, a1] = travel_angles(p, fwd);
        const PointList run = _arc_pts(p.cx, p.cy, p.r, a0, a1, fwd ? ARC_STEP_DEG : -ARC_STEP_DEG);
        append_run(outline, run, first);
        info = arc_run_info(p.cx, p.cy, p.r, a0, a1, fwd, run);
        break;
      }
    }
    seg_infos.push_back(info);
  }
  if (outline.size() < 3) return nullptr;

  // 2. A straight loop whose outline crosses itself (a bow tie) stands for
  // the box of its corners.
  std::optional<double> box_area;
  if (!has_arc && all_line && outline.size() >= 4) {
    PointList open = outline;
    if (closes_on_first(open)) open.pop_back();
    const std::size_t n = open.size();
    bool crossed = false;
    for (std::size_t i = 0; i < n && !crossed && n >= 4; ++i) {
      for (std::size_t j = i + 2; j < n; ++j) {
        if (i == 0 && j == n - 1) continue;
        if (_segments_intersect_strict(open[i], open[(i + 1) % n], open[j], open[(j + 1) % n])) {
          crossed = true;
          break;
        }
      }
    }
    if (crossed) {
      const BBox box = bbox_of(open);
      const double x0 = box.min_x, y0 = box.min_y, x1 = box.max_x, y1 = box.max_y;
      if (x1 - x0 > 0.001 && y1 - y0 > 0.001) {
        outline = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        box_area = (x1 - x0) * (y1 - y0);
      }
    }
  }

  // 3. A four-line loop that is nearly an axis-parallel rectangle gets its
  // corners squared onto the averaged sides.
  if (steps.size() == 4 && all_line && (outline.size() == 4 || outline.size() == 5)) {
    const PointList quad(outline.begin(), outline.begin() + 4);
    const double quad_area = std::abs(_precision_shoelace(quad));
    if (BuildingShapeAnalyzer::rect_quality_score(quad, quad_area) >= 0.85 &&
        sides_near_axes(quad, tol)) {
      PointList snapped = snap_to_box(quad);
      if (outline.size() == 5) snapped.push_back(snapped.front());
      outline = std::move(snapped);
    }
  }

  // 4. Area from the pieces' own geometry: chords of the pieces plus the
  // circular segment of every arc, added when the arc bulges to the right of
  // its chord and subtracted otherwise. With the signed shoelace this holds
  // for either turning sense of the loop.
  double area = 0.0;
  if (box_area) {
    area = *box_area;
  } else {
    PointList poly;
    double correction = 0.0;
    for (std::size_t k = 0; k < steps.size(); ++k) {
      const LinePiece& p = segs[steps[k].piece];
      const bool fwd = steps[k].forward;
      const bool first = k == 0;
      switch (p.type) {
        case LinePiece::Kind::Line: {
          // Both ends of every piece: a piece shorter than the join
          // tolerance (a small jog) joins at one node, but its length is
          // part of the outline.
          const PointF a = fwd ? p.start : p.end;
          if (first || !(poly.back() == a)) poly.push_back(a);
          poly.push_back(fwd ? p.end : p.start);
          break;
        }
        case LinePiece::Kind::Spline:
          append_run(poly, spline_in_travel_order(p, fwd), first);
          break;
        case LinePiece::Kind::Arc: {
          const auto [a0, a1] = travel_angles(p, fwd);
          const PointF s = point_on_circle(p.cx, p.cy, p.r, a0);
          const PointF e = point_on_circle(p.cx, p.cy, p.r, a1);
          const PointF m = point_on_circle(p.cx, p.cy, p.r, (a0 + a1) / 2.0);
          if (first || !(poly.back() == s)) poly.push_back(s);
          poly.push_back(e);
          double sweep = std::fmod(std::abs(a1 - a0), 360.0);
          if (sweep < 1e-6) sweep = 360.0;
          const double theta = sweep * std::numbers::pi / 180.0;
          const double segment = p.r * p.r * (theta - std::sin(theta)) / 2.0;
          const double cross = (e.x - s.x) * (m.y - s.y) - (e.y - s.y) * (m.x - s.x);
          correction += cross < 0 ? segment : -segment;
          break;
        }
      }
    }
    area = std::abs(_precision_shoelace(poly) + correction);
  }
  if (!(area >= 1e-6)) return nullptr;

  // 5. and 6. The record.
  PointF centroid{0.0, 0.0};
  for (const auto& q : outline) {
    centroid.x += q.x;
    centroid.y += q.y;
  }
  centroid.x /= static_cast<double>(outline.size());
  centroid.y /= static_cast<double>(outline.size());

  auto rec = std::make_shared<DrawingEntity>(has_arc ? "POLYGON(LINE+ARC結合)" : "POLYGON(LINE結合)",
                                             eid);
  rec->layer = layer;
  rec->color = Color{80, 200, 80};
  rec->points = outline;
  rec->area = area;
  rec->centroid = centroid;
  rec->is_composed = true;
  rec->source_ids.reserve(steps.size());
  for (const auto& st : steps) rec->source_ids.push_back(segs[st.piece].entity->entity_id);

  // 7. Calculation basis; a straight loop also gets its corners cleaned.
  if (has_arc) {
    rec->formula = FormulaBuilder::for_arc_polygon(seg_infos, area);
    return rec;
  }
  PointList distinct = outline;
  if (distinct.size() >= 4 && closes_on_first(distinct)) distinct.pop_back();
  PointList cleaned = _drop_collinear(distinct);
  if (cleaned.size() >= 3 && cleaned.size() < distinct.size()) {
    distinct = cleaned;
    rec->points = cleaned;
  }
  if (distinct.size() == 4) {
    auto f = FormulaBuilder::for_rectangle(distinct, area);
    rec->formula = f ? std::move(*f) : FormulaBuilder::for_polygon(outline, area, "mm2", true);
  } else if (distinct.size() == 3) {
    rec->formula = FormulaBuilder::for_polygon(distinct, area, "mm2", true);
  } else {
    rec->formula = FormulaBuilder::for_polygon(outline, area, "mm2", true);
  }
  return rec;
}

PointList LineConnector::_arc_pts(double cx, double cy, double r, double sa_d, double ea_d,
                                  double step) {
  PointList pts;
  if (step == 0.0 || !std::isfinite(step)) step = ea_d >= sa_d ? ARC_STEP_DEG : -ARC_STEP_DEG;
  // Bound the run so that a wild angle pair cannot exhaust memory.
  const double span = std::abs(ea_d - sa_d);
  if (std::isfinite(span) && span / std::abs(step) < 1e6) {
    double a = sa_d;
    if (step > 0) {
      for (; a <= ea_d + 0.001; a += step) pts.push_back(point_on_circle(cx, cy, r, a));
    } else {
      for (; a >= ea_d - 0.001; a += step) pts.push_back(point_on_circle(cx, cy, r, a));
    }
  }
  const PointF end = point_on_circle(cx, cy, r, ea_d);
  if (pts.empty() || std::hypot(pts.back().x - end.x, pts.back().y - end.y) > 0.01) {
    pts.push_back(end);
  }
  return pts;
}

PointList LineConnector::_drop_collinear(const PointList& pts, double sin_tol) {
  if (pts.size() < 4) return pts;
  PointList out = pts;
  bool changed = true;
  while (changed && out.size() > 3) {
    changed = false;
    const std::size_t n = out.size();
    for (std::size_t i = 0; i < n; ++i) {
      const PointF& prev = out[(i + n - 1) % n];
      const PointF& cur = out[i];
      const PointF& next = out[(i + 1) % n];
      const double ux = cur.x - prev.x, uy = cur.y - prev.y;
      const double vx = next.x - cur.x, vy = next.y - cur.y;
      const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
      if (lu < 1e-9 || lv < 1e-9 || std::abs(ux * vy - uy * vx) / (lu * lv) < sin_tol) {
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
        changed = true;
        break;
      }
    }
  }
  return out;
}

bool LineConnector::_segments_intersect_strict(PointF a, PointF b, PointF c, PointF d,
                                               double eps) {
  auto o = [](PointF p, PointF q, PointF s) {
    return (q.x - p.x) * (s.y - p.y) - (q.y - p.y) * (s.x - p.x);
  };
  auto opposite = [eps](double u, double v) {
    return (u > eps && v < -eps) || (u < -eps && v > eps);
  };
  return opposite(o(c, d, a), o(c, d, b)) && opposite(o(a, b, c), o(a, b, d));
}

}  // namespace korvane
