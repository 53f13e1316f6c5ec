#include "core/canvas/kept_figures.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

namespace korvane {

namespace {

// Selection changes followed one by one before a walk of the list is cheaper.
constexpr std::size_t kFollowLimit = 256;

bool is_text(const DrawingEntity& e) { return e.entity_type == "TEXT" || e.entity_type == "MTEXT"; }
// The bit of a figure's address in a filter of kFilterBits bits.
constexpr std::size_t kFilterBits = 1 << 16;
std::size_t filter_bit(const DrawingEntity* e) {
  auto v = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(e));
  v ^= v >> 29;
  v *= 0x9E3779B97F4A7C15ULL;
  return static_cast<std::size_t>(v >> 48);
}

bool is_selected(const DrawingEntity& e) { return e.selected; }
bool is_subtracted(const DrawingEntity& e) { return e.subtract; }

}  // namespace

void KeptFigures::clear() {
  valid_ = false;
  members_ = {};
  selected_ = {};
  subtracted_ = {};
  composed_ = {};
  texts_ = {};
  highest_id_.reset();
}

void KeptFigures::take(const EntityPtr& e, std::size_t pos) {
  if (!e) return;
  if (e->selected) {
    selected_.figures.push_back(e);
    selected_.pos.push_back(pos);
  }
  if (e->subtract) {
    subtracted_.figures.push_back(e);
    subtracted_.pos.push_back(pos);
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
  struct Flag {
    Flagged& kept;
    bool (*is_set)(const DrawingEntity&);
  };
  const Flag flags[] = {{selected_, is_selected}, {subtracted_, is_subtracted}};
  // Flag cleared: they are among the kept figures.
  for (const Flag& f : flags) {
    for (std::size_t k = 0; k < f.kept.figures.size();) {
      if (was_changed(f.kept.figures[k].get()) && !f.is_set(*f.kept.figures[k])) {
        f.kept.figures.erase(f.kept.figures.begin() + static_cast<std::ptrdiff_t>(k));
        f.kept.pos.erase(f.kept.pos.begin() + static_cast<std::ptrdiff_t>(k));
      } else {
        ++k;
      }
    }
  }
  // Flag set: found by their places in the list (a figure not in the list
  // is no concern of these lists and is never read). A filter of the
  // changed figures' addresses passes over the others cheaply.
  std::vector<std::uint64_t> filter(kFilterBits / 64);
  for (const DrawingEntity* e : changed) filter[filter_bit(e) / 64] |= std::uint64_t{1} << (filter_bit(e) % 64);
  std::vector<std::size_t> joined[2];
  for (std::size_t i = 0; i < members_.size(); ++i) {
    const DrawingEntity* e = members_[i].get();
    const std::size_t bit = filter_bit(e);
    if (!(filter[bit / 64] >> (bit % 64) & 1) || !was_changed(e)) continue;
    for (std::size_t f = 0; f < 2; ++f) {
      if (flags[f].is_set(*e) && !std::binary_search(flags[f].kept.pos.begin(), flags[f].kept.pos.end(), i))
        joined[f].push_back(i);
    }
  }
  for (std::size_t f = 0; f < 2; ++f) {
    Flagged& kept = flags[f].kept;
    for (const std::size_t i : joined[f]) {
      const auto at = std::lower_bound(kept.pos.begin(), kept.pos.end(), i);
      const auto k = at - kept.pos.begin();
      kept.pos.insert(at, i);
      kept.figures.insert(kept.figures.begin() + k, members_[i]);
    }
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
