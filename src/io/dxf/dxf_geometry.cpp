/*
 * Builds object coordinate axes and affine transforms, evaluates and flattens B-splines, turns
 * bulges into arcs and looks up palette colours. The BSpline constructor checks or makes the knots
 * once, so that point() can index them without checks of its own. derivative() and flattening()
 * get their values through point(), and flattening() measures its chords with
 * distance_to_segment().
 */
#include "io/dxf/dxf_geometry.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace korvane::dxf {

// A zero extrusion counts as +Z, and when the normalized direction is exactly +Z the default world
// axes stay in place. Example: (0, 0, -1) gives ux = (-1, 0, 0) and uy = (0, 1, 0), so to_wcs()
// maps (2, 3, 0) to (-2, 3, 0).
Ocs::Ocs(Vec3 extrusion) {
  Vec3 az = extrusion.normalized();
  if (az.length() == 0.0) az = kZAxis;
  transforms_ = !(az.x == 0.0 && az.y == 0.0 && az.z > 0.0);
  if (!transforms_) return;
  constexpr double kLimit = 1.0 / 64.0;
  // Close to the Z axis, kZAxis × az would be nearly zero and its direction unreliable, so world Y
  // is crossed instead. The 1/64 limit belongs to the DXF algorithm; another value would turn the
  // axes of stored drawings.
  Vec3 ax = (std::abs(az.x) < kLimit && std::abs(az.y) < kLimit) ? Vec3{0, 1, 0}.cross(az) : kZAxis.cross(az);
  ax = ax.normalized();
  ux_ = ax;
  uy_ = az.cross(ax).normalized();
  uz_ = az;
}

Matrix44 Matrix44::translate(const Vec3& t) {
  Matrix44 m;
  m.origin = t;
  return m;
}

Matrix44 Matrix44::scale(double sx, double sy, double sz) {
  Matrix44 m;
  m.ux = {sx, 0, 0};
  m.uy = {0, sy, 0};
  m.uz = {0, 0, sz};
  return m;
}

Matrix44 Matrix44::z_rotate(double a) {
  Matrix44 m;
  double c = std::cos(a), s = std::sin(a);
  m.ux = {c, s, 0};
  m.uy = {-s, c, 0};
  return m;
}

Matrix44 Matrix44::ucs(const Vec3& ux, const Vec3& uy, const Vec3& uz, const Vec3& origin) {
  Matrix44 m;
  m.ux = ux;
  m.uy = uy;
  m.uz = uz;
  m.origin = origin;
  return m;
}

// The product's axes are this matrix's axes sent through `o`; only the origin also takes the
// translation of `o`. Example: translate({1, 0, 0}) * scale(2, 2, 2) has its origin at (2, 0, 0),
// the reverse order at (1, 0, 0).
Matrix44 Matrix44::operator*(const Matrix44& o) const {
  Matrix44 m;
  m.ux = o.transform_direction(ux);
  m.uy = o.transform_direction(uy);
  m.uz = o.transform_direction(uz);
  m.origin = o.transform(origin);
  return m;
}

// ------------------------------------------------------------ B-spline

BSpline::BSpline(std::vector<Vec3> control_points, int order, std::vector<double> knots,
                 std::vector<double> weights)
    : cp_(std::move(control_points)), order_(order), knots_(std::move(knots)), weights_(std::move(weights)) {
  const std::size_t n = cp_.size();
  if (order_ < 2) throw std::invalid_argument("B-spline order below 2");
  // Must come before n - order_ is formed below, which is unsigned and would wrap.
  if (n < static_cast<std::size_t>(order_)) throw std::invalid_argument("fewer control points than the order");
  const std::size_t nk = n + static_cast<std::size_t>(order_);
  if (knots_.empty()) {
    // Clamped vector: order_ zeros, the inner knots 1, 2, ..., then order_ copies of the last
    // value. Five control points of order 4 give 0 0 0 0 1 2 2 2 2.
    knots_.assign(nk, 0.0);
    const std::size_t inner = n - static_cast<std::size_t>(order_);
    for (std::size_t i = 0; i < inner; ++i) knots_[static_cast<std::size_t>(order_) + i] = static_cast<double>(i + 1);
    for (std::size_t i = n; i < nk; ++i) knots_[i] = static_cast<double>(inner + 1);
  }
  if (knots_.size() != nk) throw std::invalid_argument("knot vector does not fit the control points");
  for (std::size_t i = 1; i < knots_.size(); ++i) {
    // The negated >= refuses a NaN knot as well.
    if (!(knots_[i] >= knots_[i - 1])) throw std::invalid_argument("knot vector is not ascending");
  }
  // t_min() and t_max() index the knots, so the size check has to precede this. point() relies on
  // at least one span of non-zero length.
  if (!(t_max() > t_min())) throw std::invalid_argument("empty parameter range");
  if (weights_.size() != n) {
    weights_.clear();
  } else {
    bool all_one = true;
    for (double w : weights_) {
      if (!(w > 0.0)) throw std::invalid_argument("non-positive spline weight");
      if (w != 1.0) all_one = false;
    }
    // Weights that are all 1 give the same curve as none, so the spline counts as non-rational.
    if (all_one) weights_.clear();
  }
}

