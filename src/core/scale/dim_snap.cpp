// Written-dimension index, edge proposals, the level solver and the texts
// of the calculation basis.
#include "core/scale/dim_snap.h"

#include "core/figures/area_math.h"
#include "core/format/number_format.h"
#include "core/scale/scale_detector.h"
#include "core/text/text_trim.h"
#include "core/text/unicode_text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <numbers>
#include <numeric>

namespace korvane {

using namespace dim_snap;

namespace {

constexpr double kTiny = 0.000001;

// Keeps NaN and infinity out of the index: a text height turned into 0 is then rejected by the
// height check, and a rotation turned into 0 reads as unrotated.
double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

struct TextCenter {
  double cx, cy;
  bool horizontal;
};

// Estimates the middle of a text from its insertion point, taken as the lower left corner in the
// text's own direction. The rotation is rounded to the nearest quarter turn. At 90 degrees the
// text runs upwards, so its centre lies h/2 to the left of and w/2 above the insertion point.
TextCenter _text_center(double x, double y, double h, double rot, std::size_t nchars) {
  const double w = CHAR_W * h * static_cast<double>(std::max<std::size_t>(nchars, 1));
  double r = std::fmod(rot, 360.0);
  if (r < 0.0) r += 360.0;
  if (r >= 360.0) r = 0.0;
  if (r < 45.0 || r >= 315.0) return {x + w / 2.0, y + h / 2.0, true};
  if (r >= 135.0 && r < 225.0) return {x - w / 2.0, y - h / 2.0, true};
  if (r >= 45.0 && r < 135.0) return {x - h / 2.0, y + w / 2.0, false};
  return {x + h / 2.0, y - w / 2.0, false};
}

// An axis line: position across, extent along.
struct AxisLine {
  double pos, lo, hi;
};

struct DimText {
  double value, x, y, h, rot;
  std::size_t nchars;
};

// Index of the first line with pos >= v.
std::size_t lower(const std::vector<AxisLine>& ls, double v) {
  // A binary search, so the lines must already be sorted by pos.
  return static_cast<std::size_t>(
      std::lower_bound(ls.begin(), ls.end(), v, [](const AxisLine& l, double x) { return l.pos < x; }) - ls.begin());
}

// The nearest line (in pos) with pos within [c - 3h, c + 3h] whose extent,
// widened by h, contains `along`.
const AxisLine* nearest_line(const std::vector<AxisLine>& ls, double c, double along, double h) {
  const AxisLine* best = nullptr;
  double best_d = 0.0;
  for (std::size_t k = lower(ls, c - 3.0 * h); k < ls.size() && ls[k].pos <= c + 3.0 * h; ++k) {
    const AxisLine& l = ls[k];
    if (!(l.lo - h <= along && along <= l.hi + h)) continue;
    const double d = std::abs(l.pos - c);
    // The strict comparison keeps the first of two equally distant lines, which is the one with
    // the lower pos.
    if (!best || d < best_d) {
      best = &l;
      best_d = d;
    }
  }
  return best;
}

// The ticks left and right (below and above) of `c` among the cross lines
// whose extent, widened by h, contains `at`.
std::pair<const AxisLine*, const AxisLine*> ticks_around(const std::vector<AxisLine>& cross, double c, double at,
                                                         double h) {
  auto holds = [&](const AxisLine& l) { return l.lo - h <= at && at <= l.hi + h; };
  const AxisLine* left = nullptr;
  const AxisLine* right = nullptr;
  // Lines within kTiny of c count as neither left nor right, so a cross line running through the
  // text centre is not taken as a tick. Each scan moves outwards from c and stops at the first
  // line that reaches `at`. Either result may be null.
  std::size_t k = lower(cross, c - kTiny);
  for (std::size_t j = k; j-- > 0;) {
    if (cross[j].pos < c - kTiny && holds(cross[j])) {
      left = &cross[j];
      break;
    }
  }
  for (std::size_t j = lower(cross, c + kTiny); j < cross.size(); ++j) {
    if (cross[j].pos > c + kTiny && holds(cross[j])) {
      right = &cross[j];
      break;
    }
  }
  return {left, right};
}

// The absolute value makes the area independent of the direction in which the points run.
double shoelace(const PointList& pts) { return std::abs(_precision_shoelace(pts)); }

// A least-squares row: weight × (Σ coef × level − rhs)².
struct LsRow {
  std::vector<std::pair<int, double>> coef;
  double rhs = 0.0;
  double w = 1.0;
};

// Builds H and g so that the levels minimising the sum of all rows solve H × x = g. A row "vb − va
// = 5" with weight 2 adds 2 to both diagonal entries, −2 to the two mixed ones, 10 to g[vb] and
// −10 to g[va].
std::pair<std::vector<std::vector<double>>, std::vector<double>> normal_system(int n, const std::vector<LsRow>& rows) {
  std::vector<std::vector<double>> H(n, std::vector<double>(n, 0.0));
  std::vector<double> g(n, 0.0);
  for (const LsRow& r : rows) {
    for (const auto& [i, ci] : r.coef) {
      g[i] += r.w * ci * r.rhs;
      for (const auto& [j, cj] : r.coef) H[i][j] += r.w * ci * cj;
    }
  }
  return {std::move(H), std::move(g)};
}

// A condition to be met exactly: level[vb] − level[va] = t.
struct Eq {
  int va, vb;
  double t;
};

// Minimises the weighted rows while meeting each Eq exactly, by adding one Lagrange multiplier per
// condition. The first n unknowns are the levels and the following m the multipliers. Gives
// nothing when the enlarged matrix is singular, for example when one condition follows from the
// others.
std::optional<std::vector<double>> solve_kkt(int n, const std::vector<LsRow>& rows, const std::vector<Eq>& eqs) {
  auto [H, g] = normal_system(n, rows);
  const int m = static_cast<int>(eqs.size());
  std::vector<std::vector<double>> A(n + m, std::vector<double>(n + m, 0.0));
  std::vector<double> b(n + m, 0.0);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) A[i][j] = H[i][j];
    b[i] = g[i];
  }
  for (int j = 0; j < m; ++j) {
    A[eqs[j].vb][n + j] += 1.0;
    A[eqs[j].va][n + j] -= 1.0;
    A[n + j][eqs[j].vb] += 1.0;
    A[n + j][eqs[j].va] -= 1.0;
    b[n + j] = eqs[j].t;
  }
  auto x = _gauss_solve(std::move(A), std::move(b));
  if (!x) return std::nullopt;
  // Drops the multipliers, which callers have no use for.
  x->resize(n);
  return x;
}

