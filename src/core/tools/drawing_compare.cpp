/*
 * Finds what differs between two drawings and gathers the differences into places. `prepare` turns
 * an entity into an `Item` with an exact signature and a looser kind key; `diff_entities` matches
 * items by signature, then by tolerance, then pairs texts with changed content, and reports the
 * rest as added or removed. `estimate_offset` can be run beforehand: its shift is what has to be
 * added to new coordinates to reach the old ones, and it is passed in through the options. The
 * result keeps that shift, so `cluster_changes` can work in the old drawing's coordinates and
 * convert back. The measurement comparison works separately on table rows.
 */
#include "core/tools/drawing_compare.h"

#include "core/format/number_format.h"
#include "core/text/unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace korvane::drawing_compare {
namespace {

using Cell = std::pair<long long, long long>;

bool in_list(const std::string& t, std::initializer_list<const char*> list) {
  for (const char* s : list)
    if (t == s) return true;
  return false;
}
bool is_line_type(const std::string& t) {
  return in_list(t, {"LINE", "LWPOLYLINE", "POLYLINE", "SPLINE", "ELLIPSE", "XLINE", "RAY", "MLINE"});
}
bool is_text_type(const std::string& t) { return in_list(t, {"TEXT", "MTEXT", "ATTRIB", "ATTDEF"}); }
bool is_fill_type(const std::string& t) { return in_list(t, {"HATCH", "SOLID", "3DFACE", "TRACE", "WIPEOUT"}); }
bool is_raw_extra_type(const std::string& t) { return t == "DIMENSION" || t == "LEADER"; }

// Changes only the bytes a to z, so UTF-8 text passes through intact and the result does not
// depend on the locale.
std::string upper_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Full Unicode folding, so that layer names differing only in case also match outside ASCII. Layer
// names and the ignore list must both pass through here to be comparable.
std::string casefold(const std::string& s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
  u.foldCase();
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Replaces NaN and infinity before they can reach the cast to an integer cell in `q`.
double num(double v, double def = 0.0) { return std::isfinite(v) ? v : def; }

// Must run before 1 / tol is formed; zero, negative and non-finite tolerances throw.
double check_tol(double tol) {
  if (!std::isfinite(tol) || tol <= 0.0) throw ToleranceError();
  return tol;
}

// Rounds to the nearest cell number. With a tolerance of 0.5, `inv` is 2 and 1.3 gives 3. Values
// closer than the tolerance can still fall in neighbouring cells: 0.24 gives 0 and 0.26 gives 1.
// This is why equal signatures alone are not enough and a tolerance stage follows.
long long q(double v, double inv) { return static_cast<long long>(std::floor(v * inv + 0.5)); }

bool is_skipped(const DrawingEntity& e) { return e.deleted || e.is_composed || e.is_measured_region; }

std::optional<PointF> centroid_of(const DrawingEntity& e) {
  // The reader leaves (0, 0) where an entity has no centroid of its own.
  if (!std::isfinite(e.centroid.x) || !std::isfinite(e.centroid.y)) return std::nullopt;
  // A centroid at the origin is believed only when the entity has no points, since callers can
  // otherwise use those.
  if (e.centroid.x == 0.0 && e.centroid.y == 0.0 && !e.points.empty()) return std::nullopt;
  return PointF{e.centroid.x, e.centroid.y};
}

// Takes the first answer available: the entity's own flag, then the source, and last the guess
// that a polyline or spline with an area is closed.
bool is_closed_flag(const DrawingEntity& e, const SourceInfo* source) {
  if (e.is_closed) return *e.is_closed;
  const std::string t = upper_ascii(e.entity_type);
  if (source) {
    if (auto c = source->source_closed(e)) return *c;
  }
  return (t == "LWPOLYLINE" || t == "POLYLINE" || t == "SPLINE") && num(e.area) > 0.0;
}

RawExtras extras_of(const DrawingEntity& e, const std::string& type, const SourceInfo* source) {
  if (!source || !is_raw_extra_type(type)) return {};
  try {
    return source->raw_extras(e);
  } catch (...) {
    return {};
  }
}

// Length-prefixed text, so that no content can imitate a field boundary.
void put(std::string& k, const std::string& s) {
  k += std::to_string(s.size());
  k += ':';
  k += s;
}
// The comma ends each number, so 1 and 23 become "1,23," while 12 and 3 become "12,3,".
void put(std::string& k, long long v) {
  k += std::to_string(v);
  k += ',';
}
void put(std::string& k, const Cell& c) {
  put(k, c.first);
  put(k, c.second);
}

// Finds the point halfway along an arc. The chord's perpendicular through the centre cuts the
// circle in two candidates, and `sample`, a point on the arc, tells which side is meant. Without a
// sample the candidate on the chord's side of the centre is taken, which is the middle of the
// shorter arc.
PointF arc_mid(double cx, double cy, double r, PointF e1, PointF e2, std::optional<PointF> sample) {
  const double chord = std::hypot(e2.x - e1.x, e2.y - e1.y);
  const double s = std::max(r, 1.0);
  // Both ends coincide, so there is no chord direction; the point opposite the first end is used.
  if (chord <= 1e-9 * s) return {2 * cx - e1.x, 2 * cy - e1.y};
  const double mx = (e1.x + e2.x) / 2 - cx, my = (e1.y + e2.y) / 2 - cy;
  const double d = std::hypot(mx, my);
  double ux, uy;
  if (d > 1e-9 * s) {
    ux = mx / d;
    uy = my / d;
  } else {
    // The chord passes through the centre, so its midpoint gives no direction; the chord turned by
    // 90 degrees does.
    ux = -(e2.y - e1.y) / chord;
    uy = (e2.x - e1.x) / chord;
  }
  const PointF c1{cx + r * ux, cy + r * uy}, c2{cx - r * ux, cy - r * uy};
  if (!sample) return c1;
  const double vx = e2.x - e1.x, vy = e2.y - e1.y;
  // The signs of the two cross products tell on which side of the chord the sample and `c1` lie.
  // For the unit circle with ends (1, 0) and (0, 1), `c1` is about (0.71, 0.71); a sample at (-1,
  // 0) gives 2 against about -0.41, so the opposite point `c2` is returned.
  const double ss = vx * (sample->y - e1.y) - vy * (sample->x - e1.x);
  const double sc = vx * (c1.y - e1.y) - vy * (c1.x - e1.x);
  return ss * sc >= 0 ? c1 : c2;
}

// Gives a closed loop one form whatever its starting point and direction: the smallest sequence
// among its rotations both ways. Only positions holding the smallest cell need trying, because the
// smallest sequence must start with it. A loop of cells 3, 1, 2 tries 1, 2, 3 and 1, 3, 2 and
// keeps the first.
std::vector<Cell> canon_loop(const std::vector<Cell>& s) {
  const std::size_t n = s.size();
  if (n == 0) return {};
  const Cell lo = *std::min_element(s.begin(), s.end());
  std::vector<Cell> best, cand(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] != lo) continue;
    for (std::size_t k = 0; k < n; ++k) cand[k] = s[(i + k) % n];
    if (best.empty() || cand < best) best = cand;
    for (std::size_t k = 0; k < n; ++k) cand[k] = s[(i + n - k) % n];
    if (cand < best) best = cand;
  }
  return best;
}

