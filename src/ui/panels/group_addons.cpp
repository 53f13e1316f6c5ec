// The add-on quantities of groups, measured figures and manual shapes: a
// thickness (volume), a slope (slope-corrected area) and a repetition count
// ×N. The setters ask through the prompter, store the value on the group
// record, the figure override maps or the shape, and refresh the table of
// that kind; the rows and totals come from the shared add-on routines.
// While nothing is set every table reads exactly as without add-ons.
#include "ui/panels/group_addons.h"

#include "core/canvas/measure_undo.h"
#include "core/figures/group_repeat.h"
#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/tools/override_keys.h"
#include "core/tools/slope.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/manual_panel.h"
#include "ui/window/features/window_services.h"
#include "ui/window/prompter.h"

#include <cmath>
#include <exception>
#include <functional>

namespace korvane {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The six is passed to format_general for every thickness shown in the lists and status texts, so
// both show a value the same way.
QString general(double v) { return qs(format_general(v, 6)); }

// The upper limit of every thickness question here, for groups, figures and manual shapes alike:
// 1'000'000 mm, or 1 km.
constexpr double THICKNESS_MAX_MM = 1'000'000.0;

// "0: [厚み150mm] 一階" → 0; nothing for a text without a leading number.
std::optional<int> entry_position(const QString& entry) {
  // Only the part before the first colon is parsed, so a group name may contain colons itself.
  // When that part is not a whole number, toInt clears ok and the caller gets nothing.
  bool ok = false;
  const int pos = entry.section(QLatin1Char(':'), 0, 0).toInt(&ok);
  return ok ? std::optional<int>(pos) : std::nullopt;
}

// The position a list opens on. A current group outside the list, such as -1 or 5 of 3, falls back
// to 0; the sign is tested first because a negative int cast to size_t would become a huge number.
int preselected(int current, std::size_t count) {
  return current >= 0 && static_cast<std::size_t>(current) < count ? current : 0;
}

// Group thickness: the list, then the number. (position, value) or nothing.
template <class Group>
std::optional<std::pair<int, double>> ask_group_thickness(QWidget* parent, const std::vector<Group>& groups,
                                                          int current) {
  // The list question needs at least one entry, so an empty list ends here with a message. The
  // function only asks: it stores nothing and takes no undo step.
  if (groups.empty()) {
    prompter().information(parent, QStringLiteral("厚み(体積)"), QStringLiteral("グループがありません。"));
    return std::nullopt;
  }
  // Each entry begins with its position, which entry_position reads back after the choice. A group
  // without thickness shows [厚みなし] in place of the millimetres.
  QStringList entries;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const double t = groups[i].thickness_mm;
    entries << QString::number(i) + QStringLiteral(": ") +
                   (t > 0.0 ? QStringLiteral("[厚み") + general(t) + QStringLiteral("mm] ") : QStringLiteral("[厚みなし] ")) +
                   qs(groups[i].name);
  }
  const std::optional<int> choice =
      prompter().item_choice(parent, QStringLiteral("厚み(高さ)を設定するグループ"),
                             QStringLiteral("立米㎥ = 面積㎡ × 厚み。グループを選択:"), entries,
                             preselected(current, groups.size()), false);
  // Cancel and an index outside the entries both end as nothing. The position read from the text
  // is then checked against the groups again before it is used as an index.
  if (!choice || *choice < 0 || *choice >= entries.size()) return std::nullopt;
  const std::optional<int> pos = entry_position(entries[*choice]);
  if (!pos || *pos < 0 || static_cast<std::size_t>(*pos) >= groups.size()) return std::nullopt;
  // The number question starts at the group's present thickness and accepts 0 up to the limit; 0
  // is a valid answer that clears the thickness, so it must not be confused with the empty
  // optional of a cancel.
  const Group& g = groups[static_cast<std::size_t>(*pos)];
  const std::optional<double> value = prompter().double_input(
      parent, QStringLiteral("厚み(高さ)入力"), QStringLiteral("「") + qs(g.name) + QStringLiteral("」の厚み(mm)\n（0 で解除）:"),
      g.thickness_mm, 0.0, THICKNESS_MAX_MM, 1, 1.0);
  if (!value) return std::nullopt;
  return std::pair{*pos, *value};
}

