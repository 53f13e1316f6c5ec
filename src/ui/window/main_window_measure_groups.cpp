// The measure group operations behind the measure panel's group row:
// switch, create, rename, reorder, delete, deselect and restore a group's
// figures, the deduct states, moving figures between groups, the combo
// refill after an undo, and copying a measured figure into manual shapes.
// Figures name their group by list position; only reorder and delete are
// undone with the group list.
#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/measure/group_operations.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/output_panel_controller.h"
#include "ui/panels/combined_panel.h"
#include "ui/dialogs/check_list_dialog.h"
#include "ui/dialogs/group_deduct_dialog.h"
#include "ui/window/main_window.h"
#include "ui/window/prompter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace korvane {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

bool valid_group(const std::vector<MeasureGroup>& groups, int i) {
  return i >= 0 && static_cast<std::size_t>(i) < groups.size();
}

}  // namespace

void MainWindow::_rebuild_meas_grp_combo() {
  if (!_meas_grp_combo || !_view) return;
  const QSignalBlocker block(_meas_grp_combo);
  _meas_grp_combo->clear();
  for (const MeasureGroup& g : _view->_measure_groups) _meas_grp_combo->addItem(qs(g.name));
  _meas_grp_combo->setCurrentIndex(_view->_measure_cur_grp);
}

void MainWindow::_meas_switch_grp(int index) {
  if (!_view || !valid_group(_view->_measure_groups, index)) return;
  _view->_measure_cur_grp = index;
  if (_floor_spin) {
    const QSignalBlocker block(_floor_spin);
    _floor_spin->setValue(_view->_measure_groups[static_cast<std::size_t>(index)].floor);
  }
}

void MainWindow::_meas_new_grp() {
  DrawingView& v = *_view;
  v._measure_grp_counter += 1;
  MeasureGroup g;
  g.id = v._measure_grp_counter;
  g.name = "グループ" + std::to_string(v._measure_groups.size() + 1);
  g.floor = _floor_spin ? _floor_spin->value() : 1;
  v._measure_groups.push_back(g);
  if (_meas_grp_combo) {
    _meas_grp_combo->addItem(qs(g.name));
    _meas_grp_combo->setCurrentIndex(_meas_grp_combo->count() - 1);
  } else {
    _meas_switch_grp(static_cast<int>(v._measure_groups.size()) - 1);
  }
  _project_dirty = true;
}

void MainWindow::_meas_rename_grp() {
  DrawingView& v = *_view;
  const int i = v._measure_cur_grp;
  if (!valid_group(v._measure_groups, i)) return;
  const std::optional<QString> text = prompter().text_input(this, QStringLiteral("グループ名変更"),
                                                            QStringLiteral("新しい名前:"),
                                                            qs(v._measure_groups[static_cast<std::size_t>(i)].name));
  if (!text || text->trimmed().isEmpty()) return;
  v._measure_groups[static_cast<std::size_t>(i)].name = text->trimmed().toStdString();
  if (_meas_grp_combo && i < _meas_grp_combo->count()) _meas_grp_combo->setItemText(i, text->trimmed());
  _update_table(_selected);
  _project_dirty = true;
}

void MainWindow::_meas_reorder_grp(int delta) {
  DrawingView& v = *_view;
  const int i = v._measure_cur_grp;
  const int j = i + delta;
  if (!valid_group(v._measure_groups, i) || !valid_group(v._measure_groups, j)) return;
  v.measure_save_snapshot(true);
  std::swap(v._measure_groups[static_cast<std::size_t>(i)], v._measure_groups[static_cast<std::size_t>(j)]);
  for (const EntityPtr& e : v.entities) {
    if (!e) continue;
    if (e->measure_group == i) {
      e->measure_group = j;
    } else if (e->measure_group == j) {
      e->measure_group = i;
    }
  }
  v._measure_cur_grp = j;
  _rebuild_meas_grp_combo();
  _update_table(_selected);
  _combined->_update_combined_total();
  v.update();
  _project_dirty = true;
  const QString name = qs(v._measure_groups[static_cast<std::size_t>(j)].name);
  _update_status(delta < 0 ? QStringLiteral("グループ「%1」を上へ移動").arg(name)
                           : QStringLiteral("グループ「%1」を下へ移動").arg(name));
}