// An entity made ready for comparison. Its coordinates already include the offset given to
// `prepare`, so old and new items can be compared directly.
struct Item {
  EntityPtr ent;
  char mode = 'o';  // o c i(circle) a t p f
  // The layout depends on the mode: a circle holds only its centre, an arc holds centre, both ends
  // and middle in that order, and a closed path leaves out the repeated first point. `verify`,
  // `grow_item` and `shape_key` rely on these positions.
  std::vector<PointF> pts;
  std::string text;
  double height = 0.0;
  double r = 0.0;
  std::string extra;
  std::string type;
  // Holds rounded positions and sizes; equal signatures count as the same figure without a further
  // check.
  std::string sig;
  // Holds only what must agree exactly, such as text content or point count, and no position.
  // `verify` relies on it, as it compares neither the text nor the extra text itself.
  std::string kind;
  // The anchor that places the item in a search grid: the insertion point of a text, the centre of
  // a circle or arc, otherwise the mean of the points.
  double ax = 0.0, ay = 0.0;
  // The folded layer name, left empty when layers are not compared, so that texts of different
  // layers can then pair.
  std::string lk;
};

// Divides by the number of points, so callers must rule out an empty list first.
PointF mean_of(const std::vector<PointF>& p) {
  double x = 0, y = 0;
  for (const auto& a : p) {
    x += a.x;
    y += a.y;
  }
  return {x / static_cast<double>(p.size()), y / static_cast<double>(p.size())};
}

// Turns an entity into an item, or gives nothing when it is skipped or has no usable position. The
// order of the branches matters: the path branch also takes unlisted types with two or more
// points, so texts, circles, arcs with a radius and fills have to be recognised before it.
std::optional<Item> prepare(const EntityPtr& ep, double inv, double tol, double dx, double dy, bool use_layer,
                            const SourceInfo* source) {
  if (!ep || is_skipped(*ep)) return std::nullopt;
  const DrawingEntity& e = *ep;
  Item it;
  it.ent = ep;
  it.type = upper_ascii(e.entity_type);
  const std::string& t = it.type;
  auto cell = [&](const PointF& p) { return Cell{q(p.x, inv), q(p.y, inv)}; };
  auto moved = [&](const PointF& p) { return PointF{num(p.x) + dx, num(p.y) + dy}; };
  std::string sig, kind;
  if (is_text_type(t)) {
    PointF p;
    if (!e.points.empty()) p = moved(e.points.front());
    else if (auto c = centroid_of(e)) p = moved(*c);
    else return std::nullopt;
    it.mode = 't';
    it.pts = {p};
    it.text = text::trim(e.text().text_content);
    it.height = num(e.text().text_height);
    it.ax = p.x;
    it.ay = p.y;
    sig = "T";
    put(sig, it.text);
    put(sig, cell(p));
    // Heights have their own, scaled tolerance, so the cell width here differs from that of the
    // positions.
    put(sig, q(it.height, 1.0 / (tol * TEXT_HEIGHT_TOL_RATIO)));
    kind = "T";
    put(kind, it.text);
  } else if (t == "CIRCLE") {
    PointF c;
    if (auto cc = centroid_of(e)) c = moved(*cc);
    else if (!e.points.empty()) c = moved(mean_of(e.points));
    else return std::nullopt;
    double r = num(e.arc().arc_r);
    // Without a stored radius it is worked out from the area, where 314.16 gives about 10, or else
    // from the distance between the centre and the first point.
    if (!(r > 0)) {
      const double a = num(e.area);
      if (a > 0) r = std::sqrt(a / M_PI);
      else if (!e.points.empty()) {
        const PointF p = moved(e.points.front());
        r = std::hypot(p.x - c.x, p.y - c.y);
      } else r = 0.0;
    }
    it.mode = 'i';
    it.pts = {c};
    it.r = r;
    it.ax = c.x;
    it.ay = c.y;
    sig = "Ci";
    put(sig, cell(c));
    put(sig, q(r, inv));
    // The radius stays out of the kind, because radii on either side of a cell boundary must still
    // meet in the tolerance stage.
    kind = "Ci";
  } else if (t == "ARC" && num(e.arc().arc_r) > 0) {
    const PointF c{num(e.arc().arc_cx) + dx, num(e.arc().arc_cy) + dy};
    const double r = num(e.arc().arc_r);
    PointF e1, e2;
    std::optional<PointF> sample;
    // Stored points take precedence over the angles. With three or more, the middle one shows
    // which way round the arc runs.
    if (e.points.size() >= 2) {
      e1 = moved(e.points.front());
      e2 = moved(e.points.back());
      if (e.points.size() >= 3) sample = moved(e.points[e.points.size() / 2]);
    } else {
      const double sa = num(e.arc().arc_sa) * M_PI / 180.0;
      double ea = num(e.arc().arc_ea) * M_PI / 180.0;
      // An arc across the zero angle needs its end raised by a full turn: 350° to 10° becomes 350°
      // to 370°, whose middle is 360° and not 180°.
      if (ea < sa) ea += 2 * M_PI;
      e1 = {c.x + r * std::cos(sa), c.y + r * std::sin(sa)};
      e2 = {c.x + r * std::cos(ea), c.y + r * std::sin(ea)};
      const double m = (sa + ea) / 2;
      sample = PointF{c.x + r * std::cos(m), c.y + r * std::sin(m)};
    }
    const PointF mid = arc_mid(c.x, c.y, r, e1, e2, sample);
    it.mode = 'a';
    it.pts = {c, e1, e2, mid};
    it.r = r;
    it.ax = c.x;
    it.ay = c.y;
    Cell a = cell(e1), b = cell(e2);
    // Sorting the end cells gives an arc the same signature whichever end it starts from.
    if (b < a) std::swap(a, b);
    sig = "Ca";
    put(sig, cell(c));
    put(sig, q(r, inv));
    put(sig, a);
    put(sig, b);
    // Two arcs can share centre, radius and both ends; only the middle tells them apart.
    put(sig, cell(mid));
    kind = "Ca";
  } else if (is_fill_type(t)) {
    std::vector<PointF> pts;
    for (const auto& p0 : e.points) {
      const PointF p = moved(p0);
      // Repeated corners are dropped wherever they occur, so a fill with three corners and the
      // last one given twice counts as three points.
      if (std::find(pts.begin(), pts.end(), p) == pts.end()) pts.push_back(p);
    }
    if (pts.empty()) return std::nullopt;
    it.mode = 'f';
    it.pts = pts;
    const PointF m = mean_of(pts);
    it.ax = m.x;
    it.ay = m.y;
    std::vector<Cell> cells;
    for (const auto& p : pts) cells.push_back(cell(p));
    // The order of a fill's corners is ignored: its cells are sorted and merged. The point count
    // goes in first, because distinct corners may share a cell.
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    sig = "F";
    put(sig, static_cast<long long>(pts.size()));
    for (const auto& c : cells) put(sig, c);
    kind = "F";
    put(kind, static_cast<long long>(pts.size()));
  } else if (is_line_type(t) || t == "ARC" || e.points.size() >= 2) {
    std::vector<PointF> pts;
    for (const auto& p0 : e.points) {
      const PointF p = moved(p0);
      // Only direct repeats are dropped; a path may return to an earlier point, and that point has
      // to stay.
      if (pts.empty() || !(pts.back() == p)) pts.push_back(p);
    }
    if (pts.empty()) return std::nullopt;
    bool closed = false;
    if (pts.size() >= 3) {
      // A millionth of the tolerance: this test finds a repeated start point, not ends that merely
      // lie close together.
      const double lim = tol * 1e-6;
      if (std::abs(pts.front().x - pts.back().x) <= lim && std::abs(pts.front().y - pts.back().y) <= lim) {
        pts.pop_back();
        // A path A, B, A loses its last point and stays an open line from A to B, since two points
        // enclose nothing.
        closed = pts.size() >= 3;
      } else {
        closed = is_closed_flag(e, source);
      }
    }
    it.mode = closed ? 'c' : 'o';
    it.pts = pts;
    const PointF m = mean_of(pts);
    it.ax = m.x;
    it.ay = m.y;
    std::vector<Cell> cells;
    for (const auto& p : pts) cells.push_back(cell(p));
    if (closed) {
      cells = canon_loop(cells);
    } else {
      // An open path drawn backwards is the same figure, so the smaller of the two directions is
      // used.
      std::vector<Cell> rev(cells.rbegin(), cells.rend());
      if (rev < cells) cells.swap(rev);
    }
    sig = closed ? "Lc" : "Lo";
    for (const auto& c : cells) put(sig, c);
    kind = closed ? "Lc" : "Lo";
    put(kind, static_cast<long long>(pts.size()));
  } else {
    // Reached by unlisted types with fewer than two points of their own. The order of the points
    // counts here, with no reversed form, and the source's extra points follow the entity's own.
    std::vector<PointF> pts;
    for (const auto& p : e.points) pts.push_back(moved(p));
    RawExtras ex = extras_of(e, t, source);
    for (const auto& p : ex.points) pts.push_back(moved(p));
    if (pts.empty()) return std::nullopt;
    it.mode = 'p';
    it.pts = pts;
    it.extra = ex.text;
    const PointF m = mean_of(pts);
    it.ax = m.x;
    it.ay = m.y;
    sig = "P";
    put(sig, t);
    for (const auto& p : pts) put(sig, cell(p));
    put(sig, ex.text);
    kind = "P";
    put(kind, t);
    put(kind, static_cast<long long>(pts.size()));
    put(kind, ex.text);
  }
  // The layer goes in front of both keys; with it only in the signature, the tolerance stage would
  // still match across layers.
  if (use_layer) {
    it.lk = casefold(e.layer);
    std::string pre;
    put(pre, it.lk);
    sig = pre + sig;
    kind = pre + kind;
  }
  it.sig = std::move(sig);
  it.kind = std::move(kind);
  return it;
}

