/*
 * Keeps the scale by which measured lengths and areas are converted: one base scale plus a list of
 * rectangular zones, both stored on the canvas view rather than in this class. Changes come in by
 * three routes, the zone panel's signals, the non-modal confirm dialog for a detected scale, and a
 * two-point calibration on the canvas. Each route asks the user where a change would affect
 * existing measurements, writes the view's fields, and then refreshes the list, canvas and totals,
 * since nothing recomputes by itself. A pending learning restore is held until the confirm dialog
 * is answered, so that it follows the scale decision.
 */
#include "ui/window/features/scale_zones_controller.h"

#include "core/format/number_format.h"
#include "core/scale/calibration.h"
#include "core/scale/scale_detector.h"
#include "core/scale/scale_texts.h"
#include "ui/canvas/drawing_view.h"
#include "ui/dialogs/scale_confirm_dialog.h"
#include "ui/panels/scale_zone_panel.h"
#include "ui/window/features/learning_controller.h"
#include "ui/window/features/window_services.h"
#include "ui/window/prompter.h"

#include <QComboBox>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace korvane {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString denom(double v) { return q(format_scale_denom(v)); }
// The tolerance is absolute, and a comparison with NaN is false. The edit list relies on this: a
// NaN for "no printed scale" matches no entry.
bool same(double a, double b) { return std::fabs(a - b) < 1e-9; }
// Scale numbers are kept whole where they are whole.
double tidy(double v) { return std::fabs(v - std::round(v)) < 1e-9 ? std::round(v) : v; }

// Calibration zones take these in turn by the number of zones already present, so a seventh zone
// starts again at the first colour.
constexpr std::array<Color, 6> kCalibrationZoneColors{
    Color{255, 165, 0}, Color{0, 200, 100}, Color{200, 100, 255},
    Color{255, 100, 100}, Color{100, 200, 255}, Color{255, 255, 100}};

}  // namespace

ScaleZonesController::ScaleZonesController(WindowServices& window, LearningController& learning, Sources sources)
    : _window(window), _learning(learning), _sources(std::move(sources)) {}

// Creates the panel and routes its signals here by zone index. The panel is the context object of
// each connection, including those from the canvas, so they end when the panel is destroyed.
QWidget* ScaleZonesController::_build_scale_zone_panel() {
  _scale_zone_panel = new ScaleZonePanel;
  ScaleZonePanel* panel = _scale_zone_panel;
  // Qt emits this signal for changes made by code as well as by the user, so code that only wants
  // to show a value has to block it, as _show_base_scale_in_choice does.
  QObject::connect(panel->base_scale_combo(), &QComboBox::currentIndexChanged, panel,
                   [this](int idx) { _on_base_scale_changed(idx); });
  QObject::connect(panel->add_zone_button(), &QPushButton::clicked, panel, [this] { _on_add_scale_zone(); });
  QObject::connect(panel->calibration_button(), &QPushButton::clicked, panel, [this] { _start_calibration(); });
  QObject::connect(panel->clear_button(), &QPushButton::clicked, panel, [this] { _on_clear_scale_zones(); });
  QObject::connect(panel, &ScaleZonePanel::editRequested, panel, [this](int zone_idx) { _edit_scale_zone(zone_idx); });
  QObject::connect(panel, &ScaleZonePanel::deleteRequested, panel,
                   [this](int zone_idx) { _delete_scale_zone(zone_idx); });
  // A zone added on the canvas: the list, the totals and the tables follow it.
  DrawingView* view = &_window.window_canvas();
  QObject::connect(view, &DrawingView::entitiesEdited, panel, [this] { _update_scale_zone_list(); });
  QObject::connect(view, &DrawingView::scaleZonesChanged, panel, [this] {
    _window.window_mark_changed();
    _zone_refresh();
  });
  return panel;
}

// The common last step after zones or the base scale have been written to the view. Call it after
// the write, because the list and the tables read the factors as they stand at that moment.
void ScaleZonesController::_zone_refresh() {
  // Nothing keeps a real-size value cached: every table that shows one is
  // rebuilt from the new factors.
  _update_scale_zone_list();
  _window.window_canvas().update();
  _sources.refresh_combined_total();
  _sources.refresh_measure_table();
  _sources.refresh_manual_and_distance_tables();
}

