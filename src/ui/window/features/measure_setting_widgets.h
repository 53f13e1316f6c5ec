// The measure panel's widgets that the saved settings and the projects bind,
// as the window hands them to its controllers (each null until the panel is
// built).
#pragma once

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QSlider;
class QSpinBox;

namespace korvane {

struct MeasureSettingWidgets {
  QSpinBox* label_size = nullptr;
  QSpinBox* label_decimals = nullptr;
  QSpinBox* label_visibility = nullptr;
  QSpinBox* vertex_marker = nullptr;
  QDoubleSpinBox* connect_tol = nullptr;
  QDoubleSpinBox* closure_tol = nullptr;
  QSlider* dim_slider = nullptr;
  QLabel* dim_label = nullptr;
  QCheckBox* area_labels = nullptr;
  QCheckBox* edge_labels = nullptr;
  QCheckBox* figure_labels = nullptr;
};

}  // namespace korvane
