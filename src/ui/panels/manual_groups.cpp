// The manual group operations behind the manual panel's group row: switch,
// create, rename, reorder, exclude and restore a group's shapes, the deduct
// states, moving shapes to another group, deleting a group with its
// shapes, refilling the group combo; and the manual table's context menu.
// Groups live on the canvas (`_manual_groups`); a shape names its group by
// position (`group_id`). Reorder and delete are undoable with the groups.
#include "ui/panels/manual_panel.h"

#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/measure/group_operations.h"
#include "ui/canvas/drawing_view.h"
#include "ui/dialogs/check_list_dialog.h"
#include "ui/dialogs/group_deduct_dialog.h"
#include "ui/window/features/window_services.h"
#include "ui/window/prompter.h"

#include <QComboBox>
#include <QMenu>
#include <QSignalBlocker>
#include <QTableWidget>

#include <algorithm>
#include <exception>

namespace korvane {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The sign is tested before the cast, since a negative position would turn into a huge size_t.
bool valid_group(const DrawingView& v, int pos) {
  return pos >= 0 && static_cast<std::size_t>(pos) < v._manual_groups.size();
}

}  // namespace

void ManualPanel::_rebuild_manual_grp_combo() {
  if (!_w._manual_grp_combo) return;
  // Clearing and refilling changes the combo's index. Unblocked, those signals could switch the
  // current group before it is read below.
  const QSignalBlocker block(_w._manual_grp_combo);
  _w._manual_grp_combo->clear();
  for (const ManualGroup& g : view()._manual_groups) _w._manual_grp_combo->addItem(qs(g.name));
  const int cur = view()._manual_cur_grp;
  // A current position outside the list is not forced on the combo, which then stays on its first
  // item.
  if (cur >= 0 && cur < _w._manual_grp_combo->count()) _w._manual_grp_combo->setCurrentIndex(cur);
}

// Positions outside the list are ignored, such as the -1 a combo reports when it is empty, so the
// current group stays as it was.
void ManualPanel::_manual_switch_grp(int position) {
  if (valid_group(view(), position)) view()._manual_cur_grp = position;
}

void ManualPanel::_manual_new_grp() {
  DrawingView& v = view();
  // The id comes from a counter that only goes up here, while the name comes from the number of
  // groups: with two groups present the new one gets the prefix and 3. Shapes refer to the
  // position, not to this id.
  const long long id = ++v._manual_grp_counter;
  ManualGroup g;
  g.id = id;
  g.name = std::string(DEFAULT_GROUP_PREFIX) + std::to_string(v._manual_groups.size() + 1);
  // The group must be in the list before the combo selects it, because _manual_switch_grp refuses
  // positions that don't exist yet.
  v._manual_groups.push_back(g);
  if (_w._manual_grp_combo) {
    _w._manual_grp_combo->addItem(qs(g.name));
    _w._manual_grp_combo->setCurrentIndex(_w._manual_grp_combo->count() - 1);  // switches to it
  } else {
    v._manual_cur_grp = static_cast<int>(v._manual_groups.size()) - 1;
  }
  _window.window_mark_changed();
}

void ManualPanel::_manual_rename_grp() {
  DrawingView& v = view();
  const int cur = v._manual_cur_grp;
  if (!valid_group(v, cur)) return;
  ManualGroup& g = v._manual_groups[static_cast<std::size_t>(cur)];
  const std::optional<QString> typed =
      prompter().text_input(_window.window_widget(), QStringLiteral("グループ名変更"), QStringLiteral("新しい名前:"), qs(g.name));
  if (!typed) return;
  // A name of blanks only counts as no name, and the old one stays.
  const QString name = typed->trimmed();
  if (name.isEmpty()) return;
  g.name = name.toStdString();
  if (_w._manual_grp_combo && cur < _w._manual_grp_combo->count()) _w._manual_grp_combo->setItemText(cur, name);
  _on_manual_changed(v._manual_shapes);
  _window.window_mark_changed();
}

