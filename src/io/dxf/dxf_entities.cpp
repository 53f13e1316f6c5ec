/*
 * Turns the group codes of a DXF entity into typed geometry and text values. Where each code has
 * one meaning, the functions look it up directly and supply a default for what is absent. Where
 * codes repeat or their order matters, they copy the tags with attr_tags() and walk them with one
 * index, which point_at() moves past each coordinate group. Splines and MTEXT have a second step
 * on demand: Spline::curve() builds a BSpline from control or fit points, and MText::plain_text()
 * strips the formatting from the raw text.
 */
#include "io/dxf/dxf_entities.h"

#include "io/dxf/dxf_encoding.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace korvane::dxf {

namespace {

// The entity's own attribute tags: without 102 groups, up to extended data.
std::vector<Tag> attr_tags(const Entity& e) {
  std::vector<Tag> r;
  const std::size_t n = e.tag_count();
  r.reserve(n);
  bool in_group = false;
  for (std::size_t i = 0; i < n; ++i) {
    Tag t = e.tag(i);
    // An embedded object (101) and extended data (1001) may reuse codes such as 10 or 40 with
    // other meanings, so nothing after them may reach the callers.
    if (t.code == 1001 || t.code == 101) break;
    if (t.code == 102) {
      // A 102 value starting with "{" opens a group and any other 102 value closes it. This is a
      // flag and not a depth, so one closing tag ends the group.
      in_group = !t.value.empty() && t.value.front() == '{';
      continue;
    }
    if (!in_group) r.push_back(t);
  }
  return r;
}

double num(const Tag& t) { return parse_double_lenient(t.value); }
long long inum(const Tag& t) { return parse_int_lenient(t.value); }

// Reads the point starting at tags[i] (x code); advances i past y and z.
Vec3 point_at(const std::vector<Tag>& tags, std::size_t& i) {
  // Coordinates that are absent stay 0. The y code must follow at once as x + 10 and z as x + 20,
  // for example 10, 20, 30 or 210, 220, 230. Since i moves by at least one tag, callers can
  // continue their loop without stepping it themselves.
  Vec3 p{num(tags[i]), 0, 0};
  int code = tags[i].code;
  ++i;
  if (i < tags.size() && tags[i].code == code + 10) {
    p.y = num(tags[i]);
    ++i;
    if (i < tags.size() && tags[i].code == code + 20) {
      p.z = num(tags[i]);
      ++i;
    }
  }
  return p;
}

// Cuts trailing blanks and tabs; leading ones are kept.
std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

Line line_of(const Entity& e) {
  Line l;
  l.start = e.get_point_or(10, {});
  l.end = e.get_point_or(11, {});
  l.thickness = e.get_double(39, 0.0);
  l.extrusion = e.extrusion();
  return l;
}

Point point_of(const Entity& e) {
  return {e.get_point_or(10, {}), e.extrusion()};
}

Circle circle_of(const Entity& e) {
  return {e.get_point_or(10, {}), e.get_double(40, 0.0), e.extrusion()};
}

Arc arc_of(const Entity& e) {
  // Angles are in degrees; with both absent the defaults 0 and 360 describe a full circle.
  return {e.get_point_or(10, {}), e.get_double(40, 0.0), e.get_double(50, 0.0), e.get_double(51, 360.0),
          e.extrusion()};
}

// The cross product with the unit normal turns the major axis by 90 degrees within the ellipse's
// plane, and ratio then sets its length. With normal (0,0,1), major axis (2,0,0) and ratio 0.5 the
// result is (0,1,0).
Vec3 Ellipse::minor_axis() const { return extrusion.normalized().cross(major_axis) * ratio; }

// t is the ellipse parameter in radians, not the angle seen from the center: 0 gives the tip of
// the major axis and pi/2 the tip of the minor axis.
Vec3 Ellipse::point_at(double t) const {
  return center + major_axis * std::cos(t) + minor_axis() * std::sin(t);
}

Ellipse ellipse_of(const Entity& e) {
  Ellipse el;
  el.center = e.get_point_or(10, {});
  // The fallback axis has length 1, so an entity without group 11 does not collapse to a point;
  // the default parameters below span the whole ellipse.
  el.major_axis = e.get_point_or(11, {1, 0, 0});
  el.ratio = e.get_double(40, 1.0);
  el.start_param = e.get_double(41, 0.0);
  el.end_param = e.get_double(42, 2.0 * kPi);
  el.extrusion = e.extrusion();
  return el;
}

LwPolyline lwpolyline_of(const Entity& e) {
  LwPolyline p;
  // The tags are walked in order because each vertex repeats code 10, and a width or bulge belongs
  // to the vertex before it; a lookup by code could not tell them apart.
  std::vector<Tag> tags = attr_tags(e);
  for (std::size_t i = 0; i < tags.size();) {
    const Tag& t = tags[i];
    switch (t.code) {
      case 10: {
        LwVertex v;
        v.x = num(t);
        ++i;
        if (i < tags.size() && tags[i].code == 20) v.y = num(tags[i++]);
        // Per-vertex values follow their point.
        while (i < tags.size() && (tags[i].code == 40 || tags[i].code == 41 || tags[i].code == 42 ||
                                   tags[i].code == 91)) {
          // Code 91 is stepped over without being stored, so that it does not cut off values
          // behind it. For 10, 20, 91, 42, 10, 20 the bulge goes to the first vertex.
          if (tags[i].code == 40) v.start_width = num(tags[i]);
          if (tags[i].code == 41) v.end_width = num(tags[i]);
          if (tags[i].code == 42) v.bulge = num(tags[i]);
          ++i;
        }
        // i already stands on the first tag after this vertex, so the loop continues without the
        // step at its end.
        p.vertices.push_back(v);
        continue;
      }
      case 70: p.flags = static_cast<int>(inum(t)); break;
      case 43: p.const_width = num(t); break;
      case 38: p.elevation = num(t); break;
      case 210: {
        p.extrusion = point_at(tags, i);
        continue;
      }
      default: break;
    }
    ++i;
  }
  p.closed = p.flags & 1;
  return p;
}

Polyline polyline_of(const Entity& e) {
  Polyline p;
  p.flags = static_cast<int>(e.get_int(70, 0));
  p.closed = p.flags & 1;
  // The flag bits are tested from the most specific kind down, so a polyline with several of them
  // set takes the first match: 64, then 16, then 8. With none set, kind keeps its default.
  if (p.flags & 64) p.kind = PolylineKind::PolyfaceMesh;
  else if (p.flags & 16) p.kind = PolylineKind::PolygonMesh;
  else if (p.flags & 8) p.kind = PolylineKind::Polyline3d;
  p.elevation = e.get_point_or(10, {});
  p.m_count = static_cast<int>(e.get_int(71, 0));
  p.n_count = static_cast<int>(e.get_int(72, 0));
  p.extrusion = e.extrusion();
  for (const Entity* v : e.sub_entities()) {
    PolyVertex pv;
    pv.location = v->get_point_or(10, {});
    pv.start_width = v->get_double(40, 0.0);
    pv.end_width = v->get_double(41, 0.0);
    pv.bulge = v->get_double(42, 0.0);
    pv.flags = static_cast<int>(v->get_int(70, 0));
    // Groups 71 to 74 hold the vertex indices of a polyface face; 0 stands for an absent one.
    for (int k = 0; k < 4; ++k) pv.face[k] = static_cast<int>(v->get_int(71 + k, 0));
    // This borrows the vertex entity, so the pointer may be used only as long as that entity
    // lives.
    pv.entity = v;
    p.vertices.push_back(pv);
  }
  return p;
}

namespace {
// Cubic global interpolation through fit points with chord-length
// parameters and averaged knots (end tangents not imposed).
BSpline interpolate(const std::vector<Vec3>& pts, int degree) {
  const std::size_t n = pts.size();
  if (n < 2) throw std::invalid_argument("spline without enough fit points");
  // A degree p curve needs at least p + 1 points, so the degree falls for short input: three
  // points allow at most degree 2.
  int p = std::min<int>(degree, static_cast<int>(n) - 1);
  if (p < 1) p = 1;
  std::vector<double> u(n, 0.0);
  double total = 0.0;
  // Each parameter is the share of the total chord length covered so far. Chords of length 1 and 3
  // give the parameters 0, 0.25 and 1.
  for (std::size_t i = 1; i < n; ++i) total += (pts[i] - pts[i - 1]).length();
  // Without any length the division below would have no meaning.
  if (total == 0.0) throw std::invalid_argument("spline fit points coincide");
  for (std::size_t i = 1; i < n; ++i) u[i] = u[i - 1] + (pts[i] - pts[i - 1]).length() / total;
  // Rounding in the running sum can miss 1 slightly, while basis() relies on the last parameter
  // reaching the end knot exactly.
  u[n - 1] = 1.0;
  // The vector is clamped: p + 1 zeros at the front, p + 1 ones at the back, and between them
  // averages of p successive parameters. For five evenly spaced points and p = 3 the one inner
  // knot is (0.25 + 0.5 + 0.75) / 3 = 0.5.
  std::vector<double> knots(n + static_cast<std::size_t>(p) + 1, 0.0);
  for (std::size_t j = 1; j + static_cast<std::size_t>(p) < n; ++j) {
    double s = 0.0;
    for (std::size_t i = j; i < j + static_cast<std::size_t>(p); ++i) s += u[i];
    knots[j + static_cast<std::size_t>(p)] = s / p;
  }
  for (std::size_t i = n; i < knots.size(); ++i) knots[i] = 1.0;
  // The elimination below costs time with the cube of n and memory with its square, hence the
  // limit of 400 points. Degree 1, which includes the case of two points, needs no solving, since
  // such a curve passes through its own control points.
  if (n > 400 || p == 1) {
    // Large fits: the fit points themselves as a polyline-like curve.
    return BSpline(pts, 2, {}, {});
  }
  // Basis matrix N[i][j] = N_j,p(u_i), solved by Gaussian elimination.
  std::vector<std::vector<double>> A(n, std::vector<double>(n, 0.0));
  // Returns the value at t of the basis function with index j. The local array starts with the p +
  // 1 degree 0 functions it depends on, and each round merges neighbours until N[0] holds degree
  // p.
  auto basis = [&](std::size_t j, double t) {
    // Cox-de Boor for one basis function.
    std::vector<double> N(static_cast<std::size_t>(p) + 1, 0.0);
    // The spans are half-open, so at the end of the range no span would contain t and the whole
    // row would be zero. Giving the last function the value 1 makes the curve end on the last fit
    // point.
    if (t >= knots[n]) return j == n - 1 ? 1.0 : 0.0;
    for (int k = 0; k <= p; ++k) {
      std::size_t a = j + static_cast<std::size_t>(k);
      N[static_cast<std::size_t>(k)] = (t >= knots[a] && t < knots[a + 1]) ? 1.0 : 0.0;
    }
    // N is overwritten in place. This works because k rises: entry k + 1 still holds the value of
    // the previous degree when entry k is computed.
    for (int r = 1; r <= p; ++r) {
      for (int k = 0; k + r <= p; ++k) {
        std::size_t a = j + static_cast<std::size_t>(k);
        double left = 0.0, right = 0.0;
        double d1 = knots[a + static_cast<std::size_t>(r)] - knots[a];
        double d2 = knots[a + static_cast<std::size_t>(r) + 1] - knots[a + 1];
        // Repeated knots make the denominator zero; such a term counts as 0 and is left out.
        if (d1 > 0) left = (t - knots[a]) / d1 * N[static_cast<std::size_t>(k)];
        if (d2 > 0) right = (knots[a + static_cast<std::size_t>(r) + 1] - t) / d2 * N[static_cast<std::size_t>(k) + 1];
        N[static_cast<std::size_t>(k)] = left + right;
      }
    }
    return N[0];
  };
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) A[i][j] = basis(j, u[i]);
  std::vector<Vec3> b = pts;
  for (std::size_t c = 0; c < n; ++c) {
    // The row with the largest entry in the column becomes the pivot, which limits rounding errors
    // and avoids dividing by a zero on the diagonal.
    std::size_t piv = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::abs(A[r][c]) > std::abs(A[piv][c])) piv = r;
    // Equal neighbouring fit points get the same parameter and therefore equal matrix rows, which
    // can end in this exception.
    if (std::abs(A[piv][c]) < 1e-14) throw std::invalid_argument("singular spline interpolation");
    std::swap(A[c], A[piv]);
    std::swap(b[c], b[piv]);
    for (std::size_t r = c + 1; r < n; ++r) {
      double f = A[r][c] / A[c][c];
      if (f == 0.0) continue;
      for (std::size_t k = c; k < n; ++k) A[r][k] -= f * A[c][k];
      // The right-hand side holds whole points, so x, y and z are solved in one pass.
      b[r] = b[r] - b[c] * f;
    }
  }
  std::vector<Vec3> cp(n);
  // Back substitution runs from the last row up, since each control point needs those after it.
  // The test decrements c before the body, so the unsigned index stops after row 0.
  for (std::size_t c = n; c-- > 0;) {
    Vec3 s = b[c];
    for (std::size_t k = c + 1; k < n; ++k) s = s - cp[k] * A[c][k];
    cp[c] = s * (1.0 / A[c][c]);
  }
  return BSpline(cp, p + 1, knots, {});
}
}  // namespace

