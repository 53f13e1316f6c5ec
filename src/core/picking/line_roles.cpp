#include "core/picking/line_roles.h"

#include "core/conversion/curve_functions.h"
#include "core/figures/area_math.h"
#include "core/geometry/disjoint_sets.h"
#include "core/learning/learning_vocabulary.h"
#include "core/picking/partition_lines.h"
#include "core/text/unicode_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <numbers>
#include <unordered_map>

namespace korvane {

namespace {

constexpr double kPi = std::numbers::pi;

// Real-size limits of the rules (mm).
constexpr double ROLE_WALL_MIN_MM = 90.0;     // thinnest wall band (rims of tubs and counters are thinner)
constexpr double ROLE_WALL_MAX_MM = 350.0;    // thickest wall band
constexpr double ROLE_WALL_OVERLAP_MM = 300.0;
constexpr double ROLE_WALL_NETWORK_MM = 2500.0;  // a wall network spans at least this
constexpr double ROLE_PATTERN_MAX_MM = 1000.0;   // widest spacing of a pattern family
constexpr double ROLE_OPENING_MAX_MM = 3000.0;   // widest opening closed at the wall face
constexpr double ROLE_JOIN_MIN_MM = 900.0;       // shortest single-line partition
constexpr double ROLE_FIXTURE_DEPTH_MM = 750.0;  // deepest counter, shelf or tub front along a wall


double dist(PointF a, PointF b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)); }

bool is_line_work(const DrawingEntity& e) {
  return e.entity_type == "LINE" || e.entity_type == "LWPOLYLINE" || e.entity_type == "POLYLINE";
}

// A door swing drawn as an arc of the continuous line work (read by its
// centre and radius, not its points).
bool is_swing(const DrawingEntity& e) {
  return e.entity_type == "ARC" && !e.deleted && !e.is_composed && !e.is_noise && e.layer != "PELMORA_REGION" &&
         !_is_noncontinuous_linetype(e.linetype.str());
}

struct Seg {
  PointF a, b;
  std::uint32_t ent = 0;  // index into the figure list
  InternedString layer;
  double len = 0.0;
  int bucket = 0;  // direction in half degrees, [0, 360)
  double off = 0.0;
  double s0 = 0.0, s1 = 0.0;
  bool pattern = false;
  bool paired = false;
  bool bounding = false;
  bool wall_layer = false;
};

struct Key3 {
  std::int64_t a, b, c;
  bool operator==(const Key3&) const = default;
};
struct Key3Hash {
  std::size_t operator()(const Key3& k) const {
    std::uint64_t h = static_cast<std::uint64_t>(k.a) * 0x9E3779B97F4A7C15ULL;
    h ^= static_cast<std::uint64_t>(k.b) + 0x7F4A7C159E3779B9ULL + (h << 6) + (h >> 2);
    h ^= static_cast<std::uint64_t>(k.c) + 0x94D049BB133111EBULL + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
  }
};

std::int64_t cell(double v, double size) { return static_cast<std::int64_t>(std::floor(v / size)); }

PointF dir_of(int bucket) {
  const double t = bucket * 0.5 * kPi / 180.0;
  return {std::cos(t), std::sin(t)};
}

double overlap(const Seg& s, const Seg& t) { return std::min(s.s1, t.s1) - std::max(s.s0, t.s0); }

std::uint64_t key_of(std::int64_t a, std::int64_t b, std::int64_t c = 0) {
  return Key3Hash{}(Key3{a, b, c});
}

// Items filed under keys, sorted once: which items a key holds.
class KeyIndex {
 public:
  void add(std::uint64_t key, std::uint32_t item) { items_.emplace_back(key, item); }
  void seal() { std::sort(items_.begin(), items_.end()); }
  template <class F>
  void at(std::uint64_t key, F&& f) const {
    auto it = std::lower_bound(items_.begin(), items_.end(), std::pair<std::uint64_t, std::uint32_t>{key, 0});
    for (; it != items_.end() && it->first == key; ++it) f(it->second);
  }

 private:
  std::vector<std::pair<std::uint64_t, std::uint32_t>> items_;
};

// End points on a grid of `tol`: which segments end within `tol` of a point.
class EndGrid {
 public:
  EndGrid(const std::vector<Seg>& segs, double tol) : segs_(segs), tol_(tol) {}
  void add(std::uint32_t i) {
    for (const PointF& p : {segs_[i].a, segs_[i].b}) index_.add(key_of(cell(p.x, tol_), cell(p.y, tol_)), i);
  }
  void seal() { index_.seal(); }
  template <class F>
  void at(PointF p, F&& f) const {
    const std::int64_t cx = cell(p.x, tol_), cy = cell(p.y, tol_);
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
      for (std::int64_t dy = -1; dy <= 1; ++dy) {
        index_.at(key_of(cx + dx, cy + dy), [&](std::uint32_t j) {
          const Seg& s = segs_[j];
          if (dist(s.a, p) <= tol_ || dist(s.b, p) <= tol_) f(j);
        });
      }
    }
  }

 private:
  const std::vector<Seg>& segs_;
  double tol_;
  KeyIndex index_;
};