struct AxisRow {
  int va, vb;
  double value;  // target (label rows) or present length (keep rows)
};

// New levels of one axis and whether it fell back to the weighted solution.
std::pair<std::vector<double>, bool> solve_axis(const std::vector<double>& levels,
                                                const std::vector<AxisRow>& label_rows,
                                                const std::vector<AxisRow>& keep_rows) {
  // Tries an exact solution first, with the label lengths as hard conditions. If labels contradict
  // each other or the system is singular, the labels become weighted rows instead and the returned
  // flag is true.
  const int n = static_cast<int>(levels.size());
  std::vector<Eq> merged;
  std::map<std::pair<int, int>, std::size_t> seen;
  bool conflict = false;
  for (const AxisRow& r : label_rows) {
    // Several edges can span the same two levels. Repeating their condition would make the exact
    // system singular, so each pair is entered once, with the first value seen; a later value more
    // than 1e-9 away marks a conflict. This relies on the caller ordering va and vb the same way
    // for every edge.
    auto [it, fresh] = seen.emplace(std::make_pair(r.va, r.vb), merged.size());
    if (fresh) {
      merged.push_back({r.va, r.vb, r.value});
    } else if (std::abs(merged[it->second].t - r.value) > 1e-9) {
      conflict = true;
    }
  }
  std::vector<LsRow> rows;
  for (const AxisRow& r : keep_rows) rows.push_back({{{r.vb, 1.0}, {r.va, -1.0}}, r.value, W_KEEP});
  // The other rows only fix differences between levels. These rows tie each level to its present
  // position, without which the whole axis could slide freely.
  for (int k = 0; k < n; ++k) rows.push_back({{{k, 1.0}}, levels[k], W_PRIOR});
  if (!conflict) {
    if (auto x = solve_kkt(n, rows, merged)) return {*x, false};
  }
  for (const Eq& e : merged) rows.push_back({{{e.vb, 1.0}, {e.va, -1.0}}, e.t, W_LABEL_SOFT});
  auto [H, g] = normal_system(n, rows);
  if (auto x = _gauss_solve(std::move(H), std::move(g))) return {*x, true};
  // With no solution at all the levels stay as they were, still flagged as a fallback.
  return {levels, true};
}

}  // namespace

// ---------------------------------------------------------------------------
// Records

