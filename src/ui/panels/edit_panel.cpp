// The side panel of the edit mode (EditPanel).
#include "ui/panels/edit_panel.h"

#include "core/canvas/canvas_model.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/panel_widgets.h"
#include "ui/window/features/boundary_controller.h"
#include "ui/window/features/compose_controller.h"
#include "ui/window/features/exports_controller.h"
#include "ui/window/features/undo_controller.h"
#include "ui/window/features/window_services.h"

#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

using panel::note;

// Builds the side panel for editing drawing lines and connects it to the canvas and four
// controllers. The widgets are made first, with their start values, and most signals are connected
// at the end, so setting those values runs none of the handlers here. Sub-mode, line constraint
// and closure tolerance are then written straight into the canvas, while buttons start single
// actions in the canvas's edit tools or a controller. In the other direction,
// _on_line_constraint_changed takes a constraint set elsewhere and moves the radio buttons to
// match.
QPushButton* panel_button(const QString& text, int height, const char* bg, const char* hover, const QString& tip,
                          int font_px = 0) {
  return panel::coloured_button(text, height, bg, hover, tip, font_px);
}

// Puts a caption in front of a field, which takes the spare width. The layout is returned without
// a parent: the caller's addLayout gives it and both widgets their owner.
QHBoxLayout* row(const QString& caption, QWidget* w) {
  auto* r = new QHBoxLayout;
  r->addWidget(new QLabel(caption));
  r->addWidget(w, 1);
  return r;
}

}  // namespace

// Stores references and builds nothing. The window and the four controllers must outlive the
// panel, as the button lambdas reach them through this.
EditPanel::EditPanel(WindowServices& window, BoundaryController& boundary, ComposeController& compose,
                     ExportsController& exports, UndoController& undo)
    : _window(window), _boundary(boundary), _compose(compose), _exports(exports), _undo(undo) {}

// Fetched from the window at each call, so a lambda that runs much later does not depend on a
// canvas pointer saved during the build.
DrawingView& EditPanel::view() const { return _window.window_canvas(); }