// A uniform grid over segment boxes.
class BoxGrid {
 public:
  BoxGrid(const BBox& extent, std::size_t n) : ext_(extent) {
    const double w = std::max(extent.max_x - extent.min_x, 1.0), h = std::max(extent.max_y - extent.min_y, 1.0);
    size_ = std::max(std::sqrt(w * h / std::max<std::size_t>(n, 1)) * 2.0, 1e-6);
    nx_ = std::clamp(static_cast<int>(w / size_) + 1, 1, 1024);
    ny_ = std::clamp(static_cast<int>(h / size_) + 1, 1, 1024);
    size_ = std::max(w / nx_, h / ny_) * 1.0000001;
    cells_.resize(static_cast<std::size_t>(nx_) * ny_);
  }
  void add(std::uint32_t i, PointF a, PointF b) {
    const auto [x0, y0, x1, y1] = range(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
    for (int x = x0; x <= x1; ++x)
      for (int y = y0; y <= y1; ++y) cells_[static_cast<std::size_t>(x) * ny_ + y].push_back(i);
  }
  template <class F>
  void query(double qx0, double qy0, double qx1, double qy1, F&& f) const {
    if (qx1 < ext_.min_x || qy1 < ext_.min_y || qx0 > ext_.max_x || qy0 > ext_.max_y) return;
    const auto [x0, y0, x1, y1] = range(qx0, qy0, qx1, qy1);
    for (int x = x0; x <= x1; ++x)
      for (int y = y0; y <= y1; ++y)
        for (std::uint32_t i : cells_[static_cast<std::size_t>(x) * ny_ + y]) f(i);
  }
  double cell_size() const { return size_; }
  int nx() const { return nx_; }
  int ny() const { return ny_; }
  std::vector<std::vector<std::uint32_t>> take() { return std::move(cells_); }

 private:
  std::array<int, 4> range(double x0, double y0, double x1, double y1) const {
    auto cx = [&](double v) { return std::clamp(static_cast<int>(std::floor((v - ext_.min_x) / size_)), 0, nx_ - 1); };
    auto cy = [&](double v) { return std::clamp(static_cast<int>(std::floor((v - ext_.min_y) / size_)), 0, ny_ - 1); };
    return {cx(x0), cy(y0), cx(x1), cy(y1)};
  }
  BBox ext_;
  double size_ = 1.0;
  int nx_ = 1, ny_ = 1;
  std::vector<std::vector<std::uint32_t>> cells_;
};

// The box around the ends of the segments that `keep` accepts.
template <class List, class Keep>
BBox ends_box(const List& segs, Keep&& keep) {
  BBox b{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
         -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const auto& s : segs) {
    if (!keep(s)) continue;
    for (const PointF& p : {s.a, s.b}) {
      b.min_x = std::min(b.min_x, p.x);
      b.min_y = std::min(b.min_y, p.y);
      b.max_x = std::max(b.max_x, p.x);
      b.max_y = std::max(b.max_y, p.y);
    }
  }
  return b;
}

double point_segment_distance(PointF p, PointF a, PointF b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const double ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
  return std::sqrt(ex * ex + ey * ey);
}

// Whether the open segments cross at a point inside both (touching ends do not count).
bool crosses_inside(PointF p, PointF q, PointF r, PointF s, double tol) {
  const double d1x = q.x - p.x, d1y = q.y - p.y, d2x = s.x - r.x, d2y = s.y - r.y;
  const double den = d1x * d2y - d1y * d2x;
  if (std::fabs(den) < 1e-12) return false;
  const double t = ((r.x - p.x) * d2y - (r.y - p.y) * d2x) / den;
  const double u = ((r.x - p.x) * d1y - (r.y - p.y) * d1x) / den;
  const double l1 = std::hypot(d1x, d1y), l2 = std::hypot(d2x, d2y);
  return t * l1 > tol && (1.0 - t) * l1 > tol && u * l2 >= -tol && (1.0 - u) * l2 >= -tol;
}

}  // namespace

LineRole LineRoles::role_of(long long entity_id) const {
  const auto it = std::lower_bound(roles_.begin(), roles_.end(), entity_id,
                                   [](const std::pair<long long, LineRole>& r, long long id) { return r.first < id; });
  return it != roles_.end() && it->first == entity_id ? it->second : LineRole::none;
}

std::uint64_t LineRoles::fingerprint(const EntityList& entities) {
  std::uint64_t h = 1469598103934665603ULL;
  auto mix = [&h](std::uint64_t v) {
    h ^= v;
    h *= 1099511628211ULL;
  };
  auto mixd = [&](double d) {
    std::uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    mix(v);
  };
  for (const EntityPtr& ep : entities) {
    if (!ep || !is_line_work(*ep) || ep->is_composed) continue;
    const DrawingEntity& e = *ep;
    mix(static_cast<std::uint64_t>(e.entity_id));
    mix((e.deleted ? 1u : 0u) | (e.is_noise ? 2u : 0u));
    mix(reinterpret_cast<std::uintptr_t>(e.linetype.id()));
    mix(reinterpret_cast<std::uintptr_t>(e.layer.id()));
    mix(e.points.size());
    if (!e.points.empty()) {
      mixd(e.points.front().x);
      mixd(e.points.front().y);
      mixd(e.points.back().x);
      mixd(e.points.back().y);
    }
  }
  return h;
}