DimRecord::DimRecord(double v, char ax, double p, double a_in, double b_in, PointF txy, double h, std::string src)
    : value(v),
      axis(ax),
      pos(p),
      a(std::min(a_in, b_in)),
      b(std::max(a_in, b_in)),
      text_xy(txy),
      text_h(h),
      source(std::move(src)) {}

std::vector<std::pair<std::string, std::string>> DimRecord::to_dict() const {
  return {{"value", format_repr(value)},
          {"axis", std::string(1, axis)},
          {"pos", format_repr(pos)},
          {"a", format_repr(a)},
          {"b", format_repr(b)},
          {"text_xy", "[" + format_repr(text_xy.x) + ", " + format_repr(text_xy.y) + "]"},
          {"text_h", format_repr(text_h)},
          {"source", source}};
}

std::string DimRecord::debug_text() const {
  return "DimRecord(" + format_general(value) + " " + std::string(1, axis) + " [" + format_fixed(a, 1) + "," +
         format_fixed(b, 1) + "] " + source + ")";
}

int DimSnapSolution::applied_count() const {
  return static_cast<int>(std::count_if(edges.begin(), edges.end(), [](const DimSnapEdge& e) { return e.applied; }));
}

DimSnapResult make_dim_snap_result(const DimSnapSolution& sol, double sf, std::string applied_at) {
  DimSnapResult r;
  r.edges = sol.edges;
  r.orig_points = sol.orig_points;
  r.orig_area_raw = sol.orig_area_raw;
  r.area_raw = sol.area_raw;
  r.moved_max_raw = sol.moved_max_raw;
  r.sf = sf;
  // An empty applied_at is replaced by the current time.
  r.applied_at = applied_at.empty() ? format_iso_local(std::chrono::system_clock::now(), true) : std::move(applied_at);
  return r;
}

std::optional<long long> parse_dim_value(std::string_view text) {
  const auto v = ScaleDetector::dimension_number_value(text);
  // Both limits are inclusive; a number outside them is treated like text that is no dimension.
  if (!v || *v < VALUE_MIN || *v > VALUE_MAX) return std::nullopt;
  return v;
}

// ---------------------------------------------------------------------------
// Index

std::vector<DimRecord> build_dim_index(const EntityList& entities) {
  // Works in two passes, because a text can come before its dimension line in the entity list:
  // first texts and axis-parallel lines are collected, then each text is matched against the
  // sorted lines. A text with no line near it gives no record.
  std::vector<DimText> texts;
  std::vector<AxisLine> hs;
  std::vector<AxisLine> vs;
  for (const EntityPtr& e : entities) {
    if (!e || e->deleted || e->points.empty()) continue;
    if (e->entity_type == "TEXT" || e->entity_type == "MTEXT") {
      const std::string t = text::trim(e->text().text_content);
      const auto v = parse_dim_value(t);
      const double h = finite_or_zero(e->text().text_height);
      if (!v || !(h > 0.0)) continue;
      texts.push_back({static_cast<double>(*v), e->points[0].x, e->points[0].y, h, finite_or_zero(e->text().text_rotation),
                       code_point_count(t)});
    } else if (e->entity_type == "LINE" && e->points.size() >= 2) {
      const PointF p = e->points[0];
      const PointF q = e->points[1];
      const double dx = std::abs(q.x - p.x);
      const double dy = std::abs(q.y - p.y);
      // The permitted slant grows with the length of the line, with a floor of 0.001 for short
      // ones. Lines no longer than 0.001 in their main direction are dropped. A slightly slanted
      // line is stored at the mean of its two ends.
      if (dy <= std::max(0.001, AXIS_EPS * dx) && dx > 0.001) {
        hs.push_back({(p.y + q.y) / 2.0, std::min(p.x, q.x), std::max(p.x, q.x)});
      } else if (dx <= std::max(0.001, AXIS_EPS * dy) && dy > 0.001) {
        vs.push_back({(p.x + q.x) / 2.0, std::min(p.y, q.y), std::max(p.y, q.y)});
      }
    }
  }
  std::vector<DimRecord> out;
  if (texts.empty() || (hs.empty() && vs.empty())) return out;
  auto by_pos = [](const AxisLine& l, const AxisLine& m) { return l.pos < m.pos; };
  // nearest_line and ticks_around search by bisection and depend on this order.
  std::stable_sort(hs.begin(), hs.end(), by_pos);
  std::stable_sort(vs.begin(), vs.end(), by_pos);

  for (const DimText& t : texts) {
    const TextCenter c = _text_center(t.x, t.y, t.h, t.rot, t.nchars);
    const PointF txy{t.x, t.y};
    // Along/across for the text's orientation.
    const std::vector<AxisLine>& own = c.horizontal ? hs : vs;
    const std::vector<AxisLine>& cross = c.horizontal ? vs : hs;
    // From here on "across" and "along" replace x and y, so one path serves both orientations. A
    // text reading upwards is matched with vertical lines, and horizontal lines act as its ticks.
    const double across = c.horizontal ? c.cy : c.cx;
    const double along = c.horizontal ? c.cx : c.cy;
    const char axis = c.horizontal ? 'x' : 'y';
    const AxisLine* line = nearest_line(own, across, along, t.h);
    if (!line) continue;
    // One text can give two records, since a drawn line may carry a single dimension or a whole
    // chain. For a line from 0 to 6000 with ticks at 0, 2000 and 6000 and a text centred at 1000,
    // the segment is 0 to 6000 and the bracket 0 to 2000. propose_edge_snaps later picks whichever
    // fits an edge.
    out.emplace_back(t.value, axis, line->pos, line->lo, line->hi, txy, t.h, "segment");
    const auto [lo, hi] = ticks_around(cross, along, line->pos, t.h);
    if (lo && hi) {
      const double d = hi->pos - lo->pos;
      // A bracket as long as the line itself is taken to repeat the segment record and is left
      // out.
      if (d > kTiny && std::abs(d - (line->hi - line->lo)) > kTiny) {
        out.emplace_back(t.value, axis, line->pos, lo->pos, hi->pos, txy, t.h, "bracket");
      }
    }
  }
  return out;
}

