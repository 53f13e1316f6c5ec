// The window's user interface: toolbar and tool list, the canvas beside the
// panel column, the signal wiring, the start-up timers and the status bar.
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
#include "ui/app/single_instance.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/distance_panel.h"
#include "ui/panels/manual_panel.h"
#include "ui/dialogs/scale_confirm_dialog.h"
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
#include "ui/window/key_map.h"
#include "ui/window/ollama_status.h"
#include "ui/window/status_line.h"
#include "ui/window/text_lines.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

const char* const kMenuLabel = "menu_label";


// The toolbar's overflow button shows Qt's dark arrow, which cannot be seen on
// the dark bar: it gets a light double chevron instead.
void mark_toolbar_extension(QToolBar* bar) {
  auto* ext = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
  if (!ext) return;
  // The button is only as wide as the style's extension extent (about 12 px).
  QPixmap chevrons(8, 14);
  chevrons.fill(Qt::transparent);
  QPainter p(&chevrons);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(QStringLiteral("#cdd6f4")), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  for (const double x : {1.0, 4.5}) p.drawPolyline(QPolygonF({{x, 3.5}, {x + 3.0, 7.0}, {x, 10.5}}));
  p.end();
  ext->setIcon(QIcon(chevrons));
  ext->setToolTip(QStringLiteral("ツールバーに入りきらないボタンを表示"));
}

}  // namespace

