// The measure panel: the side panel of measure mode. It holds the hint,
// the measure purpose, undo and tool buttons, the group rows, the room
// detection and AI entries, the measure table with its totals, the area
// unit, the drag-selection rule and the label settings. Its own logic is
// the label settings shared by all modes, the colour dimming and the sash
// unit; every other control calls the operation of its family.
#include "ui/panels/measure_panel.h"

#include "core/canvas/canvas_model.h"
#include "io/platform/settings_store.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/distance_panel.h"
#include "ui/panels/manual_panel.h"
#include "ui/panels/measure_groups.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/panels/panel_widgets.h"
#include "ui/window/features/ai_suggest_controller.h"
#include "ui/window/features/boundary_controller.h"
#include "ui/window/features/dim_snap_controller.h"
#include "ui/window/features/purpose_controller.h"
#include "ui/window/features/region_detect_controller.h"
#include "ui/window/features/room_closer_controller.h"
#include "ui/window/features/window_services.h"
#include "ui/window/text_lines.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>

namespace korvane {

namespace {

using panel::button;
using panel::square;

// Section title in the panel's small blue type; the tooltip is set only when a text is given.
QLabel* heading(const QString& text, const QString& tip = {}) {
  auto* l = new QLabel(text);
  l->setStyleSheet(QStringLiteral("color: #90caf9; font-size: 11px; font-weight: bold;"));
  if (!tip.isEmpty()) l->setToolTip(tip);
  return l;
}

// Builds the hint as rich text. Each row is escaped before the join, so a special character in a
// row shows as itself, while the line-break tags added by the join still work as markup.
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
  // An unreadable setting must not stop the panel from being built. An exception, a value that is
  // not a string and an unknown text all end at "leaf".
  try {
    SettingsStore s(SettingsScope::Program);
    const QVariant v = s.value(QStringLiteral("sash_unit"), QStringLiteral("leaf"));
    if (v.typeId() == QMetaType::QString && v.toString() == QLatin1String("frame")) return QStringLiteral("frame");
  } catch (...) {
  }
  return QStringLiteral("leaf");
}

}  // namespace

MeasurePanel::MeasurePanel(WindowServices& window, Parts parts, Sources sources)
    : _window(window), _p(parts), _sources(std::move(sources)) {}

DrawingView& MeasurePanel::view() const { return _window.window_canvas(); }

