// A copy of a drawing that a worker thread can compare while the window
// goes on: only what the comparison reads, with the source document's
// answers (dimension points, closed flags) taken beforehand, so that the
// worker never touches the live figures or the live document.
#pragma once

#include "core/tools/drawing_compare.h"

#include <memory>
#include <unordered_map>

namespace korvane::drawing_compare {

// Answers of another source, kept for the entities of one snapshot; any
// other entity is asked of the fallback (nothing without one).
class KeptSource final : public SourceInfo {
 public:
  struct Answer {
    RawExtras extras;
    std::optional<bool> closed;
  };

  explicit KeptSource(const SourceInfo* fallback = nullptr) : fallback_(fallback) {}
  void keep(const DrawingEntity* ent, Answer answer) { answers_[ent] = std::move(answer); }
  void set_fallback(const SourceInfo* fallback) { fallback_ = fallback; }
  std::size_t size() const { return answers_.size(); }

  RawExtras raw_extras(const DrawingEntity& ent) const override;
  std::optional<bool> source_closed(const DrawingEntity& ent) const override;

 private:
  std::unordered_map<const DrawingEntity*, Answer> answers_;
  const SourceInfo* fallback_ = nullptr;
};

struct Snapshot {
  Entities entities;
  // Answers for `entities`; its fallback is for the other side's entities.
  std::shared_ptr<KeptSource> source;
};

// Copies of `ents` holding the fields the comparison reads (entities it
// skips keep only their flags), and the answers of `source` for them.
Snapshot take_snapshot(const Entities& ents, const SourceInfo* source);

}  // namespace korvane::drawing_compare