std::optional<DimRecord> dimension_record(const DimensionEntityFacts& d, double linear_factor) {
  // Only the low four bits select the kind. Kind 0 measures along the given rotation, kind 1 along
  // the line joining the two points; other kinds give no record.
  const int kind = d.kind & 0x0F;
  if ((kind != 0 && kind != 1) || !d.line_point || !d.first || !d.second) return std::nullopt;
  const PointF p = *d.first, q = *d.second, on = *d.line_point;
  // The direction the dimension measures along.
  double angle = 0.0;
  if (kind == 0) {
    angle = d.rotation_deg;
  } else {
    // Coincident points have no direction to measure along.
    if (std::hypot(q.x - p.x, q.y - p.y) <= kTiny) return std::nullopt;
    angle = std::atan2(q.y - p.y, q.x - p.x) * 180.0 / std::numbers::pi;
  }
  if (!std::isfinite(angle)) return std::nullopt;
  // Directions half a turn apart are equivalent, so the angle is folded into 0 to 180. A rotation
  // of −90 becomes 90 and counts as vertical, while 179.7 lies within the tolerance of 180 and
  // counts as horizontal.
  double a = std::fmod(angle, 180.0);
  if (a < 0.0) a += 180.0;
  constexpr double kAxisTolDeg = 0.5;
  const bool horizontal = a <= kAxisTolDeg || a >= 180.0 - kAxisTolDeg;
  const bool vertical = std::abs(a - 90.0) <= kAxisTolDeg;
  if (!horizontal && !vertical) return std::nullopt;
  const double lo = horizontal ? std::min(p.x, q.x) : std::min(p.y, q.y);
  const double hi = horizontal ? std::max(p.x, q.x) : std::max(p.y, q.y);
  if (!(hi - lo > kTiny)) return std::nullopt;
  // A factor that is zero, negative or not finite is replaced by 1.
  const double factor = std::isfinite(linear_factor) && linear_factor > 0.0 ? linear_factor : 1.0;
  // A stored measurement takes precedence over the distance between the points; the factor applies
  // to either.
  const double measured = (d.measurement && std::isfinite(*d.measurement) ? *d.measurement : hi - lo) * factor;
  std::string text = d.text_override;
  if (!text.empty() && text::trim(text).empty()) return std::nullopt;  // a blank override hides the text
  std::optional<long long> value;
  if (text.empty()) {
    value = parse_dim_value(format_fixed(measured, 0));
  } else {
    // The first "<>" in an override stands for the measured value, so "<>" with 2730.4 measured
    // reads as "2730". Text around it stays and must still pass as a dimension number.
    if (const auto at = text.find("<>"); at != std::string::npos) text.replace(at, 2, format_fixed(measured, 0));
    value = parse_dim_value(text::trim(text));
  }
  if (!value) return std::nullopt;
  const PointF text_xy = d.text_middle.value_or(on);
  // The text height is 0 here, so in propose_edge_snaps only the length of the edge limits how far
  // away this dimension may lie.
  return DimRecord(static_cast<double>(*value), horizontal ? 'x' : 'y', horizontal ? on.y : on.x, lo, hi, text_xy, 0.0,
                   "dimension");
}