bool WheelBlocker::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (w && !w->hasFocus() && (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w))) {
      event->ignore();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

QAction* MainWindow::add_toolbar_action(const QString& text, const QString& menu_label, const QString& tip) {
  auto* a = new QAction(text, this);
  if (!menu_label.isEmpty()) a->setProperty(kMenuLabel, menu_label);
  a->setToolTip(tip);
  _toolbar->addAction(a);
  _toolbar_actions.push_back(a);
  return a;
}

void MainWindow::_build_ui() {
  // 1-2. Toolbar and its actions.
  _toolbar = new QToolBar(QStringLiteral("メイン"), this);
  _toolbar->setObjectName(QStringLiteral("mainToolBar"));
  _toolbar->setMovable(false);
  addToolBar(_toolbar);
  mark_toolbar_extension(_toolbar);

  _act_open_dxf = add_toolbar_action(QStringLiteral("📂 開く"), QStringLiteral("📂 DXFを開く"),
                                     QStringLiteral("DXF/DWG/JWW（Jw_cad）図面を開きます（ウィンドウへのドラッグ&ドロップも可）"));
  connect(_act_open_dxf, &QAction::triggered, this, [this] { _drawing_open->_open_dxf(); });
  _act_replace_drawing = add_toolbar_action(
      QStringLiteral("🔁 差し替え"), QStringLiteral("🔁 図面を差し替える（計測を引き継ぐ）"),
      join_lines({"改訂版の図面（DXF/DWG/JWW）に差し替えます。いまの計測・手動計測・注記は、",
             "同じ形の図形が新しい図面にあれば引き継ぎます（見つからない図形は報告します）。"}));
  _act_save = add_toolbar_action(QStringLiteral("💾 保存"), QStringLiteral("💾 プロジェクト保存"),
                                 QStringLiteral("計測状態をプロジェクト（.dxfprj）に保存します"));
  _act_open_project = add_toolbar_action(QStringLiteral("📁 復元"), QStringLiteral("📁 プロジェクト復元"),
                                         QStringLiteral("保存したプロジェクト（.dxfprj）を開きます"));
  connect(_act_save, &QAction::triggered, this, [this] { _project->_save_project(); });
  connect(_act_replace_drawing, &QAction::triggered, this, [this] { _replace->_replace_drawing(); });
  connect(_act_open_project, &QAction::triggered, this, [this] { _project->_load_project(); });
  QAction* import_learning = add_toolbar_action(QStringLiteral("📥 学習データ取込"), {},
                     join_lines({"過去の .dxfprj プロジェクトファイルから training_data を取込み、",
                            "shape_templates と feedback (accept) に追加します。", "取込時に Purpose を選択できます。"}));
  connect(import_learning, &QAction::triggered, this, [this] { _learning->_import_dxfprj_for_learning(); });
  _toolbar->addSeparator();

  _mode_grp = new QActionGroup(this);
  _mode_grp->setExclusive(true);
  struct ModeRow {
    QAction** field;
    const char* text;
    const char* tip;
    AppMode mode;
  };
  const ModeRow modes[] = {
      {&_act_measure, "📐 計測モード", "範囲選択・面積計算モード", AppMode::MEASURE},
      {&_act_edit, "✏ 編集モード", "線分の修復・追加・削除モード", AppMode::EDIT},
      {&_act_manual, "📌 手動計測モード", "頂点をクリックして自由に面積計測（自動認識不要）", AppMode::MANUAL},
      {&_act_text, "✏ テキスト注記", "図面にテキストを追加。ドラッグで移動、右クリックで編集", AppMode::TEXT},
      {&_act_distance, "📏 距離計測", "2点間の距離を計測。端点スナップ対応", AppMode::DISTANCE},
  };
  for (const ModeRow& m : modes) {
    QAction* a = add_toolbar_action(QString::fromUtf8(m.text), {}, QString::fromUtf8(m.tip));
    a->setCheckable(true);
    _mode_grp->addAction(a);
    *m.field = a;
    const AppMode mode = m.mode;
    connect(a, &QAction::triggered, this, [this, mode] { _switch_mode(mode); });
  }
  _act_measure->setChecked(true);
  _toolbar->addSeparator();
  _act_export_img = add_toolbar_action(QStringLiteral("🖼 画像出力"), QStringLiteral("🖼 図面を画像出力"),
                                       QStringLiteral("現在の図面（注記・計測結果含む）をPNG/PDFで出力"));
  connect(_act_export_img, &QAction::triggered, this,
          [this] { _exports->_show_print_frame_dialog(QStringLiteral("png")); });
  _toolbar->addSeparator();
  _act_formula = add_toolbar_action(QStringLiteral("📐 計算根拠"), {},
                                    QStringLiteral("計測・手動・距離の計算根拠と面積照合をプレビューします"));
  connect(_act_formula, &QAction::triggered, this, [this] { _exports->_show_formula(); });
  _act_tools = add_toolbar_action(
      QStringLiteral("🧰 集計"), QStringLiteral("🧰 集計ツール（記号の数・内装の数量・新旧比較・テンプレート・案件）"),
      QStringLiteral("記号・個数を数える／内装の数量（天井・壁・床・巾木）／新旧図面の比較／計測テンプレート／案件（複数図面）の集計"));
  connect(_act_tools, &QAction::triggered, this, [this] { tool_windows()._show_tools_menu(); });
  _toolbar->addSeparator();
  _act_force_compose = add_toolbar_action(
      QStringLiteral("🔧 LINE自動接続を実行"), {},
      join_lines({"大規模図面で自動スキップされた LINE自動接続（composed閉領域生成）を実行。", "処理に数十秒〜数分かかります。"}));
  connect(_act_force_compose, &QAction::triggered, this, [this] { _compose->_force_rebuild_composed(); });
  _toolbar->addSeparator();
  _act_output = add_toolbar_action(QStringLiteral("📤 出力"), {},
                                   join_lines({"出力設定パネルを表示", "Excel・PDF・DXF出力、プリセット選択、案件情報設定"}));
  _act_output->setCheckable(true);
  _toolbar->addSeparator();
  _act_help = add_toolbar_action(QStringLiteral("❓ ヘルプ"), {}, QStringLiteral("各モードの操作ガイドを表示"));
  connect(_act_help, &QAction::triggered, this, [this] { guides()._show_help_dialog(); });
  _act_keys = add_toolbar_action(
      QStringLiteral("⌨ キー設定"), QStringLiteral("⌨ キー操作（ショートカット）の設定"),
      QStringLiteral("戻る・保存・モードの切替などのキーを変えます（空いている操作にもキーを付けられます）"));
  connect(_act_keys, &QAction::triggered, this, [this] { _keys->_show_shortcut_dialog(); });

  // 3. The tool-list button in front of the first action.
  _overflow_menu = new QMenu(this);
  connect(_overflow_menu, &QMenu::aboutToShow, this, [this] { _populate_overflow_menu(); });
  _overflow_btn = new QToolButton(this);
  _overflow_btn->setText(QStringLiteral("☰ ツール一覧"));
  _overflow_btn->setObjectName(QStringLiteral("tbOverflow"));
  _overflow_btn->setToolTip(join_lines({"ツールバーの全機能を一覧表示", "（画面が狭くて端のタブが見切れるときはここから操作できます）"}));
  _overflow_btn->setPopupMode(QToolButton::InstantPopup);
  _overflow_btn->setMenu(_overflow_menu);
  QAction* first = _toolbar_actions.front();
  _toolbar->insertWidget(first, _overflow_btn);
  _toolbar->insertSeparator(first);

  // 4. Start-up timers: the welcome guide; the recent-autosave offer joins
  // with the autosave.
  QTimer::singleShot(800, this, [this] { guides()._show_welcome_guide(); });
  QTimer::singleShot(1500, this, [this] { _autosave->_check_autosave_on_startup(); });
  // 5-6. Splitter and canvas.
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  setCentralWidget(splitter);
  _view = new DrawingView;
  _view->setObjectName(QStringLiteral("drawingView"));
  _view->_main_window_ref = this;

  // 7. Key map.
  _keys->_apply_keymap();

  // 8-9. Unsaved flag and the autosave timer (its handler joins with the close check).
  _project_dirty = false;
  _autosave->start_timer();

  // 10. Canvas signals: the panels' handlers join with their families; any
  // change raises the unsaved-changes flag.
  auto dirty = [this] { _project_dirty = true; };
  connect(_view, &DrawingView::selectionChanged, this,
          [this](const EntityList& selected) { _meas_table->_on_selection(selected); });
  connect(_view, &DrawingView::entitiesEdited, this, [this] { _undo->_on_entities_edited(); });
  connect(_view, &DrawingView::regionsRebuilt, this, [this] { _compose->_on_regions_rebuilt(); });
  connect(_view, &DrawingView::manualShapesChanged, this,
          [this](const ManualShapeList& shapes) { _manual->_on_manual_changed(shapes); });
  connect(_view, &DrawingView::manualGroupsRestored, this, [this] { _manual->_rebuild_manual_grp_combo(); });
  connect(_view, &DrawingView::distanceChanged, this, [this](const DistanceGroupList& groups) {
    _distance->_on_distance_changed(groups);
    _distance->_update_dist_undo_buttons();
  });
  connect(_view, &DrawingView::selectionChanged, this, dirty);
  connect(_view, &DrawingView::manualShapesChanged, this, dirty);
  connect(_view, &DrawingView::distanceChanged, this, dirty);
  connect(_view, &DrawingView::annotationsChanged, this, dirty);
  connect(_view, &DrawingView::entitiesEdited, this, dirty);
  connect(_view, &DrawingView::measureGroupsRestored, this, [this] { _meas_groups->_rebuild_meas_grp_combo(); });
  connect(this, &MainWindow::_mainThreadCall, this, &MainWindow::_run_main_thread_call, Qt::QueuedConnection);
  connect(_view, &DrawingView::learningRecorded, this,
          [this](const QString& label, int delta, const QString& source) {
            _learning->_on_learning_recorded(label, delta, source);
          });
  connect(_view, &DrawingView::similarHighlightsChanged, this,
          [this](int count) { _learning->_on_similar_highlights_changed(count); });

  // 11-17. Canvas on the left, the scrolling panel column on the right.
  splitter->addWidget(_view);
  auto* column = new QWidget;
  auto* col_layout = new QVBoxLayout(column);
  col_layout->setSpacing(4);
  _build_panels(column);
  col_layout->addStretch();
  auto* scroll = new QScrollArea;
  scroll->setWidget(column);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral(
      "QScrollArea { border: none; background: transparent; }"
      "QScrollBar:vertical { width: 8px; background: #1a1a2e; border-radius: 4px; }"
      "QScrollBar::handle:vertical { background: #555; border-radius: 4px; min-height: 30px; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"));
  splitter->addWidget(scroll);
  splitter->setSizes({860, 430});
  // 18.
  _install_no_wheel_filter(column);

  // 19. Status bar with the LLM status label.
  _status_line = new StatusLine(this);
  setStatusBar(_status_line);
  try {
    _lbl_ollama_status = new QLabel(QStringLiteral(" Ollama: 未確認 "));
    _lbl_ollama_status->setStyleSheet(QStringLiteral("QLabel{padding:2px 8px; color:#aaa; font-size:11px;}"));
    _lbl_ollama_status->setToolTip(
        join_lines({"Ollama 動作状態", "★右クリック → 🧠使用モデルを選択（導入済みモデル一覧）／AI提案補強の切替／詳細状態",
               "緑: 利用可能 / 黄: 一部機能 / 赤: 未起動"}));
    statusBar()->addPermanentWidget(_lbl_ollama_status);
    _ollama_status_timer = new QTimer(this);
    _ollama_status_timer->setSingleShot(true);
    _ollama_status = new OllamaStatus(this, _lbl_ollama_status, _ollama_status_timer);
    _ollama_status->_update_ollama_status_label();
    _ollama_status_timer->start(300000);
  } catch (...) {
    _lbl_ollama_status = nullptr;
  }
  // 20.
  _update_status(QStringLiteral("図面ファイル（DXF・DWG・JWW）を開いてください。"));
}

