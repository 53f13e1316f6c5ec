#include "core/picking/line_roles.h"

#include "core/conversion/curve_functions.h"
#include "core/figures/area_math.h"
#include "core/platform/retired_workers.h"
#include "core/geometry/disjoint_sets.h"
#include "core/learning/learning_vocabulary.h"
#include "core/picking/key_index.h"
#include "core/picking/partition_lines.h"
#include "core/platform/free_memory.h"
#include "core/platform/parallel_for.h"
#include "core/text/unicode_text.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <mutex>
#include <numbers>
#include <optional>
#include <span>
#include <thread>
#include <tuple>
#include <type_traits>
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
constexpr double ROLE_GRID_MAX_MM = 4000.0;      // widest spacing of a grid of crossing families (ceilings)
constexpr double ROLE_OPENING_MAX_MM = 3000.0;   // widest door opening closed at the wall face
constexpr double ROLE_WINDOW_MAX_MM = 12000.0;   // widest window (sashes in the wall) closed at the face
constexpr double ROLE_JOIN_MIN_MM = 900.0;       // shortest single-line partition
constexpr double ROLE_FIXTURE_DEPTH_MM = 750.0;  // deepest counter, shelf or tub front along a wall
constexpr double ROLE_COLUMN_MAX_MM = 1500.0;    // widest column square


double dist(PointF a, PointF b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)); }

bool is_line_work(const DrawingEntity& e) {
  return e.entity_type == "LINE" || e.entity_type == "LWPOLYLINE" || e.entity_type == "POLYLINE";
}

// A segment of the line work (an aggregate trivially copied, so a large
// list of them is written on several threads without being cleared first).
struct Seg {
  PointF a, b;
  std::uint32_t ent;  // index into the figure list (its layer is the segment's)
  double len;
  int bucket;  // direction in half degrees, [0, 360)
  double off;
  double s0, s1;
  bool pattern;
  bool paired;
  bool bounding;
  bool wall_layer;
  bool column;  // a side of a column square standing in the walls
  // The span (positions along the line) a wall's other face lies across
  // from, for a paired line: a fixture edge drawn on a wall face and running
  // on into an opening has no other face beyond the jamb.
  double c0, c1;
};

using SegList = UninitVector<Seg>;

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

// floor(v / size) as an integer (without a call into the maths library).
std::int64_t cell(double v, double size) {
  const double q = v / size;
  const auto c = static_cast<std::int64_t>(q);
  return static_cast<double>(c) > q ? c - 1 : c;
}

// The unit direction of a half-degree bucket.
PointF dir_of(int bucket) {
  static const std::array<PointF, 360> dirs = [] {
    std::array<PointF, 360> out{};
    for (int k = 0; k < 360; ++k) {
      const double t = k * 0.5 * kPi / 180.0;
      out[static_cast<std::size_t>(k)] = {std::cos(t), std::sin(t)};
    }
    return out;
  }();
  return dirs[static_cast<std::size_t>(bucket)];
}

template <class S, class T>
double overlap(const S& s, const T& t) {
  return std::min(s.s1, t.s1) - std::max(s.s0, t.s0);
}

std::uint64_t key_of(std::int64_t a, std::int64_t b, std::int64_t c = 0) {
  return Key3Hash{}(Key3{a, b, c});
}

// The machine's threads.
unsigned machine_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

// The most threads the classification running on this thread may use.
thread_local unsigned t_thread_cap = machine_threads();

// The threads for n items of work (one for small drawings).
std::size_t thread_count(std::size_t n) {
  return std::clamp<std::size_t>(n / 16384, 1, std::min(machine_threads(), t_thread_cap));
}

// Slices of the work: a few per thread, so a thread slowed down (a busy
// machine, a crowded part of the drawing) leaves its share to the others.
std::size_t slice_count(std::size_t n) {
  const std::size_t threads = thread_count(n);
  return threads <= 1 ? 1 : std::clamp<std::size_t>(n / 4096, threads, 4 * threads);
}

// fn(c) for every slice c in [0, count) of the work on `items` items,
// each slice taken by the next free thread.
template <class Fn>
void run_slices(std::size_t count, Fn&& fn, std::size_t items) {
  parallel_for_shared(count, fn, 1, static_cast<unsigned>(thread_count(items)));
}

// Caps the threads of the classification on this thread while alive.
class ThreadCap {
 public:
  explicit ThreadCap(unsigned cap) : before_(t_thread_cap) { t_thread_cap = cap == 0 ? machine_threads() : cap; }
  ~ThreadCap() { t_thread_cap = before_; }
  ThreadCap(const ThreadCap&) = delete;
  ThreadCap& operator=(const ThreadCap&) = delete;

 private:
  unsigned before_;
};

// A bit per slot of hashed keys, set on a few threads at once: a quick
// "surely not" before a look-up in a larger table.
class KeyBits {
 public:
  // Room for about `expected` keys at one bit in eight set.
  explicit KeyBits(std::size_t expected) {
    std::size_t bits = 512;
    while (bits < 8 * expected) bits <<= 1;
    words_.assign(bits / 64, 0);
    shift_ = 64 - static_cast<int>(std::countr_zero(bits));
  }
  void set(std::uint64_t key) {
    const std::uint64_t h = spread_bits(key ^ 0x5DEECE66DULL) >> shift_;
    std::atomic_ref<std::uint64_t>(words_[h >> 6]).fetch_or(1ULL << (h & 63), std::memory_order_relaxed);
  }
  bool test(std::uint64_t key) const {
    const std::uint64_t h = spread_bits(key ^ 0x5DEECE66DULL) >> shift_;
    return (words_[h >> 6] >> (h & 63)) & 1;
  }

 private:
  std::vector<std::uint64_t> words_;
  int shift_ = 0;
};

// A set of 64-bit keys (open addressing; the keys are hashes already). A
// large set is split into regions by the keys' home slots, each probed
// within itself, so the regions are filled on threads of their own.
class KeySet {
 public:
  // The set of `keys`, filled on up to `threads` threads.
  KeySet(const std::vector<std::uint64_t>& keys, unsigned threads) : bits_(keys.size()) {
    parallel_for_shared(keys.size(), [&](std::size_t k) { bits_.set(keys[k]); }, 65536, threads);
    constexpr std::size_t kRegions = 64;
    if (threads > 1 && keys.size() >= 65536) {
      size_for(keys.size(), kRegions);
      std::vector<std::uint32_t> starts;
      UninitVector<std::uint64_t> by_region(keys.size());
      const std::span<const std::uint64_t> all(keys);
      file_by_slot<std::uint64_t>(
          std::span<const std::span<const std::uint64_t>>(&all, 1), kRegions,
          [&](std::uint64_t key) { return (mix(key) & mask_) / (region_mask_ + 1); },
          [&](std::size_t k, std::uint64_t key) { by_region[k] = key; }, starts, threads);
      // No region near full (hashed keys spread evenly; else one region).
      bool even = true;
      for (std::size_t r = 0; r < kRegions; ++r) even = even && starts[r + 1] - starts[r] <= (region_mask_ + 1) / 2;
      if (even) {
        parallel_for_shared(kRegions, [&](std::size_t r) {
          for (std::uint32_t k = starts[r]; k < starts[r + 1]; ++k) insert(by_region[k]);
        }, 1, threads);
        return;
      }
    }
    size_for(keys.size(), 1);
    for (std::uint64_t key : keys) insert(key);
  }
  void insert(std::uint64_t key) {
    const std::size_t home = mix(key) & mask_, base = home & ~region_mask_;
    for (std::size_t k = home;; k = base | ((k + 1) & region_mask_)) {
      if (!used_[k]) {
        used_[k] = 1;
        keys_[k] = key;
        return;
      }
      if (keys_[k] == key) return;
    }
  }
  bool contains(std::uint64_t key) const {
    if (!bits_.test(key)) return false;
    const std::size_t home = mix(key) & mask_, base = home & ~region_mask_;
    for (std::size_t k = home;; k = base | ((k + 1) & region_mask_)) {
      if (!used_[k]) return false;
      if (keys_[k] == key) return true;
    }
  }

 private:
  void size_for(std::size_t expected, std::size_t regions) {
    std::size_t slots = 16;
    while (slots < 2 * expected || slots < 16 * regions) slots <<= 1;
    keys_.assign(slots, 0);
    used_.assign(slots, 0);
    mask_ = slots - 1;
    region_mask_ = slots / regions - 1;
  }
  static std::size_t mix(std::uint64_t k) { return static_cast<std::size_t>(spread_bits(k)); }
  KeyBits bits_;
  std::vector<std::uint64_t> keys_;
  std::vector<char> used_;
  std::size_t mask_ = 0;
  std::size_t region_mask_ = 0;  // a region's slots (the whole table when not split)
};

// A line as the parallel-line searches read it, kept beside its key so a
// search reads one run of memory.
struct BandLine {
  std::uint32_t item = 0;
  double off = 0.0, s0 = 0.0, s1 = 0.0, len = 0.0;
  std::int64_t c0 = 0;  // its first position cell
};

// Lines by (direction, offset cell, position cell): a line is filed under
// each position cell it reaches, the entries of a key in the lines' order.
class BandIndex {
 public:
  BandIndex(const SegList& segs, double offset_cell, double position_cell)
      : oc_size_(offset_cell), pc_size_(position_cell) {
    const std::size_t slices = slice_count(segs.size());
    std::vector<std::vector<Entry>> parts(slices);
    run_slices(slices, [&](std::size_t c) {
      for (std::size_t i = segs.size() * c / slices, e = segs.size() * (c + 1) / slices; i < e; ++i) {
        const Seg& s = segs[i];
        const std::int64_t oc = cell(s.off, oc_size_), c0 = cell(s.s0, pc_size_), c1 = cell(s.s1, pc_size_);
        for (std::int64_t pc = c0; pc <= c1; ++pc)
          parts[c].push_back({oc, pc, s.bucket, {static_cast<std::uint32_t>(i), s.off, s.s0, s.s1, s.len, c0}});
      }
    }, segs.size());
    std::size_t total = 0;
    for (const auto& part : parts) total += part.size();
    std::size_t slots = 1;
    while (slots < total) slots <<= 1;
    mask_ = slots - 1;
    entries_.resize(total);
    offs_.resize(total);
    const std::vector<std::span<const Entry>> runs(parts.begin(), parts.end());
    file_by_slot<Entry>(
        runs, slots, [&](const Entry& e) { return slot_of(e.bucket, e.oc, e.pc); },
        [&](std::size_t k, const Entry& e) {
          entries_[k] = e;
          offs_[k] = e.line.off;
        },
        starts_, t_thread_cap);
  }
  // The lines of direction `bucket` filed under (offset cell, position cell)
  // whose offset `take` accepts (read first, from a packed array).
  template <class Take, class F>
  void at(int bucket, std::int64_t oc, std::int64_t pc, Take&& take, F&& f) const {
    if (entries_.empty()) return;
    const std::size_t slot = slot_of(bucket, oc, pc);
    for (std::uint32_t k = starts_[slot], e = starts_[slot + 1]; k < e; ++k) {
      if (!take(offs_[k])) continue;
      const Entry& en = entries_[k];
      if (en.bucket == bucket && en.oc == oc && en.pc == pc) f(en.line);
    }
  }
  double offset_cell() const { return oc_size_; }
  double position_cell() const { return pc_size_; }

 private:
  struct Entry {
    std::int64_t oc, pc;
    int bucket;
    BandLine line;
  };
  std::size_t slot_of(int bucket, std::int64_t oc, std::int64_t pc) const {
    return static_cast<std::size_t>(spread_bits(key_of(bucket, oc, pc))) & mask_;
  }
  double oc_size_, pc_size_;
  UninitVector<Entry> entries_;
  UninitVector<double> offs_;
  std::vector<std::uint32_t> starts_;
  std::size_t mask_ = 0;
};

