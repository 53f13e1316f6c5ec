/*
 * Picks the composed regions worth a hint and scores them in small portions, so that a caller can
 * do other work in between. filter_visible_composed makes the candidate list, reset() starts a
 * pass over it, and score_next_chunk() is called until is_completed() answers true. Each portion
 * goes through score_chunk, and its results gather in `scores`, which the two query methods read.
 * A context that is handed in must have been bound beforehand.
 */
#include "core/learning/composed_scorer.h"

#include "core/geometry/pattern_detector.h"

#include <algorithm>
#include <cmath>

namespace korvane {

bool is_in_viewport(const DrawingEntity& e, const std::optional<BBox>& box) {
  if (!box) return true;
  // A finite centroid decides alone: a large region that reaches into the box but has its centroid
  // outside is not in view.
  if (std::isfinite(e.centroid.x) && std::isfinite(e.centroid.y))
    return e.centroid.x >= box->min_x && e.centroid.x <= box->max_x && e.centroid.y >= box->min_y &&
           e.centroid.y <= box->max_y;
  if (!e._bbox) return true;
  const BBox& b = *e._bbox;
  // Boxes that merely touch at an edge count as meeting.
  return !(b.max_x < box->min_x || b.min_x > box->max_x || b.max_y < box->min_y || b.min_y > box->max_y);
}

EntityList filter_visible_composed(const EntityList& entities, const std::optional<BBox>& box, std::size_t max_count) {
  EntityList out;
  for (const EntityPtr& e : entities) {
    if (!e || !e->is_composed || e->deleted || !(e->area > 0.0)) continue;
    if (!std::isfinite(e->centroid.x) || !std::isfinite(e->centroid.y)) continue;
    if (is_in_viewport(*e, box)) out.push_back(e);
  }
  // Sorted before the cut, so the regions dropped over `max_count` are the smallest.
  std::stable_sort(out.begin(), out.end(), [](const EntityPtr& a, const EntityPtr& b) { return a->area > b->area; });
  if (out.size() > max_count) out.resize(max_count);
  return out;
}

std::unordered_map<const DrawingEntity*, double> score_chunk(const EntityList& entities, std::string_view purpose,
                                                             ScoringContext* context) {
  std::unordered_map<const DrawingEntity*, double> out;
  ScoringContext fresh;
  ScoringContext* ctx = context ? context : &fresh;
  for (const EntityPtr& e : entities) {
    if (!e) continue;
    try {
      // The right side is evaluated before the map entry is made, so a scorer that throws leaves
      // no entry behind and the loop goes on with the next region.
      out[e.get()] = UnifiedScorer::score(e.get(), purpose, ctx).total;
    } catch (...) {
    }
  }
  return out;
}

bool should_skip(const EntityList& entities, std::size_t threshold) {
  std::size_t n = 0;
  for (const EntityPtr& e : entities)
    if (e && e->is_composed && ++n > threshold) return true;
  return false;
}

// Call this once the lists and sizes are filled. The context then points into this very object, so
// a copy needs its own bind(), or it would still refer to the first object's lists.
void OwnedScoringContext::bind() {
  context.all_entities = &all_entities;
  context.text_entities = &text_entities;
  context.standard_specs = standard_specs ? &*standard_specs : nullptr;
  scene = std::make_shared<PatternScene>(all_entities);
  context.pattern_scene = scene.get();
}

void ComposedScoreCalculator::reset(const EntityList& candidates, std::string_view purpose,
                                    std::shared_ptr<OwnedScoringContext> context) {
  scores.clear();
  queue_.assign(candidates.begin(), candidates.end());
  held_ = candidates;
  purpose_ = purpose.empty() ? "unspecified" : std::string(purpose);
  // The context is taken as it is, without a call to bind().
  context_ = context ? std::move(context) : std::make_shared<OwnedScoringContext>();
  completed_ = queue_.empty();
}

std::size_t ComposedScoreCalculator::score_next_chunk() {
  if (queue_.empty()) {
    completed_ = true;
    return 0;
  }
  EntityList chunk;
  while (!queue_.empty() && chunk.size() < chunk_size) {
    chunk.push_back(queue_.front());
    queue_.pop_front();
  }
  // Null or failed regions leave the queue without a score, so the number returned is of regions
  // taken, not scored. With 45 candidates and a chunk size of 20, the calls return 20, 20 and 5,
  // the third completes the pass, and a further call returns 0.
  for (const auto& [e, s] : score_chunk(chunk, purpose_, &context_->context)) scores[e] = s;
  if (queue_.empty()) completed_ = true;
  return chunk.size();
}

double ComposedScoreCalculator::get_score(const DrawingEntity* entity) const {
  auto it = scores.find(entity);
  // A region not yet scored, or whose scoring failed, reads the same as one that scored 0.
  return it == scores.end() ? 0.0 : it->second;
}

std::unordered_set<const DrawingEntity*> ComposedScoreCalculator::high_score_entities(double threshold) const {
  std::unordered_set<const DrawingEntity*> out;
  for (const auto& [e, s] : scores)
    if (s >= threshold) out.insert(e);
  return out;
}

}  // namespace korvane