// Tests each axis separately: with a tolerance of 1, a shift of 0.9 on both axes passes although
// the straight distance is about 1.27.
bool near(const PointF& a, const PointF& b, double t) {
  return std::abs(a.x - b.x) <= t && std::abs(a.y - b.y) <= t;
}

// Tells whether each point of `a` has some point of `b` within `t`. Cells as wide as `t` limit the
// search to the neighbours, and a shared key does no harm because `near` still decides. Several
// points of `a` may use the same point of `b`.
bool fill_covered(const std::vector<PointF>& a, const std::vector<PointF>& b, double t) {
  std::unordered_map<long long, std::vector<PointF>> grid;
  const double inv = 1.0 / t;
  auto key = [](long long x, long long y) { return x * 1000003LL ^ y; };
  for (const auto& p : b) grid[key(q(p.x, inv), q(p.y, inv))].push_back(p);
  for (const auto& p : a) {
    bool found = false;
    const long long cx = q(p.x, inv), cy = q(p.y, inv);
    for (int i = -1; i <= 1 && !found; ++i)
      for (int j = -1; j <= 1 && !found; ++j) {
        auto g = grid.find(key(cx + i, cy + j));
        if (g == grid.end()) continue;
        for (const auto& o : g->second)
          if (near(p, o, t)) {
            found = true;
            break;
          }
      }
    if (!found) return false;
  }
  return true;
}

// Compares the real coordinates of two items already known to have the same kind, hence the same
// mode. Circles and arcs also compare their radius and texts their height.
bool verify(const Item& a, const Item& b, double t, double ht) {
  const auto& P = a.pts;
  const auto& Q = b.pts;
  switch (a.mode) {
    case 'o': {
      if (P.size() != Q.size()) return false;
      const std::size_t n = P.size();
      bool fw = true, bw = true;
      // Follows both directions in one pass and stops as soon as neither can still fit.
      for (std::size_t k = 0; k < n && (fw || bw); ++k) {
        if (fw && !near(P[k], Q[k], t)) fw = false;
        if (bw && !near(P[k], Q[n - 1 - k], t)) bw = false;
      }
      return fw || bw;
    }
    case 'c': {
      if (P.size() != Q.size()) return false;
      const std::size_t n = P.size();
      // More than one point of `Q` may lie within the tolerance of `P[0]`, so a start that fails
      // must not end the search.
      for (std::size_t j = 0; j < n; ++j) {
        if (!near(P[0], Q[j], t)) continue;
        bool fw = true, bw = true;
        for (std::size_t k = 1; k < n && (fw || bw); ++k) {
          if (fw && !near(P[k], Q[(j + k) % n], t)) fw = false;
          if (bw && !near(P[k], Q[(j + n - k) % n], t)) bw = false;
        }
        if (fw || bw) return true;
      }
      return false;
    }
    case 't':
      return near(P[0], Q[0], t) && std::abs(a.height - b.height) <= ht;
    case 'i':
      return near(P[0], Q[0], t) && std::abs(a.r - b.r) <= t;
    case 'a':
      // The ends may be swapped, but the middle has to agree, which keeps complementary arcs
      // apart.
      return near(P[0], Q[0], t) && std::abs(a.r - b.r) <= t && near(P[3], Q[3], t) &&
             ((near(P[1], Q[1], t) && near(P[2], Q[2], t)) || (near(P[1], Q[2], t) && near(P[2], Q[1], t)));
    case 'f':
      // Checked both ways, because two points of one fill could otherwise lean on the same point
      // of the other and leave one of its corners unmatched.
      return P.size() == Q.size() && fill_covered(P, Q, t) && fill_covered(Q, P, t);
    case 'p':
      if (P.size() != Q.size()) return false;
      for (std::size_t k = 0; k < P.size(); ++k)
        if (!near(P[k], Q[k], t)) return false;
      return true;
  }
  return false;
}

