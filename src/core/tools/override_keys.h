// Keys of per-figure overrides. Measured figures are often composed regions
// that are rebuilt on every load, so a value set for one figure cannot hang
// on the figure object: the canvas keeps it in a map under a key made from
// the figure's centroid and area. The thickness and slope overrides use
// these keys, and the room finish window names its rooms by them.
//
// One centroid position may hold three kinds of key:
//   position key  "x,y"           the older form; applies to every figure at
//                                 that position;
//   area key      "x,y|area"      applies to the one figure with that
//                                 centroid and area (4 significant digits);
//   mark          "x,y|*" → 0.0   the position is managed by area keys; its
//                                 position key is ignored in lookups.
// Stored projects and room keys hold these texts: their form never changes.
//
// A project keeps centroids and areas to 2 decimals, and the figures it puts
// back on reopen carry those values: the keys are made from the values
// rounded to 2 decimals first, so that a figure has the same keys before a
// save and after the reopen (x = 2000.052 and its kept 2000.05 both give
// "2000.0"). Keys an older program made from the unrounded values are still
// found (legacy_keys).
#pragma once

#include "core/figures/figure_model.h"

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

// Override key → value; looked up by text views without copies.
using OverrideMap = std::map<std::string, double, std::less<>>;

inline constexpr std::string_view AREA_KEY_MARK = "|*";

// Raised by entity_keys and set_override for a figure without a centroid
// (one whose centroid is not a finite point).
class MissingCentroidError : public std::runtime_error {
 public:
  MissingCentroidError() : std::runtime_error("この図形には重心情報がなく個別設定できません。") {}
};

// Both coordinates rounded to 2 decimals, then to 1 (exactly, ties to even),
// in their shortest round-trip text, joined by ",": (1234.56, 100) →
// "1234.6,100.0", (2000.052, 0) → "2000.0,0.0", -0.04 → "-0.0".
std::string pos_key(double x, double y);

// The position key, "|" and |area| (drawing units², unscaled) rounded to 2
// decimals, then to 4 significant digits in %g form:
// "5000.0,2500.0|1.25e+07". A non-finite area counts as 0.
std::string area_key(double x, double y, double area);

// The keys an older program may have written for a figure now at (x, y)
// with `area`: position and area rounded once from the figure's own values
// or from values within the project's rounding (±0.005) of them, the most
// likely first; the current keys are not among them.
struct LegacyKeys {
  std::vector<std::string> area_keys;
  std::vector<std::string> pos_keys;
};
LegacyKeys legacy_keys(double x, double y, double area);

// (position key, area key) of a figure; MissingCentroidError without a
// centroid.
std::pair<std::string, std::string> entity_keys(const DrawingEntity& ent);

// The figure's override: its area key's value, else 0.0 when its position
// is marked, else the position key's value, else 0.0. When the map holds no
// key of the figure's position at all, the same is asked of its legacy keys.
// A missing map or a figure without a centroid reads 0.0.
double lookup_override(const OverrideMap* overrides, const DrawingEntity& ent);
inline double lookup_override(const OverrideMap& overrides, const DrawingEntity& ent) {
  return lookup_override(&overrides, ent);
}

// Sets (value > 0) or clears (otherwise) the figure's override. Other
// undeleted figures of `all_figures` at the same position (peers) first
// receive an older position-key value under their own area keys; the
// position is then marked. With `legacy` on, a figure alone at its position
// also keeps the value under the position key for readers that know only
// those; in every other case the position key is removed.
// MissingCentroidError (map untouched) for a figure without a centroid.
void set_override(OverrideMap& overrides, const DrawingEntity& ent, double value,
                  const EntityList* all_figures = nullptr, bool legacy = true);

}  // namespace korvane