// Builds the panel from top to bottom and returns it without a parent, for the caller to place.
// Start values are set before their slots are connected, or under a blocker, so that building does
// not act like user input. Callbacks that need certain widgets run after those widgets exist, so
// rows cannot be reordered freely.
QWidget* MeasurePanel::_build_measure_panel() {
  QWidget* ctx = _window.window_widget();
  auto* panel = new QWidget;
  auto* lay = new QVBoxLayout(panel);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(4);

  _p.ai.forget_pending();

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
  _w._meas_purpose_combo = new QComboBox;
  _w._meas_purpose_combo->setFixedHeight(24);
  // The item data carries the key that _on_purpose_changed passes on; the visible text is for the
  // user only and is not compared anywhere here.
  _w._meas_purpose_combo->addItem(QStringLiteral("未指定"), QStringLiteral("unspecified"));
  _w._meas_purpose_combo->addItem(QStringLiteral("ガラス"), QStringLiteral("glass"));
  _w._meas_purpose_combo->addItem(QStringLiteral("サッシ"), QStringLiteral("sash"));
  _w._meas_purpose_combo->addItem(QStringLiteral("その他構造物"), QStringLiteral("structure"));
  // Connected once the items are in, because the first addItem moves the index from -1 to 0 and
  // would be taken for a choice of purpose.
  QObject::connect(_w._meas_purpose_combo, &QComboBox::currentIndexChanged, ctx, [this](int i) { _on_purpose_changed(i); });
  lay->addWidget(_w._meas_purpose_combo);

  const QString sash_tip = join_lines({"計測目的がサッシのとき、1回のクリックで取る範囲です。", "選んだ値は次回の起動にも使います。"});
  lay->addWidget(heading(QStringLiteral("サッシの単位:"), sash_tip));
  _w._sash_unit_combo = new QComboBox;
  _w._sash_unit_combo->setFixedHeight(24);
  _w._sash_unit_combo->setToolTip(sash_tip);
  _w._sash_unit_combo->addItem(QStringLiteral("障子1枚（既定）"), QStringLiteral("leaf"));
  _w._sash_unit_combo->addItem(QStringLiteral("枠全体（連続する障子を1枠）"), QStringLiteral("frame"));
  {
    const QString unit = stored_sash_unit();
    const int i = _w._sash_unit_combo->findData(unit);
    // findData gives -1 when no entry matches, and the first entry, the single leaf, is used then.
    _w._sash_unit_combo->setCurrentIndex(i >= 0 ? i : 0);
    // Written to the canvas by hand, since the combo's slot is not connected yet. Going through
    // the slot would also save the value that was just read and show a status message at start-up.
    view()._sash_unit = unit.toStdString();
  }
  // The unit matters only for the sash purpose, and the purpose combo starts on 未指定.
  // _sync_sash_unit_enabled switches the box on later.
  _w._sash_unit_combo->setEnabled(false);
  QObject::connect(_w._sash_unit_combo, &QComboBox::currentIndexChanged, ctx, [this](int i) { _on_sash_unit_changed(i); });
  lay->addWidget(_w._sash_unit_combo);

  // 6. Purpose banner.
  _w._purpose_nudge = new QFrame;
  // The name limits the style below to this one frame. A QLabel is itself a QFrame, so a plain
  // QFrame rule would also draw the border and background on the label inside.
  _w._purpose_nudge->setObjectName(QStringLiteral("purposeNudge"));
  _w._purpose_nudge->setStyleSheet(
      QStringLiteral("QFrame#purposeNudge { background: #2a2416; border: 1px solid #a8862c; border-radius: 4px; }"));
  {
    auto* row = new QHBoxLayout(_w._purpose_nudge);
    row->setContentsMargins(6, 4, 6, 4);
    _w._purpose_nudge_label = new QLabel;
    _w._purpose_nudge_label->setWordWrap(true);
    _w._purpose_nudge_label->setStyleSheet(QStringLiteral("color: #ffd54a; font-size: 11px;"));
    auto* undo = button(QStringLiteral("元に戻す"), {}, 24);
    undo->setStyleSheet(QStringLiteral("background: #2d8a4e; color: white;"));
    auto* close = square(QStringLiteral("×"), QStringLiteral("この提案を閉じる（この図面では再表示しません）"), 24, 24);
    // The window's button padding would leave no room for the glyph in 24 px.
    close->setStyleSheet(QStringLiteral("padding: 0px; font-size: 14px; font-weight: bold;"));
    row->addWidget(_w._purpose_nudge_label, 1);
    row->addWidget(undo);
    row->addWidget(close);
    QObject::connect(undo, &QPushButton::clicked, ctx, [this] { _p.purpose._apply_purpose_nudge(); });
    QObject::connect(close, &QPushButton::clicked, ctx, [this] { _p.purpose._dismiss_purpose_nudge(); });
  }
  // The banner starts hidden, as its label has no text yet; its two buttons hand over to the
  // purpose controller.
  _w._purpose_nudge->hide();
  lay->addWidget(_w._purpose_nudge);

  // 7. Learning counters (filled by the learning handlers).
  _w._meas_learn_label = new QLabel;
  _w._meas_learn_label->setWordWrap(true);
  _w._meas_learn_label->setStyleSheet(QStringLiteral("color: #8bc34a; background: #1a2a3a; padding: 3px;"));
  _w._meas_learn_label->setTextFormat(Qt::RichText);
  lay->addWidget(_w._meas_learn_label);

  // 8-16. Undo, redo and the measure tools.
  {
    auto* row = new QHBoxLayout;
    auto* undo = button(QStringLiteral("↩ 戻る"), QStringLiteral("選択を1操作戻す (Ctrl+Z)"));
    auto* redo = button(QStringLiteral("↪ 進む"), QStringLiteral("選択を1操作進める (Ctrl+Y)"));
    auto* clear_all = button(QStringLiteral("全解除"), QStringLiteral("選択をすべて解除"));
    // The callback receives both buttons; their clicks are not connected in this function, unlike
    // that of the clear button.
    _sources.attach_undo_buttons(undo, redo);
    QObject::connect(clear_all, &QPushButton::clicked, ctx, [this] { _p.boundary._clear_all_selection(); });
    row->addWidget(undo);
    row->addWidget(redo);
    row->addWidget(clear_all);
    lay->addLayout(row);
  }
  {
    auto* row = new QHBoxLayout;
    _w._btn_snap_toggle = button(QStringLiteral("◇ スナップ"), QStringLiteral("端点・中点・交点にスナップします"), 26, true);
    _w._btn_snap_toggle->setChecked(true);
    _w._btn_rect_tool = button(QStringLiteral("□ 2点で枠"), QStringLiteral("対角の2点をクリックして枠を計測します"), 26, true);
    _w._btn_rect_tile = button(QStringLiteral("□ 同サイズ連続"), QStringLiteral("直前の枠と同じ大きさを1クリックで配置します"), 26, true);
    row->addWidget(_w._btn_snap_toggle);
    row->addWidget(_w._btn_rect_tool);
    row->addWidget(_w._btn_rect_tile);
    // The slots pass on the checked state, so switching a tool off is reported as well as
    // switching it on.
    QObject::connect(_w._btn_rect_tool, &QPushButton::toggled, ctx, [this](bool on) { _sources.rect_tool_toggled(on); });
    QObject::connect(_w._btn_rect_tile, &QPushButton::toggled, ctx, [this](bool on) { _sources.rect_tile_toggled(on); });
    lay->addLayout(row);
  }
  {
    auto* row = new QHBoxLayout;
    _w._btn_delete_mode = button(QStringLiteral("🗑 削除モード"), QStringLiteral("計測済みの図形をクリックして外します"), 26, true);
    _w._btn_aux_hl = button(QStringLiteral("💡 補助線"), QStringLiteral("類似形状とAI候補の補助線を表示します"), 26, true);
    // The stored state is applied here, before wire_tool_toggles runs.
    _w._btn_aux_hl->setChecked(_sources.stored_aux_highlights());
    row->addWidget(_w._btn_delete_mode);
    QObject::connect(_w._btn_delete_mode, &QPushButton::toggled, ctx, [this](bool on) { _sources.delete_mode_toggled(on); });
    row->addWidget(_w._btn_aux_hl);
    row->addWidget(_p.dim_snap._build_dim_snap_button());
    row->addStretch();
    lay->addLayout(row);
  }
  // Must follow the two rows above, because the snap, frame, repeat, delete and highlight switches
  // exist in _w only from here on.
  _sources.wire_tool_toggles();

  // 17-32. The group rows.
  _p.groups._build_group_rows(lay);

  // 33-38. Room detection, comparison and AI suggestion.
  lay->addWidget(_p.region_detect._build_region_detect_button());
  // These builders return finished widgets, and adding them to the layout makes them children of
  // the panel. The group and table builders take the layout itself, because they add their own
  // rows.
  lay->addWidget(_p.region_detect._build_compare_button());
  lay->addWidget(_p.ai._build_ai_suggest_button());
  lay->addWidget(_p.room_closer._build_room_region_row());
  lay->addWidget(_p.ai._build_ai_experimental_button());
  lay->addWidget(_p.ai._build_ai_result_panel());

  // 39-42. The measure table, its totals and the area unit.
  _p.table._build_table_rows(lay);

  // 43. Drag-selection rule.
  {
    auto* box = new QGroupBox(QStringLiteral("選択モード（ドラッグ時）"));
    auto* v = new QVBoxLayout(box);
    // The box is the parent, so the group is deleted with it. A button group is exclusive by
    // default, so checking one radio unchecks the one before.
    auto* group = new QButtonGroup(box);
    const std::pair<const char*, std::string_view> modes[] = {
        {"重心が選択枠内（推奨）", CanvasModel::MODE_CENTROID},
        {"一部が選択枠に重なれば", CanvasModel::MODE_INTERSECT},
        {"全体が選択枠に収まる場合", CanvasModel::MODE_CONTAIN}};
    // Emptied first, so that a repeated build does not keep pointers to the radios of an earlier
    // one.
    _w._select_mode_radios.clear();
    for (const auto& [text, mode] : modes) {
      auto* r = new QRadioButton(QString::fromUtf8(text));
      group->addButton(r);
      v->addWidget(r);
      _w._select_mode_radios.push_back(r);
      // The slot captures its own string, so it does not depend on the loop's variables after the
      // build.
      const std::string m(mode);
      QObject::connect(r, &QRadioButton::toggled, ctx, [this, m](bool on) {
        // A change emits toggled from two radios, the one going off and the one coming on. Only
        // the second writes the mode, so the order of the two signals does not matter.
        if (on) view().select_mode = m;
      });
    }
    {
      // The slots are already connected here; the blocker keeps this first check from writing
      // select_mode to the canvas.
      const QSignalBlocker block(_w._select_mode_radios.front());
      _w._select_mode_radios.front()->setChecked(true);
    }
    lay->addWidget(box);
  }

  // 44-53. Label display settings; values first, then the slots.
  {
    auto* box = new QGroupBox(QStringLiteral("ラベル表示設定"));
    auto* f = panel::form_in(box);
    auto* rec = new QLabel(QStringLiteral("推奨: フォント 9 / しきい値 40 / 桁数 2"));
    rec->setStyleSheet(QStringLiteral("color: grey; font-size: 9px;"));
    f->addRow(rec);
    // The range is set before the value because a spin box clamps to its current range, 0 to 99 by
    // default. The other way round, the marker's start value of 100 would be cut to 99.
    auto spin = [](int lo, int hi, int value, int step = 1) {
      auto* s = new QSpinBox;
      s->setRange(lo, hi);
      s->setValue(value);
      s->setSingleStep(step);
      return s;
    };
    _w._lbl_size_spin = spin(1, 36, 9);
    _w._lbl_size_spin->setToolTip(QStringLiteral("ラベル文字の大きさ（画面px）。7〜12 を推奨"));
    _w._lbl_vis_thr_spin = spin(10, 500, 40, 10);
    _w._lbl_vis_thr_spin->setToolTip(QStringLiteral("図形の画面上の大きさがこのpx以上のときラベルを表示します"));
    _w._vtx_marker_spin = spin(30, 300, 100, 10);
    _w._vtx_marker_spin->setSuffix(QStringLiteral(" %"));
    _w._vtx_marker_spin->setToolTip(QStringLiteral("手動計測・距離計測の頂点マーカーの大きさ"));
    // The upper limit of 8 is repeated as a cap in _on_manual_dp_changed, so the two numbers must
    // be changed together.
    _w._lbl_dp_spin = spin(0, 8, 4);
    _w._lbl_dp_spin->setToolTip(join_lines({"図面上の面積ラベルだけの小数桁です。",
                                    "一覧・小計・合計は丸め設定で小数2桁、計算根拠は4桁のままです。"}));
    f->addRow(QStringLiteral("フォントサイズ (px):"), _w._lbl_size_spin);
    f->addRow(QStringLiteral("ラベル表示しきい値 (px):"), _w._lbl_vis_thr_spin);
    f->addRow(QStringLiteral("頂点マーカー (%):"), _w._vtx_marker_spin);
    f->addRow(QStringLiteral("図面ラベルの小数桁:"), _w._lbl_dp_spin);
    // The four boxes share one slot that reads all of them again, so it does not matter which one
    // changed.
    for (QSpinBox* s : {_w._lbl_size_spin, _w._lbl_vis_thr_spin, _w._vtx_marker_spin, _w._lbl_dp_spin}) {
      QObject::connect(s, &QSpinBox::valueChanged, ctx, [this] { _update_label_settings(); });
    }

    _w._chk_area_lbl = new QCheckBox(QStringLiteral("面積ラベル（選択図形のみ）"));
    _w._chk_area_lbl->setChecked(true);
    _w._chk_dxf_txt = new QCheckBox(QStringLiteral("元図面の文字（TEXT/MTEXT）"));
    _w._chk_dxf_txt->setChecked(true);
    _w._chk_edge_angle = new QCheckBox(QStringLiteral("辺長に角度表示（水平/垂直）"));
    _w._chk_grp_lbl = new QCheckBox(QStringLiteral("グループ名ラベル表示"));
    _w._chk_grp_lbl->setChecked(true);
    // Kept for their settings keys; not shown.
    _w._chk_edge_lbl = new QCheckBox(QStringLiteral("辺長ラベル"));
    _w._chk_edge_lbl->setChecked(true);
    // An explicitly hidden widget stays hidden when its parent is shown, so the box can go into
    // the form below without appearing.
    _w._chk_edge_lbl->hide();
    _w._chk_fig_lbl = new QCheckBox(QStringLiteral("図形ラベル"));
    _w._chk_fig_lbl->setChecked(true);
    _w._chk_fig_lbl->hide();
    for (QCheckBox* c : {_w._chk_area_lbl, _w._chk_dxf_txt, _w._chk_edge_angle, _w._chk_grp_lbl, _w._chk_edge_lbl, _w._chk_fig_lbl}) {
      f->addRow(c);
    }
    // Each pair ties a box to a canvas flag through a member pointer, so one slot body serves all
    // the pairs. The boxes have their start states already, and building therefore writes none of
    // these flags.
    const std::pair<QCheckBox*, bool CanvasModel::*> flags[] = {
        {_w._chk_area_lbl, &CanvasModel::_show_area_labels}, {_w._chk_dxf_txt, &CanvasModel::_show_dxf_text},
        {_w._chk_edge_angle, &CanvasModel::_show_edge_angles}, {_w._chk_grp_lbl, &CanvasModel::_show_group_labels},
        {_w._chk_edge_lbl, &CanvasModel::_show_edge_labels}};
    for (const auto& [box_, field] : flags) {
      // A plain copy for the slot, because a lambda cannot capture a structured binding before
      // C++20.
      auto f_ = field;
      QObject::connect(box_, &QCheckBox::toggled, ctx, [this, f_](bool on) {
        view().*f_ = on;
        view()._schedule_update();
      });
    }

    _w._dim_slider = new QSlider(Qt::Horizontal);
    _w._dim_slider->setRange(0, 100);
    _w._dim_slider->setValue(30);
    _w._dim_slider->setToolTip(join_lines({"明るい色（白など）の輝度を下げます", "0=原色  100=最暗"}));
    // Written by hand to match the slider's 30, as the slot that keeps the text in step is
    // connected only afterwards.
    _w._dim_label = new QLabel(QStringLiteral("30%"));
    _w._dim_label->setFixedWidth(35);
    QObject::connect(_w._dim_slider, &QSlider::valueChanged, ctx, [this](int v) { _on_dim_changed(v); });
    auto* dim_row = new QHBoxLayout;
    dim_row->addWidget(_w._dim_slider, 1);
    dim_row->addWidget(_w._dim_label);
    f->addRow(QStringLiteral("減光:"), dim_row);
    lay->addWidget(box);
  }
  return panel;
}

