/*
 * Turns one closed region and its surroundings into a CandidateFeatures record.
 * compute_extended_features measures the outline first, then walks the texts and entities around
 * it, getting the texts from find_nearby_texts. FeatureIndex is an optional step before that:
 * built once per drawing, its narrow() cuts both lists down for one candidate, and the shorter
 * lists go into the same function. This works because the grid's cell side and the search distance
 * are the same constant. The drawing type is worked out separately and passed in by the caller;
 * its kept variant shares one remembered answer between threads.
 */
#include "core/learning/candidate_features.h"

#include "core/figures/area_math.h"
#include "core/learning/learning_vocabulary.h"
#include "core/text/text_trim.h"
#include "core/text/unicode_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace korvane {

namespace {

// Both the reach of the neighbour and text searches and the side of a grid cell. Grid::near looks
// just one cell to each side, so a reach larger than the cell would lose neighbours.
constexpr double kNeighbourRadius = 5000.0;
constexpr std::size_t kMaxTextChars = 30;
constexpr std::size_t kTextsLookedAt = 5;

// The last component of a path, for '/' and '\\' alike: drawings reach us
// with Windows paths from project files too.
std::string_view file_name_of(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::vector<NearbyText> find_nearby_texts(const DrawingEntity& ent, const EntityList* text_entities,
                                          double radius) {
  std::vector<NearbyText> out;
  if (text_entities == nullptr || text_entities->empty()) return out;
  for (const EntityPtr& t : *text_entities) {
    // The entity pointer put into the result is borrowed from the list, so the result must not
    // outlive the figures.
    if (!t) continue;
    const double dx = t->centroid.x - ent.centroid.x, dy = t->centroid.y - ent.centroid.y;
    // Farther along one axis alone: the distance is no smaller.
    if (std::fabs(dx) >= radius || std::fabs(dy) >= radius) continue;
    const double d = std::hypot(dx, dy);
    // Written as a negation so that a NaN distance is refused too: a NaN centroid passes the axis
    // test above, because comparisons with NaN are false.
    if (!(d < radius)) continue;
    const std::string_view text = trim_space(t->text().text_content);
    if (text.empty() || code_point_count(text) > kMaxTextChars) continue;
    out.push_back({t.get(), d, std::string(text)});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const NearbyText& a, const NearbyText& b) { return a.distance < b.distance; });
  return out;
}

std::string detect_drawing_type_local(std::string_view dxf_path, const EntityList* text_entities) {
  const std::string name = text::to_upper(file_name_of(dxf_path));
  // Table order decides: the first type with a keyword anywhere in the file name wins, even inside
  // a longer word, and the texts are then not read at all.
  for (const DrawingTypePattern& pattern : DRAWING_TYPE_PATTERNS) {
    for (std::size_t i = 0; i < pattern.count; ++i) {
      if (name.find(text::to_upper(pattern.keywords[i])) != std::string::npos) return std::string(pattern.type);
    }
  }
  if (text_entities == nullptr) return "unknown";
  int room = 0;
  int window = 0;
  for (const EntityPtr& t : *text_entities) {
    if (!t) continue;
    const std::string upper = text::to_upper(trim_space(t->text().text_content));
    // A text may count for both sides, and then it does not move the balance.
    if (contains_room_keyword(upper)) ++room;
    if (contains_window_keyword(upper)) ++window;
  }
  // Three hits are the least that count, and a tie decides nothing: 3 room and 2 window texts give
  // "plan", while 2 against 0 or 4 against 4 give "unknown".
  if (room > window && room >= 3) return "plan";
  if (window > room && window >= 3) return "elevation";
  return "unknown";
}

std::string detect_drawing_type_kept(std::string_view dxf_path, const EntityList& text_entities) {
  // Which figures the texts are: FNV-1a over their addresses and count.
  std::uint64_t h = 1469598103934665603ULL;
  // The order of the texts enters the hash, so the same figures in another order are a new
  // question.
  for (const EntityPtr& t : text_entities) {
    h ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(t.get()));
    h *= 1099511628211ULL;
  }
  h ^= text_entities.size();
  static std::mutex guard;
  static std::string kept_path, kept_type;
  static std::uint64_t kept_hash = 0;
  static bool kept = false;
  {
    const std::lock_guard<std::mutex> lock(guard);
    if (kept && kept_hash == h && kept_path == dxf_path) return kept_type;
  }
  // Detection runs without the lock, so a slow pass over the texts does not hold up other callers.
  // Two threads may work out an answer at the same time; the later one to finish is kept.
  std::string type = detect_drawing_type_local(dxf_path, &text_entities);
  const std::lock_guard<std::mutex> lock(guard);
  // Path, hash and type change under one lock, so a reader cannot pair one drawing's path with
  // another's type.
  kept_path = std::string(dxf_path);
  kept_hash = h;
  kept_type = type;
  kept = true;
  return type;
}

