/*
 * Turns one DXF entity into a drawing figure. _parse sets the properties shared by the types
 * (source reference, layer, colour, line type), then the branch for the type fills points and
 * centroid and, for closed shapes, area and often a formula. Unsupported types and outlines with
 * too few points give no figure, while most reading faults leave as exceptions; colour, line type
 * and text fall back to defaults or to what was read. A last check refuses figures with numbers
 * that are not finite. The remaining methods score sample texts, by which the load ranks its
 * encodings, and word the conversion notes.
 */
#include "io/reader/dxf_parser.h"

#include "core/figures/area_math.h"
#include "core/conversion/curve_functions.h"
#include "core/conversion/entity_shapes.h"
#include "core/formula/formula_builder.h"
#include "core/conversion/hatch_conversion.h"
#include "core/format/number_format.h"
#include "core/text/text_repair.h"
#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_entities.h"
#include "io/dxf/dxf_geometry.h"
#include "io/reader/drawing_unit.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace korvane {

namespace {

constexpr double kPi = std::numbers::pi;

PointF xy(const dxf::Vec3& v) { return {v.x, v.y}; }

// Changes the letters a to z and leaves other bytes as they are, so the result depends on no
// locale and multi-byte names stay intact.
std::string upper_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Null when the entity belongs to no document or its layer has no entry; callers need a default
// for both.
const dxf::Entity* layer_entry(const dxf::Entity& e) {
  const dxf::Document* doc = e.document();
  return doc ? doc->layer(e.layer()) : nullptr;
}

// The entity's own line type, or its layer's for BYLAYER, BYBLOCK and none.
std::string resolve_linetype(const dxf::Entity& e) {
  // A layer without a line type and a fault while reading both end in "Continuous", so a figure is
  // not lost over its line type.
  try {
    const std::string own = e.get_string(6);
    const std::string up = upper_ascii(own);
    if (!own.empty() && up != "BYLAYER" && up != "BYBLOCK") return own;
    if (const dxf::Entity* layer = layer_entry(e)) {
      const std::string lt = layer->get_string(6);
      if (!lt.empty()) return lt;
    }
  } catch (...) {
  }
  return "Continuous";
}

// All three parts must be below 20: {19, 19, 19} turns into light grey, {0, 0, 20} stays as it is.
Color grey_if_dark(Color c) {
  if (c.r < 20 && c.g < 20 && c.b < 20) return {200, 200, 200};
  return c;
}

// `unit_mm` is the length of a drawing unit in millimetres: the rectangle
// test allows 1 mm² whatever the unit.
void convert_polyline(DrawingEntity& out, const PointList& vertices,
                      const std::vector<double>& bulges, bool closed, double unit_mm) {
  const PolylineShape shape = polyline_shape(vertices, bulges, closed);
  if (shape.display_points.size() == vertices.size()) {
    // No arc was drawn in: the outline is the vertices, kept once for both.
    out.points = vertices;
    out._bulge_pts = out.points;
  } else {
    // The two lists differ here: points holds the outline with its arcs drawn in, _bulge_pts the
    // stored vertices, which the bulges are counted by.
    out.points = shape.display_points;
    out._bulge_pts = vertices;
  }
  // Every reader takes no bulges as all zeros.
  if (std::any_of(bulges.begin(), bulges.end(), [](double b) { return b != 0.0; })) out._bulge_vals = bulges;
  out.is_closed = closed;  // the canvas closes the outline by this flag
  out.centroid = shape.centroid;
  if (shape.closed_figure) {
    out.area = shape.area;
    // Areas are in square drawing units, so the tolerance is divided by the square of the unit:
    // with metres, unit_mm is 1000 and 1 mm² becomes 0.000001.
    const double rect_tol = FormulaBuilder::RECT_AREA_ABS_TOL_MM2 / (unit_mm * unit_mm);
    out.formula = lazy_polyline_formula(out.points, vertices, bulges, shape.area, shape.bulge_area, rect_tol);
  }
}

std::vector<HatchPath> hatch_paths(const dxf::Hatch& h) {
  std::vector<HatchPath> paths;
  for (const dxf::HatchPath& src : h.paths) {
    HatchPath p;
    p.is_polyline = src.is_polyline();
    if (p.is_polyline) {
      for (const dxf::HatchVertex& v : src.vertices) {
        p.vertices.push_back({v.x, v.y});
        // Kept in step with the vertices: bulge i belongs to the segment that starts at vertex i.
        p.bulges.push_back(v.bulge);
      }
    }
    for (const dxf::HatchEdge& se : src.edges) {
      HatchEdge e;
      e.ccw = se.ccw;
      // An edge without stored angles gets 0 to 360, the full turn.
      e.start_angle = se.has_start ? se.stored_start : 0.0;
      e.end_angle = se.has_end ? se.stored_end : 360.0;
      e.centre = xy(se.center);
      switch (se.type) {
        case dxf::EdgeType::Line:
          e.kind = HatchEdge::Kind::Line;
          e.start = xy(se.start);
          e.end = xy(se.end);
          break;
        case dxf::EdgeType::Arc:
          e.kind = HatchEdge::Kind::Arc;
          e.radius = se.radius;
          break;
        case dxf::EdgeType::Ellipse:
          e.kind = HatchEdge::Kind::Ellipse;
          e.major_axis = xy(se.major_axis);
          e.ratio = se.ratio;
          break;
        case dxf::EdgeType::Spline: {
          e.kind = HatchEdge::Kind::Spline;
          bool flattened = false;
          if (!se.knots.empty() && !se.control_points.empty()) {
            try {
              // Weights count only when there is one for each control point; otherwise the curve
              // is built without them.
              const bool rational = se.weights.size() == se.control_points.size();
              // The curve takes its order, which is the degree plus one: degree 3 gives 4, and a
              // missing degree is read as 3.
              const dxf::BSpline curve(se.control_points, (se.degree > 0 ? se.degree : 3) + 1,
                                       se.knots, rational ? se.weights : std::vector<double>{});
              for (const dxf::Vec3& q : curve.flattening(0.1)) e.spline_points.push_back(xy(q));
              flattened = true;
            } catch (...) {
              // Points added before the fault must go, or the control points added below would
              // follow a piece of the curve.
              e.spline_points.clear();
            }
          }
          if (!flattened) {
            // Without a usable curve the control points stand in for it as a plain line, so the
            // ring still has this edge.
            for (const dxf::Vec3& q : se.control_points) e.spline_points.push_back(xy(q));
          }
          break;
        }
      }
      p.edges.push_back(std::move(e));
    }
    paths.push_back(std::move(p));
  }
  return paths;
}

void convert_hatch(DrawingEntity& out, const dxf::Entity& e) {
  const dxf::Hatch h = dxf::hatch_of(e);
  std::vector<PointList> rings;
  for (const HatchPath& p : hatch_paths(h)) {
    try {
      rings.push_back(hatch_path_points(p));
    } catch (...) {
      break;  // the rings finished before stay
    }
  }
  // Group 75 holds the island style; 0, a missing value and unknown numbers all become Normal.
  const long long style = e.get_int(75, 0);
  const HatchStyle hs = style == 1 ? HatchStyle::Outermost
                        : style == 2 ? HatchStyle::Ignore
                                     : HatchStyle::Normal;
  apply_hatch_shape(out, hatch_shape(rings, hs));
  out.extra_mut().hatch_pattern = h.pattern_name;
}

// TEXT/MTEXT position: absent only when group 10 (or, for aligned TEXT, the
// alignment point) is missing; a text at the origin keeps its point.
void convert_text(DrawingEntity& out, const dxf::Entity& e, bool mtext) {
  try {
    std::optional<PointF> pos;
    if (mtext) {
      const dxf::MText m = dxf::mtext_of(e);
      if (e.has(10)) pos = xy(m.insert);
      // A height that is missing or not positive becomes 100 drawing units.
      out.text_mut().text_height = m.char_height > 0 ? m.char_height : 100.0;
      out.text_mut().text_rotation = m.rotation;
    } else {
      const dxf::Text t = dxf::text_of(e);
      if (t.halign != 0 && t.align_point) pos = xy(*t.align_point);
      else if (e.has(10)) pos = xy(t.insert);
      out.text_mut().text_height = t.height != 0 ? t.height : 100.0;
      out.text_mut().text_rotation = t.rotation;
    }
    if (pos) {
      out.points = {*pos};
      out.centroid = *pos;
    }
    out.text_mut().text_content = DXFParser::_safe_text(e, mtext ? "MTEXT" : "TEXT");
  } catch (...) {
    // The text keeps what was read before the fault.
  }
}

bool convert_ellipse(DrawingEntity& out, const dxf::Entity& e) {
  const dxf::Ellipse el = dxf::ellipse_of(e);
  std::optional<PointF> minor;
  // An extrusion pointing down puts the minor axis on the other side: for the major axis (1, 0)
  // and ratio 0.5 it is (0, -0.5), not (0, 0.5). Centre, major axis and ratio do not show this, so
  // the axis is handed over whenever there is an extrusion.
  if (DXFParser::_extrusion_of(e)) minor = xy(el.minor_axis());
  const EllipseShape s = ellipse_shape(xy(el.center), xy(el.major_axis), el.ratio, el.start_param,
                                       el.end_param, minor);
  out.points = s.points;
  out.centroid = xy(el.center);
  out.area = s.area;
  out.is_closed = s.is_closed;
  return true;
}

bool convert_spline(DrawingEntity& out, const dxf::Entity& e) {
  const dxf::Spline sp = dxf::spline_of(e);
  for (const dxf::Vec3& q : sp.flattening(0.01)) out.points.push_back(xy(q));
  out.centroid = mean_point(out.points);
  const std::size_t n = out.points.size();
  // Closed by its flag, or by ends less than 1.0 drawing unit apart; the second way needs three
  // points, as a very short curve has near ends too.
  const bool closed =
      sp.closed || (n >= 3 && std::hypot(out.points.front().x - out.points.back().x,
                                         out.points.front().y - out.points.back().y) < 1.0);
  // An open spline keeps its points but gets no area. The load picks splines with area 0 as line
  // work for composing regions, so setting one here would take them out of that.
  if (!closed || n < 3) return true;
  PointList cp;
  for (const dxf::Vec3& q : sp.control_points) cp.push_back(xy(q));
  const int degree = sp.degree > 0 ? sp.degree : 3;
  double area = 0.0;
  try {
    // Integrates over the control points and knots, which does not depend on how finely the curve
    // was flattened.
    area = std::abs(_spline_area_gauss(cp, sp.knots, degree));
  } catch (...) {
    area = 0.0;
  }
  // The negated test also catches NaN, which compares false with everything. The area then comes
  // from the flattened points.
  if (!(area > 1e-6)) area = std::abs(_precision_shoelace(out.points));
  out.area = area;
  out.formula = spline_formula(area, n, cp.size(), degree);
  return true;
}

bool convert_face(DrawingEntity& out, const dxf::Entity& e, bool solid) {
  const dxf::Face f = dxf::face_of(e);
  PointList corners;
  for (const dxf::Vec3& v : f.vtx) corners.push_back(xy(v));
  // A SOLID stores its last two corners crossed, a 3DFACE in order around the face. The SOLID
  // corners (0,0), (1,0), (0,1), (1,1) are a square, though joined as stored they make a bow tie;
  // the flag tells the two apart.
  out.points = solid_outline(corners, solid);
  // Fewer than three corners enclose nothing; _parse then returns no figure and throws no fault.
  if (out.points.size() < 3) return false;
  out.area = std::abs(_precision_shoelace(out.points));
  out.centroid = mean_point(out.points);
  if (solid) out.is_solid_fill = true;
  return true;
}

}  // namespace

