/*
 * Turns block references into plain entities, and bounds entities and whole blocks.
 * virtual_entities goes through expand, which chains the placement of each grid position with that
 * of the enclosing reference and has transformed_copy build a detached entity from each item it
 * can carry. The extents side gathers bounding points by entity type and, for a reference, places
 * a cached block outline instead of visiting the content again. Both sides take their grid from
 * insert_transforms. Matrices apply from left to right, so the innermost transform stands first in
 * a product.
 */
#include "io/dxf/dxf_blocks.h"

#include "core/geometry/convex_hull.h"
#include "io/dxf/dxf_entities.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

namespace korvane::dxf {

namespace {

constexpr double kDeg = kPi / 180.0;

// Tags of a copy: without handle, owner and application groups.
std::vector<OwnedTag> copy_tags(const Entity& e) {
  std::vector<OwnedTag> out;
  bool in_group = false, xdata = false;
  for (OwnedTag& t : e.tags()) {
    // From the first 1001 on the filter is off, so extended data is carried over whole.
    if (t.code == 1001) xdata = true;
    if (!xdata) {
      // A 102 tag opens an application group with a text starting with "{" and closes it with
      // another 102. Both marks and all tags between them are left out, since such groups hold
      // links that belong to the source record.
      if (t.code == 102) {
        in_group = !t.value.empty() && t.value.front() == '{';
        continue;
      }
      if (in_group) continue;
      if (t.code == 5 || t.code == 105 || t.code == 330) continue;
    }
    out.push_back(std::move(t));
  }
  return out;
}

std::unique_ptr<Entity> bare_copy(const Entity& e) { return std::make_unique<Entity>(e.type(), copy_tags(e)); }

// The tolerance is relative above 1 and absolute below it: at 1e-9, values around 1,000,000 may
// differ by 0.001.
bool near(double a, double b, double tol = 1e-9) { return std::abs(a - b) <= tol * std::max({1.0, std::abs(a), std::abs(b)}); }

// Planar frame of an OCS entity after the transform: new extrusion from the
// images of the OCS x and y axes, so the orientation in the plane is kept.
struct PlaneMap {
  Ocs from, to;
  // Borrowed, so a PlaneMap must not outlive the matrix it was built from.
  const Matrix44* m;
  Vec3 ux, uy;  // images of the OCS axes (world)
  Vec3 point(const Vec3& ocs_pt) const { return to.from_wcs(m->transform(from.to_wcs(ocs_pt))); }
  double angle(double deg) const {
    // The direction itself goes through the matrix, which covers uneven scales as well as
    // rotations: with x scaled by 2 and y by 1, 45° becomes atan2(1, 2), about 26.6°.
    Vec3 d = from.ux() * std::cos(deg * kDeg) + from.uy() * std::sin(deg * kDeg);
    Vec3 n = to.from_wcs(m->transform_direction(d));
    return std::atan2(n.y, n.x) / kDeg;
  }
  // True when a circle in the plane stays a circle: the axis images are equally long and at right
  // angles, both within a relative tolerance.
  bool uniform() const {
    return near(ux.length(), uy.length(), 1e-9) && std::abs(ux.dot(uy)) <= 1e-9 * ux.length() * uy.length();
  }
  // One factor for widths, the geometric mean of the two axis scales: 2 and 8 give 4.
  double scale() const { return std::sqrt(ux.length() * uy.length()); }
};

PlaneMap plane_map(const Vec3& extrusion, const Matrix44& m) {
  PlaneMap pm{Ocs(extrusion), Ocs(), &m, {}, {}};
  pm.ux = m.transform_direction(pm.from.ux());
  pm.uy = m.transform_direction(pm.from.uy());
  // The cross product turns the normal round when the matrix mirrors the plane: x scaled by -1
  // gives (0, 0, -1). Seen along the new normal, arcs still run counter-clockwise.
  Vec3 n = pm.ux.cross(pm.uy).normalized();
  // A plane squeezed to a line or a point has no cross product, so the image of the old normal is
  // used.
  if (n.length() == 0.0) n = m.transform_direction(pm.from.uz()).normalized();
  pm.to = Ocs(n);
  return pm;
}

void set_extrusion(Entity& c, const Vec3& n) {
  // +Z is the default and needs no tag, but a 210 copied from the source must be overwritten, or
  // the new points would be read in the old plane.
  if (n.x == 0.0 && n.y == 0.0 && n.z > 0.0 && !c.has(210)) return;
  c.set_point(210, n);
}

// Conjugate semi-diameters U, V to principal axes: major, minor and the
// parameter shift t0 (a point at parameter t of (U, V) is at t - t0 of the
// principal ellipse).
void principal_axes(const Vec3& U, const Vec3& V, Vec3& major, Vec3& minor, double& t0) {
  double a = U.dot(U) - V.dot(V);
  double b = 2.0 * U.dot(V);
  // The length of U cos t + V sin t is greatest where 2t = atan2(b, a). For U = (3, 0, 0) and V =
  // (0, 5, 0), a is -16 and b is 0, so t0 is 90° and the major axis becomes (0, 5, 0).
  t0 = 0.5 * std::atan2(b, a);
  major = U * std::cos(t0) + V * std::sin(t0);
  minor = U * -std::sin(t0) + V * std::cos(t0);
  // The angle above already points at the longer axis, so this acts only when rounding tips two
  // nearly equal lengths. A quarter turn swaps them and keeps minor / major at 1 or below, as
  // ELLIPSE requires.
  if (minor.length() > major.length()) {
    t0 += kPi / 2.0;
    major = U * std::cos(t0) + V * std::sin(t0);
    minor = U * -std::sin(t0) + V * std::cos(t0);
  }
}

std::unique_ptr<Entity> make_ellipse(const Entity& src, const Vec3& center, const Vec3& U, const Vec3& V,
                                     double t_start, double t_end) {
  Vec3 major, minor;
  double t0;
  principal_axes(U, V, major, minor, t0);
  // The normal follows the sense from U to V, so rising parameters keep their direction even under
  // a mirroring matrix.
  Vec3 n = U.cross(V).normalized();
  std::vector<OwnedTag> tags;
  for (const OwnedTag& t : copy_tags(src)) {
    // Common entity attributes stay; geometry is replaced.
    if (t.code == 100 && t.value != "AcDbEntity") break;
    // A record without subclass markers never meets the break above, so the loop also passes its
    // geometry; this choice of codes keeps the old centre, radius and angles out.
    if (t.code < 10 || t.code == 62 || t.code == 420 || t.code == 370 || t.code == 100 || t.code == 67 ||
        t.code == 48 || t.code == 60 || t.code == 440 || t.code == 284 || t.code == 347 || t.code == 390)
      tags.push_back(t);
  }
  const bool subclassed = src.has(100);
  // The marker is added only when the source has markers, so the copy keeps the source's style of
  // record.
  if (subclassed) tags.push_back({100, "AcDbEllipse"});
  auto pt = [&](int code, const Vec3& p) {
    tags.push_back({code, format_double(p.x)});
    tags.push_back({code + 10, format_double(p.y)});
    tags.push_back({code + 20, format_double(p.z)});
  };
  pt(10, center);
  pt(11, major);
  pt(210, n);
  double ratio = major.length() > 0 ? minor.length() / major.length() : 1.0;
  tags.push_back({40, format_double(ratio)});
  // Shifting both ends keeps the arc on the same points. With U = (3, 0, 0), V = (0, 5, 0) and t0
  // = 90°, an arc from 0 to 90° becomes -90° to 0, and the principal ellipse at -90° is again at
  // U. A full turn stays a span of 2π.
  tags.push_back({41, format_double(t_start - t0)});
  tags.push_back({42, format_double(t_end - t0)});
  return std::make_unique<Entity>("ELLIPSE", std::move(tags));
}

// Rewrites every (x, y[, z]) point of `code` in order through `f`.
template <class F>
void map_points(Entity& c, int code, F&& f) {
  std::vector<OwnedTag> tags = c.tags();
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (tags[i].code != code) continue;
    Vec3 p{parse_double_lenient(tags[i].value), 0, 0};
    // y and z count only when they follow directly. Index 0 can stand for "absent" because a real
    // one lies after i. An absent coordinate enters `f` as 0 and gets no tag afterwards, so a
    // point stored as x and y stays that way.
    std::size_t yi = i + 1 < tags.size() && tags[i + 1].code == code + 10 ? i + 1 : 0;
    std::size_t zi = yi && yi + 1 < tags.size() && tags[yi + 1].code == code + 20 ? yi + 1 : 0;
    if (yi) p.y = parse_double_lenient(tags[yi].value);
    if (zi) p.z = parse_double_lenient(tags[zi].value);
    Vec3 q = f(p);
    tags[i].value = format_double(q.x);
    if (yi) tags[yi].value = format_double(q.y);
    if (zi) tags[zi].value = format_double(q.z);
  }
  c.replace_tags(std::move(tags));
}

void scale_value(Entity& c, int code, double s) {
  // An absent tag stays absent, so its default is neither scaled nor written out.
  if (c.has(code)) c.set_double(code, c.get_double(code) * s);
}

// `ocs_insert` tells TEXT, ATTRIB and ATTDEF, whose points lie in the entity's own plane, from
// MTEXT, whose points are in world coordinates. Heights follow the image of the plane's y axis,
// widths that of its x axis.
std::unique_ptr<Entity> transform_text(const Entity& e, const Matrix44& m, bool ocs_insert) {
  auto c = bare_copy(e);
  PlaneMap pm = plane_map(e.extrusion(), m);
  if (ocs_insert) {
    map_points(*c, 10, [&](const Vec3& p) { return pm.point(p); });
    map_points(*c, 11, [&](const Vec3& p) { return pm.point(p); });
    c->set_double(50, pm.angle(e.get_double(50, 0.0)));
    set_extrusion(*c, pm.to.uz());
  } else {  // MTEXT: insertion point and direction in world coordinates
    map_points(*c, 10, [&](const Vec3& p) { return m.transform(p); });
    // Code 11 is a direction here, not a second point: it takes no translation and is brought back
    // to length 1.
    if (e.has(11)) map_points(*c, 11, [&](const Vec3& p) { return m.transform_direction(p).normalized(); });
    if (e.has(50)) c->set_double(50, pm.angle(e.get_double(50, 0.0)));
    set_extrusion(*c, pm.to.uz());
  }
  double sy = pm.uy.length(), sx = pm.ux.length();
  scale_value(*c, 40, sy);
  // In MTEXT 41 is the width of the text column, a length, so it scales like one.
  if (!ocs_insert) scale_value(*c, 41, sx);
  // In the other texts 41 is a width factor relative to the height, so only the uneven part of the
  // scale goes in. With x scaled by 2 and y by 4, height 3 and factor 1 become 12 and 0.5.
  if (ocs_insert && sy > 0 && !near(sx, sy)) c->set_double(41, e.get_double(41, 1.0) * sx / sy);
  return c;
}

}  // namespace

