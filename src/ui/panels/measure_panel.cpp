// The measure panel: the side panel of measure mode. It holds the hint,
// the measure purpose, undo and tool buttons, the group row, the room
// detection and AI entries, the measure table with its totals, the area
// unit, the drag-selection rule and the label settings. Its own logic is
// the label settings shared by all modes, the colour dimming and the sash
// unit; every other control calls the window operation of its family.
#include "core/measure/measure_table.h"
#include "core/platform/dev_options.h"
#include "io/platform/settings_store.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/combined_panel.h"
#include "ui/panels/distance_panel.h"
#include "ui/panels/group_addons.h"
#include "ui/panels/group_icons.h"
#include "ui/panels/manual_panel.h"
#include "ui/panels/row_button_delegate.h"
#include "ui/window/features/ai_suggest_controller.h"
#include "ui/window/features/boundary_controller.h"
#include "ui/window/features/undo_controller.h"
#include "ui/window/features/dim_snap_controller.h"
#include "ui/window/features/region_detect_controller.h"
#include "ui/window/features/room_closer_controller.h"
#include "ui/window/features/purpose_controller.h"
#include "ui/window/features/tool_switches_controller.h"
#include "ui/window/main_window.h"
#include "ui/window/text_lines.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>

namespace korvane {

namespace {


QPushButton* button(const QString& text, const QString& tip = {}, int height = 26, bool checkable = false) {
  auto* b = new QPushButton(text);
  if (!tip.isEmpty()) b->setToolTip(tip);
  if (height > 0) b->setFixedHeight(height);
  b->setCheckable(checkable);
  return b;
}

QPushButton* square(const QString& text, const QString& tip, int w, int h) {
  auto* b = new QPushButton(text);
  b->setToolTip(tip);
  b->setFixedSize(w, h);
  return b;
}

QLabel* heading(const QString& text, const QString& tip = {}) {
  auto* l = new QLabel(text);
  l->setStyleSheet(QStringLiteral("color: #90caf9; font-size: 11px; font-weight: bold;"));
  if (!tip.isEmpty()) l->setToolTip(tip);
  return l;
}

QString hint_html() {
  const char* const rows[] = {
      "図形クリック：選択ON/OFF",
      "左ドラッグ／Ctrl＋ドラッグ：範囲選択（追加）／ Shift＋ドラッグ：範囲解除",
      "Ctrl＋クリック：コーナー接続（離れた線を角でつなぐ）",
      "Alt＋クリック：コーナーカット（飛び出し／交差を整える）",
      "Alt＋ドラッグ：範囲一括トリム（枠内の飛び出しをまとめて整える）",
      "□ 2点で枠：未閉合の枠を対角2点で計測（サッシ/格子も安全・コーナー操作と併用可）",
      "□ 同サイズ連続：ガラス格子のとき追加ON→最初だけ2点＋以後1クリックで同サイズ配置",
      "右クリック：図形メニュー（2点で枠の1点目取消／連続中はサイズ解除）",
      "ESC：操作中の取消（2点で枠の1点目・コーナー操作・AI候補） → 何も無ければ1つ戻す（Undo）",
  };
  QString html = QStringLiteral("<b>📐 計測モード</b><br><span style='color:#aaa; font-size:10px;'>");
  QStringList body;
  for (const char* r : rows) body << QString::fromUtf8(r).toHtmlEscaped();
  html += body.join(QStringLiteral("<br>")) + QStringLiteral("</span><br>");
  html += QStringLiteral("<span style='color:#4ec9b0; font-size:10px;'>💡 クリック計測・2点で枠で測った図形は計測目的ごとに学習されます</span>");
  return html;
}

// The stored sash unit: "leaf" unless the store says "frame".
QString stored_sash_unit() {
  try {
    SettingsStore s(SettingsScope::Program);
    const QVariant v = s.value(QStringLiteral("sash_unit"), QStringLiteral("leaf"));
    if (v.typeId() == QMetaType::QString && v.toString() == QLatin1String("frame")) return QStringLiteral("frame");
  } catch (...) {
  }
  return QStringLiteral("leaf");
}

QFormLayout* form_in(QGroupBox* box) {
  auto* f = new QFormLayout(box);
  f->setContentsMargins(6, 4, 6, 4);
  f->setSpacing(4);
  return f;
}

}  // namespace

QWidget* MainWindow::_build_measure_panel() {
  auto* panel = new QWidget;
  auto* lay = new QVBoxLayout(panel);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(4);

  _meas_grp_backup.clear();
  _ai->forget_pending();

  // 1. Hint.
  auto* hint = new QLabel(hint_html());
  hint->setTextFormat(Qt::RichText);
  hint->setWordWrap(true);
  lay->addWidget(hint);

  // 2-5. Purpose and sash unit.
  lay->addWidget(heading(QStringLiteral("🎯 計測目的:"),
                         join_lines({"計測目的で枠の取り方と学習データの種類が変わります。",
                                "ガラス: 内側の1マス／サッシ: 外枠を取ります。学習は種類ごとに分かれます。",
                                "未指定: すべての学習データをまとめて使います。"})));
  _meas_purpose_combo = new QComboBox;
  _meas_purpose_combo->setFixedHeight(24);
  _meas_purpose_combo->addItem(QStringLiteral("未指定"), QStringLiteral("unspecified"));
  _meas_purpose_combo->addItem(QStringLiteral("ガラス"), QStringLiteral("glass"));
  _meas_purpose_combo->addItem(QStringLiteral("サッシ"), QStringLiteral("sash"));
  _meas_purpose_combo->addItem(QStringLiteral("その他構造物"), QStringLiteral("structure"));
  connect(_meas_purpose_combo, &QComboBox::currentIndexChanged, this, [this](int i) { _on_purpose_changed(i); });
  lay->addWidget(_meas_purpose_combo);

  const QString sash_tip = join_lines({"計測目的がサッシのとき、1回のクリックで取る範囲です。", "選んだ値は次回の起動にも使います。"});
  lay->addWidget(heading(QStringLiteral("サッシの単位:"), sash_tip));
  _sash_unit_combo = new QComboBox;
  _sash_unit_combo->setFixedHeight(24);
  _sash_unit_combo->setToolTip(sash_tip);
  _sash_unit_combo->addItem(QStringLiteral("障子1枚（既定）"), QStringLiteral("leaf"));
  _sash_unit_combo->addItem(QStringLiteral("枠全体（連続する障子を1枠）"), QStringLiteral("frame"));
  {
    const QString unit = stored_sash_unit();
    const int i = _sash_unit_combo->findData(unit);
    _sash_unit_combo->setCurrentIndex(i >= 0 ? i : 0);
    _view->_sash_unit = unit.toStdString();
  }
  _sash_unit_combo->setEnabled(false);
  connect(_sash_unit_combo, &QComboBox::currentIndexChanged, this, [this](int i) { _on_sash_unit_changed(i); });
  lay->addWidget(_sash_unit_combo);

  // 6. Purpose banner.
  _purpose_nudge = new QFrame;
  _purpose_nudge->setObjectName(QStringLiteral("purposeNudge"));
  _purpose_nudge->setStyleSheet(
      QStringLiteral("QFrame#purposeNudge { background: #2a2416; border: 1px solid #a8862c; border-radius: 4px; }"));
  {
    auto* row = new QHBoxLayout(_purpose_nudge);
    row->setContentsMargins(6, 4, 6, 4);
    _purpose_nudge_label = new QLabel;
    _purpose_nudge_label->setWordWrap(true);
    _purpose_nudge_label->setStyleSheet(QStringLiteral("color: #ffd54a; font-size: 11px;"));
    auto* undo = button(QStringLiteral("元に戻す"), {}, 24);
    undo->setStyleSheet(QStringLiteral("background: #2d8a4e; color: white;"));
    auto* close = square(QStringLiteral("×"), QStringLiteral("この提案を閉じる（この図面では再表示しません）"), 24, 24);
    // The window's button padding would leave no room for the glyph in 24 px.
    close->setStyleSheet(QStringLiteral("padding: 0px; font-size: 14px; font-weight: bold;"));
    row->addWidget(_purpose_nudge_label, 1);
    row->addWidget(undo);
    row->addWidget(close);
    connect(undo, &QPushButton::clicked, this, [this] { _purpose->_apply_purpose_nudge(); });
    connect(close, &QPushButton::clicked, this, [this] { _purpose->_dismiss_purpose_nudge(); });
  }
  _purpose_nudge->hide();
  lay->addWidget(_purpose_nudge);

  // 7. Learning counters (filled by the learning handlers).
  _meas_learn_label = new QLabel;
  _meas_learn_label->setWordWrap(true);
  _meas_learn_label->setStyleSheet(QStringLiteral("color: #8bc34a; background: #1a2a3a; padding: 3px;"));
  _meas_learn_label->setTextFormat(Qt::RichText);
  lay->addWidget(_meas_learn_label);

  // 8-16. Undo, redo and the measure tools.
  {
    auto* row = new QHBoxLayout;
    auto* undo = button(QStringLiteral("↩ 戻る"), QStringLiteral("選択を1操作戻す (Ctrl+Z)"));
    auto* redo = button(QStringLiteral("↪ 進む"), QStringLiteral("選択を1操作進める (Ctrl+Y)"));
    auto* clear_all = button(QStringLiteral("全解除"), QStringLiteral("選択をすべて解除"));
    _undo->attach_measure_buttons(undo, redo);
    connect(clear_all, &QPushButton::clicked, this, [this] { _boundary->_clear_all_selection(); });
    row->addWidget(undo);
    row->addWidget(redo);
    row->addWidget(clear_all);
    lay->addLayout(row);
  }
  {
    auto* row = new QHBoxLayout;
    _btn_snap_toggle = button(QStringLiteral("◇ スナップ"), QStringLiteral("端点・中点・交点にスナップします"), 26, true);
    _btn_snap_toggle->setChecked(true);
    _btn_rect_tool = button(QStringLiteral("□ 2点で枠"), QStringLiteral("対角の2点をクリックして枠を計測します"), 26, true);
    _btn_rect_tile = button(QStringLiteral("□ 同サイズ連続"), QStringLiteral("直前の枠と同じ大きさを1クリックで配置します"), 26, true);
    row->addWidget(_btn_snap_toggle);
    row->addWidget(_btn_rect_tool);
    row->addWidget(_btn_rect_tile);
    connect(_btn_rect_tool, &QPushButton::toggled, this, [this](bool on) { _switches->_on_rect_tool_toggle(on); });
    connect(_btn_rect_tile, &QPushButton::toggled, this, [this](bool on) { _switches->_on_rect_tile_toggle(on); });
    lay->addLayout(row);
  }
  {
    auto* row = new QHBoxLayout;
    _btn_delete_mode = button(QStringLiteral("🗑 削除モード"), QStringLiteral("計測済みの図形をクリックして外します"), 26, true);
    _btn_aux_hl = button(QStringLiteral("💡 補助線"), QStringLiteral("類似形状とAI候補の補助線を表示します"), 26, true);
    _btn_aux_hl->setChecked(ToolSwitchesController::_stored_aux_highlights());
    row->addWidget(_btn_delete_mode);
    connect(_btn_delete_mode, &QPushButton::toggled, this, [this](bool on) { _switches->_on_delete_mode_toggle(on); });
    row->addWidget(_btn_aux_hl);
    row->addWidget(_dim_snap->_build_dim_snap_button());
    row->addStretch();
    lay->addLayout(row);
  }
  _switches->_wire_measure_tool_toggles();

  // 17-24. Measure group row.
  {
    auto* row = new QHBoxLayout;
    _meas_grp_combo = new QComboBox;
    _meas_grp_combo->addItem(QStringLiteral("グループ1"));
    row->addWidget(_meas_grp_combo, 1);
    connect(_meas_grp_combo, &QComboBox::currentIndexChanged, this, [this](int i) { _meas_switch_grp(i); });
    auto add = [&](QPushButton* b, auto slot) {
      row->addWidget(b);
      connect(b, &QPushButton::clicked, this, slot);
      return b;
    };
    add(square(QStringLiteral("➕"), QStringLiteral("新規グループ追加"), 38, 32), [this] { _meas_new_grp(); });
    _set_pencil_icon(
        add(square(QStringLiteral("✏"), QStringLiteral("グループ名変更"), 38, 32), [this] { _meas_rename_grp(); }));
    const std::pair<const char*, const char*> moves[] = {{"🔼", "グループを上へ（順番変更）"},
                                                         {"🔽", "グループを下へ（順番変更）"}};
    for (const auto& [text, tip] : moves) {
      auto* b = square(QString::fromUtf8(text), QString::fromUtf8(tip), 30, 32);
      b->setStyleSheet(QStringLiteral("color: #FFD54A;"));
      const int delta = std::string_view(text) == "🔼" ? -1 : 1;
      _set_tri_icon(b, delta < 0);
      add(b, [this, delta] { _meas_reorder_grp(delta); });
    }
    add(square(QStringLiteral("🔓"), QStringLiteral("このグループの選択を一括解除"), 38, 32), [this] { _meas_grp_deselect(); });
    add(square(QStringLiteral("🔒"), QStringLiteral("このグループの解除を復旧"), 38, 32), [this] { _meas_grp_restore(); });
    add(square(QStringLiteral("➖"),
               QStringLiteral("グループごとに差引(−)/算入(＋)を明示選択（選んだ状態がそのまま反映・差引=総合計から減算）"),
               38, 32),
        [this] { _meas_toggle_grp_deduct(); });
    lay->addLayout(row);
  }
  {
    auto* row = new QHBoxLayout;
    auto* l = new QLabel(QStringLiteral("グループの設定:"));
    l->setStyleSheet(QStringLiteral("color: #9fb3c8; font-size: 11px;"));
    row->addWidget(l);
    auto* thickness = button(QStringLiteral("📏 厚み"), QStringLiteral("このグループの厚み(高さ mm)を設定／立米㎥を出力（0で解除）"));
    auto* slope = button(QStringLiteral("📐 勾配"),
                         join_lines({"屋根・法面などのグループの勾配を設定します（0で解除）。例: 4寸, 4/10, 30°, 1:1.5",
                                     "面積一覧は水平投影のまま、勾配補正後の面積を横に表示します。"}));
    auto* repeat = button(QStringLiteral("×N 回数"),
                          join_lines({"基準階・同じ住戸タイプなどグループの繰り返し回数を設定します（1で解除）。",
                                      "合計は1回分のまま、繰り返し込みの合計を横に表示します。"}));
    connect(thickness, &QPushButton::clicked, this, [this] { _addons->_meas_set_grp_thickness(); });
    connect(slope, &QPushButton::clicked, this, [this] { _addons->_meas_set_grp_slope(); });
    connect(repeat, &QPushButton::clicked, this, [this] { _addons->_meas_set_grp_repeat(); });
    row->addWidget(thickness);
    row->addWidget(slope);
    row->addWidget(repeat);
    row->addStretch();
    lay->addLayout(row);
  }
  {
    auto* row = new QHBoxLayout;
    auto* move = button(QStringLiteral("📋 選択図形のグループ変更"), QStringLiteral("選択中の図形を別のグループに移動"), 24);
    move->setStyleSheet(QStringLiteral("font-size: 10px;"));
    auto* del = button(QStringLiteral("🗑 グループ削除"), QStringLiteral("現在のグループを削除（図形は選択解除）"), 24);
    del->setStyleSheet(QStringLiteral("font-size: 10px; color: #ff6666;"));
    auto* fl = new QLabel(QStringLiteral("階:"));
    fl->setFixedWidth(20);
    fl->setStyleSheet(QStringLiteral("color: #aaa;"));
    _floor_spin = new QSpinBox;
    _floor_spin->setRange(-2, 99);
    _floor_spin->setValue(1);
    _floor_spin->setSuffix(QStringLiteral("F"));
    _floor_spin->setFixedWidth(65);
    _floor_spin->setToolTip(join_lines({"このグループが属する階（-2F〜99F）", "階別面積の集計に使います。"}));
    row->addWidget(move);
    row->addWidget(del);
    connect(move, &QPushButton::clicked, this, [this] { _meas_move_to_grp(); });
    connect(del, &QPushButton::clicked, this, [this] { _meas_delete_grp(); });
    row->addWidget(fl);
    row->addWidget(_floor_spin);
    lay->addLayout(row);
    connect(_floor_spin, &QSpinBox::valueChanged, this, [this](int v) { _combined->_on_floor_changed(v); });
  }

  // 33-38. Room detection, comparison and AI suggestion.
  lay->addWidget(_region_detect->_build_region_detect_button());
  lay->addWidget(_region_detect->_build_compare_button());
  lay->addWidget(_ai->_build_ai_suggest_button());
  lay->addWidget(_room_closer->_build_room_region_row());
  lay->addWidget(_ai->_build_ai_experimental_button());
  lay->addWidget(_ai->_build_ai_result_panel());

  // 39-41. The measure table and its totals.
  _table = new QTableWidget(0, 7);
  _table->setObjectName(QStringLiteral("measureTable"));
  _table->setHorizontalHeaderLabels({QStringLiteral("No."), QStringLiteral("図形No."), QStringLiteral("グループ"),
                                     QStringLiteral("面積"), QStringLiteral("使用公式"), QStringLiteral("除外"),
                                     QStringLiteral("解除")});
  _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  _table->setMaximumHeight(220);
  _table->verticalHeader()->setVisible(false);
  for (int c = 0; c < 5; ++c) _table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Stretch);
  for (int c = 5; c < 7; ++c) {
    _table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Fixed);
    _table->setColumnWidth(c, 48);
  }
  _table->setMouseTracking(true);
  _table->viewport()->setAttribute(Qt::WA_Hover);
  // The include/exclude and release buttons are drawn in their cells.
  auto* buttons = new RowButtonDelegate(_table);
  buttons->set_look(QStringLiteral("include"), {QColor(0x27, 0xae, 0x60), QColor(0x2e, 0xcc, 0x71), true});
  buttons->set_look(QStringLiteral("exclude"), {QColor(0xe6, 0x7e, 0x22), QColor(0xf3, 0x9c, 0x12), true});
  buttons->set_look(QStringLiteral("release"), {QColor(0xc0, 0x39, 0x2b), QColor(0xe7, 0x4c, 0x3c), false});
  _table->setItemDelegateForColumn(5, buttons);
  _table->setItemDelegateForColumn(6, buttons);
  connect(buttons, &RowButtonDelegate::clicked, this, [this](const QModelIndex& index) {
    const QTableWidgetItem* head = _table->item(index.row(), 0);
    if (!head) return;
    const EntityPtr fig = head->data(Qt::UserRole).value<EntityPtr>();
    if (!fig) return;
    const int col = index.column();
    // Run after the table has finished with the click: both rebuild it.
    QTimer::singleShot(0, this, [this, fig, col] {
      if (col == 5) {
        _toggle_entity_subtract(fig);
      } else if (col == 6) {
        _view->deselect_entity(*fig);
      }
    });
  });
  connect(_table, &QTableWidget::cellClicked, this, [this](int r, int c) { _on_meas_table_clicked(r, c); });
  _table->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(_table, &QTableWidget::customContextMenuRequested, this, [this](const QPoint& p) { _on_meas_table_context(p); });
  lay->addWidget(_table);
  _lbl_total = new QLabel(QStringLiteral("合計面積: ―"));
  _lbl_total->setTextFormat(Qt::RichText);
  _lbl_total->setWordWrap(true);
  _lbl_total->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold; color: #4ECDC4;"));
  lay->addWidget(_lbl_total);
  _lbl_perimeter = new QLabel(QStringLiteral("選択図形 辺合計: ―"));
  _lbl_perimeter->setStyleSheet(QStringLiteral("font-size: 11px; color: #aaa;"));
  lay->addWidget(_lbl_perimeter);

  // 42. Area unit.
  {
    auto* box = new QGroupBox(QStringLiteral("単位変換"));
    auto* f = form_in(box);
    _unit_combo = new QComboBox;
    for (const AreaUnit& u : AREA_UNITS) _unit_combo->addItem(QString::fromUtf8(u.text));
    _unit_combo->setCurrentIndex(DEFAULT_AREA_UNIT);
    connect(_unit_combo, &QComboBox::currentIndexChanged, this, [this] { _on_unit_combo_changed(); });
    f->addRow(QStringLiteral("単位:"), _unit_combo);
    lay->addWidget(box);
  }

  // 43. Drag-selection rule.
  {
    auto* box = new QGroupBox(QStringLiteral("選択モード（ドラッグ時）"));
    auto* v = new QVBoxLayout(box);
    auto* group = new QButtonGroup(box);
    const std::pair<const char*, std::string_view> modes[] = {
        {"重心が選択枠内（推奨）", CanvasModel::MODE_CENTROID},
        {"一部が選択枠に重なれば", CanvasModel::MODE_INTERSECT},
        {"全体が選択枠に収まる場合", CanvasModel::MODE_CONTAIN}};
    _select_mode_radios.clear();
    for (const auto& [text, mode] : modes) {
      auto* r = new QRadioButton(QString::fromUtf8(text));
      group->addButton(r);
      v->addWidget(r);
      _select_mode_radios.push_back(r);
      const std::string m(mode);
      connect(r, &QRadioButton::toggled, this, [this, m](bool on) {
        if (on) _view->select_mode = m;
      });
    }
    {
      const QSignalBlocker block(_select_mode_radios.front());
      _select_mode_radios.front()->setChecked(true);
    }
    lay->addWidget(box);
  }

  // 44-53. Label display settings; values first, then the slots.
  {
    auto* box = new QGroupBox(QStringLiteral("ラベル表示設定"));
    auto* f = form_in(box);
    auto* rec = new QLabel(QStringLiteral("推奨: フォント 9 / しきい値 40 / 桁数 2"));
    rec->setStyleSheet(QStringLiteral("color: grey; font-size: 9px;"));
    f->addRow(rec);
    auto spin = [](int lo, int hi, int value, int step = 1) {
      auto* s = new QSpinBox;
      s->setRange(lo, hi);
      s->setValue(value);
      s->setSingleStep(step);
      return s;
    };
    _lbl_size_spin = spin(1, 36, 9);
    _lbl_size_spin->setToolTip(QStringLiteral("ラベル文字の大きさ（画面px）。7〜12 を推奨"));
    _lbl_vis_thr_spin = spin(10, 500, 40, 10);
    _lbl_vis_thr_spin->setToolTip(QStringLiteral("図形の画面上の大きさがこのpx以上のときラベルを表示します"));
    _vtx_marker_spin = spin(30, 300, 100, 10);
    _vtx_marker_spin->setSuffix(QStringLiteral(" %"));
    _vtx_marker_spin->setToolTip(QStringLiteral("手動計測・距離計測の頂点マーカーの大きさ"));
    _lbl_dp_spin = spin(0, 8, 4);
    _lbl_dp_spin->setToolTip(join_lines({"図面上の面積ラベルだけの小数桁です。",
                                    "一覧・小計・合計は丸め設定で小数2桁、計算根拠は4桁のままです。"}));
    f->addRow(QStringLiteral("フォントサイズ (px):"), _lbl_size_spin);
    f->addRow(QStringLiteral("ラベル表示しきい値 (px):"), _lbl_vis_thr_spin);
    f->addRow(QStringLiteral("頂点マーカー (%):"), _vtx_marker_spin);
    f->addRow(QStringLiteral("図面ラベルの小数桁:"), _lbl_dp_spin);
    for (QSpinBox* s : {_lbl_size_spin, _lbl_vis_thr_spin, _vtx_marker_spin, _lbl_dp_spin}) {
      connect(s, &QSpinBox::valueChanged, this, [this] { _update_label_settings(); });
    }

    _chk_area_lbl = new QCheckBox(QStringLiteral("面積ラベル（選択図形のみ）"));
    _chk_area_lbl->setChecked(true);
    _chk_dxf_txt = new QCheckBox(QStringLiteral("元図面の文字（TEXT/MTEXT）"));
    _chk_dxf_txt->setChecked(true);
    _chk_edge_angle = new QCheckBox(QStringLiteral("辺長に角度表示（水平/垂直）"));
    _chk_grp_lbl = new QCheckBox(QStringLiteral("グループ名ラベル表示"));
    _chk_grp_lbl->setChecked(true);
    // Kept for their settings keys; not shown.
    _chk_edge_lbl = new QCheckBox(QStringLiteral("辺長ラベル"));
    _chk_edge_lbl->setChecked(true);
    _chk_edge_lbl->hide();
    _chk_fig_lbl = new QCheckBox(QStringLiteral("図形ラベル"));
    _chk_fig_lbl->setChecked(true);
    _chk_fig_lbl->hide();
    for (QCheckBox* c : {_chk_area_lbl, _chk_dxf_txt, _chk_edge_angle, _chk_grp_lbl, _chk_edge_lbl, _chk_fig_lbl}) {
      f->addRow(c);
    }
    const std::pair<QCheckBox*, bool CanvasModel::*> flags[] = {
        {_chk_area_lbl, &CanvasModel::_show_area_labels}, {_chk_dxf_txt, &CanvasModel::_show_dxf_text},
        {_chk_edge_angle, &CanvasModel::_show_edge_angles}, {_chk_grp_lbl, &CanvasModel::_show_group_labels},
        {_chk_edge_lbl, &CanvasModel::_show_edge_labels}};
    for (const auto& [box_, field] : flags) {
      auto f_ = field;
      connect(box_, &QCheckBox::toggled, this, [this, f_](bool on) {
        _view->*f_ = on;
        _view->_schedule_update();
      });
    }

    _dim_slider = new QSlider(Qt::Horizontal);
    _dim_slider->setRange(0, 100);
    _dim_slider->setValue(30);
    _dim_slider->setToolTip(join_lines({"明るい色（白など）の輝度を下げます", "0=原色  100=最暗"}));
    _dim_label = new QLabel(QStringLiteral("30%"));
    _dim_label->setFixedWidth(35);
    connect(_dim_slider, &QSlider::valueChanged, this, [this](int v) { _on_dim_changed(v); });
    auto* dim_row = new QHBoxLayout;
    dim_row->addWidget(_dim_slider, 1);
    dim_row->addWidget(_dim_label);
    f->addRow(QStringLiteral("減光:"), dim_row);
    lay->addWidget(box);
  }
  return panel;
}

