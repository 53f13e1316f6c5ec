// The smaller measure-mode commands: hiding figures with their own undo
// record, the right-click menu over the figures under the cursor, clearing
// the whole selection, and measuring or dropping the figures highlighted as
// similar to the last accepted one.
#include "ui/canvas/tools/measure_tool.h"

#include "core/canvas/canvas_model.h"
#include "core/canvas/hit_tester.h"
#include "core/canvas/measure_undo.h"
#include "core/canvas/spatial_grid.h"
#include "ui/window/prompter.h"

#include <QMenu>

#include <algorithm>
#include <functional>
#include <map>

namespace korvane {

// Null entries are skipped. A figure listed twice is noted once, because it is already marked
// deleted the second time. If nothing was newly hidden, no undo record is pushed.
std::vector<std::pair<EntityPtr, bool>> MeasureTool::hide_entities(const EntityList& ents) {
  CanvasModel& m = canvas_.model();
  std::vector<std::pair<EntityPtr, bool>> notes;
  for (const EntityPtr& e : ents) {
    if (!e) continue;
    // The selected state must be noted before the lines below overwrite it, since the undo record
    // relies on it.
    if (!e->deleted) notes.emplace_back(e, e->selected);
    e->deleted = true;
    e->selected = false;
  }
  if (notes.empty()) return notes;
  MeasureUndoRecord rec;
  rec.tag = "hide";
  // This is a copy, because the same list is also returned to the caller.
  rec.hidden = notes;
  m._push_measure_record(std::move(rec));
  // The figures are already hidden and the record pushed, so a standard exception here does not
  // stop the command. The two calls have separate try blocks so that a failure of the first does
  // not skip the second.
  try {
    m._rebuild_spatial_index();
  } catch (const std::exception&) {
  }
  try {
    canvas_.entities_edited();
  } catch (const std::exception&) {
  }
  return notes;
}

void MeasureTool::show_context_menu(QPointF pos, QPoint global_pos) {
  CanvasModel& m = canvas_.model();
  const EntityList hits = HitTester::hit_entities(
      PointF{pos.x(), pos.y()}, m.entities, [&m](double x, double y) { return m._to_screen(x, y); }, m._hidden_layers,
      false, m._spatial_grid.get(), [&m](double x, double y) { return m._to_dxf(x, y); });
  if (hits.empty()) return;
  QMenu menu(canvas_.dialog_parent());
  menu.setStyleSheet(QStringLiteral("QMenu { background: #2b2b2b; color: #ddd; border: 1px solid #555; }"
                                    "QMenu::item:selected { background: #0288d1; }"));
  menu.addAction(QStringLiteral("─ クリック位置の図形 ─"))->setEnabled(false);
  // Maps each clickable entry to its effect. The title is left out, as it is disabled.
  std::map<QAction*, std::function<void()>> actions;
  for (const EntityPtr& e : hits) {
    QString text = (e->selected ? QStringLiteral("☑") : QStringLiteral("☐")) + QStringLiteral(" ") +
                   QString::fromStdString(e->entity_type) + QStringLiteral("  [") + QString::fromStdString(e->layer) +
                   QStringLiteral("]");
    if (e->area > 0.0) text += QStringLiteral("  面積:") + QString::number(e->area, 'f', 2);
    // The figure's pointer is captured by value. The entries below capture the hit list by
    // reference, which holds because they run before this function returns.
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
  // This hides just the first figure of the hit list, however many are listed.
  actions[menu.addAction(QStringLiteral("🗑 この図形を非表示（削除）"))] = [this, &hits] { hide_entities({hits.front()}); };
  const long long selected = std::count_if(m.entities.begin(), m.entities.end(),
                                           [](const EntityPtr& e) { return e && e->selected && !e->deleted; });
  if (selected > 0) {
    // The count in the label is taken while the menu is built; the figures themselves are gathered
    // again when the entry runs.
    actions[menu.addAction(QStringLiteral("🗑 選択中の%1図形をすべて非表示").arg(selected))] = [this, &m] {
      EntityList chosen;
      for (const EntityPtr& e : m.entities)
        if (e && e->selected && !e->deleted) chosen.push_back(e);
      hide_entities(chosen);
    };
  }
  QAction* chosen = prompter().exec_menu(menu, global_pos);
  // A null action or one without an effect is not in the map, so the command ends here with
  // nothing changed.
  const auto it = actions.find(chosen);
  if (it == actions.end()) return;
  // The states are noted before the effect runs and compared afterwards, so one comparison serves
  // every entry. With states {on, off}, selecting all reports just the second figure as accepted.
  // Hiding a selected figure also unselects it, so it is reported as rejected if it is among the
  // hits.
  std::vector<bool> before;
  before.reserve(hits.size());
  for (const EntityPtr& e : hits) before.push_back(e->selected);
  it->second();
  EntityList accepted, rejected;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    if (!before[i] && hits[i]->selected) accepted.push_back(hits[i]);
    if (before[i] && !hits[i]->selected) rejected.push_back(hits[i]);
  }
  if (!accepted.empty()) canvas_.record_entity_feedback(accepted, "accept");
  if (!rejected.empty()) canvas_.record_entity_feedback(rejected, "reject");
  canvas_.selection_changed();
  canvas_.repaint();
}

void MeasureTool::clear_selection() {
  CanvasModel& m = canvas_.model();
  for (const EntityPtr& e : m.entities)
    if (e) e->selected = false;
  try {
    // This must come before the colours are cleared below, because a loose closure is recognised
    // by its highlight colour. Cleared first, such figures would stay in the drawing. Null entries
    // are kept.
    std::erase_if(m.entities, [](const EntityPtr& e) {
      return e && (e->is_pattern_expanded || (e->is_loose_closure && e->extra()._highlight_color));
    });
    for (const EntityPtr& e : m.entities)
      if (e) e->clear_highlight_color();
    m._similar_highlights.clear();
  } catch (const std::exception&) {
  }
  canvas_.selection_changed();
  canvas_.repaint();
}

int MeasureTool::select_similar_highlights() {
  CanvasModel& m = canvas_.model();
  if (m._similar_highlights.empty()) return 0;
  // The snapshot has to precede the first change, so that undo returns to the state before all of
  // them.
  m.measure_save_snapshot();
  int count = 0;
  for (const EntityPtr& e : m._similar_highlights) {
    // Figures already selected keep their measure group and are not counted.
    if (!e || e->selected) continue;
    e->selected = true;
    e->measure_group = m._measure_cur_grp;
    ++count;
  }
  // The list is emptied before the canvas is told, so it agrees with the reported count of 0.
  m._similar_highlights.clear();
  canvas_.selection_changed();
  canvas_.similar_highlights_changed(0);
  canvas_.repaint();
  return count;
}

void MeasureTool::clear_similar_highlights() {
  CanvasModel& m = canvas_.model();
  // Remembered before clearing, so that an already empty list causes no notification or repaint.
  const bool had = !m._similar_highlights.empty();
  m._similar_highlights.clear();
  if (had) {
    canvas_.similar_highlights_changed(0);
    canvas_.repaint();
  }
}

}  // namespace korvane
