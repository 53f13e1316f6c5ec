/*
 * Handles text notes on the canvas, from placing and dragging to painting and history, working on
 * the model's list while the tool itself keeps only the drag. A left press grabs the note under it
 * or asks for a text and places one; moves then shift the grabbed note, and ending the drag
 * reports a change. Placing, menu edits and deleting push a snapshot before they touch the list,
 * and undo and redo trade such snapshots between two stacks. Deleted notes stay in the list with a
 * flag, so code that walks it for live notes must check that flag.
 */
#include "ui/canvas/tools/text_tool.h"

#include "core/canvas/annotation_undo.h"
#include "core/learning/learning_vocabulary.h"
#include "ui/window/prompter.h"

#include <QAction>
#include <QFont>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

namespace korvane {

namespace {

constexpr std::size_t kRecentTexts = 8;
constexpr std::size_t kKeywordTexts = 60;

// Both hit_box and paint_notes measure with this font, so the clickable box fits the painted text.
// The size is held at 1 or more because Qt does not accept a point size of zero or less.
QFont note_font(const TextAnnotation& note) {
  QFont font(QStringLiteral("Arial"));
  font.setPointSize(std::max(1, note.font_size));
  font.setBold(note.bold);
  return font;
}

// The list of the placing dialog: an empty entry, recent note texts
// (newest first) and the room keywords not listed yet, shortest first.
QStringList placing_choices(const AnnotationList& notes) {
  QStringList out{QString()};
  std::set<QString> seen;
  // Goes from the newest note back and stops at eight different texts; repeats use up no place, so
  // notes A, B, A offer A, B. Notes flagged deleted still lend their text.
  for (auto it = notes.rbegin(); it != notes.rend() && seen.size() < kRecentTexts; ++it) {
    const QString t = QString::fromStdString((*it)->text).trimmed();
    if (t.isEmpty() || !seen.insert(t).second) continue;
    out << t;
  }
  std::vector<QString> keywords;
  for (const std::string_view k : ROOM_KEYWORDS) {
    const QString t = QString::fromUtf8(k.data(), static_cast<qsizetype>(k.size()));
    if (!seen.count(t)) keywords.push_back(t);
  }
  // Equal lengths are ordered by the text itself, which puts identical keywords side by side; the
  // unique call below removes only neighbours.
  std::sort(keywords.begin(), keywords.end(), [](const QString& a, const QString& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  keywords.erase(std::unique(keywords.begin(), keywords.end()), keywords.end());
  for (std::size_t i = 0; i < keywords.size() && i < kKeywordTexts; ++i) out << keywords[i];
  return out;
}

}  // namespace


bool TextTool::press(const ToolMouse& event) {
  press_at(event.pos, event.button, event.global);
  return true;
}

bool TextTool::move(const ToolMouse& event) {
  drag_to(event.pos);
  return true;
}

bool TextTool::release(const ToolMouse&) {
  end_drag();
  return true;
}

bool TextTool::double_click(const ToolMouse& event) {
  if (event.button != Qt::LeftButton) return false;
  auto note = hit(event.pos);
  if (!note) return false;
  edit(note);
  return true;
}

// Clears the selection only; a drag under way goes on.
void TextTool::escape() {
  canvas_.model()._ann_selected.reset();
  canvas_.repaint();
}

void TextTool::cancel() {
  // The note stays where the drag left it, and a move is reported.
  end_drag();
  _ann_drag_offset = PointF{0.0, 0.0};
}

// Clears the drag directly, since end_drag would report a move.
void TextTool::new_drawing() {
  _ann_drag.reset();
  _ann_drag_moved = false;
  _ann_drag_offset = PointF{0.0, 0.0};
}

// The note's position is the left end of the text's baseline, so the box reaches up from it. A 50
// × 16 text at screen point (100, 200) gives a box from (96, 180) to (158, 208), a little larger
// than the painted background so that it is easier to hit.
QRectF TextTool::hit_box(const TextAnnotation& note) const {
  const CanvasModel& m = canvas_.model();
  const QFontMetricsF fm(note_font(note));
  const QRectF br = fm.boundingRect(QString::fromStdString(note.text));
  const PointF s = m._to_screen(note.x, note.y);
  return QRectF(s.x - 4, s.y - br.height() - 4, br.width() + 12, br.height() + 12);
}

std::shared_ptr<TextAnnotation> TextTool::hit(QPointF pos) const {
  const CanvasModel& m = canvas_.model();
  // Walks backwards because paint_notes draws forwards: where notes overlap, the one painted on
  // top is hit.
  for (auto it = m._annotations.rbegin(); it != m._annotations.rend(); ++it) {
    if (!*it || (*it)->deleted) continue;
    if (hit_box(**it).contains(pos)) return *it;
  }
  return nullptr;
}

void TextTool::paint_notes(QPainter& painter) {
  CanvasModel& m = canvas_.model();
  const bool output = m._is_output_render();
  for (const auto& note : m._annotations) {
    if (!note || note->deleted) continue;
    painter.save();
    // One note that throws is logged and left out while the rest are still painted. The restore
    // after the catch keeps the painter's save stack level in both cases.
    try {
      const QFont font = note_font(*note);
      const QString text = QString::fromStdString(note->text);
      const QRectF br = QFontMetricsF(font).boundingRect(text);
      const double w = br.width(), h = br.height();
      const PointF sp = m._to_screen(note->x, note->y);
      // The background sits on whole pixels, while the text itself is drawn at the exact position.
      const double sx = std::trunc(sp.x), sy = std::trunc(sp.y);
      const bool selected = note == m._ann_selected;
      painter.setPen(Qt::NoPen);
      painter.setBrush(selected ? QColor(60, 60, 120, 200) : QColor(30, 30, 30, 180));
      painter.drawRect(QRectF(sx - 2, sy - h, w + 6, h + 4));
      if (selected && !output) {
        QPen outline(QColor(100, 200, 255));
        outline.setWidthF(2.0);
        painter.setPen(outline);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(sx - 3, sy - h - 1, w + 8, h + 6));
      }
      painter.setFont(font);
      painter.setPen(QColor(note->color.r, note->color.g, note->color.b));
      painter.drawText(QPointF(sp.x, sp.y), text);
      // The dot marks the note's anchor for editing, so it shows only in text mode and stays out
      // of output images.
      if (m.app_mode == AppMode::TEXT && !output) {
        painter.setPen(QPen(QColor(200, 200, 100), 1.0));
        painter.setBrush(QColor(200, 200, 100, 120));
        painter.drawEllipse(QPointF(sp.x, sp.y), 5.0, 5.0);
      }
    } catch (const std::exception& e) {
      qWarning("text note not painted: %s", e.what());
    }
    painter.restore();
  }
}

void TextTool::press_at(QPointF pos, Qt::MouseButton button, QPoint global_pos) {
  CanvasModel& m = canvas_.model();
  if (button == Qt::RightButton) {
    right_menu(pos, global_pos);
    return;
  }
  if (button != Qt::LeftButton) return;
  const PointF d = m._to_dxf(pos.x(), pos.y());
  if (auto note = hit(pos)) {
    m._ann_selected = note;
    _ann_drag = note;
    // The offset keeps the note from jumping to the pointer. A note at (100, 50) grabbed at (103,
    // 52) stores (-3, -2), and drag_to adds that to each new pointer position.
    _ann_drag_offset = PointF{note->x - d.x, note->y - d.y};
    canvas_.repaint();
    return;
  }
  std::optional<QString> answer;
  try {
    QString typed;
    const QStringList items = placing_choices(m._annotations);
    const std::optional<int> pick =
        prompter().item_choice(canvas_.dialog_parent(), QStringLiteral("テキスト注記"),
                               QStringLiteral("注記テキスト（候補から選択 / 自由入力可）:"), items, 0, true, &typed);
    // An index outside the list stands for free input, and the typed text is used. No pick at all
    // leaves the answer empty.
    if (pick) answer = *pick >= 0 && *pick < items.size() ? items[*pick] : typed;
  } catch (const std::exception&) {
    // If the choice dialog throws, a plain text prompt takes its place, so a note can still be
    // entered.
    answer = prompter().text_input(canvas_.dialog_parent(), QStringLiteral("テキスト注記"), QStringLiteral("注記テキストを入力:"), {});
  }
  const QString text = answer ? answer->trimmed() : QString();
  // A cancelled dialog, blanks only and the empty first entry of the list all end here without a
  // note or an undo step.
  if (!text.isEmpty()) {
    // Must run before the note joins the list: the snapshot then lacks it, and undo flags it
    // deleted.
    save_state();
    auto note = std::make_shared<TextAnnotation>(m._ann_next_id++, d.x, d.y, text.toStdString());
    m._annotations.push_back(note);
    m._ann_selected = note;
    _ann_drag = note;
    _ann_drag_offset = PointF{0.0, 0.0};
    canvas_.annotations_changed();
  }
  canvas_.repaint();
}

void TextTool::drag_to(QPointF pos) {
  CanvasModel& m = canvas_.model();
  if (!_ann_drag) return;
  const PointF d = m._to_dxf(pos.x(), pos.y());
  const double nx = d.x + _ann_drag_offset.x, ny = d.y + _ann_drag_offset.y;
  // A move event that leaves the position unchanged returns before the moved flag is raised, so it
  // alone does not cause a report.
  if (nx == _ann_drag->x && ny == _ann_drag->y) return;
  _ann_drag_moved = true;
  // Only the note moves: the cached drawing layer is shown under it.
  const QRect before = hit_box(*_ann_drag).toAlignedRect().adjusted(-4, -4, 4, 4);
  // The old box had to be taken before this, as hit_box reads the note's present position. Both
  // boxes are passed on so that the place left behind is redrawn too.
  _ann_drag->x = nx;
  _ann_drag->y = ny;
  canvas_.update_overlay(before, hit_box(*_ann_drag).toAlignedRect().adjusted(-4, -4, 4, 4));
}

void TextTool::end_drag() {
  // A drag that moved a note changes what the project holds: tell the
  // window so the unsaved flag goes up.
  const bool moved = _ann_drag && _ann_drag_moved;
  // The drag is cleared before the report, so anything run by annotations_changed finds no drag
  // under way.
  _ann_drag.reset();
  _ann_drag_moved = false;
  if (moved) canvas_.annotations_changed();
}

void TextTool::right_menu(QPointF pos, QPoint global_pos) {
  const auto note = hit(pos);
  QMenu menu(canvas_.dialog_parent());
  if (!note) {
    prompter().exec_menu(menu, global_pos);
    return;
  }
  QAction* retext = menu.addAction(QStringLiteral("✏ テキストを編集"));
  QAction* size = menu.addAction(QStringLiteral("🔠 フォントサイズ変更"));
  QAction* colour = menu.addAction(QStringLiteral("🎨 色を変更"));
  QAction* bold = menu.addAction(QStringLiteral("B 太字 ON/OFF"));
  menu.addSeparator();
  QAction* del = menu.addAction(QStringLiteral("🗑 この注記を削除"));
  QAction* chosen = prompter().exec_menu(menu, global_pos);
  // A null choice matches none of the actions, so nothing changes.
  if (chosen == retext) edit(note);
  else if (chosen == size) font_size(note);
  else if (chosen == colour) color(note);
  else if (chosen == bold) toggle_bold(note);
  else if (chosen == del) delete_note(note);
}

void TextTool::edit(const std::shared_ptr<TextAnnotation>& note) {
  if (!note) return;
  const auto answer = prompter().text_input(canvas_.dialog_parent(), QStringLiteral("テキスト編集"), QStringLiteral("新しいテキスト:"),
                                            QString::fromStdString(note->text));
  // A blank answer counts as a cancel, so a note cannot be emptied here. Returning before
  // save_state also keeps a useless step out of the history.
  if (!answer || answer->trimmed().isEmpty()) return;
  save_state();
  note->text = answer->trimmed().toStdString();
  canvas_.annotations_changed();
  canvas_.repaint();
}

void TextTool::font_size(const std::shared_ptr<TextAnnotation>& note) {
  if (!note) return;
  const auto size =
      prompter().int_input(canvas_.dialog_parent(), QStringLiteral("フォントサイズ"), QStringLiteral("サイズ(px):"), note->font_size, 6, 72);
  if (!size) return;
  save_state();
  // Holds the range whatever the prompt returns: 100 would be stored as 72.
  note->font_size = std::clamp(*size, 6, 72);
  canvas_.annotations_changed();
  canvas_.repaint();
}

void TextTool::color(const std::shared_ptr<TextAnnotation>& note) {
  if (!note) return;
  const auto c = prompter().color_choice(canvas_.dialog_parent(), QColor(note->color.r, note->color.g, note->color.b),
                                         QStringLiteral("注記の色"));
  if (!c || !c->isValid()) return;
  save_state();
  note->color = Color{c->red(), c->green(), c->blue()};
  canvas_.annotations_changed();
  canvas_.repaint();
}

void TextTool::toggle_bold(const std::shared_ptr<TextAnnotation>& note) {
  if (!note) return;
  save_state();
  note->bold = !note->bold;
  canvas_.annotations_changed();
  canvas_.repaint();
}

// The note is only flagged, so undo can bring back the same object. Selection and drag let go of
// it, or later moves would still shift a deleted note.
void TextTool::delete_note(const std::shared_ptr<TextAnnotation>& note) {
  CanvasModel& m = canvas_.model();
  if (!note) return;
  save_state();
  note->deleted = true;
  if (m._ann_selected == note) m._ann_selected.reset();
  if (_ann_drag == note) _ann_drag.reset();
  canvas_.annotations_changed();
  canvas_.repaint();
}

void TextTool::clear_all() {
  CanvasModel& m = canvas_.model();
  // Only live notes are counted; with none left there is no question and no undo step.
  const auto live = std::count_if(m._annotations.begin(), m._annotations.end(),
                                  [](const auto& n) { return n && !n->deleted; });
  if (live == 0) return;
  const QString text = QStringLiteral("テキスト注記（") + QString::number(live) + QStringLiteral("件）を全て削除しますか？");
  if (prompter().question(canvas_.dialog_parent(), QStringLiteral("注記クリア"), text, QMessageBox::Yes | QMessageBox::No,
                          QMessageBox::No) != QMessageBox::Yes) {
    return;
  }
  // One snapshot covers the whole list, so a single undo brings all the cleared notes back.
  save_state();
  for (const auto& n : m._annotations) {
    if (n) n->deleted = true;
  }
  m._ann_selected.reset();
  _ann_drag.reset();
  canvas_.annotations_changed();
  canvas_.repaint();
}

// Copies values rather than pointers, so later edits to a note do not reach a stored state.
// Deleted notes are recorded with their flag.
AnnotationUndoState TextTool::snapshot() const {
  const CanvasModel& m = canvas_.model();
  AnnotationUndoState s;
  s.notes.reserve(m._annotations.size());
  for (const auto& n : m._annotations) {
    if (!n) continue;
    s.notes.push_back({n->ann_id, n->x, n->y, n->text, n->font_size, n->bold, n->color.r, n->color.g, n->color.b,
                       n->deleted});
  }
  return s;
}

// Call this before a change, since it stores the list as it stands. The limit is at least 1 even
// if the model's maximum is zero or less; with a limit of 3, a fourth push drops the oldest step.
// Redo is emptied because its states follow from a course the new change leaves.
void TextTool::save_state() {
  CanvasModel& m = canvas_.model();
  m._ann_undo_stack.push_back(std::make_shared<AnnotationUndoState>(snapshot()));
  const auto cap = static_cast<std::size_t>(std::max(1, m._ann_undo_max));
  if (m._ann_undo_stack.size() > cap) m._ann_undo_stack.erase(m._ann_undo_stack.begin());
  m._ann_redo_stack.clear();
}

// Matches notes by id and updates them in place, so pointers held elsewhere stay good; an id not
// found is created anew. Notes the snapshot does not know are flagged deleted, not removed. If
// note 3 was placed after the snapshot, undo flags it, and the redo snapshot, which holds it as
// live, clears the flag again.
void TextTool::restore_snapshot(const AnnotationUndoState& snapshot) {
  CanvasModel& m = canvas_.model();
  std::unordered_set<long long> ids;
  for (const AnnotationRecord& r : snapshot.notes) {
    ids.insert(r.id);
    auto it = std::find_if(m._annotations.begin(), m._annotations.end(),
                           [&](const auto& n) { return n && n->ann_id == r.id; });
    std::shared_ptr<TextAnnotation> note;
    if (it != m._annotations.end()) {
      note = *it;
      note->x = r.x;
      note->y = r.y;
      note->text = r.text;
    } else {
      note = std::make_shared<TextAnnotation>(r.id, r.x, r.y, r.text);
      m._annotations.push_back(note);
    }
    note->font_size = r.font_size;
    note->bold = r.bold;
    note->deleted = r.deleted;
    note->color = Color{r.color_r, r.color_g, r.color_b};
  }
  long long max_id = -1;
  for (const auto& n : m._annotations) {
    if (!n) continue;
    if (!ids.count(n->ann_id)) n->deleted = true;
    max_id = std::max(max_id, n->ann_id);
  }
  m._ann_selected.reset();
  _ann_drag.reset();
  // Deleted notes count towards the largest id: 1, 2 and a flagged 3 give 4 next, so no id in the
  // list is used twice. An empty list starts at 0.
  m._ann_next_id = max_id + 1;
  canvas_.annotations_changed();
  canvas_.repaint();
}

void TextTool::undo() {
  CanvasModel& m = canvas_.model();
  if (m._ann_undo_stack.empty()) return;
  // The present state goes to redo first, since restore_snapshot overwrites it.
  m._ann_redo_stack.push_back(std::make_shared<AnnotationUndoState>(snapshot()));
  const auto top = m._ann_undo_stack.back();
  m._ann_undo_stack.pop_back();
  restore_snapshot(*top);
}

void TextTool::redo() {
  CanvasModel& m = canvas_.model();
  if (m._ann_redo_stack.empty()) return;
  // Pushed by hand because save_state would empty the redo stack that is about to be read.
  m._ann_undo_stack.push_back(std::make_shared<AnnotationUndoState>(snapshot()));
  const auto top = m._ann_redo_stack.back();
  m._ann_redo_stack.pop_back();
  restore_snapshot(*top);
}

}  // namespace korvane