void MainWindow::_update_label_settings() {
  const int fs = _lbl_size_spin->value();
  _view->_label_font_size = fs;
  _view->_dist_font_size = fs;
  if (QSpinBox* dist_fs = _distance->widgets()._dist_fs_spin; dist_fs && dist_fs->value() != fs) {
    const QSignalBlocker block(dist_fs);
    dist_fs->setValue(fs);
  }
  _view->_label_vis_threshold = _lbl_vis_thr_spin->value();
  _view->_vertex_marker_scale = _vtx_marker_spin->value() / 100.0;
  if (QSpinBox* sym = _manual->widgets()._manual_sym_spin; sym && sym->value() != _vtx_marker_spin->value()) {
    const QSignalBlocker block(sym);
    sym->setValue(_vtx_marker_spin->value());
  }
  const int dp = _lbl_dp_spin->value();
  _view->_label_decimals = dp;
  if (QSpinBox* manual_dp = _manual->widgets()._manual_dp_spin; manual_dp && manual_dp->value() != dp) {
    const QSignalBlocker block(manual_dp);
    manual_dp->setValue(std::min(dp, manual_dp->maximum()));
  }
  _view->_schedule_update();
  _update_table(_selected);
  _combined->_update_combined_total();
}

void MainWindow::_on_manual_dp_changed() {
  QSpinBox* manual_dp = _manual->widgets()._manual_dp_spin;
  if (!manual_dp) return;
  const int v = manual_dp->value();
  if (_lbl_dp_spin && _lbl_dp_spin->value() != v) {
    const QSignalBlocker block(_lbl_dp_spin);
    _lbl_dp_spin->setValue(std::min(v, 8));
    _view->_label_decimals = v;
  }
  _manual->_on_manual_changed(_view->_manual_shapes);
  _update_table(_selected);
  _view->_schedule_update();
  _combined->_update_combined_total();
}

