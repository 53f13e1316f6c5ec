/*
 * Takes one measured figure off the measurement per click. The hit test gives the figures under
 * the pointer, the first one that is selected and not deleted becomes the target, and clearing its
 * selected flag is the whole removal. The figure itself stays in the drawing.
 */
#include "ui/canvas/tools/delete_mode_tool.h"

#include "core/canvas/canvas_model.h"
#include "core/canvas/hit_tester.h"

#include <algorithm>

namespace korvane {

void DeleteModeTool::click(QPointF pos) {
  CanvasModel& m = canvas_.model();
  EntityList hits;
  try {
    hits = HitTester::hit_entities(
        PointF{pos.x(), pos.y()}, m.entities, [&m](double x, double y) { return m._to_screen(x, y); },
        m._hidden_layers, m.app_mode == AppMode::MEASURE, m._spatial_grid.get(),
        [&m](double x, double y) { return m._to_dxf(x, y); });
  } catch (const std::exception&) {
    // A hit test that throws counts as a miss, so the click ends in the status message below.
    hits.clear();
  }
  const auto it = std::find_if(hits.begin(), hits.end(), [](const EntityPtr& e) { return e->selected && !e->deleted; });
  if (it == hits.end()) {
    canvas_.status(QStringLiteral("🗑 削除モード: クリック位置に計測中の図形がありません（計測した図形をクリック）"), 4000);
    canvas_.repaint();
    return;
  }
  const EntityPtr target = *it;
  // The label is looked up while the target is still selected, and the snapshot is taken before
  // the flag changes so that it holds the earlier state.
  const FigureLabelMap labels = m.figure_labels();
  const auto found = labels.find(target.get());
  const QString label = found != labels.end() && !found->second.empty() ? QString::fromStdString(found->second)
                                                                        : QStringLiteral("図形");
  try {
    m.measure_save_snapshot();
  } catch (const std::exception&) {
  }
  target->selected = false;
  canvas_.selection_changed();
  canvas_.repaint();
  canvas_.status(QStringLiteral("🗑 削除モード: ") + label +
                     QStringLiteral(" を計測から外しました（戻る/Ctrl+Z で復元）。続けてクリックで削除"),
                 4000);
}

}  // namespace korvane