// Zero is reported as clearing the thickness, in line with the 0 で解除 of the question.
QString group_thickness_status(const std::string& name, double value) {
  if (value > 0.0) {
    return QStringLiteral("グループ「") + qs(name) + QStringLiteral("」の厚み=") + general(value) +
           QStringLiteral("mm を設定（体積㎥を出力に併記）");
  }
  return QStringLiteral("グループ「") + qs(name) + QStringLiteral("」の厚みを解除");
}

// Reduces either kind of group record to (name, slope), so that the picker needs no template. The
// rows keep the order of the groups, because the picked row number is used as an index into them.
template <class Group>
std::vector<std::pair<QString, double>> slope_rows(const std::vector<Group>& groups) {
  std::vector<std::pair<QString, double>> rows;
  for (const Group& g : groups) rows.emplace_back(qs(g.name), g.slope_ratio);
  return rows;
}

// As slope_rows, but the count is read through group_repeat with the group's position instead of
// straight from the record.
template <class Group>
std::vector<std::pair<QString, int>> repeat_rows(const std::vector<Group>& groups) {
  std::vector<std::pair<QString, int>> rows;
  for (std::size_t i = 0; i < groups.size(); ++i) rows.emplace_back(qs(groups[i].name), group_repeat(groups, static_cast<long long>(i)));
  return rows;
}

}  // namespace

// The window and the panel are held by reference and must outlive this object; the callbacks in
// sources are moved in and owned here.
GroupAddons::GroupAddons(WindowServices& window, ManualPanel& manual, Sources sources)
    : _window(window), _manual(manual), _sources(std::move(sources)) {}

DrawingView& GroupAddons::view() const { return _window.window_canvas(); }

// ---- texts and questions ----

QString GroupAddons::_slope_status(const QString& what, double ratio) {
  // The caller supplies the subject, such as グループ「一階」 or 図形. A ratio of 0.4 gives the factor √(1 +
  // 0.16) = 1.0770, shown with four decimals.
  if (ratio > 0.0) {
    return what + QStringLiteral("の勾配=") + qs(fmt_slope(ratio)) + QStringLiteral("（係数 ") +
           qs(format_fixed(slope_factor(ratio), 4)) + QStringLiteral("）を設定（実面積を併記）");
  }
  return what + QStringLiteral("の勾配を解除");
}

QString GroupAddons::_repeat_status(const QString& name, int count) {
  // The threshold of 2 matches _store_group_repeat, which stores anything smaller as 1, so the
  // text says the repetition is cleared exactly when that is what was stored.
  if (count >= 2) {
    return QStringLiteral("グループ「") + name + QStringLiteral("」の繰り返し＝") + qs(fmt_repeat(static_cast<long long>(count))) +
           QStringLiteral("（繰り返し込みを併記）");
  }
  return QStringLiteral("グループ「") + name + QStringLiteral("」の繰り返しを解除");
}

// Used for groups, measured figures and manual shapes; target names the subject in the question,
// and hint tells what 0 means for it, clearing the slope or going back to the group's.
std::optional<double> GroupAddons::_ask_slope(const QString& title, const QString& target, double current,
                                             const QString& hint) {
  const QString label = target + QStringLiteral("の勾配（屋根・斜面）\n例: 4寸 ／ 4/10（高さ/水平）／ 30° ／ 1:1.5（高さ:水平）／ 40%\n"
                                                "実面積 = 水平面積 × √(1 + 勾配²)。") +
                        hint;
  // The ratio is rise over run, and 寸 is the rise per 10 of run, so 0.4 is offered as 4寸 and 0.45
  // as 4.5寸. Without a slope the field starts empty.
  const QString prefill = current > 0.0 ? qs(format_fixed_trimmed(current * 10.0, 2)) + QStringLiteral("寸") : QString();
  const std::optional<QString> typed = prompter().text_input(_window.window_widget(), title, label, prefill);
  // A cancel ends silently, while text that parse_slope can't read brings a warning with examples.
  // Callers see the same empty result for both and leave the value and the undo history alone.
  if (!typed) return std::nullopt;
  const std::optional<double> ratio = parse_slope(typed->toStdString());
  if (!ratio) {
    prompter().warning(_window.window_widget(), QStringLiteral("勾配"),
                       QStringLiteral("「") + *typed +
                           QStringLiteral("」は勾配として読めませんでした。\n4寸・4/10・30°・1:1.5・40% のように入力してください。"));
    return std::nullopt;
  }
  return *ratio;
}

