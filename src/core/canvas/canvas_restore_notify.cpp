/*
 * Sends change notices for selection, distances and manual shapes, then requests the repaint last,
 * once listeners have been told.
 */
#include "core/canvas/canvas_model.h"

namespace korvane {

void CanvasModel::_announce_restored_state() {
  _emit_selection_changed();
  _emit_distance_changed();
  _emit_manual_shapes_changed();
  _request_repaint();
}

void CanvasModel::_announce_selection() { _emit_selection_changed(); }

void CanvasModel::_repaint_after_restore() { _request_repaint(); }

}  // namespace korvane