void grow(std::optional<ToolBox>& box, double x0, double y0, double x1, double y1) {
  if (!box) {
    box = ToolBox{x0, y0, x1, y1};
    return;
  }
  (*box)[0] = std::min((*box)[0], x0);
  (*box)[1] = std::min((*box)[1], y0);
  (*box)[2] = std::max((*box)[2], x1);
  (*box)[3] = std::max((*box)[3], y1);
}

void grow_item(std::optional<ToolBox>& box, const Item& it) {
  if (it.mode == 'i') {
    const PointF c = it.pts[0];
    grow(box, c.x - it.r, c.y - it.r, c.x + it.r, c.y + it.r);
    return;
  }
  // An arc's centre is left out, as it can lie far from the drawn curve and would stretch the box.
  std::size_t from = it.mode == 'a' ? 1 : 0;
  for (std::size_t k = from; k < it.pts.size(); ++k) grow(box, it.pts[k].x, it.pts[k].y, it.pts[k].x, it.pts[k].y);
}

// Borrows the key string, so the string must outlive the grid and stay in place: the item vectors
// must not grow or be reordered while a grid exists. Keys are equal by content, not by address.
struct CellKey {
  const std::string* kind;
  long long x, y;
  bool operator==(const CellKey& o) const { return x == o.x && y == o.y && *kind == *o.kind; }
};
// Hashes the text behind the pointer, so that two items with equal keys at different addresses
// find each other.
struct CellKeyHash {
  std::size_t operator()(const CellKey& k) const {
    std::size_t h = std::hash<std::string>()(*k.kind);
    h ^= std::hash<long long>()(k.x) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<long long>()(k.y) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};

using CellGrid = std::unordered_map<CellKey, std::vector<std::size_t>, CellKeyHash>;
constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

// The free new entity of the 3 × 3 cells around (cx, cy) under `key` that
// `accept` takes and whose anchor is nearest to `a`'s; equal distances go to
// the one earlier in the new drawing. NONE when there is none.
template <class Accept>
std::size_t nearest_free(const CellGrid& grid, const std::string& key, long long cx, long long cy, const Item& a,
                         const std::vector<Item>& news, const std::vector<char>& taken, Accept accept) {
  std::size_t best = NONE;
  double best_d = 0;
  for (int di = -1; di <= 1; ++di)
    for (int dj = -1; dj <= 1; ++dj) {
      auto g = grid.find(CellKey{&key, cx + di, cy + dj});
      if (g == grid.end()) continue;
      for (std::size_t j : g->second) {
        // `accept` is asked before distances are compared, so a near candidate that fails cannot
        // hide a farther one that fits.
        if (taken[j] || !accept(news[j])) continue;
        const Item& b = news[j];
        // Squared distances rank the same as real ones, so no root is needed.
        const double d = (a.ax - b.ax) * (a.ax - b.ax) + (a.ay - b.ay) * (a.ay - b.ay);
        if (best == NONE || d < best_d || (d == best_d && j < best)) {
          best = j;
          best_d = d;
        }
      }
    }
  return best;
}

}  // namespace

std::optional<std::string> signature(const DrawingEntity& ent, double tol, bool use_layer, const SourceInfo* source) {
  check_tol(tol);
  // An empty owner with a raw pointer gives a shared pointer that never deletes the entity.
  // `prepare` only reads through it, and the item holding it ends with this call, so the caller's
  // object has to live only that long.
  auto ep = std::shared_ptr<DrawingEntity>(std::shared_ptr<DrawingEntity>{}, const_cast<DrawingEntity*>(&ent));
  auto it = prepare(ep, 1.0 / tol, tol, 0.0, 0.0, use_layer, source);
  if (!it) return std::nullopt;
  return it->sig;
}