// Lists the groups with their present slopes and maps the chosen entry back to a position. The
// caller handles an empty list beforehand, as set_group_slope does.
std::optional<int> GroupAddons::_pick_group_for_slope(const std::vector<std::pair<QString, double>>& groups, int current) {
  QStringList entries;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const double r = groups[i].second;
    entries << QString::number(i) + QStringLiteral(": [") + (r > 0.0 ? qs(fmt_slope(r)) : QStringLiteral("勾配なし")) +
                   QStringLiteral("] ") + groups[i].first;
  }
  const std::optional<int> choice = prompter().item_choice(
      _window.window_widget(), QStringLiteral("勾配を設定するグループ"), QStringLiteral("実面積 = 水平面積 × √(1 + 勾配²)。グループを選択:"), entries,
      preselected(current, groups.size()), false);
  if (!choice || *choice < 0 || *choice >= entries.size()) return std::nullopt;
  const std::optional<int> pos = entry_position(entries[*choice]);
  // The position was read from text, so it is checked against the list before the caller uses it
  // as an index.
  if (!pos || *pos < 0 || static_cast<std::size_t>(*pos) >= groups.size()) return std::nullopt;
  return pos;
}

// Asks two questions, the group and then its count. A cancel at either one gives nothing, so the
// caller never receives a position without a count.
std::optional<std::pair<int, int>> GroupAddons::_ask_group_repeat(const std::vector<std::pair<QString, int>>& groups,
                                                                 int current) {
  QStringList entries;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    // Only a count of 2 or more is shown as a repetition; 1 means the shape occurs once and reads
    // [繰り返しなし].
    const int n = groups[i].second;
    entries << QString::number(i) + QStringLiteral(": ") +
                   (n >= 2 ? QStringLiteral("[") + qs(fmt_repeat(static_cast<long long>(n))) + QStringLiteral("] ")
                           : QStringLiteral("[繰り返しなし] ")) +
                   groups[i].first;
  }
  const std::optional<int> choice = prompter().item_choice(
      _window.window_widget(), QStringLiteral("繰り返しを設定するグループ"),
      QStringLiteral("同じ形が何回あるか（基準階・同じ住戸タイプなど）。グループを選択:"), entries,
      preselected(current, groups.size()), false);
  if (!choice || *choice < 0 || *choice >= entries.size()) return std::nullopt;
  const std::optional<int> pos = entry_position(entries[*choice]);
  if (!pos || *pos < 0 || static_cast<std::size_t>(*pos) >= groups.size()) return std::nullopt;
  const auto& [name, n] = groups[static_cast<std::size_t>(*pos)];
  // The question starts at the present count, or at 1 if the row holds less, which keeps the start
  // inside the accepted range of 1 to REPEAT_MAX. Answering 1 clears the repetition.
  const std::optional<int> count = prompter().int_input(
      _window.window_widget(), QStringLiteral("繰り返し回数"),
      QStringLiteral("「") + name + QStringLiteral("」の回数\n繰り返し込み = 小計 × 回数（合計面積は 1 回分のまま・別に併記）。1 で解除。"),
      n >= 1 ? n : 1, 1, REPEAT_MAX, 1);
  if (!count) return std::nullopt;
  return std::pair{*pos, *count};
}

// ---- thickness ----

