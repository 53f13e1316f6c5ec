/*
 * Captures and restores the edit state of the figures that are not composed. Capturing cuts them,
 * in list order, into blocks of 256 and compares each block with the one at the same position in
 * the previous state, then shares the old chunk or copies a new one. Restoring goes by entity id
 * instead, so the order of the list may differ by then.
 */
#include "core/canvas/edit_undo_state.h"

#include <algorithm>
#include <future>
#include <thread>

namespace korvane {

namespace {

// Covers every stored field. A field added to EditEntityState must also be added here, or a change
// in it alone would leave the old chunk shared and be lost.
bool same(const EditEntityState& s, const DrawingEntity& e) {
  return s.id == e.entity_id && s.deleted == e.deleted && s.selected == e.selected && s.area == e.area &&
         s.centroid.x == e.centroid.x && s.centroid.y == e.centroid.y && s.is_noise == e.is_noise &&
         s.points == e.points;
}

EditEntityState state_of(const DrawingEntity& e) {
  return {e.entity_id, e.points, e.deleted, e.selected, e.area, e.centroid, e.is_noise};
}

}  // namespace

std::size_t EditUndoState::size() const {
  std::size_t n = 0;
  for (const auto& c : chunks) n += c->size();
  return n;
}

// The pointers lead into the chunks, so the map must not outlive them.
std::unordered_map<long long, const EditEntityState*> EditUndoState::by_id() const {
  std::unordered_map<long long, const EditEntityState*> map;
  map.reserve(size());
  for (const auto& c : chunks)
    for (const EditEntityState& s : *c) map[s.id] = &s;
  return map;
}

EditUndoState capture_edit_state(const EntityList& entities, double noise_line_threshold,
                                 const EditUndoState* previous) {
  EditUndoState out;
  out.noise_line_threshold = noise_line_threshold;
  std::vector<const DrawingEntity*> members;
  members.reserve(entities.size());
  for (const EntityPtr& e : entities)
    if (e && !e->is_composed) members.push_back(e.get());
  // Rounds up: 600 figures give 855 / 256 = 3 chunks, the last with 88.
  const std::size_t n_chunks = (members.size() + EditUndoState::CHUNK - 1) / EditUndoState::CHUNK;
  // Sized before the threads start, so each one writes only its own slots and no lock is needed.
  out.chunks.resize(n_chunks);
  // Chunks are independent: compared and copied side by side.
  auto fill = [&](std::size_t c_begin, std::size_t c_end) {
    for (std::size_t c = c_begin; c < c_end; ++c) {
      const std::size_t start = c * EditUndoState::CHUNK;
      const std::size_t end = std::min(members.size(), start + EditUndoState::CHUNK);
      if (previous && c < previous->chunks.size()) {
        const EditUndoState::Chunk& old = *previous->chunks[c];
        // The size test must come first, since the loop indexes the old chunk by the new one's
        // length.
        bool equal = old.size() == end - start;
        for (std::size_t i = start; equal && i < end; ++i) equal = same(old[i - start], *members[i]);
        if (equal) {
          out.chunks[c] = previous->chunks[c];
          continue;
        }
      }
      auto chunk = std::make_shared<EditUndoState::Chunk>();
      chunk->reserve(end - start);
      for (std::size_t i = start; i < end; ++i) chunk->push_back(state_of(*members[i]));
      out.chunks[c] = std::move(chunk);
    }
  };
  // Fewer than 64 chunks stay on the calling thread. hardware_concurrency may return 0, which the
  // clamp raises to 1.
  const std::size_t workers =
      n_chunks < 64 ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 6);
  // 100 chunks on 6 workers give 17 each, and the last takes 85 to 99.
  const std::size_t per = (n_chunks + workers - 1) / std::max<std::size_t>(workers, 1);
  std::vector<std::future<void>> jobs;
  for (std::size_t w = 1; w < workers; ++w) {
    const std::size_t b = w * per, e = std::min(n_chunks, b + per);
    if (b < e) jobs.push_back(std::async(std::launch::async, fill, b, e));
  }
  fill(0, std::min(n_chunks, per));
  // Waits for each job and rethrows its exception. The jobs write into locals of this function, so
  // they must end before it returns.
  for (auto& j : jobs) j.get();
  return out;
}

EntityList apply_edit_state(const EntityList& entities, const EditUndoState& state) {
  EntityList moved;
  const auto map = state.by_id();
  for (const EntityPtr& e : entities) {
    if (!e || e->is_composed) continue;
    const auto it = map.find(e->entity_id);
    if (it == map.end()) {
      e->deleted = true;
      continue;
    }
    const EditEntityState& s = *it->second;
    if (e->points != s.points) {
      e->points = s.points;
      // The cached box belongs to the old points.
      e->_bbox.reset();
      moved.push_back(e);
    }
    e->deleted = s.deleted;
    e->selected = s.selected;
    e->area = s.area;
    e->centroid = s.centroid;
    e->is_noise = s.is_noise;
  }
  return moved;
}

}  // namespace korvane