void MainWindow::_build_panels(QWidget* column) {
  auto* layout = static_cast<QVBoxLayout*>(column->layout());
  // Mode panels; the widgets bound to settings live in the placeholders
  // until their panels are built in full.
  auto* measure = _measure->_build_measure_panel();

  auto* edit = _edit->_build_edit_panel();
  connect(_view, &DrawingView::lineConstraintChanged, this,
          [this](const QString& m) { _edit->_on_line_constraint_changed(m); });

  auto* manual = _manual->_build_manual_panel();

  auto* text = _text->_build_text_panel();
  connect(_view, &DrawingView::annotationsChanged, this,
          [this](const AnnotationList& notes) { _text->_on_annotations_changed(notes); });

  auto* distance = _distance->_build_distance_panel();

  _panel_measure = measure;
  _panel_edit = edit;
  _panel_manual = manual;
  _panel_text = text;
  _panel_distance = distance;
  for (QWidget* p : {_panel_edit, _panel_manual, _panel_text, _panel_distance}) p->hide();

  // 13. The saved measure purpose.
  bool purpose_restored = false;
  try {
    SettingsStore program(SettingsScope::Program);
    const QVariant v = program.value(QStringLiteral("measure_purpose"), QStringLiteral("unspecified"));
    const QString purpose = v.toString();
    if (v.typeId() == QMetaType::QString &&
        (purpose == QLatin1String("unspecified") || purpose == QLatin1String("glass") ||
         purpose == QLatin1String("sash") || purpose == QLatin1String("structure"))) {
      _purpose->_set_measure_purpose(purpose, QStringLiteral("restore"));
      purpose_restored = true;
    }
  } catch (...) {
  }
  if (!purpose_restored) {
    _learning->_update_learning_counters();
    _purpose->_update_ai_suggest_button_for_purpose(QString::fromStdString(_view->_measure_purpose));
  }

  for (QWidget* p : {_panel_measure, _panel_edit, _panel_manual, _panel_text, _panel_distance}) layout->addWidget(p);

  // 15. Output panel.
  _panel_output = _output->_build_output_panel();
  _exports->_connect_output_buttons();
  _panel_output->hide();
  _output->_sync_rounding_to_view();
  layout->addWidget(_panel_output);
  connect(_act_output, &QAction::toggled, this, &MainWindow::_toggle_output_panel);

  // 16. Layer, scale-zone and combined-total panels.
  _panel_layers = _layers->_build_layer_panel();
  _panel_scale = _scale_zones->_build_scale_zone_panel();
  for (QWidget* p : {_panel_layers, _panel_scale, _combined->_build_combined_panel()}) layout->addWidget(p);
  _undo->_update_all_undo_buttons();
}