// Indexes 0 to 9 come from the table, others from the library's palette, and an index unknown
// there gives light grey.
Color DXFParser::_col(int index) {
  static constexpr Color kFirst[10] = {{255, 255, 255}, {255, 0, 0},   {255, 255, 0}, {0, 255, 0},
                                       {0, 255, 255},   {0, 0, 255},   {255, 0, 255}, {255, 255, 255},
                                       {128, 128, 128}, {192, 192, 192}};
  if (index >= 0 && index <= 9) return kFirst[index];
  if (const auto rgb = dxf::aci_to_rgb(index)) {
    // The colour is packed as red, green, blue from the high byte down: 0xFF8000 gives 255, 128,
    // 0.
    return {static_cast<int>((*rgb >> 16) & 0xFF), static_cast<int>((*rgb >> 8) & 0xFF),
            static_cast<int>(*rgb & 0xFF)};
  }
  return {200, 200, 200};
}

// A true colour wins over the colour number. Number 256 (BYLAYER) takes the layer's number and 0
// (BYBLOCK) becomes 7. The result goes through grey_if_dark, and a fault gives light grey.
Color DXFParser::_resolve_color(const dxf::Entity& e) {
  try {
    if (const auto tc = e.true_color()) {
      return grey_if_dark({static_cast<int>((*tc >> 16) & 0xFF), static_cast<int>((*tc >> 8) & 0xFF),
                           static_cast<int>(*tc & 0xFF)});
    }
    int number = e.color();
    if (number == 256) {
      const dxf::Entity* layer = layer_entry(e);
      // A layer that is switched off stores its colour as a negative number, so -3 is read as 3.
      // Without a layer entry, or a colour in it, 7 is used.
      number = layer ? static_cast<int>(std::abs(layer->get_int(62, 7))) : 7;
    } else if (number == 0) {
      number = 7;
    }
    number = std::abs(number);
    return grey_if_dark(_col(number == 0 ? 7 : number));
  } catch (...) {
    return {200, 200, 200};
  }
}

