// A canvas whose labels with leaders report the font size they are given
// (and the canvas's own label size then), and can be made to fail.
#pragma once

#include "ui/canvas/canvas_labels.h"
#include "ui/canvas/canvas_overlays.h"
#include "ui/canvas/drawing_view.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace korvane::testing {

class LabelProbeView : public DrawingView {
 public:
  bool fail = false;
  std::vector<int> label_sizes;  // _label_font_size when a label was drawn
  std::vector<int> dist_sizes;   // the font size the label was given
  LabelProbeView() { overlays().set_labels(std::make_unique<Labels>(*this)); }

 private:
  struct Labels : CanvasLabels {
    explicit Labels(LabelProbeView& view) : CanvasLabels(view), view(view) {}
    void draw_label_with_leader(QPainter& painter, QPointF anchor, const QString& text, const QColor& color,
                                PlacedLabels& placed, std::optional<QPointF> p1, std::optional<QPointF> p2,
                                int font_size, std::optional<QPointF> interior_hint) override {
      if (view.fail) throw std::runtime_error("painter failed");
      view.label_sizes.push_back(view._label_font_size);
      view.dist_sizes.push_back(font_size);
      CanvasLabels::draw_label_with_leader(painter, anchor, text, color, placed, p1, p2, font_size, interior_hint);
    }
    LabelProbeView& view;
  };
};

}  // namespace korvane::testing
