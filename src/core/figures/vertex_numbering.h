// Vertex numbers P1, P2, … in outline order and the labels coordinate
// tables and drawing markers show for them.
#pragma once

#include "core/figures/geometry_types.h"

#include <span>
#include <string>
#include <vector>

namespace korvane {

// One numbered vertex.
struct VertexEntry {
  std::string vertex;  // "P" and the 1-based position
  std::string survey;  // survey point name, empty when none
  double x = 0.0;      // drawing units
  double y = 0.0;
};

class VertexNumberConverter {
 public:
  // One small integer with two readings. As the output panel's marker
  // mode: what measurement markers show. As the label mode of coordinate
  // tables: how format_label writes a vertex.
  static constexpr int MODE_VALUE_ONLY = 0;   // "③ P番号＋数値（m²＋辺長）"
  static constexpr int MODE_VERTEX_ONLY = 1;  // "① P番号のみ"
  static constexpr int MODE_SYMBOL_ONLY = 2;  // "② P番号＋図面記号（1-A）（記号のみ）"
  static constexpr int MODE_FULL = 3;         // "④ P番号＋記号＋数値（すべて）"
  static constexpr int MODE_SURVEY_ONLY = 0;  // the survey name, else the P-number
  static constexpr int MODE_BOTH = 2;         // P-number and "(survey name)"
  static constexpr int MODE_WITH_VALUE = 3;   // P-number; the writer adds the values

  // One entry per point in order; `survey_ids` are matched by position and
  // may be shorter than the points.
  static std::vector<VertexEntry> assign_vertex_numbers(std::span<const PointF> points,
                                                        const std::vector<std::string>& survey_ids = {});

  // The label of one entry in a label mode.
  static std::string format_label(const VertexEntry& entry, int mode = MODE_VERTEX_ONLY);
};

}  // namespace korvane
