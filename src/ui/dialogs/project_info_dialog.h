// The job's information in four tabs: the report texts, the survey and
// signature data, the internal check names and the legal inputs of the
// coverage and floor-area-ratio checks.
#pragma once

#include "core/format/output_presets.h"

#include <QDialog>
#include <QString>

#include <map>
#include <string>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QTabWidget;

namespace korvane {

// The rule text of a municipality: area rounding, ratio rounding, source
// with date and, where the row has them, its notes; lines joined by <br>.
QString municipality_rule_html(const MunicipalPreset& preset);

class ProjectInfoDialog : public QDialog {
 public:
  // `preset` is the output preset chosen in the panel, shown at the top.
  ProjectInfoDialog(const ProjectInfo& info, const OutputPreset& preset, QWidget* parent);

  // The record as shown: `base` with every field of the dialog written in.
  ProjectInfo result(const ProjectInfo& base) const;

  QLineEdit* field(const std::string& key) const;
  QTabWidget* tabs = nullptr;
  QDoubleSpinBox* site_area_spin = nullptr;
  QDoubleSpinBox* bcr_spin = nullptr;
  QDoubleSpinBox* far_spin = nullptr;
  QComboBox* municipality_combo = nullptr;
  QLabel* rule_label = nullptr;

 private:
  void refill_rule_label();
  std::map<std::string, QLineEdit*> _fields;
};

}  // namespace korvane
