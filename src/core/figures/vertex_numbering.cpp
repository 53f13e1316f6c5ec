/*
 * Numbers outline points by position and writes each label from that number, the survey name or
 * both.
 */
#include "core/figures/vertex_numbering.h"

namespace korvane {

std::vector<VertexEntry> VertexNumberConverter::assign_vertex_numbers(std::span<const PointF> points,
                                                                      const std::vector<std::string>& survey_ids) {
  std::vector<VertexEntry> out;
  out.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Points beyond the end of `survey_ids` get an empty name, which format_label reads as none.
    out.push_back({"P" + std::to_string(i + 1), i < survey_ids.size() ? survey_ids[i] : std::string(),
                   points[i].x, points[i].y});
  }
  return out;
}

std::string VertexNumberConverter::format_label(const VertexEntry& entry, int mode) {
  if (mode == MODE_SURVEY_ONLY) return entry.survey.empty() ? entry.vertex : entry.survey;
  // P3 with the name K1 gives "P3(K1)"; without a name it falls through to "P3".
  if (mode == MODE_BOTH && !entry.survey.empty()) return entry.vertex + "(" + entry.survey + ")";
  return entry.vertex;
}

}  // namespace korvane