// Takes this panel's four boxes as the source, writes them to the canvas and brings the matching
// boxes of the distance and manual panels into line. Those boxes are null until their panels are
// built, so each is tested. This panel's own boxes are used untested, so it must have been built
// before the call.
void MeasurePanel::_update_label_settings() {
  const int fs = _w._lbl_size_spin->value();
  view()._label_font_size = fs;
  view()._dist_font_size = fs;
  if (QSpinBox* dist_fs = _p.distance.widgets()._dist_fs_spin; dist_fs && dist_fs->value() != fs) {
    // The blocker keeps the other panel's slot from answering a change that started here; the two
    // blocks below do the same for the manual panel.
    const QSignalBlocker block(dist_fs);
    dist_fs->setValue(fs);
  }
  view()._label_vis_threshold = _w._lbl_vis_thr_spin->value();
  // Turns percent into a factor: 150 becomes 1.5 and 100 becomes 1.0.
  view()._vertex_marker_scale = _w._vtx_marker_spin->value() / 100.0;
  if (QSpinBox* sym = _p.manual.widgets()._manual_sym_spin; sym && sym->value() != _w._vtx_marker_spin->value()) {
    const QSignalBlocker block(sym);
    sym->setValue(_w._vtx_marker_spin->value());
  }
  const int dp = _w._lbl_dp_spin->value();
  view()._label_decimals = dp;
  if (QSpinBox* manual_dp = _p.manual.widgets()._manual_dp_spin; manual_dp && manual_dp->value() != dp) {
    const QSignalBlocker block(manual_dp);
    // The manual box can have a lower maximum than this one, so the value is capped for it, while
    // the canvas labels keep the full dp.
    manual_dp->setValue(std::min(dp, manual_dp->maximum()));
  }
  // The refreshes come last, when all values are in place, so the drawing, the table and the total
  // work from the same settings.
  view()._schedule_update();
  _p.table._refresh_table();
  _sources.update_combined_total();
}

