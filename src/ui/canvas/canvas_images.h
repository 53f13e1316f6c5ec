// Images of the canvas for output: the print frame's page, the fit snapshot
// of the measured figures and the current view. Each render sets the
// canvas's view for itself and puts it back when it ends, also after a
// failure, so that the screen never shows a render's view.
#pragma once

#include <QImage>
#include <QSize>

#include <array>
#include <optional>

class QPainter;

namespace korvane {

class DrawingView;

class CanvasImages {
 public:
  explicit CanvasImages(DrawingView& view) : view_(view) {}
  CanvasImages(const CanvasImages&) = delete;
  CanvasImages& operator=(const CanvasImages&) = delete;

  // The current view as an image, `scale` times the widget size: on the
  // dark canvas background, or with `print` on white in print colours.
  // Screen marks (toasts, hover, rubber bands) are never in it, nor in
  // print a shape still being traced.
  QImage render_to_image(double scale = 1.0, bool print = false);
  // The frame's area on a white page at `dpi`, with the floor block when
  // asked; the view at ×3 without a frame. Longer side at most 8000 px.
  QImage render_print_area(int dpi = 300, bool show_floor_info = true);
  // The measured figures (or `bbox` = x0, y0, x1, y1) on the dark canvas
  // background, `target_long_px` (at least 400) on the longer side.
  QImage render_fit_snapshot(int target_long_px = 2200, double margin_frac = 0.03,
                             std::optional<std::array<double, 4>> bbox = std::nullopt);

 private:
  // The layers every image shows, in their order, onto a painter whose
  // transform the caller set; `tracing` adds the manual shape being traced.
  void paint_output_layers(QPainter& painter, bool tracing);
  // The per-floor block in the image's lower right corner.
  void paint_floor_block(QPainter& painter, QSize image_size, int dpi);

  DrawingView& view_;
};

}  // namespace korvane
