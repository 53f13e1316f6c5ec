// The drawing-open road: the open dialog and a reload choose the file; DWG
// and JWW drawings become a temporary DXF; the DXF is parsed on a worker, the
// previous drawing's state is reset and the figures go to the canvas; then
// the scale step and the load message. Also the question before a new
// drawing replaces the measurements, and the checks of the open drawing's
// figures the other families ask for. It keeps the open drawing's record
// (OpenDrawing) and the window's copy of its figures.
#pragma once

#include "core/figures/figure_model.h"
#include "core/figures/geometry_types.h"
#include "ui/window/features/open_drawing.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDoubleSpinBox;

namespace korvane {

namespace dxf {
class Document;
}
namespace jww {
struct JwwStats;
}

class ComposeController;
class DrawingView;
class DrawingTypeController;
class ExportsController;
class LayersController;
class LearningController;
class ProjectController;
class PurposeController;
class ScaleZonesController;
class ToolWindowsController;
class UndoController;
class WindowServices;
struct DxfReadOutcome;
struct EarlyScaleDetection;
struct ProjectInfo;

class DrawingOpenController {
 public:
  // The few calls of the panels and the window's selection the road makes.
  struct Sources {
    // The window's measure selection.
    std::function<EntityList&()> selection;
    // The measure panel's line-connection tolerance; null before the panel.
    std::function<QDoubleSpinBox*()> connect_tol_spin;
    // The measure table from the given figures.
    std::function<void(const EntityList& figures)> update_table;
    // Every tool switch off and its half-done canvas state forgotten.
    std::function<void()> reset_tool_switches;
  };
  DrawingOpenController(WindowServices& window, ProjectController& project, ScaleZonesController& scale_zones,
                        LayersController& layers, DrawingTypeController& drawing_type, LearningController& learning,
                        PurposeController& purpose, ExportsController& exports, ToolWindowsController& tool_windows,
                        ComposeController& compose, UndoController& undo, Sources sources);
  ~DrawingOpenController();

  void _open_dxf();
  bool _load_drawing_file(const QString& path);
  void _reload_dxf();
  bool _load_dwg(const QString& dwg_path);
  bool _load_jww(const QString& jww_path);
  bool _load_dxf(const QString& path, bool confirmed = false);
  bool _confirm_discard_measurements(const QString& consequence = QStringLiteral("新しい図面の読込で削除されます"));
  // What a new drawing would take away: the parts of the discard question.
  QStringList _measurements_at_stake() const;
  // The status after the discard question was declined: what was not done
  // (`what`, e.g. "「a.dxf」を開くの") and what it kept.
  QString _declined_open_status(const QString& what) const;
  int _count_geometry_edits() const;
  int _purge_huge_selections();
  std::optional<BBox> _drawing_bbox() const;

  // The open drawing's record: its document, path, encoding and hash.
  const OpenDrawing& drawing() const { return _drawing; }
  // Names the open drawing's file or its content hash without reading it
  // (a drawing that another road put on the canvas).
  void set_drawing_path(const QString& path) { _drawing.path = path; }
  void set_drawing_hash(const QString& hash) { _drawing.hash = hash; }
  // The open drawing's figures: the canvas's list.
  EntityList& figures();
  const EntityList& figures() const;

  // The path of the last JWW drawing read; empty when none was.
  const QString& last_jww_path() const { return _last_jww_path; }
  // The JWW scales waiting for the DXF road (empty outside a JWW load).
  const std::vector<double>& pending_jww_scales() const { return _pending_jww_scales; }

 private:
  WindowServices& _window;
  ProjectController& _project;
  ScaleZonesController& _scale_zones;
  LayersController& _layers;
  DrawingTypeController& _drawing_type;
  LearningController& _learning;
  PurposeController& _purpose;
  ExportsController& _exports;
  ToolWindowsController& _tool_windows;
  ComposeController& _compose;
  UndoController& _undo;
  Sources _sources;
  OpenDrawing _drawing;
  QString _last_dwg_path;
  QString _last_jww_path;
  std::vector<double> _pending_jww_scales;
  std::shared_ptr<jww::JwwStats> _pending_jww_stats;
  // The scale detection of the drawing being opened, run on a worker while
  // the canvas takes the drawing in.
  std::shared_ptr<EarlyScaleDetection> _early_scale;

  DrawingView& view() const;
  void _show_load_message(const QString& path, const DxfReadOutcome& read);
  void _scale_step(const QString& path);
  void _reset_per_drawing_state();
};

}  // namespace korvane