std::optional<DrawingEntity> DXFParser::_parse(const dxf::Entity& e, long long eid,
                                               const std::shared_ptr<dxf::Document>& doc) {
  const std::string& type = e.type();
  static const char* const kTypes[] = {"LINE",   "LWPOLYLINE", "POLYLINE", "CIRCLE", "ARC",
                                       "HATCH",  "ELLIPSE",    "SPLINE",   "SOLID",  "3DFACE",
                                       "TEXT",   "MTEXT",      "DIMENSION", "LEADER"};
  bool known = false;
  for (const char* t : kTypes) known = known || type == t;
  if (!known) return std::nullopt;

  DrawingEntity out(type, eid);
  // Keeps the handle, not a pointer to the entity: DxfCompareSource looks it up again later and
  // can tell when the entity is gone.
  out._raw = DxfEntityRef{doc, e.handle_value()};
  const std::string layer = e.layer();
  // "0" is the default layer of DXF, where an entity without a layer name belongs.
  out.layer = layer.empty() ? "0" : layer;
  out.color = _resolve_color(e);
  out.linetype = resolve_linetype(e);

  if (type == "LINE") {
    const dxf::Line l = dxf::line_of(e);
    out.points = {xy(l.start), xy(l.end)};
    out.centroid = {(l.start.x + l.end.x) / 2, (l.start.y + l.end.y) / 2};
    // This mark is set for LINE and ARC; the other branches leave it alone, whatever their line
    // type.
    out.is_noise = _is_noncontinuous_linetype(out.linetype);
  } else if (type == "LWPOLYLINE") {
    const dxf::LwPolyline p = dxf::lwpolyline_of(e);
    PointList v;
    std::vector<double> b;
    for (const dxf::LwVertex& q : p.vertices) {
      v.push_back({q.x, q.y});
      // A bulge that is NaN or infinite counts as a straight segment, so it does not reach the
      // area and cost the whole figure at the last check.
      b.push_back(std::isfinite(q.bulge) ? q.bulge : 0.0);
    }
    convert_polyline(out, v, b, p.closed, p.closed ? drawing_unit_mm_cached(doc) : 1.0);
  } else if (type == "POLYLINE") {
    const dxf::Polyline p = dxf::polyline_of(e);
    PointList v;
    std::vector<double> b;
    for (const dxf::PolyVertex& q : p.vertices) {
      // Face records of a polyface mesh carry vertex numbers, not a location.
      if ((q.flags & 128) && !(q.flags & 64)) continue;
      // Flags 192 hold both bits, 128 and 64: such a vertex has a real location and is kept.
      v.push_back(xy(q.location));
      b.push_back(q.bulge);
    }
    convert_polyline(out, v, b, p.closed, p.closed ? drawing_unit_mm_cached(doc) : 1.0);
  } else if (type == "CIRCLE") {
    const dxf::Circle c = dxf::circle_of(e);
    // A circle without a positive radius is no figure (and no area).
    if (!(c.radius > 0.0) || !std::isfinite(c.radius)) throw std::invalid_argument("circle radius is not positive");
    out.points = circle_point_list(c.center.x, c.center.y, c.radius);
    out.area = kPi * c.radius * c.radius;
    out.centroid = xy(c.center);
    out.formula = lazy_circle_formula(c.center.x, c.center.y, c.radius, out.area);
  } else if (type == "ARC") {
    const dxf::Arc a = dxf::arc_of(e);
    out.points = arc_point_list(a.center.x, a.center.y, a.radius, a.start_angle, a.end_angle);
    // The centre of the circle, not the middle of the drawn curve.
    out.centroid = xy(a.center);
    out.arc_mut().arc_cx = a.center.x;
    out.arc_mut().arc_cy = a.center.y;
    out.arc_mut().arc_r = a.radius;
    out.arc_mut().arc_sa = a.start_angle;
    out.arc_mut().arc_ea = arc_end_angle(a.start_angle, a.end_angle);
    out.is_noise = _is_noncontinuous_linetype(out.linetype);
  } else if (type == "HATCH") {
    convert_hatch(out, e);
  } else if (type == "ELLIPSE" || type == "SPLINE" || type == "SOLID" || type == "3DFACE") {
    // A figure too small to draw is no figure; a fault while reading one
    // passes out so that the caller counts it in the load notes.
    const bool ok = type == "ELLIPSE"  ? convert_ellipse(out, e)
                    : type == "SPLINE" ? convert_spline(out, e)
                                       : convert_face(out, e, type == "SOLID");
    if (!ok) return std::nullopt;
  } else if (type == "TEXT" || type == "MTEXT") {
    convert_text(out, e, type == "MTEXT");
  } else {  // DIMENSION, LEADER
    // An entity without group 12 still becomes a figure, just without points. DxfCompareSource
    // reads the definition points and leader vertices from the source entity.
    if (const auto p = e.get_point(12)) {
      out.points = {xy(*p)};
      out.centroid = xy(*p);
    }
  }
  // A circle of radius 1e308 has an infinite area: no figure, but a fault
  // the caller counts in the load notes.
  if (!_is_finite_figure(out)) throw std::domain_error(type + " with coordinates or area out of range");
  return out;
}

