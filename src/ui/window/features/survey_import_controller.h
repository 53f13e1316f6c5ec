// Survey coordinate import: the parcels of a SIMA or CSV file become closed
// manual shapes of the manual group "敷地（測量）", placed in the middle of
// the view and sized so that the manual table's real-size area of each shape
// is the area computed from its coordinates.
#pragma once

#include "core/canvas/canvas_model.h"

#include <functional>
#include <vector>

class QComboBox;

namespace korvane {

class WindowServices;
struct SurveyParcel;

class SurveyImportController {
 public:
  struct Panels {
    // The manual panel's group choice (null until that panel is made).
    std::function<QComboBox*()> manual_group_combo;
  };

  SurveyImportController(WindowServices& window, Panels panels);

  // Slot of "📍 測量座標（SIMA/CSV）を取り込む": file, parcel choice, confirmation.
  void _import_survey_coords();
  // Places the parcels as closed manual shapes of the group "敷地（測量）"
  // in the middle of the view; the shapes added.
  ManualShapeList _add_survey_parcels(const std::vector<SurveyParcel>& parcels, bool swap_axes);

 private:
  WindowServices& _window;
  Panels _panels;
};

}  // namespace korvane
