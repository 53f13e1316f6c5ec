/*
 * Turns polyline bulges into circular arcs, evaluates and integrates B-splines, and sorts
 * line-type names by pattern. Both bulge functions get their circle from bulge_arc, so the area
 * and the points of an arc agree and the same degenerate input is rejected for both. The spline
 * area is summed from curve points that _deboor_evaluate supplies, and the two apply the same size
 * test to the knots before indexing them. The line-type test stands apart from the geometry. No
 * state is kept between calls beyond the constant tables.
 */
#include "core/conversion/curve_functions.h"

#include "core/figures/area_math.h"
#include "core/formula/formula_builder.h"
#include "core/text/unicode_text.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace korvane {

// Node i belongs to weight i in the next table, so the two must keep the same order and length.
const std::array<double, 16> GL16_NODES = {
    -0.9894009349, -0.944575023,  -0.8656312024, -0.7554044084, -0.6178762444, -0.4580167776,
    -0.2816035508, -0.0950125098, 0.0950125098,  0.2816035508,  0.4580167776,  0.6178762444,
    0.7554044084,  0.8656312024,  0.944575023,   0.9894009349};
const std::array<double, 16> GL16_WEIGHTS = {
    0.0271524594, 0.0622535239, 0.0951585117, 0.1246289713, 0.1495959888, 0.1691565194,
    0.182603415,  0.1894506105, 0.1894506105, 0.182603415,  0.1691565194, 0.1495959888,
    0.1246289713, 0.0951585117, 0.0622535239, 0.0271524594};

// Matched as substrings once underscores are removed, so JIS_02 also catches a name written
// "jis-02".
const std::array<std::string_view, 33> LT_PATTERNS_EN = {
    "DASH",    "HIDDEN",  "CENTER",  "PHANTOM",  "DOT",       "BORDER", "DIVIDE",
    "TRACKS",  "BATTING", "ISO02",   "ISO03",    "ISO04",     "ISO05",  "ISO06",
    "ISO07",   "ISO08",   "ISO09",   "ISO10",    "ISO11",     "ISO12",  "ISO13",
    "ISO14",   "ISO15",   "ACAD_ISO", "JIS_02",  "JIS_08",    "JIS_09", "ACAD02W",
    "ACAD03W", "ACAD04W", "GAS_LINE", "FENCELINE", "ZIGZAG"};
const std::array<std::string_view, 12> LT_PATTERNS_JP = {
    "破線", "点線", "鎖線", "一点鎖線", "二点鎖線", "一点長鎖線",
    "二点長鎖線", "仮想線", "想像線", "隠れ線", "隠線", "中心線"};

namespace {

constexpr double kPi = std::numbers::pi;

// Included angle, radius and chord of a bulge arc; false when degenerate.
struct BulgeArc {
  double theta = 0.0;
  double r = 0.0;
  double chord = 0.0;
};

// `out` is written only on success. A bulge of 1 over a chord of 2 gives theta = π and r = 2 / (2
// × 1) = 1, a half circle.
bool bulge_arc(PointF p1, PointF p2, double bulge, BulgeArc& out) {
  if (std::abs(bulge) < 1e-10 || !std::isfinite(bulge)) return false;
  const double chord = std::hypot(p2.x - p1.x, p2.y - p1.y);
  if (chord < 1e-12) return false;
  const double theta = 4.0 * std::atan(std::abs(bulge));
  const double half_sin = std::sin(theta / 2.0);
  // A huge bulge brings theta close to a full turn, where this sine nears zero and the radius
  // would blow up.
  if (std::abs(half_sin) < 1e-12) return false;
  out = {theta, chord / (2.0 * half_sin), chord};
  return true;
}

}  // namespace

double _bulge_arc_area(PointF p1, PointF p2, double bulge) {
  BulgeArc a;
  if (!bulge_arc(p1, p2, bulge, a)) return 0.0;
  // Sector minus triangle: r = 1 and theta = π give π/2. Past a half turn the sine is negative, so
  // the triangle is added.
  const double seg = a.r * a.r * (a.theta - std::sin(a.theta)) / 2.0;
  return bulge > 0 ? seg : -seg;
}

PointList _bulge_arc_points(PointF p1, PointF p2, double bulge, double step_deg) {
  BulgeArc a;
  if (!bulge_arc(p1, p2, bulge, a)) return {};
  const double dx = p2.x - p1.x, dy = p2.y - p1.y;
  const double mx = (p1.x + p2.x) / 2.0, my = (p1.y + p2.y) / 2.0;
  const double nx = -dy / a.chord, ny = dx / a.chord;
  const double s = bulge > 0 ? 1.0 : -1.0;
  // The cosine turns negative once theta exceeds π, which moves the centre to the other side of
  // the chord without a separate case.
  const double off = s * a.r * std::cos(a.theta / 2.0);
  const double cx = mx + off * nx, cy = my + off * ny;
  const double a0 = std::atan2(p1.y - cy, p1.x - cx);
  double a1 = std::atan2(p2.y - cy, p2.x - cx);
  // atan2 wraps at ±π, so the end angle is shifted by full turns until the sweep runs
  // counter-clockwise for a positive bulge and clockwise for a negative one.
  if (bulge > 0) {
    while (a1 <= a0) a1 += 2.0 * kPi;
  } else {
    while (a1 >= a0) a1 -= 2.0 * kPi;
  }
  const double sweep_deg = std::abs(a1 - a0) * 180.0 / kPi;
  // A sweep of 100° at 30° per step gives 3 steps and 2 interior points; the minimum of 2 steps
  // guarantees one.
  const int n_steps =
      std::max(2, static_cast<int>(std::floor(sweep_deg / (step_deg > 0 ? step_deg : 1.0))));
  PointList pts;
  pts.reserve(static_cast<std::size_t>(n_steps - 1));
  for (int k = 1; k < n_steps; ++k) {
    const double ang = a0 + static_cast<double>(k) / n_steps * (a1 - a0);
    pts.push_back({cx + a.r * std::cos(ang), cy + a.r * std::sin(ang)});
  }
  return pts;
}