void MainWindow::_toggle_output_panel(bool on) {
  if (!_panel_output) return;
  const std::pair<AppMode, QWidget*> panels[] = {{AppMode::MEASURE, _panel_measure},
                                                 {AppMode::EDIT, _panel_edit},
                                                 {AppMode::MANUAL, _panel_manual},
                                                 {AppMode::TEXT, _panel_text},
                                                 {AppMode::DISTANCE, _panel_distance}};
  if (on) {
    for (const auto& [m, panel] : panels) {
      if (panel) panel->hide();
    }
    _panel_output->show();
    _output->_update_project_summary();
    statusBar()->showMessage(QStringLiteral("📤 出力設定  ―  プリセット選択 → エクスポート。モードボタンで戻る。"));
    return;
  }
  _panel_output->hide();
  const AppMode mode = _view ? _view->app_mode : AppMode::MEASURE;
  for (const auto& [m, panel] : panels) {
    if (panel) panel->setVisible(m == mode);
  }
}

void MainWindow::_refresh_tables_for_rounding_v614() {
  try {
    if (_meas_table->widgets()._table && _view) _meas_table->_update_table(_selected);
    if (_view) emit _view->manualShapesChanged(_view->_manual_shapes);
  } catch (...) {
  }
}

void MainWindow::_install_no_wheel_filter(QWidget* parent_widget) {
  if (!_wheel_blocker) _wheel_blocker = new WheelBlocker(this);
  const auto boxes = parent_widget->findChildren<QWidget*>();
  for (QWidget* w : boxes) {
    if (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w)) {
      w->setFocusPolicy(Qt::StrongFocus);
      w->installEventFilter(_wheel_blocker);
    }
  }
}