void MainWindow::_meas_delete_grp() {
  DrawingView& v = *_view;
  const int i = v._measure_cur_grp;
  if (!valid_group(v._measure_groups, i)) return;
  if (v._measure_groups.size() == 1) {
    prompter().information(this, QStringLiteral("グループ削除"), QStringLiteral("最後のグループは削除できません。"));
    return;
  }
  const std::string name = v._measure_groups[static_cast<std::size_t>(i)].name;
  const auto count = std::count_if(v.entities.begin(), v.entities.end(), [i](const EntityPtr& e) {
    return e && e->selected && !e->deleted && e->measure_group == i;
  });
  const auto answer = prompter().question(
      this, QStringLiteral("グループ削除"),
      QStringLiteral("「%1」（%2個の図形）を削除しますか？\nこのグループの図形は選択解除されます。\n\n（Ctrl+Zで元に戻せます）")
          .arg(qs(name))
          .arg(count),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer != QMessageBox::Yes) return;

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
  v._measure_cur_grp = std::min(i, static_cast<int>(v._measure_groups.size()) - 1);
  for (std::size_t k = 0; k < v._measure_groups.size(); ++k) {
    MeasureGroup& g = v._measure_groups[k];
    if (is_default_group_name(g.name)) g.name = "グループ" + std::to_string(k + 1);
  }
  _rebuild_meas_grp_combo();
  _meas_switch_grp(v._measure_cur_grp);

  _selected = _canvas_selection();
  _update_table(_selected);
  emit v.selectionChanged(_selected);
  v.update();
  _project_dirty = true;
  _update_status(QStringLiteral("🗑 グループ「%1」を削除しました").arg(qs(name)));
}

void MainWindow::_meas_grp_deselect() {
  DrawingView& v = *_view;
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
  if (ids.empty()) {
    _update_status(QStringLiteral("このグループに選択中の図形はありません"));
    return;
  }
  const std::size_t n = ids.size();
  _meas_grp_backup[i] = std::move(ids);
  emit v.selectionChanged(_canvas_selection());
  v.update();
  _update_status(QStringLiteral("📐 %1: %2個を一括解除").arg(qs(v._measure_groups[static_cast<std::size_t>(i)].name)).arg(n));
}

void MainWindow::_meas_grp_restore() {
  DrawingView& v = *_view;
  const int i = v._measure_cur_grp;
  if (!valid_group(v._measure_groups, i)) return;
  const auto it = _meas_grp_backup.find(i);
  if (it == _meas_grp_backup.end() || it->second.empty()) {
    _update_status(QStringLiteral("復旧するデータがありません"));
    return;
  }
  v.measure_save_snapshot();
  const std::set<long long> ids(it->second.begin(), it->second.end());
  int n = 0;
  for (const EntityPtr& e : v.entities) {
    if (!e || e->deleted || !ids.count(e->entity_id)) continue;
    e->selected = true;
    e->measure_group = i;
    ++n;
  }
  _meas_grp_backup.erase(it);
  emit v.selectionChanged(_canvas_selection());
  v.update();
  _update_status(QStringLiteral("📐 %1: %2個を復旧").arg(qs(v._measure_groups[static_cast<std::size_t>(i)].name)).arg(n));
}

// ---- deduct states ----

void MainWindow::_meas_toggle_grp_deduct() {
  DrawingView& v = *_view;
  if (v._measure_groups.empty()) {
    prompter().information(this, QStringLiteral("差引(−)"), QStringLiteral("グループがありません。"));
    return;
  }
  const std::optional<std::map<int, bool>> states = _choose_group_deduct_states(this, v._measure_groups);
  if (!states) return;
  const std::vector<std::string> changes = _apply_group_deduct_states(v._measure_groups, *states);
  if (changes.empty()) {
    _update_status(QStringLiteral("差引(−)/算入(＋)の変更はありません"));
    return;
  }
  _update_table(_selected);
  _combined->_update_combined_total();
  v.update();
  _project_dirty = true;
  QStringList texts;
  for (const std::string& c : changes) texts << qs(c);
  _update_status(QStringLiteral("✅ ") + texts.join(QStringLiteral("・")) + QStringLiteral(" に設定（差引=総合計から減算）"));
}

// ---- moving figures ----

