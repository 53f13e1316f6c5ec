#include "core/canvas/kept_figures.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace korvane {

namespace {

// Selection changes followed one by one before a walk of the list is cheaper.
constexpr std::size_t kFollowLimit = 256;

bool is_text(const DrawingEntity& e) { return e.entity_type == "TEXT" || e.entity_type == "MTEXT"; }

}  // namespace

void KeptFigures::clear() {
  valid_ = false;
  members_ = {};
  selected_ = {};
  selected_pos_ = {};
  composed_ = {};
  texts_ = {};
  highest_id_.reset();
}

void KeptFigures::take(const EntityPtr& e, std::size_t pos) {
  if (!e) return;
  if (e->selected) {
    selected_.push_back(e);
    selected_pos_.push_back(pos);
  }
  if (e->is_composed) composed_.push_back(e);
  if (is_text(*e)) texts_.push_back(e);
  highest_id_ = highest_id_ ? std::max(*highest_id_, e->entity_id) : e->entity_id;
}

void KeptFigures::walk(const EntityList& entities) {
  clear();
  journal_seen_ = selection_changes_so_far();
  members_ = entities;
  for (std::size_t i = 0; i < entities.size(); ++i) take(entities[i], i);
  valid_ = true;
  ++full_walks_;
}

void KeptFigures::follow(const std::vector<const DrawingEntity*>& changed) {
  const auto was_changed = [&](const DrawingEntity* e) {
    return std::binary_search(changed.begin(), changed.end(), e, std::less<const DrawingEntity*>());
  };
  // Taken out of the selection: they are among the kept selected figures.
  for (std::size_t k = 0; k < selected_.size();) {
    if (was_changed(selected_[k].get()) && !selected_[k]->selected) {
      selected_.erase(selected_.begin() + static_cast<std::ptrdiff_t>(k));
      selected_pos_.erase(selected_pos_.begin() + static_cast<std::ptrdiff_t>(k));
    } else {
      ++k;
    }
  }
  // Put into the selection: found by their places in the list (a figure
  // not in the list is no concern of these lists and is never read).
  EntityList joined;
  std::vector<std::size_t> joined_pos;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (!was_changed(members_[i].get()) || !members_[i]->selected) continue;
    if (std::binary_search(selected_pos_.begin(), selected_pos_.end(), i)) continue;
    joined.push_back(members_[i]);
    joined_pos.push_back(i);
  }
  for (std::size_t j = 0; j < joined.size(); ++j) {
    const auto at = std::lower_bound(selected_pos_.begin(), selected_pos_.end(), joined_pos[j]);
    const auto k = at - selected_pos_.begin();
    selected_pos_.insert(at, joined_pos[j]);
    selected_.insert(selected_.begin() + k, joined[j]);
  }
}

void KeptFigures::update(const EntityList& entities) {
  const std::size_t n = members_.size();
  // The kept list must be where the list starts: same figures, same places.
  if (!valid_ || entities.size() < n ||
      (n > 0 && std::memcmp(static_cast<const void*>(entities.data()), static_cast<const void*>(members_.data()),
                            n * sizeof(EntityPtr)) != 0)) {
    walk(entities);
    return;
  }
  std::vector<const DrawingEntity*> changes;
  if (!selection_changes_since(journal_seen_, changes)) {
    walk(entities);
    return;
  }
  journal_seen_ += changes.size();
  std::sort(changes.begin(), changes.end(), std::less<const DrawingEntity*>());
  changes.erase(std::unique(changes.begin(), changes.end()), changes.end());
  if (changes.size() > kFollowLimit) {
    walk(entities);
    return;
  }
  if (!changes.empty()) follow(changes);
  // Figures appended since: taken in whatever their selection.
  for (std::size_t i = n; i < entities.size(); ++i) {
    members_.push_back(entities[i]);
    take(entities[i], i);
  }
}

}  // namespace korvane
