// The drawing-symbol signal of a candidate region: how much the line work
// inside the candidate's box looks like the drafting symbol of a measure
// purpose in Japanese building drawings — short parallel diagonals for
// glass, a cross of two long diagonals for a sash's opening mark, a
// structural hatch or a dense field of short strokes for concrete.
#pragma once

#include "core/figures/figure_model.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// One row of the hatch-pattern table: pattern name (upper case), purpose,
// score of the pattern as a sign of that purpose.
struct HatchPatternPurpose {
  std::string_view pattern;
  std::string_view purpose;
  double score;
};

// Hatch pattern names and the purpose they signal. Only the "structure" rows
// take part in scoring; the table is public for other readers.
extern const std::array<HatchPatternPurpose, 27> HATCH_PATTERN_PURPOSE_MAP;

// A LINE or HATCH as the detectors read it.
struct PatternLine {
  const DrawingEntity* entity = nullptr;
  PointF a, b;          // first two points
  double length = 0.0;  // |ab|
  double angle = 0.0;   // direction of ab folded into [0, 180) degrees
};
struct PatternHatch {
  const DrawingEntity* entity = nullptr;
  PointF a, b;             // first two outline points
  double structure = 0.0;  // table score of its pattern as a structure sign
};

// A prepared view of an entity list for scoring many candidates in a row:
// the LINEs sorted by the x of their first point and the HATCHes with a
// structure pattern. Scoring through it gives exactly the results of the
// plain walk over the list. Reads the entities once when built and keeps
// borrowed pointers: the list's entities must outlive the scene and keep
// their geometry while it is used.
class PatternScene {
 public:
  explicit PatternScene(const EntityList& all_entities);

  std::size_t source_size() const { return _source_size; }

  // The considered LINEs inside the box, in entity order; `exclude` is left
  // out. The HATCHes with a structure pattern inside the box.
  void lines_in(const BBox& box, const DrawingEntity* exclude, std::vector<PatternLine>& out) const;
  void hatches_in(const BBox& box, std::vector<PatternHatch>& out) const;

 private:
  std::size_t _source_size = 0;
  std::vector<PatternLine> _lines;      // entity order
  std::vector<std::uint32_t> _by_x;     // indexes into _lines by a.x
  std::vector<double> _sorted_x;        // a.x in the order of _by_x
  std::vector<PatternHatch> _hatches;   // entity order
};

// What `score` reads of the scorer's context: the canvas's whole entity
// list, or a scene prepared over it (which then stands for the list).
struct PatternContext {
  const EntityList* all_entities = nullptr;
  const PatternScene* scene = nullptr;
};

// The three detector scores of one candidate, for diagnostics.
struct PatternExplanation {
  double glass = 0.0;
  double sash = 0.0;
  double structure = 0.0;
};

// Static detectors; no state. Every detector gives 0.0 for a candidate of
// fewer than three points or with a box of zero width or height. Of the
// candidate only `points` and its identity are read.
class PatternDetector {
 public:
  // 0 to 1 for the purpose: "glass", "sash", "structure", or for any other
  // purpose the largest of the three. 0.0 for an empty or missing list.
  static double score(const DrawingEntity& candidate, const std::string& purpose,
                      const PatternContext& context);

  static double detect_glass_pattern(const DrawingEntity& candidate, const EntityList& all_entities);
  static double detect_sash_pattern(const DrawingEntity& candidate, const EntityList& all_entities);
  static double detect_concrete_pattern(const DrawingEntity& candidate, const EntityList& all_entities);

  static PatternExplanation explain(const DrawingEntity& candidate, const EntityList& all_entities);
};

}  // namespace korvane