void ScaleZonesController::_on_base_scale_changed(int idx) {
  if (!_scale_zone_panel) return;
  const QVariant v = _scale_zone_panel->base_scale_combo()->itemData(idx);
  DrawingView& view = _window.window_canvas();
  // An index without data, such as -1 for no selection, carries no scale and leaves the base as it
  // was.
  if (!v.isValid()) return;
  const double old_base = view._base_scale;
  const double new_base = v.toInt();
  // Zones carry the drawing's scale already: a new base divides every zone's
  // factor, so the user hears what it does to lengths and areas first.
  const auto zones = view._scale_zones.size();
  // The question is asked only if zones exist and both scales are usable and different. Without
  // zones the new base is taken over at once.
  if (zones > 0 && std::isfinite(old_base) && old_base > 0.0 && new_base > 0.0 && !same(old_base, new_base)) {
    // Going from base 1 to 50 gives r = 0.02, so lengths are announced as 1/50 and areas, with r
    // squared, as 1/2500. Going from 100 to 50 gives r = 2, announced as ×2 and ×4.
    const double r = old_base / new_base;  // lengths inside the zones are multiplied by r
    auto times = [](double f) {
      return f < 1.0 ? QStringLiteral("1/") + denom(tidy(1.0 / f)) : QStringLiteral("×") + denom(tidy(f));
    };
    const QString text =
        QStringLiteral("基準縮尺を 1/%1 から 1/%2 に変えると、縮尺ゾーン %3件 の中の計測がすべて換算し直されます。\n"
                       "  長さ: %4 倍\n  面積: %5 倍\n\n"
                       "縮尺ゾーンは図面の縮尺をすでに反映しています（例: 1/100 のゾーンは長さ ×100）。\n"
                       "図面の縮尺を直すときは、基準縮尺ではなくゾーンの ✏ かキャリブレーション（📏）を使ってください。\n\n"
                       "基準縮尺を変更しますか？")
            .arg(denom(old_base), denom(new_base))
            .arg(zones)
            .arg(times(r), times(r * r));
    if (prompter().question(_window.window_widget(), QStringLiteral("基準縮尺の変更"), text, QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::No) != QMessageBox::Yes) {
      // The combo box already shows the refused value when this slot runs, so it is set back to
      // the base still in force. That happens with signals blocked, otherwise the question would
      // come up again.
      _show_base_scale_in_choice();
      _window.window_status(QStringLiteral("基準縮尺の変更を取りやめました（1/") + denom(old_base) + QStringLiteral(" のまま）"));
      return;
    }
  }
  view._base_scale = new_base;
  _zone_refresh();
}

void ScaleZonesController::_on_add_scale_zone() {
  DrawingView& view = _window.window_canvas();
  // This only arms the drawing tool and returns. The finished zone is announced later by the
  // canvas signals connected in _build_scale_zone_panel.
  view.tools().zone_drawing.start();
  _window.window_status(QStringLiteral("📐 縮尺ゾーン: ドラッグで範囲を指定してください"));
}

void ScaleZonesController::_on_clear_scale_zones() {
  DrawingView& view = _window.window_canvas();
  const auto n = view._scale_zones.size();
  if (n == 0) return;
  const auto answer = prompter().question(_window.window_widget(), QStringLiteral("スケールゾーンクリア"),
                                          QStringLiteral("全てのスケールゾーン（%1件）を削除しますか？").arg(n),
                                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer != QMessageBox::Yes) return;
  // Only the zones go; the base scale keeps its value and from then on applies without them.
  view._scale_zones.clear();
  _zone_refresh();
}

void ScaleZonesController::_update_scale_zone_list() {
  if (_scale_zone_panel) _scale_zone_panel->set_zones(_window.window_canvas()._scale_zones);
}

