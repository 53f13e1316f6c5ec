/*
 * Finds closed rooms in loose wall lines and pairs them with the text inside. close_rooms drives
 * the work: it filters segments by layer and region, drops long diagonals and grid-like axis
 * lines, and asks bridge_gaps for connectors across small openings. GEOS then splits the lines at
 * their crossings and builds faces, which are sifted by area, fill and label count and returned
 * largest first. The order of steps matters, since box size, gap and label threshold are derived
 * from what earlier filters left. A stage record tells where the run ended.
 */
#include "core/geometry/room_faces.h"

#include "core/geos/geos_api.h"
#include "core/text/unicode_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <unordered_map>

namespace korvane {

namespace room_faces {

// Matched as plain byte substrings with no width or case folding, so the half-width and full-width
// spellings of a word need separate entries. A short entry such as 軸 rules out a layer whose name
// merely contains it.
const std::array<std::string_view, 27> EXCLUDE_ANNOT = {
    "寸法", "ハッチ", "ﾊｯﾁ", "文字", "社名", "用紙", "書込", "符号", "図名", "室名", "DIM", "HATCH", "TEXT", "通り芯",
    "軸", "補助線", "想像線", "基準線", "中心線", "参照", "切断線", "破断線", "一点鎖", "二点鎖", "CENTER", "PHANTOM",
    "REF"};

const std::array<std::string_view, 7> FURNITURE = {"建具", "ﾄﾞｱ", "ドア", "家具", "衛生", "電気", "設備"};

const std::vector<std::string>& DEFAULT_EXCLUDE() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> v(EXCLUDE_ANNOT.begin(), EXCLUDE_ANNOT.end());
    v.insert(v.end(), FURNITURE.begin(), FURNITURE.end());
    return v;
  }();
  return list;
}

}  // namespace room_faces

namespace {

using namespace room_faces;

bool ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool ascii_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Blank characters inside a number-like text: ASCII white space, the
// no-break space and the ideographic space.
bool blank_at(std::string_view s, std::size_t i, std::size_t& len) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  len = 1;
  if (c == ' ' || (c >= '\t' && c <= '\r')) return true;
  if (s.compare(i, 2, "\xC2\xA0") == 0) return len = 2, true;
  if (s.compare(i, 3, "\xE3\x80\x80") == 0) return len = 3, true;
  return false;
}

bool only_number_chars(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = 1;
    if (ascii_digit(c) || c == '.' || c == ',' || c == '+' || c == '-' || blank_at(s, i, len)) {
      i += len;
      continue;
    }
    return false;
  }
  return true;
}

// Accepts an optional letter, at least one digit, an optional letter and nothing more: A1, 101 and
// W12a match, while WC has no digit and 1LDK has letters left over.
bool short_code(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && ascii_letter(static_cast<unsigned char>(s[i]))) ++i;
  const std::size_t digits_from = i;
  while (i < s.size() && ascii_digit(static_cast<unsigned char>(s[i]))) ++i;
  if (i == digits_from) return false;
  if (i < s.size() && ascii_letter(static_cast<unsigned char>(s[i]))) ++i;
  return i == s.size();
}

// Absolute differences fold the direction into 0 to 90, so lines at 30 and 150 degrees both give
// 30 and one pair of bounds covers both slants.
double seg_angle_deg(const WallSegment& s) {
  return std::atan2(std::abs(s.y2 - s.y1), std::abs(s.x2 - s.x1)) * 180.0 / std::numbers::pi;
}

double seg_len(const WallSegment& s) { return std::hypot(s.x2 - s.x1, s.y2 - s.y1); }

struct Box {
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  double w() const { return max_x - min_x; }
  double h() const { return max_y - min_y; }
  double diag() const { return std::hypot(w(), h()); }
};

Box box_of(const std::vector<WallSegment>& segs) {
  Box b{segs[0].x1, segs[0].y1, segs[0].x1, segs[0].y1};
  for (const auto& s : segs) {
    for (auto [x, y] : {std::pair{s.x1, s.y1}, std::pair{s.x2, s.y2}}) {
      b.min_x = std::min(b.min_x, x), b.min_y = std::min(b.min_y, y);
      b.max_x = std::max(b.max_x, x), b.max_y = std::max(b.max_y, y);
    }
  }
  return b;
}

bool in_region(double x, double y, const BBox& r) {
  return x >= r.min_x && x <= r.max_x && y >= r.min_y && y <= r.max_y;
}

// std::pair has no standard hash. The hex constant is too large for a signed type and so is
// unsigned, which makes the product wrap instead of overflowing.
struct CellHash {
  std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& k) const {
    return std::hash<std::int64_t>()(k.first * 0x9E3779B97F4A7C15LL ^ k.second);
  }
};

}  // namespace