std::shared_ptr<const LineRoles> LineRoles::classify(const EntityList& entities, double mm_per_unit) {
  auto out = std::make_shared<LineRoles>();
  LineRoles& r = *out;
  const double mm = std::isfinite(mm_per_unit) && mm_per_unit > 0.0 ? mm_per_unit : 1.0;
  const double t_min = ROLE_WALL_MIN_MM / mm, t_max = ROLE_WALL_MAX_MM / mm;
  const double ov_min = ROLE_WALL_OVERLAP_MM / mm;
  const double tol = std::max(2.0 / mm, 1e-6);  // end points meet within 2 mm

  // 1. Segments of the line work that takes part.
  std::vector<Seg> segs;
  segs.reserve(entities.size());
  r.roles_.reserve(entities.size());
  std::unordered_map<const void*, bool> wall_layer_of;
  std::unordered_map<const void*, bool> dashed_of;  // by line type
  for (std::size_t i = 0; i < entities.size(); ++i) {
    const EntityPtr& ep = entities[i];
    if (!ep || !is_line_work(*ep) || ep->is_composed) continue;
    const DrawingEntity& e = *ep;
    auto lt = dashed_of.find(e.linetype.id());
    if (lt == dashed_of.end()) lt = dashed_of.emplace(e.linetype.id(), _is_noncontinuous_linetype(e.linetype.str())).first;
    if (e.deleted || e.is_noise || lt->second || e.layer == "PELMORA_REGION" || e.points.size() < 2) {
      r.roles_.emplace_back(e.entity_id, LineRole::never);
      continue;
    }
    auto wl = wall_layer_of.find(e.layer.id());
    if (wl == wall_layer_of.end())
      wl = wall_layer_of.emplace(e.layer.id(), contains_wall_layer_pattern(text::to_upper(e.layer.str()))).first;
    auto add = [&](PointF a, PointF b) {
      const double len = dist(a, b);
      if (!(len > tol) || !std::isfinite(len)) return;
      Seg s;
      s.a = a;
      s.b = b;
      s.ent = static_cast<std::uint32_t>(i);
      s.layer = e.layer;
      s.len = len;
      double ang = std::atan2(b.y - a.y, b.x - a.x) * 180.0 / kPi;
      if (ang < 0.0) ang += 180.0;
      if (ang >= 180.0) ang -= 180.0;
      s.bucket = static_cast<int>(std::lround(ang * 2.0)) % 360;
      const PointF u = dir_of(s.bucket);
      s.off = -u.y * (a.x + b.x) / 2.0 + u.x * (a.y + b.y) / 2.0;
      const double pa = a.x * u.x + a.y * u.y, pb = b.x * u.x + b.y * u.y;
      s.s0 = std::min(pa, pb);
      s.s1 = std::max(pa, pb);
      s.wall_layer = wl->second;
      segs.push_back(s);
    };
    const PointList& p = e.points;
    if (e.entity_type == "LINE") {
      add(p.front(), p.back());
    } else {
      for (std::size_t k = 0; k + 1 < p.size(); ++k) add(p[k], p[k + 1]);
      if (e.is_closed.value_or(false) && p.size() >= 3) add(p.back(), p.front());
    }
  }
  const std::size_t n = segs.size();

  // 2. Pattern families: three or more parallel lines of one extent, evenly
  //    spaced (floor boards, tatami, tiles). An end member that has a wall's
  //    other face beyond it (a parallel line outside the family nearer than
  //    a wall's thickness at a distance other than the spacing) is a wall.
  const double q = std::max(10.0 / mm, tol);
  std::unordered_map<Key3, std::vector<std::uint32_t>, Key3Hash> families;
  for (std::uint32_t i = 0; i < n; ++i) {
    families[{segs[i].bucket, cell(segs[i].s0 + q / 2, q), cell(segs[i].s1 + q / 2, q)}].push_back(i);
  }
  // Parallel lines by (direction, offset cell, position cell) for the neighbour and pair searches.
  const double scell = std::max(4000.0 / mm, t_max);
  KeyIndex bands;
  for (std::uint32_t i = 0; i < n; ++i) {
    const Seg& s = segs[i];
    const std::int64_t oc = cell(s.off, t_max);
    for (std::int64_t c = cell(s.s0, scell), c1 = cell(s.s1, scell); c <= c1; ++c) bands.add(key_of(s.bucket, oc, c), i);
  }
  bands.seal();
  // Parallel lines whose offset cell is the line's own or a neighbour
  // (only those above it when `above`).
  auto each_parallel_near = [&](const Seg& s, auto&& f, bool above = false) {
    const std::int64_t oc = cell(s.off, t_max);
    for (std::int64_t c = cell(s.s0, scell), c1 = cell(s.s1, scell); c <= c1; ++c) {
      for (std::int64_t o = above ? oc : oc - 1; o <= oc + 1; ++o) {
        bands.at(key_of(s.bucket, o, c), [&](std::uint32_t j) {
          // Keys may meet by hashing: the cell itself decides.
          const Seg& t = segs[j];
          if (t.bucket == s.bucket && cell(t.off, t_max) == o && c >= cell(t.s0, scell) && c <= cell(t.s1, scell)) f(j, c);
        });
      }
    }
  };
  auto overlaps_enough = [&](const Seg& s, const Seg& t) {
    const double ov = overlap(s, t);
    return ov > tol && ov >= std::min(ov_min, 0.5 * std::min(s.len, t.len));
  };
  for (auto& family : families) {
    // A named reference: the lambdas below capture it.
    std::vector<std::uint32_t>& members = family.second;
    if (members.size() < 3) continue;
    std::sort(members.begin(), members.end(), [&](std::uint32_t a, std::uint32_t b) { return segs[a].off < segs[b].off; });
    std::vector<std::uint32_t> lines;  // one per offset
    for (std::uint32_t m : members) {
      if (lines.empty() || segs[m].off - segs[lines.back()].off > tol) lines.push_back(m);
    }
    std::vector<char> in_family(lines.size(), 0);
    std::size_t i = 0;
    while (i + 2 < lines.size()) {
      const double d = segs[lines[i + 1]].off - segs[lines[i]].off;
      std::size_t k = i + 1;
      while (k + 1 < lines.size() &&
             std::fabs(segs[lines[k + 1]].off - segs[lines[k]].off - d) <= std::max(tol, 0.03 * d))
        ++k;
      if (k - i + 1 >= 3 && d >= 20.0 / mm && d <= ROLE_PATTERN_MAX_MM / mm) {
        for (std::size_t m = i; m <= k; ++m) in_family[m] = 1;
        // The ends: a wall's other face beyond them keeps them walls.
        for (std::size_t end : {i, k}) {
          const Seg& s = segs[lines[end]];
          const double side = end == i ? -1.0 : 1.0;
          bool wall = false;
          each_parallel_near(s, [&](std::uint32_t j, std::int64_t) {
            if (wall) return;
            const Seg& t = segs[j];
            const double gap = (t.off - s.off) * side;
            if (gap <= tol || gap > t_max || std::fabs(gap - d) <= std::max(tol, 0.03 * d)) return;
            if (std::find(members.begin(), members.end(), j) != members.end()) return;
            if (overlaps_enough(s, t)) wall = true;
          });
          if (wall) in_family[end] = 0;
        }
        i = k;
      } else {
        ++i;
      }
    }
    for (std::size_t m = 0; m < lines.size(); ++m) {
      if (!in_family[m]) continue;
      // Every line at that offset in the family (duplicates included).
      for (std::uint32_t mm_i : members) {
        if (std::fabs(segs[mm_i].off - segs[lines[m]].off) <= tol) segs[mm_i].pattern = true;
      }
    }
  }

  // 3. Wall bands: pairs of parallel lines a wall's thickness apart, kept
  //    when their network spans a building (a bath tub's rim or a counter's
  //    double outline does not).
  DisjointSets sets(n);
  std::vector<std::vector<std::uint32_t>> partners(n);
  // The drawing's wall thicknesses are those most of the paired length
  // shows; a fixture standing in front of a wall at another distance is no
  // wall's other face.
  struct Candidate {
    std::uint32_t i, j;
    double gap;
  };
  std::vector<Candidate> candidates;
  std::unordered_map<std::int64_t, double> by_thickness;  // 5 mm bins → paired length
  const double bin = 5.0 / mm;
  double paired_length = 0.0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const Seg& s = segs[i];
    if (s.pattern) continue;
    each_parallel_near(s, [&](std::uint32_t j, std::int64_t c) {
      const Seg& t = segs[j];
      if (t.off <= s.off) return;  // each pair from its lower line
      // Each pair once: in the first position cell both lines reach.
      if (t.pattern || c != std::max(cell(s.s0, scell), cell(t.s0, scell))) return;
      const double gap = std::fabs(t.off - s.off);
      if (gap < t_min || gap > t_max || !overlaps_enough(s, t)) return;
      candidates.push_back({i, j, gap});
      const double ov = overlap(s, t);
      by_thickness[cell(gap, bin)] += ov;
      paired_length += ov;
    }, true);
  }
  auto common_thickness = [&](double gap) {
    double around = 0.0;
    const std::int64_t c = cell(gap, bin);
    const std::int64_t spread = std::max<std::int64_t>(1, static_cast<std::int64_t>(0.15 * gap / bin));
    for (std::int64_t k = c - spread; k <= c + spread; ++k) {
      const auto it = by_thickness.find(k);
      if (it != by_thickness.end()) around += it->second;
    }
    return around >= 0.12 * paired_length;
  };
  for (const Candidate& c : candidates) {
    if (!common_thickness(c.gap)) continue;
    segs[c.i].paired = segs[c.j].paired = true;
    partners[c.i].push_back(c.j);
    partners[c.j].push_back(c.i);
    sets.unite(c.i, c.j);
  }
  // Bands meet where both faces of one reach the other (a corner, a T, a
  //    face running on past a column square): a single line touching a wall
  //    (a counter's edge, a tub's rim) joins no network.
  {
    auto walled = [&](const Seg& s) { return s.paired || (s.wall_layer && !s.pattern); };
    const BBox ext = ends_box(segs, walled);
    const std::size_t walls_n = static_cast<std::size_t>(std::count_if(segs.begin(), segs.end(), walled));
    if (walls_n > 0) {
      BoxGrid faces(ext, walls_n);
      for (std::uint32_t i = 0; i < n; ++i)
        if (walled(segs[i])) faces.add(i, segs[i].a, segs[i].b);
      auto touches = [&](std::uint32_t k, std::uint32_t m) {
        return point_segment_distance(segs[k].a, segs[m].a, segs[m].b) <= tol ||
               point_segment_distance(segs[k].b, segs[m].a, segs[m].b) <= tol;
      };
      for (std::uint32_t i = 0; i < n; ++i) {
        const Seg& s = segs[i];
        if (!walled(s)) continue;
        for (const PointF& p : {s.a, s.b}) {
          faces.query(p.x - tol, p.y - tol, p.x + tol, p.y + tol, [&](std::uint32_t m) {
            if (m == i || point_segment_distance(p, segs[m].a, segs[m].b) > tol) return;
            // Lines on a wall layer are walls by name: they join as they touch.
            bool joins = s.wall_layer && segs[m].wall_layer;
            for (std::uint32_t k : partners[i]) {
              if (joins) break;
              if (k == m || touches(k, m)) joins = true;
              for (std::uint32_t q : partners[m]) {
                if (joins) break;
                if (touches(k, q)) joins = true;
              }
            }
            if (joins) sets.unite(i, m);
          });
        }
      }
    }
  }
  struct Comp {
    BBox box{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    int count = 0;
    bool wall_layer = false;
  };
  std::unordered_map<std::size_t, Comp> comps;
  for (std::uint32_t i = 0; i < n; ++i) {
    const Seg& s = segs[i];
    if (!(s.paired || (s.wall_layer && !s.pattern))) continue;
    Comp& c = comps[sets.find(i)];
    for (const PointF& p : {s.a, s.b}) {
      c.box.min_x = std::min(c.box.min_x, p.x);
      c.box.min_y = std::min(c.box.min_y, p.y);
      c.box.max_x = std::max(c.box.max_x, p.x);
      c.box.max_y = std::max(c.box.max_y, p.y);
    }
    ++c.count;
    c.wall_layer = c.wall_layer || s.wall_layer;
  }
  std::size_t paired_kept = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    Seg& s = segs[i];
    if (!(s.paired || (s.wall_layer && !s.pattern))) continue;
    const Comp& c = comps[sets.find(i)];
    const double diag = std::hypot(c.box.max_x - c.box.min_x, c.box.max_y - c.box.min_y);
    if (c.wall_layer || (c.count >= 4 && diag >= ROLE_WALL_NETWORK_MM / mm)) {
      s.bounding = true;
      if (s.paired) ++paired_kept;
    }
  }
  r.has_walls_ = paired_kept >= 4;

  // 4. Lines joined to the walls: pieces whose both ends meet wall ends (jambs,
  //    wall faces in pieces, door leaves drawn on the face), and long
  //    axis-parallel lines on a wall layer whose both ends rest on walls
  //    (single-line partitions; on other layers such a line is a tatami
  //    edge, a counter front or a step as often as a wall).
  {
    std::vector<std::uint32_t> loose;  // neither walls nor patterns yet
    for (std::uint32_t i = 0; i < n; ++i)
      if (!segs[i].bounding && !segs[i].pattern) loose.push_back(i);
    EndGrid ends(segs, tol);
    for (std::uint32_t i = 0; i < n; ++i)
      if (!segs[i].pattern) ends.add(i);
    ends.seal();
    for (int pass = 0; pass < 2; ++pass) {
      for (std::uint32_t i : loose) {
        Seg& s = segs[i];
        if (s.bounding) continue;
        bool at_a = false, at_b = false, in_line_a = false, in_line_b = false;
        auto look = [&](PointF p, bool& at, bool& in_line) {
          ends.at(p, [&](std::uint32_t j) {
            const Seg& t = segs[j];
            if (j == i || !t.bounding) return;
            at = true;
            if (t.bucket == s.bucket && std::fabs(t.off - s.off) <= tol) in_line = true;
          });
        };
        look(s.a, at_a, in_line_a);
        look(s.b, at_b, in_line_b);
        // A jamb across a wall band, or a face piece continuing a wall face in line with it.
        if ((at_a && at_b && s.len <= 1.2 * t_max) || (in_line_a && in_line_b)) s.bounding = true;
      }
    }
    std::vector<std::uint32_t> partitions;
    for (std::uint32_t i : loose) {
      const Seg& s = segs[i];
      if (!s.bounding && s.wall_layer && s.len >= ROLE_JOIN_MIN_MM / mm && s.bucket % 180 == 0) partitions.push_back(i);
    }
    if (!partitions.empty()) {
      const BBox ext = ends_box(segs, [](const Seg&) { return true; });
      BoxGrid walls(ext, n);
      for (std::uint32_t i = 0; i < n; ++i)
        if (segs[i].bounding) walls.add(i, segs[i].a, segs[i].b);
      auto rests_on_wall = [&](PointF p, std::uint32_t self) {
        bool on = false;
        walls.query(p.x - tol, p.y - tol, p.x + tol, p.y + tol, [&](std::uint32_t j) {
          if (!on && j != self && point_segment_distance(p, segs[j].a, segs[j].b) <= tol) on = true;
        });
        return on;
      };
      for (std::uint32_t i : partitions) {
        if (rests_on_wall(segs[i].a, i) && rests_on_wall(segs[i].b, i)) segs[i].bounding = true;
      }
    }
    // On any layer: continuous lines from wall to wall that are no fixture.
    if (r.has_walls_) {
      std::vector<PlanPiece> free_pieces, wall_pieces, pattern_pieces;
      std::vector<std::uint32_t> free_segs;
      for (std::uint32_t i : loose) {
        if (segs[i].bounding) continue;
        free_pieces.push_back({segs[i].a, segs[i].b});
        free_segs.push_back(i);
      }
      for (const Seg& s : segs) {
        if (s.bounding) wall_pieces.push_back({s.a, s.b});
        if (s.pattern) pattern_pieces.push_back({s.a, s.b});
      }
      for (std::size_t k : partition_pieces(free_pieces, wall_pieces, pattern_pieces, tol, ROLE_JOIN_MIN_MM / mm,
                                            ROLE_FIXTURE_DEPTH_MM / mm))
        segs[free_segs[k]].bounding = true;
    }
  }

  // 5. Openings closed at the wall face: a gap between two wall-face pieces
  //    in line, no wider than an opening, crossed by no wall, with a door or
  //    window drawn in it (a passage without one stays open).
  std::vector<RoleSegment> closures;
  if (r.has_walls_) {
    std::unordered_map<Key3, std::vector<std::uint32_t>, Key3Hash> lines_of;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (segs[i].bounding) lines_of[{segs[i].bucket, std::llround(segs[i].off / tol), 0}].push_back(i);
    }
    const BBox ext = ends_box(segs, [](const Seg& s) { return s.bounding; });
    BoxGrid walls(ext, std::max<std::size_t>(n, 1));
    for (std::uint32_t i = 0; i < n; ++i)
      if (segs[i].bounding) walls.add(i, segs[i].a, segs[i].b);
    const double gmax = ROLE_OPENING_MAX_MM / mm;
    // What shows an opening: door swings (arcs) by their hinge, and the
    // line work that is no wall (door leaves, sashes, sliding leaves).
    struct Swing {
      PointF c;
      double r;
    };
    std::vector<Swing> swings;
    for (const EntityPtr& ep : entities) {
      if (!ep || !is_swing(*ep)) continue;
      const FigureArc& a = ep->arc();
      if (a.arc_r > 0.0 && std::isfinite(a.arc_r)) swings.push_back({{a.arc_cx, a.arc_cy}, a.arc_r});
    }
    BoxGrid others(ext, std::max<std::size_t>(n, 1));
    for (std::uint32_t i = 0; i < n; ++i)
      if (!segs[i].bounding && !segs[i].pattern) others.add(i, segs[i].a, segs[i].b);
    BoxGrid hinges(ext, std::max<std::size_t>(swings.size(), 1));
    for (std::uint32_t i = 0; i < swings.size(); ++i) hinges.add(i, swings[i].c, swings[i].c);
    auto free_end = [&](PointF p) {
      bool near_wall = false;
      walls.query(p.x - t_max / 2, p.y - t_max / 2, p.x + t_max / 2, p.y + t_max / 2, [&](std::uint32_t j) {
        if (!near_wall && point_segment_distance(p, segs[j].a, segs[j].b) <= t_max / 2) near_wall = true;
      });
      return !near_wall;
    };
    // The offset of the wall's other face across the same gap, if any.
    auto other_face = [&](PointF a, PointF b, int bucket, double o) -> std::optional<double> {
      std::optional<double> out;
      for (const PointF& p : {a, b}) {
        walls.query(p.x - t_max, p.y - t_max, p.x + t_max, p.y + t_max, [&](std::uint32_t j) {
          const Seg& f = segs[j];
          const double d = std::fabs(f.off - o);
          if (out || f.bucket != bucket || d < t_min || d > t_max) return;
          if (std::min(dist(f.a, p), dist(f.b, p)) <= d + tol) out = f.off;
        });
      }
      return out;
    };
    auto shows_opening = [&](PointF a, PointF b, int bucket, double o, double lo, double hi) {
      const double gap = dist(a, b);
      bool found = false;
      const double x0 = std::min(a.x, b.x) - t_max, y0 = std::min(a.y, b.y) - t_max;
      const double x1 = std::max(a.x, b.x) + t_max, y1 = std::max(a.y, b.y) + t_max;
      // A swing hinged at one end whose closed position reaches the other.
      hinges.query(x0, y0, x1, y1, [&](std::uint32_t i) {
        const Swing& w = swings[i];
        if (found || w.r < 0.35 * gap || w.r > 1.3 * gap) return;
        for (const auto& [near, far] : {std::pair{a, b}, std::pair{b, a}}) {
          if (dist(w.c, near) > 1.5 * t_max) continue;
          const PointF closed{w.c.x + (far.x - near.x) / gap * w.r, w.c.y + (far.y - near.y) / gap * w.r};
          if (dist(closed, far) <= std::max(1.5 * t_max, 0.5 * gap)) found = true;
        }
      });
      if (found) return true;
      const std::optional<double> o2 = other_face(a, b, bucket, o);
      // A notch in one face of a wall whose other face runs on across it
      // leads nowhere: the room ends at the face.
      if (o2) {
        walls.query(x0, y0, x1, y1, [&](std::uint32_t j) {
          const Seg& f = segs[j];
          if (!found && f.bucket == bucket && std::fabs(f.off - *o2) <= tol && f.s0 <= lo + tol && f.s1 >= hi - tol)
            found = true;
        });
        if (found) return true;
      }
      others.query(x0, y0, x1, y1, [&](std::uint32_t i) {
        const Seg& l = segs[i];
        if (found) return;
        // A leaf hinged at a jamb, its free end in the room.
        if (l.bucket != bucket && l.len >= 0.35 * gap && l.len <= 1.3 * gap) {
          for (const auto& [hinge, tip] : {std::pair{l.a, l.b}, std::pair{l.b, l.a}}) {
            if (std::min(dist(hinge, a), dist(hinge, b)) <= 1.5 * t_max && free_end(tip)) found = true;
          }
          if (found) return;
        }
        // A sash or sliding leaf standing between the wall's faces across the gap.
        if (o2 && l.bucket == bucket && (l.off - o) * (l.off - *o2) < 0.0 &&
            std::min(l.s1, hi) - std::max(l.s0, lo) >= 0.5 * gap)
          found = true;
      });
      return found;
    };
    for (auto& [key, members] : lines_of) {
      if (members.size() < 2) continue;
      std::sort(members.begin(), members.end(), [&](std::uint32_t a, std::uint32_t b) { return segs[a].s0 < segs[b].s0; });
      const PointF u = dir_of(static_cast<int>(key.a));
      const PointF nrm{-u.y, u.x};
      double reach = segs[members[0]].s1;
      double off = segs[members[0]].off;
      for (std::size_t k = 1; k < members.size(); ++k) {
        const Seg& t = segs[members[k]];
        const double gap = t.s0 - reach;
        if (gap > tol && gap <= gmax) {
          const double o = (off + t.off) / 2.0;
          const PointF a{u.x * reach + nrm.x * o, u.y * reach + nrm.y * o};
          const PointF b{u.x * t.s0 + nrm.x * o, u.y * t.s0 + nrm.y * o};
          bool crossed = false;
          walls.query(std::min(a.x, b.x) - tol, std::min(a.y, b.y) - tol, std::max(a.x, b.x) + tol,
                      std::max(a.y, b.y) + tol, [&](std::uint32_t j) {
                        if (!crossed && crosses_inside(a, b, segs[j].a, segs[j].b, tol)) crossed = true;
                      });
          if (!crossed && shows_opening(a, b, static_cast<int>(key.a), o, reach, t.s0))
            closures.push_back({a, b, segs[members[k]].layer, true});
        }
        if (t.s1 > reach) {
          reach = t.s1;
          off = t.off;
        }
      }
    }
  }

  // 6. The answer.
  for (const Seg& s : segs) {
    if (s.pattern) ++r.pattern_count;
    if (!s.bounding) continue;
    r.segments_.push_back({s.a, s.b, s.layer, false});
    ++r.bounding_count;
  }
  r.closure_count = closures.size();
  for (RoleSegment& c : closures) r.segments_.push_back(std::move(c));
  {
    std::vector<LineRole> per_entity(entities.size(), LineRole::none);
    for (const Seg& s : segs) {
      LineRole& role = per_entity[s.ent];
      if (s.bounding) {
        role = LineRole::bounding;
      } else if (role == LineRole::none) {
        role = LineRole::never;
      }
    }
    for (std::size_t i = 0; i < entities.size(); ++i) {
      if (per_entity[i] != LineRole::none) r.roles_.emplace_back(entities[i]->entity_id, per_entity[i]);
    }
    for (const EntityPtr& ep : entities) {
      if (ep && !is_line_work(*ep) && !ep->is_composed && ep->entity_type == "ARC")
        r.roles_.emplace_back(ep->entity_id, LineRole::never);
    }
    std::sort(r.roles_.begin(), r.roles_.end());
  }
  r.build_index();
  return out;
}