void GroupAddons::_meas_set_grp_thickness() {
  // The questions come first, then the undo snapshot, then the change. A cancel therefore leaves
  // no empty undo step, and the snapshot still holds the old thickness.
  DrawingView& v = view();
  const auto r = ask_group_thickness(_window.window_widget(), v._measure_groups, v._measure_cur_grp);
  if (!r) return;
  v.measure_save_snapshot(true);  // one undo step of its own
  MeasureGroup& g = v._measure_groups[static_cast<std::size_t>(r->first)];
  g.thickness_mm = r->second;
  // Repaint, change mark, table and status follow only after the value is stored, since the
  // refreshed table has to read the new thickness.
  v._schedule_update();
  _window.window_mark_changed();
  _sources.refresh_measure_table();
  _window.window_status(group_thickness_status(g.name, r->second));
}

// The same sequence for the manual groups: the undo step goes to the manual shapes' own history,
// and the table is refreshed through the manual panel instead of the callback.
void GroupAddons::_manual_set_grp_thickness() {
  DrawingView& v = view();
  const auto r = ask_group_thickness(_window.window_widget(), v._manual_groups, v._manual_cur_grp);
  if (!r) return;
  v._manual_save_state(true);  // one undo step of its own
  ManualGroup& g = v._manual_groups[static_cast<std::size_t>(r->first)];
  g.thickness_mm = r->second;
  v._schedule_update();
  _window.window_mark_changed();
  _manual._on_manual_changed(v._manual_shapes);
  _window.window_status(group_thickness_status(g.name, r->second));
}

// Gives one measured figure its own thickness in place of its group's. The value goes into the
// override map and onto the figure; 0 removes the override and returns the figure to the group's
// value.
void GroupAddons::_set_entity_thickness_override(const EntityPtr& figure) {
  if (!figure) return;
  DrawingView& v = view();
  // Overrides are stored by way of the figure's centroid, so a figure with a NaN or infinite
  // centre is turned away before anything is asked.
  if (!std::isfinite(figure->centroid.x) || !std::isfinite(figure->centroid.y)) {
    prompter().information(_window.window_widget(), QStringLiteral("厚み(体積)"), QStringLiteral("この図形には重心情報がなく個別設定できません。"));
    return;
  }
  // The question starts at the figure's own override, not at the thickness it takes from its
  // group.
  const double own = lookup_override(v._measure_thickness_overrides, *figure);
  const std::optional<double> value = prompter().double_input(
      _window.window_widget(), QStringLiteral("図形の厚みを個別設定"), QStringLiteral("この図形の厚み(mm)\n（0 でグループ既定に戻す）:"), own, 0.0,
      THICKNESS_MAX_MM, 1, 1.0);
  if (!value) return;
  // The step has to be taken before set_override, because it records the state to go back to. If
  // set_override then finds no centroid, this step is the top of the stack and is popped again;
  // otherwise the next undo would do nothing visible.
  push_measure_addon_step(v, figure);
  try {
    set_override(v._measure_thickness_overrides, *figure, *value, &v.entities, true);
  } catch (const MissingCentroidError&) {
    v._measure_undo_stack.pop_back();  // nothing changed
    prompter().information(_window.window_widget(), QStringLiteral("厚み(体積)"), QStringLiteral("この図形には重心情報がなく個別設定できません。"));
    return;
  }
  // The figure carries the same value as the map, so both have to be changed together; 0 stands
  // for no thickness of its own.
  figure->extra_mut().thickness_mm = *value > 0.0 ? *value : 0.0;
  v._schedule_update();
  _window.window_mark_changed();
  _sources.refresh_measure_table();
  _window.window_status(*value > 0.0 ? QStringLiteral("図形の厚み=") + general(*value) + QStringLiteral("mm を個別設定（体積㎥に反映）")
                              : QStringLiteral("図形の厚み個別設定を解除"));
}