Spline spline_of(const Entity& e) {
  Spline s;
  // Control points, fit points, knots and weights each repeat one code, so they are collected in
  // file order.
  std::vector<Tag> tags = attr_tags(e);
  for (std::size_t i = 0; i < tags.size();) {
    const Tag& t = tags[i];
    switch (t.code) {
      case 10: s.control_points.push_back(point_at(tags, i)); continue;
      case 11: s.fit_points.push_back(point_at(tags, i)); continue;
      case 12: s.start_tangent = point_at(tags, i); continue;
      case 13: s.end_tangent = point_at(tags, i); continue;
      case 210: s.extrusion = point_at(tags, i); continue;
      case 40: s.knots.push_back(num(t)); break;
      case 41: s.weights.push_back(num(t)); break;
      case 70: s.flags = static_cast<int>(inum(t)); break;
      case 71: s.degree = static_cast<int>(inum(t)); break;
      default: break;
    }
    ++i;
  }
  s.closed = s.flags & 1;
  s.periodic = s.flags & 2;
  s.rational = s.flags & 4;
  return s;
}

BSpline Spline::curve() const {
  // A degree outside 1 to 25 is replaced by 3.
  int deg = degree > 0 && degree <= 25 ? degree : 3;
  if (control_points.size() >= 2) {
    // The order is degree + 1, but at most the number of control points.
    int order = std::min<int>(deg + 1, static_cast<int>(control_points.size()));
    std::vector<double> k = knots;
    // A knot vector must have control points + order entries, for example 8 for 4 points of degree
    // 3. One of another length is dropped, and the curve is built without explicit knots.
    if (k.size() != control_points.size() + static_cast<std::size_t>(order)) k.clear();
    return BSpline(control_points, order, k, weights);
  }
  // With fewer than two control points the fit points define the curve. This throws
  // std::invalid_argument when there are fewer than two of them or when they all coincide, so
  // flattening() can throw as well.
  return interpolate(fit_points, deg);
}