// One NaN or infinite value is enough to refuse the figure. The arc values are tested whatever the
// type.
bool DXFParser::_is_finite_figure(const DrawingEntity& e) {
  if (!std::isfinite(e.area) || !std::isfinite(e.centroid.x) || !std::isfinite(e.centroid.y)) return false;
  // An arc's or circle's points are checked without being kept.
  if (!e.points.all_finite()) return false;
  return std::isfinite(e.arc().arc_cx) && std::isfinite(e.arc().arc_cy) && std::isfinite(e.arc().arc_r);
}

// Gives the repaired text, or an empty one when reading fails, so an unreadable text does not stop
// the conversion. The repair is told whether it gets MTEXT.
std::string DXFParser::_safe_text(const dxf::Entity& e, const std::string& etype) {
  std::string raw;
  try {
    if (etype == "MTEXT") {
      raw = dxf::mtext_of(e).raw_text;
      // An MTEXT without collected text still gets its group 1 string.
      if (raw.empty()) raw = e.get_string(1);
    } else {
      raw = e.get_string(1);
    }
  } catch (...) {
    return {};
  }
  return repair_drawing_text(raw, etype == "MTEXT");
}

namespace {

// The raw values of the first 50 TEXT and MTEXT entities of the modelspace;
// an unreadable one as "".
std::vector<std::string> sample_texts(const dxf::Document& doc) {
  std::vector<std::string> texts;
  for (const dxf::Entity* e : doc.modelspace()) {
    if (texts.size() >= 50) break;
    const std::string& type = e->type();
    if (type != "TEXT" && type != "MTEXT") continue;
    try {
      // Taken without the repair of _safe_text, so that the score judges what the encoding gave
      // and not what the repair made of it.
      texts.push_back(type == "MTEXT" ? dxf::mtext_of(*e).raw_text : e->get_string(1));
    } catch (...) {
      // The empty entry counts towards the 50, so unreadable texts do not lengthen the search.
      texts.emplace_back();
    }
  }
  return texts;
}

}  // namespace