// ---------------------------------------------------------------------------
// Polygon and edges

std::optional<PointList> effective_axis_polygon(const PointList& points, double sin_tol) {
  // Reduces the outline to its real corners and accepts it only if every edge is nearly parallel
  // to an axis. Edge numbers used by proposals and solutions count the corners kept here, not the
  // points passed in, so both steps must start from the same points.
  PointList pts = points;
  if (pts.size() >= 2 && std::abs(pts.front().x - pts.back().x) <= kTiny &&
      std::abs(pts.front().y - pts.back().y) <= kTiny) {
    pts.pop_back();
  }
  const std::size_t n = pts.size();
  if (n < 3) return std::nullopt;
  PointList kept;
  for (std::size_t i = 0; i < n; ++i) {
    const PointF& a = pts[(i + n - 1) % n];
    const PointF& b = pts[i];
    const PointF& c = pts[(i + 1) % n];
    const double ux = b.x - a.x, uy = b.y - a.y;
    const double vx = c.x - b.x, vy = c.y - b.y;
    const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    // The point repeats its predecessor. Only the incoming edge is tested, so one point of each
    // repeated pair survives.
    if (lu < 1e-9) continue;
    if (lv >= 1e-9) {
      const double s = std::abs(ux * vy - uy * vx) / (lu * lv);
      // A point on a straight run is dropped only when the path continues forwards. The positive
      // dot product keeps the tip of a spike that doubles back on itself.
      if (s <= sin_tol && ux * vx + uy * vy > 0.0) continue;
    }
    kept.push_back(b);
  }
  if (kept.size() < 3) return std::nullopt;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const PointF& p = kept[i];
    const PointF& q = kept[(i + 1) % kept.size()];
    const double dx = std::abs(q.x - p.x), dy = std::abs(q.y - p.y);
    // The absolute allowance lets very short edges pass, for which a purely relative slant limit
    // would be too strict.
    if (std::min(dx, dy) > AXIS_EPS * std::max(dx, dy) + AXIS_ABS) return std::nullopt;
  }
  return kept;
}

std::vector<EdgeDesc> _edge_desc(const PointList& pts) {
  std::vector<EdgeDesc> out;
  const std::size_t n = pts.size();
  for (std::size_t i = 0; i < n; ++i) {
    const PointF& p = pts[i];
    const PointF& q = pts[(i + 1) % n];
    // The longer extent decides the axis, and a tie counts as 'x'. lo and hi are sorted, so the
    // direction of travel is lost; perp is the mean of both ends.
    if (std::abs(q.x - p.x) >= std::abs(q.y - p.y)) {
      out.push_back({static_cast<int>(i), 'x', std::min(p.x, q.x), std::max(p.x, q.x), (p.y + q.y) / 2.0});
    } else {
      out.push_back({static_cast<int>(i), 'y', std::min(p.y, q.y), std::max(p.y, q.y), (p.x + q.x) / 2.0});
    }
  }
  return out;
}

std::string edge_letter(long long i) {
  if (i < 0) return "";
  std::string s;
  // Counts as spreadsheet columns do, without a zero digit: 0 is "a", 25 is "z". For 26, n starts
  // at 27; each round first subtracts one, giving 'a' twice and so "aa".
  long long n = i + 1;
  while (n > 0) {
    --n;
    s.insert(s.begin(), static_cast<char>('a' + n % 26));
    n /= 26;
  }
  return s;
}

// ---------------------------------------------------------------------------
// Proposals