// End points on a grid of `tol`: which segments end within `tol` of a point.
class EndGrid {
 public:
  // The segments that `keep` accepts, filed on a few threads in their order.
  template <class Keep>
  EndGrid(const SegList& segs, double tol, Keep&& keep) : segs_(segs), tol_(tol) {
    const std::size_t slices = slice_count(segs.size());
    std::vector<std::vector<std::pair<std::uint64_t, std::uint32_t>>> parts(slices);
    run_slices(slices, [&](std::size_t c) {
      for (std::size_t i = segs.size() * c / slices, e = segs.size() * (c + 1) / slices; i < e; ++i) {
        if (!keep(static_cast<std::uint32_t>(i))) continue;
        for (const PointF& p : {segs[i].a, segs[i].b})
          parts[c].push_back({key_of(cell(p.x, tol_), cell(p.y, tol_)), static_cast<std::uint32_t>(i)});
      }
    }, segs.size());
    index_.seal_parts(parts, t_thread_cap);
  }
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
  const SegList& segs_;
  double tol_;
  KeyIndex<> index_;
};

// A uniform grid over segment boxes, each cell's items in the order they
// were added (sealed into one array before the first query).
class BoxGrid {
 public:
  BoxGrid(const BBox& extent, std::size_t n) : ext_(extent) {
    const double w = std::max(extent.max_x - extent.min_x, 1.0), h = std::max(extent.max_y - extent.min_y, 1.0);
    size_ = std::max(std::sqrt(w * h / std::max<std::size_t>(n, 1)) * 2.0, 1e-6);
    nx_ = std::clamp(static_cast<int>(w / size_) + 1, 1, 1024);
    ny_ = std::clamp(static_cast<int>(h / size_) + 1, 1, 1024);
    size_ = std::max(w / nx_, h / ny_) * 1.0000001;
  }
  void add(std::uint32_t i, PointF a, PointF b) {
    if (parts_.empty()) parts_.emplace_back();
    add_to(parts_.back(), i, a, b);
  }
  // The segments that `keep` accepts, in their order, filed on a few threads.
  template <class List, class Keep>
  void add_segments(const List& segs, Keep&& keep) {
    const std::size_t slices = slice_count(segs.size());
    const std::size_t first = parts_.size();
    parts_.resize(first + slices);
    run_slices(slices, [&](std::size_t c) {
      for (std::size_t i = segs.size() * c / slices, e = segs.size() * (c + 1) / slices; i < e; ++i)
        if (keep(segs[i])) add_to(parts_[first + c], static_cast<std::uint32_t>(i), segs[i].a, segs[i].b);
    }, segs.size());
  }
  void seal() {
    const std::size_t cells = static_cast<std::size_t>(nx_) * ny_;
    std::size_t total = 0;
    for (const auto& part : parts_) total += part.size();
    items_.resize(total);
    using Filed = std::pair<std::uint32_t, std::uint32_t>;
    const std::vector<std::span<const Filed>> runs(parts_.begin(), parts_.end());
    file_by_slot<Filed>(
        runs, cells, [](const Filed& f) { return f.first; }, [&](std::size_t k, const Filed& f) { items_[k] = f.second; },
        starts_, t_thread_cap);
    parts_ = {};
  }
  // Sealed with each item's ends beside it, for query_ends.
  template <class List>
  void seal_with_ends(const List& segs) {
    seal();
    ends_.resize(items_.size());
    parallel_for_shared(items_.size(), [&](std::size_t k) {
      const auto& s = segs[items_[k]];
      if constexpr (requires { s.bucket; })
        ends_[k] = {s.a, s.b, s.bucket};
      else
        ends_[k] = {s.a, s.b, 0};
    }, 65536, t_thread_cap);
  }
  // What is kept beside each item sealed with its ends.
  struct Ends {
    PointF a, b;
    int bucket;  // a line's direction
  };
  // As query, f(item, its ends) (sealed with them).
  template <class F>
  void query_filed(double qx0, double qy0, double qx1, double qy1, F&& f) const {
    if (qx1 < ext_.min_x || qy1 < ext_.min_y || qx0 > ext_.max_x || qy0 > ext_.max_y) return;
    const auto [x0, y0, x1, y1] = range(qx0, qy0, qx1, qy1);
    for (int x = x0; x <= x1; ++x) {
      const std::size_t row = static_cast<std::size_t>(x) * ny_;
      for (std::uint32_t k = starts_[row + y0], e = starts_[row + y1 + 1]; k < e; ++k) f(items_[k], ends_[k]);
    }
  }
  // As query, with the item's ends (sealed with them).
  template <class F>
  void query_ends(double qx0, double qy0, double qx1, double qy1, F&& f) const {
    if (qx1 < ext_.min_x || qy1 < ext_.min_y || qx0 > ext_.max_x || qy0 > ext_.max_y) return;
    const auto [x0, y0, x1, y1] = range(qx0, qy0, qx1, qy1);
    for (int x = x0; x <= x1; ++x) {
      const std::size_t row = static_cast<std::size_t>(x) * ny_;
      for (std::uint32_t k = starts_[row + y0], e = starts_[row + y1 + 1]; k < e; ++k)
        f(items_[k], ends_[k].a, ends_[k].b);
    }
  }
  template <class F>
  void query(double qx0, double qy0, double qx1, double qy1, F&& f) const {
    if (qx1 < ext_.min_x || qy1 < ext_.min_y || qx0 > ext_.max_x || qy0 > ext_.max_y) return;
    const auto [x0, y0, x1, y1] = range(qx0, qy0, qx1, qy1);
    for (int x = x0; x <= x1; ++x) {
      const std::size_t row = static_cast<std::size_t>(x) * ny_;
      for (std::uint32_t k = starts_[row + y0], e = starts_[row + y1 + 1]; k < e; ++k) f(items_[k]);
    }
  }
  // The cell a point lies in (clamped to the grid).
  std::uint32_t cell_of(PointF p) const {
    const auto [x, y, x1, y1] = range(p.x, p.y, p.x, p.y);
    return static_cast<std::uint32_t>(x * ny_ + y);
  }
  std::size_t cells() const { return static_cast<std::size_t>(nx_) * ny_; }
  double cell_size() const { return size_; }
  int nx() const { return nx_; }
  int ny() const { return ny_; }
  std::vector<std::uint32_t> take_starts() { return std::move(starts_); }
  std::vector<std::uint32_t> take_items() { return std::move(items_); }