// Changes one zone's scale in one of three ways. The main real-size zone changes only its printed
// scale, and its conversion factor stays. Another zone in such a drawing picks a 1/N that is
// converted relative to the main scale M. In a drawing without a usable main zone the chosen N is
// itself the factor. The branch is settled first, because it decides the entries offered, the
// value preselected and the fields written.
void ScaleZonesController::_edit_scale_zone(int zone_idx) {
  DrawingView& view = _window.window_canvas();
  std::vector<ScaleZone>& zones = view._scale_zones;
  if (zone_idx < 0 || zone_idx >= static_cast<int>(zones.size())) return;
  const QString pos = QString::number(zone_idx + 1);
  std::optional<RealsizeMain> main = ScaleDetector::realsize_main(zones);
  const bool is_main = main && main->index == static_cast<std::size_t>(zone_idx);
  // Without a printed main scale M there is nothing to relate 1/N to, so another zone is then
  // handled like one in a plain drawing. The main zone itself keeps its branch, since that is
  // where M gets set.
  if (main && !is_main && !main->M) main.reset();
  ScaleZone& z = zones[zone_idx];

  std::vector<std::pair<QString, double>> entries;
  double current = z.scale;
  QString label;
  if (is_main) {
    for (double n : ScaleDetector::MANUAL_ZONE_DENOMS) entries.emplace_back(QStringLiteral("1/") + denom(n), n);
    // NaN stands for "not set": it equals no entry, so the search below fails and an entry of its
    // own is added for it.
    current = z.print_scale.value_or(std::numeric_limits<double>::quiet_NaN());
    label = QStringLiteral("図面記載の縮尺（表示用）を選択してください（現在: ") +
            (z.print_scale ? QStringLiteral("1/") + denom(*z.print_scale) : QStringLiteral("未設定")) +
            QStringLiteral("）\n※ 座標は実寸 mm＝計測の換算 ×") + denom(main->s) +
            QStringLiteral(" は変わりません。\n※ 縮尺の違う層のゾーン（1/N）の換算は新しい主縮尺で再計算します。\n"
                           "※ 換算そのものを直すときはキャリブレーション（📏）を使ってください。");
  } else if (main) {
    for (const auto& [text, n] : ScaleDetector::manual_zone_items(main->s, main->M)) entries.emplace_back(q(text), n);
    current = z.print_scale.value_or(z.scale);
    label = QStringLiteral("このゾーンの縮尺（図面記載の縮尺）を選択してください\n（現在: ") +
            q(zone_display_text(z.scale, z.print_scale)) + QStringLiteral("・主縮尺 1/") + denom(*main->M) +
            QStringLiteral("）\n※「1/N」を選ぶと、この範囲の計測の換算は N/M になります。");
  } else {
    for (double n : ScaleDetector::MANUAL_ZONE_DENOMS) entries.emplace_back(QStringLiteral("1/") + denom(n), n);
    label = QStringLiteral("新しい縮尺を選択してください（現在: 1/") + denom(z.scale) + QStringLiteral("）");
  }
  // The list opens on the zone's present value; a value the list lacks
  // (1/150, none set) gets an entry of its own, so an OK to look changes
  // nothing.
  int preselect = -1;
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    if (same(entries[i].second, current)) {
      preselect = i;
      break;
    }
  }
  int keep = -1;
  if (preselect < 0) {
    const QString now = std::isfinite(current) ? QStringLiteral("1/") + denom(current) + QStringLiteral("（現在のまま）")
                                               : QStringLiteral("未設定（現在のまま）");
    // Inserts the present value before the first entry that is not smaller, which keeps an
    // ascending list ascending: 150 lands between 100 and 200. An unset value goes to the front.
    auto at = entries.begin();
    if (std::isfinite(current)) {
      while (at != entries.end() && at->second < current) ++at;
    }
    keep = static_cast<int>(at - entries.begin());
    entries.insert(at, {now, current});
    preselect = keep;
  }
  QStringList items;
  for (const auto& entry : entries) items << entry.first;
  const std::optional<int> pick =
      prompter().item_choice(_window.window_widget(), QStringLiteral("Zone ") + pos + QStringLiteral(" の縮尺変更"), label, items, preselect, false);
  if (!pick || *pick < 0 || *pick >= static_cast<int>(entries.size())) return;
  // The added entry must return before anything is written, since its value may be NaN and would
  // otherwise end up as the printed scale.
  if (*pick == keep) {
    _window.window_status(QStringLiteral("Zone ") + pos + QStringLiteral(" の縮尺は変更していません"));
    return;
  }
  const double n = entries[*pick].second;

  QString status;
  if (is_main) {
    const double s = main->s;
    const std::optional<double> old_m = main->M;
    // A printed scale equal to the conversion factor says nothing extra, so it is stored as
    // absent.
    if (same(n, s)) {
      z.print_scale.reset();
    } else {
      z.print_scale = n;
    }
    if (old_m) {
      // Layer zones that were derived from the old main scale follow the new one.
      for (int i = 0; i < static_cast<int>(zones.size()); ++i) {
        // Zones without a printed scale have no 1/N to derive a factor from, so they are left
        // alone along with the main zone itself.
        if (i == zone_idx || !zones[i].print_scale) continue;
        const double p = *zones[i].print_scale;
        // The factor this zone would have if it had been derived from the old main scale. With s =
        // 1, an old main of 1/100 and a zone of 1/50 this is 0.5; a new main of 1/200 then makes
        // it 0.25.
        const double expected = s * p / *old_m;
        // A factor that differs from the derived one was set in some other way and must not be
        // overwritten. The tolerance is relative for large factors and never below 1e-6.
        if (std::fabs(zones[i].scale - expected) > 1e-6 * std::max(1.0, expected)) continue;
        // A zone printed at the same scale as the main one gets exactly s, without the rounding of
        // a multiplication and division.
        zones[i].scale = same(p, n) ? s : tidy(s * p / n);
      }
    }
    status = QStringLiteral("Zone ") + pos + QStringLiteral(" の図面記載の縮尺を 1/") + denom(n) +
             QStringLiteral(" に変更しました（計測の換算 ×") + denom(s) + QStringLiteral(" のまま）");
  } else if (main) {
    // The helper turns the chosen 1/N into a factor and a printed scale. If it gives no result,
    // the zone takes the main factor and keeps N for display only.
    if (const auto v = ScaleDetector::manual_zone_from_denom(n, main->s, main->M)) {
      z.scale = tidy(v->scale);
      z.print_scale = v->print_scale;
    } else {
      z.scale = main->s;
      z.print_scale = n;
    }
    status = QStringLiteral("Zone ") + pos + QStringLiteral(" の縮尺を ") + q(zone_display_text(z.scale, z.print_scale)) +
             QStringLiteral(" に変更しました");
  } else {
    z.scale = n;
    // In this branch the factor is the 1/N shown to the user, so a leftover printed scale would
    // contradict it in the list.
    z.print_scale.reset();
    status = QStringLiteral("Zone ") + pos + QStringLiteral(" の縮尺を 1/") + denom(n) + QStringLiteral(" に変更しました");
  }
  _zone_refresh();
  _window.window_status(status);
}

