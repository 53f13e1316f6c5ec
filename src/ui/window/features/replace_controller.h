// Replacing the open drawing by a revised one: the working state goes into
// a temporary project pointed at the new drawing (moved-line records
// dropped), the project restore opens the new drawing and puts the state
// back, and a report compares the counts and the drawings' boxes.
#pragma once

#include "core/figures/geometry_types.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace korvane {

class WindowServices;

class ReplaceController {
 public:
  struct Sources {
    // True when a drawing's document is kept (a drawing is open).
    std::function<bool()> has_document;
    // The box around the open drawing's figures; none without any.
    std::function<std::optional<BBox>()> drawing_bbox;
    // The panels' settings into the canvas before the work is saved.
    std::function<void()> sync_panels;
    // Writes the work as a project file naming the open drawing.
    std::function<void(const QString& target)> write_project;
    // Opens a project file as the restore of a replacement (its own reports
    // stay silent).
    std::function<void(const QString& path)> open_replacement_project;
  };

  ReplaceController(WindowServices& window, Sources sources);

  // Carries the measurements over to a revised drawing (asks for it when
  // `new_path` is empty); true when the drawing was replaced.
  bool _replace_drawing(const QString& new_path = {});
  // "measure", "manual", "dist", "ann": what the replacement report compares.
  std::map<std::string, int> _measure_counts() const;

 private:
  WindowServices& _window;
  Sources _sources;
};

}  // namespace korvane