// Matches old and new items one to one in three stages, each working on what the one before left
// over. Exact matches go first because they are cheap and leave fewer items for the grid searches.
DiffResult diff_entities(const Entities& old_ents, const Entities& new_ents, const DiffOptions& opt) {
  const auto t0 = std::chrono::steady_clock::now();
  const double tol = check_tol(opt.tol);
  const double inv = 1.0 / tol;
  const double dx = num(opt.offset.x), dy = num(opt.offset.y);
  std::vector<std::string> ignore;
  // Folded like the entity layers and sorted, as the binary search below requires.
  for (const auto& l : opt.ignore_layers) ignore.push_back(casefold(l));
  std::sort(ignore.begin(), ignore.end());
  ignore.erase(std::unique(ignore.begin(), ignore.end()), ignore.end());

  DiffResult res;
  DiffStats& st = res.stats;
  st.tol = tol;
  st.offset = {dx, dy};
  st.use_layer = opt.use_layer;
  st.ignore_layers = ignore;

  // Prepares one drawing and keeps its counters. Null pointers count nowhere, entities on ignored
  // layers go to `ignored`, and those skipped or without a position go to `skipped`.
  auto prep_all = [&](const Entities& ents, double ox, double oy, long long& skipped, long long& ignored) {
    std::vector<Item> out;
    out.reserve(ents.size());
    for (const auto& ep : ents) {
      if (!ep) continue;
      if (!ignore.empty() && std::binary_search(ignore.begin(), ignore.end(), casefold(ep->layer))) {
        // One that is not compared anyway leaves without being counted.
        if (!is_skipped(*ep)) ++ignored;
        continue;
      }
      if (is_skipped(*ep)) {
        ++skipped;
        continue;
      }
      auto it = prepare(ep, inv, tol, ox, oy, opt.use_layer, opt.source);
      if (!it) {
        ++skipped;
        continue;
      }
      out.push_back(std::move(*it));
    }
    return out;
  };
  // Only the new drawing is shifted, so from here on both lists use the old drawing's coordinates.
  std::vector<Item> olds = prep_all(old_ents, 0.0, 0.0, st.old_skipped, st.old_ignored);
  std::vector<Item> news = prep_all(new_ents, dx, dy, st.new_skipped, st.new_ignored);
  st.old_count = static_cast<long long>(olds.size());
  st.new_count = static_cast<long long>(news.size());

  // Stages 1 and 2 write `match`, while `taken` is set in every stage, so no new item is used
  // twice.
  std::vector<std::size_t> match(olds.size(), NONE);
  std::vector<char> taken(news.size(), 0);
  std::size_t taken_count = 0;

  // Stage 1: equal signatures.
  {
    // The keys are views into the items' signatures, so neither `news` nor `olds` may change while
    // these maps are in use.
    std::unordered_map<std::string_view, std::vector<std::size_t>> by_sig;
    by_sig.reserve(news.size());
    for (std::size_t j = 0; j < news.size(); ++j) by_sig[news[j].sig].push_back(j);
    // Counts how many new items of a signature are used up. With three equal old lines and two
    // equal new ones, the first two pair in order and the third goes on to the next stage.
    std::unordered_map<std::string_view, std::size_t> cursor;
    for (std::size_t i = 0; i < olds.size(); ++i) {
      auto f = by_sig.find(olds[i].sig);
      if (f == by_sig.end()) continue;
      std::size_t& c = cursor[olds[i].sig];
      if (c < f->second.size()) {
        match[i] = f->second[c++];
        taken[match[i]] = 1;
        ++taken_count;
        ++st.same_exact;
      }
    }
  }
  // The small surplus keeps a difference of exactly the tolerance from failing through rounding.
  const double t = tol * (1 + EPS);
  const double ht = tol * TEXT_HEIGHT_TOL_RATIO * (1 + EPS);
  // Stage 2: within the tolerance, among the 3 × 3 cells around the anchor.
  if (st.same_exact < static_cast<long long>(olds.size()) && taken_count < news.size()) {
    CellGrid grid;
    for (std::size_t j = 0; j < news.size(); ++j)
      if (!taken[j]) grid[CellKey{&news[j].kind, q(news[j].ax, inv), q(news[j].ay, inv)}].push_back(j);
    for (std::size_t i = 0; i < olds.size(); ++i) {
      if (match[i] != NONE) continue;
      const Item& a = olds[i];
      // For items whose points match one by one, points moved by at most the tolerance also move
      // their mean by no more than that, so the partner's anchor is sought in this cell and its
      // neighbours.
      const long long cx = q(a.ax, inv), cy = q(a.ay, inv);
      const std::size_t best = nearest_free(grid, a.kind, cx, cy, a, news, taken, [&](const Item& b) {
        if (a.mode == 'f' && (std::abs(q(b.ax, inv) - cx) > 1 || std::abs(q(b.ay, inv) - cy) > 1)) return false;
        return verify(a, b, t, ht);
      });
      if (best != NONE) {
        match[i] = best;
        taken[best] = 1;
        ++taken_count;
        ++st.same_within_tol;
      }
    }
  }
  // Stage 3: texts whose content changed near their old place.
  std::vector<char> paired_old(olds.size(), 0);
  {
    // A wider radius than before, with cells to match. Changed texts cannot have met in stage 2,
    // because the kind of a text contains its content.
    const double r = tol * TEXT_PAIR_FACTOR;
    const double rinv = 1.0 / r;
    const double rt = r * (1 + EPS);
    bool any_old = false;
    for (std::size_t i = 0; i < olds.size(); ++i)
      if (match[i] == NONE && olds[i].mode == 't') any_old = true;
    if (any_old) {
      CellGrid grid;
      for (std::size_t j = 0; j < news.size(); ++j)
        if (!taken[j] && news[j].mode == 't')
          grid[CellKey{&news[j].lk, q(news[j].ax, rinv), q(news[j].ay, rinv)}].push_back(j);
      for (std::size_t i = 0; i < olds.size(); ++i) {
        if (match[i] != NONE || olds[i].mode != 't') continue;
        const Item& a = olds[i];
        const long long cx = q(a.ax, rinv), cy = q(a.ay, rinv);
        const std::size_t best = nearest_free(grid, a.lk, cx, cy, a, news, taken, [&](const Item& b) {
          // The content must differ here. A text with the same content moved beyond the tolerance
          // is therefore reported as removed and added, not as changed.
          return b.text != a.text && std::abs(a.ax - b.ax) <= rt && std::abs(a.ay - b.ay) <= rt;
        });
        if (best != NONE) {
          taken[best] = 1;
          // Kept apart from `match`, so that the pair is not listed as removed.
          paired_old[i] = 1;
          res.changed_text.emplace_back(a.ent, news[best].ent);
        }
      }
    }
  }
  for (std::size_t j = 0; j < news.size(); ++j)
    if (!taken[j]) res.added.push_back(news[j].ent);
  for (std::size_t i = 0; i < olds.size(); ++i)
    if (match[i] == NONE && !paired_old[i]) res.removed.push_back(olds[i].ent);
  // The box covers matched items too; its diagonal later sets the default gap between change
  // places.
  for (const auto& it : olds) grow_item(st.bbox, it);
  for (const auto& it : news) grow_item(st.bbox, it);

  st.same = st.same_exact + st.same_within_tol;
  res.same = st.same;
  st.added = static_cast<long long>(res.added.size());
  st.removed = static_cast<long long>(res.removed.size());
  st.changed_text = static_cast<long long>(res.changed_text.size());
  st.elapsed_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return res;
}

// ---------------------------------------------------------------------------
// Offset estimate.

namespace {

// Takes a copy because it sorts. An even count gives the mean of the middle two: 1, 2, 4, 9 gives
// 3.
double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// Describes an item without its position, so that the same shape gets the same key before and
// after a shift, and puts its reference point into `anchor`. Only differences of coordinates,
// sizes and counts may enter the key.
std::optional<std::string> shape_key(const Item& it, double inv, double tol, PointF& anchor) {
  std::string k;
  // Sets `anchor` to the middle of the box as a side effect and returns width and height.
  auto box_mid = [&]() {
    double x0 = it.pts[0].x, x1 = x0, y0 = it.pts[0].y, y1 = y0;
    for (const auto& p : it.pts) {
      x0 = std::min(x0, p.x);
      x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y);
      y1 = std::max(y1, p.y);
    }
    anchor = {(x0 + x1) / 2, (y0 + y1) / 2};
    return std::array<double, 2>{x1 - x0, y1 - y0};
  };
  switch (it.mode) {
    case 't':
      k = "T";
      put(k, it.text);
      put(k, q(it.height, 1.0 / (tol * TEXT_HEIGHT_TOL_RATIO)));
      anchor = it.pts[0];
      return k;
    case 'i':
      k = "C";
      put(k, q(it.r, inv));
      anchor = it.pts[0];
      return k;
    case 'a':
      k = "A";
      put(k, q(it.r, inv));
      // The vector from the centre to the middle tells which way the arc faces, and it does not
      // change when the arc is moved.
      put(k, q(it.pts[3].x - it.pts[0].x, inv));
      put(k, q(it.pts[3].y - it.pts[0].y, inv));
      anchor = it.pts[0];
      return k;
    case 'p':
      // Entities of this mode take no part in the vote.
      return std::nullopt;
    default:
      break;
  }
  if (it.mode == 'o' && it.pts.size() == 2) {
    double vx = it.pts[1].x - it.pts[0].x, vy = it.pts[1].y - it.pts[0].y;
    // Makes the key independent of the drawing direction: a line with the vector (-3, 1) is stored
    // as (3, -1).
    if (vx < 0 || (vx == 0 && vy < 0)) {
      vx = -vx;
      vy = -vy;
    }
    box_mid();
    k = "L2";
    put(k, q(vx, inv));
    put(k, q(vy, inv));
    return k;
  }
  const auto wh = box_mid();
  double per = 0.0;
  // A fill's points are treated as unordered, so a length along them would mean nothing; it stays
  // 0.
  if (it.mode != 'f') {
    for (std::size_t i = 1; i < it.pts.size(); ++i)
      per += std::hypot(it.pts[i].x - it.pts[i - 1].x, it.pts[i].y - it.pts[i - 1].y);
    // A closed path does not store its start twice, so the closing edge is added separately.
    if (it.mode == 'c')
      per += std::hypot(it.pts.front().x - it.pts.back().x, it.pts.front().y - it.pts.back().y);
  }
  k.assign(1, it.mode);
  put(k, static_cast<long long>(it.pts.size()));
  put(k, q(wh[0], inv));
  put(k, q(wh[1], inv));
  put(k, q(per, inv));
  return k;
}

