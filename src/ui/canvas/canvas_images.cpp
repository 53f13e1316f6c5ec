// Images of the canvas for output: the print frame's page, the fit
// snapshot of the measured figures and the current view.
#include "ui/canvas/canvas_images.h"

#include "ui/canvas/drawing_view.h"

#include "core/measure/floor_summary_text.h"
#include "ui/canvas/canvas_host.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace korvane {

namespace {

// Everything a render changes on the canvas, put back when the render ends,
// also after a failure, so that the screen never shows a render's view.
class RenderStateGuard {
 public:
  // Must be built before the first change to the view, since it saves what the view holds at that
  // moment.
  explicit RenderStateGuard(DrawingView& v)
      : _v(v),
        _scale(v._scale),
        _offset(v._offset),
        _target(v._render_target_size),
        _print(v._print_rendering),
        _output(v._output_rendering),
        _force_labels(v._force_labels_for_capture),
        _label_size(v._label_font_size),
        _dist_size(v._dist_font_size) {}
  // Runs on a normal return and while an exception unwinds, which is why the renders need no
  // restoring code of their own.
  ~RenderStateGuard() {
    _v._scale = _scale;
    _v._offset = _offset;
    _v._render_target_size = _target;
    _v._print_rendering = _print;
    _v._output_rendering = _output;
    _v._force_labels_for_capture = _force_labels;
    _v._label_font_size = _label_size;
    _v._dist_font_size = _dist_size;
  }
  // A copy would write the saved values back a second time, at its own end.
  RenderStateGuard(const RenderStateGuard&) = delete;
  RenderStateGuard& operator=(const RenderStateGuard&) = delete;
  // The size from before the render. Scaling starts from this one, as the view's own field is
  // overwritten during the render.
  int label_size() const { return _label_size; }
  int dist_size() const { return _dist_size; }

 private:
  DrawingView& _v;
  double _scale;
  PointF _offset;
  std::optional<PixelSize> _target;
  bool _print, _output, _force_labels;
  int _label_size, _dist_size;
};

// QImage reports a failed allocation as a null image and does not throw. Turning that into
// bad_alloc stops the render here, before its guard exists and before the view is changed.
QImage new_image(PixelSize size, QColor fill) {
  QImage image(size.width, size.height, QImage::Format_RGB32);
  if (image.isNull()) throw std::bad_alloc();
  image.fill(fill);
  return image;
}

}  // namespace

// Later layers cover earlier ones, so the order of the calls decides what stays visible.
void CanvasImages::paint_output_layers(QPainter& painter, bool tracing) {
  DrawingView& v = view_;
  v._layer_painter.paint_base_entities(painter);
  if (!v._dist_groups.empty()) v._tools.distance.paint_groups(painter);
  if (!v._manual_shapes.empty()) v._tools.manual.paint_confirmed(painter);
  if (tracing && v._manual_current) v._tools.manual.paint_tracing(painter);
  v._tools.text.paint_notes(painter);
  v._overlays->labels().paint_edge_lengths(painter);
  v._overlays->paint_scale_zones(painter);
}

QImage CanvasImages::render_to_image(double scale, bool print) {
  DrawingView& v = view_;
  const double w = std::floor(v.width() * scale), h = std::floor(v.height() * scale);
  // Keeps the size in a range that converts to int, with room for later arithmetic. The lower
  // bound of 1 gives a widget of zero width a valid image and keeps the division below from
  // dividing by zero.
  const auto clamp_px = [](double v) {
    return static_cast<int>(std::clamp(v, 1.0, static_cast<double>(std::numeric_limits<int>::max() / 4)));
  };
  const PixelSize full{clamp_px(w), clamp_px(h)};
  // If a full size of 12000 by 6000 at scale 3 were capped to 6000 by 3000, the painter scale
  // would become 3 * 6000 / 12000 = 1.5.
  const PixelSize px = cap_image_size(full);
  // A capped image shows the same view, only smaller.
  const double painter_scale =
      px == full ? scale : scale * static_cast<double>(std::max(px.width, px.height)) / std::max(full.width, full.height);
  QImage image = new_image(px, print ? QColor(Qt::white) : QColor(30, 30, 30));
  // Only the two flags change in this render. The enlargement sits in the painter, so the view
  // keeps its scale and offset and the layers draw in widget coordinates.
  RenderStateGuard guard(v);
  v._output_rendering = true;
  v._print_rendering = print;
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.scale(painter_scale, painter_scale);
  paint_output_layers(painter, !print);  // a shape still being traced is no print
  painter.end();
  return image;
}

