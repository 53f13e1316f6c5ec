// What a click or a right click on a measure table row does: highlight the
// row's figure on the drawing (panning it into view), and the row menu of
// group move, exclusion, copy into manual measuring and release. Header,
// subtotal and total rows carry no figure and do nothing. Copying a figure
// into manual shapes lives here too.
#include "ui/panels/measure_table_panel.h"

#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/measure/measure_table.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/group_addons.h"
#include "ui/window/features/window_services.h"
#include "ui/window/prompter.h"

#include <QAction>
#include <QMenu>
#include <QScrollBar>
#include <QTableWidget>

namespace korvane {

namespace {

// Turns a table row into its figure and applies the chosen command to that figure. Clicks and the
// row menu both resolve the row through the pointer stored in column 0, and the menu's highlight
// entry runs the click handler itself. Group move, exclusion and release take an undo snapshot,
// change the figure in place, then rebuild the table and redraw the canvas. Thickness and slope
// are handed to the add-ons, while copying leaves the measured figure alone and adds new shapes to
// the view.
QString qs(const std::string& s) { return QString::fromStdString(s); }

const Color kRowHighlight{255, 255, 0, 200};

// Returns null for a missing table, a row out of range or an empty first cell. Header and subtotal
// cells store nothing under UserRole, so value() yields a null pointer for them too, and callers
// need only one null test.
EntityPtr row_figure(const QTableWidget* table, int row) {
  if (!table || row < 0 || row >= table->rowCount()) return nullptr;
  const QTableWidgetItem* item = table->item(row, 0);
  if (!item) return nullptr;
  return item->data(Qt::UserRole).value<EntityPtr>();
}

}  // namespace

void MeasureTablePanel::_on_meas_table_clicked(int row, int) {
  const EntityPtr fig = row_figure(_w._table, row);
  if (!fig) return;
  DrawingView& v = view();
  // Read before the loop below clears every highlight; afterwards a second click on the same row
  // could no longer be told from a first one.
  const bool had = fig->extra()._highlight_color.has_value();
  for (const EntityPtr& e : v.entities) {
    if (e) e->clear_highlight_color();
  }
  if (had) {
    _w._table->clearSelection();
    v.update();
    _window.window_status(QStringLiteral("ハイライトを解除しました（行を再クリックでハイライト）"));
    return;
  }
  fig->extra_mut()._highlight_color = kRowHighlight;
  try {
    const PointF s = v._to_screen(fig->centroid.x, fig->centroid.y);
    const double w = v.width(), h = v.height();
    // Pans only when the centroid is outside the view or exactly on its edge. The offset moves by
    // the distance to the centre: in a view 800 wide, a centroid at x = 1000 shifts it by 400 -
    // 1000 = -600.
    if (!(s.x > 0.0 && s.x < w && s.y > 0.0 && s.y < h)) {
      v._offset = PointF{v._offset.x + (w / 2.0 - s.x), v._offset.y + (h / 2.0 - s.y)};
    }
  } catch (...) {
  }
  v.update();
  try {
    // A group index that is negative or past the end of the group list is shown as "?"; both
    // bounds are tested before the list is indexed.
    const std::string group = fig->measure_group >= 0 && static_cast<std::size_t>(fig->measure_group) < v._measure_groups.size()
                                  ? v._measure_groups[static_cast<std::size_t>(fig->measure_group)].name
                                  : "?";
    _window.window_status(QStringLiteral("📍 ハイライト: [%1] %2 面積=%3 m²")
                       .arg(qs(group), qs(fig->entity_type),
                            qs(format_area(measure_real_area(v, *fig), AREA_DETAIL_DP, _sources.list_rounding_mode()))));
  } catch (...) {
  }
}

void MeasureTablePanel::_on_meas_table_context(const QPoint& pos) {
  if (!_w._table) return;
  const QModelIndex index = _w._table->indexAt(pos);
  if (!index.isValid()) return;
  const int row = index.row();
  const EntityPtr fig = row_figure(_w._table, row);
  if (!fig) return;
  DrawingView& v = view();

  QMenu menu(_window.window_widget());
  QAction* highlight = menu.addAction(QStringLiteral("📍 図面でハイライト"));
  menu.addSeparator();
  std::vector<std::pair<QAction*, int>> group_actions;
  // With fewer than two groups there is nowhere to move to, so the submenu is left out. Each
  // action is paired with its group index, which is the value later written to the figure.
  if (v._measure_groups.size() >= 2) {
    QMenu* sub = menu.addMenu(QStringLiteral("📋 グループに移動"));
    for (std::size_t k = 0; k < v._measure_groups.size(); ++k) {
      QString text = qs(v._measure_groups[k].name);
      if (fig->measure_group == static_cast<int>(k)) text += QStringLiteral(" ✓");
      group_actions.emplace_back(sub->addAction(text), static_cast<int>(k));
    }
  }
  QAction* toggle = menu.addAction(QStringLiteral("✕ 除外/算入を切替"));
  QAction* thickness = menu.addAction(QStringLiteral("📏 厚みを個別設定(体積)"));
  QAction* slope = menu.addAction(QStringLiteral("📐 勾配を個別設定(実面積)"));
  QAction* copy = menu.addAction(QStringLiteral("📌 手動計測に写す（同じ位置）"));
  QAction* release = menu.addAction(QStringLiteral("🔓 選択解除"));

  QAction* chosen = prompter().exec_menu(menu, _w._table->viewport()->mapToGlobal(pos));
  if (!chosen) return;
  if (chosen == highlight) {
    _on_meas_table_clicked(row, 0);
    return;
  }
  for (const auto& [action, k] : group_actions) {
    if (chosen != action) continue;
    // Picking the group the figure is already in ends here, before the snapshot, so it adds no
    // undo step.
    if (fig->measure_group == k) return;
    v.measure_save_snapshot();
    fig->measure_group = k;
    _refresh_table();
    v.update();
    _window.window_mark_changed();
    _window.window_status(QStringLiteral("📋 「%1」に移動しました").arg(qs(v._measure_groups[static_cast<std::size_t>(k)].name)));
    return;
  }
  if (chosen == toggle) {
    v.measure_save_snapshot();
    fig->subtract = !fig->subtract;
    _refresh_table();
    v.update();
    _window.window_status(fig->subtract ? QStringLiteral("切替: 除外") : QStringLiteral("切替: 算入"));
  } else if (chosen == thickness) {
    _addons._set_entity_thickness_override(fig);
  } else if (chosen == slope) {
    _addons._set_entity_slope_override(fig);
  } else if (chosen == copy) {
    _copy_entity_to_manual(fig);
  } else if (chosen == release) {
    v.measure_save_snapshot();
    fig->selected = false;
    // The table is drawn from _selection, not from the selected flags, so the list is collected
    // again before the refresh; otherwise the released figure would keep its row.
    _selection = canvas_selection();
    _refresh_table();
    v.update();
    _window.window_mark_changed();
    _window.window_status(QStringLiteral("選択解除"));
  }
}

// ---- a measured figure into manual measuring ----

ManualShapeList MeasureTablePanel::_copy_entity_to_manual(const EntityPtr& figure) {
  if (!figure) return {};
  // The outlines are fetched before manual mode is entered, so a figure that cannot be copied
  // leaves the current mode as it is. An empty result means that nothing was copied.
  const std::vector<PointList> polys = CanvasModel::_entity_polygons(*figure);
  if (polys.empty()) {
    _window.window_status(QStringLiteral("この図形は形を写せません（頂点が 3 つ未満、または編集で形が変わり面積と合わない塗り）"));
    return {};
  }
  if (!_sources.enter_manual_mode_for(QStringLiteral("手動計測に写すことが"))) return {};
  ManualShapeList added = view().manual_add_shapes(polys);
  if (added.empty()) return added;
  QString what = qs(added.front()->label);
  // Names the first new shape and counts the others: three added shapes give its label followed by
  // "ほか 2 個".
  if (added.size() > 1) what += QStringLiteral(" ほか %1 個").arg(added.size() - 1);
  int holes = 0;
  // Counts the rings flagged as holes, so flags of false, true, true give 2.
  if (figure->extra().hatch_ring_holes) holes = static_cast<int>(std::count(figure->extra().hatch_ring_holes->begin(), figure->extra().hatch_ring_holes->end(), true));
  if (holes > 0) what += QStringLiteral("（穴 %1 個は切れ目でつなぎ、面積は穴を引いた値）").arg(holes);
  _window.window_status(QStringLiteral("📌 手動計測の %1 として写しました（手動計測モード・戻る/Ctrl+Z で取消し・計測側の図形はそのまま・二重に数えないよう注意）")
                     .arg(what));
  return added;
}

}  // namespace korvane