std::unordered_map<std::string, std::vector<PointF>> anchor_table(const Entities& ents, double inv, double tol,
                                                                  const SourceInfo* source) {
  std::unordered_map<std::string, std::vector<PointF>> out;
  for (const auto& ep : ents) {
    // Uses neither an offset nor layers, so a figure moved to another layer can still vote.
    auto it = prepare(ep, inv, tol, 0.0, 0.0, false, source);
    if (!it) continue;
    PointF a;
    auto k = shape_key(*it, inv, tol, a);
    if (!k) continue;
    out[*k].push_back(a);
  }
  return out;
}

}  // namespace

// Each old and new anchor with the same shape key votes for the shift between them. Wrong pairs
// scatter while the true shift collects votes, so the fullest neighbourhood of cells wins. Without
// any vote the default estimate is returned.
OffsetEstimate estimate_offset(const Entities& old_ents, const Entities& new_ents, double tol,
                               const SourceInfo* source) {
  check_tol(tol);
  const double inv = 1.0 / tol;
  const auto ot = anchor_table(old_ents, inv, tol, source);
  const auto nt = anchor_table(new_ents, inv, tol, source);
  struct Vote {
    double x, y, w;
    Cell c;
  };
  std::vector<Vote> votes;
  for (const auto& [key, oa] : ot) {
    auto f = nt.find(key);
    if (f == nt.end()) continue;
    const auto& na = f->second;
    // The votes of a key grow with the product of both counts, so very common shapes are left out.
    if (oa.size() > OFFSET_MAX_PER_KEY || na.size() > OFFSET_MAX_PER_KEY) continue;
    // Makes a key's total weight the smaller of its two counts: 2 old and 4 new anchors cast 8
    // votes of 1/4, together 2, the number of pairs that can be real.
    const double w = 1.0 / static_cast<double>(std::max(oa.size(), na.size()));
    for (const auto& o : oa)
      for (const auto& n : na) {
        const double vx = o.x - n.x, vy = o.y - n.y;
        votes.push_back({vx, vy, w, {q(vx, inv), q(vy, inv)}});
      }
  }
  if (votes.empty()) return {};
  std::map<Cell, double> hist;
  for (const auto& v : votes) hist[v.c] += v.w;
  // Sums the 3 × 3 cells around `c`, so that a shift near a cell boundary does not lose by having
  // its votes split.
  auto neigh = [&](const Cell& c) {
    double s = 0;
    for (int i = -1; i <= 1; ++i)
      for (int j = -1; j <= 1; ++j) {
        auto f = hist.find({c.first + i, c.second + j});
        if (f != hist.end()) s += f->second;
      }
    return s;
  };
  std::vector<std::pair<Cell, double>> nw;
  nw.reserve(hist.size());
  for (const auto& [c, w] : hist) nw.emplace_back(c, neigh(c));
  // std::map order is the smaller cell first, so a strict comparison keeps ties there.
  std::size_t best = 0;
  for (std::size_t i = 1; i < nw.size(); ++i) {
    const double a = nw[i].second, b = nw[best].second;
    // With equal sums the cell with more weight of its own wins.
    if (a > b || (a == b && hist[nw[i].first] > hist[nw[best].first])) best = i;
  }
  const Cell pc = nw[best].first;
  const double peak = nw[best].second;
  double second = 0.0;
  // The runner-up is sought more than two cells away, because nearer sums share cells with the
  // peak and would make any clear result look doubtful.
  for (const auto& [c, w] : nw)
    if (std::abs(c.first - pc.first) > 2 || std::abs(c.second - pc.second) > 2) second = std::max(second, w);
  // The median of the unrounded votes gives a shift finer than one cell and is little affected by
  // stray votes.
  std::vector<double> xs, ys;
  for (const auto& v : votes)
    if (std::abs(v.c.first - pc.first) <= 1 && std::abs(v.c.second - pc.second) <= 1) {
      xs.push_back(v.x);
      ys.push_back(v.y);
    }
  // High only when the peak stands alone and has enough weight. A peak of 10 and a runner-up of 2
  // give 0.8, which is reduced further if the peak lies below the full support.
  double score = peak > 0 ? (1.0 - second / peak) * std::min(1.0, peak / OFFSET_FULL_SUPPORT) : 0.0;
  score = std::clamp(score, 0.0, 1.0);
  return {median(xs), median(ys), score};
}

// ---------------------------------------------------------------------------
// Shapes of changes and change places.

double text_width_factor(const std::string& content) {
  // Empty content still counts as one character wide, so its box keeps a width when the text has a
  // height.
  if (content.empty()) return 1.0;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(content);
  double w = 0.0;
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    const int ea = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    // Widths are in multiples of the text height: one wide and one narrow character give 1.6.
    w += (ea == U_EA_WIDE || ea == U_EA_FULLWIDTH) ? 1.0 : 0.6;
    // Characters outside the basic plane take two units; stepping by the real length keeps them
    // from counting twice.
    i += U16_LENGTH(c);
  }
  return w;
}

// Gives the outline and box of a changed entity, shifted by (dx, dy). The box stays empty when the
// entity has no position, and callers must check for that.
ChangeGeom change_geom(const DrawingEntity& ent, double dx, double dy, const SourceInfo* source) {
  ChangeGeom g;
  const std::string t = upper_ascii(ent.entity_type);
  auto box_of = [](const PointList& pts) {
    std::optional<ToolBox> b;
    for (const auto& p : pts) grow(b, p.x, p.y, p.x, p.y);
    return b;
  };
  if (is_text_type(t)) {
    PointF p;
    if (!ent.points.empty()) p = ent.points.front();
    else if (auto c = centroid_of(ent)) p = *c;
    else return g;
    p = {num(p.x) + dx, num(p.y) + dy};
    const double h = std::max(0.0, num(ent.text().text_height));
    const double w = h * text_width_factor(text::trim(ent.text().text_content));
    const double a = num(ent.text().text_rotation) * M_PI / 180.0;
    const double ca = std::cos(a), sa = std::sin(a);
    PointList poly;
    // The corners are turned around the insertion point, so the box follows rotated text. The
    // width is an estimate from the characters.
    for (auto [x, y] : {std::pair{0.0, 0.0}, {w, 0.0}, {w, h}, {0.0, h}})
      poly.push_back({p.x + x * ca - y * sa, p.y + x * sa + y * ca});
    g.bbox = box_of(poly);
    poly.push_back(poly.front());
    g.polylines.push_back(std::move(poly));
    return g;
  }
  PointList pts;
  for (const auto& p : ent.points) pts.push_back({num(p.x) + dx, num(p.y) + dy});
  RawExtras ex = extras_of(ent, t, source);
  for (const auto& p : ex.points) pts.push_back({num(p.x) + dx, num(p.y) + dy});
  // With no points at all, the centroid alone becomes a path of one point, which `cluster_changes`
  // handles separately.
  if (pts.empty()) {
    auto c = centroid_of(ent);
    if (!c) return g;
    pts.push_back({c->x + dx, c->y + dy});
  }
  const bool closed = is_fill_type(t) || t == "CIRCLE" || is_closed_flag(ent, source);
  g.bbox = box_of(pts);
  // Repeats the first point so that the closing edge is drawn and also marked when clustering; the
  // box was taken before and does not change.
  if (closed && pts.size() >= 3 && !(pts.front() == pts.back())) pts.push_back(pts.front());
  g.polylines.push_back(std::move(pts));
  return g;
}