std::optional<CandidateFeatures> compute_extended_features(const DrawingEntity& ent,
                                                           const EntityList* text_entities,
                                                           const EntityList* all_entities,
                                                           std::string_view drawing_type, double scale) {
  const PointList& pts = ent.points;
  // The negated comparison refuses a NaN area along with zero and negative ones.
  if (pts.size() < 3 || !(ent.area > 0.0)) return std::nullopt;

  const BBox box = bbox_of(pts);
  const double width = box.max_x - box.min_x;
  const double height = box.max_y - box.min_y;
  // With both sides at least 1, the divisions below cannot meet a zero. NaN sides are refused as
  // well.
  if (!(width >= 1.0) || !(height >= 1.0)) return std::nullopt;

  CandidateFeatures f;
  f.n_vertices = static_cast<int>(pts.size());
  // For example, an area of 6,000,000 in a box of 4000 by 2000 gives a fill ratio of 0.75 and an
  // aspect ratio of 2.
  f.fill_ratio = ent.area / (width * height);
  f.aspect_ratio = std::max(width, height) / std::min(width, height);

  // No hull: the ratio drops below 1 only where the stored area is smaller
  // than what the points enclose (holes, subtracted parts).
  const double enclosed = std::fabs(_precision_shoelace(pts));
  // A 4000 by 3000 outline encloses 12,000,000; with a stored area of 9,000,000 the ratio is 0.75.
  // A stored area above the enclosed one is capped at 1, and an outline that encloses nothing
  // measurable counts as 1.
  f.convexity = enclosed > 0.0 && std::isfinite(enclosed) ? std::min(ent.area / enclosed, 1.0) : 1.0;

  if (text_entities != nullptr && !text_entities->empty()) {
    const std::vector<NearbyText> near = find_nearby_texts(ent, text_entities, kNeighbourRadius);
    // The list is sorted nearest first, so a room or window word in the sixth text or beyond has
    // no effect.
    const std::size_t n = std::min(near.size(), kTextsLookedAt);
    for (std::size_t i = 0; i < n; ++i) {
      const std::string upper = text::to_upper(near[i].text);
      if (contains_room_keyword(upper)) f.has_room_text = 1;
      if (contains_window_keyword(upper)) f.has_window_text = 1;
    }
  }

  if (all_entities != nullptr && !ent.source_ids.empty()) {
    const std::unordered_set<long long> ids(ent.source_ids.begin(), ent.source_ids.end());
    int matched = 0;
    int walls = 0;
    for (const EntityPtr& e : *all_entities) {
      if (!e || ids.count(e->entity_id) == 0) continue;
      // Entities are counted here, not ids: two entities with one id both count, and an id that is
      // not found does not lower the ratio. Three wall layers among four found give 0.75.
      ++matched;
      if (contains_wall_layer_pattern(text::to_upper(e->layer))) ++walls;
    }
    f.wall_layer_ratio = matched > 0 ? static_cast<double>(walls) / matched : 0.0;
  }

  if (all_entities != nullptr) {
    for (const EntityPtr& e : *all_entities) {
      // The region itself is left out by address, not by id, so another region that shares its id
      // still counts as a neighbour.
      if (!e || e.get() == &ent || !e->is_composed || !(e->area > 0.0)) continue;
      if (std::hypot(e->centroid.x - ent.centroid.x, e->centroid.y - ent.centroid.y) < kNeighbourRadius) {
        ++f.neighbor_count;
      }
    }
  }

  f.drawing_type = drawing_type_number(drawing_type);
  const double s = scale > 0.0 ? scale : 1.0;
  // The scale applies to lengths, so an area takes it twice: 1200 square units at scale 10 become
  // 120,000 mm².
  f.area_mm2 = ent.area * s * s;
  f.layer_name = ent.layer;
  f.cx = ent.centroid.x;
  f.cy = ent.centroid.y;
  return f;
}