std::vector<Vec3> Spline::flattening(double max_deviation) const { return curve().flattening(max_deviation); }

Hatch hatch_of(const Entity& e) {
  Hatch h;
  std::vector<Tag> tags = attr_tags(e);
  const std::size_t n = tags.size();
  std::size_t i = 0;
  // Head: everything up to the path count (group 91).
  for (; i < n && tags[i].code != 91;) {
    const Tag& t = tags[i];
    // Before group 91 a code 10 is the elevation point; after it the same code means vertices and
    // edge points, which is why the head has its own loop.
    if (t.code == 10) {
      h.elevation = point_at(tags, i);
      continue;
    }
    if (t.code == 210) {
      h.extrusion = point_at(tags, i);
      continue;
    }
    if (t.code == 2) h.pattern_name = trimmed(t.value);
    if (t.code == 70) h.solid_fill = inum(t) != 0;
    if (t.code == 71) h.associative = inum(t) != 0;
    ++i;
  }
  // Without a path count the hatch is returned with its head data and no paths.
  if (i >= n) return h;
  // Counts from the file serve as upper limits here. The loops also stop when the expected code
  // does not follow or the tags run out, so a count that is too large ends early.
  long long npaths = std::max<long long>(0, inum(tags[i++]));
  // Checks the bound before the code, so it can be asked at the end of the tags; it sees later
  // changes of i because it captures by reference.
  auto code_is = [&](int c) { return i < n && tags[i].code == c; };
  for (long long p = 0; p < npaths && i < n; ++p) {
    while (i < n && tags[i].code != 92) ++i;
    if (i >= n) break;
    HatchPath path;
    path.flags = static_cast<int>(inum(tags[i++]));
    if (path.is_polyline()) {
      long long nv = 0;
      // Skips to the vertex count and picks up the closed flag on the way. Without a 93 the count
      // stays 0 and no vertices are read.
      while (i < n && tags[i].code != 93 && tags[i].code != 10) {
        if (tags[i].code == 73) path.closed = inum(tags[i]) != 0;
        ++i;
      }
      if (code_is(93)) nv = inum(tags[i++]);
      for (long long v = 0; v < nv && code_is(10); ++v) {
        HatchVertex hv;
        Vec3 pt = point_at(tags, i);
        hv.x = pt.x;
        hv.y = pt.y;
        // The bulge is recognised by its own tag after the point, so vertices with and without one
        // can be mixed.
        if (code_is(42)) hv.bulge = num(tags[i++]);
        path.vertices.push_back(hv);
      }
    } else {
      long long ne = code_is(93) ? inum(tags[i++]) : 0;
      for (long long k = 0; k < ne && code_is(72); ++k) {
        HatchEdge ed;
        ed.type = static_cast<EdgeType>(inum(tags[i++]));
        // Edge data runs until the next edge, path or the source objects.
        auto edge_end = [&](std::size_t j) {
          int c = tags[j].code;
          // Code 75 belongs to the hatch data after the last path, so it also ends an edge.
          return c == 72 || c == 92 || c == 97 || c == 75;
        };
        if (ed.type == EdgeType::Spline) {
          long long nk = 0, ncp = 0;
          // Collects the degree, flags and counts, and stops at the first knot or point, whose
          // number the counts then limit.
          while (i < n && !code_is(40) && !code_is(10) && !code_is(11) && !edge_end(i)) {
            int c = tags[i].code;
            if (c == 94) ed.degree = static_cast<int>(inum(tags[i]));
            if (c == 73) ed.rational = inum(tags[i]) != 0;
            if (c == 74) ed.periodic = inum(tags[i]) != 0;
            if (c == 95) nk = inum(tags[i]);
            if (c == 96) ncp = inum(tags[i]);
            ++i;
          }
          for (long long q = 0; q < nk && code_is(40); ++q) ed.knots.push_back(num(tags[i++]));
          for (long long q = 0; q < ncp && code_is(10); ++q) {
            ed.control_points.push_back(point_at(tags, i));
            if (code_is(42)) ed.weights.push_back(num(tags[i++]));
          }
          if (code_is(97)) {
            // A fit-point count inside a spline edge (later versions).
            long long nf = inum(tags[i]);
            // Group 97 can be this edge's fit-point count or the path's source-object count, and
            // the tag behind it decides. A following 11 means fit points, which are read here; the
            // tangents 12 and 13 after them are passed over.
            if (i + 1 < n && tags[i + 1].code == 11) {
              ++i;
              for (long long q = 0; q < nf && code_is(11); ++q) ed.fit_points.push_back(point_at(tags, i));
              while (code_is(12) || code_is(13)) point_at(tags, i);
            } else if (nf == 0 && i + 1 < n && (tags[i + 1].code == 72 || tags[i + 1].code == 97)) {
              // A zero count directly before another edge or another 97 belongs to the spline. In
              // 97 0, 97 1, 330 the first 97 is consumed here and the second is left for the
              // source objects below.
              ++i;
            }
          }
        } else {
          while (i < n && !edge_end(i)) {
            const Tag& t = tags[i];
            // Codes 10 and 11 are start and end for a line, but center and major axis for the
            // other edge types read here.
            if (t.code == 10) {
              Vec3 pt = point_at(tags, i);
              if (ed.type == EdgeType::Line) ed.start = pt;
              else ed.center = pt;
              continue;
            }
            if (t.code == 11) {
              Vec3 pt = point_at(tags, i);
              if (ed.type == EdgeType::Line) ed.end = pt;
              else ed.major_axis = pt;
              continue;
            }
            if (t.code == 40) {
              // Code 40 is the radius of an arc and the axis ratio of an ellipse.
              if (ed.type == EdgeType::Arc) ed.radius = num(t);
              else ed.ratio = num(t);
            }
            if (t.code == 50) {
              // The angle is kept as stored because the direction flag 73 may come after it;
              // start_angle and end_angle are derived once the whole edge is read.
              ed.stored_start = num(t);
              ed.has_start = true;
            }
            if (t.code == 51) {
              ed.stored_end = num(t);
              ed.has_end = true;
            }
            if (t.code == 73) ed.ccw = inum(t) != 0;
            ++i;
          }
          if (ed.type == EdgeType::Arc || ed.type == EdgeType::Ellipse) {
            // Clockwise edges store the complementary angles (360 − angle);
            // the counter-clockwise equivalent swaps and complements them.
            if (ed.ccw) {
              ed.start_angle = ed.stored_start;
              ed.end_angle = ed.stored_end;
            } else {
              // A clockwise edge stored as 30 to 90 becomes 270 to 330 counter-clockwise.
              ed.start_angle = 360.0 - ed.stored_end;
              ed.end_angle = 360.0 - ed.stored_start;
            }
          }
        }
        path.edges.push_back(std::move(ed));
      }
    }
    // Source boundary objects.
    if (code_is(97)) {
      // The source handles are stepped over and not stored.
      long long ns = inum(tags[i++]);
      for (long long q = 0; q < ns && code_is(330); ++q) ++i;
    }
    h.paths.push_back(std::move(path));
  }
  return h;
}