// Groups changes that lie close together. Each change marks the grid cells around its lines,
// widened by about half the gap, and changes that mark a common cell are joined. Joining carries
// on through neighbours, so a long chain of close changes becomes one place.
std::vector<ChangePlace> cluster_changes(const DiffResult& result, std::optional<double> gap_in,
                                         const SourceInfo* source) {
  const double dx = num(result.stats.offset.x), dy = num(result.stats.offset.y);
  struct Change {
    int kind;  // 0 added, 1 removed, 2 changed text
    std::size_t index;
    std::vector<PointList> polys;
    ToolBox box;
  };
  std::vector<Change> ch;
  for (std::size_t i = 0; i < result.added.size(); ++i) {
    // Added entities still have their own drawing's coordinates and need the offset; removed ones
    // are already in the old drawing's.
    auto g = change_geom(*result.added[i], dx, dy, source);
    if (g.bbox) ch.push_back({0, i, std::move(g.polylines), *g.bbox});
  }
  for (std::size_t i = 0; i < result.removed.size(); ++i) {
    auto g = change_geom(*result.removed[i], 0, 0, source);
    if (g.bbox) ch.push_back({1, i, std::move(g.polylines), *g.bbox});
  }
  for (std::size_t i = 0; i < result.changed_text.size(); ++i) {
    auto a = change_geom(*result.changed_text[i].first, 0, 0, source);
    auto b = change_geom(*result.changed_text[i].second, dx, dy, source);
    // The box and lines cover both the old and the new text, so either one can join the change to
    // a neighbour.
    std::optional<ToolBox> box = a.bbox;
    if (b.bbox) grow(box, (*b.bbox)[0], (*b.bbox)[1], (*b.bbox)[2], (*b.bbox)[3]);
    if (!box) continue;
    for (auto& p : b.polylines) a.polylines.push_back(std::move(p));
    ch.push_back({2, i, std::move(a.polylines), *box});
  }
  if (ch.empty()) return {};
  std::optional<ToolBox> frame = result.stats.bbox;
  if (!frame)
    for (const auto& c : ch) grow(frame, c.box[0], c.box[1], c.box[2], c.box[3]);
  const double diag = std::hypot((*frame)[2] - (*frame)[0], (*frame)[3] - (*frame)[1]);
  double gap;
  if (gap_in) {
    // A given gap that is negative or not finite becomes 0, which joins only changes that touch or
    // nearly touch.
    gap = std::isfinite(*gap_in) && *gap_in > 0 ? *gap_in : 0.0;
  } else {
    gap = DEFAULT_GAP_RATIO * diag;
    // A drawing with no extent gives a gap of 0 here, so the tolerance is used, or 1 if there is
    // none.
    if (!(gap > 0)) {
      const double st = num(result.stats.tol);
      gap = st > 0 ? st : 1.0;
    }
  }
  // The lower bounds keep the grid to about 1024 cells along the diagonal and the cell width above
  // zero when the gap is 0.
  double c = std::max({gap, diag / 1024.0, 1e-9 * std::max(1.0, diag)});
  // `L` is the total line length and `N` the number of points; together they estimate how many
  // marks the chosen step will need.
  double L = 0, N = 0;
  for (const auto& x : ch)
    for (const auto& p : x.polys) {
      N += static_cast<double>(p.size());
      for (std::size_t k = 1; k < p.size(); ++k) L += std::hypot(p[k].x - p[k - 1].x, p[k].y - p[k - 1].y);
    }
  double s, e;
  // Doubles the cell width until the work fits the budget or a cell is far larger than the
  // drawing. With gap 10 and width 10 the step is 5, the reach 7.5, and one mark touches at most 3
  // × 3 cells. Wider cells save time but may join changes somewhat farther apart than the gap.
  for (;;) {
    s = c / 2;
    e = gap / 2 + s / 2;
    const double k = std::pow(std::ceil(2 * e / c) + 1, 2);
    if ((L / s + N) * k <= CLUSTER_BUDGET || c >= 4 * std::max({diag, gap, 1.0})) break;
    c *= 2;
  }
  std::vector<std::size_t> parent(ch.size());
  std::iota(parent.begin(), parent.end(), 0);
  // Finds the representative of a group and shortens the path on the way, so later lookups stay
  // quick.
  auto find = [&](std::size_t x) {
    while (parent[x] != x) {
      parent[x] = parent[parent[x]];
      x = parent[x];
    }
    return x;
  };
  struct CellHash {
    std::size_t operator()(const Cell& k) const {
      return std::hash<long long>()(k.first) * 1000003u ^ std::hash<long long>()(k.second);
    }
  };
  // Remembers the first change to mark each cell; a later one marking the same cell is merged with
  // that change's group.
  std::unordered_map<Cell, std::size_t, CellHash> owner;
  for (std::size_t ci = 0; ci < ch.size(); ++ci) {
    // Collected per change first, so that overlapping marks along one line reach `owner` only
    // once.
    std::unordered_set<Cell, CellHash> cells;
    auto mark = [&](double px, double py) {
      const long long x0 = static_cast<long long>(std::floor((px - e) / c));
      const long long x1 = static_cast<long long>(std::floor((px + e) / c));
      const long long y0 = static_cast<long long>(std::floor((py - e) / c));
      const long long y1 = static_cast<long long>(std::floor((py + e) / c));
      for (long long ix = x0; ix <= x1; ++ix)
        for (long long iy = y0; iy <= y1; ++iy) cells.insert({ix, iy});
    };
    for (const auto& p : ch[ci].polys) {
      if (p.empty()) continue;
      // A path of one point is treated as a segment of no length, so that it still gets marked.
      const std::size_t segs = p.size() == 1 ? 1 : p.size() - 1;
      for (std::size_t k = 0; k < segs; ++k) {
        const PointF a = p[k], b = p.size() == 1 ? p[0] : p[k + 1];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        const long long ns = std::max(1LL, static_cast<long long>(std::ceil(len / s)));
        for (long long m = 0; m <= ns; ++m) {
          const double f = static_cast<double>(m) / static_cast<double>(ns);
          mark(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f);
        }
      }
    }
    for (const auto& cell : cells) {
      auto [it, fresh] = owner.emplace(cell, ci);
      if (fresh) continue;
      const std::size_t ra = find(ci), rb = find(it->second);
      if (ra != rb) parent[ra] = rb;
    }
  }
  std::map<std::size_t, std::vector<std::size_t>> groups;
  // Keeps groups in the order of their first change, since the map is sorted by representative and
  // that depends on how the merges went.
  std::vector<std::size_t> order;
  for (std::size_t ci = 0; ci < ch.size(); ++ci) {
    const std::size_t r = find(ci);
    if (!groups.count(r)) order.push_back(r);
    groups[r].push_back(ci);
  }
  std::vector<ChangePlace> places;
  for (std::size_t r : order) {
    ChangePlace pl;
    std::optional<ToolBox> box;
    for (std::size_t ci : groups[r]) {
      const Change& x = ch[ci];
      grow(box, x.box[0], x.box[1], x.box[2], x.box[3]);
      if (x.kind == 0) {
        ++pl.added;
        pl.added_items.push_back(result.added[x.index]);
      } else if (x.kind == 1) {
        ++pl.removed;
        pl.removed_items.push_back(result.removed[x.index]);
      } else {
        ++pl.changed_text;
        pl.changed_text_items.push_back(result.changed_text[x.index]);
      }
    }
    pl.count = static_cast<long long>(groups[r].size());
    pl.bbox = *box;
    // The offset was added to new coordinates, so subtracting it gives the same box in the new
    // drawing.
    pl.bbox_new = {pl.bbox[0] - dx, pl.bbox[1] - dy, pl.bbox[2] - dx, pl.bbox[3] - dy};
    places.push_back(std::move(pl));
  }
  // Most changes first, then the larger box, then the left and lower one; the stable sort keeps
  // the earlier order for complete ties.
  std::stable_sort(places.begin(), places.end(), [](const ChangePlace& a, const ChangePlace& b) {
    if (a.count != b.count) return a.count > b.count;
    const double aa = (a.bbox[2] - a.bbox[0]) * (a.bbox[3] - a.bbox[1]);
    const double ba = (b.bbox[2] - b.bbox[0]) * (b.bbox[3] - b.bbox[1]);
    if (aa != ba) return aa > ba;
    if (a.bbox[0] != b.bbox[0]) return a.bbox[0] < b.bbox[0];
    return a.bbox[1] < b.bbox[1];
  });
  return places;
}