std::vector<Matrix44> insert_transforms(const Entity& e, const Vec3& base) {
  Insert ins = insert_of(e);
  Ocs ocs(ins.extrusion);
  // A scale of 0 would flatten the block, so it counts as 1.
  double sx = ins.sx == 0 ? 1.0 : ins.sx, sy = ins.sy == 0 ? 1.0 : ins.sy, sz = ins.sz == 0 ? 1.0 : ins.sz;
  // The base point must reach the origin first, so that scale and rotation act about it; the
  // insertion point is added later, still in the reference's plane. With base (10, 0), scale 2, no
  // rotation and insertion at (100, 0), block point (12, 0) goes to (2, 0), (4, 0) and then (104,
  // 0).
  Matrix44 local = Matrix44::translate(-base) * Matrix44::scale(sx, sy, sz) * Matrix44::z_rotate(ins.rotation * kDeg);
  Matrix44 to_wcs = Matrix44::ucs(ocs.ux(), ocs.uy(), ocs.uz());
  std::vector<Matrix44> out;
  int rows = std::max(1, ins.row_count), cols = std::max(1, ins.column_count);
  // A grid larger than this is damage, not a drawing.
  if (static_cast<long long>(rows) * cols > 100000) rows = cols = 1;
  // A grid with zero spacing puts its positions on one spot; ten columns at spacing 0 give a
  // single matrix instead of ten copies on top of each other.
  std::set<std::pair<double, double>> seen;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      double dx = c * ins.column_spacing, dy = r * ins.row_spacing;
      if (!seen.insert({dx, dy}).second) continue;
      double a = ins.rotation * kDeg;
      // Spacings turn with the reference but are not scaled by it: at 90° a column spacing of 5
      // moves the block by (0, 5).
      Vec3 off{dx * std::cos(a) - dy * std::sin(a), dx * std::sin(a) + dy * std::cos(a), 0};
      out.push_back(local * Matrix44::translate(ins.insert + off) * to_wcs);
    }
  }
  return out;
}

