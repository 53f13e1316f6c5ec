// Images of the canvas for output.
#include "ui/canvas/drawing_view.h"

#include <QPainter>

#include <cmath>

namespace korvane {

namespace {

// Puts a flag back when the render ends, also after a failure.
class FlagRestorer {
 public:
  // The initialisers bind the flag and copy its old value before the body overwrites it. Restoring
  // the copy rather than plain false keeps nested use correct.
  FlagRestorer(bool& flag, bool value) : _flag(flag), _saved(flag) { _flag = value; }
  ~FlagRestorer() { _flag = _saved; }
  FlagRestorer(const FlagRestorer&) = delete;
  FlagRestorer& operator=(const FlagRestorer&) = delete;

 private:
  bool& _flag;
  bool _saved;
};

}  // namespace

QImage DrawingView::render_to_image(double scale) {
  // Sizes are rounded down, so a width of 801 at 1.5 gives 1201 pixels; the image is still at
  // least one pixel each way.
  const int w = static_cast<int>(std::floor(width() * scale));
  const int h = static_cast<int>(std::floor(height() * scale));
  QImage image(std::max(1, w), std::max(1, h), QImage::Format_RGB32);
  image.fill(QColor(30, 30, 30));
  // The flag is raised before the first paint call, because paint methods ask whether an output
  // render is running.
  FlagRestorer output(_output_rendering, true);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.scale(scale, scale);
  _paint_base_entities(painter);
  if (!_dist_groups.empty()) _paint_distance_overlay(painter);
  if (!_manual_shapes.empty()) _paint_manual_confirmed(painter);
  if (_manual_current) _paint_manual_overlay(painter);
  _paint_edge_lengths(painter);
  _paint_annotations(painter);
  _paint_scale_zones(painter);
  painter.end();
  return image;
}

}  // namespace korvane
