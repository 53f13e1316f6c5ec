// The points and centroid each figure of a drawing had when it was loaded,
// by figure id: what the edit comparison and "put the drawing back" read.
//
// Built once per drawing and then only read, so it is one array sorted by
// id (32 bytes a figure) rather than a hash map of nodes. Each entry shares
// its figure's point buffer, so the baseline copies a figure's points only
// when that figure is edited.
#pragma once

#include "core/figures/figure_model.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace korvane {

class LoadBaseline {
 public:
  struct Entry {
    long long id = 0;
    EntityPoints points;
    PointF centroid{};
  };

  // The figures that are not composed regions; a figure listed twice, or
  // two figures with one id, keep the later one's points.
  void reset(const EntityList& figures) {
    std::vector<Entry> entries;
    entries.reserve(figures.size());
    for (const EntityPtr& e : figures) {
      if (!e || e->is_composed) continue;
      entries.push_back(Entry{e->entity_id, e->points, e->centroid});
    }
    assign(std::move(entries));
  }
  // The same from the entries of those figures, in list order.
  void assign(std::vector<Entry> entries) {
    entries_ = std::move(entries);
    const auto by_id = [](const Entry& a, const Entry& b) { return a.id < b.id; };
    if (!std::is_sorted(entries_.begin(), entries_.end(), by_id)) std::stable_sort(entries_.begin(), entries_.end(), by_id);
    // Of each run of one id, the last listed stays.
    std::size_t out = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (i + 1 < entries_.size() && entries_[i + 1].id == entries_[i].id) continue;
      if (out != i) entries_[out] = std::move(entries_[i]);
      ++out;
    }
    entries_.resize(out);
    entries_.shrink_to_fit();
  }
  void clear() {
    entries_.clear();
    entries_.shrink_to_fit();
  }

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  const std::vector<Entry>& entries() const { return entries_; }

  // The entry of `id`, or nullptr.
  const Entry* find(long long id) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                                     [](const Entry& e, long long key) { return e.id < key; });
    return it != entries_.end() && it->id == id ? &*it : nullptr;
  }
  const EntityPoints& at(long long id) const {
    const Entry* e = find(id);
    if (!e) throw std::out_of_range("no load baseline for this figure");
    return e->points;
  }

 private:
  std::vector<Entry> entries_;
};

}  // namespace korvane