// A negative delta moves the current group up, a positive one down. At either end the target
// position does not exist, for example -1 for the first group, and nothing happens.
void ManualPanel::_manual_reorder_grp(int delta) {
  DrawingView& v = view();
  const int i = v._manual_cur_grp;
  const int j = i + delta;
  if (!valid_group(v, i) || !valid_group(v, j)) return;
  v._manual_save_state(true);
  std::swap(v._manual_groups[static_cast<std::size_t>(i)], v._manual_groups[static_cast<std::size_t>(j)]);
  // Shapes name their group by position, so they have to follow the swap. The else matters: with
  // two separate tests a shape just moved from i to j would be moved straight back.
  for (const auto& s : v._manual_shapes) {
    if (!s) continue;
    if (s->group_id == i) s->group_id = j;
    else if (s->group_id == j) s->group_id = i;
  }
  // The current group stays the one that was moved. This is set before the combo is rebuilt, which
  // selects this position.
  v._manual_cur_grp = j;
  _rebuild_manual_grp_combo();
  _on_manual_changed(v._manual_shapes);
  v._schedule_update();
  _window.window_mark_changed();
  _window.window_status(QStringLiteral("グループ「") + qs(v._manual_groups[static_cast<std::size_t>(j)].name) + QStringLiteral("」を") +
                 (delta < 0 ? QStringLiteral("上") : QStringLiteral("下")) + QStringLiteral("へ移動"));
}

// Excludes the current group's shapes by setting their subtract flag; the shapes themselves stay
// in the list.
void ManualPanel::_manual_grp_deselect() {
  DrawingView& v = view();
  const int cur = v._manual_cur_grp;
  if (!valid_group(v, cur)) return;
  // Only a change is worth an undo step.
  const auto count = std::count_if(v._manual_shapes.begin(), v._manual_shapes.end(),
                                   [cur](const auto& s) { return s && s->group_id == cur && !s->subtract; });
  if (count == 0) {
    _window.window_status(QStringLiteral("このグループに除外対象の図形はありません"));
    return;
  }
  // One step covers the whole group, so a single undo brings all its shapes back.
  v._manual_save_state();
  for (const auto& s : v._manual_shapes) {
    if (s && s->group_id == cur) s->subtract = true;
  }
  emit v.manualShapesChanged(v._manual_shapes);
  v._schedule_update();
  _window.window_status(QStringLiteral("📌 ") + qs(v._manual_groups[static_cast<std::size_t>(cur)].name) + QStringLiteral(": ") +
                 QString::number(count) + QStringLiteral("個を一括除外"));
}

// The reverse of _manual_grp_deselect: it counts the excluded shapes, takes one undo step and
// clears their flag.
void ManualPanel::_manual_grp_restore() {
  DrawingView& v = view();
  const int cur = v._manual_cur_grp;
  if (!valid_group(v, cur)) return;
  // Only a change is worth an undo step.
  const auto count = std::count_if(v._manual_shapes.begin(), v._manual_shapes.end(),
                                   [cur](const auto& s) { return s && s->group_id == cur && s->subtract; });
  if (count == 0) {
    _window.window_status(QStringLiteral("このグループに除外中の図形はありません"));
    return;
  }
  v._manual_save_state();
  for (const auto& s : v._manual_shapes) {
    if (s && s->group_id == cur) s->subtract = false;
  }
  emit v.manualShapesChanged(v._manual_shapes);
  v._schedule_update();
  _window.window_status(QStringLiteral("📌 ") + qs(v._manual_groups[static_cast<std::size_t>(cur)].name) + QStringLiteral(": ") +
                 QString::number(count) + QStringLiteral("個を復旧"));
}