// The opposite direction of _update_label_settings: the manual panel's decimals box is the source
// and the label box here follows. It returns when the manual box does not exist, and skips the
// label box when this panel is not built.
void MeasurePanel::_on_manual_dp_changed() {
  QSpinBox* manual_dp = _p.manual.widgets()._manual_dp_spin;
  if (!manual_dp) return;
  const int v = manual_dp->value();
  if (_w._lbl_dp_spin && _w._lbl_dp_spin->value() != v) {
    // With the signal blocked _update_label_settings does not run, so the refreshes it would have
    // made are called directly at the end.
    const QSignalBlocker block(_w._lbl_dp_spin);
    _w._lbl_dp_spin->setValue(std::min(v, 8));
    view()._label_decimals = v;
  }
  // The shapes themselves have not changed; the call is made so that the manual table and its
  // totals are rebuilt after the change of decimals.
  _p.manual._on_manual_changed(view()._manual_shapes);
  _p.table._refresh_table();
  view()._schedule_update();
  _sources.update_combined_total();
}

// The slider's 0 to 100 goes to the canvas as it is, not as a factor like the marker scale.
void MeasurePanel::_on_dim_changed(int value) {
  _w._dim_label->setText(QString::number(value) + QStringLiteral("%"));
  view()._color_dim = value;
  view()._schedule_update();
}

