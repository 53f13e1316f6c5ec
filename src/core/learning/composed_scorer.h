// Background hint scoring of the visible composed regions: the pure half
// (which regions, in which chunks, which scores) without timers or widgets.
// Scores are kept by the region itself, so that regions of separate
// compositions that happen to share an id never borrow each other's score.
#pragma once

#include "core/figures/figure_model.h"
#include "core/learning/unified_scorer.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace korvane {

inline constexpr std::size_t LARGE_DRAWING_COMPOSED_THRESHOLD = 5000;
inline constexpr std::size_t DEFAULT_CHUNK_SIZE = 20;
inline constexpr double HINT_SCORE_THRESHOLD = 0.6;

// True without a box; else by centroid inside the box (edges included), or,
// without a readable centroid, when there is no cached box or it meets the box.
bool is_in_viewport(const DrawingEntity& entity, const std::optional<BBox>& viewport_bbox);
// Composed, undeleted regions with a centroid and an area above 0 inside the
// box, largest area first (ties keep list order), at most `max_count`.
EntityList filter_visible_composed(const EntityList& entities, const std::optional<BBox>& viewport_bbox = std::nullopt,
                                   std::size_t max_count = 200);
// Total score per region; regions whose scoring fails are left out.
std::unordered_map<const DrawingEntity*, double> score_chunk(const EntityList& entities, std::string_view purpose,
                                                             ScoringContext* context = nullptr);
// True as soon as more than `threshold` composed entities are counted.
bool should_skip(const EntityList& entities, std::size_t threshold = LARGE_DRAWING_COMPOSED_THRESHOLD);

// A scoring context together with the lists it points into, so that a pass
// keeps its own copy of the drawing while it runs.
struct OwnedScoringContext {
  EntityList all_entities;
  EntityList text_entities;
  std::optional<std::vector<StandardSize>> standard_specs;
  // Prepared over `all_entities` by bind(); gives the same pattern values.
  std::shared_ptr<PatternScene> scene;
  ScoringContext context;
  // Points the context at the lists above and prepares the pattern scene.
  void bind();
};

struct ComposedScoreCalculator {
  explicit ComposedScoreCalculator(std::size_t chunk = DEFAULT_CHUNK_SIZE) : chunk_size(chunk < 1 ? 1 : chunk) {}

  void reset(const EntityList& candidates = {}, std::string_view purpose = "unspecified",
             std::shared_ptr<OwnedScoringContext> context = nullptr);
  bool is_completed() const { return completed_; }
  std::size_t remaining() const { return queue_.size(); }
  std::size_t score_next_chunk();
  double get_score(const DrawingEntity* entity) const;
  std::unordered_set<const DrawingEntity*> high_score_entities(double threshold = HINT_SCORE_THRESHOLD) const;
  const std::string& purpose() const { return purpose_; }

  std::size_t chunk_size;
  // The pass's regions are held, so the keys stay valid while scores are kept.
  std::unordered_map<const DrawingEntity*, double> scores;

 private:
  std::deque<EntityPtr> queue_;
  EntityList held_;
  std::string purpose_ = "unspecified";
  std::shared_ptr<OwnedScoringContext> context_;
  bool completed_ = true;
};

}  // namespace korvane