// A manual shape holds its thickness itself, so this needs neither the override map nor a
// centroid.
void GroupAddons::_set_manual_shape_thickness(const std::shared_ptr<ManualShape>& shape) {
  if (!shape) return;
  DrawingView& v = view();
  const QString label = qs(shape->label);
  const std::optional<double> value = prompter().double_input(
      _window.window_widget(), QStringLiteral("図形の厚みを個別設定"),
      QStringLiteral("「") + label + QStringLiteral("」の厚み(mm)\n（0 でグループ既定に戻す）:"), shape->thickness_mm, 0.0,
      THICKNESS_MAX_MM, 1, 1.0);
  if (!value) return;
  // An exception from the snapshot is swallowed: the thickness is then set all the same, as the
  // edit does not depend on the undo step.
  try {
    v._manual_save_state();
  } catch (...) {
  }
  // Anything not above 0 is stored as exactly 0, the value that means the group's thickness
  // applies.
  shape->thickness_mm = *value > 0.0 ? *value : 0.0;
  v._schedule_update();
  _window.window_mark_changed();
  _manual._on_manual_changed(v._manual_shapes);
  _window.window_status(*value > 0.0 ? QStringLiteral("図形「") + label + QStringLiteral("」の厚み=") + general(*value) +
                                    QStringLiteral("mm を個別設定（体積㎥に反映）")
                              : QStringLiteral("図形「") + label + QStringLiteral("」の厚み個別設定を解除"));
}

// ---- slope ----

namespace {

// Asks for a group and its slope and stores it; the status text, or
// nothing when the list is empty or a question was cancelled.
template <class Group>
std::optional<QString> set_group_slope(GroupAddons& w, QWidget* parent, std::vector<Group>& groups, int current,
                                       const std::function<void()>& save_step) {
  // Serves measure and manual groups alike. What differs, the way an undo step is taken, comes in
  // as save_step; repainting and refreshing the table are left to the caller.
  if (groups.empty()) {
    prompter().information(parent, QStringLiteral("勾配"), QStringLiteral("グループがありません。"));
    return std::nullopt;
  }
  const std::optional<int> pos = w._pick_group_for_slope(slope_rows(groups), current);
  if (!pos) return std::nullopt;
  Group& g = groups[static_cast<std::size_t>(*pos)];
  const QString target = QStringLiteral("「") + qs(g.name) + QStringLiteral("」");
  const std::optional<double> r = w._ask_slope(QStringLiteral("グループの勾配"), target, g.slope_ratio, QStringLiteral("0 で解除。"));
  if (!r) return std::nullopt;
  // Runs once both questions are answered and before the slope is written, so the step holds the
  // old value. The reference g is used across this call, so save_step must not add, remove or
  // reallocate groups.
  save_step();
  g.slope_ratio = *r;
  return GroupAddons::_slope_status(QStringLiteral("グループ") + target, *r);
}

}  // namespace

// An empty status means nothing was stored, so repaint, change mark and table refresh are all
// skipped.
void GroupAddons::_meas_set_grp_slope() {
  DrawingView& v = view();
  const std::optional<QString> status =
      set_group_slope(*this, _window.window_widget(), v._measure_groups, v._measure_cur_grp, [&v] { v.measure_save_snapshot(true); });
  if (!status) return;
  v._schedule_update();
  _window.window_mark_changed();
  _sources.refresh_measure_table();
  _window.window_status(*status);
}

// The manual counterpart: its undo step is _manual_save_state(true), and the manual panel
// refreshes its table from the shapes.
void GroupAddons::_manual_set_grp_slope() {
  DrawingView& v = view();
  const std::optional<QString> status =
      set_group_slope(*this, _window.window_widget(), v._manual_groups, v._manual_cur_grp, [&v] { v._manual_save_state(true); });
  if (!status) return;
  v._schedule_update();
  _window.window_mark_changed();
  _manual._on_manual_changed(v._manual_shapes);
  _window.window_status(*status);
}

