// Measure templates from the window: which panel settings go into one, the
// save and load dialogs, and how a loaded template is put onto the canvas's
// group lists and the panels. The file and the group merging are
// core/measure/measure_template.h and io/project/measure_template_file.h.
#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;

namespace korvane {

class WindowServices;

class MeasureTemplatesController {
 public:
  using Combos = std::vector<std::pair<const char*, QComboBox*>>;
  // The panels a template reads and writes.
  struct Panels {
    // The choices stored by their data: rounding, standard, method, preset, purpose.
    std::function<Combos()> combos;
    // The unit choices, stored by their position.
    std::function<Combos()> unit_combos;
    // The canvas's group lists were replaced: the group choice and the current group follow.
    std::function<void()> groups_replaced;
    // The quantity standard's choice changed.
    std::function<void()> standard_changed;
    // Every table and the combined total from the new groups.
    std::function<void()> refresh_tables;
  };

  MeasureTemplatesController(WindowServices& window, Panels panels);

  // The panel settings a new template carries, with "app_version".
  nlohmann::ordered_json _template_settings() const;
  // The saved path, or none when cancelled or failed.
  std::optional<QString> _save_measure_template(std::optional<QString> path = std::nullopt,
                                                std::optional<QString> name = std::nullopt);
  // True when a template was applied.
  bool _load_measure_template(std::optional<QString> path = std::nullopt, std::optional<std::string> mode = std::nullopt,
                              bool confirm = true);

 private:
  void _apply_template_settings(const nlohmann::ordered_json& settings);

  WindowServices& _window;
  Panels _panels;
};

}  // namespace korvane
