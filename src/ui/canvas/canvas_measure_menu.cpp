// The smaller measure-mode commands: hiding figures with their own undo
// record, the right-click menu over the figures under the cursor, clearing
// the whole selection, and the delete mode that takes one measured figure out
// per click.
#include "core/canvas/hit_tester.h"
#include "core/canvas/measure_undo.h"
#include "core/canvas/spatial_grid.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/prompter.h"

#include <QMenu>

#include <algorithm>
#include <functional>
#include <map>

namespace korvane {

// Figures are hidden by flag rather than removed: _hide_entities marks them deleted, and the
// context menu calls it or flips selection flags directly. _show_context_menu compares the flags
// before and after the chosen action to derive the learning feedback, while clear_selection resets
// them everywhere without recording any. Both then announce the selection and repaint.
std::vector<std::pair<EntityPtr, bool>> DrawingView::_hide_entities(const EntityList& ents) {
  std::vector<std::pair<EntityPtr, bool>> notes;
  for (const EntityPtr& e : ents) {
    if (!e) continue;
    // The selected flag is noted before it is cleared, so the undo record knows which figures were
    // selected. Figures already deleted get no note, and a call that hides nothing new pushes no
    // record.
    if (!e->deleted) notes.emplace_back(e, e->selected);
    e->deleted = true;
    e->selected = false;
  }
  if (notes.empty()) return notes;
  MeasureUndoRecord rec;
  rec.tag = "hide";
  rec.hidden = notes;
  _push_measure_record(std::move(rec));
  try {
    // The undo record is already stored at this point, so a failure in the rebuild or in a
    // listener leaves the hiding undoable.
    _rebuild_spatial_index();
  } catch (const std::exception&) {
  }
  try {
    emit entitiesEdited();
  } catch (const std::exception&) {
  }
  return notes;
}

void DrawingView::_show_context_menu(QPointF pos, QPoint global_pos) {
  const EntityList hits = HitTester::hit_entities(
      PointF{pos.x(), pos.y()}, entities, [this](double x, double y) { return _to_screen(x, y); }, _hidden_layers,
      false, _spatial_grid.get(), [this](double x, double y) { return _to_dxf(x, y); });
  if (hits.empty()) return;
  QMenu menu(this);
  menu.setStyleSheet(QStringLiteral("QMenu { background: #2b2b2b; color: #ddd; border: 1px solid #555; }"
                                    "QMenu::item:selected { background: #0288d1; }"));
  menu.addAction(QStringLiteral("─ クリック位置の図形 ─"))->setEnabled(false);
  // Maps each entry to its effect, which runs only after the menu has closed. The entries that
  // capture hits by reference rely on this, as both the map and hits live until this function
  // returns.
  std::map<QAction*, std::function<void()>> actions;
  for (const EntityPtr& e : hits) {
    QString text = (e->selected ? QStringLiteral("☑") : QStringLiteral("☐")) + QStringLiteral(" ") +
                   QString::fromStdString(e->entity_type) + QStringLiteral("  [") + QString::fromStdString(e->layer) +
                   QStringLiteral("]");
    if (e->area > 0.0) text += QStringLiteral("  面積:") + QString::number(e->area, 'f', 2);
    actions[menu.addAction(text)] = [e] { e->selected = !e->selected; };
  }
  menu.addSeparator();
  actions[menu.addAction(QStringLiteral("このメニューの図形をすべて選択"))] = [&hits] {
    for (const EntityPtr& e : hits) e->selected = true;
  };
  actions[menu.addAction(QStringLiteral("このメニューの図形をすべて解除"))] = [&hits] {
    for (const EntityPtr& e : hits) e->selected = false;
  };
  menu.addSeparator();
  // Takes only the first hit, even when several figures lie under the cursor.
  actions[menu.addAction(QStringLiteral("🗑 この図形を非表示（削除）"))] = [this, &hits] { _hide_entities({hits.front()}); };
  const long long selected = std::count_if(entities.begin(), entities.end(),
                                           [](const EntityPtr& e) { return e && e->selected && !e->deleted; });
  if (selected > 0) {
    actions[menu.addAction(QStringLiteral("🗑 選択中の%1図形をすべて非表示").arg(selected))] = [this] {
      EntityList chosen;
      for (const EntityPtr& e : entities)
        if (e && e->selected && !e->deleted) chosen.push_back(e);
      _hide_entities(chosen);
    };
  }
  QAction* chosen = prompter().exec_menu(menu, global_pos);
  // A dismissed menu yields no entry of the map and ends here, before any feedback or selection
  // signal.
  const auto it = actions.find(chosen);
  if (it == actions.end()) return;
  std::vector<bool> before;
  before.reserve(hits.size());
  // One flag for each hit, in the same order, so the loop below can pair them by index. With flags
  // {no, yes} before and {yes, yes} after "select all", only the first figure is recorded as
  // accepted.
  for (const EntityPtr& e : hits) before.push_back(e->selected);
  it->second();
  EntityList accepted, rejected;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    if (!before[i] && hits[i]->selected) accepted.push_back(hits[i]);
    // Hiding clears the selected flag too, so a hit that was selected when hidden also lands here.
    if (before[i] && !hits[i]->selected) rejected.push_back(hits[i]);
  }
  if (!accepted.empty()) click_learning().record_entity_feedback(accepted, "accept");
  if (!rejected.empty()) click_learning().record_entity_feedback(rejected, "reject");
  _emit_selection_changed();
  update();
}

void DrawingView::clear_selection() {
  for (const EntityPtr& e : entities)
    if (e) e->selected = false;
  try {
    // Figures added by pattern expansion and highlighted loose closures leave the drawing
    // altogether. This must come before the highlight colours are cleared below, because the test
    // reads that colour to recognise the loose closures.
    std::erase_if(entities, [](const EntityPtr& e) {
      return e && (e->is_pattern_expanded || (e->is_loose_closure && e->extra()._highlight_color));
    });
    for (const EntityPtr& e : entities)
      if (e) e->clear_highlight_color();
    _similar_highlights.clear();
  } catch (const std::exception&) {
  }
  _emit_selection_changed();
  update();
}

}  // namespace korvane
