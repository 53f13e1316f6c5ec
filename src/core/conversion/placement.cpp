/*
 * Places figures given in block or object coordinates into the drawing. _insert_steps and ocs_step
 * produce placement steps, and _apply_chain runs an entity through a chain of them, the first
 * element acting first. Points are mapped one by one, while orientation_of condenses the same
 * chain into the angle, radius and area factors needed for values that are not points. The formula
 * is rebuilt last, from the placed values.
 */
#include "core/conversion/placement.h"

#include "core/figures/area_math.h"
#include "core/formula/formula_builder.h"
#include "core/conversion/curve_functions.h"
#include "core/conversion/entity_shapes.h"
#include "core/format/number_format.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvane {

namespace {
constexpr double kPi = std::numbers::pi;

Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 unit(Vec3 v) {
  const double len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // A zero or NaN vector falls back to +Z, so an extrusion of (0, 0, 0) behaves like the ordinary
  // upright one.
  if (!(len > 0)) return {0, 0, 1};
  return {v.x / len, v.y / len, v.z / len};
}
}  // namespace

// The arbitrary axis algorithm of DXF: X and Y follow from the normal alone. Close to the world Z
// axis the helper is world Y, because a cross product with a nearly parallel Z would lose its
// direction. For (0, 0, -1) it gives X = (-1, 0, 0) and Y = (0, 1, 0), a mirrored view.
std::array<Vec3, 3> ocs_axes(Vec3 extrusion) {
  const Vec3 az = unit(extrusion);
  const Vec3 ax = (std::abs(az.x) < 1.0 / 64.0 && std::abs(az.y) < 1.0 / 64.0)
                      ? unit(cross({0, 1, 0}, az))
                      : unit(cross({0, 0, 1}, az));
  const Vec3 ay = unit(cross(az, ax));
  return {ax, ay, az};
}

// Projects onto the world XY plane, dropping the world z. Entries 0 and 1 give x, 2 and 3 give y,
// and 4 and 5 are the shift by the elevation, which is zero when the normal is vertical.
OcsMatrix _ocs_matrix(Vec3 extrusion, double z) {
  const auto [ax, ay, az] = ocs_axes(extrusion);
  return {ax.x, ay.x, ax.y, ay.y, az.x * z, az.y * z};
}

PlacementStep ocs_step(Vec3 extrusion, double elevation) {
  PlacementStep s;
  s.W = _ocs_matrix(extrusion, elevation);
  return s;
}

// Yields one step per grid position, row by row. Scales that are zero or not finite count as 1,
// and the list ends early once `max_steps` is reached.
std::vector<PlacementStep> _insert_steps(const InsertPlacement& ins, std::size_t max_steps) {
  const auto nonzero = [](double v) { return v == 0.0 || !std::isfinite(v) ? 1.0 : v; };
  const double sx = nonzero(ins.sx), sy = nonzero(ins.sy), sz = nonzero(ins.sz);
  const double rad = ins.rotation * kPi / 180.0;
  const double c = std::cos(rad), s = std::sin(rad);
  std::optional<OcsMatrix> W;
  // The base point's height is scaled before it is subtracted, just as its x and y are in
  // xf_point.
  if (ins.extrusion) W = _ocs_matrix(*ins.extrusion, ins.insert.z - sz * ins.base.z);
  // Zero spacing puts every row (or column) on the same spot; those
  // positions repeat and are passed over.
  const auto spacing = [](double v) { return std::isfinite(v) ? v : 0.0; };
  const double cs = spacing(ins.column_spacing), rs = spacing(ins.row_spacing);
  // Counts below 1 become 1. The wide type keeps the product below from overflowing: 100,000 by
  // 100,000 does not fit a 32-bit int.
  const long long rows = rs == 0.0 ? 1 : std::max(1, ins.rows);
  const long long cols = cs == 0.0 ? 1 : std::max(1, ins.columns);
  std::vector<PlacementStep> steps;
  const std::size_t total = static_cast<std::size_t>(rows * cols);
  steps.reserve(std::min(total, max_steps));
  for (long long r = 0; r < rows; ++r) {
    for (long long k = 0; k < cols; ++k) {
      if (steps.size() >= max_steps) return steps;
      const double dx = static_cast<double>(k) * cs, dy = static_cast<double>(r) * rs;
      PlacementStep st;
      st.bx = ins.base.x;
      st.by = ins.base.y;
      st.sx = sx;
      st.sy = sy;
      st.cos = c;
      st.sin = s;
      // Grid offsets turn with the insert but are not scaled: at 90 degrees and a column spacing
      // of 10 the second column lies at insert + (0, 10).
      st.ox = ins.insert.x + (dx * c - dy * s);
      st.oy = ins.insert.y + (dx * s + dy * c);
      st.W = W;
      st.rotation = ins.rotation;
      steps.push_back(st);
    }
  }
  return steps;
}

