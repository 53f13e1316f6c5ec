// Lists kept beside the canvas's figure list so that a click does not walk
// all of a large drawing's figures: the selected figures, the figures
// excluded from the totals, the composed regions, the texts and the highest
// figure id, each as a walk of the list would give them (list order, deleted
// figures included).
//
// They are brought up to the list whenever they are read. Figures appended
// to the list are taken in one by one, selection and exclusion changes are
// followed through the flags' journal (selection_flag.h); any other change of the
// list (a figure removed, replaced or moved, more selection changes than a
// few) walks the list again. A figure's kind, id and composed mark are set
// before it joins the list.
#pragma once

#include "core/figures/figure_model.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace korvane {

class KeptFigures {
 public:
  // Brings the lists up to `entities`.
  void update(const EntityList& entities);
  // Forgets everything (the next update walks the list).
  void clear();

  const EntityList& selected() const { return selected_.figures; }
  // The figures whose `subtract` is set.
  const EntityList& subtracted() const { return subtracted_.figures; }
  const EntityList& composed() const { return composed_; }
  const EntityList& texts() const { return texts_; }
  // The highest id of a figure in the list; none for an empty list.
  std::optional<long long> highest_id() const { return highest_id_; }
  // How many walks of the whole list the updates made so far.
  long long full_walks() const { return full_walks_; }

 private:
  void walk(const EntityList& entities);
  void take(const EntityPtr& e, std::size_t pos);
  // The figures of the list with one flag set, and their places in it.
  struct Flagged {
    EntityList figures;
    std::vector<std::size_t> pos;
  };
  // Applies the flag changes of the figures (sorted, each once), found in
  // the list at `places` (ascending).
  void follow(const std::vector<const DrawingEntity*>& changed, const std::vector<std::size_t>& places);

  bool valid_ = false;
  std::uint64_t journal_seen_ = 0;
  EntityList members_;  // the list as last seen (held, so no figure's place is taken by another)
  Flagged selected_;
  Flagged subtracted_;
  EntityList composed_;
  EntityList texts_;
  std::optional<long long> highest_id_;
  long long full_walks_ = 0;
};

}  // namespace korvane
