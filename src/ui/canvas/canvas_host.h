// What the canvas needs of the window that holds it. The canvas never sees
// the window itself, so canvas tests need no window.
#pragma once

#include "core/figures/figure_model.h"
#include "core/measure/combined_total.h"

#include <QString>

#include <optional>

namespace korvane {

class CanvasHost {
 public:
  virtual ~CanvasHost() = default;
  // Shows a text in the window's status bar; 0 keeps it until replaced.
  virtual void canvas_status_message(const QString& text, int timeout_ms = 0) = 0;
  // The open drawing's path and the hash of the bytes the reader parsed;
  // empty when no drawing is open.
  virtual QString canvas_drawing_path() const = 0;
  virtual QString canvas_drawing_hash() const = 0;
  // Asks the window to switch the interaction mode (its buttons and panels
  // follow the mode).
  virtual void canvas_request_mode(AppMode mode) = 0;
  // Asks the window to switch to manual mode so that `what` can be done;
  // true when manual mode is active afterwards. A window that cannot switch
  // answers false.
  virtual bool canvas_enter_manual_mode_for(const QString& what) { return false; }
  // The floors of the measured figures with the legal check, as the
  // combined total shows them; none from a window without measure panels.
  virtual std::optional<FloorSummary> canvas_floor_summary() const { return std::nullopt; }
  // The decimals of the label-decimals box; none when it cannot be read.
  virtual std::optional<int> canvas_label_decimals() const { return std::nullopt; }
};

}  // namespace korvane