Vec3 BSpline::point(double t) const {
  const int p = order_ - 1;
  const std::size_t n = cp_.size();
  t = std::clamp(t, t_min(), t_max());
  // Knot span k with knots[k] <= t < knots[k+1], the last span closed.
  std::size_t k = static_cast<std::size_t>(p);
  {
    // The search covers knots p..n only, so k never falls below p. At t_max it runs off that
    // range: with knots 0 0 0 0 1 2 2 2 2 and t = 2 it yields k = 5, which is brought back to 4,
    // the span from 1 to 2.
    auto it = std::upper_bound(knots_.begin() + p, knots_.begin() + static_cast<std::ptrdiff_t>(n) + 1, t);
    k = static_cast<std::size_t>(it - knots_.begin()) - 1;
    if (k >= n) k = n - 1;
    while (k > static_cast<std::size_t>(p) && knots_[k] == knots_[k + 1]) --k;
  }
  // de Boor on homogeneous coordinates.
  double w[32];
  Vec3 d[32];
  std::vector<double> wv;
  std::vector<Vec3> dv;
  double* W = w;
  Vec3* D = d;
  if (p + 1 > 32) {
    wv.resize(static_cast<std::size_t>(p + 1));
    dv.resize(static_cast<std::size_t>(p + 1));
    W = wv.data();
    D = dv.data();
  }
  const bool rational = !weights_.empty();
  for (int j = 0; j <= p; ++j) {
    std::size_t idx = j + k - static_cast<std::size_t>(p);
    double wj = rational ? weights_[idx] : 1.0;
    W[j] = wj;
    D[j] = cp_[idx] * wj;
  }
  for (int r = 1; r <= p; ++r) {
    // j runs downwards because D[j - 1] must still hold the value of the previous round.
    for (int j = p; j >= r; --j) {
      std::size_t i = j + k - static_cast<std::size_t>(p);
      double denom = knots_[i + static_cast<std::size_t>(p + 1 - r)] - knots_[i];
      double a = denom == 0.0 ? 0.0 : (t - knots_[i]) / denom;
      D[j] = D[j - 1] * (1.0 - a) + D[j] * a;
      W[j] = W[j - 1] * (1.0 - a) + W[j] * a;
    }
  }
  return W[p] != 0.0 ? D[p] * (1.0 / W[p]) : D[p];
}

// Within h of an end the difference becomes one-sided, hence the division by the real width b - a.
// t must lie in the parameter range, as it is not clamped here.
Vec3 BSpline::derivative(double t) const {
  const double range = t_max() - t_min();
  const double h = range * 1e-6;
  double a = std::max(t_min(), t - h);
  double b = std::min(t_max(), t + h);
  return (point(b) - point(a)) * (1.0 / (b - a));
}

double distance_to_segment(const Vec3& p, const Vec3& a, const Vec3& b) {
  Vec3 ab = b - a;
  double l2 = ab.dot(ab);
  if (l2 == 0.0) return (p - a).length();
  // Clamping makes the nearer end count when the foot falls outside the segment. Example: for (0,
  // 0, 0)-(2, 0, 0) and p = (5, 4, 0), 2.5 becomes 1 and the distance is 5.
  double t = std::clamp((p - a).dot(ab) / l2, 0.0, 1.0);
  return (p - (a + ab * t)).length();
}