void MainWindow::_meas_move_to_grp() {
  DrawingView& v = *_view;
  if (v._measure_groups.size() < 2) {
    prompter().information(this, QStringLiteral("グループ変更"),
                           QStringLiteral("移動先のグループが必要です。\n先に「➕」で新規グループを作成してください。"));
    return;
  }
  EntityList candidates;
  for (const EntityPtr& e : v.entities) {
    if (e && e->selected && !e->deleted) candidates.push_back(e);
  }
  if (candidates.empty()) {
    prompter().information(this, QStringLiteral("グループ変更"), QStringLiteral("現在のグループに図形がありません。"));
    return;
  }

  const FigureLabelMap labels = v.figure_labels();
  const bool zoned = !v._scale_zones.empty();
  QStringList items;
  for (const EntityPtr& e : candidates) {
    const std::string group =
        valid_group(v._measure_groups, e->measure_group) ? v._measure_groups[static_cast<std::size_t>(e->measure_group)].name : "?";
    const auto lab = labels.find(e.get());
    const std::string label = lab != labels.end() && !lab->second.empty() ? lab->second : "—";
    const QString kind = qs(e->text().text_label).trimmed().isEmpty() ? qs(e->entity_type) : qs(e->text().text_label).trimmed();
    const double f = zoned ? v.get_scale_factor_for_entity(*e) : 1.0;
    const double area_m2 = e->area / 1'000'000.0 * f * f;
    items << QStringLiteral("[%1] %2 %3  (%4 m²)")
                 .arg(qs(group), qs(label), kind, qs(format_area(area_m2, AREA_DETAIL_DP, _output->_list_rounding_mode())));
  }
  const std::optional<std::vector<int>> picked = choose_checked_items(
      this, QStringLiteral("グループ変更 — 図形選択"), QStringLiteral("移動する図形を選択してください:"), items);
  if (!picked) return;
  EntityList ticked;
  for (const int k : *picked) ticked.push_back(candidates[static_cast<std::size_t>(k)]);
  if (ticked.empty()) return;

  QStringList entries;
  for (std::size_t k = 0; k < v._measure_groups.size(); ++k) {
    entries << QStringLiteral("%1: %2").arg(k).arg(qs(v._measure_groups[k].name));
  }
  const std::optional<int> choice =
      prompter().item_choice(this, QStringLiteral("グループ変更"), QStringLiteral("%1個の図形の移動先:").arg(ticked.size()),
                             entries, 0, false);
  if (!choice || *choice < 0 || *choice >= entries.size()) return;
  const QString entry = entries[*choice];
  const int target = entry.section(QLatin1Char(':'), 0, 0).toInt();

  v.measure_save_snapshot();
  int moved = 0;
  for (const EntityPtr& e : ticked) {
    if (e->measure_group == target) continue;
    e->measure_group = target;
    ++moved;
  }
  _selected = _canvas_selection();
  _update_table(_selected);
  v.update();
  _project_dirty = true;
  _update_status(QStringLiteral("✅ %1個の図形を「%2」に移動しました").arg(moved).arg(entry));
}

// ---- a measured figure into manual measuring ----

ManualShapeList MainWindow::_copy_entity_to_manual(const EntityPtr& figure) {
  if (!figure) return {};
  const std::vector<PointList> polys = CanvasModel::_entity_polygons(*figure);
  if (polys.empty()) {
    _update_status(QStringLiteral("この図形は形を写せません（頂点が 3 つ未満、または編集で形が変わり面積と合わない塗り）"));
    return {};
  }
  if (!_enter_manual_mode_for(QStringLiteral("手動計測に写すことが"))) return {};
  ManualShapeList added = _view->manual_add_shapes(polys);
  if (added.empty()) return added;
  QString what = qs(added.front()->label);
  if (added.size() > 1) what += QStringLiteral(" ほか %1 個").arg(added.size() - 1);
  int holes = 0;
  if (figure->extra().hatch_ring_holes) holes = static_cast<int>(std::count(figure->extra().hatch_ring_holes->begin(), figure->extra().hatch_ring_holes->end(), true));
  if (holes > 0) what += QStringLiteral("（穴 %1 個は切れ目でつなぎ、面積は穴を引いた値）").arg(holes);
  _update_status(QStringLiteral("📌 手動計測の %1 として写しました（手動計測モード・戻る/Ctrl+Z で取消し・計測側の図形はそのまま・二重に数えないよう注意）")
                     .arg(what));
  return added;
}

}  // namespace korvane