// Points stored in world coordinates go straight through `m`; those stored in an entity's own
// plane go through plane_map, which also yields the new extrusion. The result is null for a type
// not handled here and for an INSERT whose normal collapses, so callers must test it.
std::unique_ptr<Entity> transformed_copy(const Entity& e, const Matrix44& m) {
  const std::string& type = e.type();
  if (type == "LINE") {
    auto c = bare_copy(e);
    map_points(*c, 10, [&](const Vec3& p) { return m.transform(p); });
    map_points(*c, 11, [&](const Vec3& p) { return m.transform(p); });
    if (e.has(210)) c->set_point(210, m.transform_direction(e.extrusion()).normalized());
    return c;
  }
  if (type == "POINT") {
    auto c = bare_copy(e);
    map_points(*c, 10, [&](const Vec3& p) { return m.transform(p); });
    return c;
  }
  if (type == "CIRCLE" || type == "ARC") {
    Ocs ocs(e.extrusion());
    Vec3 center = ocs.to_wcs(e.get_point_or(10, {}));
    double r = e.get_double(40, 0.0);
    Vec3 U = m.transform_direction(ocs.ux() * r), V = m.transform_direction(ocs.uy() * r);
    Vec3 c2 = m.transform(center);
    PlaneMap pm = plane_map(e.extrusion(), m);
    // Stretched or sheared in its plane, a circle or arc can only be written as an ELLIPSE. Its
    // centre is in world coordinates, so c2 is passed as it is, while a CIRCLE or ARC needs it
    // back in the new plane.
    if (!pm.uniform()) {
      double sa = type == "ARC" ? e.get_double(50, 0.0) * kDeg : 0.0;
      double ea = type == "ARC" ? e.get_double(51, 360.0) * kDeg : 2 * kPi;
      return make_ellipse(e, c2, U, V, sa, ea);
    }
    auto c = bare_copy(e);
    c->set_point(10, pm.to.from_wcs(c2));
    // The radius is already inside U: radius 3 under scale 2 gives a length of 6.
    c->set_double(40, U.length());
    if (type == "ARC") {
      // Start and end need no swap under a mirror, because the new plane's normal has turned with
      // it.
      c->set_double(50, pm.angle(e.get_double(50, 0.0)));
      c->set_double(51, pm.angle(e.get_double(51, 360.0)));
    }
    set_extrusion(*c, pm.to.uz());
    return c;
  }
  if (type == "ELLIPSE") {
    Ellipse el = ellipse_of(e);
    // The images of the two axes need not be at right angles any more; make_ellipse finds the true
    // axes from them.
    Vec3 U = m.transform_direction(el.major_axis), V = m.transform_direction(el.minor_axis());
    return make_ellipse(e, m.transform(el.center), U, V, el.start_param, el.end_param);
  }
  if (type == "TEXT" || type == "ATTRIB" || type == "ATTDEF") return transform_text(e, m, true);
  if (type == "MTEXT") return transform_text(e, m, false);
  if (type == "SOLID" || type == "TRACE") {
    auto c = bare_copy(e);
    PlaneMap pm = plane_map(e.extrusion(), m);
    for (int k = 10; k <= 13; ++k) map_points(*c, k, [&](const Vec3& p) { return pm.point(p); });
    set_extrusion(*c, pm.to.uz());
    return c;
  }
  if (type == "3DFACE") {
    auto c = bare_copy(e);
    for (int k = 10; k <= 13; ++k) map_points(*c, k, [&](const Vec3& p) { return m.transform(p); });
    return c;
  }
  if (type == "LWPOLYLINE") {
    auto c = bare_copy(e);
    PlaneMap pm = plane_map(e.extrusion(), m);
    double elev = e.get_double(38, 0.0);
    double z = 0.0;
    // The stored vertices have no z, so each is mapped at the common elevation. A plane maps to a
    // plane, so they all arrive at the same z, and the last one serves as the new elevation.
    map_points(*c, 10, [&](const Vec3& p) {
      Vec3 q = pm.point({p.x, p.y, elev});
      z = q.z;
      return Vec3{q.x, q.y, 0.0};
    });
    if (e.has(38) || std::abs(z) > 0.0) c->set_double(38, z);
    double s = pm.scale();
    // 40 and 41 may recur for each vertex, so all matching tags are rewritten. Bulges (42) are
    // ratios and take no factor.
    for (int code : {40, 41, 43}) {
      std::vector<OwnedTag> tags = c->tags();
      for (auto& t : tags) {
        if (t.code == code) t.value = format_double(parse_double_lenient(t.value) * s);
      }
      c->replace_tags(std::move(tags));
    }
    set_extrusion(*c, pm.to.uz());
    return c;
  }
  if (type == "POLYLINE") {
    auto c = bare_copy(e);
    Polyline pl = polyline_of(e);
    // Only the 2D kind lies in a plane of its own; the other kinds hold world coordinates.
    const bool planar = pl.kind == PolylineKind::Polyline2d;
    PlaneMap pm = plane_map(e.extrusion(), m);
    auto map = [&](const Vec3& p) { return planar ? pm.point({p.x, p.y, pl.elevation.z}) : m.transform(p); };
    // The header point of a 2D polyline carries the elevation in its z. Any point of the plane
    // gives the new value, here the image of its origin.
    double z = map({0, 0, 0}).z;
    if (planar) {
      map_points(*c, 10, [&](const Vec3& p) { return Vec3{p.x, p.y, z}; });
      set_extrusion(*c, pm.to.uz());
    }
    for (const Entity* v : e.sub_entities()) {
      auto vc = bare_copy(*v);
      map_points(*vc, 10, [&](const Vec3& p) {
        Vec3 q = map(p);
        // Planar vertices are written with z 0, since the header already holds the elevation.
        return planar ? Vec3{q.x, q.y, 0.0} : q;
      });
      if (planar) {
        for (int code : {40, 41}) scale_value(*vc, code, pm.scale());
      }
      c->add_detached_child(std::move(vc));
    }
    if (e.seqend()) c->add_detached_child(bare_copy(*e.seqend()), true);
    return c;
  }
  if (type == "SPLINE") {
    auto c = bare_copy(e);
    // Moving the control points is enough to move the curve under such a matrix, so knots and
    // weights stay as they are. The tangents in 12 and 13 are directions and take no translation.
    map_points(*c, 10, [&](const Vec3& p) { return m.transform(p); });
    map_points(*c, 11, [&](const Vec3& p) { return m.transform(p); });
    map_points(*c, 12, [&](const Vec3& p) { return m.transform_direction(p); });
    map_points(*c, 13, [&](const Vec3& p) { return m.transform_direction(p); });
    if (e.has(210)) c->set_point(210, m.transform_direction(e.extrusion()).normalized());
    return c;
  }
  if (type == "LEADER") {
    auto c = bare_copy(e);
    map_points(*c, 10, [&](const Vec3& p) { return m.transform(p); });
    return c;
  }
  if (type == "INSERT") {
    Insert ins = insert_of(e);
    Ocs ocs(ins.extrusion);
    double a = ins.rotation * kDeg;
    // X, Y and Z are the block's axes as the reference places them, scale included. Their images
    // under `m` are split again into extrusion, rotation and three factors, because an INSERT
    // cannot store a matrix.
    Vec3 X = ocs.to_wcs({std::cos(a), std::sin(a), 0}) * ins.sx;
    Vec3 Y = ocs.to_wcs({-std::sin(a), std::cos(a), 0}) * ins.sy;
    Vec3 Z = ocs.uz() * ins.sz;
    Vec3 X2 = m.transform_direction(X), Y2 = m.transform_direction(Y), Z2 = m.transform_direction(Z);
    Vec3 n = Z2.normalized();
    if (n.length() == 0.0) return nullptr;
    Ocs to(n);
    Vec3 xo = to.from_wcs(X2), yo = to.from_wcs(Y2);
    double sx = std::hypot(xo.x, xo.y);
    double rot = std::atan2(xo.y, xo.x);
    // The y axis keeps its side of x unless the transform mirrors.
    double cross = xo.x * yo.y - xo.y * yo.x;
    // A mirror in x shows the split: X becomes (-1, 0) and Y stays (0, 1), so the rotation is
    // 180°, the cross product is -1 and sy is -1. Block point (0, 1) goes to (0, -1) and, turned
    // by 180°, back to (0, 1).
    double sy = std::hypot(yo.x, yo.y) * (cross < 0 ? -1.0 : 1.0);
    double sz = Z2.length() * (ins.sz < 0 ? -1.0 : 1.0);
    auto c = bare_copy(e);
    c->set_point(10, to.from_wcs(m.transform(ocs.to_wcs(ins.insert))));
    // A factor of 1 is the default and is left out, unless a copied tag has to be overwritten.
    if (!near(sx, 1.0) || e.has(41)) c->set_double(41, sx);
    if (!near(sy, 1.0) || e.has(42)) c->set_double(42, sy);
    if (!near(sz, 1.0) || e.has(43)) c->set_double(43, sz);
    c->set_double(50, rot / kDeg);
    double ratio = ins.sx != 0 ? std::abs(sx / ins.sx) : 1.0;
    scale_value(*c, 44, ratio);
    scale_value(*c, 45, ratio);
    set_extrusion(*c, n);
    for (const Entity* at : e.sub_entities()) {
      if (auto ac = transformed_copy(*at, m)) c->add_detached_child(std::move(ac));
    }
    if (e.seqend()) c->add_detached_child(bare_copy(*e.seqend()), true);
    return c;
  }
  return nullptr;
}