void MainWindow::_populate_overflow_menu() {
  _overflow_menu->clear();
  for (QAction* a : _toolbar_actions) {
    try {
      const QVariant ml = a->property(kMenuLabel);
      const QString label = ml.isValid() && !ml.toString().isEmpty() ? ml.toString() : a->text();
      QAction* entry = _overflow_menu->addAction(label);
      entry->setEnabled(a->isEnabled());
      if (a->isCheckable()) {
        entry->setCheckable(true);
        entry->setChecked(a->isChecked());
      }
      if (a->toolTip() != a->text()) entry->setToolTip(a->toolTip());
      QPointer<QAction> target(a);
      connect(entry, &QAction::triggered, this, [target] {
        if (!target) return;
        if (target->isCheckable() && target->actionGroup() && target->isChecked()) {
          emit target->triggered(true);  // a mode that is on stays on and switches again
        } else {
          target->trigger();
        }
      });
    } catch (...) {
    }
  }
  _overflow_menu->addSeparator();
  try {
    QAction* si = _overflow_menu->addAction(QStringLiteral("🔒 二重起動を防ぐ（既に起動中なら前面化）"));
    si->setCheckable(true);
    si->setChecked(is_enabled());
    si->setToolTip(join_lines({"ON: Korvane をもう一度起動しても新しい窓は開かず、起動中の窓を前面に出します（既定）。",
                          "OFF: 2 つの図面を並べて見るために 2 本起動できます。切替は次回の起動から有効です。"}));
    connect(si, &QAction::toggled, this, [this](bool on) { _toggle_single_instance(on); });
  } catch (...) {
  }
  try {
    QAction* sc = _overflow_menu->addAction(QStringLiteral("📐 DXF を開くたびに縮尺の確認ウィンドウを出す"));
    sc->setCheckable(true);
    sc->setChecked(!ScaleConfirmDialog::should_skip());
    sc->setToolTip(join_lines({"ON: DXF を開くたびに縮尺の確認ウィンドウを出します（既定）。",
                          "OFF: 自動で判定した縮尺をそのまま使います（確認ウィンドウの「表示しない」と同じ）。"}));
    connect(sc, &QAction::toggled, this, [this](bool on) { _toggle_scale_confirm(on); });
  } catch (...) {
  }
}

void MainWindow::_toggle_single_instance(bool checked) {
  if (!set_enabled(checked)) return;
  _update_status(QStringLiteral("二重起動を防ぐ: ") +
                 (checked ? QStringLiteral("ON（次回の起動から有効）") : QStringLiteral("OFF（次回の起動から 2 本起動できます）")));
}

void MainWindow::_toggle_scale_confirm(bool checked) {
  if (!ScaleConfirmDialog::set_skip(!checked)) return;
  _update_status(QStringLiteral("縮尺の確認ウィンドウ: ") +
                 (checked ? QStringLiteral("DXF を開くたびに出します") : QStringLiteral("出しません（自動で判定した縮尺を使います）")));
}

}  // namespace korvane