QImage CanvasImages::render_print_area(int dpi, bool show_floor_info) {
  DrawingView& v = view_;
  v._print_show_floor_info = show_floor_info;
  if (!v._print_frame_world) return render_to_image(3.0);
  RectF frame = *v._print_frame_world;
  // Makes width and height positive while covering the same area: x 10 with width -4 becomes x 6
  // with width 4.
  if (frame.width < 0) frame = {frame.x + frame.width, frame.y, -frame.width, frame.height};
  if (frame.height < 0) frame = {frame.x, frame.y + frame.height, frame.width, -frame.height};
  const PixelSize px =
      print_page_pixels(frame, v._print_frame_aspect_lock, v._tools.print_frame.paper_mm(), dpi,
                        v._tools.print_frame.mm_per_unit());
  QImage image = new_image(px, Qt::white);

  RenderStateGuard guard(v);
  // A frame without width or height would otherwise divide by zero in the next line.
  const double fw = std::max(frame.width, 1e-9), fh = std::max(frame.height, 1e-9);
  // The smaller ratio fits the whole frame: 100 by 50 units on 1000 by 1000 pixels gives min(10,
  // 20) = 10, which leaves 250 pixels free above and below.
  const double s = std::min(px.width / fw, px.height / fh);
  v._scale = s;
  // Centres the frame. Drawing y runs up and image y down, so the offset is taken from the frame's
  // top edge: in the example above, with frame.y = 0, it is 250 + 500 = 750, which puts y = 50 at
  // pixel 250 and y = 0 at pixel 750.
  v._offset = {(px.width - fw * s) / 2.0 - frame.x * s, (px.height - fh * s) / 2.0 + (frame.y + fh) * s};
  v._render_target_size = px;
  v._print_rendering = true;
  v._label_font_size = scaled_font_size(guard.label_size(), dpi);
  v._dist_font_size = scaled_font_size(guard.dist_size(), dpi);

  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setClipRect(QRect(0, 0, px.width, px.height));
  paint_output_layers(painter, false);
  if (show_floor_info && v._main_window_ref) {
    try {
      paint_floor_block(painter, image.size(), dpi);
    } catch (...) {
      // The block is optional; the image goes on without it.
    }
  }
  painter.end();
  return image;
}

// The caller must have checked _main_window_ref, which is used here without a test. It also runs
// under the caller's guard, so _label_font_size is already the size scaled for the dpi.
void CanvasImages::paint_floor_block(QPainter& painter, QSize image_size, int dpi) {
  DrawingView& v = view_;
  const std::optional<FloorSummary> summary = v._main_window_ref->canvas_floor_summary();
  if (!summary || summary->floors.empty()) return;
  const int decimals = v._main_window_ref->canvas_label_decimals().value_or(2);
  const std::vector<std::string> lines = floor_summary_lines(*summary, decimals);
  if (lines.empty()) return;
  painter.save();
  QFont font = painter.font();
  // A label size of 20 gives 16 points; a size of 6 gives 4 and is raised to 6.
  font.setPointSize(std::max(6, static_cast<int>(std::floor(0.8 * v._label_font_size))));
  painter.setFont(font);
  painter.setPen(QColor(60, 60, 60));
  // Measured for the painter's device, so the widths match the text as drawn on this image.
  const QFontMetricsF fm(font, painter.device());
  const double line_h = fm.height() + 2.0;
  // Integer division: 12 pixels at 96 dpi, 37 at 300 dpi.
  const int margin = 12 * dpi / 96;
  const double right = image_size.width() - margin;
  // Counts up from the bottom margin by the height of all lines, then down by the ascent, because
  // drawText places text by its baseline.
  double baseline = image_size.height() - margin - static_cast<double>(lines.size()) * line_h + fm.ascent();
  for (const std::string& line : lines) {
    const QString text = QString::fromStdString(line);
    painter.drawText(QPointF(right - fm.horizontalAdvance(text), baseline), text);
    baseline += line_h;
  }
  painter.restore();
}

