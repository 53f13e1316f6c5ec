// Hand-picked boundaries of edit mode (lines and arcs picked A, B, C … that
// close a region the automatic composition does not find), and the two ways
// of clearing the measure selection.
#include "ui/window/features/boundary_controller.h"

#include "core/canvas/spatial_grid.h"
#include "core/figures/figure_labels.h"
#include "core/format/number_format.h"
#include "core/geometry/boundary_calculator.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/panel_widgets.h"
#include "ui/window/features/window_services.h"
#include "ui/window/prompter.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace korvane {

namespace {

QString one_decimal(double v) { return QString::fromStdString(format_fixed(v, 1)); }

// "A:LINE(L=3000.0)" for one pick; a figure with fewer than two points has
// no item (its letter is still used up).
QString pick_item(const DrawingEntity& e, std::size_t index) {
  // The letter comes from the position in the pick list, not from the number of items shown, so a
  // skipped figure leaves a gap in the letters.
  const QString letter = QString::fromStdString(_idx_to_alpha(static_cast<long long>(index)));
  // Arcs are handled before the point check because their text needs only the radius.
  if (e.entity_type == "ARC") return letter + QStringLiteral(":ARC(r=") + one_decimal(e.arc().arc_r) + QStringLiteral(")");
  if (e.points.size() < 2) return {};
  // Only the first two points count: (0,0) and (3,4) give 5.0.
  const double length = std::hypot(e.points[1].x - e.points[0].x, e.points[1].y - e.points[0].y);
  return letter + QStringLiteral(":LINE(L=") + one_decimal(length) + QStringLiteral(")");
}

}  // namespace

BoundaryController::BoundaryController(WindowServices& window, Sources sources)
    : _window(window), _sources(std::move(sources)) {}

QGroupBox* BoundaryController::_build_boundary_box() {
  _w.box = new QGroupBox(QStringLiteral("🔲 手動境界選択で面積計算"));
  _w.box->setStyleSheet(QStringLiteral(
      "QGroupBox{border:2px solid #0288d1;border-radius:5px;margin-top:8px;}"
      "QGroupBox::title{color:#0288d1;font-weight:bold;}"));
  auto* bl = new QVBoxLayout(_w.box);
  _w.hint = panel::note(QStringLiteral("LINE/ARCをクリックで順番に選択（A→B→C…）\nもう一度クリックで解除\n"
                                       "自動認識できない扇形・複合図形に使用"),
                        "color:#aaa;font-size:10px;");
  _w.list = panel::note(QStringLiteral("選択セグメント: なし"), "font-weight:bold;color:#00bcd4;border:1px solid #0288d1;");
  _w.calc_btn = panel::coloured_button(QStringLiteral("📐 面積計算"), 0, "#0277bd", "#0288d1", {});
  _w.clear_btn = panel::coloured_button(QStringLiteral("✖ リセット"), 0, "#c62828", "#e53935", {});
  auto* brow = new QHBoxLayout;
  brow->addWidget(_w.calc_btn);
  brow->addWidget(_w.clear_btn);
  bl->addWidget(_w.hint);
  bl->addWidget(_w.list);
  bl->addLayout(brow);
  _w.box->hide();
  QObject::connect(_w.calc_btn, &QPushButton::clicked, _w.box, [this] { _calc_boundary_area(); });
  QObject::connect(_w.clear_btn, &QPushButton::clicked, _w.box, [this] { _clear_boundary(); });
  // The box is the context of these connections, so Qt drops them when the box is destroyed and
  // the slots no longer run for its dead widgets.
  QObject::connect(&_window.window_canvas(), &DrawingView::boundaryChanged, _w.box,
                   [this](const EntityList& segments) { _on_boundary_changed(segments); });
  return _w.box;
}

void BoundaryController::_on_boundary_mode_enter() {
  if (_w.box) _w.box->show();
  _window.window_canvas().tools().edit.clear_boundary_segs();
  _window.window_status(QStringLiteral("手動境界選択  ―  LINE/ARCをクリックしてA・B・C…と選択 → 「📐 面積計算」"));
}

void BoundaryController::_on_boundary_changed(const EntityList& segments) {
  // Without a built box there is no label to write to, so the signal is ignored.
  if (!_w.list) return;
  if (segments.empty()) {
    _w.list->setText(QStringLiteral("選択セグメント: なし"));
    return;
  }
  QStringList items;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    // A null pick is skipped, but the index still advances, so the letters of the later picks do
    // not shift.
    if (!segments[i]) continue;
    const QString item = pick_item(*segments[i], i);
    if (!item.isEmpty()) items << item;
  }
  _w.list->setText(QStringLiteral("選択: ") + items.join(QStringLiteral("  ")));
}