void ScaleZonesController::_delete_scale_zone(int zone_idx) {
  DrawingView& view = _window.window_canvas();
  std::vector<ScaleZone>& zones = view._scale_zones;
  if (zone_idx < 0 || zone_idx >= static_cast<int>(zones.size())) return;
  const QString pos = QString::number(zone_idx + 1);
  // The text is taken before the erase, as the question names the zone by its present scale.
  const QString text = q(zone_display_text(zones[zone_idx].scale, zones[zone_idx].print_scale));
  const auto answer = prompter().question(_window.window_widget(), QStringLiteral("ゾーン削除"),
                                          QStringLiteral("Zone ") + pos + QStringLiteral(" (") + text +
                                              QStringLiteral(") を削除しますか？"),
                                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer != QMessageBox::Yes) return;
  // Later zones move down by one, so the list has to be refreshed before a zone index from the
  // panel is used again.
  zones.erase(zones.begin() + zone_idx);
  _zone_refresh();
  _window.window_status(QStringLiteral("Zone ") + pos + QStringLiteral(" を削除しました"));
}

// Replaces all zones with a single one around the whole drawing. It only writes the view's fields;
// the caller refreshes, the confirm dialog through _after_scale_applied and the calibration
// through _zone_refresh.
void ScaleZonesController::_apply_detected_scale_as_zone(double target_scale, std::optional<double> print_scale) {
  DrawingView& view = _window.window_canvas();
  const double target = tidy(target_scale);
  bool any = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (const EntityPtr& e : view.entities) {
    // Deleted entities stay in the list with a flag; counting them would stretch the zone over
    // places where nothing is drawn.
    if (!e || e->deleted) continue;
    for (const PointF& p : e->points) {
      // One infinite coordinate would make the whole box infinite, so such points are passed over
      // singly and the entity's other points still count.
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
      if (!any) {
        x0 = x1 = p.x;
        y0 = y1 = p.y;
        any = true;
        continue;
      }
      x0 = std::min(x0, p.x);
      x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y);
      y1 = std::max(y1, p.y);
    }
  }
  // With no point to put a zone around, the scale goes into the base scale instead, and the zone
  // list is not touched.
  if (!any) {
    view._base_scale = target;
    return;
  }
  const double w = x1 - x0, h = y1 - y0;
  ScaleZone z;
  // A margin of a tenth of the extent on each side: a box from (0, 0) to (1000, 500) becomes a
  // zone at (-100, -50) measuring 1200 by 600.
  z.rect = RectF{x0 - 0.1 * w, y0 - 0.1 * h, w * 1.2, h * 1.2};
  z.scale = target;
  z.color = Color{100, 200, 255};
  if (print_scale && std::isfinite(*print_scale) && !same(*print_scale, target)) z.print_scale = tidy(*print_scale);
  view._scale_zones = {z};
  // The zone now carries the full scale. As the base divides a zone's factor, any value other than
  // 1 would convert the drawing a second time.
  view._base_scale = 1.0;
}

