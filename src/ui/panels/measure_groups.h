// The measure groups behind the measure panel's group rows: switch, create,
// rename, reorder, delete, deselect and restore a group's figures, the
// deduct states, moving figures between groups and the combo refill after
// an undo. The groups are the canvas's records and figures name their group
// by list position; this class owns the group rows' widgets and the figures
// a group deselect put aside for its restore.
#pragma once

#include "core/figures/figure_model.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class QComboBox;
class QSpinBox;
class QVBoxLayout;

namespace korvane {

class DrawingView;
class GroupAddons;
class MeasureTablePanel;
class WindowServices;

class MeasureGroups {
 public:
  struct Sources {
    // The window's measure selection, which the tables show.
    std::function<EntityList&()> selection;
    // The canvas's selected figures that are not deleted, in list order.
    std::function<EntityList()> canvas_selection;
    // The combined total follows a change of the group sums.
    std::function<void()> update_combined_total;
    // The output panel's list rounding.
    std::function<std::string()> list_rounding_mode;
    // The floor field's slot (the combined panel's floor record).
    std::function<void(int floor)> floor_changed;
  };
  // The group rows' widgets, made by _build_group_rows (null until then).
  struct Widgets {
    QComboBox* _meas_grp_combo = nullptr;
    QSpinBox* _floor_spin = nullptr;
  };

  MeasureGroups(WindowServices& window, MeasureTablePanel& table, GroupAddons& addons, Sources sources);

  // The group row, the group settings row and the move, delete and floor
  // row, added to the measure panel.
  void _build_group_rows(QVBoxLayout* layout);
  const Widgets& widgets() const { return _w; }
  // Per group position, the figures its last deselect released.
  const std::map<int, std::vector<long long>>& grp_backup() const { return _meas_grp_backup; }

  void _meas_switch_grp(int index);
  void _meas_new_grp();
  void _meas_rename_grp();
  void _meas_reorder_grp(int delta);
  void _meas_grp_deselect();
  void _meas_grp_restore();
  void _meas_toggle_grp_deduct();
  void _meas_move_to_grp();
  void _meas_delete_grp();
  // Refills the group combo from the canvas's groups, its handler silent.
  void _rebuild_meas_grp_combo();

 private:
  DrawingView& view() const;

  WindowServices& _window;
  MeasureTablePanel& _table;
  GroupAddons& _addons;
  Sources _sources;
  Widgets _w;
  std::map<int, std::vector<long long>> _meas_grp_backup;
};

}  // namespace korvane