namespace {
// Per step the order is base, scale, rotation, shift, then the OCS matrix; these do not commute.
// With base (1, 0), scale 2, 90 degrees and shift (5, 0), the point (3, 0) becomes (4, 0), then
// (0, 4), then (5, 4).
PointF xf_point(PointF p, const PlacementChain& chain) {
  for (const PlacementStep& st : chain) {
    const double tx = (p.x - st.bx) * st.sx, ty = (p.y - st.by) * st.sy;
    const double rx = tx * st.cos - ty * st.sin + st.ox;
    const double ry = tx * st.sin + ty * st.cos + st.oy;
    if (st.W) {
      const OcsMatrix& m = *st.W;
      p = {m[0] * rx + m[1] * ry + m[4], m[2] * rx + m[3] * ry + m[5]};
    } else {
      p = {rx, ry};
    }
  }
  return p;
}
}  // namespace

PointList _xf_points(const PointList& pts, const PlacementChain& chain) {
  PointList out;
  out.reserve(pts.size());
  for (const PointF& p : pts) out.push_back(xf_point(p, chain));
  return out;
}

namespace {

// Orientation of a figure carried through a chain: an angle t of the entity
// maps to sig * t + phi degrees.
struct Orientation {
  // True after an odd number of reflections; two cancel out.
  bool mirror = false;
  // Whether circles stay circles. Once lost it is not regained, even if a later step would undo
  // the distortion.
  bool uniform = true;
  double sig = 1.0;
  double phi = 0.0;
  // Takes only |sx|, so it is meaningful only while `uniform` holds.
  double radius_factor = 1.0;
  double area_factor = 1.0;
};

Orientation orientation_of(const PlacementChain& chain) {
  Orientation o;
  for (const PlacementStep& st : chain) {
    if (std::abs(st.sx) != std::abs(st.sy)) o.uniform = false;
    const bool nx = st.sx < 0, ny = st.sy < 0;
    if (nx != ny) o.mirror = !o.mirror;
    // Effect of negative scales on an angle t: x alone gives 180 - t, y alone gives -t, both give
    // t + 180.
    double sig_s = 1.0, phi_s = 0.0;
    if (nx && ny) phi_s = 180.0;
    else if (nx) sig_s = -1.0, phi_s = 180.0;
    else if (ny) sig_s = -1.0;
    // The new step is applied to the old result: sig_s * (sig * t + phi) + phi_s, and then the
    // rotation is added.
    o.sig = sig_s * o.sig;
    o.phi = sig_s * o.phi + phi_s;
    o.phi += st.rotation;
    o.radius_factor *= std::abs(st.sx);
    o.area_factor *= std::abs(st.sx * st.sy);
    if (st.W) {
      const OcsMatrix& m = *st.W;
      const double det = m[0] * m[3] - m[1] * m[2];
      // The matrix preserves circles only if its columns are perpendicular and equally long. They
      // are projections of unit axes, so this holds just for a vertical normal, where the length
      // is 1 and the radius needs no factor.
      if (std::abs(m[0] * m[1] + m[2] * m[3]) > 1e-12 ||
          std::abs(m[0] * m[0] + m[2] * m[2] - (m[1] * m[1] + m[3] * m[3])) > 1e-12) {
        o.uniform = false;
      }
      // `psi` is the direction in which the local X axis ends up. A mirroring matrix sends angle t
      // to psi - t: for extrusion (0, 0, -1) psi is 180, and 30 degrees becomes 150.
      const double psi = std::atan2(m[2], m[0]) * 180.0 / kPi;
      if (det < 0) {
        o.mirror = !o.mirror;
        o.sig = -o.sig;
        o.phi = psi - o.phi;
      } else {
        o.phi += psi;
      }
      // A tilted plane shrinks in projection: at 60 degrees of tilt the area halves.
      o.area_factor *= std::abs(det);
    }
  }
  return o;
}

// Reverses each ring within its own range, so the stored ring ends stay valid; reversing the whole
// list would also swap the order of the rings.
void reverse_rings(DrawingEntity& ent) {
  if (ent.extra().hatch_ring_ends && !ent.extra().hatch_ring_ends->empty() &&
      ent.extra().hatch_ring_ends->back() == static_cast<int>(ent.points.size())) {
    int start = 0;
    PointList& pts = ent.points.mut();
    for (int end : *ent.extra().hatch_ring_ends) {
      if (end < start) break;
      std::reverse(pts.begin() + start, pts.begin() + end);
      start = end;
    }
  } else {
    PointList& pts = ent.points.mut();
    std::reverse(pts.begin(), pts.end());
  }
}

// Ring areas of a placed multi-ring hatch, or the single ring's area.
std::vector<double> placed_ring_areas(const DrawingEntity& ent) {
  std::vector<double> areas;
  if (ent.extra().hatch_ring_ends && ent.extra().hatch_ring_ends->back() == static_cast<int>(ent.points.size())) {
    int start = 0;
    for (int end : *ent.extra().hatch_ring_ends) {
      // Measured on the placed points, so scale and tilt are already included.
      areas.push_back(std::abs(_precision_shoelace(
          PointList(ent.points.begin() + start, ent.points.begin() + end))));
      start = end;
    }
  } else {
    areas.push_back(ent.area);
  }
  return areas;
}

void rebuild_formula(DrawingEntity& ent, const Orientation& o, double bulge_area) {
  if (!ent.formula) return;
  const std::string& type = ent.entity_type;
  if (type == "HATCH") {
    ent.formula = FormulaBuilder::for_hatch(placed_ring_areas(ent), ent.area, "mm2", ent.extra().hatch_ring_holes);
  } else if (type == "CIRCLE") {
    if (o.uniform) {
      // The radius is recovered from the placed area, which works only while the figure is still a
      // circle; otherwise the outline is treated as a polygon.
      ent.formula = lazy_circle_formula(ent.centroid.x, ent.centroid.y, std::sqrt(ent.area / kPi), ent.area);
    } else {
      ent.formula = lazy_polygon_formula(ent.points, ent.area);
    }
  } else if ((type == "LWPOLYLINE" || type == "POLYLINE") && ent._bulge_pts) {
    ent.formula = lazy_polyline_formula(ent.points, *ent._bulge_pts,
                                        ent._bulge_vals.value_or(std::vector<double>{}), ent.area, bulge_area);
  } else if (type == "SPLINE") {
    ent.formula->result = ent.area;
    if (ent.formula->steps.size() >= 2) {
      ent.formula->steps[1] = "面積 = " + format_fixed(ent.area, 4) + " mm² = " +
                              format_fixed(ent.area / 1e6, 6) + " m²";
    }
  } else {
    ent.formula->result = ent.area;
  }
}

}  // namespace

