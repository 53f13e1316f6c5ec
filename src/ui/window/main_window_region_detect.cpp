// The measure panel's two region tools: "部屋検出" finds the closed region
// around a clicked point and measures it as a new figure; "↔ 差分検出"
// compares the closed figures of an older DXF with the open drawing's and
// colours what changed.
#include "core/figures/area_math.h"
#include "core/figures/selection_dedup.h"
#include "core/format/number_format.h"
#include "core/formula/formula_builder.h"
#include "core/geometry/closed_region_detector.h"
#include "core/measure/measure_table.h"
#include "core/platform/thread_stacks.h"
#include "core/tools/area_change_compare.h"
#include "io/reader/dxf_parser.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/main_window.h"
#include "ui/window/prompter.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <unordered_set>

namespace korvane {

namespace {

// The application's wait cursor for the life of the object.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { restore(); }
  void restore() {
    if (!active_) return;
    active_ = false;
    QApplication::restoreOverrideCursor();
  }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  bool active_ = true;
};

// Lets the status text show without taking user input meanwhile.
void show_pending() { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

QString m2_detail(double m2) { return QString::fromStdString(format_fixed(m2, 4, FixedStyle{true, false})); }

QString error_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("不明なエラー");
  }
}

}  // namespace

void MainWindow::_toggle_region_detect(bool state) {
  DrawingView& v = *_view;
  v._region_detect_mode = state;
  if (state) {
    if (_btn_ai_detect) _btn_ai_detect->setText(QStringLiteral("AI検出 ON"));
    _update_status(QStringLiteral("AI検出モード: 閉じた領域内をクリックしてください"));
    v.setCursor(Qt::CrossCursor);
  } else {
    if (_btn_ai_detect) _btn_ai_detect->setText(QStringLiteral("AI検出"));
    _update_status(QString());
    v.setCursor(Qt::ArrowCursor);
  }
}

void MainWindow::_handle_region_detect_click(double x, double y) {
  WaitCursor wait;
  _update_status(QStringLiteral("AI検出中..."));
  show_pending();
  try {
    DrawingView& v = *_view;
    const std::optional<RegionResult> found = ClosedRegionDetector::detect_at_point(v.entities, x, y);
    if (!found || found->points.size() < 3) {
      wait.restore();
      _update_status(QStringLiteral("AI検出: 閉じた領域が見つかりませんでした"));
      return;
    }

    long long largest = 0;
    bool any = false;
    for (const EntityPtr& e : v.entities) {
      if (!e) continue;
      largest = any ? std::max(largest, e->entity_id) : e->entity_id;
      any = true;
    }
    auto region = std::make_shared<DrawingEntity>("LWPOLYLINE", any ? largest + 1 : 1);
    region->layer = "AI_DETECT";
    region->color = Color{0, 200, 100};
    region->points = found->points;
    region->area = found->area_mm2;
    region->centroid = mean_point(region->points);
    region->selected = region->is_composed = region->is_measured_region = true;
    region->measure_group = v._measure_cur_grp;
    region->is_closed = true;
    ensure_bbox(*region);
    try {
      region->formula = FormulaBuilder::for_polygon(region->points, region->area, "mm2", true);
    } catch (const std::exception&) {
      // the figure is measured without a calculation basis
    }

    // The canvas's list and the window's copy of it, once each.
    v.entities.push_back(region);
    _entities.push_back(region);
    if (v._spatial_grid && !v._spatial_grid->_dirty) v._spatial_grid->insert(region);
    _selected.push_back(region);

    _dedup_overlapping_selection(v.entities);
    // A figure the clean-up deselected leaves the list the table counts.
    std::erase_if(_selected, [](const EntityPtr& e) { return !e || !e->selected; });

    v.update();
    _update_table(_selected);
    _update_combined_total();
    wait.restore();

    // Real size, as the measure table shows the same figure.
    const QString area = m2_detail(measure_real_area(v, *region));
    QString counts;
    if (found->pixel_count || found->boundary_count) {
      counts = QStringLiteral("%1px, 輪郭%2点").arg(found->pixel_count.value_or(0)).arg(found->boundary_count.value_or(0));
    } else {
      counts = QStringLiteral("光線%1本, 壁の点%2").arg(found->ray_count.value_or(0)).arg(found->hit_count.value_or(0));
    }
    _update_status(QStringLiteral("AI検出完了: %1 m² (%2)").arg(area, counts));
  } catch (...) {
    const QString text = error_text(std::current_exception());
    wait.restore();
    _update_status(QStringLiteral("AI検出エラー: ") + text);
    std::string stack;
    try {
      stack = platform::format_frames(platform::symbolize(platform::current_stack_pcs(64)), 64);
    } catch (...) {
    }
    std::printf("AI検出エラー:\n%s%s\n", stack.c_str(), text.toUtf8().constData());
    std::fflush(stdout);
  }
}

void MainWindow::_compare_dxf_files() {
  const QString path = prompter().open_file_name(this, QStringLiteral("旧版DXFを選択"), QDir::currentPath(),
                                                 QStringLiteral("DXF Files (*.dxf)"));
  if (path.isEmpty()) return;
  WaitCursor wait;
  _update_status(QStringLiteral("差分検出中..."));
  show_pending();
  try {
    // The read runs beside the event loop so that the window keeps painting;
    // user input waits until it is done.
    std::future<DxfLoadResult> reading =
        std::async(std::launch::async, [file = path.toStdString()] { return DXFParser::load(file, 5.0); });
    while (reading.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    }
    const DxfLoadResult old = reading.get();
    wait.restore();
    _compare_with_old_figures(old.entities);
  } catch (...) {
    wait.restore();
    _update_status(QStringLiteral("差分検出エラー: ") + error_text(std::current_exception()));
  }
}

long long MainWindow::_compare_with_old_figures(const EntityList& old_figures) {
  // Both versions at real size through the open drawing's scale zones: the
  // old file is an earlier state of the same drawing, so its figures lie
  // where the zones were drawn.
  const CanvasModel& canvas = *_view;
  const area_compare::Result result = area_compare::compare(
      old_figures, _view->entities, [&canvas](const DrawingEntity& e) { return measure_real_area(canvas, e); });
  if (result.records.empty()) {
    prompter().information(this, QStringLiteral("差分検出"), QStringLiteral("面積の変更はありません。"));
    return 0;
  }
  for (const area_compare::Record& r : result.records) {
    if (r.kind == area_compare::Kind::Changed) r.new_figure->color = area_compare::CHANGED_COLOR;
    if (r.kind == area_compare::Kind::Added) r.new_figure->color = area_compare::ADDED_COLOR;
  }
  _view->update();
  prompter().information(this, QStringLiteral("差分検出結果"),
                         QString::fromStdString(area_compare::report_text(result)));
  const auto n = static_cast<long long>(result.records.size());
  _update_status(QStringLiteral("差分検出完了: %1件の変更").arg(n));
  return n;
}

}  // namespace korvane
