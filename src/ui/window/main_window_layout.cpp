// The window's user interface: the toolbar's actions wired to their
// families, the canvas beside the panel column, the canvas's signals, the
// start-up timers and the status bar.
#include "ui/panels/measure_groups.h"
#include "ui/panels/measure_panel.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/window/main_window.h"
#include "ui/panels/combined_panel.h"
#include "ui/panels/edit_panel.h"
#include "ui/panels/text_panel.h"
#include "ui/window/features/compose_controller.h"
#include "ui/window/features/drawing_open_controller.h"
#include "ui/window/features/replace_controller.h"

#include "core/format/output_presets.h"
#include "io/platform/settings_store.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/distance_panel.h"
#include "ui/panels/manual_panel.h"
#include "ui/window/features/autosave_controller.h"
#include "ui/window/features/guides_controller.h"
#include "ui/window/features/keys_controller.h"
#include "ui/window/features/exports_controller.h"
#include "ui/window/features/layers_controller.h"
#include "ui/window/features/learning_controller.h"
#include "ui/window/features/output_panel_controller.h"
#include "ui/window/features/project_controller.h"
#include "ui/window/features/purpose_controller.h"
#include "ui/window/features/scale_zones_controller.h"
#include "ui/window/features/tool_windows_controller.h"
#include "ui/window/features/undo_controller.h"
#include "ui/window/ollama_status.h"
#include "ui/window/status_line.h"
#include "ui/window/features/mode_controller.h"
#include "ui/window/wheel_blocker.h"
#include "ui/window/window_features.h"
#include "ui/window/window_toolbar.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace korvane {