// ---------------------------------------------------------------------------
// Measurement rows and the summary.

std::optional<double> to_area(const std::string& text0) {
  std::string s;
  for (char ch : text0)
    if (ch != ',') s += ch;
  if (text::trim(s).empty()) return std::nullopt;
  auto v = text::parse_decimal(s);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// Pairs old and new rows with equal keys in the order they appear: the second "A" of the old table
// meets the second "A" of the new one. Old rows come first in the result, then the new rows left
// over.
std::vector<MeasureDiffRow> diff_measurements(const std::vector<MeasureRow>& old_rows,
                                              const std::vector<MeasureRow>& new_rows, MeasureKey key,
                                              double tol_m2) {
  auto key_of = [&](const MeasureRow& r) {
    // Both parts are length-prefixed, so group "a" with label "bc" cannot be mistaken for group
    // "ab" with label "c".
    std::string k;
    if (key == MeasureKey::Group || key == MeasureKey::GroupLabel) put(k, r.group);
    if (key == MeasureKey::Label || key == MeasureKey::GroupLabel) put(k, r.label);
    return k;
  };
  auto area = [](const std::optional<double>& a) -> std::optional<double> {
    if (a && std::isfinite(*a)) return a;
    return std::nullopt;
  };
  // The tiny constant keeps rounding noise from counting as a change when the tolerance is 0.
  const double tol = std::abs(tol_m2) * (1 + EPS) + 1e-12;
  std::unordered_map<std::string, std::vector<std::size_t>> by_key;
  for (std::size_t j = 0; j < new_rows.size(); ++j) by_key[key_of(new_rows[j])].push_back(j);
  std::unordered_map<std::string, std::size_t> cursor;
  std::vector<char> taken(new_rows.size(), 0);
  std::vector<MeasureDiffRow> out;
  for (const auto& o : old_rows) {
    const std::string k = key_of(o);
    auto f = by_key.find(k);
    std::size_t& c = cursor[k];
    MeasureDiffRow row;
    row.old_m2 = area(o.area_m2);
    row.old_group = o.group;
    if (f != by_key.end() && c < f->second.size()) {
      const MeasureRow& n = new_rows[f->second[c]];
      taken[f->second[c++]] = 1;
      // A paired row shows the new label and group; `old_group` keeps the earlier group, so a move
      // between groups can be seen.
      row.label = n.label;
      row.group = n.group;
      row.new_m2 = area(n.area_m2);
      if (row.old_m2 && row.new_m2) {
        row.delta_m2 = *row.new_m2 - *row.old_m2;
        row.status = std::abs(*row.delta_m2) <= tol ? STATUS_SAME : STATUS_CHANGED;
      } else {
        // Two rows that both lack an area count as the same. If only one has an area the row is
        // changed, but no difference can be given.
        row.status = (!row.old_m2 && !row.new_m2) ? STATUS_SAME : STATUS_CHANGED;
      }
    } else {
      row.label = o.label;
      row.group = o.group;
      row.status = STATUS_REMOVED;
      if (row.old_m2) row.delta_m2 = -*row.old_m2;
    }
    out.push_back(std::move(row));
  }
  for (std::size_t j = 0; j < new_rows.size(); ++j) {
    if (taken[j]) continue;
    MeasureDiffRow row;
    row.label = new_rows[j].label;
    row.group = new_rows[j].group;
    row.new_m2 = area(new_rows[j].area_m2);
    // The whole new area is the difference, and it stays empty when the row has no area.
    row.delta_m2 = row.new_m2;
    row.status = STATUS_ADDED;
    out.push_back(std::move(row));
  }
  return out;
}

// Puts the result into one line. The number of places is mentioned only when there are differences
// and the caller passes a list that is not empty.
std::string summary_text(const DiffResult& result, const std::vector<ChangePlace>* places) {
  const FixedStyle th{true, false};
  const auto a = static_cast<long long>(result.added.size());
  const auto r = static_cast<long long>(result.removed.size());
  const auto c = static_cast<long long>(result.changed_text.size());
  std::string out;
  if (a == 0 && r == 0 && c == 0) {
    out = "違いは見つかりませんでした（同じ図形 " + format_int(result.same, th) + " 件）";
  } else {
    out = "追加 " + format_int(a, th) + " 件・削除 " + format_int(r, th) + " 件・文字の変更 " + format_int(c, th) +
          " 件（同じ図形 " + format_int(result.same, th) + " 件）";
    if (places && !places->empty())
      out += "・変更箇所 " + format_int(static_cast<long long>(places->size()), th) + " か所";
  }
  const double dx = num(result.stats.offset.x), dy = num(result.stats.offset.y);
  // Compared with exactly zero, so even a shift that prints as 0.0 is mentioned.
  if (dx != 0.0 || dy != 0.0) {
    const FixedStyle sg{true, true};
    out += "。新図面は原点のずれ（x " + format_fixed(dx, 1, sg) + "・y " + format_fixed(dy, 1, sg) + "）を補正して比べました";
  }
  return out;
}

}  // namespace korvane::drawing_compare