void LineRoles::build_index() {
  extent_ = ends_box(segments_, [](const RoleSegment&) { return true; });
  cells_.clear();
  if (segments_.empty()) {
    extent_ = BBox{};
    nx_ = ny_ = 0;
    return;
  }
  BoxGrid g(extent_, segments_.size());
  for (std::uint32_t i = 0; i < segments_.size(); ++i) g.add(i, segments_[i].a, segments_[i].b);
  cell_ = g.cell_size();
  nx_ = g.nx();
  ny_ = g.ny();
  cells_ = g.take();
}

std::vector<std::size_t> LineRoles::query(double x0, double y0, double x1, double y1) const {
  std::vector<std::size_t> out;
  if (cells_.empty() || x1 < extent_.min_x || y1 < extent_.min_y || x0 > extent_.max_x || y0 > extent_.max_y)
    return out;
  auto cx = [&](double v) { return std::clamp(static_cast<int>(std::floor((v - extent_.min_x) / cell_)), 0, nx_ - 1); };
  auto cy = [&](double v) { return std::clamp(static_cast<int>(std::floor((v - extent_.min_y) / cell_)), 0, ny_ - 1); };
  std::vector<char> seen(segments_.size(), 0);
  for (int x = cx(x0); x <= cx(x1); ++x) {
    for (int y = cy(y0); y <= cy(y1); ++y) {
      for (std::uint32_t i : cells_[static_cast<std::size_t>(x) * ny_ + y]) {
        if (seen[i]) continue;
        seen[i] = 1;
        const RoleSegment& s = segments_[i];
        if (std::max(s.a.x, s.b.x) < x0 || std::min(s.a.x, s.b.x) > x1 || std::max(s.a.y, s.b.y) < y0 ||
            std::min(s.a.y, s.b.y) > y1)
          continue;
        out.push_back(i);
      }
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool LineRoles::holds_wall_inside(const PointList& polygon, double margin) const {
  if (polygon.size() < 3) return false;
  const BBox b = bbox_of(polygon);
  for (std::size_t i : query(b.min_x, b.min_y, b.max_x, b.max_y)) {
    const RoleSegment& s = segments_[i];
    if (s.closure) continue;
    const PointF m{(s.a.x + s.b.x) / 2.0, (s.a.y + s.b.y) / 2.0};
    if (!_point_in_polygon(m.x, m.y, polygon)) continue;
    double d = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < polygon.size(); ++k)
      d = std::min(d, point_segment_distance(m, polygon[k], polygon[(k + 1) % polygon.size()]));
    if (d > margin) return true;
  }
  return false;
}

struct PendingLineRoles {
  std::uint64_t fingerprint = 0;
  double mm_per_unit = 0.0;
  std::future<std::shared_ptr<const LineRoles>> result;
};

void start_line_roles(LineRolesCache& cache, const EntityList& entities, double mm_per_unit) {
  auto pending = std::make_shared<PendingLineRoles>();
  pending->fingerprint = LineRoles::fingerprint(entities);
  pending->mm_per_unit = mm_per_unit;
  // The worker reads copies: the canvas may edit its figures meanwhile.
  EntityList copies;
  copies.reserve(entities.size());
  for (const EntityPtr& ep : entities) {
    if (!ep || ep->is_composed || !(is_line_work(*ep) || ep->entity_type == "ARC")) continue;
    auto c = std::make_shared<DrawingEntity>(ep->entity_type.str(), ep->entity_id);
    c->layer = ep->layer;
    c->linetype = ep->linetype;
    c->deleted = ep->deleted;
    c->is_noise = ep->is_noise;
    c->is_closed = ep->is_closed;
    if (is_line_work(*ep)) c->points = PointList(ep->points.list());
    if (ep->entity_type == "ARC") c->arc_mut() = ep->arc();  // door swings by their hinge and radius
    copies.push_back(std::move(c));
  }
  pending->result = std::async(std::launch::async, [list = std::move(copies), mm_per_unit] {
    return LineRoles::classify(list, mm_per_unit);
  });
  cache.pending = std::move(pending);
}

std::shared_ptr<const LineRoles> current_line_roles(LineRolesCache& cache, const EntityList& entities,
                                                    double mm_per_unit) {
  const std::uint64_t fp = LineRoles::fingerprint(entities);
  if (cache.roles && cache.fingerprint == fp && cache.mm_per_unit == mm_per_unit) return cache.roles;
  if (cache.pending) {
    const std::shared_ptr<PendingLineRoles> pending = std::move(cache.pending);
    if (pending->fingerprint == fp && pending->mm_per_unit == mm_per_unit) {
      try {
        cache.roles = pending->result.get();
        cache.fingerprint = fp;
        cache.mm_per_unit = mm_per_unit;
        return cache.roles;
      } catch (const std::exception&) {
        // Classified again below.
      }
    }
  }
  cache.roles = LineRoles::classify(entities, mm_per_unit);
  cache.fingerprint = fp;
  cache.mm_per_unit = mm_per_unit;
  return cache.roles;
}

}  // namespace korvane
