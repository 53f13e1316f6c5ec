/*
 * Turns mouse presses on the canvas into edits of the manual measurement shapes held by the canvas
 * model. A left press goes to the delete or split mode if one is on, otherwise it grows the shape
 * being traced until a press near its first vertex closes it. Closing moves that shape to the
 * confirmed list, checks its real size and then records learning feedback. Operations that change
 * shapes directly here take a model snapshot first, so the snapshot holds the state before the
 * edit, and repaint afterwards.
 */
#include "ui/canvas/tools/manual_tool.h"

#include "core/canvas/manual_arc.h"
#include "core/canvas/manual_undo.h"
#include "core/figures/area_math.h"
#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/learning/learned_statistics.h"
#include "core/learning/learning_writer.h"
#include "core/scale/scale_detector.h"
#include "ui/canvas/canvas_host.h"
#include "ui/window/prompter.h"

#include <QAction>
#include <QInputDialog>
#include <QMenu>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <exception>

namespace korvane {

namespace {

// Compared with a distance in widget pixels, so the closing reach looks the same on screen at any
// zoom.
constexpr double CLOSE_RADIUS_PX = 20.0;
// In drawing units, unlike the closing radius: it only catches presses that snapped onto
// practically the same point.
constexpr double DUPLICATE_TOL = 1e-6;
constexpr double AREA_FALLBACK = 1e-6;
constexpr long long MANUAL_ENTITY_ID_BASE = 1'000'000;
constexpr double MANUAL_TEMPLATE_WEIGHT = 5.0;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A separator unless the menu is empty or already ends with one.
void add_separator(QMenu& menu) {
  const auto actions = menu.actions();
  if (!actions.isEmpty() && !actions.back()->isSeparator()) menu.addSeparator();
}

}  // namespace

// The first point is dropped when switching on as well as off, so a split never starts from a
// point left by an earlier session.
void ManualTool::set_split_mode(bool on) {
  _manual_split_mode_active = on;
  _manual_split_first.reset();
}

void ManualTool::deactivate() {
  CanvasModel& m = canvas_.model();
  try {
    // The snapshot comes before the reset, so the traced vertices reach the history. If taking it
    // throws, the reset is skipped too and the polygon stays in the model, while the switches
    // below are still turned off.
    if (m._manual_current && !m._manual_current->vertices.empty()) m._manual_save_state();
    m._manual_current.reset();
  } catch (...) {
  }
  _manual_delete_mode_active = false;
  _manual_split_mode_active = false;
  cancel();
}

void ManualTool::cancel() {
  _manual_split_first.reset();
  _manual_hover.reset();
}

// ---- mouse ----

bool ManualTool::press(const ToolMouse& event) {
  CanvasModel& m = canvas_.model();
  const QPointF pos = event.pos;
  // Only the split point and new vertices use the snapped position. The menu, the delete click and
  // the closing test work from the raw widget position.
  const PointF snapped = m._manual_snap(canvas_.to_dxf(pos)).first;
  if (event.button == Qt::RightButton) {
    right_menu(pos, event.global);
    return true;
  }
  if (event.button != Qt::LeftButton) return true;
  // Delete and split clicks belong to those modes; tracing waits meanwhile.
  if (_manual_delete_mode_active) {
    delete_click(pos);
    return true;
  }
  if (_manual_split_mode_active) {
    split_click(snapped);
    return true;
  }

  // The shape is created by the first tracing press, which uses up an id even if the shape is
  // later discarded.
  if (!m._manual_current) m._manual_current = std::make_shared<ManualShape>(m._manual_next_id++);
  ManualShape& cur = *m._manual_current;
  // Fewer than three vertices enclose no area, so a press near the first vertex then adds a point
  // instead of closing. The distance must be strictly below the radius: offsets of 12 and 15
  // pixels (about 19.2) close the shape, 12 and 16 (exactly 20) do not.
  if (cur.vertices.size() >= 3) {
    const QPointF first = canvas_.to_screen(cur.vertices.front());
    if (std::hypot(pos.x() - first.x(), pos.y() - first.y()) < CLOSE_RADIUS_PX) {
      close_shape();
      return true;
    }
  }
  if (!cur.vertices.empty()) {
    const PointF& last = cur.vertices.back();
    // A repeated point would add an edge of no length, so the press is consumed without a vertex
    // or an undo step.
    if (std::hypot(snapped.x - last.x, snapped.y - last.y) < DUPLICATE_TOL) return true;
  }
  m._manual_save_vertex_state();
  cur.vertices.push_back(snapped);
  canvas_.repaint();
  return true;
}

bool ManualTool::move(const ToolMouse& event) {
  // The hover keeps the unsnapped pointer position in drawing coordinates.
  _manual_hover = canvas_.to_dxf(event.pos);
  canvas_.schedule_repaint(16);
  return true;
}

// ---- context menu ----

std::unique_ptr<QMenu> ManualTool::build_menu(QPointF pos) {
  CanvasModel& m = canvas_.model();
  QWidget* owner = canvas_.dialog_parent();
  auto menu = std::make_unique<QMenu>(owner);
  const std::size_t n = m._manual_current ? m._manual_current->vertices.size() : 0;
  auto add = [&](const char* text, void (ManualTool::*op)()) {
    QAction* a = menu->addAction(QString::fromUtf8(text));
    QObject::connect(a, &QAction::triggered, owner, [this, op] { (this->*op)(); });
  };
  std::shared_ptr<ManualShape> under;
  try {
    // The hit test is given the widget position as it is, not converted to drawing coordinates. If
    // it throws, the menu is still built, just without the delete entry.
    under = m.manual_shape_at(PointF{pos.x(), pos.y()});
  } catch (...) {
    under.reset();
  }
  if (under) {
    QAction* a = menu->addAction(QStringLiteral("🗑 この図形（%1）を削除").arg(qs(under->label)));
    // The action holds the shape weakly, so an open menu does not keep it alive; if the shape is
    // gone when the entry is chosen, nothing happens.
    std::weak_ptr<ManualShape> weak = under;
    QObject::connect(a, &QAction::triggered, owner, [this, weak] {
      if (auto s = weak.lock()) canvas_.model().manual_delete_shape(s);
    });
    menu->addSeparator();
  }
  if (m._manual_current && n >= 3) add("✅ 図形を閉じて確定", &ManualTool::close_shape);
  if (m._manual_current && n >= 2) add("↩ 最後の頂点を取り消す", &ManualTool::undo_vertex);
  add_separator(*menu);
  if (m._manual_current && n >= 2) add("⌒ 最後の辺をARCに変換（半径を指定）", &ManualTool::set_arc_edge);
  add_separator(*menu);
  if (!m._manual_shapes.empty()) {
    add("± 最後の図形の除外/計算対象を切り替え", &ManualTool::toggle_subtract);
    add("🗑 最後の確定図形を削除", &ManualTool::delete_last);
  }
  if (m._manual_current) {
    add_separator(*menu);
    add("✖ 作業中の図形を破棄", &ManualTool::discard_current);
  }
  // The last group may have added nothing, which would leave a separator at the bottom.
  const auto actions = menu->actions();
  if (!actions.isEmpty() && actions.back()->isSeparator()) menu->removeAction(actions.back());
  return menu;
}

void ManualTool::right_menu(QPointF pos, QPoint global_pos) {
  const std::unique_ptr<QMenu> menu = build_menu(pos);
  if (menu->actions().isEmpty()) return;
  // The menu's exec triggers the chosen entry itself.
  prompter().exec_menu(*menu, global_pos);
}

// ---- closing ----

void ManualTool::close_shape() {
  CanvasModel& m = canvas_.model();
  if (!m._manual_current || m._manual_current->vertices.size() < 3) return;
  // Taken while the shape is still the one being traced, so the history holds the state before
  // closing.
  m._manual_save_state();
  const std::shared_ptr<ManualShape> shape = m._manual_current;
  shape->closed = true;
  shape->compute_area();
  // When the computed area is practically zero, the plain polygon area of the vertices replaces
  // it. The absolute value makes the result independent of the tracing direction.
  if (shape->area < AREA_FALLBACK) shape->area = std::fabs(_precision_shoelace(shape->vertices));
  shape->group_id = m._manual_cur_grp;
  m._manual_shapes.push_back(shape);
  // The check comes before the feedback, so that a shape the user throws
  // away as implausible never becomes a learning example.
  bool kept = true;
  // The shape must already be in the list here, because declining the warning removes it from
  // there. A check that throws counts as passed, so a failure never costs the user the shape.
  try {
    kept = check_real_size(shape);
  } catch (const std::exception&) {
    kept = true;
  }
  if (kept) record_feedback(*shape, "accept");
  m._manual_current.reset();
  canvas_.manual_shapes_changed();
  canvas_.repaint();
}

// Returns true when the size is plausible or cannot be judged, and when the user chooses to
// continue. The default button is No, so confirming without reading drops the shape.
bool ManualTool::check_real_size(const std::shared_ptr<ManualShape>& shape) {
  CanvasModel& m = canvas_.model();
  if (!shape || shape->vertices.size() < 2) return true;
  const double longest = m._manual_longest_real_edge(*shape);
  const ScaleDetector::RealSizeCheck check = ScaleDetector::validate_real_size(longest, 1);
  if (check.valid) return true;
  std::string text = check.warning.value_or("") + "\n\n";
  // The longest edge is in millimetres and shown in metres: 12500 appears as 12.50m.
  text += "選択された最大辺の実寸: " + format_fixed(longest / 1000.0, 2) + "m\n";
  text += "現在の基準縮尺: 1/" + format_fixed_trimmed(m._base_scale, 6) + "\n\n";
  if (check.suggested) text += "考えられる原因: 縮尺が 1/" + std::to_string(*check.suggested) + " の可能性はありませんか？\n";
  text += "\n続行しますか？";
  const auto answer = prompter().message(QMessageBox::Warning, canvas_.dialog_parent(), QStringLiteral("⚠ 測定値チェック"),
                                         qs(text), QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer == QMessageBox::Yes) return true;
  m._manual_shapes.erase(std::remove(m._manual_shapes.begin(), m._manual_shapes.end(), shape), m._manual_shapes.end());
  return false;
}

// ---- arc edge ----

void ManualTool::set_arc_edge() {
  CanvasModel& m = canvas_.model();
  if (!m._manual_current || m._manual_current->vertices.size() < 2) return;
  const PointList& v = m._manual_current->vertices;
  const PointF p1 = v[v.size() - 2], p2 = v.back();
  const double chord = std::hypot(p2.x - p1.x, p2.y - p1.y);
  // Coinciding end points give no chord to put an arc on.
  if (chord < 1e-9) return;
  QInputDialog dialog(canvas_.dialog_parent());
  dialog.setWindowTitle(QStringLiteral("ARC辺の半径"));
  dialog.setLabelText(QStringLiteral("半径を入力してください:"));
  dialog.setInputMode(QInputDialog::DoubleInput);
  dialog.setDoubleDecimals(2);
  // No circle through both ends can have a radius below half the chord. A chord of 100 therefore
  // allows 50 to 10000.
  dialog.setDoubleRange(chord / 2.0, chord * 100.0);
  dialog.setDoubleValue(manual_arc_default_radius(chord));
  if (prompter().exec_dialog(dialog) != QDialog::Accepted) return;
  const std::optional<ArcEdge> arc = manual_arc_on_chord(p1, p2, dialog.doubleValue());
  // The dialog runs its own event loop, so the traced shape is tested again before it is used.
  if (!arc || !m._manual_current) return;
  m._manual_save_vertex_state();
  const int n = static_cast<int>(m._manual_current->vertices.size());
  // The edge is keyed by its two vertex indices: with four vertices, the last edge is {2, 3}.
  m._manual_current->arc_edges.set({n - 2, n - 1}, *arc);
  m._manual_current->compute_area();
  canvas_.repaint();
}

// ---- small operations ----

void ManualTool::undo_vertex() {
  CanvasModel& m = canvas_.model();
  if (!m._manual_current || m._manual_current->vertices.empty()) return;
  m._manual_save_vertex_state();
  ManualShape& cur = *m._manual_current;
  cur.vertices.pop_back();
  const int n = static_cast<int>(cur.vertices.size());
  // Arcs that refer to the removed vertex must go with it, or their keys would point past the end.
  // With four vertices, removing the last leaves n = 3, so the arc on {2, 3} is dropped and the
  // one on {1, 2} stays. The keys are collected first so that the map is not changed while it is
  // iterated.
  std::vector<EdgeKey> gone;
  for (const auto& [edge, arc] : cur.arc_edges) {
    if (std::max(edge.first, edge.second) >= n) gone.push_back(edge);
  }
  for (const EdgeKey& e : gone) cur.arc_edges.erase(e);
  canvas_.repaint();
}

void ManualTool::discard_current() {
  CanvasModel& m = canvas_.model();
  if (!m._manual_current) return;
  m._manual_save_state();
  m._manual_current.reset();
  canvas_.repaint();
}

void ManualTool::toggle_subtract() {
  CanvasModel& m = canvas_.model();
  if (m._manual_shapes.empty() || !m._manual_shapes.back()) return;
  m._manual_save_state();
  m._manual_shapes.back()->subtract = !m._manual_shapes.back()->subtract;
  canvas_.manual_shapes_changed();
  canvas_.repaint();
}

void ManualTool::delete_last() {
  CanvasModel& m = canvas_.model();
  if (m._manual_shapes.empty()) return;
  m._manual_save_state();
  // Feedback needs the shape's vertices and area, so it is recorded before the shape leaves the
  // list.
  if (m._manual_shapes.back()) record_feedback(*m._manual_shapes.back(), "reject");
  m._manual_shapes.pop_back();
  canvas_.manual_shapes_changed();
  canvas_.repaint();
}

// Does nothing while no shape is confirmed, even if one is being traced. Otherwise the traced
// shape is dropped too, and one snapshot covers the whole clearing.
void ManualTool::clear_all(bool confirm) {
  CanvasModel& m = canvas_.model();
  if (m._manual_shapes.empty()) return;
  if (confirm) {
    const QString text = QStringLiteral("手動計測図形（%1個）を全て削除しますか？").arg(m._manual_shapes.size());
    const auto answer = prompter().message(QMessageBox::Question, canvas_.dialog_parent(),
                                           QStringLiteral("手動計測クリア"), text, QMessageBox::Yes | QMessageBox::No,
                                           QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
  }
  m._manual_save_state();
  for (const auto& s : m._manual_shapes) {
    if (s) record_feedback(*s, "reject");
  }
  m._manual_shapes.clear();
  m._manual_current.reset();
  canvas_.manual_shapes_changed();
  canvas_.repaint();
}

void ManualTool::escape() {
  CanvasModel& m = canvas_.model();
  if (_manual_split_first) {
    _manual_split_first.reset();
    canvas_.status(QStringLiteral("線で分ける: 1 点目を取り消しました"), 3000);
    canvas_.repaint();
    return;
  }
  // The first Esc empties the shape but keeps the object; the next one finds no vertices and drops
  // it. The arcs are cleared along with the vertices because their keys are vertex indices.
  if (m._manual_current && !m._manual_current->vertices.empty()) {
    m._manual_save_state();
    m._manual_current->vertices.clear();
    m._manual_current->arc_edges = ArcEdgeMap{};
  } else {
    m._manual_current.reset();
  }
  canvas_.repaint();
}

// ---- the panel's delete and split switches ----

void ManualTool::delete_click(QPointF pos) {
  CanvasModel& m = canvas_.model();
  const std::shared_ptr<ManualShape> shape = m.manual_shape_at(PointF{pos.x(), pos.y()});
  if (!shape) {
    canvas_.status(QStringLiteral("🗑 削除モード: クリック位置に手動計測の図形がありません（消したい図形の内側をクリック）"), 4000);
    canvas_.repaint();
    return;
  }
  // The label is copied before the deletion because the message afterwards still needs it.
  const QString label = QString::fromStdString(shape->label);
  if (m.manual_delete_shape(shape)) {
    canvas_.status(QStringLiteral("🗑 削除モード: 図形 %1 を削除しました（戻る/Ctrl+Z で復元）。続けてクリックで削除").arg(label),
                   4000);
  }
}

void ManualTool::split_click(PointF pt) {
  if (!_manual_split_first) {
    _manual_split_first = pt;
    canvas_.status(QStringLiteral("✂ 線で分ける: 2 点目をクリック（図形を端から端まで横切るように）。Esc で取消し"), 5000);
    canvas_.repaint();
    return;
  }
  const PointF first = *_manual_split_first;
  // Cleared before the split runs, so whatever the result, the next click starts a new line.
  _manual_split_first.reset();
  const int n = canvas_.model().manual_split_by_line(first, pt);
  if (n > 0) {
    canvas_.status(QStringLiteral("✂ 線で分ける: %1 個の図形を分けました（戻る/Ctrl+Z で元に戻せます）").arg(n), 5000);
  } else {
    canvas_.status(QStringLiteral("✂ 線で分ける: 線が図形を端から端まで横切っていません（何も変えていません）"), 5000);
  }
  canvas_.repaint();
}

ManualShapeList ManualTool::paste_at_cursor() {
  // Stays empty when the pointer is outside the canvas or its position cannot be read; the paste
  // then keeps the original position, and the message says which of the two happened.
  std::optional<PointF> at;
  try {
    const QPoint local = canvas_.pointer().toPoint();
    if (QRect(QPoint(0, 0), canvas_.size()).contains(local)) at = canvas_.to_dxf(QPointF(local));
  } catch (...) {
    at.reset();
  }
  ManualShapeList added = canvas_.model().paste_measurements(at);
  if (!added.empty()) {
    canvas_.status(QStringLiteral("📋 %1 個の図形を手動計測に貼り付けました（%2・戻る/Ctrl+Z で取消し）")
                       .arg(added.size())
                       .arg(at ? QStringLiteral("マウスの位置") : QStringLiteral("元と同じ位置")),
                   5000);
  } else {
    canvas_.status(QStringLiteral("📋 貼り付ける図形がありません（先に Ctrl+C で図形の形をコピー）"), 5000);
  }
  return added;
}

// ---- learning feedback ----

void ManualTool::record_feedback(const ManualShape& shape, const std::string& label) {
  if (!shape.closed || shape.vertices.size() < 3) return;
  const CanvasModel& m = canvas_.model();
  try {
    // The feature code works on drawing entities, so the shape is wrapped in a temporary polyline
    // that is never added to the drawing. Its id is the base plus the shape id: shape 7 becomes
    // 1000007.
    DrawingEntity ent("LWPOLYLINE", MANUAL_ENTITY_ID_BASE + shape.shape_id);
    ent.points = shape.vertices;
    ent.area = shape.area;
    ent.centroid = mean_point(shape.vertices);
    ent.layer.clear();
    ent.is_composed = false;

    // Only undeleted texts are collected; they feed both the drawing type detection and the
    // features.
    EntityList texts;
    for (const EntityPtr& e : m.entities) {
      if (e && !e->deleted && (e->entity_type == "TEXT" || e->entity_type == "MTEXT")) texts.push_back(e);
    }
    CanvasHost* host = canvas_.host();
    const std::string path = host ? host->canvas_drawing_path().toStdString() : std::string();
    const std::string drawing_type = detect_drawing_type_local(path, &texts);
    const double s = m._learn_scale(&ent);
    const std::optional<CandidateFeatures> features =
        compute_extended_features(ent, &texts, &m.entities, drawing_type, s);
    // Without features there is nothing to learn from, so no record is written.
    if (!features) return;

    FeedbackWrite w;
    w.entity_id = ent.entity_id;
    w.label = label;
    w.features = *features;
    w.dxf_hash = host ? host->canvas_drawing_hash().toStdString() : std::string();
    w.purpose = m._measure_purpose.empty() ? "unspecified" : m._measure_purpose;
    w.source = "manual";
    // Only accepted shapes carry a template; a rejected one is written with its features and label
    // alone.
    if (label == "accept") {
      w.shape_template = template_of_shape(shape.vertices, shape.area, s, w.purpose, MANUAL_TEMPLATE_WEIGHT, "manual");
    }
    canvas_.write_learning(w);
  } catch (...) {
    // Learning is best effort: the user's operation goes on.
  }
}

}  // namespace korvane