bool looks_like_room_name(std::string_view s) {
  const std::string t = text::trim(s);
  // Length is in code points, so a single kanji, three bytes in UTF-8, is still too short.
  if (text::code_point_count(t) < 2) return false;
  if (only_number_chars(t)) return false;
  if (short_code(t)) return false;
  return true;
}

bool is_wall_layer(std::string_view layer, const std::vector<std::string>& exclude) {
  for (const auto& word : exclude) {
    if (!word.empty() && layer.find(word) != std::string_view::npos) return false;
    if (word.empty()) return false;  // "" occurs in every name
  }
  return true;
}

bool _is_long_diagonal(const WallSegment& s, double box_diag) {
  if (box_diag <= 0.0) return false;
  const double a = seg_angle_deg(s);
  return seg_len(s) >= DIAG_NOISE_FRAC * box_diag && a > DIAG_ANGLE_TOL_DEG && a < 90.0 - DIAG_ANGLE_TOL_DEG;
}

bool _is_long_axis(const WallSegment& s, double box_w, double box_h) {
  const double a = seg_angle_deg(s);
  const double l = seg_len(s);
  // Near-horizontal lines are measured against the width and near-vertical ones against the
  // height, so long verticals are still recognised in a wide, flat plan.
  if (a <= DIAG_ANGLE_TOL_DEG) return box_w > 0.0 && l > AXIS_NOISE_FRAC * box_w;
  if (a >= 90.0 - DIAG_ANGLE_TOL_DEG) return box_h > 0.0 && l > AXIS_NOISE_FRAC * box_h;
  return false;
}

std::vector<WallSegment> bridge_gaps(const std::vector<WallSegment>& segments, double gap) {
  std::vector<WallSegment> out;
  if (!(gap > 0.0) || segments.empty()) return out;
  struct End {
    double x, y;
  };
  std::vector<End> ends;
  ends.reserve(segments.size() * 2);
  for (const auto& s : segments) {
    ends.push_back({s.x1, s.y1});
    ends.push_back({s.x2, s.y2});
  }
  using Key = std::pair<std::int64_t, std::int64_t>;
  // Cells are gap wide, so an end closer than gap lies in the same cell or one of its eight
  // neighbours. floor keeps this true below zero: with gap 100, -50 goes to cell -1, where a bare
  // cast would give 0.
  auto key = [gap](const End& e) {
    return Key{static_cast<std::int64_t>(std::floor(e.x / gap)), static_cast<std::int64_t>(std::floor(e.y / gap))};
  };
  std::unordered_map<Key, std::vector<std::size_t>, CellHash> cells;
  for (std::size_t i = 0; i < ends.size(); ++i) cells[key(ends[i])].push_back(i);

  // Distances are compared squared: the scan meets thousands of ends per
  // cell block on a large plan.
  const double snap = 0.05 * gap + 1e-6;
  // With gap 100 the snap distance is about 5: an end with another 3 away counts as joined and
  // gets no connector, one whose nearest is 40 away gets one, and one whose nearest is exactly 100
  // away does not.
  const double snap2 = snap * snap;
  std::vector<bool> used(ends.size(), false);
  for (std::size_t i = 0; i < ends.size(); ++i) {
    if (used[i]) continue;
    // Ends were pushed in pairs at 2k and 2k+1, so flipping the lowest bit gives the partner.
    // Without skipping it, a short segment could be bridged to itself.
    const std::size_t twin = i ^ 1U;  // the other end of the same segment
    const Key k = key(ends[i]);
    bool connected = false;
    std::optional<std::size_t> nearest;
    double nearest_d2 = gap * gap;
    for (std::int64_t dc = -1; dc <= 1 && !connected; ++dc) {
      for (std::int64_t dr = -1; dr <= 1 && !connected; ++dr) {
        auto it = cells.find({k.first + dc, k.second + dr});
        if (it == cells.end()) continue;
        for (std::size_t j : it->second) {
          if (j == i || j == twin) continue;
          const double dx = ends[j].x - ends[i].x, dy = ends[j].y - ends[i].y;
          const double d2 = dx * dx + dy * dy;
          if (d2 <= snap2) {
            connected = true;
            break;
          }
          if (d2 < nearest_d2) nearest_d2 = d2, nearest = j;
        }
      }
    }
    if (connected || !nearest) continue;
    out.push_back({ends[i].x, ends[i].y, ends[*nearest].x, ends[*nearest].y, ""});
    // Marking both ends stops the target from drawing the same connector back. A used end can
    // still be picked as a target later, so several connectors may meet there.
    used[i] = true;
    used[*nearest] = true;
  }
  return out;
}