// Applies and stores the chosen sash unit; a failure while doing so is swallowed, so that it
// cannot escape from the slot.
void MeasurePanel::_on_sash_unit_changed(int index) {
  try {
    QString unit = _w._sash_unit_combo->itemData(index).toString();
    // Anything other than "frame", including the empty text that index -1 gives, becomes "leaf",
    // so only these two keys reach the canvas and the store.
    if (unit != QLatin1String("frame")) unit = QStringLiteral("leaf");
    // Set before the store is touched: if saving throws, the new unit still applies in the running
    // program, and what follows the failing call, such as the status message, is skipped.
    view()._sash_unit = unit.toStdString();
    SettingsStore s(SettingsScope::Program);
    s.set_value(QStringLiteral("sash_unit"), unit);
    s.sync();
    _window.window_status(unit == QLatin1String("frame") ? QStringLiteral("サッシの単位: 枠全体（連続する障子を1枠）")
                                                  : QStringLiteral("サッシの単位: 障子1枚"));
  } catch (...) {
  }
}

// Enables the sash unit box for the key "sash" and disables it for any other purpose. The null
// test allows a call before the panel is built.
void MeasurePanel::_sync_sash_unit_enabled(const QString& purpose) {
  if (_w._sash_unit_combo) _w._sash_unit_combo->setEnabled(purpose == QLatin1String("sash"));
}

// Hands the chosen key to the purpose controller together with the tag "measure_combo", and
// changes neither the canvas nor the sash box itself.
void MeasurePanel::_on_purpose_changed(int index) {
  const QString purpose = _w._meas_purpose_combo->itemData(index).toString();
  // An index of -1 has no item data and gives an empty key, which is not passed on as a purpose.
  if (!purpose.isEmpty()) _p.purpose._set_measure_purpose(purpose, QStringLiteral("measure_combo"));
}

}  // namespace korvane