void _apply_chain(DrawingEntity& ent, const PlacementChain& chain, bool recompute_centroid) {
  if (chain.empty()) return;
  const Orientation o = orientation_of(chain);
  double bulge_area = 0.0;
  if (ent._bulge_pts && ent._bulge_vals) {
    const PointList& v = *ent._bulge_pts;
    for (std::size_t i = 0; i < v.size() && i < ent._bulge_vals->size(); ++i) {
      bulge_area += _bulge_arc_area(v[i], v[(i + 1) % v.size()], (*ent._bulge_vals)[i]);
    }
    // The arc area is taken from the unplaced vertices and then scaled, which stays right under
    // uneven scales, where a bulge no longer describes the curve. A mirror flips its sign along
    // with the bulges.
    bulge_area *= o.area_factor * (o.mirror ? -1.0 : 1.0);
  }

  // A polyline whose vertices are its outline keeps them once: they are
  // placed with the points, before any ring is reversed.
  const bool vertices_are_points = ent._bulge_pts.shares_with(ent.points);
  ent.points = _xf_points(ent.points, chain);
  if (vertices_are_points) ent._bulge_pts = ent.points;
  if (recompute_centroid) {
    if (!ent.points.empty()) ent.centroid = mean_point(ent.points);
  } else {
    ent.centroid = xf_point(ent.centroid, chain);
  }

  if (ent.entity_type == "ARC") {
    if (!o.uniform) {
      // Under a non-uniform scale the arc is an elliptic arc: it stays an open
      // curve through its placed points, which the composition engines take
      // as a point run; no circle describes it any more.
      ent.entity_type = "SPLINE";
      ent._arc.reset();
      ent.area = 0.0;
      ent.formula.reset();
    } else {
      const PointF c = xf_point({ent.arc().arc_cx, ent.arc().arc_cy}, chain);
      ent.arc_mut().arc_cx = c.x;
      ent.arc_mut().arc_cy = c.y;
      ent.arc_mut().arc_r *= o.radius_factor;
      if (o.sig > 0) {
        ent.arc_mut().arc_sa += o.phi;
        ent.arc_mut().arc_ea += o.phi;
      } else {
        // A mirror reverses the sweep, so start and end swap roles. For an arc from 10 to 50
        // degrees with phi 0 they become -50 and -10; the shared shift by whole turns makes that
        // 310 and 350, bringing the start into 0 to 360 and keeping the 40 degree sweep.
        double s = o.phi - ent.arc().arc_ea, e = o.phi - ent.arc().arc_sa;
        const double turns = 360.0 * std::floor(s / 360.0);
        ent.arc_mut().arc_sa = s - turns;
        ent.arc_mut().arc_ea = e - turns;
      }
    }
  } else if (ent.area > 0) {
    ent.area *= o.area_factor;
  }

  // Mirroring flips the travel direction; reversing restores it, and for an arc it matches the
  // points to the swapped angles.
  if (o.mirror && ent.points.size() >= 3) reverse_rings(ent);
  if (ent._bulge_pts && !vertices_are_points) ent._bulge_pts = _xf_points(*ent._bulge_pts, chain);
  // The values keep their order and only change sign, since a mirrored arc bends to the other side
  // of its chord.
  if (o.mirror && ent._bulge_vals) {
    for (double& b : *ent._bulge_vals) b = -b;
  }
  // Must come last: it reads the placed points, bulges, area and type. An arc turned into a spline
  // has no formula by now and is left without one.
  rebuild_formula(ent, o, bulge_area);
}

}  // namespace korvane
