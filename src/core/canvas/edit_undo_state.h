// One step of the edit-mode history: the plain state of every figure that is
// not an automatic region, and the noise-line threshold. States are kept in
// chunks; a chunk that did not change since the previous step is shared with
// it, so a history of hundreds of small edits on a large drawing costs about
// one copy of the drawing's points.
#pragma once

#include "core/figures/figure_model.h"

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

namespace korvane {

struct EditEntityState {
  long long id = 0;
  PointList points;
  bool deleted = false;
  bool selected = false;
  double area = 0.0;
  PointF centroid{};
  bool is_noise = false;
};

struct EditUndoState {
  static constexpr std::size_t CHUNK = 256;
  using Chunk = std::vector<EditEntityState>;
  std::vector<std::shared_ptr<const Chunk>> chunks;
  double noise_line_threshold = 0.0;

  std::size_t size() const;
  // State per entity id (the last one when an id repeats).
  std::unordered_map<long long, const EditEntityState*> by_id() const;
};

// The state of `entities` (automatic regions left out, list order). Chunks
// equal to the same chunk of `previous` are shared with it.
EditUndoState capture_edit_state(const EntityList& entities, double noise_line_threshold,
                                 const EditUndoState* previous = nullptr);

// Puts every non-composed entity into the state's values; an entity whose id
// the state does not hold is marked deleted. Returns the entities whose
// points changed.
EntityList apply_edit_state(const EntityList& entities, const EditUndoState& state);

}  // namespace korvane
