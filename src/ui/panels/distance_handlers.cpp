// The operations behind the distance panel: undo and redo, the distance-group
// row, the summary-only box, the group and segment state buttons, label
// editing, label mode and size, the three input modes, deleting and
// clearing; and _on_distance_changed, which rebuilds the distance table,
// the group selector and the grand total from the canvas's groups. The
// groups and segments are the canvas's records; the rows come from
// core/measure/distance_table.
#include "core/format/number_format.h"
#include "core/measure/distance_table.h"
#include "ui/canvas/drawing_view.h"
#include "ui/dialogs/check_list_dialog.h"
#include "ui/panels/panel_widgets.h"
#include "ui/panels/distance_panel.h"
#include "ui/window/features/unfold_controller.h"
#include "ui/window/features/window_services.h"
#include "ui/window/prompter.h"
#include "ui/window/text_lines.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>

#include <algorithm>

namespace korvane {

namespace {

const QColor kGreyText(128, 128, 128);

QString qs(const std::string& s) { return QString::fromStdString(s); }

// How a group state looks in the table: the kind passed to the button item and the UTF-8 caption
// shown on it.
struct StateLook {
  const char* kind;
  const char* text;
};

// Counted leaves the switch and shares the final return, so a value outside the enum also reads as
// counted.
StateLook state_look(DistGroupState s) {
  switch (s) {
    case DistGroupState::Excluded: return {"excluded", "除外中"};
    case DistGroupState::Deduct: return {"deduct", "差引−"};
    case DistGroupState::Counted: break;
  }
  return {"counted", "算入中"};
}

// Brings a button in line with the canvas without emitting its signals, so the mode handlers can
// set each other's buttons without calling one another in a circle. A button that does not exist
// yet is skipped.
void set_checked_quietly(QPushButton* b, bool on) {
  if (!b) return;
  const QSignalBlocker block(b);
  b->setChecked(on);
}

}  // namespace

// ---- undo and redo ----

void DistancePanel::_do_dist_undo() {
  // An undo moves steps between the two stacks, so the buttons are refreshed right after it.
  view().dist_undo();
  _update_dist_undo_buttons();
}

void DistancePanel::_do_dist_redo() {
  view().dist_redo();
  _update_dist_undo_buttons();
}

// Hands over the depth of both canvas stacks, from which the button pair is refreshed.
void DistancePanel::_update_dist_undo_buttons() {
  panel::refresh_undo_pair(_w._btn_dist_undo, _w._btn_dist_redo, view()._dist_undo_stack.size(),
                           view()._dist_redo_stack.size(), false);
}

// ---- table refresh ----

void DistancePanel::_on_distance_changed(const DistanceGroupList&) {
  // The group list parameter is unused: the rows are read from the canvas itself, so the canvas
  // must already hold the new state. Without a table or total label, just the combined total is
  // brought up to date.
  DrawingView& v = view();
  if (!_w._dist_table || !_w._lbl_dist_total) {
    _sources.update_combined_total();
    return;
  }
  // 1.
  _w._dist_table->setUpdatesEnabled(false);
  // 2.
  _update_dist_undo_buttons();
  // 3. Cumulative length of the current group, always in metres.
  try {
    if (_w._lbl_unfold_cum) {
      const DistanceGroup* g = v._dist_group_at(v._dist_current_grp);
      if (g && !g->segments.empty()) {
        // The unfold controller supplies the rows in metres. Two rows of 1.2 and 0.85 give "2.050
        // m" with a count of 2. If this throws, the label keeps its earlier text and the rest of
        // the refresh goes on.
        const std::vector<UnfoldSegRow> rows = _unfold._unfold_seg_rows(*g);
        double sum = 0.0;
        for (const UnfoldSegRow& r : rows) sum += r.m;
        _w._lbl_unfold_cum->setText(QStringLiteral("累積: ") + qs(format_fixed(sum, 3)) + QStringLiteral(" m（") +
                                 QString::number(rows.size()) + QStringLiteral("区間）"));
      } else {
        _w._lbl_unfold_cum->setText(QStringLiteral("累積: —"));
      }
    }
  } catch (...) {
  }
  // 4. Unit and digits, also for the canvas's labels.
  const int unit = _w._dist_unit_combo ? std::clamp(_w._dist_unit_combo->currentIndex(), 0, 2) : DEFAULT_DISTANCE_UNIT;
  // The unit position above is clamped to 0..2, so a combo with no selection (-1) uses unit 0 and
  // the lookup in DISTANCE_UNITS stays within range. Without a spin box three digits are used.
  const int dp = _w._dist_decimal_spin ? _w._dist_decimal_spin->value() : 3;
  v._dist_dp = dp;
  v._dist_unit = DISTANCE_UNITS[unit].name;
  v._schedule_update();
  // 5-6.
  _rebuild_dist_grp_combo();
  // The buttons follow the canvas flags. Manual is not a flag of its own: it is on exactly when
  // neither edge picking nor selecting is.
  set_checked_quietly(_w._dist_quick_btn, v._dist_edge_pick);
  set_checked_quietly(_w._dist_sel_btn, v._dist_select_mode);
  set_checked_quietly(_w._dist_manual_btn, !v._dist_edge_pick && !v._dist_select_mode);

  // 7-9. Rows, filled with the table's signals blocked.
  const DistanceTable model = build_distance_table(v, unit, dp);
  {
    // Filling cells emits the table's change signals, which must not be taken for label edits by
    // the user.
    const QSignalBlocker block(_w._dist_table);
    // Going through zero rows drops the old items, so no cell keeps text, flags or a position from
    // the previous model.
    _w._dist_table->setRowCount(0);
    _w._dist_table->setRowCount(static_cast<int>(model.rows.size()));
    const QString state_tip = QStringLiteral("クリックで 算入→除外→差引(−)→算入 を切替（差引=総合計から減算）");
    int r = 0;
    for (const DistanceTableRow& row : model.rows) {
      const QString label = qs(row.label);
      auto* name = new QTableWidgetItem(label);
      // The name cell carries its (group, segment) position; _dist_label_edited and
      // _dist_table_clicked read it back to find the segment behind a row.
      name->setData(Qt::UserRole, QPoint(row.group, row.segment));
      Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
      // Segment names can be retyped in place; a total row shows its group and stays read-only.
      if (!row.is_total()) flags |= Qt::ItemIsEditable;
      name->setFlags(flags);
      auto* length = new QTableWidgetItem(qs(format_distance(row.length_mm, unit, dp)));
      length->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      length->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      for (QTableWidgetItem* item : {name, length}) {
        if (row.is_total()) {
          QFont f = item->font();
          f.setBold(true);
          item->setFont(f);
        }
        if (row.grey) item->setForeground(kGreyText);
      }
      _w._dist_table->setItem(r, 0, name);
      _w._dist_table->setItem(r, 1, length);
      // A total row's button shows the three-way group state. It has no delete button, so an inert
      // item fills the last column.
      if (row.is_total()) {
        const StateLook look = state_look(row.state);
        _w._dist_table->setItem(r, 2, panel::button_item(QString::fromLatin1(look.kind), QString::fromUtf8(look.text), state_tip));
        auto* empty = new QTableWidgetItem;
        empty->setFlags(Qt::NoItemFlags);
        _w._dist_table->setItem(r, 3, empty);
      } else {
        // A segment knows two states, counted or excluded; deducting exists for whole groups.
        _w._dist_table->setItem(r, 2,
                             row.excluded_segment
                                 ? panel::button_item(QStringLiteral("excluded"), QStringLiteral("除外中"),
                                                      label + QStringLiteral(" を集計から除外/算入（削除せず保持・再クリックで復旧）"))
                                 : panel::button_item(QStringLiteral("counted"), QStringLiteral("算入中"),
                                                      label + QStringLiteral(" を集計から除外/算入（削除せず保持・再クリックで復旧）")));
        _w._dist_table->setItem(r, 3, panel::button_item(QStringLiteral("delete"), QStringLiteral("削除"), label + QStringLiteral(" を削除")));
      }
      ++r;
    }
  }
  // 10.
  _w._lbl_dist_total->setText(QStringLiteral("総合計: ") + qs(format_distance(model.grand_total_mm, unit, dp)));
  // 11.
  _w._dist_table->setUpdatesEnabled(true);
  _sources.update_combined_total();
}

// Refills the selector with its signals blocked, so that clearing and adding do not switch the
// current group. A null group still gets an empty entry, which keeps combo positions equal to
// group positions.
void DistancePanel::_rebuild_dist_grp_combo() {
  if (!_w._dist_grp_combo) return;
  const QSignalBlocker block(_w._dist_grp_combo);
  _w._dist_grp_combo->clear();
  for (const auto& g : view()._dist_groups) _w._dist_grp_combo->addItem(g ? qs(g->name) : QString());
  const int cur = view()._dist_current_grp;
  if (cur >= 0 && cur < _w._dist_grp_combo->count()) _w._dist_grp_combo->setCurrentIndex(cur);
}

// The refresh empties the table and thereby loses the scroll position, so it is read before and
// set again after. Used where a click on a state button should not make the list jump.
void DistancePanel::_dist_refresh_keep_scroll() {
  const int scroll = _w._dist_table ? _w._dist_table->verticalScrollBar()->value() : 0;
  view()._schedule_update();
  _on_distance_changed(view()._dist_groups);
  if (_w._dist_table) _w._dist_table->verticalScrollBar()->setValue(scroll);
}

// ---- the group row ----

void DistancePanel::_dist_new_grp_btn() {
  // The summary box is unticked quietly after the new group is made, so the change is not taken
  // for the user's own toggle.
  view().dist_new_group();
  if (_w._dist_summary_chk) {
    const QSignalBlocker block(_w._dist_summary_chk);
    _w._dist_summary_chk->setChecked(false);
  }
}

// An index without a group is ignored. The pending start point is dropped, so a line begun in one
// group is not finished in another, and the summary box takes over the new group's setting without
// emitting a toggle.
void DistancePanel::_dist_switch_grp(int index) {
  DistanceGroup* g = view()._dist_group_at(index);
  if (!g) return;
  view()._dist_current_grp = index;
  view()._dist_start.reset();
  if (_w._dist_summary_chk) {
    const QSignalBlocker block(_w._dist_summary_chk);
    _w._dist_summary_chk->setChecked(g->summary_only);
  }
  _on_distance_changed(view()._dist_groups);
}

// Cancelling or entering a blank name changes nothing. The table is not refreshed here directly;
// distanceChanged announces the new name.
void DistancePanel::_dist_rename_grp() {
  DistanceGroup* g = view()._dist_group_at(view()._dist_current_grp);
  if (!g) return;
  const std::optional<QString> typed =
      prompter().text_input(_window.window_widget(), QStringLiteral("グループ名変更"), QStringLiteral("新しい名前:"), qs(g->name));
  if (!typed) return;
  const std::string name = typed->trimmed().toStdString();
  if (name.empty()) return;
  const std::string old_prefix = g->name + "-";
  g->name = name;
  for (DistanceSegment& s : g->segments) {
    // Labels that begin with the old group name and a hyphen follow the rename: with "A" renamed
    // to "B", "A-3" becomes "B-3", while a label typed by hand such as "Door" stays. rfind from
    // position 0 tests the beginning of the text only.
    if (s.label.rfind(old_prefix, 0) == 0) s.label = name + "-" + s.label.substr(old_prefix.size());
  }
  view()._schedule_update();
  emit view().distanceChanged(view()._dist_groups);
}

// Excludes the current group as a whole. An already excluded group gets a status message and no
// undo step.
void DistancePanel::_dist_grp_deselect() {
  DistanceGroup* g = view()._dist_group_at(view()._dist_current_grp);
  if (!g) return;
  if (g->subtract) {
    _window.window_status(QStringLiteral("このグループは既に除外済みです"));
    return;
  }
  // The snapshot has to come before the flags change, otherwise undo would return to the state
  // already excluded. Deduct is cleared so the group does not hold both states at once.
  view().dist_save_snapshot();
  g->subtract = true;
  g->deduct = false;
  _dist_refresh_keep_scroll();
  _window.window_mark_changed();
  _window.window_status(QStringLiteral("📏 ") + qs(g->name) + QStringLiteral(": 一括除外"));
}

// The counterpart of _dist_grp_deselect: it lifts the exclusion after taking a snapshot, and
// reports a group that was not excluded without adding an undo step.
void DistancePanel::_dist_grp_restore() {
  DistanceGroup* g = view()._dist_group_at(view()._dist_current_grp);
  if (!g) return;
  if (!g->subtract) {
    _window.window_status(QStringLiteral("このグループは除外されていません"));
    return;
  }
  view().dist_save_snapshot();
  g->subtract = false;
  _dist_refresh_keep_scroll();
  _window.window_mark_changed();
  _window.window_status(QStringLiteral("📏 ") + qs(g->name) + QStringLiteral(": 復旧"));
}

void DistancePanel::_dist_move_to_grp() {
  // Asks twice, first for the segments and then for the target. Cancelling either question leaves
  // the groups untouched, because the snapshot and the changes come after both answers.
  DrawingView& v = view();
  if (v._dist_groups.size() < 2) {
    prompter().information(_window.window_widget(), QStringLiteral("グループ変更"),
                           QStringLiteral("移動先のグループが必要です。\n先に「➕」で新規グループを作成してください。"));
    return;
  }
  if (v._dist_segment_count() == 0) {
    prompter().information(_window.window_widget(), QStringLiteral("グループ変更"), QStringLiteral("このグループにセグメントがありません。"));
    return;
  }
  // The segments to move.
  QStringList items;
  // Entry k is the (group, segment) position behind line k of the checklist. Both lists grow
  // together, so skipping a null group cannot shift them against each other.
  std::vector<std::pair<int, int>> pairs;
  const bool zones = !v._scale_zones.empty();
  for (std::size_t gi = 0; gi < v._dist_groups.size(); ++gi) {
    const auto& g = v._dist_groups[gi];
    if (!g) continue;
    for (std::size_t si = 0; si < g->segments.size(); ++si) {
      const DistanceSegment& s = g->segments[si];
      // With scale zones the stored length is corrected by the factor for its end points: 2500 mm
      // with a factor of 2 is listed as 5.000 m. Without zones the factor is 1.
      const double f = zones ? v.get_scale_factor_for_segment(s.p1, s.p2) : 1.0;
      items << QStringLiteral("[") + qs(g->name) + QStringLiteral("] ") + qs(s.label) + QStringLiteral("  (") +
                   qs(format_fixed(s.dist_mm * f / 1000.0, 3)) + QStringLiteral(" m)");
      pairs.emplace_back(static_cast<int>(gi), static_cast<int>(si));
    }
  }
  const std::optional<std::vector<int>> ticked = choose_checked_items(
      _window.window_widget(), QStringLiteral("グループ変更 — セグメント選択"), QStringLiteral("移動するセグメントを選択してください:"), items);
  if (!ticked) return;
  // The removal below walks this list backwards and therefore needs ascending positions. The pairs
  // are built by group and then segment, so ascending ticks give that order.
  std::vector<std::pair<int, int>> picked;
  for (const int k : *ticked) picked.push_back(pairs[static_cast<std::size_t>(k)]);
  if (picked.empty()) return;

  // The target.
  QStringList names;
  for (const auto& g : v._dist_groups) names << (g ? qs(g->name) : QString());
  const std::optional<int> choice = prompter().item_choice(
      _window.window_widget(), QStringLiteral("グループ変更"), QString::number(picked.size()) + QStringLiteral("個のセグメントの移動先:"), names, 0,
      false);
  if (!choice || *choice < 0 || *choice >= names.size()) return;
  const int target = static_cast<int>(names.indexOf(names[*choice]));
  DistanceGroup* tg = v._dist_group_at(target);
  if (!tg) return;

  v.dist_save_snapshot();
  // The segments are copied out before anything is erased, while the picked positions still hold.
  // Those already in the target are neither copied nor removed.
  std::vector<DistanceSegment> moving;
  for (const auto& [gi, si] : picked) {
    if (gi != target) moving.push_back(v._dist_groups[gi]->segments[si]);
  }
  // Remove from the highest position down so the others keep theirs.
  for (auto it = picked.rbegin(); it != picked.rend(); ++it) {
    if (it->first == target) continue;
    auto& segs = v._dist_groups[it->first]->segments;
    // Picks 1 and 3 of one group are erased as 3, then 1; the other way round, the second erase
    // would hit what had been segment 4.
    segs.erase(segs.begin() + it->second);
  }
  for (DistanceSegment& s : moving) tg->segments.push_back(std::move(s));
  // Both the source groups and the target have changed, so numbering and totals are redone for the
  // whole list before the table is told.
  v.renumber_dist_groups();
  for (const auto& g : v._dist_groups) {
    if (g) g->recompute_total();
  }
  // The selection stores (group, segment) positions, which after the move may point at other
  // segments.
  v._dist_selected.clear();
  v._schedule_update();
  emit v.distanceChanged(v._dist_groups);
  _window.window_status(QStringLiteral("✅ ") + QString::number(moving.size()) + QStringLiteral("個のセグメントを「") + qs(tg->name) +
                 QStringLiteral("」に移動しました"));
}

// Deletes the current group with its segments after a confirmation that defaults to No. The last
// remaining group is refused.
void DistancePanel::_dist_delete_grp() {
  DrawingView& v = view();
  DistanceGroup* g = v._dist_group_at(v._dist_current_grp);
  if (!g) return;
  if (v._dist_groups.size() == 1) {
    prompter().information(_window.window_widget(), QStringLiteral("グループ削除"), QStringLiteral("最後のグループは削除できません。"));
    return;
  }
  // Copied now because the group is gone by the time the final status message names it.
  const QString name = qs(g->name);
  const QString text = QStringLiteral("「") + name + QStringLiteral("」（") + QString::number(g->segments.size()) +
                       QStringLiteral("個のセグメント）を削除しますか？\nセグメントも全て削除されます。\n\n（Ctrl+Zで元に戻せます）");
  if (prompter().question(_window.window_widget(), QStringLiteral("グループ削除"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
      QMessageBox::Yes) {
    return;
  }
  v.dist_save_snapshot();
  const int pos = v._dist_current_grp;
  v._dist_groups.erase(v._dist_groups.begin() + pos);
  // The group that moves up into the gap becomes current. Deleting the last of three (position 2)
  // leaves two groups, and min(2, 1) selects position 1.
  v._dist_current_grp = std::min(pos, static_cast<int>(v._dist_groups.size()) - 1);
  v.renumber_dist_groups();
  v._dist_selected.clear();
  _rebuild_dist_grp_combo();
  v._schedule_update();
  emit v.distanceChanged(v._dist_groups);
  _window.window_status(QStringLiteral("🗑 グループ「") + name + QStringLiteral("」を削除しました"));
}

// Swaps the current group with the one delta places away; a negative delta is reported as up. If
// either position has no group, as at the ends of the list, nothing happens.
void DistancePanel::_dist_reorder_grp(int delta) {
  DrawingView& v = view();
  const int i = v._dist_current_grp;
  const int j = i + delta;
  if (!v._dist_group_at(i) || !v._dist_group_at(j)) return;
  std::swap(v._dist_groups[i], v._dist_groups[j]);
  // The moved group stays current at its new position. The selection is cleared because its stored
  // group positions no longer match.
  v._dist_current_grp = j;
  v._dist_selected.clear();
  _rebuild_dist_grp_combo();
  emit v.distanceChanged(v._dist_groups);
  v._schedule_update();
  _window.window_status(QStringLiteral("グループ「") + qs(v._dist_groups[j]->name) + QStringLiteral("」を") +
                 (delta < 0 ? QStringLiteral("上") : QStringLiteral("下")) + QStringLiteral("へ移動"));
}

// ---- group and segment states, labels ----

void DistancePanel::_dist_label_edited(int row, int column) {
  // Takes a retyped name from the table into the segment. Other columns are ignored, and a row
  // whose stored segment position is negative or past the end is rejected, as is a blank text.
  if (column != 0 || !_w._dist_table) return;
  const QTableWidgetItem* item = _w._dist_table->item(row, 0);
  if (!item) return;
  const QPoint pair = item->data(Qt::UserRole).toPoint();
  DistanceGroup* g = view()._dist_group_at(pair.x());
  if (!g || pair.y() < 0 || pair.y() >= static_cast<int>(g->segments.size())) return;
  const QString text = item->text().trimmed();
  if (text.isEmpty()) return;
  g->segments[pair.y()].label = text.toStdString();
  _window.window_mark_changed();
  view()._schedule_update();
}

// Stores the box's state in the current group and rebuilds the table from it.
void DistancePanel::_dist_toggle_summary(bool checked) {
  DistanceGroup* g = view()._dist_group_at(view()._dist_current_grp);
  if (!g) return;
  g->summary_only = checked;
  _window.window_mark_changed();
  view()._schedule_update();
  _on_distance_changed(view()._dist_groups);
}

// One click moves a group from counted to excluded, then to deducted, then back to counted. An
// unset deduct reads as false, and a group with both flags set falls into the last branch and
// becomes counted.
void DistancePanel::_dist_cycle_grp_state(int group) {
  DistanceGroup* g = view()._dist_group_at(group);
  if (!g) return;
  const bool deduct = g->deduct.value_or(false);
  if (!g->subtract && !deduct) {
    g->subtract = true;
    g->deduct = false;
  } else if (g->subtract && !deduct) {
    g->subtract = false;
    g->deduct = true;
  } else {
    g->subtract = false;
    g->deduct = false;
  }
  _window.window_mark_changed();
  _dist_refresh_keep_scroll();
}

// Flips the exclusion alone and leaves the deduct flag as it is, unlike _dist_cycle_grp_state,
// which sets both.
void DistancePanel::_dist_toggle_subtract(int group) {
  DistanceGroup* g = view()._dist_group_at(group);
  if (!g) return;
  g->subtract = !g->subtract;
  _window.window_mark_changed();
  _dist_refresh_keep_scroll();
}

// Excludes or restores a single segment, which stays in its group. Positions out of range are
// ignored before the snapshot, so they add no undo step.
void DistancePanel::_dist_toggle_seg_subtract(int group, int segment) {
  DistanceGroup* g = view()._dist_group_at(group);
  if (!g || segment < 0 || segment >= static_cast<int>(g->segments.size())) return;
  view().dist_save_snapshot();
  g->segments[segment].subtract = !g->segments[segment].subtract;
  // The group's stored total depends on its segments, so it is recalculated before the table reads
  // it.
  g->recompute_total();
  _window.window_mark_changed();
  _dist_refresh_keep_scroll();
}

// The combo position selects the canvas's mode name; a position outside 0..2, such as -1 for no
// selection, falls back to "both".
void DistancePanel::_dist_label_mode_changed(int index) {
  static const char* const modes[] = {"both", "number", "label"};
  view()._dist_label_mode = index >= 0 && index < 3 ? modes[index] : "both";
  view()._schedule_update();
}

// One size serves the distance labels and the general labels, so both canvas fields are set and
// the callback passes the value on to the owner.
void DistancePanel::_dist_font_size_changed(int value) {
  view()._dist_font_size = value;
  view()._label_font_size = value;
  _sources.label_font_size_changed(value);
  view()._schedule_update();
}

// ---- deleting and clearing ----

void DistancePanel::_dist_clear_all() {
  // Removes all groups after a confirmation that defaults to No. With no groups there is nothing
  // to ask.
  DrawingView& v = view();
  if (v._dist_groups.empty()) return;
  const QString text = QStringLiteral("距離計測データ（") + QString::number(v._dist_segment_count()) +
                       QStringLiteral("本）を全て削除しますか？\n（Ctrl+Zで復元できます）");
  if (prompter().question(_window.window_widget(), QStringLiteral("距離計測クリア"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
      QMessageBox::Yes) {
    return;
  }
  // Taken while the groups still exist, so that undo can bring them back.
  v.dist_save_snapshot();
  v._dist_groups.clear();
  // Everything that refers to a group is reset along with the list: the current position, the
  // pending start point, the name counter and the selection. The refresh at the end then brings
  // the mode buttons in line with the cleared select flag.
  v._dist_current_grp = -1;
  v._dist_start.reset();
  v._dist_grp_counter = 0;
  v._dist_selected.clear();
  v._dist_select_mode = false;
  _window.window_mark_changed();
  v._schedule_update();
  _on_distance_changed(v._dist_groups);
}

// Removes the newest segment of the current group; an empty or absent group is left alone, without
// an undo step.
void DistancePanel::_dist_undo_last() {
  DistanceGroup* g = view()._dist_group_at(view()._dist_current_grp);
  if (!g || g->segments.empty()) return;
  // One undo step, like every other deletion.
  view()._dist_delete_last_segment();
  view()._schedule_update();
  _on_distance_changed(view()._dist_groups);
}

// The table is rebuilt at once, because deleting a segment shifts the positions stored in the rows
// after it.
void DistancePanel::_dist_delete_seg(int group, int segment) {
  view().dist_delete_segment(group, segment);
  _on_distance_changed(view()._dist_groups);
}

// With nothing selected it explains the ways to select instead of doing nothing.
void DistancePanel::_dist_delete_selected_btn() {
  if (view()._dist_selected.empty()) {
    prompter().information(_window.window_widget(), QStringLiteral("距離計測"),
                           join_lines({"削除する線を選択してください。", "", "【選択方法】",
                                       "・「🎯 選択モード」をON → 図面上の計測線をクリック", "・テーブルの行をクリック",
                                       "・計測線の上で右クリック → 選択メニュー"}));
    return;
  }
  view().dist_delete_selected();
  _on_distance_changed(view()._dist_groups);
}

// ---- row clicks and input modes ----

void DistancePanel::_dist_table_clicked(int row, int) {
  // A click on a segment row adds it to the canvas's selection, a second click takes it out again.
  // Total rows carry a negative segment position and leave the selection as it is.
  if (!_w._dist_table) return;
  const QTableWidgetItem* item = _w._dist_table->item(row, 0);
  if (item) {
    const QPoint p = item->data(Qt::UserRole).toPoint();
    if (p.y() >= 0) {
      const std::pair<int, int> pair{p.x(), p.y()};
      auto& sel = view()._dist_selected;
      if (sel.count(pair)) {
        sel.erase(pair);
        // The table's own row highlight is cleared once the last segment has been taken out.
        if (sel.empty()) _w._dist_table->clearSelection();
        _window.window_status(QStringLiteral("ハイライトを解除しました（行クリックで再ハイライト）"));
      } else {
        sel.insert(pair);
        _window.window_status(QStringLiteral("📍 ハイライト: ") + item->text() + QStringLiteral("（再クリックで解除）"));
      }
    }
  }
  view()._schedule_update();
}

// Selecting and edge picking exclude each other, so switching one on clears the other's flag and
// hover mark. Switching select mode off drops the selection and returns to manual input. The
// pending start point is dropped both ways.
void DistancePanel::_dist_toggle_select_mode(bool checked) {
  DrawingView& v = view();
  v._dist_select_mode = checked;
  if (checked) {
    v._dist_edge_pick = false;
    v._dist_edge_hover.reset();
    set_checked_quietly(_w._dist_quick_btn, false);
    set_checked_quietly(_w._dist_manual_btn, false);
    v._dist_start.reset();
    v.setCursor(Qt::PointingHandCursor);
  } else {
    v._dist_selected.clear();
    v._dist_start.reset();
    v.setCursor(Qt::CrossCursor);
    set_checked_quietly(_w._dist_manual_btn, true);
  }
  v._schedule_update();
}

void DistancePanel::_dist_set_manual_mode(bool checked) {
  // Manual is the state left when the other two modes are off, so unticking its button has no
  // meaning of its own and is ignored.
  if (!checked) return;
  DrawingView& v = view();
  v._dist_edge_pick = false;
  v._dist_edge_hover.reset();
  set_checked_quietly(_w._dist_quick_btn, false);
  v._dist_select_mode = false;
  v._dist_selected.clear();
  set_checked_quietly(_w._dist_sel_btn, false);
  v.setCursor(Qt::CrossCursor);
  v._schedule_update();
}

// Switching on ends select mode with its selection and drops a half-drawn line. Switching off
// removes the hover mark and falls back to manual input, so one of the three buttons stays lit.
void DistancePanel::_dist_set_edge_pick_mode(bool checked) {
  DrawingView& v = view();
  v._dist_edge_pick = checked;
  if (checked) {
    set_checked_quietly(_w._dist_manual_btn, false);
    v._dist_select_mode = false;
    v._dist_selected.clear();
    set_checked_quietly(_w._dist_sel_btn, false);
    v._dist_start.reset();
  } else {
    v._dist_edge_hover.reset();
    set_checked_quietly(_w._dist_manual_btn, true);
  }
  v.setCursor(Qt::CrossCursor);
  v._schedule_update();
}

}  // namespace korvane
