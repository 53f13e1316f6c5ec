// The exports of the open drawing's measurements: the area workbook, the A4
// report, the permit XML, the workbook self-check, the measurement CSV, the
// room fragment, the combined, distance and manual workbooks and the DXF
// output; the print-frame window for framed drawing images; and the
// calculation-basis window. Each export checks that a drawing is loaded and
// that there is something to write, asks for the target, gathers the output
// panel's choices, calls its writer once through the report-writer table and
// says in a box how it ended.
#pragma once

#include "core/canvas/canvas_model.h"
#include "core/figures/figure_model.h"
#include "core/measure/combined_total.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace korvane {

namespace dxf {
class Document;
}

class DrawingView;
class OutputPanelController;
class PrintFrameDialog;
class WindowServices;
struct ProjectInfo;

class ExportsController {
 public:
  // What the exports read of the other families.
  struct Sources {
    // The measured figures in table order (the measure table's targets).
    std::function<EntityList()> ordered_targets;
    // The figures selected on the canvas.
    std::function<const EntityList&()> selected;
    // The output rounding of the lists ("truncate" without a choice).
    std::function<std::string()> list_rounding_mode;
    std::function<CombinedTotals()> combined_totals;
    std::function<FloorSummary()> floor_summary;
    std::function<const ProjectInfo&()> project_info;
    // The open drawing's kept document (null without one), its detected
    // encoding and whether its load needed a repair rung.
    std::function<std::shared_ptr<dxf::Document>()> document;
    std::function<std::optional<std::string>()> encoding;
    std::function<bool()> loaded_by_repair;
    // The DXF output wrote the drawing's line edits (the edit panel says so).
    std::function<void()> edits_written;
    // (unit choice, decimals) of the distance and of the manual panel.
    std::function<std::pair<int, int>()> distance_format;
    std::function<std::pair<int, int>()> manual_format;
  };

  ExportsController(WindowServices& window, OutputPanelController& output, Sources sources);

  // Connects the output panel's export buttons (once the panel is built).
  void _connect_output_buttons();

  // True when a drawing is loaded, else the warning.
  bool _check_loaded();
  // The save dialog of an export: it starts in the folder the last export
  // of this drawing was saved to (else the window's default folder), with
  // `filename`, and remembers the folder chosen. An empty path when cancelled.
  QString _ask_export_path(const QString& title, const QString& filename, const QString& filter);
  // A new drawing's exports start beside it.
  void forget_export_dir() { _last_export_dir.clear(); }

  void _export_excel();
  void _export_pdf();
  void _export_permit_xml();
  void _check_output_consistency();
  void _export_csv();
  void _export_qrxj();
  void _export_combined_excel();
  // The distance groups and the manual shapes as one-sheet workbooks; no
  // control of the window starts them yet.
  void _export_distance_excel();
  void _export_manual_excel();
  void _write_dxf();
  // The measurement entities of the DXF output from the canvas and the
  // output panel's choices.
  std::string _build_measurement_dxf_text();

  // ---- print frame ----
  // Opens the print-frame window ("pdf" chooses PDF, anything else PNG), or
  // raises the one that is open.
  void _show_print_frame_dialog(const QString& initial_fmt = QStringLiteral("pdf"));
  // The same for framed drawing images ("png" when `fmt` is empty).
  void _export_drawing_image(const QString& fmt = QStringLiteral("png"));
  // The open print-frame window; null when none is open.
  PrintFrameDialog* print_frame_dialog() const;
  // Whether a new print-frame window starts with the floor areas shown.
  bool print_floor_info() const { return _qs_print_floor_info; }
  void set_print_floor_info(bool on) { _qs_print_floor_info = on; }

  // Opens the calculation-basis window for everything measured.
  void _show_formula();

 private:
  // The first steps of the workbook and report exports: a drawing,
  // something to export, the method switch (before the dialog, so a cancel
  // keeps it) and the target. An empty path when the road ends here.
  QString _report_road(EntityList& figures, ManualShapeList& shapes, const QString& title, const QString& name,
                       const QString& filter);

  DrawingView* _canvas();

  WindowServices& _window;
  OutputPanelController& _output;
  Sources _sources;
  QString _last_export_dir;  // folder of the last export of this drawing
  QPointer<PrintFrameDialog> _pf_dialog;
  bool _qs_print_floor_info = true;
};

}  // namespace korvane