void ManualPanel::_manual_toggle_grp_deduct() {
  DrawingView& v = view();
  if (v._manual_groups.empty()) {
    prompter().information(_window.window_widget(), QStringLiteral("差引(−)"), QStringLiteral("グループがありません。"));
    return;
  }
  // An empty result is a cancel; otherwise the chosen states are applied at once, and each
  // resulting text describes one change.
  const std::optional<std::map<int, bool>> states = _choose_group_deduct_states(_window.window_widget(), v._manual_groups);
  if (!states) return;
  const std::vector<std::string> changes = _apply_group_deduct_states(v._manual_groups, *states);
  // Confirming without a difference ends here, before the change mark and the table refresh.
  if (changes.empty()) {
    _window.window_status(QStringLiteral("差引(−)/算入(＋)の変更はありません"));
    return;
  }
  _on_manual_changed(v._manual_shapes);
  v._schedule_update();
  _window.window_mark_changed();
  QStringList texts;
  for (const std::string& c : changes) texts << qs(c);
  _window.window_status(QStringLiteral("✅ ") + texts.join(QStringLiteral("・")) + QStringLiteral(" に設定（差引=総合計から減算）"));
}

void ManualPanel::_manual_move_to_grp() {
  DrawingView& v = view();
  // With a single group there is nowhere to move a shape to.
  if (v._manual_groups.size() < 2) {
    prompter().information(_window.window_widget(), QStringLiteral("グループ変更"),
                           QStringLiteral("移動先のグループが必要です。\n先に「➕」で新規グループを作成してください。"));
    return;
  }
  // Closed shapes of all groups are offered, not just those of the current one, which is why each
  // entry names its group.
  std::vector<std::shared_ptr<ManualShape>> candidates;
  for (const auto& s : v._manual_shapes) {
    if (s && s->closed) candidates.push_back(s);
  }
  if (candidates.empty()) {
    prompter().information(_window.window_widget(), QStringLiteral("グループ変更"), QStringLiteral("このグループに図形がありません。"));
    return;
  }
  QStringList items;
  for (const auto& s : candidates) {
    // A shape whose position matches no group is still listed, with ? for the group name.
    const QString group = valid_group(v, s->group_id) ? qs(v._manual_groups[static_cast<std::size_t>(s->group_id)].name)
                                                      : QStringLiteral("?");
    double m2 = 0.0;
    try {
      m2 = v.get_manual_shape_area_m2(*s);
    } catch (const std::exception&) {
      // If the canvas can't work out the area, the shape's own value is divided by a million, mm²
      // to m²: 2'500'000 becomes 2.5.
      m2 = s->area / 1'000'000.0;
    }
    items << QStringLiteral("[") + group + QStringLiteral("] ") + qs(s->label) + QStringLiteral("(") +
                 QString::number(s->shape_id + 1) + QStringLiteral(")  (") +
                 qs(format_area(m2, AREA_DETAIL_DP, _sources.list_rounding_mode())) + QStringLiteral(" m²)");
  }
  const std::optional<std::vector<int>> picked = choose_checked_items(
      _window.window_widget(), QStringLiteral("グループ変更 — 図形選択"), QStringLiteral("移動する図形を選択してください:"), items);
  if (!picked) return;
  std::vector<std::shared_ptr<ManualShape>> ticked;
  // The entries were built in the order of candidates, so a ticked index points straight at its
  // shape. Both loops must keep the same order.
  for (const int k : *picked) ticked.push_back(candidates[static_cast<std::size_t>(k)]);
  if (ticked.empty()) return;

  QStringList entries;
  for (std::size_t i = 0; i < v._manual_groups.size(); ++i) {
    entries << QString::number(i) + QStringLiteral(": ") + qs(v._manual_groups[i].name);
  }
  const std::optional<int> choice =
      prompter().item_choice(_window.window_widget(), QStringLiteral("グループ変更"),
                             QString::number(ticked.size()) + QStringLiteral("個の図形の移動先:"), entries, 0, false);
  if (!choice || *choice < 0 || *choice >= entries.size()) return;
  const QString entry = entries[*choice];
  bool ok = false;
  // The target is the number before the first colon, so colons in a group name don't disturb it.
  const int target = entry.section(QLatin1Char(':'), 0, 0).toInt(&ok);
  if (!ok || !valid_group(v, target)) return;

  // Taken only when shapes and target are settled, so cancelling either dialog leaves no undo
  // step, and the whole move is undone at once.
  v._manual_save_state();
  for (const auto& s : ticked) {
    if (s->group_id != target) s->group_id = target;
  }
  emit v.manualShapesChanged(v._manual_shapes);
  v._schedule_update();
  _window.window_status(QStringLiteral("✅ ") + QString::number(ticked.size()) + QStringLiteral("個の図形を「") + entry +
                 QStringLiteral("」に移動しました"));
}

