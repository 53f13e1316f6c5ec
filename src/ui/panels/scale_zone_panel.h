// The side panel "📐 縮尺ゾーン": the base scale, the buttons that start a
// zone drag, a two-point calibration and clearing all zones, and one row per
// zone with its edit and delete buttons. The panel only shows and asks; the
// window does the work through its signals.
#pragma once

#include "core/canvas/scale_zone.h"

#include <QWidget>

#include <vector>

class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace korvane {

class ScaleZonePanel : public QWidget {
  Q_OBJECT
 public:
  explicit ScaleZonePanel(QWidget* parent = nullptr);

  // "1/1" … "1/2000", each carrying its denominator; "1/50" at the start.
  QComboBox* base_scale_combo() const { return _base_scale_combo; }
  QPushButton* add_zone_button() const { return _btn_add_zone; }
  QPushButton* calibration_button() const { return _btn_calibration; }
  QPushButton* clear_button() const { return _btn_clear; }
  QWidget* zone_container() const { return _container; }
  QVBoxLayout* zone_container_layout() const { return _container_layout; }

  // Replaces the rows by one per zone (a grey line when there is none).
  void set_zones(const std::vector<ScaleZone>& zones);
  // The rows' texts, in order, as plain text (for the window's checks).
  QStringList row_texts() const;

 signals:
  void editRequested(int zone_idx);
  void deleteRequested(int zone_idx);

 private:
  QComboBox* _base_scale_combo = nullptr;
  QPushButton* _btn_add_zone = nullptr;
  QPushButton* _btn_calibration = nullptr;
  QPushButton* _btn_clear = nullptr;
  QWidget* _container = nullptr;
  QVBoxLayout* _container_layout = nullptr;
};

}  // namespace korvane
