// Manual mode on the canvas: tracing vertices with the snap, the context
// menu, closing with the real-size check, arc edges, the small operations of
// the menu and the manual panel, and the learning feedback they write.
#include "core/canvas/manual_arc.h"
#include "core/canvas/manual_undo.h"
#include "core/figures/area_math.h"
#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/learning/learned_statistics.h"
#include "core/learning/learning_writer.h"
#include "core/scale/scale_detector.h"
#include "ui/canvas/canvas_host.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/prompter.h"

#include <QAction>
#include <QInputDialog>
#include <QMenu>

#include <algorithm>
#include <cmath>
#include <exception>

namespace korvane {

namespace {

// Clicks build a polygon in _manual_current: _manual_press adds snapped vertices until a click
// near the first one, or the menu, calls _manual_close_shape, which computes the area, moves the
// shape to _manual_shapes and frees _manual_current for the next one. The editing operations save
// an undo state before they change vertices, arcs or the list, and those that change the list of
// confirmed shapes also emit it. Closing and deleting hand the shape to _record_manual_feedback as
// an "accept" or "reject" example.
constexpr double CLOSE_RADIUS_PX = 20.0;
// Measured in drawing coordinates between snapped points, unlike the closing radius, which is a
// distance on the screen.
constexpr double DUPLICATE_TOL = 1e-6;
constexpr double AREA_FALLBACK = 1e-6;
// Added to the shape id to form the entity id used in the feedback: shape 7 is written as 1000007.
constexpr long long MANUAL_ENTITY_ID_BASE = 1'000'000;
constexpr double MANUAL_TEMPLATE_WEIGHT = 5.0;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A separator unless the menu is empty or already ends with one.
void add_separator(QMenu& menu) {
  const auto actions = menu.actions();
  if (!actions.isEmpty() && !actions.back()->isSeparator()) menu.addSeparator();
}

}  // namespace

void DrawingView::_emit_manual_shapes_changed() { emit manualShapesChanged(_manual_shapes); }
void DrawingView::_emit_manual_groups_restored() { emit manualGroupsRestored(); }

// ---- mouse ----

void DrawingView::_manual_press(QPointF pos, Qt::MouseButton button, QPoint global_pos) {
  const PointF snapped = _manual_snap(_to_dxf(pos.x(), pos.y())).first;
  if (button == Qt::RightButton) {
    _manual_right_menu(pos, global_pos);
    return;
  }
  if (button != Qt::LeftButton) return;
  // Delete and split clicks belong to those modes; tracing waits meanwhile.
  if (_manual_delete_mode_active) {
    // Delete mode gets the raw screen position because it looks for a shape under the mouse, while
    // split mode below gets the snapped drawing point because it builds a line from it.
    _manual_delete_mode_click(pos);
    return;
  }
  if (_manual_split_mode_active) {
    _manual_split_click(snapped);
    return;
  }

  if (!_manual_current) _manual_current = std::make_shared<ManualShape>(_manual_next_id++);
  ManualShape& cur = *_manual_current;
  // Closing needs three vertices, so a click near the start of a shorter outline is treated as an
  // ordinary vertex. The distance is taken on the screen from the unsnapped click, which keeps the
  // target the same size at every zoom: 12 px across and 9 px down is 15 px away and closes, while
  // 12 and 16 gives exactly 20 and does not. The closing click adds no vertex of its own.
  if (cur.vertices.size() >= 3) {
    const PointF first = _to_screen(cur.vertices.front().x, cur.vertices.front().y);
    if (std::hypot(pos.x() - first.x, pos.y() - first.y) < CLOSE_RADIUS_PX) {
      _manual_close_shape();
      return;
    }
  }
  if (!cur.vertices.empty()) {
    const PointF& last = cur.vertices.back();
    // Only the last vertex is compared, so a double click or two clicks snapped to the same point
    // leave no zero-length edge, yet the outline may return to an earlier vertex.
    if (std::hypot(snapped.x - last.x, snapped.y - last.y) < DUPLICATE_TOL) return;
  }
  _manual_save_vertex_state();
  cur.vertices.push_back(snapped);
  update();
}

void DrawingView::_manual_move(QPointF pos) {
  _manual_hover = _to_dxf(pos.x(), pos.y());
  _schedule_update(16);
}

// ---- context menu ----

std::unique_ptr<QMenu> DrawingView::_manual_build_menu(QPointF pos) {
  auto menu = std::make_unique<QMenu>(this);
  const std::size_t n = _manual_current ? _manual_current->vertices.size() : 0;
  auto add = [&](const char* text, void (DrawingView::*op)()) {
    QAction* a = menu->addAction(QString::fromUtf8(text));
    connect(a, &QAction::triggered, this, [this, op] { (this->*op)(); });
  };
  std::shared_ptr<ManualShape> under;
  try {
    under = manual_shape_at(PointF{pos.x(), pos.y()});
  } catch (...) {
    under.reset();
  }
  if (under) {
    QAction* a = menu->addAction(QStringLiteral("🗑 この図形（%1）を削除").arg(qs(under->label)));
    // The menu entry holds the shape weakly, so the menu does not keep it alive, and the entry
    // does nothing if the shape is gone by the time it is chosen.
    std::weak_ptr<ManualShape> weak = under;
    connect(a, &QAction::triggered, this, [this, weak] {
      if (auto s = weak.lock()) manual_delete_shape(s);
    });
    menu->addSeparator();
  }
  if (_manual_current && n >= 3) add("✅ 図形を閉じて確定", &DrawingView::_manual_close_shape);
  if (_manual_current && n >= 2) add("↩ 最後の頂点を取り消す", &DrawingView::_manual_undo_vertex);
  // Each group closes with this call whether or not it added entries. With no shape in progress
  // both calls run in a row and still leave no doubled separator.
  add_separator(*menu);
  if (_manual_current && n >= 2) add("⌒ 最後の辺をARCに変換（半径を指定）", &DrawingView::_manual_set_arc_edge);
  add_separator(*menu);
  if (!_manual_shapes.empty()) {
    add("± 最後の図形の除外/計算対象を切り替え", &DrawingView::_manual_toggle_subtract);
    add("🗑 最後の確定図形を削除", &DrawingView::_manual_delete_last);
  }
  if (_manual_current) {
    add_separator(*menu);
    add("✖ 作業中の図形を破棄", &DrawingView::_manual_discard_current);
  }
  const auto actions = menu->actions();
  if (!actions.isEmpty() && actions.back()->isSeparator()) menu->removeAction(actions.back());
  return menu;
}

void DrawingView::_manual_right_menu(QPointF pos, QPoint global_pos) {
  const std::unique_ptr<QMenu> menu = _manual_build_menu(pos);
  if (menu->actions().isEmpty()) return;
  // The menu's exec triggers the chosen entry itself.
  prompter().exec_menu(*menu, global_pos);
}

// ---- closing ----

void DrawingView::_manual_close_shape() {
  if (!_manual_current || _manual_current->vertices.size() < 3) return;
  _manual_save_state();
  // A second owner keeps the shape alive after _manual_current is reset and lets the size check
  // below find it in the list by pointer.
  const std::shared_ptr<ManualShape> shape = _manual_current;
  shape->closed = true;
  shape->compute_area();
  // A result this small counts as no usable area, and the area spanned by the vertices alone takes
  // its place. The absolute value makes it independent of the drawing direction.
  if (shape->area < AREA_FALLBACK) shape->area = std::fabs(_precision_shoelace(shape->vertices));
  shape->group_id = _manual_cur_grp;
  _manual_shapes.push_back(shape);
  // The check comes before the feedback, so that a shape the user throws
  // away as implausible never becomes a learning example.
  bool kept = true;
  try {
    // The shape is already in _manual_shapes here, and the check removes it again when the user
    // declines. A check that throws counts as passed, so an error never costs the user the traced
    // shape.
    kept = _check_manual_real_size(shape);
  } catch (const std::exception&) {
    kept = true;
  }
  if (kept) _record_manual_feedback(*shape, "accept");
  _manual_current.reset();
  _emit_manual_shapes_changed();
  update();
}

// Returns true when the shape stays. An implausible longest edge leads to a question, and any
// answer but Yes takes the shape out of _manual_shapes; the caller then skips the feedback but
// still emits the list.
bool DrawingView::_check_manual_real_size(const std::shared_ptr<ManualShape>& shape) {
  if (!shape || shape->vertices.size() < 2) return true;
  const double longest = _manual_longest_real_edge(*shape);
  const ScaleDetector::RealSizeCheck check = ScaleDetector::validate_real_size(longest, 1);
  if (check.valid) return true;
  std::string text = check.warning.value_or("") + "\n\n";
  // The edge length is in millimetres, so 12500 appears as 12.50m.
  text += "選択された最大辺の実寸: " + format_fixed(longest / 1000.0, 2) + "m\n";
  text += "現在の基準縮尺: 1/" + format_fixed_trimmed(_base_scale, 6) + "\n\n";
  if (check.suggested) text += "考えられる原因: 縮尺が 1/" + std::to_string(*check.suggested) + " の可能性はありませんか？\n";
  text += "\n続行しますか？";
  const auto answer = prompter().message(QMessageBox::Warning, this, QStringLiteral("⚠ 測定値チェック"), qs(text),
                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer == QMessageBox::Yes) return true;
  _manual_shapes.erase(std::remove(_manual_shapes.begin(), _manual_shapes.end(), shape), _manual_shapes.end());
  return false;
}

// ---- arc edge ----

void DrawingView::_manual_set_arc_edge() {
  if (!_manual_current || _manual_current->vertices.size() < 2) return;
  const PointList& v = _manual_current->vertices;
  // The end points are copied, since the outline may change while the dialog is open.
  const PointF p1 = v[v.size() - 2], p2 = v.back();
  const double chord = std::hypot(p2.x - p1.x, p2.y - p1.y);
  if (chord < 1e-9) return;
  QInputDialog dialog(this);
  dialog.setWindowTitle(QStringLiteral("ARC辺の半径"));
  dialog.setLabelText(QStringLiteral("半径を入力してください:"));
  dialog.setInputMode(QInputDialog::DoubleInput);
  dialog.setDoubleDecimals(2);
  // No circle through both end points has a radius below half the chord, so that is the lower
  // limit: a chord of 10 allows 5 to 1000. The range is set before the value so that the default
  // is fitted to these limits.
  dialog.setDoubleRange(chord / 2.0, chord * 100.0);
  dialog.setDoubleValue(manual_arc_default_radius(chord));
  if (prompter().exec_dialog(dialog) != QDialog::Accepted) return;
  const std::optional<ArcEdge> arc = manual_arc_on_chord(p1, p2, dialog.doubleValue());
  // The shape in progress is tested again because events are handled while the dialog is open and
  // may have discarded it.
  if (!arc || !_manual_current) return;
  _manual_save_vertex_state();
  const int n = static_cast<int>(_manual_current->vertices.size());
  // Arcs are keyed by the indices of their two vertices: with 5 vertices the last edge is {3, 4}.
  // Code that removes vertices must drop the matching keys, as _manual_undo_vertex does.
  _manual_current->arc_edges.set({n - 2, n - 1}, *arc);
  _manual_current->compute_area();
  update();
}

// ---- small operations ----

void DrawingView::_manual_undo_vertex() {
  if (!_manual_current || _manual_current->vertices.empty()) return;
  _manual_save_vertex_state();
  ManualShape& cur = *_manual_current;
  cur.vertices.pop_back();
  const int n = static_cast<int>(cur.vertices.size());
  // Arcs that touch the removed vertex go with it. Going from 5 vertices to 4 drops the arc {3, 4}
  // and keeps {2, 3}. The keys are collected first because erasing inside the loop could
  // invalidate its iterator.
  std::vector<EdgeKey> gone;
  for (const auto& [edge, arc] : cur.arc_edges) {
    if (std::max(edge.first, edge.second) >= n) gone.push_back(edge);
  }
  for (const EdgeKey& e : gone) cur.arc_edges.erase(e);
  update();
}

void DrawingView::_manual_discard_current() {
  if (!_manual_current) return;
  _manual_save_state();
  _manual_current.reset();
  update();
}

void DrawingView::_manual_toggle_subtract() {
  if (_manual_shapes.empty() || !_manual_shapes.back()) return;
  _manual_save_state();
  _manual_shapes.back()->subtract = !_manual_shapes.back()->subtract;
  _emit_manual_shapes_changed();
  update();
}

void DrawingView::_manual_delete_last() {
  if (_manual_shapes.empty()) return;
  _manual_save_state();
  // The feedback reads the shape, so it is recorded before the shape leaves the list.
  if (_manual_shapes.back()) _record_manual_feedback(*_manual_shapes.back(), "reject");
  _manual_shapes.pop_back();
  _emit_manual_shapes_changed();
  update();
}

void DrawingView::_manual_clear_all(bool confirm) {
  // Without confirmed shapes nothing happens, even if one is being traced; otherwise the shape in
  // progress is dropped together with the confirmed ones.
  if (_manual_shapes.empty()) return;
  if (confirm) {
    const QString text = QStringLiteral("手動計測図形（%1個）を全て削除しますか？").arg(_manual_shapes.size());
    const auto answer = prompter().message(QMessageBox::Question, this, QStringLiteral("手動計測クリア"), text,
                                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
  }
  _manual_save_state();
  for (const auto& s : _manual_shapes) {
    if (s) _record_manual_feedback(*s, "reject");
  }
  _manual_shapes.clear();
  _manual_current.reset();
  _emit_manual_shapes_changed();
  update();
}

// ---- learning feedback ----

void DrawingView::_record_manual_feedback(const ManualShape& shape, const std::string& label) {
  // Builds a temporary entity from the shape so that the scorer's feature code can treat it like a
  // figure of the drawing. Open or degenerate shapes are skipped, and nothing is written when no
  // features come back or no writer is set.
  if (!shape.closed || shape.vertices.size() < 3) return;
  try {
    DrawingEntity ent("LWPOLYLINE", MANUAL_ENTITY_ID_BASE + shape.shape_id);
    ent.points = shape.vertices;
    ent.area = shape.area;
    ent.centroid = mean_point(shape.vertices);
    ent.layer.clear();
    ent.is_composed = false;

    EntityList texts;
    for (const EntityPtr& e : entities) {
      if (e && !e->deleted && (e->entity_type == "TEXT" || e->entity_type == "MTEXT")) texts.push_back(e);
    }
    const std::string path = _main_window_ref ? _main_window_ref->canvas_drawing_path().toStdString() : std::string();
    const std::string drawing_type = detect_drawing_type_local(path, &texts);
    const double s = _learn_scale(&ent);
    const std::optional<CandidateFeatures> features =
        compute_extended_features(ent, &texts, &entities, drawing_type, s);
    if (!features) return;

    FeedbackWrite w;
    w.entity_id = ent.entity_id;
    w.label = label;
    w.features = *features;
    w.dxf_hash = _main_window_ref ? _main_window_ref->canvas_drawing_hash().toStdString() : std::string();
    w.purpose = _measure_purpose.empty() ? "unspecified" : _measure_purpose;
    w.source = "manual";
    // Only accepted shapes carry a template; a reject passes on its features alone.
    if (label == "accept") {
      w.shape_template = template_of_shape(shape.vertices, shape.area, s, w.purpose, MANUAL_TEMPLATE_WEIGHT, "manual");
    }
    if (!_learning_writer) return;
    _learning_writer->write(w);
    // Emitted after the write has returned, so a write that throws is not announced as recorded.
    emit learningRecorded(qs(label), 1, QStringLiteral("manual"));
  } catch (...) {
    // Learning is best effort: the user's operation goes on.
  }
}

}  // namespace korvane