std::vector<DimSnapProposal> propose_edge_snaps(const PointList& points, const std::vector<DimRecord>& dims,
                                                const ScaleAt& sf_at) {
  // Gives at most one proposal per edge: the nearest written dimension whose ends line up with the
  // edge and whose value agrees with the length read. Nothing is moved here; apply_proposals does
  // that.
  std::vector<DimSnapProposal> out;
  const auto poly = effective_axis_polygon(points);
  if (!poly || dims.empty()) return out;
  for (const EdgeDesc& e : _edge_desc(*poly)) {
    const double span = e.hi - e.lo;
    if (span <= 1e-9) continue;
    const double mid = (e.lo + e.hi) / 2.0;
    double sf = 1.0;
    if (sf_at) {
      try {
        // The scale is looked up at the middle of the edge, with arguments in x, y order. A lookup
        // that throws, or yields a value that is not finite and positive, falls back to 1.
        sf = e.axis == 'x' ? sf_at(mid, e.perp) : sf_at(e.perp, mid);
      } catch (...) {
        sf = 1.0;
      }
      if (!std::isfinite(sf) || sf <= 0.0) sf = 1.0;
    }
    const double read_mm = span * sf;
    // END_TOL_MM is a real length, so it is divided by the scale to compare with drawing units;
    // the wider of the two tolerances applies.
    const double t = std::max(END_TOL_PCT / 100.0 * span, END_TOL_MM / sf);
    const DimRecord* best = nullptr;
    double best_dist = 0.0, best_dev = 0.0;
    for (const DimRecord& d : dims) {
      if (d.axis != e.axis || std::abs(d.a - e.lo) > t || std::abs(d.b - e.hi) > t) continue;
      const double dist = std::abs(d.pos - e.perp);
      if (dist > std::max(PERP_MAX_TEXT_H * d.text_h, span)) continue;
      if (!(d.value > 0.0)) continue;
      // An edge of 100 units at scale 50 reads 5000 mm. Against a label of 5010 the deviation is
      // about 0.2 percent.
      const double dev = std::abs(read_mm / d.value - 1.0) * 100.0;
      if (dev > LABEL_TOL_PCT) continue;
      // Distance decides first and deviation only between equal distances. If both are equal, the
      // earlier record stays.
      if (!best || dist < best_dist || (dist == best_dist && dev < best_dev)) {
        best = &d;
        best_dist = dist;
        best_dev = dev;
      }
    }
    if (!best) continue;
    DimSnapProposal p;
    p.edge = e.i;
    p.letter = edge_letter(e.i);
    p.axis = e.axis;
    p.lo = e.lo;
    p.hi = e.hi;
    p.perp = e.perp;
    p.read_mm = read_mm;
    p.label_mm = best->value;
    p.diff_mm = read_mm - best->value;
    p.diff_pct = (read_mm / best->value - 1.0) * 100.0;
    // Converts the label back to drawing units as the length the solver aims for: 5010 mm at scale
    // 50 gives 100.2.
    p.target_raw = best->value / sf;
    p.sf = sf;
    p.text_xy = best->text_xy;
    p.source = best->source;
    p.dim_pos = best->pos;
    out.push_back(std::move(p));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Solver

std::pair<std::vector<double>, std::vector<int>> _cluster_levels(const std::vector<double>& vals, double tol,
                                                                 const std::vector<std::pair<int, int>>& apart) {
  // Groups nearly equal coordinates into shared levels. Returns the mean of each group and, for
  // each input value, the index of its group.
  const int n = static_cast<int>(vals.size());
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return vals[a] < vals[b]; });
  std::vector<std::vector<int>> partners(n);
  for (const auto& [i, j] : apart) {
    if (i < 0 || j < 0 || i >= n || j >= n) continue;
    partners[i].push_back(j);
    partners[j].push_back(i);
  }
  std::vector<double> means;
  std::vector<int> idx(n, -1);
  double sum = 0.0;
  int count = 0;
  for (int k : order) {
    // Values are visited in ascending order and compared with the running mean of the newest group
    // only. With tol 1, the values 0 and 0.8 join at mean 0.4, but 1.5 is 1.1 away and starts a
    // new group.
    bool join = count > 0 && std::abs(vals[k] - sum / count) <= tol;
    if (join) {
      const int cur = static_cast<int>(means.size()) - 1;
      for (int j : partners[k]) {
        // A value may not join a group that already holds a partner it must stay apart from.
        // Partners not yet visited have index −1 and never match.
        if (idx[j] == cur) {
          join = false;
          break;
        }
      }
    }
    if (join) {
      sum += vals[k];
      ++count;
      means.back() = sum / count;
    } else {
      sum = vals[k];
      count = 1;
      means.push_back(vals[k]);
    }
    idx[k] = static_cast<int>(means.size()) - 1;
  }
  return {means, idx};
}