// Brings the combo box in line with the view's base scale, never the other way round. A base that
// is not whole, or that the list does not offer, leaves the displayed choice as it is.
void ScaleZonesController::_show_base_scale_in_choice() {
  DrawingView& view = _window.window_canvas();
  if (!_scale_zone_panel) return;
  QComboBox* choice = _scale_zone_panel->base_scale_combo();
  // Without the blocker, setting the index would run _on_base_scale_changed, which may ask the
  // user and recalculates the tables.
  const QSignalBlocker block(choice);
  const double base = view._base_scale;
  if (std::isfinite(base) && same(base, std::round(base))) {
    const int i = choice->findData(static_cast<int>(std::llround(base)));
    if (i >= 0) choice->setCurrentIndex(i);
  }
}

// The refresh after a confirmed scale. A standard exception is logged and not passed on, so the
// caller still reaches its status message.
void ScaleZonesController::_after_scale_applied() {
  try {
    _show_base_scale_in_choice();
    // The measure table is not rebuilt: at a load it has just been emptied.
    _update_scale_zone_list();
    _window.window_canvas().update();
    _sources.refresh_combined_total();
    _sources.refresh_manual_and_distance_tables();
  } catch (const std::exception& e) {
    qWarning("scale refresh failed: %s", e.what());
  }
}

ScaleConfirmDialog* ScaleZonesController::confirm_dialog() const { return _scale_dlg.data(); }

// Shows the dialog without waiting and returns it; the answer arrives later in one of the two
// handlers below. At most one dialog is tracked, so an earlier one is closed and scheduled for
// deletion first.
ScaleConfirmDialog* ScaleZonesController::_open_scale_confirm_dialog(const ScaleDetectionResult& sc_result) {
  if (QPointer<ScaleConfirmDialog> old = _scale_dlg) {
    _scale_dlg = nullptr;
    try {
      old->close();
    } catch (...) {
    }
    // Checked again because closing can already have destroyed the dialog; the QPointer is null in
    // that case.
    if (old) old->deleteLater();
  }
  auto* dlg = new ScaleConfirmDialog(sc_result, _window.window_widget());
  dlg->setModal(false);
  _scale_dlg = dlg;
  QObject::connect(dlg, &QDialog::accepted, _window.window_widget(), [this, dlg] {
    try {
      const double scale = tidy(dlg->selected_scale());
      // The printed scale is optional: if reading it throws, the selected scale is still applied
      // without it.
      std::optional<double> print;
      try {
        print = dlg->print_scale();
      } catch (...) {
      }
      _apply_detected_scale_as_zone(scale, print);
      _after_scale_applied();
      _window.window_status(q(ScaleDetector::applied_scale_message(scale, print, dlg->drawing_unit_mm())));
      DrawingView& view = _window.window_canvas();
      const auto& zones = view._scale_zones;
      // The list is empty when the drawing had no usable points and the scale went into the base
      // scale; the message then uses the scale itself.
      const QString zone_text =
          zones.empty() ? q(zone_display_text(scale)) : q(zone_display_text(zones[0].scale, zones[0].print_scale));
      view.overlays().show_toast(QStringLiteral("✅ 縮尺を反映しました: ") + zone_text);
    } catch (const std::exception& e) {
      qWarning("applying the confirmed scale failed: %s", e.what());
    }
    // Placed after the try block so that the restore is offered even if applying the scale failed,
    // and after the scale has been written if it did not.
    _run_pending_learning_restore();
  });
  // Declining writes no scale at all; the values already in the view stay, and the restore that
  // was waiting goes ahead.
  QObject::connect(dlg, &QDialog::rejected, _window.window_widget(), [this] {
    _window.window_status(QStringLiteral("縮尺: 自動認識の暫定値のまま（縮尺ゾーンパネルでいつでも変更できます）"));
    _run_pending_learning_restore();
  });
  dlg->show();
  dlg->raise();
  dlg->activateWindow();
  return dlg;
}