namespace {
// `outer` leads from the space that holds `insert` to the space of the outermost reference, and
// `depth` counts the references entered so far. A reference to an undefined block adds nothing,
// not even its attributes.
void expand(const Document& doc, const Entity& insert, const Matrix44& outer, int depth, int max_depth, bool nested,
            int* skipped, std::vector<std::unique_ptr<Entity>>& out, std::size_t limit) {
  Block* b = doc.block(insert.get_string(2));
  if (!b) return;
  for (const Matrix44& local : insert_transforms(insert, b->base_point())) {
    Matrix44 m = local * outer;
    for (const Entity* e : b->entities) {
      if (out.size() >= limit) {
        // Nested grids can multiply beyond any drawing; the rest is left out.
        if (skipped) ++*skipped;
        return;
      }
      // ATTDEF is the template of an attribute; the values to show come from the reference's own
      // attributes further down.
      if (!e->is_alive() || e->type() == "ATTDEF") continue;
      if (e->type() == "INSERT" && nested) {
        // The depth bound also ends a block that contains itself. References beyond it are left
        // out without being counted.
        if (depth < max_depth) expand(doc, *e, m, depth + 1, max_depth, nested, skipped, out, limit);
        continue;
      }
      if (auto c = transformed_copy(*e, m)) out.push_back(std::move(c));
      else if (skipped) ++*skipped;
    }
  }
  // Attributes are not part of the block's grid, so they come once per reference and take `outer`
  // rather than `m`.
  for (const Entity* a : insert.sub_entities()) {
    if (auto c = transformed_copy(*a, outer)) out.push_back(std::move(c));
  }
}
}  // namespace