std::optional<std::vector<double>> _gauss_solve(std::vector<std::vector<double>> A, std::vector<double> b) {
  const std::size_t n = b.size();
  if (A.size() != n) return std::nullopt;
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t piv = col;
    for (std::size_t r = col + 1; r < n; ++r) {
      // Choosing the largest pivot is required, not just more accurate: the enlarged matrix from
      // solve_kkt has zeros on its lower diagonal.
      if (std::abs(A[r][col]) > std::abs(A[piv][col])) piv = r;
    }
    // Written as a negation so that a NaN pivot is rejected too, along with a nearly singular
    // matrix.
    if (!(std::abs(A[piv][col]) >= 1e-12)) return std::nullopt;
    std::swap(A[piv], A[col]);
    std::swap(b[piv], b[col]);
    // Clears the column above the pivot as well as below it, so the solution can be read off the
    // diagonal without back substitution.
    for (std::size_t r = 0; r < n; ++r) {
      if (r == col) continue;
      const double f = A[r][col] / A[col][col];
      if (f == 0.0) continue;
      for (std::size_t c = col; c < n; ++c) A[r][c] -= f * A[col][c];
      b[r] -= f * b[col];
    }
  }
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = b[i] / A[i][i];
  return x;
}

std::optional<DimSnapSolution> apply_proposals(const PointList& points, const std::vector<DimSnapProposal>& proposals,
                                               const std::optional<std::set<int>>& accepted) {
  const auto poly = effective_axis_polygon(points);
  if (!poly) return std::nullopt;
  // Without an accepted set every proposal counts; an empty set selects none and yields no
  // solution. If an edge has several proposals, emplace keeps the first. The pointers refer to the
  // caller's proposals and are used only during this call.
  std::map<int, const DimSnapProposal*> used;
  for (const DimSnapProposal& p : proposals) {
    if (accepted && !accepted->count(p.edge)) continue;
    used.emplace(p.edge, &p);
  }
  if (used.empty()) return std::nullopt;

  const PointList& P = *poly;
  const int n = static_cast<int>(P.size());
  double x0 = P[0].x, x1 = P[0].x, y0 = P[0].y, y1 = P[0].y;
  for (const PointF& p : P) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  // The extent is at least 1, and the tolerance for merging levels grows with the size of the
  // outline.
  const double ext = std::max({x1 - x0, y1 - y0, 1.0});
  const double tol = std::max(AXIS_ABS, AXIS_EPS * ext);
  const std::vector<EdgeDesc> edges = _edge_desc(P);

  std::vector<double> xs(n), ys(n);
  for (int k = 0; k < n; ++k) {
    xs[k] = P[k].x;
    ys[k] = P[k].y;
  }
  // The two ends of an edge at least AXIS_ABS long never share a level:
  // merging them would flatten a real jog that nobody asked to change.
  std::vector<std::pair<int, int>> apart_x, apart_y;
  for (const EdgeDesc& e : edges) {
    if (e.hi - e.lo < AXIS_ABS) continue;
    (e.axis == 'x' ? apart_x : apart_y).emplace_back(e.i, (e.i + 1) % n);
  }
  // Corners with nearly the same coordinate share one level, and the solver moves levels rather
  // than points. Lengthening one edge therefore carries along every corner on that level, and
  // edges whose ends share a level across their direction come out exactly straight.
  auto [xl, xi] = _cluster_levels(xs, tol, apart_x);
  auto [yl, yi] = _cluster_levels(ys, tol, apart_y);

  std::vector<double> new_xl = xl, new_yl = yl;
  bool conflict = false;
  // The axes are solved independently, since an 'x' edge only constrains x levels and a 'y' edge
  // only y levels.
  for (char axis : {'x', 'y'}) {
    const std::vector<double>& lv = axis == 'x' ? xl : yl;
    const std::vector<int>& li = axis == 'x' ? xi : yi;
    std::vector<AxisRow> label_rows, keep_rows;
    for (const EdgeDesc& e : edges) {
      if (e.axis != axis) continue;
      int va = li[e.i];
      int vb = li[(e.i + 1) % n];
      // Both ends fell into one level, so the edge has no length left to constrain.
      if (va == vb) continue;
      // Orders the pair from low to high, because targets and kept lengths are positive and
      // solve_axis recognises repeated pairs by this order.
      if (lv[va] > lv[vb]) std::swap(va, vb);
      auto it = used.find(e.i);
      if (it != used.end()) {
        label_rows.push_back({va, vb, it->second->target_raw});
      } else {
        keep_rows.push_back({va, vb, lv[vb] - lv[va]});
      }
    }
    // Without a label on this axis nothing is solved, but its points still take the clustered
    // levels.
    if (label_rows.empty()) continue;
    auto [sol, c] = solve_axis(lv, label_rows, keep_rows);
    conflict = conflict || c;
    (axis == 'x' ? new_xl : new_yl) = std::move(sol);
  }

  DimSnapSolution s;
  s.orig_points = P;
  s.points.reserve(n);
  for (int k = 0; k < n; ++k) {
    s.points.push_back({new_xl[xi[k]], new_yl[yi[k]]});
    // Records the largest shift in a single coordinate, not the distance moved. It includes shifts
    // that come from clustering alone.
    s.moved_max_raw =
        std::max({s.moved_max_raw, std::abs(s.points[k].x - P[k].x), std::abs(s.points[k].y - P[k].y)});
  }
  for (const EdgeDesc& e : edges) {
    DimSnapEdge out;
    out.edge = e.i;
    out.letter = edge_letter(e.i);
    out.axis = e.axis;
    out.before_raw = e.hi - e.lo;
    const PointF& p = s.points[e.i];
    const PointF& q = s.points[(e.i + 1) % n];
    out.after_raw = e.axis == 'x' ? std::abs(q.x - p.x) : std::abs(q.y - p.y);
    auto it = used.find(e.i);
    if (it != used.end()) {
      out.label_mm = it->second->label_mm;
      out.read_mm = it->second->read_mm;
      out.sf = it->second->sf;
      out.text_xy = it->second->text_xy;
      // An edge shorter than the level tolerance still collapses; nothing
      // was imposed on it, so it is not reported as applied.
      const auto& li = e.axis == 'x' ? xi : yi;
      out.applied = li[e.i] != li[(e.i + 1) % n];
    }
    s.edges.push_back(std::move(out));
  }
  s.area_raw = shoelace(s.points);
  s.orig_area_raw = shoelace(s.orig_points);
  s.conflict = conflict;
  return s;
}