// Wires the window in a fixed order: toolbar, canvas signals, panel column, status bar. The
// feature objects in _f that are used here must already exist. The actions' lambdas look their
// controller up when they fire, not while the window is being built.
void MainWindow::_build_ui() {
  // 1-3. Toolbar, its actions and the tool-list button.
  WindowToolbar& bar = *_f->toolbar;
  bar._build(*this);
  const WindowToolbar::Widgets& t = bar.widgets();
  connect(t._act_open_dxf, &QAction::triggered, this, [this] { _f->drawing_open->_open_dxf(); });
  connect(t._act_save, &QAction::triggered, this, [this] { _f->project->_save_project(); });
  connect(t._act_replace_drawing, &QAction::triggered, this, [this] { _f->replace->_replace_drawing(); });
  connect(t._act_open_project, &QAction::triggered, this, [this] { _f->project->_load_project(); });
  connect(t._act_import_learning, &QAction::triggered, this, [this] { _f->learning->_import_dxfprj_for_learning(); });
  for (const auto& [mode, action] : bar.mode_actions()) {
    // The mode is copied into the lambda, because the loop variable only refers to the current
    // element and is gone when the action fires.
    connect(action, &QAction::triggered, this, [this, mode = mode] { _f->modes->_switch_mode(mode); });
  }
  connect(t._act_export_img, &QAction::triggered, this,
          [this] { _f->exports->_show_print_frame_dialog(QStringLiteral("png")); });
  connect(t._act_formula, &QAction::triggered, this, [this] { _f->exports->_show_formula(); });
  connect(t._act_tools, &QAction::triggered, this, [this] { tool_windows()._show_tools_menu(); });
  connect(t._act_force_compose, &QAction::triggered, this, [this] { _f->compose->_force_rebuild_composed(); });
  connect(t._act_help, &QAction::triggered, this, [this] { guides()._show_help_dialog(); });
  connect(t._act_keys, &QAction::triggered, this, [this] { _f->keys->_show_shortcut_dialog(); });

  // 4. Start-up timers: the welcome guide; the recent-autosave offer joins
  // with the autosave.
  QTimer::singleShot(800, this, [this] { guides()._show_welcome_guide(); });
  // Fires 700 ms after the welcome guide's timer. Both timers need a running event loop, so
  // neither handler runs before this method has returned, and passing the window as context drops
  // them if it is destroyed first.
  QTimer::singleShot(1500, this, [this] { _f->autosave->_check_autosave_on_startup(); });
  // 5-6. Splitter and canvas.
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  setCentralWidget(splitter);
  _view->setObjectName(QStringLiteral("drawingView"));
  // Gives the canvas its way back to the window before any signal is connected or any panel is
  // built.
  _view->_main_window_ref = this;

  // 7. Key map.
  _f->keys->_apply_keymap();

  // 8-9. Unsaved flag and the autosave timer (its handler joins with the close check).
  _f->project->set_unsaved(false);
  _f->autosave->start_timer();

  // 10. Canvas signals: the panels' handlers join with their families; any
  // change raises the unsaved-changes flag.
  auto dirty = [this] { _f->project->set_unsaved(true); };
  // Qt calls the receivers of a signal in the order they were connected. For the selection, manual
  // shapes, distances and edited entities, the panel's handler therefore runs before the unsaved
  // flag is raised.
  connect(_view, &DrawingView::selectionChanged, this,
          [this](const EntityList& selected) { _f->meas_table->_on_selection(selected); });
  connect(_view, &DrawingView::entitiesEdited, this, [this] { _f->undo->_on_entities_edited(); });
  connect(_view, &DrawingView::regionsRebuilt, this, [this] { _f->compose->_on_regions_rebuilt(); });
  connect(_view, &DrawingView::manualShapesChanged, this,
          [this](const ManualShapeList& shapes) { _f->manual->_on_manual_changed(shapes); });
  connect(_view, &DrawingView::manualGroupsRestored, this, [this] { _f->manual->_rebuild_manual_grp_combo(); });
  // One change updates the distance panel first and its undo buttons second.
  connect(_view, &DrawingView::distanceChanged, this, [this](const DistanceGroupList& groups) {
    _f->distance->_on_distance_changed(groups);
    _f->distance->_update_dist_undo_buttons();
  });
  // The flag is tied to these five signals only. The restored and rebuilt signals have no such
  // connection here, so restoring a group list or rebuilding regions does not raise it by that
  // road.
  connect(_view, &DrawingView::selectionChanged, this, dirty);
  connect(_view, &DrawingView::manualShapesChanged, this, dirty);
  connect(_view, &DrawingView::distanceChanged, this, dirty);
  connect(_view, &DrawingView::annotationsChanged, this, dirty);
  connect(_view, &DrawingView::entitiesEdited, this, dirty);
  connect(_view, &DrawingView::measureGroupsRestored, this, [this] { _f->meas_groups->_rebuild_meas_grp_combo(); });
  connect(_view, &DrawingView::learningRecorded, this,
          [this](const QString& label, int delta, const QString& source) {
            _f->learning->_on_learning_recorded(label, delta, source);
          });
  connect(_view, &DrawingView::similarHighlightsChanged, this,
          [this](int count) { _f->learning->_on_similar_highlights_changed(count); });

  // 11-17. Canvas on the left, the scrolling panel column on the right.
  splitter->addWidget(_view);
  auto* column = new QWidget;
  // The layout is installed on the column by its constructor. This has to come before
  // _build_panels, which fetches it from the widget.
  auto* col_layout = new QVBoxLayout(column);
  col_layout->setSpacing(4);
  _build_panels(column);
  // The stretch takes the spare height below the last panel, so the panels stay together at the
  // top.
  col_layout->addStretch();
  auto* scroll = new QScrollArea;
  scroll->setWidget(column);
  // The column follows the width of the scroll area, which is why the horizontal bar can be
  // switched off; only the height scrolls.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral(
      "QScrollArea { border: none; background: transparent; }"
      "QScrollBar:vertical { width: 8px; background: #1a1a2e; border-radius: 4px; }"
      "QScrollBar::handle:vertical { background: #555; border-radius: 4px; min-height: 30px; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"));
  splitter->addWidget(scroll);
  // The splitter treats these as proportions and fits them to the real width, so the canvas starts
  // with about two thirds: a width of 1935 gives roughly 1290 and 645.
  splitter->setSizes({860, 430});
  // 18.
  install_no_wheel_filter(column);

  // 19. Status bar with the LLM status label.
  _f->status_line = new StatusLine(this);
  // The window takes ownership of the status line; the pointer in _f is for access only.
  setStatusBar(_f->status_line);
  _f->ollama_status = add_ollama_status_label(this);
  // 20.
  window_status(QStringLiteral("図面ファイル（DXF・DWG・JWW）を開いてください。"));
}