Text text_of(const Entity& e) {
  Text t;
  t.text = e.get_string(1);
  t.insert = e.get_point_or(10, {});
  // This lookup has no default, unlike the insertion point, so a missing alignment point can be
  // told from one at the origin.
  t.align_point = e.get_point(11);
  t.height = e.get_double(40, 0.0);
  t.rotation = e.get_double(50, 0.0);
  t.width_factor = e.get_double(41, 1.0);
  t.oblique = e.get_double(51, 0.0);
  t.style = e.get_string(7, "STANDARD");
  t.halign = static_cast<int>(e.get_int(72, 0));
  // Attributes keep the vertical alignment in group 74, other texts in 73.
  const bool attr = e.type() == "ATTRIB" || e.type() == "ATTDEF";
  t.valign = static_cast<int>(e.get_int(attr ? 74 : 73, 0));
  t.generation_flags = static_cast<int>(e.get_int(71, 0));
  t.extrusion = e.extrusion();
  return t;
}

namespace {

// Control characters of MTEXT content in caret notation, as writers store
// them (and as our writer writes line breaks): ^I tab, ^J line feed, ^M
// carriage return, "^ " a caret itself. Other carets stay as they are.
std::string decode_caret_codes(std::string s) {
  if (s.find('^') == std::string::npos) return s;
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '^' && i + 1 < s.size()) {
      const char c = s[i + 1];
      // Each pair is decoded once and its result is not scanned again: "^ J" becomes a literal
      // "^J" and not a line feed. A caret at the very end is copied.
      const char* decoded = c == 'I' ? "\t" : c == 'J' ? "\n" : c == 'M' ? "\r" : c == ' ' ? "^" : nullptr;
      if (decoded) {
        out += decoded;
        ++i;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace

MText mtext_of(const Entity& e) {
  MText m;
  std::vector<Tag> tags = attr_tags(e);
  std::string tail;
  for (std::size_t i = 0; i < tags.size();) {
    const Tag& t = tags[i];
    if (t.code == 101) break;  // embedded object data
    switch (t.code) {
      // Long content is split into chunks of code 3 with the rest in code 1. The rest is gathered
      // apart, so it ends up last wherever its tag stands.
      case 3: m.raw_text.append(t.value); break;
      case 1: tail.append(t.value); break;
      case 10: m.insert = point_at(tags, i); continue;
      case 11: m.text_direction = point_at(tags, i); continue;
      case 210: m.extrusion = point_at(tags, i); continue;
      case 40:
        m.char_height = num(t);
        m.has_char_height = true;
        break;
      case 41: m.width = num(t); break;
      case 71: m.attachment = static_cast<int>(inum(t)); break;
      case 7: m.style = std::string(t.value); break;
      case 50: m.rotation = num(t); break;
      default: break;
    }
    ++i;
  }
  m.raw_text += tail;
  // Decoding waits until the chunks are joined, because a caret and its letter can fall into
  // different chunks.
  m.raw_text = decode_caret_codes(std::move(m.raw_text));
  // An explicit rotation (50) takes precedence over the direction vector. With the default
  // extrusion (0,0,1) the direction (0,1,0) gives 90 degrees.
  if (m.text_direction && !e.has(50)) {
    // The direction vector lies in the WCS; its angle in the OCS is the rotation.
    Vec3 d = Ocs(m.extrusion).from_wcs(*m.text_direction);
    m.rotation = std::atan2(d.y, d.x) * 180.0 / kPi;
  }
  return m;
}

std::string MText::plain_text() const { return mtext_to_plain(raw_text); }

std::string mtext_to_plain(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    char c = s[i];
    // Bare braces only group formatting and are dropped; escaped ones are kept by the backslash
    // branch below.
    if (c == '{' || c == '}') {
      ++i;
      continue;
    }
    // The letter may have either case, and "%%%" yields one percent sign. Other %% sequences fall
    // through and are copied.
    if (c == '%' && i + 2 < n && s[i + 1] == '%') {
      char k = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i + 2])));
      if (k == 'c') { out += "\xC3\x98"; i += 3; continue; }    // diameter Ø
      if (k == 'd') { out += "\xC2\xB0"; i += 3; continue; }    // degree °
      if (k == 'p') { out += "\xC2\xB1"; i += 3; continue; }    // plus-minus ±
      if (s[i + 2] == '%') { out += '%'; i += 3; continue; }
    }
    // A backslash as the last character has nothing to escape and is copied like plain text.
    if (c != '\\' || i + 1 >= n) {
      out.push_back(c);
      ++i;
      continue;
    }
    char k = s[i + 1];
    switch (k) {
      case 'P':
        out.push_back('\n');
        i += 2;
        break;
      case '~':
        out.push_back(' ');
        i += 2;
        break;
      case '\\':
      case '{':
      case '}':
        out.push_back(k);
        i += 2;
        break;
      case 'S': {
        // Stacking: \Sup^down; or \Sup/down; or \Sup#down;
        std::size_t end = s.find(';', i + 2);
        // Without a closing semicolon the stack takes the rest of the text.
        if (end == std::string_view::npos) end = n;
        std::string_view body = s.substr(i + 2, end - i - 2);
        std::size_t sep = body.find_first_of("^/#");
        if (sep == std::string_view::npos) {
          out.append(body);
        } else {
          // All three separators come out as a slash, and blanks before the lower part are
          // dropped: "\S1^ 2;" gives "1/2".
          out.append(body.substr(0, sep));
          out.push_back('/');
          std::string_view down = body.substr(sep + 1);
          while (!down.empty() && down.front() == ' ') down.remove_prefix(1);
          out.append(down);
        }
        i = end < n ? end + 1 : n;
        break;
      }
      case 'L': case 'l': case 'O': case 'o': case 'K': case 'k': case 'N': case 'X':
        i += 2;  // underline, overline, strike-through, column and paragraph breaks
        break;
      case 'A': case 'C': case 'c': case 'F': case 'f': case 'H': case 'h': case 'Q': case 'q':
      case 'T': case 't': case 'W': case 'w': case 'p': {
        // These codes carry an argument up to the semicolon, which is dropped with them:
        // "\H2.5x;abc" gives "abc". If the semicolon is missing, everything to the end is dropped.
        std::size_t end = s.find(';', i + 2);
        i = end == std::string_view::npos ? n : end + 1;
        break;
      }
      default:
        // For an unknown code only the backslash is copied here; the next round handles the
        // character after it. A \U+XXXX escape therefore passes through unchanged.
        out.push_back(c);
        ++i;
        break;
    }
  }
  return out;
}

