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
// The bit of a figure's address in a filter of kFilterBits bits (figures
// lie at least 16 bytes apart).
constexpr std::size_t kFilterBits = 1 << 16;
std::size_t filter_bit(const DrawingEntity* e) {
  const auto v = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(e));
  return static_cast<std::size_t>(((v >> 4) ^ (v >> 20)) & (kFilterBits - 1));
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

void KeptFigures::follow(const std::vector<const DrawingEntity*>& changed, const std::vector<std::size_t>& places) {
  const auto was_changed = [&](const DrawingEntity* e) {
    return std::binary_search(changed.begin(), changed.end(), e, std::less<const DrawingEntity*>());
  };
  struct Flag {
    Flagged& kept;
    bool (*is_set)(const DrawingEntity&);
  };
  const Flag flags[] = {{selected_, is_selected}, {subtracted_, is_subtracted}};
  for (const Flag& f : flags) {
    // Flag cleared: they are among the kept figures.
    for (std::size_t k = 0; k < f.kept.figures.size();) {
      if (was_changed(f.kept.figures[k].get()) && !f.is_set(*f.kept.figures[k])) {
        f.kept.figures.erase(f.kept.figures.begin() + static_cast<std::ptrdiff_t>(k));
        f.kept.pos.erase(f.kept.pos.begin() + static_cast<std::ptrdiff_t>(k));
      } else {
        ++k;
      }
    }
    // Flag set: at the places found.
    for (const std::size_t i : places) {
      if (!f.is_set(*members_[i])) continue;
      const auto at = std::lower_bound(f.kept.pos.begin(), f.kept.pos.end(), i);
      if (at != f.kept.pos.end() && *at == i) continue;
      const auto k = at - f.kept.pos.begin();
      f.kept.pos.insert(at, i);
      f.kept.figures.insert(f.kept.figures.begin() + k, members_[i]);
    }
  }
}

void KeptFigures::update(const EntityList& entities) {
  const std::size_t n = members_.size();
  std::vector<const DrawingEntity*> changes;
  if (!valid_ || entities.size() < n || !selection_changes_since(journal_seen_, changes)) {
    walk(entities);
    return;
  }
  const std::size_t journal_read = changes.size();
  std::sort(changes.begin(), changes.end(), std::less<const DrawingEntity*>());
  changes.erase(std::unique(changes.begin(), changes.end()), changes.end());
  if (changes.size() > kFollowLimit) {
    walk(entities);
    return;
  }
  // The kept list must be where the list starts: same figures, same places.
  if (changes.empty()) {
    if (n > 0 && std::memcmp(static_cast<const void*>(entities.data()), static_cast<const void*>(members_.data()),
                             n * sizeof(EntityPtr)) != 0) {
      walk(entities);
      return;
    }
  } else {
    // The same look finds the places of the changed figures (a figure not
    // in the list is no concern of these lists and is never read); a filter
    // of their addresses passes over the others cheaply. The kept list
    // holds its figures, so an address met there is still that figure's.
    std::vector<std::uint64_t> filter(kFilterBits / 64);
    for (const DrawingEntity* e : changes) filter[filter_bit(e) / 64] |= std::uint64_t{1} << (filter_bit(e) % 64);
    std::vector<std::size_t> places;
    const EntityPtr* now = entities.data();
    const EntityPtr* kept = members_.data();
    for (std::size_t i = 0; i < n; ++i) {
      const DrawingEntity* e = kept[i].get();
      if (now[i].get() != e) {
        walk(entities);
        return;
      }
      const std::size_t bit = filter_bit(e);
      if ((filter[bit / 64] >> (bit % 64) & 1) &&
          std::binary_search(changes.begin(), changes.end(), e, std::less<const DrawingEntity*>()))
        places.push_back(i);
    }
    follow(changes, places);
  }
  journal_seen_ += journal_read;
  // Figures appended since: taken in whatever their flags.
  for (std::size_t i = n; i < entities.size(); ++i) {
    members_.push_back(entities[i]);
    take(entities[i], i);
  }
}

}  // namespace korvane