// ---------------------------------------------------------------------------
// Texts

std::string dim_snap_summary(const std::vector<DimSnapEdge>& edges, double sf) {
  std::string out;
  for (const DimSnapEdge& e : edges) {
    if (!e.applied) continue;
    double s = 1.0;
    // The edge's own scale comes first, then the one passed in, then 1; a scale of 0 counts as
    // missing.
    if (e.sf && *e.sf != 0.0) {
      s = *e.sf;
    } else if (sf != 0.0) {
      s = sf;
    }
    const double b = e.before_raw * s;
    const double a = e.after_raw * s;
    // A single figure that is not finite discards the whole summary, not just this edge.
    if (!std::isfinite(b) || !std::isfinite(a)) return "";
    if (!out.empty()) out += "、";
    // The difference is before minus after, so a positive number means the edge became shorter.
    out += "辺" + (e.letter.empty() ? std::string("?") : e.letter) + " " + format_fixed(b, 1, {true, false}) + "→" +
           format_fixed(a, 0, {true, false}) + "（差 " + format_fixed(b - a, 1, {true, true}) + "mm）";
  }
  return out;
}

std::string dim_snap_note(const DimSnapResult& dim_snap, double sf) {
  const double s = (sf == 0.0 || !std::isfinite(sf)) ? 1.0 : sf;
  // Areas scale with the square of the length factor, and dividing by a million turns mm² into m².
  // At scale 50, 120000 square units give 300 m².
  const double before = dim_snap.orig_area_raw * s * s / 1'000'000.0;
  const double after = dim_snap.area_raw * s * s / 1'000'000.0;
  if (!std::isfinite(before) || !std::isfinite(after)) return {};
  return "【記載寸法適用】" + dim_snap_summary(dim_snap.edges, sf) +
         "。図面の記載寸法（設計寸法）を正として辺長を合わせ、座標を再計算した（適用前の読取面積 " +
         format_fixed(before, 4) + " m² → " + format_fixed(after, 4) + " m²）。";
}

FormulaRecord* annotate_formula(FormulaRecord* formula, const DimSnapResult* dim_snap, double sf) {
  // Changes the record in place and returns the same pointer. It stays untouched when either
  // pointer is null or the note comes back empty because an area is not finite.
  if (!formula || !dim_snap) return formula;
  const std::string head = dim_snap_note(*dim_snap, sf);
  if (head.empty()) return formula;
  formula->notes = formula->notes.empty() ? head : head + " " + formula->notes;
  // An empty name stays empty, and a name that already contains the phrase does not get the suffix
  // again.
  if (!formula->formula_name.empty() && formula->formula_name.find("記載寸法適用") == std::string::npos) {
    formula->formula_name += "（記載寸法適用）";
  }
  return formula;
}

}  // namespace korvane