Insert insert_of(const Entity& e) {
  Insert r;
  r.name = e.get_string(2);
  r.insert = e.get_point_or(10, {});
  r.sx = e.get_double(41, 1.0);
  r.sy = e.get_double(42, 1.0);
  r.sz = e.get_double(43, 1.0);
  r.rotation = e.get_double(50, 0.0);
  // An absent row or column count means 1, a single insertion and not an empty array.
  r.column_count = static_cast<int>(e.get_int(70, 1));
  r.row_count = static_cast<int>(e.get_int(71, 1));
  r.column_spacing = e.get_double(44, 0.0);
  r.row_spacing = e.get_double(45, 0.0);
  r.extrusion = e.extrusion();
  r.has_attribs = e.get_int(66, 0) == 1;
  return r;
}

Attrib attrib_of(const Entity& e) {
  Attrib a;
  a.tag = e.get_string(2);
  a.text = e.get_string(1);
  a.prompt = e.get_string(3);
  // text_of() looks at the entity type, so attributes get their vertical alignment from the right
  // group here too.
  a.geometry = text_of(e);
  a.flags = static_cast<int>(e.get_int(70, 0));
  return a;
}

Face face_of(const Entity& e) {
  Face f;
  // A missing fourth corner takes the third one, so a triangle becomes a four-corner face whose
  // last edge has no length.
  for (int k = 0; k < 4; ++k) f.vtx[k] = e.get_point_or(10 + k, k == 3 ? e.get_point_or(12, {}) : Vec3{});
  f.invisible_edges = static_cast<int>(e.get_int(70, 0));
  f.thickness = e.get_double(39, 0.0);
  f.extrusion = e.extrusion();
  return f;
}

