// The measure groups behind the measure panel's group rows: switch,
// create, rename, reorder, delete, deselect and restore a group's figures,
// the deduct states, moving figures between groups and the combo refill
// after an undo. Figures name their group by list position; only reorder
// and delete are undone with the group list.
#include "ui/panels/measure_groups.h"

#include "core/format/number_format.h"
#include "core/measure/group_operations.h"
#include "ui/canvas/drawing_view.h"
#include "ui/dialogs/check_list_dialog.h"
#include "ui/dialogs/group_deduct_dialog.h"
#include "ui/panels/group_addons.h"
#include "ui/panels/group_icons.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/panels/panel_widgets.h"
#include "ui/window/features/window_services.h"
#include "ui/window/prompter.h"
#include "ui/window/text_lines.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <string_view>

namespace korvane {

namespace {

using panel::button;
using panel::square;

// Group names are kept as UTF-8 std::string in the records, while the widgets and messages take
// QString.
QString qs(const std::string& s) { return QString::fromStdString(s); }

// Positions arrive as int, so the sign is tested before the cast to size_t. The -1 that a combo
// reports when it has no current row is rejected instead of turning into a huge index.
bool valid_group(const std::vector<MeasureGroup>& groups, int i) {
  return i >= 0 && static_cast<std::size_t>(i) < groups.size();
}

}  // namespace

// The window, table and add-ons are held by reference and must outlive this object. No widget
// exists until _build_group_rows runs, so the operations test the widget pointers before using
// them.
MeasureGroups::MeasureGroups(WindowServices& window, MeasureTablePanel& table, GroupAddons& addons, Sources sources)
    : _window(window), _table(table), _addons(addons), _sources(std::move(sources)) {}

DrawingView& MeasureGroups::view() const { return _window.window_canvas(); }

// Adds three rows and connects their controls to the operations below. The window widget is the
// connection context, so the connections end when it is destroyed. The slots reach this object
// through a captured this, so it must live as long as the controls can fire.
void MeasureGroups::_build_group_rows(QVBoxLayout* layout) {
  QWidget* ctx = _window.window_widget();
  // A fresh build starts with nothing to restore.
  _meas_grp_backup.clear();

  // The group row.
  {
    auto* row = new QHBoxLayout;
    _w._meas_grp_combo = new QComboBox;
    // The first item moves the combo's index from -1 to 0. It is added before the connection is
    // made, so no group switch runs during the build.
    _w._meas_grp_combo->addItem(QStringLiteral("グループ1"));
    row->addWidget(_w._meas_grp_combo, 1);
    QObject::connect(_w._meas_grp_combo, &QComboBox::currentIndexChanged, ctx, [this](int i) { _meas_switch_grp(i); });
    // Places a button in the row, connects its click and returns it, so that the pencil button can
    // be passed on to _set_pencil_icon in the same expression.
    auto add = [&](QPushButton* b, auto slot) {
      row->addWidget(b);
      QObject::connect(b, &QPushButton::clicked, ctx, slot);
      return b;
    };
    add(square(QStringLiteral("➕"), QStringLiteral("新規グループ追加"), 38, 32), [this] { _meas_new_grp(); });
    _set_pencil_icon(
        add(square(QStringLiteral("✏"), QStringLiteral("グループ名変更"), 38, 32), [this] { _meas_rename_grp(); }));
    const std::pair<const char*, const char*> moves[] = {{"🔼", "グループを上へ（順番変更）"},
                                                         {"🔽", "グループを下へ（順番変更）"}};
    for (const auto& [text, tip] : moves) {
      auto* b = square(QString::fromUtf8(text), QString::fromUtf8(tip), 30, 32);
      b->setStyleSheet(QStringLiteral("color: #FFD54A;"));
      // The arrow text decides the direction: 🔼 gives -1, towards position 0, and 🔽 gives 1. The
      // slot captures delta by value because the loop's variables are gone by the time of a click.
      const int delta = std::string_view(text) == "🔼" ? -1 : 1;
      _set_tri_icon(b, delta < 0);
      add(b, [this, delta] { _meas_reorder_grp(delta); });
    }
    add(square(QStringLiteral("🔓"), QStringLiteral("このグループの選択を一括解除"), 38, 32), [this] { _meas_grp_deselect(); });
    add(square(QStringLiteral("🔒"), QStringLiteral("このグループの解除を復旧"), 38, 32), [this] { _meas_grp_restore(); });
    add(square(QStringLiteral("➖"),
               QStringLiteral("グループごとに差引(−)/算入(＋)を明示選択（選んだ状態がそのまま反映・差引=総合計から減算）"),
               38, 32),
        [this] { _meas_toggle_grp_deduct(); });
    layout->addLayout(row);
  }
  {
    auto* row = new QHBoxLayout;
    auto* l = new QLabel(QStringLiteral("グループの設定:"));
    l->setStyleSheet(QStringLiteral("color: #9fb3c8; font-size: 11px;"));
    row->addWidget(l);
    auto* thickness = button(QStringLiteral("📏 厚み"), QStringLiteral("このグループの厚み(高さ mm)を設定／立米㎥を出力（0で解除）"));
    auto* slope = button(QStringLiteral("📐 勾配"),
                         join_lines({"屋根・法面などのグループの勾配を設定します（0で解除）。例: 4寸, 4/10, 30°, 1:1.5",
                                     "面積一覧は水平投影のまま、勾配補正後の面積を横に表示します。"}));
    auto* repeat = button(QStringLiteral("×N 回数"),
                          join_lines({"基準階・同じ住戸タイプなどグループの繰り返し回数を設定します（1で解除）。",
                                      "合計は1回分のまま、繰り返し込みの合計を横に表示します。"}));
    // The three quantities are handled by GroupAddons; these rows only supply the buttons.
    QObject::connect(thickness, &QPushButton::clicked, ctx, [this] { _addons._meas_set_grp_thickness(); });
    QObject::connect(slope, &QPushButton::clicked, ctx, [this] { _addons._meas_set_grp_slope(); });
    QObject::connect(repeat, &QPushButton::clicked, ctx, [this] { _addons._meas_set_grp_repeat(); });
    row->addWidget(thickness);
    row->addWidget(slope);
    row->addWidget(repeat);
    row->addStretch();
    layout->addLayout(row);
  }
  {
    auto* row = new QHBoxLayout;
    auto* move = button(QStringLiteral("📋 選択図形のグループ変更"), QStringLiteral("選択中の図形を別のグループに移動"), 24);
    move->setStyleSheet(QStringLiteral("font-size: 10px;"));
    auto* del = button(QStringLiteral("🗑 グループ削除"), QStringLiteral("現在のグループを削除（図形は選択解除）"), 24);
    del->setStyleSheet(QStringLiteral("font-size: 10px; color: #ff6666;"));
    auto* fl = new QLabel(QStringLiteral("階:"));
    fl->setFixedWidth(20);
    fl->setStyleSheet(QStringLiteral("color: #aaa;"));
    _w._floor_spin = new QSpinBox;
    _w._floor_spin->setRange(-2, 99);
    _w._floor_spin->setValue(1);
    _w._floor_spin->setSuffix(QStringLiteral("F"));
    _w._floor_spin->setFixedWidth(65);
    _w._floor_spin->setToolTip(join_lines({"このグループが属する階（-2F〜99F）", "階別面積の集計に使います。"}));
    row->addWidget(move);
    row->addWidget(del);
    QObject::connect(move, &QPushButton::clicked, ctx, [this] { _meas_move_to_grp(); });
    QObject::connect(del, &QPushButton::clicked, ctx, [this] { _meas_delete_grp(); });
    row->addWidget(fl);
    row->addWidget(_w._floor_spin);
    layout->addLayout(row);
    // Connected after the range and the start value 1 are set, so the build itself does not report
    // a floor change.
    QObject::connect(_w._floor_spin, &QSpinBox::valueChanged, ctx, [this](int v) { _sources.floor_changed(v); });
  }

}

// Fills the combo in list order, so that a combo row and a group position are the same number. The
// blocker spans clear, addItem and setCurrentIndex, which would otherwise call _meas_switch_grp
// with passing indexes. The floor field is therefore not updated here, and a caller that changed
// the current group calls _meas_switch_grp itself, as the delete does.
void MeasureGroups::_rebuild_meas_grp_combo() {
  if (!_w._meas_grp_combo) return;
  const QSignalBlocker block(_w._meas_grp_combo);
  _w._meas_grp_combo->clear();
  for (const MeasureGroup& g : view()._measure_groups) _w._meas_grp_combo->addItem(qs(g.name));
  _w._meas_grp_combo->setCurrentIndex(view()._measure_cur_grp);
}

// Makes a position the current group, called by the combo's signal or directly. A position outside
// the list, including the -1 of an emptied combo, leaves the current group as it was.
void MeasureGroups::_meas_switch_grp(int index) {
  if (!valid_group(view()._measure_groups, index)) return;
  view()._measure_cur_grp = index;
  if (_w._floor_spin) {
    // Showing the stored floor must not count as an edit. Without the blocker, valueChanged would
    // pass it on to floor_changed.
    const QSignalBlocker block(_w._floor_spin);
    _w._floor_spin->setValue(view()._measure_groups[static_cast<std::size_t>(index)].floor);
  }
}

// Appends a group and makes it current. The id comes from a running counter and the name from the
// list length, so the two can differ: with two groups and the counter at 5, the new group gets id
// 6 and the name グループ3.
void MeasureGroups::_meas_new_grp() {
  DrawingView& v = view();
  v._measure_grp_counter += 1;
  MeasureGroup g;
  g.id = v._measure_grp_counter;
  g.name = "グループ" + std::to_string(v._measure_groups.size() + 1);
  // The new group starts on the floor shown in the field, or on 1 when the rows are not built.
  g.floor = _w._floor_spin ? _w._floor_spin->value() : 1;
  // The record goes in before the combo row is selected, because _meas_switch_grp checks the
  // position against this list and would ignore one that is not there yet.
  v._measure_groups.push_back(g);
  if (_w._meas_grp_combo) {
    _w._meas_grp_combo->addItem(qs(g.name));
    // Selecting the new row emits currentIndexChanged, which makes the group current. Without a
    // combo, the other branch calls the switch itself.
    _w._meas_grp_combo->setCurrentIndex(_w._meas_grp_combo->count() - 1);
  } else {
    _meas_switch_grp(static_cast<int>(v._measure_groups.size()) - 1);
  }
  _window.window_mark_changed();
}

void MeasureGroups::_meas_rename_grp() {
  DrawingView& v = view();
  const int i = v._measure_cur_grp;
  if (!valid_group(v._measure_groups, i)) return;
  const std::optional<QString> text = prompter().text_input(_window.window_widget(), QStringLiteral("グループ名変更"),
                                                            QStringLiteral("新しい名前:"),
                                                            qs(v._measure_groups[static_cast<std::size_t>(i)].name));
  // A cancelled dialog and a name that is blank after trimming both keep the old name.
  if (!text || text->trimmed().isEmpty()) return;
  v._measure_groups[static_cast<std::size_t>(i)].name = text->trimmed().toStdString();
  // Changing the row's text in place keeps the current index, so no group switch is triggered.
  if (_w._meas_grp_combo && i < _w._meas_grp_combo->count()) _w._meas_grp_combo->setItemText(i, text->trimmed());
  _table._refresh_table();
  _window.window_mark_changed();
}

// Swaps the current group with its neighbour; at either end j falls outside the list and nothing
// happens. With groups A, B, C, B current (i = 1) and delta -1, j is 0 and the order becomes B, A,
// C. Figures numbered 1 become 0, those numbered 0 become 1, and the figures of C keep 2.
void MeasureGroups::_meas_reorder_grp(int delta) {
  DrawingView& v = view();
  const int i = v._measure_cur_grp;
  const int j = i + delta;
  if (!valid_group(v._measure_groups, i) || !valid_group(v._measure_groups, j)) return;
  // Taken before the swap, so that it holds the old order. The argument true is passed here and in
  // the delete, the two operations that shift group positions.
  v.measure_save_snapshot(true);
  std::swap(v._measure_groups[static_cast<std::size_t>(i)], v._measure_groups[static_cast<std::size_t>(j)]);
  // Figures store a position, so they must be renumbered together with the swap, whether selected,
  // unselected or deleted. The else-if keeps a figure that has just become j from being turned
  // back into i.
  for (const EntityPtr& e : v.entities) {
    if (!e) continue;
    if (e->measure_group == i) {
      e->measure_group = j;
    } else if (e->measure_group == j) {
      e->measure_group = i;
    }
  }
  // The moved group stays the current one. Its floor is already in the field, so the silent
  // rebuild is enough and no switch call follows.
  v._measure_cur_grp = j;
  _rebuild_meas_grp_combo();
  _table._refresh_table();
  _sources.update_combined_total();
  v.update();
  _window.window_mark_changed();
  const QString name = qs(v._measure_groups[static_cast<std::size_t>(j)].name);
  _window.window_status(delta < 0 ? QStringLiteral("グループ「%1」を上へ移動").arg(name)
                           : QStringLiteral("グループ「%1」を下へ移動").arg(name));
}

// Deletes the current group after a question whose default button is No. The last remaining group
// is refused, so at least one record is left after the erase and the new current position is
// valid.
void MeasureGroups::_meas_delete_grp() {
  DrawingView& v = view();
  const int i = v._measure_cur_grp;
  if (!valid_group(v._measure_groups, i)) return;
  if (v._measure_groups.size() == 1) {
    prompter().information(_window.window_widget(), QStringLiteral("グループ削除"), QStringLiteral("最後のグループは削除できません。"));
    return;
  }
  // Copied because the record is erased before the closing status message needs its name.
  const std::string name = v._measure_groups[static_cast<std::size_t>(i)].name;
  const auto count = std::count_if(v.entities.begin(), v.entities.end(), [i](const EntityPtr& e) {
    return e && e->selected && !e->deleted && e->measure_group == i;
  });
  const auto answer = prompter().question(
      _window.window_widget(), QStringLiteral("グループ削除"),
      QStringLiteral("「%1」（%2個の図形）を削除しますか？\nこのグループの図形は選択解除されます。\n\n（Ctrl+Zで元に戻せます）")
          .arg(qs(name))
          .arg(count),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer != QMessageBox::Yes) return;

  // Taken after the answer, so a declined question adds no undo step, and before any figure or the
  // list changes.
  v.measure_save_snapshot(true);
  for (const EntityPtr& e : v.entities) {
    if (!e || !e->selected) continue;
    if (e->measure_group == i) {
      e->selected = false;
    } else if (e->measure_group > i) {
      e->measure_group -= 1;
    }
  }
  v._measure_groups.erase(v._measure_groups.begin() + i);
  // The group that slides into the gap becomes current, or the new last one when the end was
  // deleted. From three groups, deleting position 0 gives min(0, 1) = 0 and deleting position 2
  // gives min(2, 1) = 1.
  v._measure_cur_grp = std::min(i, static_cast<int>(v._measure_groups.size()) - 1);
  for (std::size_t k = 0; k < v._measure_groups.size(); ++k) {
    MeasureGroup& g = v._measure_groups[k];
    // Names that still count as defaults are numbered again by position, and other names stay.
    // Deleting position 1 of three moves the third group to k = 1, where a default name becomes
    // グループ2.
    if (is_default_group_name(g.name)) g.name = "グループ" + std::to_string(k + 1);
  }
  _rebuild_meas_grp_combo();
  // The rebuild is silent, so this call brings the floor field to the new current group.
  _meas_switch_grp(v._measure_cur_grp);

  EntityList& selected = _sources.selection();
  // selection() returns a reference, so the assignment replaces the window's own list. It must
  // follow the deselection above to leave out the released figures.
  selected = _sources.canvas_selection();
  _table._update_table(selected);
  emit v.selectionChanged(selected);
  v.update();
  _window.window_mark_changed();
  _window.window_status(QStringLiteral("🗑 グループ「%1」を削除しました").arg(qs(name)));
}

// Unselects the current group's figures and keeps their ids under the group's position for
// _meas_grp_restore. The figures keep their group number; only the selection is cleared.
void MeasureGroups::_meas_grp_deselect() {
  DrawingView& v = view();
  const int i = v._measure_cur_grp;
  if (!valid_group(v._measure_groups, i)) return;
  v.measure_save_snapshot();
  std::vector<long long> ids;
  for (const EntityPtr& e : v.entities) {
    if (e && e->selected && !e->deleted && e->measure_group == i) {
      e->selected = false;
      ids.push_back(e->entity_id);
    }
  }
  // Returns before the backup is written, so a second click with nothing selected does not wipe
  // the ids saved by the first.
  if (ids.empty()) {
    _window.window_status(QStringLiteral("このグループに選択中の図形はありません"));
    return;
  }
  // Counted before the move below empties the vector.
  const std::size_t n = ids.size();
  _meas_grp_backup[i] = std::move(ids);
  emit v.selectionChanged(_sources.canvas_selection());
  v.update();
  _window.window_status(QStringLiteral("📐 %1: %2個を一括解除").arg(qs(v._measure_groups[static_cast<std::size_t>(i)].name)).arg(n));
}

// Selects the figures again that the last deselect at this position released. Figures deleted
// since then are skipped, so the reported number can be smaller than the number saved.
void MeasureGroups::_meas_grp_restore() {
  DrawingView& v = view();
  const int i = v._measure_cur_grp;
  if (!valid_group(v._measure_groups, i)) return;
  const auto it = _meas_grp_backup.find(i);
  if (it == _meas_grp_backup.end() || it->second.empty()) {
    _window.window_status(QStringLiteral("復旧するデータがありません"));
    return;
  }
  v.measure_save_snapshot();
  const std::set<long long> ids(it->second.begin(), it->second.end());
  int n = 0;
  for (const EntityPtr& e : v.entities) {
    if (!e || e->deleted || !ids.count(e->entity_id)) continue;
    e->selected = true;
    // A figure given to another group in the meantime is brought back into this one.
    e->measure_group = i;
    ++n;
  }
  // A backup serves once: a second restore finds no entry and reports that there is nothing to
  // restore.
  _meas_grp_backup.erase(it);
  emit v.selectionChanged(_sources.canvas_selection());
  v.update();
  _window.window_status(QStringLiteral("📐 %1: %2個を復旧").arg(qs(v._measure_groups[static_cast<std::size_t>(i)].name)).arg(n));
}

// ---- deduct states ----

void MeasureGroups::_meas_toggle_grp_deduct() {
  DrawingView& v = view();
  if (v._measure_groups.empty()) {
    prompter().information(_window.window_widget(), QStringLiteral("差引(−)"), QStringLiteral("グループがありません。"));
    return;
  }
  const std::optional<std::map<int, bool>> states = _choose_group_deduct_states(_window.window_widget(), v._measure_groups);
  if (!states) return;
  // A cancelled dialog has already returned above. Confirmed states that bring no change give an
  // empty list here, and the function ends without marking the project changed.
  const std::vector<std::string> changes = _apply_group_deduct_states(v._measure_groups, *states);
  if (changes.empty()) {
    _window.window_status(QStringLiteral("差引(−)/算入(＋)の変更はありません"));
    return;
  }
  _table._refresh_table();
  _sources.update_combined_total();
  v.update();
  _window.window_mark_changed();
  QStringList texts;
  for (const std::string& c : changes) texts << qs(c);
  _window.window_status(QStringLiteral("✅ ") + texts.join(QStringLiteral("・")) + QStringLiteral(" に設定（差引=総合計から減算）"));
}

// ---- moving figures ----

void MeasureGroups::_meas_move_to_grp() {
  // Asks first which figures and then which group. Nothing is changed until both are answered, so
  // either dialog can be left without an undo step.
  DrawingView& v = view();
  if (v._measure_groups.size() < 2) {
    prompter().information(_window.window_widget(), QStringLiteral("グループ変更"),
                           QStringLiteral("移動先のグループが必要です。\n先に「➕」で新規グループを作成してください。"));
    return;
  }
  EntityList candidates;
  for (const EntityPtr& e : v.entities) {
    if (e && e->selected && !e->deleted) candidates.push_back(e);
  }
  if (candidates.empty()) {
    prompter().information(_window.window_widget(), QStringLiteral("グループ変更"), QStringLiteral("現在のグループに図形がありません。"));
    return;
  }

  const FigureLabelMap labels = v.figure_labels();
  const bool zoned = !v._scale_zones.empty();
  QStringList items;
  // One item is built per candidate in the same order, because the check list answers with indexes
  // that are used on candidates below.
  for (const EntityPtr& e : candidates) {
    const std::string group =
        valid_group(v._measure_groups, e->measure_group) ? v._measure_groups[static_cast<std::size_t>(e->measure_group)].name : "?";
    const auto lab = labels.find(e.get());
    const std::string label = lab != labels.end() && !lab->second.empty() ? lab->second : "—";
    const QString kind = qs(e->text().text_label).trimmed().isEmpty() ? qs(e->entity_type) : qs(e->text().text_label).trimmed();
    const double f = zoned ? v.get_scale_factor_for_entity(*e) : 1.0;
    // The factor applies to lengths, so an area takes it twice. Dividing by 1,000,000 turns mm²
    // into m²: 2,500,000 with a factor of 2 gives 2.5 × 4 = 10 m².
    const double area_m2 = e->area / 1'000'000.0 * f * f;
    items << QStringLiteral("[%1] %2 %3  (%4 m²)")
                 .arg(qs(group), qs(label), kind, qs(format_area(area_m2, AREA_DETAIL_DP, _sources.list_rounding_mode())));
  }
  const std::optional<std::vector<int>> picked = choose_checked_items(
      _window.window_widget(), QStringLiteral("グループ変更 — 図形選択"), QStringLiteral("移動する図形を選択してください:"), items);
  if (!picked) return;
  EntityList ticked;
  for (const int k : *picked) ticked.push_back(candidates[static_cast<std::size_t>(k)]);
  if (ticked.empty()) return;

  QStringList entries;
  for (std::size_t k = 0; k < v._measure_groups.size(); ++k) {
    // The position in front keeps groups with equal names apart, and the target is read back from
    // it.
    entries << QStringLiteral("%1: %2").arg(k).arg(qs(v._measure_groups[k].name));
  }
  const std::optional<int> choice =
      prompter().item_choice(_window.window_widget(), QStringLiteral("グループ変更"), QStringLiteral("%1個の図形の移動先:").arg(ticked.size()),
                             entries, 0, false);
  if (!choice || *choice < 0 || *choice >= entries.size()) return;
  const QString entry = entries[*choice];
  // Takes only the text before the first colon, so a colon in a group name does no harm: "2: A:B"
  // gives 2.
  const int target = entry.section(QLatin1Char(':'), 0, 0).toInt();

  v.measure_save_snapshot();
  int moved = 0;
  for (const EntityPtr& e : ticked) {
    // Figures already in the target group are left out of the count, so moving five figures of
    // which two are there reports 3.
    if (e->measure_group == target) continue;
    e->measure_group = target;
    ++moved;
  }
  _sources.selection() = _sources.canvas_selection();
  _table._refresh_table();
  v.update();
  _window.window_mark_changed();
  _window.window_status(QStringLiteral("✅ %1個の図形を「%2」に移動しました").arg(moved).arg(entry));
}

}  // namespace korvane
