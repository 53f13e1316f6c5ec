// The output panel of the side column: every choice the exports read when
// they run — preset, vertex notation, print markers, project summary, PDF
// and DXF options, quantity standard, rounding and calculation method — and
// the export buttons (the exports controller connects those). The method
// chosen here is also what the calculation-basis window and the workbook
// button's label show.
#pragma once

#include "core/figures/figure_model.h"

#include <QString>

#include <functional>
#include <map>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QWidget;

namespace korvane {

class WindowServices;
struct ProjectInfo;

class OutputPanelController {
 public:
  // What the panel needs of the other families.
  struct Sources {
    // The project's information the summary shows.
    std::function<const ProjectInfo&()> project_info;
    // Rebuilds the tables that show rounded values (the rounding changed).
    std::function<void()> refresh_tables;
    // The project information dialog (the panel's 📋 button).
    std::function<void()> edit_project_info;
    // A message on the status line (the quantity standard's note).
    std::function<void(const QString& text)> show_message;
  };
  // The panel's widgets, made by _build_output_panel (null until then).
  struct Widgets {
    QComboBox* preset_combo = nullptr;
    QLabel* preset_desc = nullptr;
    QComboBox* vtx_mode_combo = nullptr;
    QComboBox* marker_lw_combo = nullptr;
    QComboBox* vtx_ptr_size_combo = nullptr;
    QCheckBox* marker_fill_chk = nullptr;
    QLabel* proj_summary = nullptr;
    QPushButton* btn_project_info = nullptr;
    QCheckBox* chk_pdf = nullptr;
    QSpinBox* pdf_font_spin = nullptr;
    QCheckBox* chk_pdf_mono = nullptr;
    QCheckBox* chk_dxf_dist = nullptr;
    QCheckBox* chk_edge_symbol = nullptr;
    QPushButton* btn_excel_export = nullptr;
    QPushButton* btn_combined_excel = nullptr;
    QPushButton* btn_export_pdf = nullptr;
    QPushButton* btn_write_dxf = nullptr;
    QPushButton* btn_export_csv = nullptr;
    QPushButton* btn_export_qrxj = nullptr;
    QPushButton* btn_consistency = nullptr;
    QPushButton* btn_permit_xml = nullptr;
    QComboBox* sekisan_std_combo = nullptr;
    QComboBox* rounding_mode_combo = nullptr;
    QComboBox* calc_method_combo = nullptr;  // "gauss", "sansa", "heron"
  };

  OutputPanelController(WindowServices& window, Sources sources);

  QWidget* _build_output_panel();
  const Widgets& widgets() const { return _w; }

  void _on_preset_changed();
  void _update_project_summary();
  // The quantity standard fixes the rounding (and greys its choice), or
  // leaves it free ("manual").
  void _on_sekisan_std_changed();
  // Copies the rounding and the quantity standard into the canvas.
  void _sync_rounding_to_view();
  // The list rounding chosen ("truncate" without the panel or a choice).
  std::string _list_rounding_mode() const;

  // ---- calculation method ----
  // The workbook button's label by method.
  static const std::map<std::string, std::string> _EXCEL_METHOD_LABEL;
  // The chosen calculation method ("gauss" without the panel).
  QString _calc_method() const;
  // Switches the records of `targets` to the chosen method; areas never change.
  void _apply_calc_method(const EntityList& targets);
  void _update_excel_button_label();
  static QString _excel_sheet_note(const QString& method);

 private:
  WindowServices& _window;
  Sources _sources;
  Widgets _w;
};

}  // namespace korvane