// Follows the thickness override step by step, with the slope map and the figure's slope_ratio; 0
// returns the figure to its group's slope.
void GroupAddons::_set_entity_slope_override(const EntityPtr& figure) {
  if (!figure) return;
  DrawingView& v = view();
  if (!std::isfinite(figure->centroid.x) || !std::isfinite(figure->centroid.y)) {
    prompter().information(_window.window_widget(), QStringLiteral("勾配"), QStringLiteral("この図形には重心情報がなく個別設定できません。"));
    return;
  }
  const double own = lookup_override(v._measure_slope_overrides, *figure);
  const std::optional<double> r =
      _ask_slope(QStringLiteral("図形の勾配を個別設定"), QStringLiteral("この図形"), own, QStringLiteral("0 でグループ既定に戻す。"));
  if (!r) return;
  // Pushed only after a readable slope was given, and before the map changes. The handler below
  // removes exactly this step when the override can't be stored.
  push_measure_addon_step(v, figure);
  try {
    set_override(v._measure_slope_overrides, *figure, *r, &v.entities, false);
  } catch (const MissingCentroidError&) {
    v._measure_undo_stack.pop_back();  // nothing changed
    prompter().information(_window.window_widget(), QStringLiteral("勾配"), QStringLiteral("この図形には重心情報がなく個別設定できません。"));
    return;
  }
  // Keeps the figure's copy in step with the override map.
  figure->extra_mut().slope_ratio = *r > 0.0 ? *r : 0.0;
  v._schedule_update();
  _window.window_mark_changed();
  _sources.refresh_measure_table();
  _window.window_status(_slope_status(QStringLiteral("図形"), *r));
}

// Like the shape's thickness, the slope is stored on the shape itself, and 0 hands it back to the
// group.
void GroupAddons::_set_manual_shape_slope(const std::shared_ptr<ManualShape>& shape) {
  if (!shape) return;
  DrawingView& v = view();
  const QString label = qs(shape->label);
  const std::optional<double> r = _ask_slope(QStringLiteral("図形の勾配を個別設定"), QStringLiteral("「") + label + QStringLiteral("」"),
                                             shape->slope_ratio, QStringLiteral("0 でグループ既定に戻す。"));
  if (!r) return;
  // As with the thickness, a failing snapshot does not keep the slope from being set.
  try {
    v._manual_save_state();
  } catch (...) {
  }
  shape->slope_ratio = *r > 0.0 ? *r : 0.0;
  v._schedule_update();
  _window.window_mark_changed();
  _manual._on_manual_changed(v._manual_shapes);
  _window.window_status(_slope_status(QStringLiteral("図形「") + label + QStringLiteral("」"), *r));
}

// ---- repetition ----

namespace {

// Asks for a group and its count and stores it; the status text, or
// nothing when the list is empty or a question was cancelled.
template <class Group>
std::optional<QString> set_group_repeat(GroupAddons& w, QWidget* parent, std::vector<Group>& groups, int current,
                                        const std::function<void()>& save_step) {
  // The same division of work as set_group_slope: this asks, saves the step and stores, and the
  // caller refreshes.
  if (groups.empty()) {
    prompter().information(parent, QStringLiteral("繰り返し"), QStringLiteral("グループがありません。"));
    return std::nullopt;
  }
  const auto r = w._ask_group_repeat(repeat_rows(groups), current);
  if (!r) return std::nullopt;
  // The group is looked up only after the step is saved, so here the reference does not have to
  // survive the snapshot.
  save_step();
  Group& g = groups[static_cast<std::size_t>(r->first)];
  // The stored count is never below 1: an answer of 3 is kept as 3, and 1 is the plain, unrepeated
  // state.
  GroupAddons::_store_group_repeat(g, r->second);
  return GroupAddons::_repeat_status(qs(g.name), r->second);
}

}  // namespace

// A cancel or an empty group list returns before the change mark, so the project is not flagged as
// changed for nothing.
void GroupAddons::_meas_set_grp_repeat() {
  DrawingView& v = view();
  const std::optional<QString> status =
      set_group_repeat(*this, _window.window_widget(), v._measure_groups, v._measure_cur_grp, [&v] { v.measure_save_snapshot(true); });
  if (!status) return;
  v._schedule_update();
  _window.window_mark_changed();
  _sources.refresh_measure_table();
  _window.window_status(*status);
}

// Differs from the measure version in the group list, the undo history and the table that is
// refreshed.
void GroupAddons::_manual_set_grp_repeat() {
  DrawingView& v = view();
  const std::optional<QString> status =
      set_group_repeat(*this, _window.window_widget(), v._manual_groups, v._manual_cur_grp, [&v] { v._manual_save_state(true); });
  if (!status) return;
  v._schedule_update();
  _window.window_mark_changed();
  _manual._on_manual_changed(v._manual_shapes);
  _window.window_status(*status);
}

}  // namespace korvane