std::vector<std::unique_ptr<Entity>> virtual_entities(const Document& doc, const Entity& insert, int max_depth,
                                                      bool expand_nested, int* skipped, std::size_t max_entities) {
  std::vector<std::unique_ptr<Entity>> out;
  // The reference's attributes are already in world coordinates.
  expand(doc, insert, Matrix44(), 0, max_depth, expand_nested, skipped, out, max_entities);
  return out;
}

void Extents::add(const Vec3& p) {
  // With the stored bound as first argument, a NaN coordinate loses the comparison and leaves the
  // box as it was.
  min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
  max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
}

namespace {

// The points of an entity that bound it, handed to `add` (world
// coordinates of its space; block coordinates inside a block).
template <class Add>
void entity_extent_points(const Document& doc, const Entity& e, Add&& add, int depth, BlockExtentCache& cache) {
  const std::string& t = e.type();
  auto arc_pts = [&add](const Ocs& ocs, const Vec3& c, double r, double sa, double ea) {
    if (!std::isfinite(sa) || !std::isfinite(ea)) return;
    sa = std::fmod(sa, 360.0);
    ea = std::fmod(ea, 360.0);
    if (ea < sa) ea += 360.0;
    const int n = 72;
    for (int k = 0; k <= n; ++k) {
      double aa = (sa + (ea - sa) * k / n) * kDeg;
      add(ocs.to_wcs({c.x + r * std::cos(aa), c.y + r * std::sin(aa), c.z}));
    }
  };
  if (t == "LINE") {
    Line l = line_of(e);
    add(l.start);
    add(l.end);
  } else if (t == "POINT") {
    add(point_of(e).location);
  } else if (t == "CIRCLE") {
    Circle c = circle_of(e);
    arc_pts(Ocs(c.extrusion), c.center, c.radius, 0, 360);
  } else if (t == "ARC") {
    Arc a = arc_of(e);
    arc_pts(Ocs(a.extrusion), a.center, a.radius, a.start_angle, a.end_angle);
  } else if (t == "ELLIPSE") {
    Ellipse el = ellipse_of(e);
    double s = el.start_param, en = el.end_param;
    if (en <= s) en += 2 * kPi;
    for (int k = 0; k <= 72; ++k) add(el.point_at(s + (en - s) * k / 72));
  } else if (t == "LWPOLYLINE") {
    LwPolyline p = lwpolyline_of(e);
    Ocs ocs(p.extrusion);
    for (std::size_t i = 0; i < p.vertices.size(); ++i) {
      const LwVertex& v = p.vertices[i];
      Vec3 a{v.x, v.y, p.elevation};
      add(ocs.to_wcs(a));
      // The last vertex leads back to the first only in a closed polyline; j equal to i means that
      // no segment follows.
      std::size_t j = i + 1 < p.vertices.size() ? i + 1 : (p.closed ? 0 : i);
      if (j != i && v.bulge != 0.0) {
        // The end points alone do not bound a bulged segment: bulge 1 from (0, 0) to (10, 0) is a
        // half circle that reaches 5 units away from the chord.
        for (const Vec3& q : bulge_points(a, {p.vertices[j].x, p.vertices[j].y, p.elevation}, v.bulge, 5.0))
          add(ocs.to_wcs(q));
      }
    }
  } else if (t == "POLYLINE") {
    Polyline p = polyline_of(e);
    Ocs ocs(p.kind == PolylineKind::Polyline2d ? p.extrusion : kZAxis);
    for (const PolyVertex& v : p.vertices) {
      // In a polyface mesh flag 64 marks the vertices with a position. The rest are face records,
      // whose point is a dummy that would pull the box towards the origin.
      if (p.kind == PolylineKind::PolyfaceMesh && !(v.flags & 64)) continue;
      Vec3 q = v.location;
      if (p.kind == PolylineKind::Polyline2d) q.z = p.elevation.z;
      add(ocs.to_wcs(q));
    }
  } else if (t == "SPLINE") {
    try {
      for (const Vec3& q : spline_of(e).flattening(0.01 * 100)) add(q);
    } catch (const std::exception&) {
      // A curve that cannot be flattened is bounded by its control points instead, which may give
      // a box larger than the curve.
      for (const Vec3& q : spline_of(e).control_points) add(q);
    }
  } else if (t == "TEXT" || t == "ATTRIB" || t == "MTEXT") {
    Vec3 p = e.get_point_or(10, {});
    // Only the insertion point counts; the size of the written text is not estimated.
    add(t == "MTEXT" ? p : Ocs(e.extrusion()).to_wcs(p));
  } else if (t == "SOLID" || t == "TRACE" || t == "3DFACE") {
    Face f = face_of(e);
    Ocs ocs(t == "3DFACE" ? kZAxis : f.extrusion);
    for (const Vec3& v : f.vtx) add(ocs.to_wcs(v));
  } else if (t == "INSERT" && depth < 8) {
    // The block's outline, worked out once, placed at every grid position.
    if (const Block* b = doc.block(e.get_string(2))) {
      const std::vector<Vec3>& outline = cache.outline(doc, *b, depth + 1);
      // Nothing to place means the grid, which can have up to 100000 positions, need not be built.
      if (!outline.empty()) {
        for (const Matrix44& m : insert_transforms(e, b->base_point())) {
          for (const Vec3& p : outline) add(m.transform(p));
        }
      }
    }
    // The reference's attributes are in world coordinates already.
    for (const Entity* a : e.sub_entities()) {
      if (a->is_alive() && a->type() == "ATTRIB") entity_extent_points(doc, *a, add, depth + 1, cache);
    }
  } else if (t == "HATCH") {
    Hatch h = hatch_of(e);
    Ocs ocs(h.extrusion);
    for (const HatchPath& p : h.paths) {
      for (const HatchVertex& v : p.vertices) add(ocs.to_wcs({v.x, v.y, h.elevation.z}));
      for (const HatchEdge& ed : p.edges) {
        if (ed.type == EdgeType::Line) {
          add(ocs.to_wcs(ed.start));
          add(ocs.to_wcs(ed.end));
        } else if (ed.type == EdgeType::Arc) {
          arc_pts(ocs, ed.center, ed.radius, ed.start_angle, ed.end_angle);
        } else {
          add(ocs.to_wcs(ed.center));
          for (const Vec3& q : ed.control_points) add(ocs.to_wcs(q));
        }
      }
    }
  } else if (t == "LEADER") {
    for (const Vec3& v : leader_of(e).vertices) add(v);
  }
}

}  // namespace