std::vector<RoomRecord> close_rooms(const std::vector<WallSegment>& segments,
                                    const std::vector<TextPoint>& text_points, const CloseRoomsOptions& opt) {
  RoomStageRecord local;
  RoomStageRecord& st = opt.stats ? *opt.stats : local;
  st = RoomStageRecord{};
  st.n_segments = static_cast<int>(segments.size());
  st.n_texts = static_cast<int>(text_points.size());
  st.n_rooms = 0;
  std::vector<RoomRecord> rooms;
  if (!geos::available()) {
    st.stage = "no_geos";
    return rooms;
  }
  if (segments.empty()) {
    st.stage = "no_segments";
    return rooms;
  }

  const std::vector<std::string>& exclude = opt.exclude ? *opt.exclude : DEFAULT_EXCLUDE();
  std::vector<WallSegment> segs;
  for (const auto& s : segments) {
    if (is_wall_layer(s.layer, exclude)) segs.push_back(s);
  }
  std::vector<TextPoint> texts = text_points;
  if (opt.region) {
    const BBox& r = *opt.region;
    // A segment is judged by its midpoint and kept whole, so its ends may reach outside the
    // region.
    std::erase_if(segs, [&](const WallSegment& s) { return !in_region((s.x1 + s.x2) / 2, (s.y1 + s.y2) / 2, r); });
    std::erase_if(texts, [&](const TextPoint& t) { return !in_region(t.x, t.y, r); });
    st.region_applied = true;
  }
  if (segs.empty()) {
    st.n_wall = 0;
    st.stage = "no_wall_lines";
    return rooms;
  }

  if (opt.drop_long_diagonals) {
    // Taken before removal and used for both tests, so dropping diagonals does not alter what
    // counts as a long axis line.
    const Box b = box_of(segs);
    if (b.diag() > 0.0) {
      const std::size_t before = segs.size();
      std::erase_if(segs, [&](const WallSegment& s) { return _is_long_diagonal(s, b.diag()); });
      std::vector<bool> horizontal(segs.size(), false), vertical(segs.size(), false);
      int n_h = 0, n_v = 0;
      for (std::size_t i = 0; i < segs.size(); ++i) {
        if (!_is_long_axis(segs[i], b.w(), b.h())) continue;
        if (seg_angle_deg(segs[i]) <= DIAG_ANGLE_TOL_DEG) {
          horizontal[i] = true, ++n_h;
        } else {
          vertical[i] = true, ++n_v;
        }
      }
      std::vector<WallSegment> kept;
      for (std::size_t i = 0; i < segs.size(); ++i) {
        // Long axis lines go only when their own direction has at least GRID_MIN_LINES of them; a
        // plan with fewer long walls keeps them.
        if ((horizontal[i] && n_h >= GRID_MIN_LINES) || (vertical[i] && n_v >= GRID_MIN_LINES)) continue;
        kept.push_back(std::move(segs[i]));
      }
      segs = std::move(kept);
      st.n_diag_removed = static_cast<int>(before - segs.size());
    }
  }
  st.n_wall = static_cast<int>(segs.size());
  if (segs.empty()) {
    st.stage = "no_wall_lines";
    return rooms;
  }

  // Measured again, as the removed lines may have stretched the earlier box. The area limits and
  // the bridging gap depend on this one.
  const Box box = box_of(segs);
  const double box_area = box.w() * box.h();
  if (!(box_area > 0.0)) {
    st.stage = "degenerate_bbox";
    return rooms;
  }
  std::erase_if(segs, [](const WallSegment& s) { return !(seg_len(s) > 1e-7); });
  if (segs.empty()) {
    st.stage = "no_wall_lines";
    return rooms;
  }

  const double gap = box.diag() * opt.bridge_frac;
  std::vector<WallSegment> connectors;
  if (gap > 0.0) {
    connectors = bridge_gaps(segs, gap);
    st.n_connectors = static_cast<int>(connectors.size());
  }

  std::vector<geos::GeomPtr> faces;
  try {
    std::vector<geos::GeomPtr> lines;
    lines.reserve(segs.size() + connectors.size());
    for (const auto* list : {&segs, &connectors}) {
      for (const auto& s : *list) lines.push_back(geos::make_linestring(PointList{{s.x1, s.y1}, {s.x2, s.y2}}));
    }
    geos::GeomPtr all = geos::make_collection(GEOS_MULTILINESTRING, std::move(lines));
    // polygonize connects lines only at shared end points. The union cuts them where they cross or
    // touch, so walls that meet mid-length can bound a face.
    geos::GeomPtr noded = geos::unary_union(*all);
    const GEOSGeometry* in[] = {noded.get()};
    faces = geos::polygonize(in);
  } catch (const geos::GeosError&) {
    st.stage = "polygonize_error";
    return rooms;
  }
  st.n_faces = static_cast<int>(faces.size());
  if (faces.empty()) {
    st.stage = "no_faces";
    return rooms;
  }

  std::vector<const TextPoint*> labels;
  for (const auto& t : texts) {
    if (!opt.room_name_only || looks_like_room_name(t.content)) labels.push_back(&t);
  }
  st.n_room_texts = static_cast<int>(labels.size());
  // A count that reaches this rejects the face, so max_labels of 3 keeps faces with up to two
  // labels. An explicit max_labels bypasses the MIN_CONTAINER_LABELS floor.
  const int threshold = opt.max_labels
                            ? *opt.max_labels
                            : std::max(MIN_CONTAINER_LABELS,
                                       static_cast<int>(std::floor(MAX_LABEL_FRAC * static_cast<double>(labels.size()))));
  st.container_label_threshold = threshold;

  // Running totals of faces past the area and fill tests; the closing stage is chosen from them.
  int n_area = 0, n_fill = 0;
  struct Found {
    RoomRecord room;
    std::size_t order;
  };
  std::vector<Found> found;
  try {
    // Labels are looked up by box first; counting keeps label order.
    geos::StrTree label_tree;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      label_tree.insert({labels[i]->x, labels[i]->y, labels[i]->x, labels[i]->y}, i);
    }
    for (std::size_t fi = 0; fi < faces.size(); ++fi) {
      try {
        const GEOSGeometry& face = *faces[fi];
        if (geos::is_empty(face) || !geos::is_valid(face)) continue;
        const double a = geos::area(face);
        if (a < box_area * opt.area_min_frac || a > box_area * opt.area_max_frac) continue;
        ++n_area;
        // A rectangle fills its rotated rectangle at whatever angle it lies, while a 10 by 10 L
        // shape with a 5 by 5 corner missing fills 0.75.
        const double rect = geos::area(*geos::minimum_rotated_rectangle(face));
        if (rect > 0.0 && a / rect < opt.fill_min) continue;
        ++n_fill;
        std::vector<std::size_t> cand = labels.empty() ? std::vector<std::size_t>{} : label_tree.query(geos::envelope(face));
        // The tree query promises no order. Sorting restores input order, so the text kept below
        // is the first matching label of the input.
        std::sort(cand.begin(), cand.end());
        int count = 0;
        std::string first;
        if (!cand.empty()) {
          geos::PreparedPtr pf = geos::prepare(face);
          for (std::size_t li : cand) {
            if (count >= threshold) break;
            // The box query only narrows the field. contains is false on the boundary, so a label
            // exactly on a wall line is not counted for the face.
            if (!geos::prepared_contains(*pf, *geos::make_point({labels[li]->x, labels[li]->y}))) continue;
            if (count == 0) first = labels[li]->content;
            ++count;
          }
        }
        if (count >= threshold) continue;  // a building outline or a group of rooms
        if (count == 0 && opt.require_text) continue;
        PointList ring = geos::exterior_points(face);
        if (ring.size() < 3) continue;
        std::vector<PointList> holes = geos::interior_points(face);
        std::erase_if(holes, [](const PointList& h) { return h.size() < 3; });
        found.push_back({RoomRecord{std::move(ring), a, std::move(first), std::move(holes)}, fi});
      } catch (const geos::GeosError&) {
        continue;  // this face only
      }
    }
  } catch (const geos::GeosError&) {
    // The label index could not be built: no face can be judged.
  }
  st.n_faces_area = n_area;
  st.n_faces_fill = n_fill;

  // Sorting before the cap makes max_results cut off the smallest rooms. Equal areas keep face
  // order, and a cap of zero or below means no limit.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.room.area > b.room.area; });
  if (opt.max_results > 0 && found.size() > static_cast<std::size_t>(opt.max_results)) {
    found.resize(static_cast<std::size_t>(opt.max_results));
  }
  for (auto& f : found) rooms.push_back(std::move(f.room));
  st.n_rooms = static_cast<int>(rooms.size());
  // The stage names the first filter that left nothing: ten faces of fitting size with none full
  // enough report all_filtered_by_fill.
  if (!rooms.empty()) {
    st.stage = "ok";
  } else if (n_area == 0) {
    st.stage = "all_filtered_by_size";
  } else if (n_fill == 0) {
    st.stage = "all_filtered_by_fill";
  } else {
    st.stage = "all_filtered_by_text";
  }
  return rooms;
}

}  // namespace korvane