void BoundaryController::_calc_boundary_area() {
  DrawingView& v = _window.window_canvas();
  // A copy, so the count in the closing message is that of the picks used for the area, even if
  // the mode switch below alters the canvas's own list.
  const EntityList segments = v._boundary_segs;
  // Two picks are the least that can bound a region, for example an arc and its chord.
  if (segments.size() < 2) {
    prompter().warning(_window.window_widget(), QStringLiteral("警告"),
                       QStringLiteral("2つ以上のセグメントを選択してください。 LINE/ARC をクリックして A, B, C と選択します。"));
    return;
  }
  // A null result means the picks do not close a region. Nothing has been changed by then, so the
  // user can correct the picks and try again.
  const EntityPtr figure = BoundaryCalculator::calc(segments);
  if (!figure) {
    prompter().warning(_window.window_widget(), QStringLiteral("計算失敗"),
                       QStringLiteral("選択したセグメントから閉じた境界を構築できませんでした。セグメントが連続しているか確認してください。"));
    return;
  }
  figure->selected = true;
  figure->measure_group = v._measure_cur_grp;
  // A measured figure of the user's own: a later rebuild of the automatic
  // regions (endpoint snap, reload) keeps it, as it keeps drawn rectangles.
  figure->is_measured_region = true;
  // The box is filled before the figure enters the entity list and the grid, so both receive a
  // complete figure.
  ensure_bbox(*figure);
  v.entities.push_back(figure);
  try {
    if (v._spatial_grid) v._spatial_grid->insert(figure);
  } catch (const std::exception&) {
    // clicks fall back to the whole list when the grid cannot take it
  }
  _window.window_mark_changed();

  // The mode is switched first, then the selection slot is called directly, because setting the
  // selected flag above sends no signal by itself. The slot receives just the new figure.
  _sources.switch_mode(AppMode::MEASURE);
  _sources.on_selection({figure});
  v.update();
  // The area has four decimals and thousands separators, so 1234.5 appears as 1,234.5000. The
  // first arg call fills %1 and %2 together, and the next one fills %3 with the number of picks.
  prompter().information(_window.window_widget(), QStringLiteral("計算完了"),
                         QStringLiteral("手動境界の面積: %1 mm2  種別:%2  %3本  計測リストに追加")
                             .arg(QString::fromStdString(format_fixed(figure->area, 4, FixedStyle{.thousands = true})),
                                  QString::fromStdString(figure->entity_type))
                             .arg(segments.size()));
}

void BoundaryController::_clear_boundary() { _window.window_canvas().tools().edit.clear_boundary_segs(); }

void BoundaryController::_clear_all_selection() {
  DrawingView& v = _window.window_canvas();
  long long selected = 0;
  // Figures marked deleted are counted too, unlike in _clear_sel, because the loop below resets
  // the flag on them as well.
  for (const EntityPtr& e : v.entities) selected += e && e->selected;
  const auto history = static_cast<long long>(v._measure_undo_stack.size());
  // A selection or an undo history alone is enough to ask. With neither, the reset goes on without
  // a question.
  if (selected > 0 || history > 0) {
    // The history cannot be brought back, so a stray Enter must not wipe it.
    const auto answer = prompter().question(
        _window.window_widget(), QStringLiteral("全選択解除"),
        QStringLiteral("以下を全てリセットします:\n\n  選択中: %1 個\n  操作履歴: %2 件（Ctrl+Z 復元不可になります）\n\n続行しますか？")
            .arg(selected)
            .arg(history),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
  }
  for (const EntityPtr& e : v.entities)
    if (e) e->selected = false;
  // Both stacks are emptied before the buttons are updated, so that the buttons follow the empty
  // history.
  v._measure_undo_stack.clear();
  v._measure_redo_stack.clear();
  _sources.update_undo_buttons();
  // The flags were cleared directly on the figures, so listeners learn of the empty selection only
  // through this signal.
  emit v.selectionChanged({});
  v.update();
}

void BoundaryController::_clear_sel() {
  DrawingView& v = _window.window_canvas();
  long long n = 0;
  // Deleted figures are left out, so a selection consisting only of them gives the notice that
  // nothing is selected.
  for (const EntityPtr& e : v.entities) n += e && e->selected && !e->deleted;
  if (n == 0) {
    prompter().information(_window.window_widget(), QStringLiteral("選択解除"), QStringLiteral("選択中の図形はありません。"));
    return;
  }
  const auto answer = prompter().question(
      _window.window_widget(), QStringLiteral("選択解除"),
      QStringLiteral("選択中の図形（%1個）の選択を解除しますか？\n（辺の長さ表示も消えます）").arg(n),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer != QMessageBox::Yes) return;
  // The clearing is left to the measure tool, and neither history stack is touched here.
  v.measure_tool().clear_selection();
}

}  // namespace korvane