 private:
  std::array<int, 4> range(double x0, double y0, double x1, double y1) const {
    auto cx = [&](double v) { return std::clamp(static_cast<int>(std::floor((v - ext_.min_x) / size_)), 0, nx_ - 1); };
    auto cy = [&](double v) { return std::clamp(static_cast<int>(std::floor((v - ext_.min_y) / size_)), 0, ny_ - 1); };
    return {cx(x0), cy(y0), cx(x1), cy(y1)};
  }
  BBox ext_;
  double size_ = 1.0;
  int nx_ = 1, ny_ = 1;
  using Part = std::vector<std::pair<std::uint32_t, std::uint32_t>>;  // (cell, item)
  void add_to(Part& part, std::uint32_t i, PointF a, PointF b) const {
    const auto [x0, y0, x1, y1] = range(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
    for (int x = x0; x <= x1; ++x)
      for (int y = y0; y <= y1; ++y) part.push_back({static_cast<std::uint32_t>(x * ny_ + y), i});
  }
  std::vector<Part> parts_;
  std::vector<std::uint32_t> starts_, items_;
  UninitVector<Ends> ends_;  // written on a few threads right after the items are filed
};


// The type and layer names the classification compares, pooled once.
struct Names {
  InternedString line{"LINE"}, lwpolyline{"LWPOLYLINE"}, polyline{"POLYLINE"}, arc{"ARC"}, region{"PELMORA_REGION"};
  bool line_work(const DrawingEntity& e) const {
    return e.entity_type == line || e.entity_type == lwpolyline || e.entity_type == polyline;
  }
  static const Names& get() {
    static const Names names;
    return names;
  }
};

// The slices' items appended to `out` in the slices' order (many moved on
// a few threads, each slice to its own place).
template <class T, class A>
void join_slices(std::vector<std::vector<T>>& sliced, std::vector<T, A>& out) {
  std::vector<std::size_t> at(sliced.size() + 1, out.size());
  for (std::size_t c = 0; c < sliced.size(); ++c) at[c + 1] = at[c] + sliced[c].size();
  out.resize(at.back());
  const bool many = at.back() - at.front() >= 65536;
  parallel_for_shared(sliced.size(), [&](std::size_t c) {
    std::move(sliced[c].begin(), sliced[c].end(), out.begin() + static_cast<std::ptrdiff_t>(at[c]));
    sliced[c] = {};
  }, many ? 1 : std::max<std::size_t>(sliced.size(), 1), t_thread_cap);
}

// The items 0 … n − 1 that `keep` accepts grouped by their key: each group
// its items in ascending order, the groups of at least `min_size` items in
// the order of their keys. Worked on up to `threads` threads.
template <class KeyFn, class Keep>
std::vector<std::vector<std::uint32_t>> groups_by_key(std::size_t n, KeyFn&& key_of_item, Keep&& keep,
                                                      std::size_t min_size, unsigned threads) {
  struct Item {
    Key3 key;
    std::uint32_t i;
  };
  const std::size_t slices = std::clamp<std::size_t>(n / 16384, 1, std::max(1u, threads));
  std::vector<std::vector<Item>> parts(slices);
  parallel_for_shared(slices, [&](std::size_t c) {
    for (std::size_t i = n * c / slices, e = n * (c + 1) / slices; i < e; ++i)
      if (keep(static_cast<std::uint32_t>(i))) parts[c].push_back({key_of_item(static_cast<std::uint32_t>(i)), static_cast<std::uint32_t>(i)});
  }, 1, threads);
  std::size_t total = 0;
  for (const auto& part : parts) total += part.size();
  // Filed by hash (a stable counting sort keeps the items' order), then
  // each slot's run ordered by key.
  std::size_t slots = 1;
  while (slots < total) slots <<= 1;
  const std::size_t mask = slots - 1;
  UninitVector<Item> filed(total);
  std::vector<std::uint32_t> starts;
  const std::vector<std::span<const Item>> runs(parts.begin(), parts.end());
  file_by_slot<Item>(
      runs, slots, [&](const Item& it) { return spread_bits(Key3Hash{}(it.key)) & mask; },
      [&](std::size_t k, const Item& it) { filed[k] = it; }, starts, threads);
  parts = {};
  auto before = [](const Key3& x, const Key3& y) { return std::tie(x.a, x.b, x.c) < std::tie(y.a, y.b, y.c); };
  struct Group {
    Key3 key;
    std::uint32_t begin, end;
  };
  // The slots in ranges, each range on its own thread.
  const std::size_t ranges = std::min<std::size_t>(slots, 64);
  std::vector<std::vector<Group>> groups_in(ranges);
  parallel_for_shared(ranges, [&](std::size_t g) {
    for (std::size_t sl = slots * g / ranges, se = slots * (g + 1) / ranges; sl < se; ++sl) {
      const std::uint32_t b = starts[sl], e = starts[sl + 1];
      if (e - b < min_size) continue;
      std::stable_sort(filed.begin() + b, filed.begin() + e,
                       [&](const Item& x, const Item& y) { return before(x.key, y.key); });
      for (std::uint32_t k = b; k < e;) {
        std::uint32_t m = k + 1;
        while (m < e && filed[m].key == filed[k].key) ++m;
        if (m - k >= min_size) groups_in[g].push_back({filed[k].key, k, m});
        k = m;
      }
    }
  }, 1, threads);
  std::vector<Group> groups;
  join_slices(groups_in, groups);
  std::sort(groups.begin(), groups.end(), [&](const Group& x, const Group& y) { return before(x.key, y.key); });
  std::vector<std::vector<std::uint32_t>> out(groups.size());
  parallel_for_shared(groups.size(), [&](std::size_t g) {
    out[g].reserve(groups[g].end - groups[g].begin);
    for (std::uint32_t k = groups[g].begin; k < groups[g].end; ++k) out[g].push_back(filed[k].i);
  }, 4096, threads);
  return out;
}

// The box around the ends of the segments that `keep` accepts (large
// lists read on a few threads).
template <class List, class Keep>
BBox ends_box(const List& segs, Keep&& keep) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::size_t slices = slice_count(segs.size());
  std::vector<BBox> boxes(slices, BBox{inf, inf, -inf, -inf});
  run_slices(slices, [&](std::size_t c) {
    BBox& b = boxes[c];
    for (std::size_t i = segs.size() * c / slices, e = segs.size() * (c + 1) / slices; i < e; ++i) {
      const auto& s = segs[i];
      if (!keep(s)) continue;
      for (const PointF& p : {s.a, s.b}) {
        b.min_x = std::min(b.min_x, p.x);
        b.min_y = std::min(b.min_y, p.y);
        b.max_x = std::max(b.max_x, p.x);
        b.max_y = std::max(b.max_y, p.y);
      }
    }
  }, segs.size());
  BBox b = boxes[0];
  for (const BBox& o : boxes) {
    b.min_x = std::min(b.min_x, o.min_x);
    b.min_y = std::min(b.min_y, o.min_y);
    b.max_x = std::max(b.max_x, o.max_x);
    b.max_y = std::max(b.max_y, o.max_y);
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

// Whether p lies within r of the segment; the box around it first (with
// room to spare, so the distance alone decides near the limit).
bool near_segment(PointF p, PointF a, PointF b, double r) {
  const double m = 2.0 * r;
  if (p.x < std::min(a.x, b.x) - m || p.x > std::max(a.x, b.x) + m || p.y < std::min(a.y, b.y) - m ||
      p.y > std::max(a.y, b.y) + m)
    return false;
  return point_segment_distance(p, a, b) <= r;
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

namespace {
thread_local std::size_t t_classifications = 0;
}  // namespace

std::size_t classifications_on_this_thread() { return t_classifications; }

std::shared_ptr<const LineRoles> LineRoles::classify(const EntityList& entities, double mm_per_unit,
                                                     unsigned max_threads) {
  ++t_classifications;
  const ThreadCap cap(max_threads);
  auto out = std::make_shared<LineRoles>();
  LineRoles& r = *out;
  const double mm = std::isfinite(mm_per_unit) && mm_per_unit > 0.0 ? mm_per_unit : 1.0;
  const double t_min = ROLE_WALL_MIN_MM / mm, t_max = ROLE_WALL_MAX_MM / mm;
  const double ov_min = ROLE_WALL_OVERLAP_MM / mm;
  const double tol = std::max(2.0 / mm, 1e-6);  // end points meet within 2 mm
  const Names& names = Names::get();

  // 1. Segments of the line work that takes part, read in slices on a few
  //    threads and joined in the figures' order.
  std::vector<LineRole> per_entity(entities.size(), LineRole::none);
  SegList segs;
  {
    const std::size_t slices = slice_count(entities.size());
    std::vector<std::vector<Seg>> sliced(slices);
    run_slices(slices, [&](std::size_t c) {
      const std::size_t begin = entities.size() * c / slices, end = entities.size() * (c + 1) / slices;
      std::vector<Seg>& part = sliced[c];
      part.reserve(end - begin);
      std::unordered_map<const void*, bool> wall_layer_of;
      std::unordered_map<const void*, bool> dashed_of;  // by line type
      for (std::size_t i = begin; i < end; ++i) {
        const EntityPtr& ep = entities[i];
        if (!ep || ep->is_composed) continue;
        const DrawingEntity& e = *ep;
        if (!names.line_work(e)) {
          if (e.entity_type == names.arc) per_entity[i] = LineRole::never;
          continue;
        }
        auto lt = dashed_of.find(e.linetype.id());
        if (lt == dashed_of.end())
          lt = dashed_of.emplace(e.linetype.id(), _is_noncontinuous_linetype(e.linetype.str())).first;
        if (e.deleted || e.is_noise || lt->second || e.layer == names.region || e.points.size() < 2) {
          per_entity[i] = LineRole::never;
          continue;
        }
        auto wl = wall_layer_of.find(e.layer.id());
        if (wl == wall_layer_of.end())
          wl = wall_layer_of.emplace(e.layer.id(), contains_wall_layer_pattern(text::to_upper(e.layer.str()))).first;
        auto add = [&](PointF a, PointF b) {
          const double len = dist(a, b);
          if (!(len > tol) || !std::isfinite(len)) return;
          Seg s{};
          s.c0 = std::numeric_limits<double>::infinity();
          s.c1 = -std::numeric_limits<double>::infinity();
          s.a = a;
          s.b = b;
          s.ent = static_cast<std::uint32_t>(i);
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
          part.push_back(s);
        };
        const PointList& p = e.points;
        if (e.entity_type == names.line) {
          add(p.front(), p.back());
        } else {
          for (std::size_t k = 0; k + 1 < p.size(); ++k) add(p[k], p[k + 1]);
          if (e.is_closed.value_or(false) && p.size() >= 3) add(p.back(), p.front());
        }
      }
    }, entities.size());
    // Joined on the same threads.
    std::vector<std::size_t> at(slices + 1, 0);
    for (std::size_t c = 0; c < slices; ++c) at[c + 1] = at[c] + sliced[c].size();
    segs.resize(at[slices]);
    run_slices(slices, [&](std::size_t c) {
      std::copy(sliced[c].begin(), sliced[c].end(), segs.begin() + static_cast<std::ptrdiff_t>(at[c]));
      sliced[c] = {};
    }, entities.size());
  }
  const std::size_t n = segs.size();
  const std::size_t slices = slice_count(n);
  auto slice_of = [&](std::size_t c) { return std::pair{n * c / slices, n * (c + 1) / slices}; };

  // 2. Pattern families: three or more parallel lines of one extent, evenly
  //    spaced (floor boards, tatami, tiles). An end member that has a wall's
  //    other face beyond it (a parallel line outside the family nearer than
  //    a wall's thickness at a distance other than the spacing) is a wall.
  const double q = std::max(10.0 / mm, tol);
  // The families are grouped beside the filing of the parallel lines.
  const unsigned threads = t_thread_cap;
  auto grouping = std::async(threads > 1 ? std::launch::async : std::launch::deferred, [&segs, n, q, threads] {
    return groups_by_key(
        n, [&](std::uint32_t i) { return Key3{segs[i].bucket, cell(segs[i].s0 + q / 2, q), cell(segs[i].s1 + q / 2, q)}; },
        [](std::uint32_t) { return true; }, 3, threads);
  });
  // Parallel lines by (direction, offset cell, position cell) for the neighbour and pair searches.
  const double scell = std::max(4000.0 / mm, t_max);
  const BandIndex bands(segs, t_max, scell);
  const std::vector<std::vector<std::uint32_t>> families = grouping.get();
  // Parallel lines whose offset cell is the line's own or a neighbour
  // (only those above it when `above`), with the position cell they share.
  // Only offsets that `take` accepts are read further.
  auto each_parallel_near = [&](const Seg& s, auto&& take, auto&& f, bool above = false) {
    const std::int64_t oc = cell(s.off, t_max);
    for (std::int64_t c = cell(s.s0, scell), c1 = cell(s.s1, scell); c <= c1; ++c) {
      for (std::int64_t o = above ? oc : oc - 1; o <= oc + 1; ++o)
        bands.at(s.bucket, o, c, take, [&](const BandLine& t) { f(t, c); });
    }
  };
  // The lines begin … end − 1 that are no pattern, ordered by direction,
  // offset cell and first position cell (then by index). Lines drawn one
  // after the other along the walls already share their neighbours: when
  // most lines lie in the same or an adjacent cell as the last line of
  // their direction, they stay in the drawing's order (sorting them would
  // cost more than it saves). Each line's answer is its own either way.
  auto by_band_cell = [&](std::size_t begin, std::size_t end) {
    struct Key {
      std::int64_t oc, pc;
      int bucket;
      std::uint32_t i;
    };
    std::vector<Key> keys;
    keys.reserve(end - begin);
    // By direction, the cells of the last line met (a rectangle's sides
    // alternate between two directions).
    std::array<std::pair<std::int64_t, std::int64_t>, 360> last{};
    std::array<char, 360> seen{};
    std::size_t local = 0;
    for (std::size_t i = begin; i < end; ++i) {
      const Seg& s = segs[i];
      if (s.pattern) continue;
      const Key k{cell(s.off, t_max), cell(s.s0, scell), s.bucket, static_cast<std::uint32_t>(i)};
      const auto d = static_cast<std::size_t>(k.bucket);
      if (seen[d] && std::abs(last[d].first - k.oc) <= 1 && std::abs(last[d].second - k.pc) <= 1) ++local;
      seen[d] = 1;
      last[d] = {k.oc, k.pc};
      keys.push_back(k);
    }
    if (2 * local < keys.size())
      std::sort(keys.begin(), keys.end(), [](const Key& x, const Key& y) {
        return std::tie(x.bucket, x.oc, x.pc, x.i) < std::tie(y.bucket, y.oc, y.pc, y.i);
      });
    std::vector<std::uint32_t> out(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) out[k] = keys[k].i;
    return out;
  };
  auto overlaps_enough = [&](const auto& s, const auto& t) {
    const double ov = overlap(s, t);
    return ov > tol && ov >= std::min(ov_min, 0.5 * std::min(s.len, t.len));
  };
  // Families spaced wider than a pattern's, by family: a grid (a ceiling's,
  // a lighting module's) when two of them cross each other.
  std::vector<std::vector<std::vector<std::uint32_t>>> grids_of(families.size());
  // Families are apart: each marks its own members only.
  parallel_for_shared(families.size(), [&](std::size_t f) {
    std::vector<std::uint32_t> members = families[f];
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
      // The ends: a wall's other face beyond them keeps them walls.
      auto walled_end = [&](std::size_t end) {
        const Seg& s = segs[lines[end]];
        const double side = end == i ? -1.0 : 1.0;
        bool wall = false;
        auto beyond = [&](double off) {
          const double gap = (off - s.off) * side;
          return gap > tol && gap <= t_max;
        };
        each_parallel_near(s, beyond, [&](const BandLine& t, std::int64_t) {
          if (wall) return;
          const double gap = (t.off - s.off) * side;
          if (gap <= tol || gap > t_max || std::fabs(gap - d) <= std::max(tol, 0.03 * d)) return;
          if (std::find(members.begin(), members.end(), t.item) != members.end()) return;
          if (overlaps_enough(s, t)) wall = true;
        });
        return wall;
      };
      if (k - i + 1 >= 3 && d >= 20.0 / mm && d <= ROLE_PATTERN_MAX_MM / mm) {
        for (std::size_t m = i; m <= k; ++m) in_family[m] = 1;
        for (std::size_t end : {i, k})
          if (walled_end(end)) in_family[end] = 0;
        i = k;
      } else if (k - i + 1 >= 3 && d > ROLE_PATTERN_MAX_MM / mm && d <= ROLE_GRID_MAX_MM / mm) {
        const std::size_t first = walled_end(i) ? i + 1 : i, last = walled_end(k) ? k - 1 : k;
        if (last >= first + 2)
          grids_of[f].emplace_back(lines.begin() + static_cast<std::ptrdiff_t>(first),
                                   lines.begin() + static_cast<std::ptrdiff_t>(last + 1));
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
  }, 16, t_thread_cap);
  // Two families crossing inside each other's lines make a grid: no line of
  // it bounds a room (walls meet at their ends, a grid's lines run through).
  {
    std::vector<std::vector<std::uint32_t>> grid_families;
    for (auto& g : grids_of)
      for (auto& family : g) grid_families.push_back(std::move(family));
    std::vector<char> in_grid(grid_families.size(), 0);
    if (grid_families.size() >= 2) {
      // Families by the box of their lines: only those whose boxes meet can cross.
      std::vector<BBox> box(grid_families.size());
      for (std::size_t f = 0; f < grid_families.size(); ++f) {
        BBox& b = box[f];
        b = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
        for (std::uint32_t m : grid_families[f]) {
          for (const PointF& p : {segs[m].a, segs[m].b}) {
            b.min_x = std::min(b.min_x, p.x);
            b.min_y = std::min(b.min_y, p.y);
            b.max_x = std::max(b.max_x, p.x);
            b.max_y = std::max(b.max_y, p.y);
          }
        }
      }
      BBox all = box[0];
      for (const BBox& b : box) all = {std::min(all.min_x, b.min_x), std::min(all.min_y, b.min_y), std::max(all.max_x, b.max_x), std::max(all.max_y, b.max_y)};
      BoxGrid family_grid(all, grid_families.size());
      for (std::size_t f = 0; f < grid_families.size(); ++f)
        family_grid.add(static_cast<std::uint32_t>(f), {box[f].min_x, box[f].min_y}, {box[f].max_x, box[f].max_y});
      family_grid.seal();
      for (std::size_t f = 0; f < grid_families.size(); ++f) {
        const std::vector<std::uint32_t>& fa = grid_families[f];
        const Seg& mid = segs[fa[fa.size() / 2]];
        family_grid.query(box[f].min_x, box[f].min_y, box[f].max_x, box[f].max_y, [&](std::uint32_t g) {
          const std::vector<std::uint32_t>& fb = grid_families[g];
          if (in_grid[f] || g == f || segs[fb.front()].bucket == mid.bucket) return;
          int crossings = 0;
          for (std::uint32_t j : fb)
            if (crosses_inside(mid.a, mid.b, segs[j].a, segs[j].b, tol) && crosses_inside(segs[j].a, segs[j].b, mid.a, mid.b, tol))
              ++crossings;
          if (crossings >= 2) in_grid[f] = in_grid[g] = 1;
        });
      }
    }
    for (std::size_t f = 0; f < grid_families.size(); ++f)
      if (in_grid[f])
        for (std::uint32_t m : grid_families[f]) segs[m].pattern = true;
  }

  // 3. Wall bands: pairs of parallel lines a wall's thickness apart, kept
  //    when their network spans a building (a bath tub's rim or a counter's
  //    double outline does not).
  DisjointSets sets(n);
  // The drawing's wall thicknesses are those most of the paired length
  // shows; a fixture standing in front of a wall at another distance is no
  // wall's other face.
  struct Candidate {
    std::uint32_t i, j;
    double gap, ov;
  };
  UninitVector<Candidate> candidates;
  // Each slice's lines that are no pattern by their cell (read again by the
  // later searches among parallel lines).
  std::vector<std::vector<std::uint32_t>> band_order(slices);
  std::vector<char> in_pattern(n);  // packed: read at random below
  for (std::size_t i = 0; i < n; ++i) in_pattern[i] = segs[i].pattern;
  {
    std::vector<std::vector<Candidate>> sliced(slices);
    run_slices(slices, [&](std::size_t c) {
      const auto [begin, end] = slice_of(c);
      std::vector<std::pair<BandLine, std::int64_t>> near;
      // The slice's lines by their cell, so the lines read one after the
      // other share their neighbours; the pairs are put back in the lines'
      // order after.
      band_order[c] = by_band_cell(begin, end);
      const std::vector<std::uint32_t>& order = band_order[c];
      for (std::size_t k = 0; k < order.size(); ++k) {
        // The lines come by cell, not in memory order: the line a few
        // steps on is fetched ahead.
        if (k + 8 < order.size()) __builtin_prefetch(&segs[order[k + 8]]);
        const std::uint32_t i = order[k];
        const Seg& s = segs[i];
        const std::int64_t s_c0 = cell(s.s0, scell);
        // The parallel lines above within a wall's thickness, read once
        // (with the position cell each was met in): the pairs and what
        // lies between them come from these.
        near.clear();
        auto above = [&](double off) { return off > s.off && off - s.off <= t_max; };
        each_parallel_near(s, above, [&](const BandLine& t, std::int64_t pc) {
          if (t.off > s.off && t.off - s.off <= t_max) near.push_back({t, pc});
        }, true);
        for (const auto& [t, pc] : near) {
          if (t.off - s.off < t_min) continue;
          // Each pair once: in the first position cell both lines reach.
          if (pc != std::max(s_c0, t.c0)) continue;
          const double gap = std::fabs(t.off - s.off);
          if (gap < t_min || gap > t_max || in_pattern[t.item] || !overlaps_enough(s, t)) continue;
          // A line hugging a wall face from the room's side (a bath unit's
          // panel, a lining) is no other face of that wall: between the two
          // lies a line a wall's thickness from one of them and nearer than
          // the thinnest wall to the other. (Sash lines drawn between the
          // faces are near both.)
          const double common0 = std::max(s.s0, t.s0), common1 = std::min(s.s1, t.s1);
          bool between = false;
          for (const auto& [r, rpc] : near) {
            if (r.off <= s.off + tol || r.off >= t.off - tol || in_pattern[r.item]) continue;
            const double nearer = std::min(r.off - s.off, t.off - r.off), far = std::max(r.off - s.off, t.off - r.off);
            if (nearer >= t_min || far < t_min) continue;
            if (std::min(common1, r.s1) - std::max(common0, r.s0) >= std::min(ov_min, 0.5 * (common1 - common0))) {
              between = true;
              break;
            }
          }
          if (between) continue;
          sliced[c].push_back({i, t.item, gap, overlap(s, t)});
        }
      }
      std::stable_sort(sliced[c].begin(), sliced[c].end(), [](const Candidate& x, const Candidate& y) { return x.i < y.i; });
    }, n);
    join_slices(sliced, candidates);
  }
  // Paired length by 5 mm bins of thickness (every gap lies between the
  // thinnest and the thickest wall).
  const double bin = 5.0 / mm;
  const std::int64_t bin_lo = cell(t_min, bin), bin_hi = cell(t_max, bin);
  std::vector<double> by_thickness(static_cast<std::size_t>(bin_hi - bin_lo + 1), 0.0);
  std::vector<char> bin_used(by_thickness.size(), 0);
  double paired_length = 0.0;
  for (const Candidate& c : candidates) {
    const auto k = static_cast<std::size_t>(std::clamp(cell(c.gap, bin), bin_lo, bin_hi) - bin_lo);
    by_thickness[k] += c.ov;
    bin_used[k] = 1;
    paired_length += c.ov;
  }
  auto spread_of = [&](double gap) {
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(0.15 * gap / bin));
  };
  // Whether the thicknesses around a bin (± spread bins) hold enough of the paired length.
  auto common_around = [&](std::int64_t c, std::int64_t spread) {
    double around = 0.0;
    for (std::int64_t k = c - spread; k <= c + spread; ++k) {
      if (k < bin_lo || k > bin_hi || !bin_used[static_cast<std::size_t>(k - bin_lo)]) continue;
      around += by_thickness[static_cast<std::size_t>(k - bin_lo)];
    }
    return around >= 0.12 * paired_length;
  };
  // Decided once per (bin, spread).
  const std::int64_t spread_max = spread_of(t_max) + 1;
  std::vector<signed char> decided(by_thickness.size() * static_cast<std::size_t>(spread_max + 1), -1);
  auto common_thickness = [&](double gap) {
    const std::int64_t c = std::clamp(cell(gap, bin), bin_lo, bin_hi), spread = std::min(spread_of(gap), spread_max);
    signed char& d = decided[static_cast<std::size_t>(c - bin_lo) * static_cast<std::size_t>(spread_max + 1) +
                             static_cast<std::size_t>(spread)];
    if (d < 0) d = common_around(c, spread) ? 1 : 0;
    return d == 1;
  };
  std::erase_if(candidates, [&](const Candidate& c) { return !common_thickness(c.gap); });
  // A wall face has its wall on one side: a line with other faces on both
  // sides keeps the side it shares with a wall along its length (a board
  // or a cistern at a wall's thickness from the face of a partition is no
  // wall); lines on both sides about as long (a line down a wall's middle)
  // keep both. Lines drawn over one another (a fixture's edge on a wall
  // face) count as one line.
  {
    std::vector<std::array<double, 2>> side_length(n, {0.0, 0.0});
    for (const Candidate& c : candidates) {
      side_length[c.i][1] += c.ov;  // the partner lies above
      side_length[c.j][0] += c.ov;  // below
    }
    auto weak_side = [&](std::uint32_t k, int side) {
      std::array<double, 2> l = side_length[k];
      if (l[0] == 0.0 || l[1] == 0.0) return false;
      const Seg& s = segs[k];
      auto same = [&](double off) { return std::fabs(off - s.off) <= tol; };
      each_parallel_near(s, same, [&](const BandLine& m, std::int64_t pc) {
        // Each line once: in the first position cell both reach.
        if (m.item == k || pc != std::max(cell(s.s0, scell), m.c0) || overlap(m, s) <= tol) return;
        l[0] += side_length[m.item][0];
        l[1] += side_length[m.item][1];
      });
      return l[side] < 0.5 * l[1 - side];
    };
    std::vector<char> weak(n, 0);  // bit 0: the side below is weak, bit 1: above
    // Lines taken by their cell, each slice on its own thread (pattern
    // lines pair with none).
    run_slices(slices, [&](std::size_t c) {
      for (const std::uint32_t i : band_order[c]) {
        if (side_length[i][0] == 0.0 || side_length[i][1] == 0.0) continue;
        weak[i] = static_cast<char>((weak_side(i, 0) ? 1 : 0) | (weak_side(i, 1) ? 2 : 0));
      }
    }, n);
    std::erase_if(candidates, [&](const Candidate& c) { return (weak[c.i] & 2) || (weak[c.j] & 1); });
  }
  // Each pair's faces are partners (filed per line in the pairs' order).
  std::vector<std::uint32_t> partner_starts, partner_items;
  {
    // The pairs come by their lower line: its root is carried along its run.
    std::uint32_t run = std::numeric_limits<std::uint32_t>::max();
    int run_root = 0;
    for (const Candidate& c : candidates) {
      if (c.i != run) {
        run = c.i;
        run_root = sets.find(static_cast<int>(c.i));
      }
      run_root = sets.unite_roots(run_root, sets.find(static_cast<int>(c.j)));
    }
    // The partners filed per line in the pairs' order, on a few threads.
    using Partner = std::pair<std::uint32_t, std::uint32_t>;  // (line, its partner)
    const std::size_t pair_slices = slice_count(candidates.size());
    std::vector<std::vector<Partner>> parts(pair_slices);
    run_slices(pair_slices, [&](std::size_t c) {
      for (std::size_t k = candidates.size() * c / pair_slices, e = candidates.size() * (c + 1) / pair_slices; k < e; ++k) {
        parts[c].push_back({candidates[k].i, candidates[k].j});
        parts[c].push_back({candidates[k].j, candidates[k].i});
      }
    }, candidates.size());
    partner_items.resize(2 * candidates.size());
    const std::vector<std::span<const Partner>> runs(parts.begin(), parts.end());
    file_by_slot<Partner>(
        runs, n, [](const Partner& p) { return p.first; }, [&](std::size_t k, const Partner& p) { partner_items[k] = p.second; },
        partner_starts, t_thread_cap);
    // A paired line's span across from its partners.
    parallel_for_shared(n, [&](std::size_t k) {
      Seg& s = segs[k];
      for (std::uint32_t x = partner_starts[k]; x < partner_starts[k + 1]; ++x) {
        const Seg& t = segs[partner_items[x]];
        s.paired = true;
        s.c0 = std::min(s.c0, std::max(s.s0, t.s0));
        s.c1 = std::max(s.c1, std::min(s.s1, t.s1));
      }
    }, 4096, t_thread_cap);
  }
  auto partners = [&](std::uint32_t i) {
    return std::span<const std::uint32_t>(partner_items.data() + partner_starts[i], partner_starts[i + 1] - partner_starts[i]);
  };
  // Bands meet where both faces of one reach the other (a corner, a T, a
  //    face running on past a column square): a single line touching a wall
  //    (a counter's edge, a tub's rim) joins no network.
  // Column squares: a closed rectangle no wider than a column on whose
  //    outline two or more wall faces end (the wall lines stop at the
  //    column's face) is part of the walls with all four sides, those facing
  //    a room included, and joins the bands ending on it into one network.
  //    A fixture or door leaf has no wall face ending on it.
  {
    const EndGrid corners(segs, tol, [&](std::uint32_t i) {
      return !segs[i].pattern && segs[i].len <= ROLE_COLUMN_MAX_MM / mm;
    });
    auto other_end = [&](const Seg& s, PointF p) { return dist(s.a, p) <= tol ? s.b : s.a; };
    // The side that continues the outline at `p` at a right angle to `s`.
    auto turn_at = [&](std::uint32_t i, PointF p) -> std::optional<std::uint32_t> {
      std::optional<std::uint32_t> out;
      corners.at(p, [&](std::uint32_t j) {
        if (!out && j != i && (segs[j].bucket - segs[i].bucket + 360) % 360 == 180) out = j;
      });
      return out;
    };
    auto faces = [](const Seg& s) { return s.paired || (s.wall_layer && !s.pattern); };
    const BBox ext = ends_box(segs, faces);
    BoxGrid walls(ext, std::max<std::size_t>(n, 1));
    walls.add_segments(segs, faces);
    walls.seal_with_ends(segs);
    // The outlines closed at right angles, found from each of their sides:
    // each kept once (what follows reads its sides only).
    using Outline = std::array<std::uint32_t, 4>;
    std::vector<std::vector<Outline>> outlines_of(slices);
    run_slices(slices, [&](std::size_t sc) {
    const auto [begin, end] = slice_of(sc);
    for (std::size_t si = begin; si < end; ++si) {
      const auto i = static_cast<std::uint32_t>(si);
      const Seg& s = segs[i];
      if (s.pattern || s.len < t_min || s.len > ROLE_COLUMN_MAX_MM / mm) continue;
      std::array<std::uint32_t, 4> side{i, 0, 0, 0};
      PointF p = s.b;
      bool closed = true;
      for (int k = 1; k < 4 && closed; ++k) {
        const std::optional<std::uint32_t> next = turn_at(side[k - 1], p);
        if (!next || segs[*next].len < t_min || segs[*next].len > ROLE_COLUMN_MAX_MM / mm) {
          closed = false;
          break;
        }
        side[k] = *next;
        p = other_end(segs[*next], p);
      }
      if (!closed || dist(p, s.a) > tol || side[2] == i) continue;
      std::sort(side.begin(), side.end());
      outlines_of[sc].push_back(side);
    }
    }, n);
    std::vector<Outline> outlines;
    join_slices(outlines_of, outlines);
    std::sort(outlines.begin(), outlines.end());
    outlines.erase(std::unique(outlines.begin(), outlines.end()), outlines.end());
    std::vector<char> is_column(outlines.size(), 0);
    parallel_for_shared(outlines.size(), [&](std::size_t o) {
      const Outline& side = outlines[o];
      int faces_ending = 0;
      for (std::uint32_t k : side) {
        const Seg& e = segs[k];
        walls.query_filed(std::min(e.a.x, e.b.x) - tol, std::min(e.a.y, e.b.y) - tol, std::max(e.a.x, e.b.x) + tol,
                          std::max(e.a.y, e.b.y) + tol, [&](std::uint32_t j, const BoxGrid::Ends& w) {
                            if ((w.bucket - e.bucket + 360) % 360 != 180) return;
                            if (std::find(side.begin(), side.end(), j) != side.end()) return;
                            // Inside the side: a fixture in a room's corner has the
                            // faces in line with its sides ending at its corners.
                            for (const PointF& q : {w.a, w.b})
                              if (point_segment_distance(q, e.a, e.b) <= tol && dist(q, e.a) > tol && dist(q, e.b) > tol)
                                ++faces_ending;
                          });
      }
      is_column[o] = faces_ending >= 2 ? 1 : 0;
    }, 64, t_thread_cap);
    for (std::size_t o = 0; o < outlines.size(); ++o)
      if (is_column[o])
        for (std::uint32_t k : outlines[o]) segs[k].column = true;
  }
  auto walled = [&](const Seg& s) { return s.paired || s.column || (s.wall_layer && !s.pattern); };
  {
    const BBox ext = ends_box(segs, walled);
    std::vector<std::size_t> walled_in(slices, 0);
    run_slices(slices, [&](std::size_t c) {
      const auto [begin, end] = slice_of(c);
      walled_in[c] = static_cast<std::size_t>(std::count_if(segs.begin() + static_cast<std::ptrdiff_t>(begin),
                                                            segs.begin() + static_cast<std::ptrdiff_t>(end), walled));
    }, n);
    std::size_t walls_n = 0;
    for (std::size_t k : walled_in) walls_n += k;
    if (walls_n > 0) {
      BoxGrid faces(ext, walls_n);
      faces.add_segments(segs, walled);
      faces.seal_with_ends(segs);
      // Which walled lines each walled line's ends touch (within tol of the
      // line; sorted, each once), found on a few threads. The boxes looked
      // in are twice the reach, so the distance alone decides.
      std::vector<std::uint32_t> touch_starts, touch_items;
      {
        // The ends by the grid cell they lie in, so the lines filed in a
        // cell are read once for all the ends there; what each end meets is
        // filed back by its line.
        struct EndAt {
          std::uint32_t line;
          PointF p;
        };
        using EndIn = std::pair<std::uint32_t, EndAt>;  // by cell
        std::vector<std::vector<EndIn>> ends_in(slices);
        run_slices(slices, [&](std::size_t c) {
          const auto [begin, end] = slice_of(c);
          for (std::size_t i = begin; i < end; ++i) {
            if (!walled(segs[i])) continue;
            for (const PointF& p : {segs[i].a, segs[i].b})
              ends_in[c].push_back({faces.cell_of(p), {static_cast<std::uint32_t>(i), p}});
          }
        }, n);
        std::size_t ends_n = 0;
        for (const auto& part : ends_in) ends_n += part.size();
        UninitVector<EndAt> by_cell(ends_n);
        {
          std::vector<std::uint32_t> cell_starts;
          const std::vector<std::span<const EndIn>> runs(ends_in.begin(), ends_in.end());
          file_by_slot<EndIn>(
              runs, faces.cells(), [](const EndIn& e) { return e.first; },
              [&](std::size_t k, const EndIn& e) { by_cell[k] = e.second; }, cell_starts, t_thread_cap);
          ends_in = {};
        }
        using Touch = std::pair<std::uint32_t, std::uint32_t>;  // (line, a line its end touches)
        std::vector<std::vector<Touch>> found(slices);
        run_slices(slices, [&](std::size_t c) {
          for (std::size_t k = ends_n * c / slices, e = ends_n * (c + 1) / slices; k < e; ++k) {
            const std::uint32_t i = by_cell[k].line;
            const PointF p = by_cell[k].p;
            faces.query_ends(p.x - 2 * tol, p.y - 2 * tol, p.x + 2 * tol, p.y + 2 * tol,
                             [&](std::uint32_t m, PointF a, PointF b) {
                               if (m != i && near_segment(p, a, b, tol)) found[c].push_back({i, m});
                             });
          }
        }, n);
        by_cell = {};
        std::size_t found_n = 0;
        for (const auto& part : found) found_n += part.size();
        UninitVector<std::uint32_t> met(found_n);
        std::vector<std::uint32_t> met_starts;
        const std::vector<std::span<const Touch>> runs(found.begin(), found.end());
        file_by_slot<Touch>(
            runs, n, [](const Touch& t) { return t.first; }, [&](std::size_t k, const Touch& t) { met[k] = t.second; },
            met_starts, t_thread_cap);
        found = {};
        // Each line's sorted, each once.
        touch_starts.assign(n + 1, 0);
        parallel_for_shared(n, [&](std::size_t i) {
          const auto b = met.begin() + met_starts[i], e = met.begin() + met_starts[i + 1];
          std::sort(b, e);
          touch_starts[i + 1] = static_cast<std::uint32_t>(std::unique(b, e) - b);
        }, 4096, t_thread_cap);
        for (std::size_t k = 0; k < n; ++k) touch_starts[k + 1] += touch_starts[k];
        touch_items.resize(touch_starts[n]);
        parallel_for_shared(n, [&](std::size_t i) {
          std::copy(met.begin() + met_starts[i], met.begin() + met_starts[i] + (touch_starts[i + 1] - touch_starts[i]),
                    touch_items.begin() + touch_starts[i]);
        }, 4096, t_thread_cap);
      }
      auto touched_by = [&](std::uint32_t k) {
        return std::span<const std::uint32_t>(touch_items.data() + touch_starts[k], touch_starts[k + 1] - touch_starts[k]);
      };
      // The partners sorted, for the meetings below.
      parallel_for_shared(n, [&](std::size_t k) {
        std::sort(partner_items.begin() + partner_starts[k], partner_items.begin() + partner_starts[k + 1]);
      }, 4096, t_thread_cap);
      // Whether an end of k touches m (k's own line counts).
      auto touches = [&](std::uint32_t k, std::uint32_t m) {
        if (k == m) return true;
        const auto t = touched_by(k);
        return std::binary_search(t.begin(), t.end(), m);
      };
      // Whether an end of k touches one of the lines of the sorted list.
      auto touches_any = [&](std::uint32_t k, std::span<const std::uint32_t> list) {
        if (std::binary_search(list.begin(), list.end(), k)) return true;
        const auto t = touched_by(k);
        for (auto x = t.begin(), y = list.begin(); x != t.end() && y != list.end();) {
          if (*x == *y) return true;
          if (*x < *y) ++x; else ++y;
        }
        return false;
      };
      std::vector<int> root_of(n);  // the sets the pairs made
      parallel_for_shared(n, [&](std::size_t i) { root_of[i] = sets.root(static_cast<int>(i)); }, 16384, t_thread_cap);
      // The meetings are found on a few threads and joined in order.
      std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> sliced(slices);
      run_slices(slices, [&](std::size_t c) {
        const auto [begin, end] = slice_of(c);
        for (std::size_t i = begin; i < end; ++i) {
          const Seg& s = segs[i];
          if (!walled(s)) continue;
          for (std::uint32_t m : touched_by(static_cast<std::uint32_t>(i))) {
            // Already one network: joining them changes nothing.
            if (root_of[i] == root_of[m]) continue;
            // Lines on a wall layer are walls by name: they join as they touch.
            bool joins = (s.wall_layer || s.column) && (segs[m].wall_layer || segs[m].column);
            for (std::uint32_t k : partners(static_cast<std::uint32_t>(i))) {
              if (joins) break;
              if (k == m || touches(k, m) || touches_any(k, partners(m))) joins = true;
            }
            if (joins) {
              const auto x = static_cast<std::uint32_t>(root_of[i]), y = static_cast<std::uint32_t>(root_of[m]);
              sliced[c].emplace_back(std::min(x, y), std::max(x, y));
            }
          }
        }
        // The same two networks meet at many joints: each pair once.
        std::sort(sliced[c].begin(), sliced[c].end());
        sliced[c].erase(std::unique(sliced[c].begin(), sliced[c].end()), sliced[c].end());
      }, n);
      for (const auto& part : sliced)
        for (const auto& [x, y] : part) sets.unite(static_cast<int>(x), static_cast<int>(y));
    }
  }
  // The sets' roots, found on a few threads (no set changes meanwhile).
  std::vector<std::int32_t> root(n, -1);
  parallel_for_shared(n, [&](std::size_t i) {
    if (walled(segs[i])) root[i] = sets.root(static_cast<int>(i));
  }, 16384, t_thread_cap);
  // Each network's lines filed by its root, then whether it spans a
  // building (on a wall layer, or four lines or more over a building's
  // size), the networks on a few threads.
  std::vector<char> spans_building(n, 0);  // by root
  {
    using Member = std::pair<std::uint32_t, std::uint32_t>;  // (root, line)
    std::vector<std::vector<Member>> parts(slices);
    run_slices(slices, [&](std::size_t c) {
      const auto [begin, end] = slice_of(c);
      for (std::size_t i = begin; i < end; ++i)
        if (root[i] >= 0) parts[c].push_back({static_cast<std::uint32_t>(root[i]), static_cast<std::uint32_t>(i)});
    }, n);
    std::size_t total = 0;
    for (const auto& part : parts) total += part.size();
    UninitVector<std::uint32_t> members(total);
    std::vector<std::uint32_t> starts;
    const std::vector<std::span<const Member>> runs(parts.begin(), parts.end());
    file_by_slot<Member>(
        runs, n, [](const Member& m) { return m.first; }, [&](std::size_t k, const Member& m) { members[k] = m.second; },
        starts, t_thread_cap);
    parallel_for_shared(n, [&](std::size_t net) {
      if (starts[net] == starts[net + 1]) return;
      double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
      bool wall_layer = false;
      for (std::uint32_t k = starts[net]; k < starts[net + 1]; ++k) {
        const Seg& s = segs[members[k]];
        for (const PointF& p : {s.a, s.b}) {
          x0 = std::min(x0, p.x);
          y0 = std::min(y0, p.y);
          x1 = std::max(x1, p.x);
          y1 = std::max(y1, p.y);
        }
        wall_layer = wall_layer || s.wall_layer;
      }
      const double diag = std::hypot(x1 - x0, y1 - y0);
      spans_building[net] = wall_layer || (starts[net + 1] - starts[net] >= 4 && diag >= ROLE_WALL_NETWORK_MM / mm);
    }, 4096, t_thread_cap);
  }
  std::vector<std::size_t> paired_in(slices, 0);
  run_slices(slices, [&](std::size_t c) {
    const auto [begin, end] = slice_of(c);
    for (std::size_t i = begin; i < end; ++i) {
      if (root[i] < 0 || !spans_building[static_cast<std::size_t>(root[i])]) continue;
      segs[i].bounding = true;
      if (segs[i].paired) ++paired_in[c];
    }
  }, n);
  std::size_t paired_kept = 0;
  for (std::size_t k : paired_in) paired_kept += k;
  r.has_walls_ = paired_kept >= 4;

  // 4. Lines joined to the walls: pieces whose both ends meet wall ends (jambs,
  //    wall faces in pieces, door leaves drawn on the face), and long
  //    axis-parallel lines on a wall layer whose both ends rest on walls
  //    (single-line partitions; on other layers such a line is a tatami
  //    edge, a counter front or a step as often as a wall).
  {
    std::vector<std::uint32_t> loose;  // neither walls nor patterns yet, in order
    {
      std::vector<std::vector<std::uint32_t>> sliced(slices);
      run_slices(slices, [&](std::size_t c) {
        const auto [begin, end] = slice_of(c);
        for (std::size_t i = begin; i < end; ++i)
          if (!segs[i].bounding && !segs[i].pattern) sliced[c].push_back(static_cast<std::uint32_t>(i));
      }, n);
      join_slices(sliced, loose);
    }
    // The segments with an end at each loose piece's ends (the piece's own
    // excluded), found on a few threads: the passes below read them in the
    // pieces' order. Each found segment carries whether it runs in line
    // with the piece (bit 31).
    constexpr std::uint32_t kInLine = 1u << 31;
    const std::size_t loose_slices = slice_count(loose.size());
    struct EndsOf {
      std::vector<std::uint32_t> starts, items;  // per piece of the slice, its a end then its b end
    };
    std::vector<EndsOf> ends_of(loose_slices);
    if (!loose.empty()) {
      // With few loose pieces only the segments with an end in the cells
      // around theirs are filed (no other can be met); with many, all.
      std::optional<KeySet> near_loose;
      if (loose.size() * 9 < n) {
        std::vector<std::uint64_t> keys(loose.size() * 18);
        parallel_for_shared(loose.size(), [&](std::size_t k) {
          std::uint64_t* out = &keys[18 * k];
          for (const PointF& p : {segs[loose[k]].a, segs[loose[k]].b}) {
            const std::int64_t cx = cell(p.x, tol), cy = cell(p.y, tol);
            for (std::int64_t dx = -1; dx <= 1; ++dx)
              for (std::int64_t dy = -1; dy <= 1; ++dy) *out++ = key_of(cx + dx, cy + dy);
          }
        }, 4096, static_cast<unsigned>(thread_count(n)));
        near_loose.emplace(keys, static_cast<unsigned>(thread_count(n)));
      }
      const EndGrid ends(segs, tol, [&](std::uint32_t i) {
        const Seg& s = segs[i];
        return !s.pattern && (!near_loose || near_loose->contains(key_of(cell(s.a.x, tol), cell(s.a.y, tol))) ||
                              near_loose->contains(key_of(cell(s.b.x, tol), cell(s.b.y, tol))));
      });
      run_slices(loose_slices, [&](std::size_t c) {
        const std::size_t begin = loose.size() * c / loose_slices, end = loose.size() * (c + 1) / loose_slices;
        EndsOf& mine = ends_of[c];
        mine.starts.reserve(2 * (end - begin) + 1);
        mine.starts.push_back(0);
        for (std::size_t k = begin; k < end; ++k) {
          const std::uint32_t i = loose[k];
          const Seg& s = segs[i];
          for (const PointF& p : {s.a, s.b}) {
            ends.at(p, [&](std::uint32_t j) {
              if (j == i) return;
              const Seg& t = segs[j];
              const bool in_line = t.bucket == s.bucket && std::fabs(t.off - s.off) <= tol;
              mine.items.push_back(j | (in_line ? kInLine : 0u));
            });
            mine.starts.push_back(static_cast<std::uint32_t>(mine.items.size()));
          }
        }
      }, loose.size());
    }
    // In order: a piece made a wall lets the next piece join it. Pieces
    // meet only the pieces of their own group (pieces meeting end to end),
    // so each group is settled in its order on its own, the groups on a
    // few threads; most pieces meet none and depend on the walls alone.
    {
      std::vector<std::size_t> slice_begin(loose_slices + 1);
      for (std::size_t c = 0; c <= loose_slices; ++c) slice_begin[c] = loose.size() * c / loose_slices;
      auto join = [&](std::size_t k) {
        const std::size_t c = static_cast<std::size_t>(
            std::upper_bound(slice_begin.begin(), slice_begin.end(), k) - slice_begin.begin() - 1);
        const EndsOf& mine = ends_of[c];
        Seg& s = segs[loose[k]];
        if (s.bounding) return;
        bool at[2] = {false, false}, in_line[2] = {false, false};
        for (int e = 0; e < 2; ++e) {
          const std::size_t at_end = 2 * (k - slice_begin[c]) + static_cast<std::size_t>(e);
          for (std::uint32_t x = mine.starts[at_end]; x < mine.starts[at_end + 1]; ++x) {
            const std::uint32_t item = mine.items[x];
            if (!segs[item & ~kInLine].bounding) continue;
            at[e] = true;
            if (item & kInLine) in_line[e] = true;
          }
        }
        // A jamb across a wall band, or a face piece continuing a wall face in line with it.
        if ((at[0] && at[1] && s.len <= 1.2 * t_max) || (in_line[0] && in_line[1])) s.bounding = true;
      };
      // The loose pieces met at each piece's ends, by their place in the list.
      constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
      std::vector<std::uint32_t> place(n, kNone);
      parallel_for_shared(loose.size(), [&](std::size_t k) { place[loose[k]] = static_cast<std::uint32_t>(k); }, 16384,
                          t_thread_cap);
      std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> links(loose_slices);
      run_slices(loose_slices, [&](std::size_t c) {
        const EndsOf& mine = ends_of[c];
        for (std::size_t k = slice_begin[c]; k < slice_begin[c + 1]; ++k) {
          for (std::uint32_t x = mine.starts[2 * (k - slice_begin[c])]; x < mine.starts[2 * (k - slice_begin[c]) + 2]; ++x) {
            const std::uint32_t j = place[mine.items[x] & ~kInLine];
            if (j != kNone) links[c].push_back({static_cast<std::uint32_t>(k), j});
          }
        }
      }, loose.size());
      DisjointSets groups(loose.size());
      std::vector<char> linked(loose.size(), 0);
      for (const auto& part : links) {
        for (const auto& [k, j] : part) {
          groups.unite(static_cast<int>(k), static_cast<int>(j));
          linked[k] = linked[j] = 1;
        }
      }
      links = {};
      // Each group's pieces in their order.
      using Member = std::pair<std::uint32_t, std::uint32_t>;  // (group, piece)
      std::vector<std::vector<Member>> members(loose_slices);
      run_slices(loose_slices, [&](std::size_t c) {
        for (std::size_t k = slice_begin[c]; k < slice_begin[c + 1]; ++k) {
          if (linked[k]) members[c].push_back({static_cast<std::uint32_t>(groups.root(static_cast<int>(k))), static_cast<std::uint32_t>(k)});
          else join(k);
        }
      }, loose.size());
      std::size_t members_n = 0;
      for (const auto& part : members) members_n += part.size();
      UninitVector<std::uint32_t> by_group(members_n);
      std::vector<std::uint32_t> group_starts;
      const std::vector<std::span<const Member>> runs(members.begin(), members.end());
      file_by_slot<Member>(
          runs, loose.size(), [](const Member& m) { return m.first; }, [&](std::size_t x, const Member& m) { by_group[x] = m.second; },
          group_starts, t_thread_cap);
      parallel_for_shared(loose.size(), [&](std::size_t g) {
        for (int pass = 0; pass < 2; ++pass)
          for (std::uint32_t x = group_starts[g]; x < group_starts[g + 1]; ++x) join(by_group[x]);
      }, 1024, t_thread_cap);
    }
    std::vector<std::uint32_t> partitions;
    for (std::uint32_t i : loose) {
      const Seg& s = segs[i];
      if (!s.bounding && s.wall_layer && s.len >= ROLE_JOIN_MIN_MM / mm && s.bucket % 180 == 0) partitions.push_back(i);
    }
    if (!partitions.empty()) {
      const BBox ext = ends_box(segs, [](const Seg&) { return true; });
      BoxGrid walls(ext, n);
      walls.add_segments(segs, [](const Seg& s) { return s.bounding; });
      walls.seal();
      auto rests_on_wall = [&](PointF p, std::uint32_t self) {
        bool on = false;
        walls.query(p.x - tol, p.y - tol, p.x + tol, p.y + tol, [&](std::uint32_t j) {
          if (!on && j != self && near_segment(p, segs[j].a, segs[j].b, tol)) on = true;
        });
        return on;
      };
      for (std::uint32_t i : partitions) {
        if (rests_on_wall(segs[i].a, i) && rests_on_wall(segs[i].b, i)) segs[i].bounding = true;
      }
    }
    // On any layer: continuous lines from wall to wall that are no fixture.
    if (r.has_walls_) {
      UninitVector<PlanPiece> free_pieces, wall_pieces, pattern_pieces;
      std::vector<std::uint32_t> free_segs;
      {
        std::vector<std::vector<std::uint32_t>> sliced(loose_slices);
        run_slices(loose_slices, [&](std::size_t c) {
          for (std::size_t k = loose.size() * c / loose_slices, e = loose.size() * (c + 1) / loose_slices; k < e; ++k)
            if (!segs[loose[k]].bounding) sliced[c].push_back(loose[k]);
        }, loose.size());
        join_slices(sliced, free_segs);
        free_pieces.resize(free_segs.size());
        parallel_for_shared(free_segs.size(), [&](std::size_t k) {
          free_pieces[k] = {segs[free_segs[k]].a, segs[free_segs[k]].b};
        }, 16384, t_thread_cap);
      }
      // A piece drawn over part of a longer wall face (a tub's or a
      // counter's side along the wall) belongs to its fixture's outline:
      // the rest of that outline closes on it and is no partition.
      auto on_face = [&](std::uint32_t i) {
        const Seg& s = segs[i];
        bool covered = false;
        auto same = [&](double off) { return std::fabs(off - s.off) <= tol; };
        each_parallel_near(s, same, [&](const BandLine& t, std::int64_t) {
          if (!covered && t.item != i && segs[t.item].bounding && t.len > s.len + tol && t.s0 <= s.s0 + tol &&
              t.s1 >= s.s1 - tol)
            covered = true;
        });
        return covered;
      };
      // Only pieces with an end where a free piece ends can close a chain.
      std::vector<std::uint64_t> end_keys(2 * free_segs.size());
      parallel_for_shared(free_segs.size(), [&](std::size_t k) {
        const Seg& s = segs[free_segs[k]];
        end_keys[2 * k] = key_of(cell(s.a.x, tol), cell(s.a.y, tol));
        end_keys[2 * k + 1] = key_of(cell(s.b.x, tol), cell(s.b.y, tol));
      }, 4096, static_cast<unsigned>(thread_count(n)));
      const KeySet free_ends(end_keys, static_cast<unsigned>(thread_count(n)));
      auto meets_free = [&](const Seg& s) {
        for (const PointF& p : {s.a, s.b}) {
          const std::int64_t cx = cell(p.x, tol), cy = cell(p.y, tol);
          for (std::int64_t dx = -1; dx <= 1; ++dx)
            for (std::int64_t dy = -1; dy <= 1; ++dy)
              if (free_ends.contains(key_of(cx + dx, cy + dy))) return true;
        }
        return false;
      };
      // Which walls are such pieces, on a few threads.
      std::vector<char> fixture_side(n, 0);
      parallel_for_shared(n, [&](std::size_t i) {
        const Seg& s = segs[i];
        fixture_side[i] = s.bounding && meets_free(s) && on_face(static_cast<std::uint32_t>(i)) ? 1 : 0;
      }, 4096, static_cast<unsigned>(thread_count(n)));
      // The pieces in the segments' order, sorted out in slices on a few threads.
      {
        struct Sorted {
          std::vector<PlanPiece> free, walls, patterns;
          std::vector<std::uint32_t> free_segs;
        };
        std::vector<Sorted> sliced(slices);
        run_slices(slices, [&](std::size_t c) {
          const auto [begin, end] = slice_of(c);
          Sorted& mine = sliced[c];
          for (std::size_t i = begin; i < end; ++i) {
            const Seg& s = segs[i];
            if (s.pattern) mine.patterns.push_back({s.a, s.b});
            if (!s.bounding) continue;
            if (fixture_side[i]) {
              mine.free.push_back({s.a, s.b});
              mine.free_segs.push_back(static_cast<std::uint32_t>(i));
            } else {
              mine.walls.push_back({s.a, s.b});
            }
          }
        }, n);
        std::vector<std::vector<PlanPiece>> frees(slices), walls(slices), patterns(slices);
        std::vector<std::vector<std::uint32_t>> frees_at(slices);
        for (std::size_t c = 0; c < slices; ++c) {
          frees[c] = std::move(sliced[c].free);
          walls[c] = std::move(sliced[c].walls);
          patterns[c] = std::move(sliced[c].patterns);
          frees_at[c] = std::move(sliced[c].free_segs);
        }
        join_slices(frees, free_pieces);
        join_slices(frees_at, free_segs);
        join_slices(walls, wall_pieces);
        join_slices(patterns, pattern_pieces);
      }
      for (std::size_t k : partition_pieces(free_pieces, wall_pieces, pattern_pieces, tol, ROLE_JOIN_MIN_MM / mm,
                                            ROLE_FIXTURE_DEPTH_MM / mm, static_cast<unsigned>(thread_count(n))))
        segs[free_segs[k]].bounding = true;
    }
  }

  // 5. Openings closed at the wall face: a gap between two wall-face pieces
  //    in line, no wider than an opening, crossed by no wall, with a door or
  //    window drawn in it (a passage without one stays open).
  std::vector<RoleSegment> closures;
  if (r.has_walls_) {
    // The wall-face lines, each its pieces in order along it; lines in the
    // order of their direction and offset.
    std::vector<std::vector<std::uint32_t>> lines_of = groups_by_key(
        n, [&](std::uint32_t i) { return Key3{segs[i].bucket, std::llround(segs[i].off / tol), 0}; },
        [&](std::uint32_t i) { return segs[i].bounding; }, 2, t_thread_cap);
    const BBox ext = ends_box(segs, [](const Seg& s) { return s.bounding; });
    BoxGrid walls(ext, std::max<std::size_t>(n, 1));
    walls.add_segments(segs, [](const Seg& s) { return s.bounding; });
    walls.seal();
    const double gmax = ROLE_OPENING_MAX_MM / mm, wmax = ROLE_WINDOW_MAX_MM / mm;
    // What shows an opening: door swings (arcs) by their hinge, and the
    // line work that is no wall (door leaves, sashes, sliding leaves).
    struct Swing {
      PointF c;
      double r;
      std::array<PointF, 2> ends;  // the leaf's open and closed positions
    };
    std::vector<Swing> swings;
    {
      // Read in slices on a few threads, joined in the figures' order.
      const std::size_t arc_slices = slice_count(entities.size());
      std::vector<std::vector<Swing>> sliced(arc_slices);
      run_slices(arc_slices, [&](std::size_t c) {
        std::unordered_map<const void*, bool> dashed_of;  // by line type
        for (std::size_t k = entities.size() * c / arc_slices, e = entities.size() * (c + 1) / arc_slices; k < e; ++k) {
          const EntityPtr& ep = entities[k];
          if (!ep || ep->entity_type != names.arc || ep->deleted || ep->is_composed || ep->is_noise ||
              ep->layer == names.region)
            continue;
          auto lt = dashed_of.find(ep->linetype.id());
          if (lt == dashed_of.end())
            lt = dashed_of.emplace(ep->linetype.id(), _is_noncontinuous_linetype(ep->linetype.str())).first;
          if (lt->second) continue;
          const FigureArc& a = ep->arc();
          if (!(a.arc_r > 0.0) || !std::isfinite(a.arc_r)) continue;
          auto end = [&](double deg) {
            return PointF{a.arc_cx + a.arc_r * std::cos(deg * kPi / 180.0), a.arc_cy + a.arc_r * std::sin(deg * kPi / 180.0)};
          };
          sliced[c].push_back({{a.arc_cx, a.arc_cy}, a.arc_r, {end(a.arc_sa), end(a.arc_ea)}});
        }
      }, entities.size());
      join_slices(sliced, swings);
    }
    BoxGrid others(ext, std::max<std::size_t>(n, 1));
    others.add_segments(segs, [](const Seg& s) { return !s.bounding && !s.pattern; });
    others.seal();
    BoxGrid hinges(ext, std::max<std::size_t>(swings.size(), 1));
    for (std::uint32_t i = 0; i < swings.size(); ++i) hinges.add(i, swings[i].c, swings[i].c);
    hinges.seal();
    auto free_end = [&](PointF p) {
      bool near_wall = false;
      walls.query(p.x - t_max / 2, p.y - t_max / 2, p.x + t_max / 2, p.y + t_max / 2, [&](std::uint32_t j) {
        if (!near_wall && near_segment(p, segs[j].a, segs[j].b, t_max / 2)) near_wall = true;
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
      const bool door_wide = gap <= gmax;  // wider openings close only with sashes in the wall
      std::vector<std::pair<double, double>> sash_lines;  // offset, length along the opening
      // A swing hinged at one end whose closed position reaches the other.
      hinges.query(x0, y0, x1, y1, [&](std::uint32_t i) {
        const Swing& w = swings[i];
        if (found || !door_wide || w.r < 0.35 * gap || w.r > 1.3 * gap) return;
        for (const auto& [near, far] : {std::pair{a, b}, std::pair{b, a}}) {
          if (dist(w.c, near) > 1.5 * t_max) continue;
          const PointF closed{w.c.x + (far.x - near.x) / gap * w.r, w.c.y + (far.y - near.y) / gap * w.r};
          // The swing's drawn closed position lies along this opening (a
          // door of a wall across the way swings elsewhere).
          const double to_arc = std::min(dist(closed, w.ends[0]), dist(closed, w.ends[1]));
          if (dist(closed, far) <= std::max(1.5 * t_max, 0.5 * gap) && to_arc <= 1.5 * t_max) found = true;
        }
      });
      if (found) return true;
      const std::optional<double> o2 = other_face(a, b, bucket, o);
      // A sash or sliding leaf standing between the wall's faces across the gap.
      auto sash = [&](const Seg& l) {
        if (!o2 || l.bucket != bucket || (l.off - o) * (l.off - *o2) >= 0.0) return;
        const double along = std::min(l.s1, hi) - std::max(l.s0, lo);
        if (door_wide && along >= 0.5 * gap) found = true;
        if (!door_wide && along >= 0.3 * gap) sash_lines.emplace_back(l.off, along);
      };
      // A notch in one face of a wall whose other face runs on across it
      // leads nowhere: the room ends at the face.
      if (o2 && door_wide) {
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
        if (door_wide && l.bucket != bucket && l.len >= 0.35 * gap && l.len <= 1.3 * gap) {
          for (const auto& [hinge, tip] : {std::pair{l.a, l.b}, std::pair{l.b, l.a}}) {
            if (std::min(dist(hinge, a), dist(hinge, b)) <= 1.5 * t_max && free_end(tip)) found = true;
          }
          if (found) return;
        }
        sash(l);
      });
      // A sash drawn from jamb to jamb may bound as a line from wall to wall.
      walls.query(x0, y0, x1, y1, [&](std::uint32_t i) {
        if (!found) sash(segs[i]);
      });
      // A window wider than a door: sashes in two or more lines across the
      // wall, together as long as the opening at least (one line along a
      // room is a mat's or a board's edge).
      if (!found && sash_lines.size() >= 2) {
        std::sort(sash_lines.begin(), sash_lines.end());
        double total = 0.0;
        for (const auto& l : sash_lines) total += l.second;
        found = sash_lines.back().first - sash_lines.front().first > tol && total >= gap;
      }
      return found;
    };
    // Where a face piece runs: a paired line where it has the other face across.
    auto lo = [&](const Seg& t) { return t.paired && t.c0 < t.c1 ? t.c0 : t.s0; };
    auto hi = [&](const Seg& t) { return t.paired && t.c0 < t.c1 ? t.c1 : t.s1; };
    // Each line's gaps on a few threads; the closures joined in the lines' order.
    std::vector<std::vector<RoleSegment>> found(lines_of.size());
    parallel_for_shared(lines_of.size(), [&](std::size_t g) {
      std::vector<std::uint32_t>& members = lines_of[g];
      std::sort(members.begin(), members.end(), [&](std::uint32_t a, std::uint32_t b) { return lo(segs[a]) < lo(segs[b]); });
      const int bucket = segs[members[0]].bucket;
      const PointF u = dir_of(bucket);
      const PointF nrm{-u.y, u.x};
      double reach = hi(segs[members[0]]);
      const Seg* reach_piece = &segs[members[0]];
      double off = segs[members[0]].off;
      for (std::size_t k = 1; k < members.size(); ++k) {
        const Seg& t = segs[members[k]];
        const double gap = lo(t) - reach;
        if (gap > tol && gap <= wmax) {
          // The closure ends on the pieces' own end points where they end
          // there (rounding would leave a hair's gap the faces leak through).
          const double o = (off + t.off) / 2.0;
          auto at = [&](const Seg* piece, double pos) {
            if (piece) {
              for (const PointF& q : {piece->a, piece->b})
                if (std::fabs(q.x * u.x + q.y * u.y - pos) <= 1e-9 * std::max(1.0, std::fabs(pos))) return q;
            }
            return PointF{u.x * pos + nrm.x * o, u.y * pos + nrm.y * o};
          };
          const PointF a = at(reach_piece, reach);
          const PointF b = at(&t, lo(t));
          bool crossed = false;
          walls.query(std::min(a.x, b.x) - tol, std::min(a.y, b.y) - tol, std::max(a.x, b.x) + tol,
                      std::max(a.y, b.y) + tol, [&](std::uint32_t j) {
                        if (!crossed && crosses_inside(a, b, segs[j].a, segs[j].b, tol)) crossed = true;
                      });
          // An opening ends at jambs reaching across the wall only; a wall
          // line running through the end across the whole wall and on into
          // the room (a column's side: the gap is the column) shows no
          // opening there.
          const std::optional<double> across = other_face(a, b, bucket, o);
          auto capped = [&](PointF p) {
            bool out = false;
            if (!across) return out;
            const double wall = *across - o;  // towards the wall's other face
            walls.query(p.x - tol, p.y - tol, p.x + tol, p.y + tol, [&](std::uint32_t j) {
              const Seg& w = segs[j];
              if (out || (w.bucket - bucket + 360) % 360 != 180) return;
              if (point_segment_distance(p, w.a, w.b) > tol) return;
              double d1 = w.a.x * nrm.x + w.a.y * nrm.y - o, d2 = w.b.x * nrm.x + w.b.y * nrm.y - o;
              if (wall < 0.0) {
                d1 = -d1;
                d2 = -d2;
              }
              out = std::min(d1, d2) < -tol && std::max(d1, d2) >= std::fabs(wall) - tol;
            });
            return out;
          };
          crossed = crossed || capped(a) || capped(b);
          if (!crossed && shows_opening(a, b, bucket, o, reach, lo(t)))
            found[g].push_back({a, b, entities[segs[members[k]].ent]->layer, true});
        }
        if (hi(t) > reach) {
          reach = hi(t);
          reach_piece = &t;
          off = t.off;
        }
      }
    }, 16, t_thread_cap);
    join_slices(found, closures);
  }

  // 6. The answer, on a few threads: slices of the segments that begin
  //    and end with a figure's first and last segment.
  auto figure_aligned = [&](std::size_t k) {
    while (k > 0 && k < n && segs[k].ent == segs[k - 1].ent) ++k;
    return k;
  };
  std::vector<std::size_t> answer_at(slices + 1, 0);
  for (std::size_t c = 1; c < slices; ++c) answer_at[c] = std::max(answer_at[c - 1], figure_aligned(slice_of(c).first));
  answer_at[slices] = n;
  std::vector<std::size_t> bounding_in(slices + 1, 0), patterns_in(slices, 0);
  run_slices(slices, [&](std::size_t c) {
    for (std::size_t i = answer_at[c]; i < answer_at[c + 1]; ++i) {
      const Seg& s = segs[i];
      if (s.pattern) ++patterns_in[c];
      if (s.bounding) ++bounding_in[c + 1];
      LineRole& role = per_entity[s.ent];
      if (s.bounding) {
        role = LineRole::bounding;
      } else if (role == LineRole::none) {
        role = LineRole::never;
      }
    }
  }, n);
  for (std::size_t c = 0; c < slices; ++c) {
    bounding_in[c + 1] += bounding_in[c];
    r.pattern_count += patterns_in[c];
  }
  r.bounding_count = bounding_in[slices];
  r.closure_count = closures.size();
  r.segments_.resize(r.bounding_count + closures.size());
  const std::size_t figure_slices = slice_count(entities.size());
  std::vector<std::vector<std::pair<long long, LineRole>>> roles_in(figure_slices);
  run_slices(std::max(slices, figure_slices), [&](std::size_t c) {
    if (c < slices) {
      std::size_t k = bounding_in[c];
      for (std::size_t i = answer_at[c]; i < answer_at[c + 1]; ++i) {
        const Seg& s = segs[i];
        if (s.bounding) r.segments_[k++] = {s.a, s.b, entities[s.ent]->layer, false};
      }
    }
    if (c < figure_slices) {
      for (std::size_t i = entities.size() * c / figure_slices, e = entities.size() * (c + 1) / figure_slices; i < e; ++i)
        if (per_entity[i] != LineRole::none) roles_in[c].emplace_back(entities[i]->entity_id, per_entity[i]);
    }
  }, std::max(n, entities.size()));
  std::move(closures.begin(), closures.end(), r.segments_.begin() + static_cast<std::ptrdiff_t>(r.bounding_count));
  join_slices(roles_in, r.roles_);
  if (!std::is_sorted(r.roles_.begin(), r.roles_.end())) std::sort(r.roles_.begin(), r.roles_.end());
  r.build_index();
  return out;
}

void LineRoles::build_index() {
  extent_ = ends_box(segments_, [](const RoleSegment&) { return true; });
  cell_starts_.clear();
  cell_items_.clear();
  if (segments_.empty()) {
    extent_ = BBox{};
    nx_ = ny_ = 0;
    return;
  }
  BoxGrid g(extent_, segments_.size());
  g.add_segments(segments_, [](const RoleSegment&) { return true; });
  g.seal();
  cell_ = g.cell_size();
  nx_ = g.nx();
  ny_ = g.ny();
  cell_starts_ = g.take_starts();
  cell_items_ = g.take_items();
}

std::vector<std::size_t> LineRoles::query(double x0, double y0, double x1, double y1) const {
  std::vector<std::size_t> out;
  if (cell_starts_.empty() || x1 < extent_.min_x || y1 < extent_.min_y || x0 > extent_.max_x || y0 > extent_.max_y)
    return out;
  auto cx = [&](double v) { return std::clamp(static_cast<int>(std::floor((v - extent_.min_x) / cell_)), 0, nx_ - 1); };
  auto cy = [&](double v) { return std::clamp(static_cast<int>(std::floor((v - extent_.min_y) / cell_)), 0, ny_ - 1); };
  const int y_lo = cy(y0), y_hi = cy(y1);
  for (int x = cx(x0); x <= cx(x1); ++x) {
    const std::size_t row = static_cast<std::size_t>(x) * ny_;
    for (std::uint32_t k = cell_starts_[row + y_lo], e = cell_starts_[row + y_hi + 1]; k < e; ++k) {
      const std::uint32_t i = cell_items_[k];
      const RoleSegment& s = segments_[i];
      if (std::max(s.a.x, s.b.x) < x0 || std::min(s.a.x, s.b.x) > x1 || std::max(s.a.y, s.b.y) < y0 ||
          std::min(s.a.y, s.b.y) > y1)
        continue;
      out.push_back(i);
    }
  }
  // A segment over several cells is met once per cell.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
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
  std::uint64_t generation = 0;
  double mm_per_unit = 0.0;
  std::shared_future<std::shared_ptr<const LineRoles>> result;
  std::chrono::milliseconds waited{0};  // by clicks that went on without it
};

namespace {

// A worker for line work that changed since it started is kept until it ends.
void retire(std::shared_ptr<PendingLineRoles> pending) { retire_until_done(std::move(pending), &PendingLineRoles::result); }

}  // namespace

void drop_line_roles(LineRolesCache& cache) {
  retire(std::move(cache.pending));
  cache = LineRolesCache{};
}

void start_line_roles(LineRolesCache& cache, const EntityList& entities, double mm_per_unit,
                      std::uint64_t generation) {
  if (cache.pending && cache.pending->generation == generation && cache.pending->mm_per_unit == mm_per_unit) return;
  auto pending = std::make_shared<PendingLineRoles>();
  pending->generation = generation;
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
  // The copies die with the classification, not with the future (which
  // keeps its task until the result is taken, perhaps much later).
  pending->result = std::async(std::launch::async, [list = std::move(copies), mm_per_unit]() mutable {
                      std::shared_ptr<const LineRoles> roles;
                      {
                        const EntityList mine = std::move(list);
                        roles = LineRoles::classify(mine, mm_per_unit);
                      }
                      give_back_free_memory();
                      return roles;
                    }).share();
  retire(std::move(cache.pending));
  cache.pending = std::move(pending);
}

std::shared_ptr<const LineRoles> current_line_roles(LineRolesCache& cache, const EntityList& entities,
                                                    double mm_per_unit, std::uint64_t generation,
                                                    std::optional<std::chrono::milliseconds> wait) {
  if (cache.roles && cache.generation == generation && cache.mm_per_unit == mm_per_unit) return cache.roles;
  const bool pending_fits =
      cache.pending && cache.pending->generation == generation && cache.pending->mm_per_unit == mm_per_unit;
  if (!pending_fits && wait) start_line_roles(cache, entities, mm_per_unit, generation);
  if (cache.pending && cache.pending->generation == generation && cache.pending->mm_per_unit == mm_per_unit) {
    PendingLineRoles& pending = *cache.pending;
    if (wait) {
      const auto budget = std::max(std::chrono::milliseconds(0), *wait - pending.waited);
      const auto t0 = std::chrono::steady_clock::now();
      const bool ready = pending.result.wait_for(budget) == std::future_status::ready;
      pending.waited += std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
      if (!ready) return nullptr;
    }
    try {
      std::shared_ptr<const LineRoles> roles = pending.result.get();
      cache.pending.reset();
      cache.roles = std::move(roles);
      cache.generation = generation;
      cache.mm_per_unit = mm_per_unit;
      return cache.roles;
    } catch (const std::exception&) {
      cache.pending.reset();
      if (wait) return nullptr;
      // Classified again below.
    }
  }
  retire(std::move(cache.pending));
  cache.roles = LineRoles::classify(entities, mm_per_unit);
  cache.generation = generation;
  cache.mm_per_unit = mm_per_unit;
  return cache.roles;
}

}  // namespace korvane
