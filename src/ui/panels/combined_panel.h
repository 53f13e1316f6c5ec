// The combined total below the panels: the grand total of what was measured,
// traced and measured as distances, the floors and the legal check, in a
// summed view, a breakdown or hidden. The sums come from
// compute_combined_totals so the workbook and the exports read the same; the
// panel owns only its widgets.
#pragma once

#include "core/figures/figure_model.h"
#include "core/measure/combined_total.h"

#include <functional>

class QComboBox;
class QLabel;
class QWidget;

namespace korvane {

class DrawingView;
class ManualPanel;
class OutputPanelController;
class WindowServices;
struct ProjectInfo;

class CombinedPanel {
 public:
  struct Sources {
    // The measure selection the sums read.
    std::function<const EntityList&()> selected;
    // The project's information (the site area of the legal check).
    std::function<const ProjectInfo&()> project_info;
    // The measure table's unit position (-1 before the table exists).
    std::function<int()> measure_unit_index;
  };
  // The panel's widgets, made by _build_combined_panel (null until then).
  struct Widgets {
    QWidget* _panel_combined = nullptr;
    QComboBox* _combined_mode_combo = nullptr;
    QLabel* _lbl_combined = nullptr;
  };

  CombinedPanel(WindowServices& window, OutputPanelController& output, ManualPanel& manual, Sources sources);

  QWidget* _build_combined_panel();
  const Widgets& widgets() const { return _w; }

  // The label from the current sums in the chosen view (nothing before the
  // panel is built).
  void _update_combined_total();
  CombinedTotals _combined_totals() const;
  // The floors with the legal check that the panel shows.
  FloorSummary _calc_floor_summary() const;
  double _get_total_floor_area() const;
  // The measure panel's floor field: the current group's floor.
  void _on_floor_changed(int value);

 private:
  DrawingView& view() const;

  WindowServices& _window;
  OutputPanelController& _output;
  ManualPanel& _manual;
  Sources _sources;
  Widgets _w;
};

}  // namespace korvane