// The load reads the file under several encodings and keeps the highest score. No value means
// there is nothing to judge by, and the load then takes that read at once.
std::optional<int> DXFParser::_text_quality_score(const dxf::Document& doc) {
  return text_quality_score(sample_texts(doc));
}

// Breaks ties in the load: on equal scores a read without such words replaces one with them, and a
// best read that has them does not end the search even at 90 or more.
bool DXFParser::_kana_in_latin_words(const dxf::Document& doc) { return kana_in_latin_words(sample_texts(doc)); }

// Builds up to three parts, for failed types, a cut expansion and blocks that insert themselves.
// Two failed arcs, for example, add "ARC 2件" to the first. With nothing to report the result is
// empty.
std::string ConversionNotes::message() const {
  std::vector<std::string> parts;
  if (!failed.empty()) {
    std::string msg = "変換できなかった図形: ";
    bool first = true;
    for (const auto& [type, n] : failed) {
      if (!first) msg += "、";
      msg += type + " " + std::to_string(n) + "件";
      first = false;
    }
    parts.push_back(std::move(msg));
  }
  if (cut_at_figures > 0) {
    parts.push_back("ブロックの展開が大きすぎるため " + format_int(static_cast<long long>(cut_at_figures), FixedStyle{true, false}) +
                    " 図形で打ち切りました（図面の一部が表示されていません）");
  }
  if (!self_inserting.empty()) {
    std::string msg = "自分自身を参照するブロックを展開しませんでした: ";
    bool first = true;
    for (const std::string& name : self_inserting) {
      if (!first) msg += "、";
      msg += name;
      first = false;
    }
    parts.push_back(std::move(msg));
  }
  std::string out;
  // The two spaces go between parts, not before the first, as out is still empty there.
  for (const std::string& p : parts) out += (out.empty() ? "" : "  ") + p;
  return out;
}

}  // namespace korvane