// At least one group has to remain, and any answer but Yes keeps the group.
void ManualPanel::_manual_delete_grp() {
  DrawingView& v = view();
  const int pos = v._manual_cur_grp;
  if (!valid_group(v, pos)) return;
  if (v._manual_groups.size() == 1) {
    prompter().information(_window.window_widget(), QStringLiteral("グループ削除"), QStringLiteral("最後のグループは削除できません。"));
    return;
  }
  // Copied now, because the closing status text still needs the name after the group is erased.
  const QString name = qs(v._manual_groups[static_cast<std::size_t>(pos)].name);
  const auto count = std::count_if(v._manual_shapes.begin(), v._manual_shapes.end(),
                                   [pos](const auto& s) { return s && s->group_id == pos; });
  const QString text = QStringLiteral("「") + name + QStringLiteral("」（") + QString::number(count) +
                       QStringLiteral("個の図形）を削除しますか？\nこのグループの図形も削除されます。\n\n（Ctrl+Zで元に戻せます）");
  if (prompter().question(_window.window_widget(), QStringLiteral("グループ削除"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
      QMessageBox::Yes) {
    return;
  }
  v._manual_save_state(true);
  // The group's shapes must go before the others are renumbered. With group 1 of 0, 1, 2 deleted,
  // the shapes of group 2 become 1 afterwards; in the reverse order they would be erased too.
  std::erase_if(v._manual_shapes, [pos](const auto& s) { return s && s->group_id == pos; });
  v._manual_groups.erase(v._manual_groups.begin() + pos);
  for (const auto& s : v._manual_shapes) {
    if (s && s->group_id > pos) --s->group_id;
  }
  // The group that moved up into the gap becomes current, or the new last one: deleting position 2
  // of three gives 1.
  v._manual_cur_grp = std::min(pos, static_cast<int>(v._manual_groups.size()) - 1);
  // Default names follow the new positions, so after deleting the second of three the former third
  // is numbered 2. Names that are not default ones are kept.
  for (std::size_t k = 0; k < v._manual_groups.size(); ++k) {
    ManualGroup& g = v._manual_groups[k];
    if (is_default_group_name(g.name)) g.name = std::string(DEFAULT_GROUP_PREFIX) + std::to_string(k + 1);
  }
  _rebuild_manual_grp_combo();
  emit v.manualShapesChanged(v._manual_shapes);
  v._schedule_update();
  _window.window_status(QStringLiteral("🗑 グループ「") + name + QStringLiteral("」を削除しました"));
}

// A click where the table has no shape opens no menu.
void ManualPanel::_on_manual_table_context(const QPoint& position) {
  if (!_w._manual_table) return;
  const int row = _w._manual_table->rowAt(position.y());
  const std::shared_ptr<ManualShape> shape = _manual_row_shape(row);
  if (!shape) return;
  QMenu menu(_window.window_widget());
  QAction* thickness = menu.addAction(QStringLiteral("📏 厚みを個別設定(体積)"));
  QAction* slope = menu.addAction(QStringLiteral("📐 勾配を個別設定(実面積)"));
  // The position is relative to the table's viewport, as rowAt expects, and is mapped to the
  // screen for the menu. Without a chosen action nothing happens.
  QAction* chosen = prompter().exec_menu(menu, _w._manual_table->viewport()->mapToGlobal(position));
  if (chosen == thickness) {
    _sources.set_shape_thickness(shape);
  } else if (chosen == slope) {
    _sources.set_shape_slope(shape);
  }
}

}  // namespace korvane