Dimension dimension_of(const Entity& e) {
  Dimension d;
  d.block_name = e.get_string(2);
  d.style = e.get_string(3, "STANDARD");
  d.dimtype = static_cast<int>(e.get_int(70, 0));
  d.defpoint = e.get_point_or(10, {});
  d.text_midpoint = e.get_point_or(11, {});
  d.defpoint2 = e.get_point_or(13, {});
  d.defpoint3 = e.get_point_or(14, {});
  d.defpoint4 = e.get_point_or(15, {});
  d.defpoint5 = e.get_point_or(16, {});
  // Set only when the group is present, so a missing measurement is not turned into 0.
  if (e.has(42)) d.actual_measurement = e.get_double(42);
  d.text = e.get_string(1);
  d.angle = e.get_double(50, 0.0);
  d.extrusion = e.extrusion();
  return d;
}

Leader leader_of(const Entity& e) {
  Leader l;
  // The vertices all use code 10, so their order in the tags is the order of the path.
  std::vector<Tag> tags = attr_tags(e);
  for (std::size_t i = 0; i < tags.size();) {
    const Tag& t = tags[i];
    if (t.code == 10) {
      l.vertices.push_back(point_at(tags, i));
      continue;
    }
    if (t.code == 210) {
      l.extrusion = point_at(tags, i);
      continue;
    }
    if (t.code == 3) l.dimstyle = std::string(t.value);
    if (t.code == 71) l.has_arrowhead = inum(t) != 0;
    if (t.code == 72) l.path_type = static_cast<int>(inum(t));
    ++i;
  }
  return l;
}

