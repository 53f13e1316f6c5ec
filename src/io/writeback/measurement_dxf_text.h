// The measurement entities of the DXF output as raw DXF text: distances,
// figure labels, areas, vertex numbers and markers, edge lengths, manual
// shapes, text notes and scale zones, from the canvas's current state.
#pragma once

#include <string>

namespace korvane {

class CanvasModel;

// The output panel's choices the text depends on.
struct MeasurementDxfOptions {
  bool include_distances = true;   // "DXF に距離計測データを含める"
  bool edge_symbol = true;         // figure label in front of edge lengths
  double marker_size_factor = 0.4; // 0.6, 0.4, 0.25 or 0.15
  int marker_lw = 0;               // 0 to 3
  bool marker_fill = false;
};

// The base text height of the output for the canvas's drawing: 0.4 % of
// the larger side of everything drawn, for label font 9, within 50 to 500.
double measurement_text_height(const CanvasModel& canvas);

// The entities (possibly empty); reads the canvas only (the figure
// numbering is computed, not stored).
std::string build_measurement_dxf_text(CanvasModel& canvas, const MeasurementDxfOptions& options);

}  // namespace korvane