QImage CanvasImages::render_fit_snapshot(int target_long_px, double margin_frac,
                                         std::optional<std::array<double, 4>> bbox) {
  DrawingView& v = view_;
  double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
  if (bbox) {
    x0 = (*bbox)[0];
    y0 = (*bbox)[1];
    x1 = (*bbox)[2];
    y1 = (*bbox)[3];
    // Written as negated comparisons so that a NaN corner is turned away along with an empty or
    // reversed box.
    if (!(x1 > x0) || !(y1 > y0)) return render_to_image(2.0);
  } else {
    const auto bounds = [&v](bool selected_only) -> std::optional<std::array<double, 4>> {
      // Starts from infinities, so the first point sets all four limits; any tells a real box from
      // these start values.
      double a = std::numeric_limits<double>::infinity(), b = a, c = -a, d = -a;
      bool any = false;
      for (const EntityPtr& e : v.entities) {
        if (!e || e->deleted || e->points.empty()) continue;
        if (selected_only && !e->selected) continue;
        for (const PointF& p : e->points) {
          a = std::min(a, p.x);
          b = std::min(b, p.y);
          c = std::max(c, p.x);
          d = std::max(d, p.y);
        }
        any = true;
      }
      if (!any) return std::nullopt;
      return std::array<double, 4>{a, b, c, d};
    };
    // Selected entities decide the box; only when none is selected do all the undeleted ones
    // count.
    std::optional<std::array<double, 4>> box = bounds(true);
    if (!box) box = bounds(false);
    if (!box) return render_to_image(2.0);
    x0 = (*box)[0];
    y0 = (*box)[1];
    x1 = (*box)[2];
    y1 = (*box)[3];
  }
  // A single point or a straight horizontal line has no extent in some direction, and the floor
  // keeps the divisions below finite.
  double bw = std::max(x1 - x0, 0.000001), bh = std::max(y1 - y0, 0.000001);
  x0 -= bw * margin_frac;
  x1 += bw * margin_frac;
  y0 -= bh * margin_frac;
  y1 += bh * margin_frac;
  // The margin moved the corners, so the size is taken anew: 100 wide with 0.03 becomes 106. A
  // flat box has grown by almost nothing and needs the floor again.
  bw = std::max(x1 - x0, 0.000001);
  bh = std::max(y1 - y0, 0.000001);

  const PixelSize px = fit_snapshot_pixels(bw, bh, target_long_px);
  QImage image = new_image(px, QColor(30, 30, 30));
  RenderStateGuard guard(v);
  const double s = std::min(px.width / bw, px.height / bh);
  v._scale = s;
  // The same centring as for the print page, with y1 as the top edge.
  v._offset = {(px.width - bw * s) / 2.0 - x0 * s, (px.height - bh * s) / 2.0 + y1 * s};
  v._render_target_size = px;
  v._force_labels_for_capture = true;
  v._output_rendering = true;
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  paint_output_layers(painter, false);
  // Painting ends before the image is returned, because the painter itself is destroyed only after
  // that.
  painter.end();
  return image;
}

}  // namespace korvane