std::vector<Vec3> bulge_points(const Vec3& p1, const Vec3& p2, double bulge, double step_deg) {
  std::vector<Vec3> r;
  // A straight segment, or one without length, has no points in between. The result holds inner
  // points only; the caller has both ends already.
  if (bulge == 0.0 || p1 == p2) return r;
  BulgeArc a = bulge_to_arc(p1, p2, bulge);
  // The bulge is the tangent of a quarter of the arc's angle: 1 gives pi, a half circle. A
  // positive sign runs counter-clockwise, a negative one clockwise.
  double sweep = 4.0 * std::atan(bulge);  // signed, radians
  double start = std::atan2(p1.y - a.center.y, p1.x - a.center.x);
  // The lower bound on the step prevents a division by zero or by a negative value. A half circle
  // with a step of 50 degrees gives 180 / 50 = 3.6, so 4 steps and 3 inner points.
  double n = std::ceil(std::abs(sweep) * 180.0 / kPi / std::max(step_deg, 1e-3));
  // The count is checked and capped before the cast, because converting a NaN or an oversized
  // double to int is undefined; a count that is not finite yields no points.
  int steps = std::isfinite(n) ? static_cast<int>(std::min(n, 400000.0)) : 0;
  for (int k = 1; k < steps; ++k) {
    double ang = start + sweep * k / steps;
    r.push_back({a.center.x + a.radius * std::cos(ang), a.center.y + a.radius * std::sin(ang), p1.z});
  }
  return r;
}

}  // namespace korvane::dxf
