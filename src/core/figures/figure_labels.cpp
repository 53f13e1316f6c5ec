/*
 * Letters the figures the canvas has not labelled and picks the group name a figure is listed
 * under.
 */
#include "core/figures/figure_labels.h"

#include "core/text/unicode_text.h"

#include <exception>

namespace korvane {

// Base 26 without a zero digit: one is taken off before each division. For 27, m runs 28 to 27
// (B), then 1 to 0 (A), giving "AB".
std::string _idx_to_alpha(long long n) {
  std::string out;
  if (n < 0) return out;
  long long m = n + 1;
  while (m > 0) {
    m -= 1;
    out.insert(out.begin(), static_cast<char>('A' + m % 26));
    m /= 26;
  }
  return out;
}

FigureLabelMap build_figure_labels(const EntityList& ents, const std::function<FigureLabelMap()>& canvas_labels) {
  FigureLabelMap labels;
  if (canvas_labels) {
    try {
      labels = canvas_labels();
    } catch (const std::exception&) {
      labels.clear();  // a failing canvas counts as none
    }
  }
  // Counts canvas labels of figures outside `ents` too, so three canvas labels make the next one
  // "1-D".
  long long k = static_cast<long long>(labels.size());
  for (const EntityPtr& e : ents) {
    // A null or repeated entry uses up no letter.
    if (!e || labels.count(e.get())) continue;
    std::string label = "1-" + _idx_to_alpha(k++);
    labels.emplace(e.get(), e->subtract ? "✕" + label : label);
  }
  return labels;
}

std::string _resolve_group_name(const DrawingEntity& ent, const std::map<int, std::string>& measure_groups) {
  if (auto it = measure_groups.find(ent.measure_group); it != measure_groups.end()) {
    std::string name = text::trim(it->second);
    if (!name.empty()) return name;
  }
  std::string layer = text::trim(ent.layer);
  if (!layer.empty()) return layer;
  return "0";
}

}  // namespace korvane