// Builds the panels and stacks them in the column from top to bottom: the five mode panels,
// output, layers, scale zones, combined total. The column must already carry a QVBoxLayout, since
// the cast below does not check the type.
void MainWindow::_build_panels(QWidget* column) {
  auto* layout = static_cast<QVBoxLayout*>(column->layout());
  // Mode panels; the widgets bound to settings live in the placeholders
  // until their panels are built in full.
  auto* measure = _f->measure->_build_measure_panel();

  auto* edit = _f->edit->_build_edit_panel();
  connect(_view, &DrawingView::lineConstraintChanged, this,
          [this](const QString& m) { _f->edit->_on_line_constraint_changed(m); });

  auto* manual = _f->manual->_build_manual_panel();

  auto* text = _f->text->_build_text_panel();
  // Made after the unsaved-flag connection in _build_ui, so for this signal the flag is raised
  // before the text panel updates.
  connect(_view, &DrawingView::annotationsChanged, this,
          [this](const AnnotationList& notes) { _f->text->_on_annotations_changed(notes); });

  auto* distance = _f->distance->_build_distance_panel();

  ModeController::Panels panels;
  panels._panel_measure = measure;
  panels._panel_edit = edit;
  panels._panel_manual = manual;
  panels._panel_text = text;
  panels._panel_distance = distance;
  // Of the five mode panels only the measure panel stays visible at the start.
  for (QWidget* p : {edit, manual, text, distance}) p->hide();

  // 13. The saved measure purpose.
  bool purpose_restored = false;
  try {
    SettingsStore program(SettingsScope::Program);
    const QVariant v = program.value(QStringLiteral("measure_purpose"), QStringLiteral("unspecified"));
    const QString purpose = v.toString();
    // The stored value must really be a string and name one of the four purposes. A stored integer
    // 1 would convert to the text 1, but it already fails the type test.
    if (v.typeId() == QMetaType::QString &&
        (purpose == QLatin1String("unspecified") || purpose == QLatin1String("glass") ||
         purpose == QLatin1String("sash") || purpose == QLatin1String("structure"))) {
      _f->purpose->_set_measure_purpose(purpose, QStringLiteral("restore"));
      // Set only after the purpose has been applied, so an exception thrown on the way leads to
      // the fallback below.
      purpose_restored = true;
    }
  } catch (...) {
  }
  // Reached when the setting has the wrong type or an unknown name, or when reading or applying it
  // threw. A missing setting does not come here, because it reads as unspecified and is restored
  // like any other.
  if (!purpose_restored) {
    _f->learning->_update_learning_counters();
    _f->purpose->_update_ai_suggest_button_for_purpose(QString::fromStdString(_view->_measure_purpose));
  }

  for (QWidget* p : {measure, edit, manual, text, distance}) layout->addWidget(p);

  // 15. Output panel.
  QWidget* output = _f->output->_build_output_panel();
  panels._panel_output = output;
  // Handed over only now that the output panel has been filled in, and before the toggle action is
  // connected below, so the mode controller knows all six panels when the first toggle arrives.
  _f->modes->set_panels(panels);
  _f->exports->_connect_output_buttons();
  // The output panel starts closed; the toolbar's toggle reaches it through the mode controller.
  output->hide();
  _f->output->_sync_rounding_to_view();
  layout->addWidget(output);
  // The context object is the mode controller, not the window, so Qt drops the connection as soon
  // as that controller is destroyed.
  connect(_f->toolbar->widgets()._act_output, &QAction::toggled, _f->modes.get(),
          [this](bool on) { _f->modes->_toggle_output_panel(on); });

  // 16. Layer, scale-zone and combined-total panels.
  QWidget* layers = _f->layers->_build_layer_panel();
  QWidget* scale = _f->scale_zones->_build_scale_zone_panel();
  for (QWidget* p : {layers, scale, _f->combined->_build_combined_panel()}) layout->addWidget(p);
  // Comes last, when all the panels have been built, so that the refresh finds whichever undo
  // buttons they contain.
  _f->undo->_update_all_undo_buttons();
}

}  // namespace korvane