std::vector<Vec3> BSpline::flattening(double max_deviation, int min_segments) const {
  std::vector<Vec3> out;
  // The negated test replaces a NaN tolerance too.
  if (!(max_deviation > 0.0)) max_deviation = 0.01;
  min_segments = std::max(1, min_segments);
  const int p = order_ - 1;
  const std::size_t n = cp_.size();
  // Only the start is added here; subdivide() adds the end of each piece, so joints appear once.
  out.push_back(point(t_min()));
  // Recursive bisection with a depth limit and a point budget, so a
  // degenerate or damaged curve cannot make the subdivision run away.
  constexpr std::size_t kBudget = 200000;
  std::function<void(double, const Vec3&, double, const Vec3&, int)> subdivide =
      [&](double t0, const Vec3& p0, double t1, const Vec3& p1, int depth) {
        double tm = 0.5 * (t0 + t1);
        Vec3 pm = point(tm);
        // Past either limit a piece is closed with its end point untested, so the output still
        // reaches t_max.
        bool fine = depth >= 16 || out.size() >= kBudget;
        if (!fine) {
          double dev = distance_to_segment(pm, p0, p1);
          if (dev <= max_deviation) {
            // An S-shaped piece can cross its chord at the middle, so the quarter points must lie
            // close too.
            double dq1 = distance_to_segment(point(0.5 * (t0 + tm)), p0, p1);
            double dq3 = distance_to_segment(point(0.5 * (tm + t1)), p0, p1);
            fine = dq1 <= max_deviation && dq3 <= max_deviation;
          }
        }
        if (fine) {
          out.push_back(p1);
          return;
        }
        subdivide(t0, p0, tm, pm, depth + 1);
        subdivide(tm, pm, t1, p1, depth + 1);
      };
  for (std::size_t k = static_cast<std::size_t>(p); k < n; ++k) {
    double a = knots_[k], b = knots_[k + 1];
    if (!(b > a)) continue;
    double step = (b - a) / min_segments;
    Vec3 prev = point(a);
    for (int s = 0; s < min_segments; ++s) {
      double t0 = a + step * s;
      // The last piece ends on b itself, which a + step * (s + 1) could miss by rounding.
      double t1 = s + 1 == min_segments ? b : a + step * (s + 1);
      Vec3 pt1 = point(t1);
      subdivide(t0, prev, t1, pt1, 0);
      prev = pt1;
    }
  }
  return out;
}

// Works in x and y; the centre takes its z from p1. The offset h is signed: for a positive bulge
// the centre lies left of the chord up to a half circle and right of it beyond. Example: (0, 0) to
// (2, 0) with bulge 0.4142 is a 90 degree arc with radius 1.414 and centre (1, 1).
BulgeArc bulge_to_arc(const Vec3& p1, const Vec3& p2, double bulge) {
  BulgeArc a;
  Vec3 chord = p2 - p1;
  double c = std::hypot(chord.x, chord.y);
  double theta = 4.0 * std::atan(bulge);  // included angle, signed
  // Equal ends or a zero bulge define no circle: radius and angles stay 0, with p1 as the centre.
  if (c == 0.0 || bulge == 0.0) {
    a.center = p1;
    return a;
  }
  a.radius = std::abs(c / (2.0 * std::sin(theta / 2.0)));
  // Centre: from the chord midpoint along the left normal by the sagitta offset.
  double h = c / 2.0 / std::tan(theta / 2.0);
  Vec3 mid = (p1 + p2) * 0.5;
  Vec3 nrm{-chord.y / c, chord.x / c, 0.0};
  a.center = Vec3{mid.x + nrm.x * h, mid.y + nrm.y * h, p1.z};
  double sa = std::atan2(p1.y - a.center.y, p1.x - a.center.x);
  double ea = std::atan2(p2.y - a.center.y, p2.x - a.center.x);
  // A clockwise arc is the counter-clockwise one from p2 to p1, so the angles change places.
  if (bulge < 0.0) std::swap(sa, ea);
  a.start_angle = sa;
  a.end_angle = ea;
  return a;
}

// ------------------------------------------------------------ ACI palette

