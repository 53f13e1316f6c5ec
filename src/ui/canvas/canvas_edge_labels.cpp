// Real-size edge lengths beside the edges of selected figures, kept from
// covering each other.
#include "ui/canvas/canvas_labels.h"

#include "core/canvas/spatial_grid.h"
#include "core/conversion/hatch_rings.h"
#include "core/figures/edge_outline.h"
#include "core/figures/effective_vertices.h"
#include "ui/canvas/drawing_view.h"
#include "ui/canvas/edge_labels.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <set>
#include <tuple>

namespace korvane {

namespace {

// Shorter edges are dropped whatever the zoom; _label_vis_threshold is the separate limit in
// pixels.
constexpr double kMinEdgeLength = 0.1;  // drawing units

// Area centroid of a closed outline; the vertex mean when it has no area.
PointF outline_centroid(const PointList& pts) {
  double a2 = 0.0, cx = 0.0, cy = 0.0, mx = 0.0, my = 0.0;
  const std::size_t n = pts.size();
  for (std::size_t i = 0; i < n; ++i) {
    const PointF& p = pts[i];
    const PointF& q = pts[(i + 1) % n];
    // The cross products add up to twice the signed area, so the centroid is the weighted sum over
    // three times that. For a square from 0 to 2, a2 is 8 and cx sums to 24, which gives 24 / 24 =
    // 1. The sign cancels, so either direction of the outline works.
    const double cr = p.x * q.y - q.x * p.y;
    a2 += cr;
    cx += (p.x + q.x) * cr;
    cy += (p.y + q.y) * cr;
    mx += p.x;
    my += p.y;
  }
  // Must come before the mean below, which divides by n.
  if (n == 0) return {0.0, 0.0};
  if (std::abs(a2) < 1e-12) return {mx / n, my / n};
  return {cx / (3.0 * a2), cy / (3.0 * a2)};
}

}  // namespace

// Joins edges that run on in a straight line, so such a side gets one label. A result under three
// points is no outline any more, and then the stored points are used.
PointList CanvasLabels::edge_label_points(const PointList& pts) {
  try {
    PointList out = simplify_collinear_points(pts);
    if (out.size() >= 3) return out;
  } catch (const std::exception&) {
    // the stored points serve as they are
  }
  return pts;
}

void CanvasLabels::paint_edge_lengths(QPainter& painter, const FigureLabelMap* fig_map) {
  DrawingView& v = view_;
  // Cleared before the early returns, so switching the labels off also empties the list of the
  // last paint.
  last_edge_labels_.clear();
  if (!v._show_edge_labels) return;
  if (v._dxf_vtx_mode == MODE_VERTEX_ONLY || v._dxf_vtx_mode == MODE_SYMBOL_ONLY) return;

  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(std::max(v._label_font_size - 2, 6));
  const QFontMetricsF fm(font);
  const double h = fm.height();
  const BBox view = v._viewport_dxf_rect();
  const bool zones = !v._scale_zones.empty();
  const EdgeLabelStyle style{v._label_decimals, v._length_unit_divisor, v._length_unit_suffix, v._show_edge_angles};

  std::set<std::tuple<long long, double, double>> drawn_keys;
  PlacedLabels placed;
  FigureLabelMap own_map;
  // The figure labels are fetched at most once, and only when the first figure needs them: not if
  // the caller passed a map or the mode shows no symbols.
  bool map_ready = fig_map != nullptr || v._dxf_vtx_mode != MODE_FULL;
  int count = 0;
  painter.save();
  painter.setFont(font);

  struct Edge {
    PointF a, b, ref;
  };
  std::vector<Edge> edges;
  for (const EntityPtr& ep : v.entities) {
    if (!ep) continue;
    DrawingEntity& e = *ep;
    if (!e.selected || e.deleted || e.points.size() < 2) continue;
    if (e.entity_type == "TEXT" || e.entity_type == "MTEXT") continue;
    // Prints skip this test, so figures outside the current view are labelled too.
    if (!v._print_rendering) {
      const BBox& b = ensure_bbox(e);
      if (b.max_x < view.min_x || b.min_x > view.max_x || b.max_y < view.min_y || b.min_y > view.max_y) continue;
    }
    if (!v._hidden_layers.empty() && v._hidden_layers.count(e.layer)) continue;

    edges.clear();
    const bool closed = figure_edges_closed(e, kClosureTol);
    std::optional<std::vector<RingEdge>> rings;
    // A hatch is labelled along its rings; when no rings come back, its plain points are used
    // below.
    if (e.entity_type == "HATCH") rings = entity_ring_edges(e, true);
    if (rings) {
      for (const RingEdge& r : *rings) edges.push_back({r.start, r.end, r.ref});
    } else {
      // Only closed outlines of four or more points are simplified; a triangle or an open line
      // keeps its stored points.
      const PointList pts = closed && e.points.size() >= 4 ? edge_label_points(e.points) : e.points.list();
      const std::size_t n = pts.size();
      const PointF ref = outline_centroid(pts);
      const std::size_t count_edges = closed ? n : n - 1;
      for (std::size_t i = 0; i < count_edges; ++i) edges.push_back({pts[i], pts[(i + 1) % n], ref});
    }

    std::string symbol;
    // Subtracted figures have no symbol in their edge texts.
    if (v._dxf_vtx_mode == MODE_FULL && !e.subtract) {
      if (!map_ready) {
        own_map = v.figure_labels();
        fig_map = &own_map;
        map_ready = true;
      }
      if (const auto it = fig_map->find(&e); it != fig_map->end()) symbol = it->second;
    }

    for (const Edge& ed : edges) {
      // The limit counts labels drawn over all figures, not edges examined. Leaving here needs its
      // own restore.
      if (count >= kMaxEdgeLabels) {
        painter.restore();
        return;
      }
      const double len = std::hypot(ed.b.x - ed.a.x, ed.b.y - ed.a.y);
      if (len < kMinEdgeLength) continue;
      // The middle, rounded to whole drawing units, and the figure's id form the key. Edges of one
      // figure with middles (10.2, 5.4) and (9.8, 5.1) both give (10, 5), so only the first is
      // labelled.
      const PointF mid{(ed.a.x + ed.b.x) / 2.0, (ed.a.y + ed.b.y) / 2.0};
      // Rounded half to even, as the key of an edge drawn once per figure.
      if (!drawn_keys.emplace(e.entity_id, std::nearbyint(mid.x), std::nearbyint(mid.y)).second) continue;
      const PointF sa = v._to_screen(ed.a.x, ed.a.y), sb = v._to_screen(ed.b.x, ed.b.y);
      // Edges too short on screen get no label; they come back on zooming in.
      if (std::hypot(sb.x - sa.x, sb.y - sa.y) < v._label_vis_threshold) continue;

      // The zone is looked up at the middle of the edge, so an edge across two zones takes the
      // factor and tag of that one point.
      const double factor = zones ? v.get_scale_factor(mid.x, mid.y) : 1.0;
      const std::string tag = zones ? v.get_zone_label(mid.x, mid.y) : std::string();
      const QString text = edge_label_text(len, factor, tag, symbol, ed.a, ed.b, style);
      const PointF sr = v._to_screen(ed.ref.x, ed.ref.y);
      const EdgeLabelSpot spot = edge_label_spot(QPointF(sa.x, sa.y), QPointF(sb.x, sb.y), QPointF(sr.x, sr.y));
      // The same placed list serves all figures, so labels of different figures are kept apart as
      // well.
      const QRectF box = edge_label_place(spot.baseline, fm.horizontalAdvance(text), h, spot.fold_deg, placed);
      painter.setPen(edge_label_color(ed.a, ed.b, v._print_rendering));
      painter.drawText(QPointF(box.left(), box.bottom()), text);
      last_edge_labels_.push_back({text, box});
      ++count;
    }
  }
  painter.restore();
}

}  // namespace korvane
