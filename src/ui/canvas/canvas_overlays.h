// What the screen paint draws over the drawing layer, in one fixed order
// (later on top): highlights, the tools' marks, labels, scale zones, the
// toast, the room detection range, the snap marker and the hints. Also the
// range the user drags for room detection, and the toast's message. The
// state they show is the canvas model's; the labels are a CanvasLabels
// held here.
#pragma once

#include "core/canvas/scale_zone.h"
#include "ui/canvas/canvas_labels.h"

#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

class QPainter;

namespace korvane {

class DrawingView;
struct DrawingEntity;

class CanvasOverlays {
 public:
  explicit CanvasOverlays(DrawingView& view);
  virtual ~CanvasOverlays();
  CanvasOverlays(const CanvasOverlays&) = delete;
  CanvasOverlays& operator=(const CanvasOverlays&) = delete;

  // Everything a screen paint draws over the drawing layer, also on frames
  // that show the cached layer.
  void paint(QPainter& painter);

  // Arms the drag that sets the room detection range; a range already set
  // stays and is still answered until the drag's first press.
  void start_room_region_pick();
  // Drops the range (and an armed pick) and emits roomRegionChanged(false).
  void clear_room_region();
  // The range as (x_min, y_min, x_max, y_max) in drawing units.
  std::optional<std::array<double, 4>> get_room_region() const;

  // A short message at the top of the canvas for `ms` milliseconds; a newer
  // toast replaces it, and an older toast's timer never ends a newer one.
  void show_toast(const QString& text, int ms = 5000);
  void paint_toast(QPainter& painter);

  // The text painted in a zone's frame: its list text.
  static std::string zone_paint_label(const ScaleZone& zone);
  // Dashed zone frames with their labels (on screen and in output images).
  void paint_scale_zones(QPainter& painter);

  // The edge-length and leader labels; replacing them swaps how labels are
  // placed.
  CanvasLabels& labels() { return *labels_; }
  void set_labels(std::unique_ptr<CanvasLabels> labels);

  // The figures scored high enough for a hint; none without a score
  // calculator.
  virtual std::unordered_set<const DrawingEntity*> candidate_hint_entities() const;

 private:
  void paint_highlights(QPainter& painter);
  void paint_room_region(QPainter& painter);
  void paint_snap_marker(QPainter& painter);
  void paint_similar_highlights(QPainter& painter);
  void paint_candidate_hints(QPainter& painter);

  DrawingView& view_;
  std::unique_ptr<CanvasLabels> labels_;
};

}  // namespace korvane
