// The measure panel's two region tools: "部屋検出" finds the closed region
// around a clicked point and measures it as a new figure; "↔ 差分検出"
// compares the closed figures of an older DXF with the open drawing's and
// colours what changed.
#include "ui/window/features/region_detect_controller.h"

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
#include "ui/panels/panel_widgets.h"
#include "ui/window/features/window_services.h"
#include "ui/window/text_lines.h"
#include "ui/window/prompter.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QSignalBlocker>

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
  // Qt keeps override cursors on a stack, so the one pushed here must be popped exactly once; this
  // is why the object cannot be copied.
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { restore(); }
  void restore() {
    // Callers restore early, before a message box or a status text, and the destructor then comes
    // here a second time. Without the flag that second call would pop an override cursor set by
    // other code.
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

// Rethrows the exception to learn its type, so the pointer must not be null: callers pass
// std::current_exception() from inside their handler. what() is read as UTF-8, and anything not
// derived from std::exception gets a fixed text.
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

RegionDetectController::RegionDetectController(WindowServices& window, Sources sources)
    : _window(window), _sources(std::move(sources)) {}

QPushButton* RegionDetectController::_build_region_detect_button() {
  _w.detect_btn = panel::button(QStringLiteral("部屋検出"),
                                join_lines({"部屋検出モード: 閉じた領域の内側をクリックします。",
                                            "立面図の窓・ドア枠に向きます。平面図では完全に閉じた部屋だけを取ります。"}),
                                30, true);
  _w.detect_btn->setStyleSheet(QStringLiteral("QPushButton { background: #00695c; color: white; }"
                                              "QPushButton:checked { background: #d32f2f; }"));
  // The button is also the context object, so the connection ends with it. The lambda uses this
  // controller, which must exist for as long as the button can be toggled.
  QObject::connect(_w.detect_btn, &QPushButton::toggled, _w.detect_btn, [this](bool on) { _toggle_region_detect(on); });
  return _w.detect_btn;
}

QPushButton* RegionDetectController::_build_compare_button() {
  _w.diff_btn = panel::button(QStringLiteral("↔ 差分検出"),
                              join_lines({"旧版のDXFと現在の図面を比べ、面積が変わった所を強調表示します。", "オフラインで動きます。"}));
  _w.diff_btn->setStyleSheet(QStringLiteral("background: #6a1b9a; color: white;"));
  QObject::connect(_w.diff_btn, &QPushButton::clicked, _w.diff_btn, [this] { _compare_dxf_files(); });
  return _w.diff_btn;
}

// Does nothing when the button was not built or is already off. Only the button changes here; the
// canvas's mode flag, its cursor and the status text are left to the caller.
void RegionDetectController::_end_region_detect() {
  if (_w.detect_btn && _w.detect_btn->isChecked()) {
    // Without the blocker setChecked would emit toggled and run _toggle_region_detect, which
    // clears the status text and sets the arrow cursor.
    const QSignalBlocker quiet(_w.detect_btn);
    _w.detect_btn->setChecked(false);
    _w.detect_btn->setText(QStringLiteral("部屋検出"));
  }
}

void RegionDetectController::_toggle_region_detect(bool state) {
  DrawingView& v = _window.window_canvas();
  v._region_detect_mode = state;
  if (state) {
    if (_w.detect_btn) _w.detect_btn->setText(QStringLiteral("AI検出 ON"));
    _window.window_status(QStringLiteral("AI検出モード: 閉じた領域内をクリックしてください"));
    v.setCursor(Qt::CrossCursor);
  } else {
    if (_w.detect_btn) _w.detect_btn->setText(QStringLiteral("AI検出"));
    _window.window_status(QString());
    v.setCursor(Qt::ArrowCursor);
  }
}

void RegionDetectController::_on_region_detect_press(double x, double y) {
  if (_press_handler) {
    _press_handler(x, y);
  } else {
    _handle_region_detect_click(x, y);
  }
}

// An empty function counts as no handler, so passing one brings the built-in detection back.
void RegionDetectController::_set_region_detect_handler(std::function<void(double x, double y)> handler) {
  _press_handler = std::move(handler);
}

// Builds the whole figure, formula included, before adding it to the drawing, so an exception up
// to that point leaves no half-made figure behind. After that the order is: add, remove overlaps,
// trim the selection, refresh the tables, report.
void RegionDetectController::_handle_region_detect_click(double x, double y) {
  WaitCursor wait;
  _window.window_status(QStringLiteral("AI検出中..."));
  // The detection below runs on this thread, so the status text has to be painted now. User input
  // is held back, which keeps a second click from starting another detection inside this one.
  show_pending();
  try {
    DrawingView& v = _window.window_canvas();
    const std::optional<RegionResult> found = ClosedRegionDetector::detect_at_point(v.entities, x, y);
    // Fewer than three points enclose no area. The drawing is untouched here and the detection
    // mode is not changed, so another point can be clicked at once.
    if (!found || found->points.size() < 3) {
      wait.restore();
      _window.window_status(QStringLiteral("AI検出: 閉じた領域が見つかりませんでした"));
      return;
    }

    long long largest = 0;
    bool any = false;
    for (const EntityPtr& e : v.entities) {
      if (!e) continue;
      // The first id is taken as it is instead of being compared with the starting 0, so negative
      // ids work too. Ids 3, 17 and 9 give the new figure 18, ids -5 and -2 give -1, and a drawing
      // without figures gives 1.
      largest = any ? std::max(largest, e->entity_id) : e->entity_id;
      any = true;
    }
    auto region = std::make_shared<DrawingEntity>("LWPOLYLINE", any ? largest + 1 : 1);
    region->layer = "AI_DETECT";
    region->color = Color{0, 200, 100};
    region->points = found->points;
    region->area = found->area_mm2;
    region->centroid = mean_point(region->points);
    // The measured-region flag has to go with the composed one: the replacement report counts a
    // composed figure only when it is also a measured region.
    region->selected = region->is_composed = region->is_measured_region = true;
    region->measure_group = v._measure_cur_grp;
    region->is_closed = true;
    ensure_bbox(*region);
    try {
      region->formula = FormulaBuilder::for_polygon(region->points, region->area, "mm2", true);
    } catch (const std::exception&) {
      // the figure is measured without a calculation basis
    }

    EntityList& selection = _sources.window_selection();
    // The drawing, the spatial grid and the selection are all given the same object, so a flag
    // changed through one is seen through the others.
    v.entities.push_back(region);
    // A grid marked dirty is not added to; only a current one takes the single new figure.
    if (v._spatial_grid && !v._spatial_grid->_dirty) v._spatial_grid->insert(region);
    selection.push_back(region);

    // Works on the drawing's figures and may clear their selected flag, so the window's list has
    // to be trimmed after it and the tables refreshed after that.
    _dedup_overlapping_selection(v.entities);
    // A figure the clean-up deselected leaves the list the table counts.
    std::erase_if(selection, [](const EntityPtr& e) { return !e || !e->selected; });

    v.update();
    _sources.refresh_tables();
    wait.restore();

    // Real size, as the measure table shows the same figure.
    const QString area = m2_detail(measure_real_area(v, *region));
    QString counts;
    // The detector's counts are optional, and which ones are present picks the wording. One of the
    // pixel pair is enough, the other then showing 0: a boundary count of 120 alone gives "0px,
    // 輪郭120点".
    if (found->pixel_count || found->boundary_count) {
      counts = QStringLiteral("%1px, 輪郭%2点").arg(found->pixel_count.value_or(0)).arg(found->boundary_count.value_or(0));
    } else {
      counts = QStringLiteral("光線%1本, 壁の点%2").arg(found->ray_count.value_or(0)).arg(found->hit_count.value_or(0));
    }
    _window.window_status(QStringLiteral("AI検出完了: %1 m² (%2)").arg(area, counts));
  } catch (...) {
    // The text is taken while the exception is still being handled, since std::current_exception()
    // is null outside a handler.
    const QString text = error_text(std::current_exception());
    wait.restore();
    _window.window_status(QStringLiteral("AI検出エラー: ") + text);
    std::string stack;
    // A failure while collecting the frames must not hide the first error: the stack then stays
    // empty and the message is printed alone.
    try {
      stack = platform::format_frames(platform::symbolize(platform::current_stack_pcs(64)), 64);
    } catch (...) {
    }
    std::printf("AI検出エラー:\n%s%s\n", stack.c_str(), text.toUtf8().constData());
    std::fflush(stdout);
  }
}

void RegionDetectController::_compare_dxf_files() {
  const QString path = prompter().open_file_name(_window.window_widget(), QStringLiteral("旧版DXFを選択"), QDir::currentPath(),
                                                 QStringLiteral("DXF Files (*.dxf)"));
  // Cancelling the file dialog gives an empty path; nothing has been changed by then.
  if (path.isEmpty()) return;
  WaitCursor wait;
  _window.window_status(QStringLiteral("差分検出中..."));
  show_pending();
  try {
    // The read runs beside the event loop so that the window keeps painting;
    // user input waits until it is done.
    std::future<DxfLoadResult> reading =
        std::async(std::launch::async, [file = path.toStdString()] { return DXFParser::load(file, 5.0); });
    // Each round waits up to 10 ms for the reader and then handles events for about as long, so a
    // finished read is noticed quickly without a busy loop.
    while (reading.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    }
    // get() throws again here whatever the reader threw on its own thread, so a file that cannot
    // be read ends in the handler below.
    const DxfLoadResult old = reading.get();
    // The comparison ends in a message box, which should not open under the wait cursor.
    wait.restore();
    _compare_with_old_figures(old.entities);
  } catch (...) {
    wait.restore();
    _window.window_status(QStringLiteral("差分検出エラー: ") + error_text(std::current_exception()));
  }
}

long long RegionDetectController::_compare_with_old_figures(const EntityList& old_figures) {
  // Both versions at real size through the open drawing's scale zones: the
  // old file is an earlier state of the same drawing, so its figures lie
  // where the zones were drawn.
  const CanvasModel& canvas = _window.window_canvas();
  // One area function measures both versions, so a difference comes from the figures and not from
  // two ways of scaling.
  const area_compare::Result result = area_compare::compare(
      old_figures, canvas.entities, [&canvas](const DrawingEntity& e) { return measure_real_area(canvas, e); });
  if (result.records.empty()) {
    prompter().information(_window.window_widget(), QStringLiteral("差分検出"), QStringLiteral("面積の変更はありません。"));
    return 0;
  }
  // Overwrites the figures' own colour and keeps no copy of the old one. Records of other kinds
  // are left uncoloured but still appear in the report and in the returned number.
  for (const area_compare::Record& r : result.records) {
    if (r.kind == area_compare::Kind::Changed) r.new_figure->color = area_compare::CHANGED_COLOR;
    if (r.kind == area_compare::Kind::Added) r.new_figure->color = area_compare::ADDED_COLOR;
  }
  _window.window_canvas().update();
  prompter().information(_window.window_widget(), QStringLiteral("差分検出結果"),
                         QString::fromStdString(area_compare::report_text(result)));
  const auto n = static_cast<long long>(result.records.size());
  _window.window_status(QStringLiteral("差分検出完了: %1件の変更").arg(n));
  return n;
}

}  // namespace korvane
