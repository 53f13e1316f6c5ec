/*
 * Turns the canvas's current measurements into DXF entity text, appended to one string section by
 * section. build_measurement_dxf_text first fixes the base text height and whether scale zones
 * exist, and hands both to the helpers in a Context. The figure section fills a map of styles
 * keyed by entity address, which edge_lengths reads afterwards, so those two sections have to keep
 * their order. Positions stay in drawing coordinates; zone factors change only the printed figures
 * and the text heights.
 */
#include "io/writeback/measurement_dxf_text.h"

#include "core/canvas/canvas_model.h"
#include "core/canvas/distance_real_size.h"
#include "core/conversion/hatch_rings.h"
#include "core/figures/effective_vertices.h"
#include "core/figures/figure_labels.h"
#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/scale/scale_texts.h"
#include "core/text/text_classes.h"
#include "io/writeback/dxf_writeback.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <set>
#include <tuple>

namespace korvane {

namespace {

constexpr const char* kLayer0 = "0";
constexpr const char* kCyan = "AREA_CYAN";
constexpr const char* kMagenta = "AREA_MAGENTA";
constexpr const char* kZone = "SCALE_ZONE";

// Text direction in degrees, folded into -90 to 90 so that text never stands upside down. A line
// towards (-1, 1) gives 135 and becomes -45; exactly 90 and -90 stay as they are.
double fold_angle(double dx, double dy) {
  double a = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
  if (a > 90.0) a -= 180.0;
  if (a < -90.0) a += 180.0;
  return a;
}

std::string cleaned(const std::string& label) { return _dxf_ascii_label(label); }

// Counts code points by skipping UTF-8 continuation bytes (binary 10xxxxxx), so a three-byte kana
// counts as one character in the width estimate of edge_lengths.
std::size_t char_count(const std::string& utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Holds references, so it must not outlive the canvas and options it was built from.
struct Context {
  CanvasModel& canvas;
  const MeasurementDxfOptions& opt;
  double h = 50.0;
  bool zones = false;
  double scaled(double height, double x, double y) const {
    return zones ? height * canvas.get_scale_factor(x, y) : height;
  }
};

void distances(const Context& c, std::string& out) {
  const CanvasModel& cv = c.canvas;
  // Lengths arrive in millimetres. Any unit other than "mm" and "cm" is divided as metres, with
  // the unit's own text appended: 2500 prints as 250 with "cm".
  double divisor = 1000.0;
  if (cv._dist_unit == "mm") divisor = 1.0;
  else if (cv._dist_unit == "cm") divisor = 10.0;
  const auto number = [&](double mm) { return format_fixed(mm / divisor, cv._dist_dp) + cv._dist_unit; };
  const auto text_of = [&](const std::string& name, const std::string& num) {
    if (cv._dist_label_mode == "number") return num;
    if (cv._dist_label_mode == "label") return name;
    return name + ": " + num;
  };
  // Segment lengths and group totals at real size, as the overlay shows them.
  const DistanceGroupList groups = real_size_distance_groups(cv);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // Skipped groups still advance g, so a fallback name such as "G3" keeps the group's position
    // in the full list.
    if (!groups[g] || groups[g]->subtract) continue;
    const DistanceGroup& group = *groups[g];
    for (std::size_t s = 0; s < group.segments.size(); ++s) {
      const DistanceSegment& seg = group.segments[s];
      out += DXFWriter::make_dxf_line(seg.p1, seg.p2, kLayer0, 5);
      // A summary-only group still gets all its lines drawn; only the text per segment is left
      // out.
      if (group.summary_only) continue;
      const double len = seg.dist_mm;
      std::string name = cleaned(seg.label);
      if (name.empty()) name = _idx_to_alpha(static_cast<long long>(s));
      const double dx = seg.p2.x - seg.p1.x, dy = seg.p2.y - seg.p1.y;
      const double l = std::hypot(dx, dy);
      double x = (seg.p1.x + seg.p2.x) / 2, y = (seg.p1.y + seg.p2.y) / 2;
      // Moves the text off the line along its unit normal (-dy/l, dx/l). From (0, 0) to (1000, 0)
      // with a base height of 50 it lands at (500, 60). A zero-length segment has no normal and
      // keeps its midpoint.
      if (l > 0) {
        x += -dy / l * 1.2 * c.h;
        y += dx / l * 1.2 * c.h;
      }
      out += DXFWriter::make_dxf_text(text_of(name, number(len)), x, y, c.scaled(c.h, x, y), kLayer0, 5,
                                      fold_angle(dx, dy), false);
    }
    if (group.summary_only && !group.segments.empty()) {
      // The total stands at the middle segment by index, not by length: of four segments, the
      // third.
      const DistanceSegment& m = group.segments[group.segments.size() / 2];
      const double mx = (m.p1.x + m.p2.x) / 2, my = (m.p1.y + m.p2.y) / 2;
      std::string name = cleaned(group.name);
      if (name.empty()) name = "G" + std::to_string(g + 1);
      out += DXFWriter::make_dxf_text(text_of(name, number(group.total_mm)), mx, my + c.h,
                                      c.scaled(c.h, mx, my), kLayer0, 5, 0.0, false);
    }
  }
}

// Look of a figure's texts. The layer pointer is not owned and has to point at a string that lives
// on, such as the constants above.
struct FigureStyle {
  std::string label;  // empty: none
  const char* layer = kCyan;
  int color = 4;
};

// Shorter side of the bounding box, each side raised to at least 1 so that text heights derived
// from it stay positive.
double short_side(const PointList& pts) {
  double x0 = std::numeric_limits<double>::max(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const PointF& p : pts) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  return std::min(std::max(x1 - x0, 1.0), std::max(y1 - y0, 1.0));
}

// Vertex numbers and markers of one figure; `placed` counts the labels at
// each rounded vertex position over the whole output.
void vertex_numbers(const Context& c, const DrawingEntity& e, double H, std::optional<double> marker_h,
                    std::map<std::pair<long long, long long>, int>& placed, std::string& out) {
  std::vector<PointList> rings;
  if (auto display = entity_ring_display(e)) {
    for (const HatchRing& r : *display) rings.push_back(r.pts);
  } else {
    // Points lying on a straight run are dropped first, so only real corners use up numbers.
    rings.push_back(simplify_collinear_points(e.points));
  }
  int number = 0;
  for (const PointList& ring : rings) {
    const std::size_t n = ring.size();
    // Numbering runs on across the rings of a figure and ends at P20; this bound stops the ring,
    // the break below stops the remaining rings.
    for (std::size_t i = 0; i < n && number < 20; ++i) {
      const PointF v = ring[i];
      const PointF prev = ring[(i + n - 1) % n], next = ring[(i + 1) % n];
      // The sum of the unit vectors towards both neighbours gives the bisector of the corner:
      // neighbours at (100, 0) and (0, 100) of a corner at the origin give (0.707, 0.707). The
      // lower bounds of 0.001 prevent division by zero when points coincide or the two directions
      // cancel out.
      const double e1x = prev.x - v.x, e1y = prev.y - v.y, e2x = next.x - v.x, e2y = next.y - v.y;
      const double l1 = std::max(std::hypot(e1x, e1y), 0.001), l2 = std::max(std::hypot(e2x, e2y), 0.001);
      double dx = e1x / l1 + e2x / l2, dy = e1y / l1 + e2y / l2;
      const double dl = std::max(std::hypot(dx, dy), 0.001);
      dx /= dl, dy /= dl;
      // Vertices that agree to a tenth of a unit share a key. Each further label there moves out
      // by 1.2 H: with H = 100 the reaches are 56, 176 and 296.
      const auto key = std::make_pair(std::llround(v.x * 10.0), std::llround(v.y * 10.0));
      const int crowd = placed[key]++;
      const double reach = 0.56 * H + crowd * 1.2 * H;
      const double m = std::max(std::min(std::hypot(e1x, e1y), std::hypot(e2x, e2y)), 1.0);
      // Follows 0.8 H but is held between 10 and 30 % of the shorter adjoining edge. With H = 100,
      // an edge of 200 gives 60 and an edge of 1000 gives 100.
      const double label_h = std::max(std::min(0.8 * H, 0.3 * m), 0.1 * m);
      ++number;
      out += DXFWriter::make_dxf_text("P" + std::to_string(number), v.x + dx * reach, v.y + dy * reach, label_h,
                                      kLayer0, 3, 0.0, true);
      // The shared marker height gives every marker the same size; without one, the size follows
      // the label. A height of 300 and a factor of 0.4 give a radius of 42.
      const double radius = marker_h.value_or(label_h) * 0.35 * c.opt.marker_size_factor;
      out += DXFWriter::make_dxf_marker(v.x, v.y, radius, kLayer0, 3, c.opt.marker_lw, c.opt.marker_fill);
    }
    if (number >= 20) break;
  }
}

// Decides whether the edge from the last point back to the first counts. A polyline without the
// closed flag still qualifies when it has three or more points and its ends lie closer than the
// tolerance.
bool closed_outline(const DrawingEntity& e, double closure_tol) {
  if (e.entity_type == "CIRCLE" || e.entity_type == "HATCH" || e.is_composed || e.is_measured_region) return true;
  if (e.entity_type == "LWPOLYLINE" || e.entity_type == "POLYLINE") {
    if (e.is_closed.value_or(false)) return true;
    const PointList& p = e.points;
    return p.size() >= 3 && std::hypot(p.back().x - p.front().x, p.back().y - p.front().y) < closure_tol;
  }
  return false;
}

void edge_lengths(const Context& c, const std::map<const DrawingEntity*, FigureStyle>& styles, std::string& out) {
  CanvasModel& cv = c.canvas;
  // Two edges of one entity whose midpoints round to the same whole unit get a single text, for
  // instance an edge that is run through twice. Edges of different entities do not suppress each
  // other.
  std::set<std::tuple<long long, long long, long long>> written;
  for (const EntityPtr& ep : cv.entities) {
    const DrawingEntity& e = *ep;
    // The check for two points also keeps n - 1 below from wrapping around on an empty list.
    if (!e.selected || e.deleted || e.points.size() < 2 || e.entity_type == "TEXT" || e.entity_type == "MTEXT") {
      continue;
    }
    FigureStyle style;
    // The map holds no entry for subtracted figures, for figures without area, or for any figure
    // while area labels are off. Those that are not subtracted then keep the default style with no
    // label.
    if (const auto it = styles.find(&e); it != styles.end()) style = it->second;
    else if (e.subtract) style = FigureStyle{"", kLayer0, 1};
    std::vector<RingEdge> edges;
    if (auto rings = entity_ring_edges(e)) {
      edges = std::move(*rings);
    } else {
      const std::size_t n = e.points.size();
      // A closed outline has as many edges as points, the last one wrapping to point 0 through the
      // modulo; an open one has one fewer.
      const std::size_t count = closed_outline(e, cv.CLOSURE_TOL) ? n : n - 1;
      for (std::size_t i = 0; i < count; ++i) edges.push_back({e.points[i], e.points[(i + 1) % n], e.centroid});
    }
    for (const RingEdge& edge : edges) {
      const double dx = edge.end.x - edge.start.x, dy = edge.end.y - edge.start.y;
      const double len = std::hypot(dx, dy);
      // Too short for a text. This also drops the zero-length closing edge of an outline that
      // repeats its first point, and keeps the divisions by len valid.
      if (len < 10.0) continue;
      const double mx = (edge.start.x + edge.end.x) / 2, my = (edge.start.y + edge.end.y) / 2;
      if (!written.emplace(e.entity_id, std::llround(mx), std::llround(my)).second) continue;
      double nx = -dy / len, ny = dx / len;
      // Turns the normal towards the reference point. For an edge from (0, 0) to (1000, 0) with
      // the reference at (500, -300), the product is negative and (0, 1) becomes (0, -1).
      if (nx * (edge.ref.x - mx) + ny * (edge.ref.y - my) < 0) nx = -nx, ny = -ny;
      const double x = mx + nx * 1.2 * c.h, y = my + ny * 1.2 * c.h;
      // The factor is taken where the text stands, not at the edge's midpoint. A length of 2500
      // with a factor of 2 prints as 5 m.
      const double sf = c.zones ? cv.get_scale_factor(x, y) : 1.0;
      std::string text = format_fixed(len * sf / 1000.0, cv._label_decimals) + "m";
      if (cv._dxf_vtx_mode == 3 && !style.label.empty() && c.opt.edge_symbol) text = style.label + " " + text;
      const double E = c.scaled(c.h, x, y);
      const double chars = static_cast<double>(std::max<std::size_t>(char_count(text), 1));
      // Fits the text into 60 % of the edge, counting 0.65 of the height per character, between a
      // quarter of E and E. For five characters and E = 100, an edge of 200 gives about 37, while
      // an edge of 50 would give 9 and is raised to 25.
      const double height = std::max(0.25 * E, std::min(E, len * 0.6 / std::max(chars * 0.65, 1.0)));
      out += DXFWriter::make_dxf_text(text, x, y, height, style.layer, style.color, fold_angle(dx, dy), true);
    }
  }
}

}  // namespace

double measurement_text_height(const CanvasModel& canvas) {
  double x0 = std::numeric_limits<double>::max(), y0 = x0, x1 = -x0, y1 = -x0;
  bool any = false;
  const auto take = [&](const PointF& p) {
    any = true;
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  };
  for (const EntityPtr& e : canvas.entities) {
    if (e->deleted) continue;
    for (const PointF& p : e->points) take(p);
  }
  for (const auto& s : canvas._manual_shapes) {
    if (!s) continue;
    for (const PointF& p : s->vertices) take(p);
  }
  // With no points the box is still inverted, so a fixed extent stands in. At font size 9 it gives
  // 200; an extent of 10000 gives 40, raised to 50, and 200000 gives 800, cut to 500.
  const double extent = any ? std::max({x1 - x0, y1 - y0, 1.0}) : 50000.0;
  return std::max(50.0, std::min(500.0, extent * 0.004 * canvas._label_font_size / 9.0));
}

std::string build_measurement_dxf_text(CanvasModel& canvas, const MeasurementDxfOptions& options) {
  Context c{canvas, options};
  c.h = measurement_text_height(canvas);
  c.zones = !canvas._scale_zones.empty();
  // Mode 0 writes areas and edge lengths, 2 only figure labels, 3 all of them.
  const int mode = canvas._dxf_vtx_mode;
  std::string out;

  // A. Distances.
  if (options.include_distances) distances(c, out);

  // B. Figures: labels, areas, vertex numbers and markers.
  std::map<const DrawingEntity*, FigureStyle> styles;
  if (canvas._show_area_labels) {
    EntityList included;
    for (const EntityPtr& e : canvas.entities) {
      if (e->selected && e->area > 0 && !e->deleted && !e->subtract) included.push_back(e);
    }
    const FigureLabelMap labels = build_figure_labels(included, [&canvas] { return canvas.figure_labels(); });
    std::vector<double> sides;
    for (std::size_t i = 0; i < included.size(); ++i) {
      const DrawingEntity* e = included[i].get();
      const auto it = labels.find(e);
      // Colours alternate by position in `included`, so skipped entities do not disturb the
      // pattern.
      styles[e] = FigureStyle{it == labels.end() ? std::string() : it->second, i % 2 ? kMagenta : kCyan,
                              i % 2 ? 6 : 4};
      if (e->_bbox) {
        const double side = std::min(e->_bbox->max_x - e->_bbox->min_x, e->_bbox->max_y - e->_bbox->min_y);
        if (side > 0) sides.push_back(side);
      }
    }
    std::optional<double> marker_h;
    if (!sides.empty()) {
      std::sort(sides.begin(), sides.end());
      // 30 % of the median short side, so one very large or small figure hardly matters: sides of
      // 1000, 2000 and 4000 give 600. An even count takes the upper middle value.
      marker_h = std::max(sides[sides.size() / 2] * 0.3, 1.0);
    }
    // Shared by all figures, so that labels at a corner where figures meet are spread out rather
    // than stacked.
    std::map<std::pair<long long, long long>, int> placed;
    for (const EntityPtr& ep : canvas.entities) {
      const DrawingEntity& e = *ep;
      // Unlike the list above, this lets subtracted figures through; lacking a style entry, they
      // are recognised below and get a minus sign.
      if (!e.selected || e.deleted || e.area <= 0) continue;
      const double cx = e.centroid.x, cy = e.centroid.y;
      const double sf = c.zones ? canvas.get_scale_factor_for_entity(e) : 1.0;
      // An area scales with the square of the factor: 4,000,000 with a factor of 0.5 gives 1 m2.
      const double area_m2 = e.area * sf * sf / 1'000'000.0;
      const double H = c.scaled(c.h, cx, cy);
      // Without points, 6 H is wide enough that both heights below come out as H itself.
      const double b = e.points.empty() ? 6.0 * H : short_side(e.points);
      const auto style = styles.find(&e);
      if (style != styles.end() && (mode == 2 || mode == 3) && !style->second.label.empty()) {
        // Held between 8 and 20 % of the short side: with H = 200, a side of 500 gives 100 and a
        // side of 5000 gives 400.
        const double height = std::max(std::min(H, 0.2 * b), 0.08 * b);
        // In mode 3 the label moves up and the area below moves down by 0.8 of their heights, so
        // the two do not overlap at the centroid.
        out += DXFWriter::make_dxf_text(style->second.label, cx, mode == 3 ? cy + 0.8 * height : cy, height,
                                        style->second.layer, style->second.color, 0.0, true);
      }
      if (mode == 0 || mode == 3) {
        const double height = std::max(std::min(H, 0.18 * b), 0.07 * b);
        const bool excluded = style == styles.end();
        const std::string text =
            (excluded ? "-" : "") + format_area(area_m2, canvas._label_decimals, canvas._rounding_mode) + "m2";
        out += DXFWriter::make_dxf_text(text, cx, cy - 0.8 * height, height, excluded ? kLayer0 : style->second.layer,
                                        excluded ? 1 : style->second.color, 0.0, true);
      }
      if (canvas._show_vertex_coords_dxf) vertex_numbers(c, e, H, marker_h, placed, out);
    }
  }

  // C. Edge lengths.
  if (mode == 0 || mode == 3) edge_lengths(c, styles, out);

  // D. Manual shapes.
  for (const auto& sp : canvas._manual_shapes) {
    // An empty shape has to be skipped before the averages below divide by its vertex count.
    if (!sp || sp->vertices.empty()) continue;
    const ManualShape& s = *sp;
    const int color = s.subtract ? 1 : 3;
    // Arc edges drawn along their arcs (points at 1° steps), not as chords.
    out += DXFWriter::make_dxf_lwpolyline(s.outline_points(), kLayer0, color, true);
    // The text stands at the mean of the vertices, not at the area's centroid, so closely spaced
    // vertices pull it to their side.
    double mx = 0, my = 0;
    for (const PointF& p : s.vertices) mx += p.x, my += p.y;
    mx /= static_cast<double>(s.vertices.size());
    my /= static_cast<double>(s.vertices.size());
    const std::string area =
        format_area(canvas.get_manual_shape_area_m2(s), canvas._manual_dp, canvas._rounding_mode) + "m2";
    const std::string label = cleaned(s.label);
    out += DXFWriter::make_dxf_text(label.empty() ? area : label + ": " + area, mx, my, c.scaled(c.h, mx, my), kLayer0,
                                    color, 0.0, false);
  }

  // E. Text notes.
  for (const auto& ap : canvas._annotations) {
    if (!ap || ap->deleted) continue;
    const TextAnnotation& a = *ap;
    // An empty note is written as "?" so that it still shows. The height is ten times the font
    // size but at least half the base height.
    out += DXFWriter::make_dxf_text(a.text.empty() ? "?" : a.text, a.x, a.y,
                                    std::max(a.font_size * 10.0, 0.5 * c.scaled(c.h, a.x, a.y)), kLayer0, 2, 0.0,
                                    false);
  }

  // F. Scale zones.
  const double Z = 1.5 * c.h;
  for (const ScaleZone& z : canvas._scale_zones) {
    // A rectangle dragged backwards has a negative width or height; ordering the ends handles it,
    // as x = 100 with width -40 becomes 60 to 100.
    const double x0 = std::min(z.rect.x, z.rect.x + z.rect.width), x1 = std::max(z.rect.x, z.rect.x + z.rect.width);
    const double y0 = std::min(z.rect.y, z.rect.y + z.rect.height), y1 = std::max(z.rect.y, z.rect.y + z.rect.height);
    const PointF corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int i = 0; i < 4; ++i) out += DXFWriter::make_dxf_line(corners[i], corners[(i + 1) % 4], kZone, 30);
    out += DXFWriter::make_dxf_text(zone_display_short(z.scale, z.print_scale), x0 + 0.2 * Z, y0 - 0.2 * Z, Z, kZone,
                                    30, 0.0, false);
  }
  return out;
}

}  // namespace korvane