// Reduces a block to a few points that bound it and keeps them under the block's address, so a
// cache must not be used after its blocks have changed or gone.
const std::vector<Vec3>& BlockExtentCache::outline(const Document& doc, const Block& block, int depth) {
  static const std::vector<Vec3> kNone;
  if (auto it = outlines_.find(&block); it != outlines_.end()) return it->second;
  // A block met again inside itself adds nothing the first pass does not.
  if (!in_progress_.insert(&block).second) return kNone;
  std::vector<Vec3> pts;
  double zmin = 1e300, zmax = -1e300;
  auto add = [&](const Vec3& p) {
    // One NaN or infinite coordinate would spoil the z range and the hull, so the whole point is
    // dropped.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
    pts.push_back(p);
    zmin = std::min(zmin, p.z);
    zmax = std::max(zmax, p.z);
  };
  for (const Entity* e : block.entities) {
    if (!e->is_alive() || e->type() == "ATTDEF") continue;
    // Caught for each entity, so one unreadable record does not cost the block its other points;
    // those it gave before failing stay.
    try {
      entity_extent_points(doc, *e, add, depth, *this);
    } catch (const std::exception&) {
      // An entity whose data cannot be read bounds nothing.
    }
  }
  // Must come off again, or a later lookup during the same pass could take the block for one still
  // being worked out.
  in_progress_.erase(&block);
  std::vector<Vec3> out;
  if (!pts.empty()) {
    // Under any placement the images of the hull corners at the lowest and
    // highest z bound the images of all points.
    PointList flat;
    flat.reserve(pts.size());
    for (const Vec3& p : pts) flat.push_back({p.x, p.y});
    const PointList hull = convex_hull(std::move(flat));
    out.reserve(hull.size() * 2);
    for (const PointF& p : hull) out.push_back({p.x, p.y, zmin});
    // A flat block needs one layer: a hull of 4 corners gives 4 points, or 8 when the content
    // spans a range of z.
    if (zmax > zmin) {
      for (const PointF& p : hull) out.push_back({p.x, p.y, zmax});
    }
  }
  return outlines_.emplace(&block, std::move(out)).first->second;
}

void add_entity_extents(const Document& doc, const Entity& e, Extents& ext, int depth, BlockExtentCache* cache) {
  BlockExtentCache local;
  // Without a cache from the caller, outlines last for this call only; passing one over many
  // entities saves working out the same blocks again.
  BlockExtentCache& c = cache ? *cache : local;
  entity_extent_points(doc, e, [&ext](const Vec3& p) { ext.add(p); }, depth, c);
}

std::optional<Extents> block_extents(const Document& doc, const Block& block, BlockExtentCache* cache) {
  BlockExtentCache local;
  BlockExtentCache& c = cache ? *cache : local;
  Extents ext;
  for (const Entity* e : block.entities) {
    // The one cache is shared by all entities, so a block referenced many times is outlined once.
    if (e->is_alive() && e->type() != "ATTDEF") add_entity_extents(doc, *e, ext, 0, &c);
  }
  // A block without bounding points, such as an empty one, gives no box.
  if (!ext.valid()) return std::nullopt;
  return ext;
}

}  // namespace korvane::dxf