namespace {
// The default AutoCAD Color Index palette of the modelspace (dark
// background); index 0 is a placeholder.
constexpr std::array<std::uint32_t, 256> kAci = {
    0x000000, 0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF, 0xFFFFFF, 0x808080, 0xC0C0C0,
    0xFF0000, 0xFF7F7F, 0xA50000, 0xA55252, 0x7F0000, 0x7F3F3F, 0x4C0000, 0x4C2626, 0x260000, 0x261313,
    0xFF3F00, 0xFF9F7F, 0xA52900, 0xA56752, 0x7F1F00, 0x7F4F3F, 0x4C1300, 0x4C2F26, 0x260900, 0x261713,
    0xFF7F00, 0xFFBF7F, 0xA55200, 0xA57C52, 0x7F3F00, 0x7F5F3F, 0x4C2600, 0x4C3926, 0x261300, 0x261C13,
    0xFFBF00, 0xFFDF7F, 0xA57C00, 0xA59152, 0x7F5F00, 0x7F6F3F, 0x4C3900, 0x4C4226, 0x261C00, 0x262113,
    0xFFFF00, 0xFFFF7F, 0xA5A500, 0xA5A552, 0x7F7F00, 0x7F7F3F, 0x4C4C00, 0x4C4C26, 0x262600, 0x262613,
    0xBFFF00, 0xDFFF7F, 0x7CA500, 0x91A552, 0x5F7F00, 0x6F7F3F, 0x394C00, 0x424C26, 0x1C2600, 0x212613,
    0x7FFF00, 0xBFFF7F, 0x52A500, 0x7CA552, 0x3F7F00, 0x5F7F3F, 0x264C00, 0x394C26, 0x132600, 0x1C2613,
    0x3FFF00, 0x9FFF7F, 0x29A500, 0x67A552, 0x1F7F00, 0x4F7F3F, 0x134C00, 0x2F4C26, 0x092600, 0x172613,
    0x00FF00, 0x7FFF7F, 0x00A500, 0x52A552, 0x007F00, 0x3F7F3F, 0x004C00, 0x264C26, 0x002600, 0x132613,
    0x00FF3F, 0x7FFF9F, 0x00A529, 0x52A567, 0x007F1F, 0x3F7F4F, 0x004C13, 0x264C2F, 0x002609, 0x132617,
    0x00FF7F, 0x7FFFBF, 0x00A552, 0x52A57C, 0x007F3F, 0x3F7F5F, 0x004C26, 0x264C39, 0x002613, 0x13261C,
    0x00FFBF, 0x7FFFDF, 0x00A57C, 0x52A591, 0x007F5F, 0x3F7F6F, 0x004C39, 0x264C42, 0x00261C, 0x132621,
    0x00FFFF, 0x7FFFFF, 0x00A5A5, 0x52A5A5, 0x007F7F, 0x3F7F7F, 0x004C4C, 0x264C4C, 0x002626, 0x132626,
    0x00BFFF, 0x7FDFFF, 0x007CA5, 0x5291A5, 0x005F7F, 0x3F6F7F, 0x00394C, 0x26424C, 0x001C26, 0x132126,
    0x007FFF, 0x7FBFFF, 0x0052A5, 0x527CA5, 0x003F7F, 0x3F5F7F, 0x00264C, 0x26394C, 0x001326, 0x131C26,
    0x003FFF, 0x7F9FFF, 0x0029A5, 0x5267A5, 0x001F7F, 0x3F4F7F, 0x00134C, 0x262F4C, 0x000926, 0x131726,
    0x0000FF, 0x7F7FFF, 0x0000A5, 0x5252A5, 0x00007F, 0x3F3F7F, 0x00004C, 0x26264C, 0x000026, 0x131326,
    0x3F00FF, 0x9F7FFF, 0x2900A5, 0x6752A5, 0x1F007F, 0x4F3F7F, 0x13004C, 0x2F264C, 0x090026, 0x171326,
    0x7F00FF, 0xBF7FFF, 0x5200A5, 0x7C52A5, 0x3F007F, 0x5F3F7F, 0x26004C, 0x39264C, 0x130026, 0x1C1326,
    0xBF00FF, 0xDF7FFF, 0x7C00A5, 0x9152A5, 0x5F007F, 0x6F3F7F, 0x39004C, 0x42264C, 0x1C0026, 0x211326,
    0xFF00FF, 0xFF7FFF, 0xA500A5, 0xA552A5, 0x7F007F, 0x7F3F7F, 0x4C004C, 0x4C264C, 0x260026, 0x261326,
    0xFF00BF, 0xFF7FDF, 0xA5007C, 0xA55291, 0x7F005F, 0x7F3F6F, 0x4C0039, 0x4C2642, 0x26001C, 0x261321,
    0xFF007F, 0xFF7FBF, 0xA50052, 0xA5527C, 0x7F003F, 0x7F3F5F, 0x4C0026, 0x4C2639, 0x260013, 0x26131C,
    0xFF003F, 0xFF7F9F, 0xA50029, 0xA55267, 0x7F001F, 0x7F3F4F, 0x4C0013, 0x4C262F, 0x260009, 0x261317,
    0x333333, 0x505050, 0x696969, 0x828282, 0xBEBEBE, 0xFFFFFF,
};
}  // namespace

// Values 0 and 256, which DXF uses for BYBLOCK and BYLAYER, have no colour of their own and give
// nullopt, as do negative ones.
std::optional<std::uint32_t> aci_to_rgb(int index) {
  if (index < 1 || index > 255) return std::nullopt;
  return kAci[static_cast<std::size_t>(index)];
}

}  // namespace korvane::dxf