PointF _deboor_evaluate(double t, const PointList& cp, const std::vector<double>& U, int p) {
  const int n = static_cast<int>(cp.size());
  if (n == 0) return {};
  // Past this test every knot and control point index below stays in bounds.
  if (p < 0 || static_cast<int>(U.size()) < n + p + 1 || p >= n) {
    return t <= 0 ? cp.front() : cp.back();
  }
  if (t <= U[p]) return cp.front();
  if (t >= U[n]) return cp.back();
  int lo = p, hi = n;  // U[lo] <= t < U[hi]
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (U[mid] <= t) lo = mid;
    else hi = mid;
  }
  const int k = lo;
  std::vector<PointF> d(static_cast<std::size_t>(p + 1));
  for (int j = 0; j <= p; ++j) d[j] = cp[j + k - p];
  for (int r = 1; r <= p; ++r) {
    // Runs downwards because d is updated in place: d[j - 1] must still hold the previous round's
    // value.
    for (int j = p; j >= r; --j) {
      const int i = j + k - p;
      const double den = U[i + p - r + 1] - U[i];
      // Repeated knots make the span zero wide; alpha 0 avoids dividing by it.
      const double alpha = std::abs(den) <= 1e-15 ? 0.0 : (t - U[i]) / den;
      d[j] = {(1.0 - alpha) * d[j - 1].x + alpha * d[j].x,
              (1.0 - alpha) * d[j - 1].y + alpha * d[j].y};
    }
  }
  return d[p];
}

double _spline_area_gauss(const PointList& cp, const std::vector<double>& U, int p) {
  const int n = static_cast<int>(cp.size());
  if (n < 2) return 0.0;
  if (p < 0 || static_cast<int>(U.size()) < n + p + 1 || p >= n) {
    return std::abs(_precision_shoelace(cp));
  }
  const double t0 = U[p], t1 = U[n];
  const double domain = t1 - t0;
  if (domain < 1e-15) return 0.0;
  // The curve is a single polynomial only between neighbouring knots, so each span is integrated
  // by itself; repeated knots would add empty spans.
  std::vector<double> breaks(U.begin() + p, U.begin() + n + 1);
  std::sort(breaks.begin(), breaks.end());
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
  const double dt = domain * 1e-8;
  double sum = 0.0;
  for (std::size_t s = 0; s + 1 < breaks.size(); ++s) {
    const double a = breaks[s], b = breaks[s + 1];
    if (b - a < 1e-15) continue;
    const double h = (b - a) / 2.0, c = (a + b) / 2.0;
    for (std::size_t q = 0; q < GL16_NODES.size(); ++q) {
      const double t = c + h * GL16_NODES[q];
      const PointF pt = _deboor_evaluate(t, cp, U, p);
      const PointF ahead = _deboor_evaluate(t + dt, cp, U, p);
      const double dy = (ahead.y - pt.y) / dt;
      // The weights sum to 2, the length of [-1, 1], and h scales them to the span. No closing
      // segment is added, so the sum is an enclosed area only if the curve ends where it starts.
      sum += GL16_WEIGHTS[q] * h * pt.x * dy;
    }
  }
  return sum;
}

namespace {

std::string without(std::string_view s, std::string_view drop) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (drop.find(c) == std::string_view::npos) out.push_back(c);
  }
  return out;
}

}  // namespace

bool _is_noncontinuous_linetype(std::string_view lt) {
  if (lt.empty()) return false;
  const std::string trimmed = text::trim(lt);
  const std::string up = text::to_upper(trimmed);
  static constexpr std::string_view kContinuous[] = {"",      "CONTINUOUS", "BYLAYER",
                                                     "BYBLOCK", "SOLID",    "CONTI"};
  for (std::string_view c : kContinuous) {
    if (up == c) return false;
  }
  // Spaces, underscores and hyphens go, so "Center 2" becomes "CENTER2" and still contains CENTER.
  const std::string squeezed = without(text::to_upper(lt), "_ -");
  for (std::string_view pat : LT_PATTERNS_EN) {
    if (squeezed.find(without(pat, "_")) != std::string::npos) return true;
  }
  for (std::string_view pat : LT_PATTERNS_JP) {
    if (trimmed.find(pat) != std::string::npos) return true;
  }
  // The JWW reader's auxiliary lines: Jw_cad never prints them.
  return squeezed.find("JWWHOJO") != std::string::npos || trimmed.find("補助線") != std::string::npos;
}

double _sl(const PointList& pts) { return FormulaBuilder::_shoelace(pts); }

}  // namespace korvane
