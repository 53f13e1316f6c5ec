// "📐 記載寸法に合わせる": the selected figures not fitted yet are matched
// with the dimensions written on the drawing, the user confirms edge by edge,
// and the canvas replaces each confirmed figure by a fitted measured region.
#include "ui/window/features/dim_snap_controller.h"

#include "core/canvas/dim_snap_plans.h"
#include "core/scale/dim_snap.h"
#include "io/scale/dimension_index.h"
#include "ui/canvas/drawing_view.h"
#include "ui/dialogs/dim_snap_dialog.h"
#include "ui/panels/panel_widgets.h"
#include "ui/window/features/window_services.h"
#include "ui/window/text_lines.h"
#include "ui/window/prompter.h"

#include <QPushButton>

#include <exception>
#include <iostream>

namespace korvane {

// Builds the button and runs one click from start to end: it gathers targets from the canvas, asks
// for plans, shows them in a dialog, and passes the accepted edges back to the canvas. Each stage
// that has nothing to work on ends the click with its own message, and the canvas call that
// applies the fit comes only after the dialog is accepted. The controller keeps just the button
// between clicks, so every click reads the selection afresh.
DimSnapController::DimSnapController(WindowServices& window, Sources sources)
    : _window(window), _sources(std::move(sources)) {}

// The created button is also kept in the member, so button() returns null until this has run.
QPushButton* DimSnapController::_build_dim_snap_button() {
  _btn_dim_snap = panel::button(
      QStringLiteral("📐 記載寸法に合わせる"),
      join_lines({"選択図形の辺を、図面に書かれた寸法値に合わせます（ベクターPDFから変換した図面は縮尺後も1本あたり0.1〜0.6%ずれます）。",
                  "寸法線の端と辺の端が一致する辺だけ・軸に平行な図形だけが対象で、内側の辺は提案しません。",
                  "読取値・記載値・差の一覧を確認してから適用します。合わせた図形の計算根拠と帳票には読取値も残ります。Ctrl+Zで戻せます。"}));
  _btn_dim_snap->setFixedHeight(26);
  _btn_dim_snap->setStyleSheet(
      QStringLiteral("QPushButton { background: #2b4a6f; color: #e8f0ff; border: 1px solid #4a78b0;"
                     " border-radius: 3px; padding: 2px 6px; }"
                     "QPushButton:hover { background: #365d8c; }"));
  // The button is the connection's context object, so the connection ends when the button is
  // destroyed. The handler uses the controller, which must stay alive as long as the button can be
  // clicked.
  QObject::connect(_btn_dim_snap, &QPushButton::clicked, _btn_dim_snap, [this] { _on_dim_snap_clicked(); });
  return _btn_dim_snap;
}

void DimSnapController::_on_dim_snap_clicked() {
  // Standard exceptions end here as a status text, because Qt does not support exceptions leaving
  // a slot.
  try {
    DrawingView& v = _window.window_canvas();
    EntityList targets;
    for (const EntityPtr& e : v.entities) {
      // A selected two-point line is passed over, since a figure needs at least three points. A
      // set dim_snap marks a figure already fitted and keeps it from being fitted twice.
      if (e && e->selected && !e->deleted && e->points.size() >= 3 && !e->extra().dim_snap) targets.push_back(e);
    }
    if (targets.empty()) {
      _sources.tool_status(QStringLiteral("📐 記載寸法に合わせる: 先に計測モードで図形を選択してください（適用済みの図形は対象外）"));
      return;
    }
    // Dimensions drawn as lines and texts, and the drawing's DIMENSION entities.
    const std::vector<DimRecord> dimensions = dimension_index(v.entities);
    // The dimensions come from all the canvas entities, while only the targets are matched against
    // them.
    std::vector<DimSnapPlan> plans = propose_dim_snaps(v, targets, dimensions);
    if (plans.empty()) {
      prompter().information(_window.window_widget(), QStringLiteral("記載寸法に合わせる"),
                             QStringLiteral("選択中の図形に対応する記載寸法が見つかりませんでした。\n"
                                            "\n"
                                            "対象になる条件:\n"
                                            "・軸並行（水平/垂直の辺だけ）の図形\n"
                                            "・辺の両端と寸法線（補助線・目盛）の両端が一致する寸法\n"
                                            "\u3000（内法の辺は芯々寸法に対応しないため提案されません）\n"
                                            "・記載値と読取長の差が 3% 以内"));
      return;
    }
    DimSnapDialog dialog(plans, &v, _window.window_widget());
    if (prompter().exec_dialog(dialog) != QDialog::Accepted) {
      _sources.tool_status(QStringLiteral("記載寸法に合わせる: キャンセルしました"));
      return;
    }
    const DimSnapAccepted accepted = dialog.accepted_edges();
    // The accepted edges go back together with the same plans the dialog was given.
    const auto [figures, edges] = v.apply_dim_snaps(plans, accepted);
    // Accepting the dialog can still fit no figure, and then no success text or toast may appear.
    if (figures == 0) {
      _sources.tool_status(QStringLiteral("記載寸法に合わせる: 適用する辺がありません"));
      return;
    }
    // Two figures with five edges read "2 図形・5 辺", as the first arg fills %1.
    _sources.tool_status(QStringLiteral("📐 記載寸法を適用: %1 図形・%2 辺（計算根拠に内訳を記載・Ctrl+Z で戻せます）")
                     .arg(figures)
                     .arg(edges));
    // This inner try keeps a failing toast from reaching the outer handler, which would report a
    // failure after the fit was applied.
    try {
      v.overlays().show_toast(QStringLiteral("📐 記載寸法を適用しました: %1 図形・%2 辺").arg(figures).arg(edges), 5000);
    } catch (...) {
      // the status line says it already
    }
  } catch (const std::exception& e) {
    std::cout << "[dim_snap] failed: " << e.what() << std::endl;
    _sources.tool_status(QStringLiteral("記載寸法に合わせる: 失敗（%1）").arg(QString::fromUtf8(e.what())));
  }
}

}  // namespace korvane