// Returns a widget without a parent, which the caller has to take over. The connections end with
// that widget; their lambdas hold this, so the EditPanel has to exist for as long as the widget
// can emit.
QWidget* EditPanel::_build_edit_panel() {
  auto* panel = new QWidget;
  auto* lay = new QVBoxLayout(panel);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(6);

  // 1. The hint.
  auto* hint = new QLabel(QStringLiteral(
      "<b>✏ 編集モード</b><br><span style='color:#aaa;font-size:10px;'>"
      "オレンジ●＝端点 / □＝端点スナップ / △＝中点スナップ<br>端点ドラッグ：移動（破断線の修復）<br>"
      "近い端点に自動吸着（スナップ）<br>図形クリック→Deleteキー：削除<br>"
      "H：水平固定 / V：垂直固定（もう一度押すと🧲自動へ戻る）<br>"
      "ESC：線分追加の取消 → 選択解除 → 1つ戻す（Undo）</span>"));
  // Lets the long hint lines break, so the label does not force the panel to their full width.
  hint->setWordWrap(true);
  hint->setTextFormat(Qt::RichText);
  lay->addWidget(hint);

  // 2.–5. Buttons.
  auto* edit_undo = panel_button(QStringLiteral("↩ 戻る"), 26, "#455a64", "#607d8b",
                                 QStringLiteral("編集を1操作戻す (Ctrl+Z)"));
  auto* edit_redo = panel_button(QStringLiteral("↪ 進む"), 26, "#455a64", "#607d8b",
                                 QStringLiteral("編集を1操作進める (Ctrl+Y)"));
  // Undo, redo and delete are local and get no connection here. They are handed to
  // _undo.attach_edit_buttons near the end, in that order; as the three have the same pointer
  // type, a swapped pair would still compile.
  auto* undo_row = new QHBoxLayout;
  undo_row->addWidget(edit_undo);
  undo_row->addWidget(edit_redo);
  lay->addLayout(undo_row);
  _w._btn_edit_copy = panel_button(QStringLiteral("📋 コピー"), 28, "#37474f", "#546e7a",
                                QStringLiteral("選択図形をコピー (Ctrl+C)"));
  _w._btn_edit_paste = panel_button(QStringLiteral("📌 ペースト"), 28, "#37474f", "#546e7a",
                                 QStringLiteral("コピーした図形を貼り付け (Ctrl+V)"));
  auto* copy_row = new QHBoxLayout;
  copy_row->addWidget(_w._btn_edit_copy);
  copy_row->addWidget(_w._btn_edit_paste);
  lay->addLayout(copy_row);
  auto* edit_delete = panel_button(QStringLiteral("🗑 選択図形を削除"), 32, "#c62828", "#e53935",
                                   QStringLiteral("選択中の図形を削除（Delete キーと同じ）"), 13);
  lay->addWidget(edit_delete);
  _w._btn_compose_user = panel_button(
      QStringLiteral("✂ 追加した線で閉図形を作成"), 32, "#2e7d32", "#43a047",
      QStringLiteral("編集モードで追加した緑色の線のみで閉図形を作成。\n既存サッシの記号や対角線とは無関係に、ユーザーが引いた4辺で\n"
                     "純粋な閉ループを生成し、計測モードで使えるようにします。"),
      13);
  lay->addWidget(_w._btn_compose_user);

  // 6. Sub-mode and line constraint.
  auto* modes = new QGroupBox(QStringLiteral("操作モード"));
  auto* ml = new QVBoxLayout(modes);
  _w._rb_edit_sel = new QRadioButton(QStringLiteral("🔧 端点移動・図形選択"));
  _w._rb_add_line = new QRadioButton(QStringLiteral("➕ 線分を追加描画"));
  _w._rb_boundary = new QRadioButton(QStringLiteral("🔲 手動境界選択（A・B・C…）"));
  // The constraint box sits inside the mode box, so the two choices get a button group each: one
  // of three sub-modes and one of four constraints can be checked at the same time.
  auto* sub_group = new QButtonGroup(modes);
  for (QRadioButton* rb : {_w._rb_edit_sel, _w._rb_add_line, _w._rb_boundary}) {
    sub_group->addButton(rb);
    ml->addWidget(rb);
  }
  _w._rb_edit_sel->setChecked(true);
  auto* constraint = new QGroupBox(QStringLiteral("線分制約（追加・移動時）"));
  auto* cl = new QHBoxLayout(constraint);
  cl->setContentsMargins(4, 4, 4, 4);
  _w._lc_auto = new QRadioButton(QStringLiteral("🧲 自動"));
  _w._lc_auto->setStyleSheet(QStringLiteral("font-weight:bold;color:#FFFF00;"));
  _w._lc_auto->setToolTip(QStringLiteral("線の角度 ±2° で自動的に水平・垂直にスナップします。\n手動でラジオボタンを切替える手間が不要。\n"
                                      "ピッタリ水平/垂直に置きたいときに便利。"));
  _w._lc_free = new QRadioButton(QStringLiteral("自由"));
  _w._lc_free->setToolTip(QStringLiteral("制約なし。マウス位置のまま線を引きます。"));
  _w._lc_h = new QRadioButton(QStringLiteral("━ 水平"));
  _w._lc_h->setStyleSheet(QStringLiteral("font-weight:bold;color:#FF9600;"));
  _w._lc_h->setToolTip(QStringLiteral("常に水平（角度 0°）に固定。"));
  _w._lc_v = new QRadioButton(QStringLiteral("┃ 垂直"));
  _w._lc_v->setStyleSheet(QStringLiteral("font-weight:bold;color:#00FF96;"));
  _w._lc_v->setToolTip(QStringLiteral("常に垂直（角度 90°）に固定。"));
  auto* lc_group = new QButtonGroup(constraint);
  for (QRadioButton* rb : {_w._lc_auto, _w._lc_free, _w._lc_h, _w._lc_v}) {
    lc_group->addButton(rb);
    cl->addWidget(rb);
  }
  _w._lc_auto->setChecked(true);
  ml->addWidget(constraint);
  lay->addWidget(modes);
  // The automatic button was checked before its signal was connected, so the canvas has not heard
  // of it. This line sets the matching value, and an earlier constraint does not survive a new
  // build.
  view()._line_constraint = "auto";

  // 7. Boundary picking (shown by the boundary mode).
  lay->addWidget(_boundary._build_boundary_box());

  // 8. Endpoint snapping.
  auto* snap = new QGroupBox(QStringLiteral("端点の自動スナップ接続（破断線修復）"));
  auto* sl = new QVBoxLayout(snap);
  _w._snap_tol_spin = new QDoubleSpinBox;
  // The lower bound lies above zero, so the field cannot hold a zero or negative distance. It has
  // no change signal connected: a new value alone moves nothing until the snap button is pressed.
  _w._snap_tol_spin->setRange(0.01, 100000.0);
  _w._snap_tol_spin->setDecimals(2);
  _w._snap_tol_spin->setValue(20.0);
  _w._snap_tol_spin->setSuffix(QStringLiteral("  (DXF単位)"));
  sl->addLayout(row(QStringLiteral("許容距離:"), _w._snap_tol_spin));
  sl->addWidget(note(QStringLiteral("この距離以内の端点同士を自動的に結合します"), "color:grey;font-size:9px;"));
  _w._btn_auto_snap = panel_button(QStringLiteral("⚡ 端点を自動スナップ接続"), 0, "#2e7d32", "#43a047",
                                QStringLiteral("許容距離以内で離れている端点どうしを自動で結合し、破断線を修復します"));
  sl->addWidget(_w._btn_auto_snap);
  lay->addWidget(snap);

  // 9. Closure tolerance.
  auto* closure = new QGroupBox(QStringLiteral("ポリゴン閉合判定"));
  auto* cll = new QVBoxLayout(closure);
  _w._closure_tol_spin = new QDoubleSpinBox;
  _w._closure_tol_spin->setRange(0.1, 10.0);
  _w._closure_tol_spin->setDecimals(1);
  // Set before the signal is connected, so the build does not write 1.0 into the canvas;
  // CLOSURE_TOL changes when the value in the field does.
  _w._closure_tol_spin->setValue(1.0);
  _w._closure_tol_spin->setSuffix(QStringLiteral(" mm"));
  _w._closure_tol_spin->setToolTip(QStringLiteral("始点と終点がこの距離(mm)以内なら閉じたポリゴンと判定\n"
                                               "DWG変換後に微小ギャップが発生する場合は値を大きく\n"
                                               "推奨: 1.0(標準) / 2.0-5.0(DWG変換図面)"));
  cll->addLayout(row(QStringLiteral("閉合許容距離:"), _w._closure_tol_spin));
  lay->addWidget(closure);

  // 10. Line-connection tolerance.
  auto* connect_box = new QGroupBox(QStringLiteral("LINE自動接続の許容誤差"));
  auto* tl = new QVBoxLayout(connect_box);
  _w._tol_spin = new QDoubleSpinBox;
  _w._tol_spin->setRange(0.01, 10000.0);
  _w._tol_spin->setDecimals(2);
  // Changing this value starts nothing by itself. The connections are worked out again by the
  // reload button below, which is why the two share a box.
  _w._tol_spin->setValue(0.2);
  _w._tol_spin->setSuffix(QStringLiteral("  (DXF単位)"));
  _w._tol_spin->setToolTip(QStringLiteral(
      "LINEどうしの端点が何DXF単位以内なら繋がっていると判定するか\n推奨値:  0.2（既定）\n"
      "  0.2 = 標準。サッシ内外枠を分離しつつ描画誤差を吸収\n  1〜5 = 端点が目に見えて離れている図面（PDF変換など）\n"
      " 10以上 = 粗い図面向け。近い枠どうしが統合されるため注意\n変更後は「再読み込み」で反映"));
  tl->addLayout(row(QStringLiteral("許容距離:"), _w._tol_spin));
  tl->addWidget(note(QStringLiteral("推奨: 0.2（既定）  1〜5=端点が離れた図面（PDF変換など） / 10以上=粗い図面（近い枠が統合されるため注意）"),
                     "color:#888;font-size:9px;"));
  auto* reload = new QPushButton(QStringLiteral("⟳ 再読み込み（接続再計算・強制実行）"));
  reload->setToolTip(QStringLiteral("DXF を再読込し、許容距離の変更を反映して LINE 自動接続を実行します。\n"
                                    "大規模図面でも強制実行（force=True）で必ず処理されます。\n"
                                    "処理時間: 1500〜5000本で数十秒〜数分"));
  tl->addWidget(reload);
  lay->addWidget(connect_box);

  // 11.–12. Change counter and saving.
  auto* edit_status = new QLabel(QStringLiteral("編集: 0件の変更"));
  edit_status->setStyleSheet(QStringLiteral("color:#ff9800;font-weight:bold;"));
  lay->addWidget(edit_status);
  // The controller receives the label because nothing here updates the count after its first text.
  // The label belongs to the panel, so the controller's pointer is good only while the panel
  // exists.
  _undo.attach_edit_counter(edit_status);
  _w._btn_edit_save_dxf = panel_button(QStringLiteral("💾 編集内容をDXFに保存"), 0, "#1565c0", "#1976d2",
                                    QStringLiteral("追加・移動した線を反映した DXF を別名で保存します"));
  lay->addWidget(_w._btn_edit_save_dxf);
  lay->addStretch();

  // Wiring.
  _undo.attach_edit_buttons(edit_undo, edit_redo, edit_delete);
  QObject::connect(_w._btn_edit_copy, &QPushButton::clicked, panel, [this] { view().tools().edit.copy(); });
  QObject::connect(_w._btn_edit_paste, &QPushButton::clicked, panel, [this] { view().tools().edit.paste(); });
  QObject::connect(_w._btn_compose_user, &QPushButton::clicked, panel, [this] { view().tools().edit.compose_from_user_lines(); });
  // Switching sub-modes emits toggled from the button going off and from the one going on. The
  // three handlers act on the on signal alone, so the order of the two signals does not matter.
  QObject::connect(_w._rb_edit_sel, &QRadioButton::toggled, panel, [this](bool on) {
    if (on) view().edit_submode = CanvasModel::EDIT_SELECT;
  });
  QObject::connect(_w._rb_add_line, &QRadioButton::toggled, panel, [this](bool on) {
    if (!on) return;
    view().edit_submode = CanvasModel::EDIT_ADD_LINE;
    // Drops a first point left over from an earlier visit to this sub-mode, so the next click
    // starts a new line instead of ending an old one. The repaint then shows the canvas without
    // it.
    view()._add_line_first.reset();
    view().update();
  });
  QObject::connect(_w._rb_boundary, &QRadioButton::toggled, panel, [this](bool on) {
    if (!on) return;
    // The sub-mode is set first, so the boundary controller already finds the canvas in boundary
    // mode when it is told about the change.
    view().edit_submode = CanvasModel::EDIT_BOUNDARY;
    _boundary._on_boundary_mode_enter();
  });
  const std::pair<QRadioButton*, const char*> constraints[] = {
      {_w._lc_auto, "auto"}, {_w._lc_free, ""}, {_w._lc_h, "H"}, {_w._lc_v, "V"}};
  for (const auto& [rb, value] : constraints) {
    // The value is copied into a std::string of the lambda's own, as the loop variables do not
    // outlive the loop. Free is the empty string here, a valid constraint and not an unset one.
    QObject::connect(rb, &QRadioButton::toggled, panel, [this, v = std::string(value)](bool on) {
      if (on) view()._line_constraint = v;
    });
  }
  // No tolerance is passed along, so a change in the snap field has to be picked up by _auto_snap
  // itself.
  QObject::connect(_w._btn_auto_snap, &QPushButton::clicked, panel, [this] { _compose._auto_snap(); });
  QObject::connect(_w._closure_tol_spin, &QDoubleSpinBox::valueChanged, panel, [this](double v) {
    // The tolerance goes into the canvas at every step of the field, followed by a repaint, so no
    // button is needed to apply it.
    view().CLOSURE_TOL = v;
    view().update();
  });
  QObject::connect(reload, &QPushButton::clicked, panel, [this] { _compose._reload_and_force_rebuild(); });
  QObject::connect(_w._btn_edit_save_dxf, &QPushButton::clicked, panel, [this] { _exports._write_dxf(); });
  return panel;
}

// Maps a constraint to its radio button. Text other than "auto", "", "H" or "V" gives a null
// pointer and leaves the choice as it is.
void EditPanel::_on_line_constraint_changed(const QString& mode) {
  QRadioButton* rb = mode == QLatin1String("auto") ? _w._lc_auto
                     : mode.isEmpty()              ? _w._lc_free
                     : mode == QLatin1String("H")  ? _w._lc_h
                     : mode == QLatin1String("V")  ? _w._lc_v
                                                   : nullptr;
  // For "H" this checks the horizontal button, the group releases the previous one, and the
  // toggled lambda writes "H" to the canvas again. If the button is already checked, no signal
  // follows, so the call does not loop.
  if (rb) rb->setChecked(true);
}

}  // namespace korvane