void MainWindow::_on_dim_changed(int value) {
  _dim_label->setText(QString::number(value) + QStringLiteral("%"));
  _view->_color_dim = value;
  _view->_schedule_update();
}

void MainWindow::_on_sash_unit_changed(int index) {
  try {
    QString unit = _sash_unit_combo->itemData(index).toString();
    if (unit != QLatin1String("frame")) unit = QStringLiteral("leaf");
    _view->_sash_unit = unit.toStdString();
    SettingsStore s(SettingsScope::Program);
    s.set_value(QStringLiteral("sash_unit"), unit);
    s.sync();
    _update_status(unit == QLatin1String("frame") ? QStringLiteral("サッシの単位: 枠全体（連続する障子を1枠）")
                                                  : QStringLiteral("サッシの単位: 障子1枚"));
  } catch (...) {
  }
}

void MainWindow::_sync_sash_unit_enabled(const QString& purpose) {
  if (_sash_unit_combo) _sash_unit_combo->setEnabled(purpose == QLatin1String("sash"));
}

void MainWindow::_on_purpose_changed(int index) {
  const QString purpose = _meas_purpose_combo->itemData(index).toString();
  if (!purpose.isEmpty()) _purpose->_set_measure_purpose(purpose, QStringLiteral("measure_combo"));
}

}  // namespace korvane
