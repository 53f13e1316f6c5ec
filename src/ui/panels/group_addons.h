// The add-on quantities of groups, measured figures and manual shapes: a
// thickness (volume), a slope (slope-corrected area) and a repetition count
// ×N, set from the measure and manual panels and the tables' menus. The
// values live on the canvas's group records, override maps and shapes; this
// class only asks for them and refreshes the table of that kind.
#pragma once

#include "core/figures/figure_model.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace korvane {

class DrawingView;
class ManualPanel;
class WindowServices;
struct ManualShape;

class GroupAddons {
 public:
  struct Sources {
    // The measure table shows the window's selection again.
    std::function<void()> refresh_measure_table;
  };

  GroupAddons(WindowServices& window, ManualPanel& manual, Sources sources);

  void _meas_set_grp_thickness();
  void _manual_set_grp_thickness();
  void _set_entity_thickness_override(const EntityPtr& figure);
  void _set_manual_shape_thickness(const std::shared_ptr<ManualShape>& shape);
  void _meas_set_grp_slope();
  void _manual_set_grp_slope();
  void _set_entity_slope_override(const EntityPtr& figure);
  void _set_manual_shape_slope(const std::shared_ptr<ManualShape>& shape);
  void _meas_set_grp_repeat();
  void _manual_set_grp_repeat();

  // The ratio typed (0 clears), or nothing on cancel or unreadable text.
  std::optional<double> _ask_slope(const QString& title, const QString& target, double current, const QString& hint);
  // (name, slope) per group; the chosen position or nothing.
  std::optional<int> _pick_group_for_slope(const std::vector<std::pair<QString, double>>& groups, int current);
  static QString _slope_status(const QString& what, double ratio);
  // (name, count) per group; the chosen (position, count) or nothing.
  std::optional<std::pair<int, int>> _ask_group_repeat(const std::vector<std::pair<QString, int>>& groups, int current);
  template <class Group>
  static void _store_group_repeat(Group& group, int count) {
    group.repeat = count >= 2 ? count : 1;
  }
  static QString _repeat_status(const QString& name, int count);

 private:
  DrawingView& view() const;

  WindowServices& _window;
  ManualPanel& _manual;
  Sources _sources;
};

}  // namespace korvane