void ScaleZonesController::_run_pending_learning_restore() {
  if (!_learning_restore_pending) return;
  // Cleared before the call, so the offer is made once even if it throws or leads back here.
  _learning_restore_pending = false;
  try {
    _learning._offer_project_learning_restore();
  } catch (...) {
  }
}

void ScaleZonesController::_close_scale_confirm_dialog() {
  // Closed unanswered (another drawing, a project): its drawing's restore
  // does not run on what comes next.
  _learning_restore_pending = false;
  QPointer<ScaleConfirmDialog> dlg = _scale_dlg;
  _scale_dlg = nullptr;
  if (!dlg) return;
  // Closing a visible QDialog rejects it. With signals blocked the rejected handler does not run,
  // so no status text about the old drawing's scale appears.
  dlg->blockSignals(true);
  dlg->close();
  dlg->deleteLater();
}

// ---- two-point calibration -------------------------------------------------------

void ScaleZonesController::_start_calibration() {
  DrawingView& view = _window.window_canvas();
  if (view.entities.empty()) {
    prompter().warning(_window.window_widget(), QStringLiteral("キャリブレーション"), QStringLiteral("DXFを読み込んでからご利用ください。"));
    return;
  }
  const auto answer = prompter().question(_window.window_widget(), QStringLiteral("キャリブレーション開始"),
                                          QStringLiteral("📏 スケールキャリブレーション\n\n"
                                                         "既知の寸法（例: 壁芯-壁芯、柱芯-柱芯）の2点を順にクリックしてください。\n"
                                                         "スナップ: 端点・中点に自動吸着します（20px以内）。\n\n"
                                                         "開始しますか？"),
                                          QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
  if (answer != QMessageBox::Yes) return;
  // The tool takes over the clicks and calls back with both points; until then this function has
  // long returned.
  view.tools().calibration.start([this](PointF p1, PointF p2) { _on_calibration_complete(p1, p2); });
  _window.window_status(QStringLiteral("📏 キャリブレーション中: 1点目をクリックしてください"));
}

// Turns the two clicked points and a typed real length into a scale, then lets the user choose the
// exact or the standard value and what happens to existing zones. Leaving at any question before
// the last step changes neither the zones nor the base scale.
void ScaleZonesController::_on_calibration_complete(PointF p1, PointF p2) {
  DrawingView& view = _window.window_canvas();
  auto end_mode = [this] { _window.window_canvas().tools().calibration.cancel(); };
  const double raw = std::hypot(p2.x - p1.x, p2.y - p1.y);
  // Written as a negation so that a NaN distance is turned away too, and not only two points in
  // the same place. It also keeps the division below away from zero.
  if (!(raw >= 1e-6)) {
    prompter().warning(_window.window_widget(), QStringLiteral("キャリブレーション"), QStringLiteral("2点が同じ位置です。やり直してください。"));
    end_mode();
    _window.window_status(QStringLiteral("キャリブレーション中止"));
    return;
  }
  const QString label = QStringLiteral("図面上の距離: ") + q(format_fixed(raw, 2)) +
                        QStringLiteral("mm (縮尺補正前)\n\nこの距離は実寸で何mmですか？\n"
                                       "（例: 3000 = 3m、910 = 910mm、1820.5 = 1820.5mm）");
  const std::optional<QString> typed = prompter().text_input(
      _window.window_widget(), QStringLiteral("実寸入力"), label, QString::number(static_cast<long long>(std::trunc(raw))));
  // The click mode ends as soon as the input box closes, before the answer is examined, so none of
  // the returns below leaves it running.
  end_mode();
  if (!typed || typed->trimmed().isEmpty()) {
    _window.window_status(QStringLiteral("キャリブレーションキャンセル"));
    return;
  }
  const std::optional<double> real = parse_real_length_mm(typed->trimmed().toStdString());
  if (!real) {
    prompter().warning(_window.window_widget(), QStringLiteral("入力エラー"), QStringLiteral("数値として解釈できません: ") + *typed);
    return;
  }
  if (*real <= 0.0) {
    prompter().warning(_window.window_widget(), QStringLiteral("入力エラー"), QStringLiteral("正の数値を入力してください。"));
    return;
  }

  // Real length per drawing unit: 3000 typed for a drawn distance of 30 gives 100, that is 1/100.
  const double scale = *real / raw;
  if (!std::isfinite(scale) || scale <= 0.0) {
    prompter().warning(_window.window_widget(), QStringLiteral("入力エラー"), QStringLiteral("数値として解釈できません: ") + *typed);
    return;
  }
  const double snapped = ScaleDetector::_snap_to_standard(scale).first;
  const CalibrationComparison cmp{raw, *real, scale, snapped};
  // The index of the preselected button: the standard scale when the deviation is below 0.001,
  // otherwise the exact measured value.
  const int standard_default = cmp.deviation() < 0.001 ? 1 : 0;
  const int pick = prompter().choice_message(QMessageBox::Question, _window.window_widget(), QStringLiteral("縮尺を適用"),
                                             q(calibration_choice_text(cmp)),
                                             {{q(calibration_exact_button(cmp)), QMessageBox::AcceptRole},
                                              {q(calibration_standard_button(cmp)), QMessageBox::ActionRole},
                                              {QStringLiteral("キャンセル"), QMessageBox::RejectRole}},
                                             standard_default);
  std::optional<double> target;
  // The numbers follow the order of the buttons above, 0 for exact and 1 for standard. Any other
  // result leaves the target empty and counts as cancelled.
  if (pick == 0) target = tidy(scale);
  if (pick == 1) target = snapped;
  if (!target) {
    _window.window_status(QStringLiteral("キャリブレーション結果は適用しませんでした"));
    return;
  }

  // Without existing zones there is nothing to lose, so the whole drawing is covered without a
  // further question.
  bool overwrite = true;
  if (const auto count = view._scale_zones.size(); count > 0) {
    const auto answer = prompter().question(
        _window.window_widget(), QStringLiteral("既存ゾーンの扱い"),
        QStringLiteral("既にスケールゾーンが %1件定義されています。\n\n").arg(count) + QStringLiteral("Yes: 既存ゾーンを削除して全図面を 1/") +
            denom(*target) +
            QStringLiteral(" で覆う（推奨: 単一スケール図面）\nNo: 既存ゾーンを残して今回のキャリブレーションを追加\n"
                           "Cancel: キャリブレーション結果を適用しない"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (answer != QMessageBox::Yes && answer != QMessageBox::No) {
      _window.window_status(QStringLiteral("キャリブレーションをキャンセルしました"));
      return;
    }
    overwrite = answer == QMessageBox::Yes;
  }
  if (overwrite) {
    _apply_detected_scale_as_zone(*target);
  } else {
    _append_calibration_zone(p1, p2, *target);
  }
  _show_base_scale_in_choice();
  _zone_refresh();
  _window.window_status(QStringLiteral("✅ キャリブレーション完了: 1/") + denom(*target) + QStringLiteral(" (全図面ゾーン自動作成)"));
}

// Adds a zone around the measured line and leaves the other zones in place. The caller does the
// refresh.
void ScaleZonesController::_append_calibration_zone(PointF p1, PointF p2, double target_scale) {
  DrawingView& view = _window.window_canvas();
  const double w = std::fabs(p2.x - p1.x), h = std::fabs(p2.y - p1.y);
  const double size = std::max({w, h, 100.0});
  // Each side gets half the line's extent on that axis, but at least 15% of its longer extent,
  // which counts as 100 or more. A horizontal line of 1000 gets margins of 500 and 150, so its
  // zone is 2000 by 300 and not flat.
  const double mx = std::max(0.5 * w, 0.15 * size), my = std::max(0.5 * h, 0.15 * size);
  ScaleZone z;
  z.rect = RectF{std::min(p1.x, p2.x) - mx, std::min(p1.y, p2.y) - my, w + 2 * mx, h + 2 * my};
  z.scale = tidy(target_scale);
  z.color = kCalibrationZoneColors[view._scale_zones.size() % kCalibrationZoneColors.size()];
  view._scale_zones.push_back(z);
}

}  // namespace korvane