// ---- narrowed lists ------------------------------------------------------------

namespace {

// Different cells can share a key, so a lookup may bring in far entries; the distance tests in
// compute_extended_features still decide.
long long cell_key(long long ix, long long iy) { return ix * 73856093LL ^ iy * 19349663LL; }
// Rounds down rather than towards zero, so that cells are equally wide on both sides of the
// origin: 12000 lies in cell 2 and -1 in cell -1, not 0.
long long cell_of(double v) { return static_cast<long long>(std::floor(v / kNeighbourRadius)); }
// Guards cell_of, since NaN or infinity has no integer value. Such a figure could not pass a
// distance test anyway.
bool finite_centroid(const DrawingEntity& e) { return std::isfinite(e.centroid.x) && std::isfinite(e.centroid.y); }

}  // namespace

void FeatureIndex::Grid::add(double x, double y, std::uint32_t i) { cells[cell_key(cell_of(x), cell_of(y))].push_back(i); }

// Appends the indices of the 3 by 3 block of cells around the point, unsorted and without clearing
// `out`. Coordinates less than one cell side apart lie at most one cell apart: 4999 is in cell 0,
// 9998 in cell 1, and 10000, the start of cell 2, is already 5001 away.
void FeatureIndex::Grid::near(double x, double y, std::vector<std::uint32_t>& out) const {
  const long long cx = cell_of(x), cy = cell_of(y);
  for (long long dx = -1; dx <= 1; ++dx)
    for (long long dy = -1; dy <= 1; ++dy) {
      auto it = cells.find(cell_key(cx + dx, cy + dy));
      if (it != cells.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    }
}

// Records positions in the lists, not pointers, so the lists must not be reordered or shortened
// while the index is in use.
FeatureIndex::FeatureIndex(const EntityList* text_entities, const EntityList* all_entities)
    : texts_(text_entities), all_(all_entities) {
  if (texts_)
    for (std::uint32_t i = 0; i < texts_->size(); ++i) {
      const EntityPtr& t = (*texts_)[i];
      if (t && finite_centroid(*t)) text_grid_.add(t->centroid.x, t->centroid.y, i);
    }
  if (all_)
    for (std::uint32_t i = 0; i < all_->size(); ++i) {
      const EntityPtr& e = (*all_)[i];
      if (!e) continue;
      // Entered whatever the centroid or area, because the wall-layer ratio looks entities up by
      // id alone.
      by_id_[e->entity_id].push_back(i);
      // The conditions match those of the neighbour count in compute_extended_features; loosen one
      // there and the grid would miss regions.
      if (e->is_composed && e->area > 0.0 && finite_centroid(*e)) region_grid_.add(e->centroid.x, e->centroid.y, i);
    }
}

void FeatureIndex::narrow(const DrawingEntity& c, EntityList& texts_out, EntityList& all_out) const {
  texts_out.clear();
  all_out.clear();
  std::vector<std::uint32_t> idx;
  if (texts_ && finite_centroid(c)) {
    text_grid_.near(c.centroid.x, c.centroid.y, idx);
    // Brings the indices from cell order back to list order, on which the order of equally distant
    // texts, and so the choice of the nearest five, depends.
    std::sort(idx.begin(), idx.end());
    for (std::uint32_t i : idx) texts_out.push_back((*texts_)[i]);
  }
  if (all_) {
    idx.clear();
    // Regions found by place and entities found by id share one list. The feature loops repeat
    // their own tests, so an entity brought in for one of them does not disturb the other.
    if (finite_centroid(c)) region_grid_.near(c.centroid.x, c.centroid.y, idx);
    for (long long id : c.source_ids) {
      auto it = by_id_.find(id);
      if (it != by_id_.end()) idx.insert(idx.end(), it->second.begin(), it->second.end());
    }
    std::sort(idx.begin(), idx.end());
    // A source entity may also be a nearby region, and source ids may repeat; without this step it
    // would be counted twice. Indices 2, 7, 7, 9 become 2, 7, 9.
    idx.erase(std::unique(idx.begin(), idx.end()), idx.end());
    for (std::uint32_t i : idx) all_out.push_back((*all_)[i]);
  }
}

}  // namespace korvane
