// The drawing canvas: shows the open drawing and everything measured on it.
// Its state and the operations that need no widget live in CanvasModel; this
// class adds the repaint timers, the painters and the signals. Method
// families are defined in separate files (canvas_painting.cpp, …).
#pragma once

#include "core/canvas/canvas_model.h"

#include <QImage>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>
#include <QWidget>

class QPainter;
class QPen;
class QTimer;

namespace korvane {

class CanvasHost;

class DrawingView : public QWidget, public CanvasModel {
  Q_OBJECT
 public:
  explicit DrawingView(QWidget* parent = nullptr);
  ~DrawingView() override;

  // The window that holds the canvas, through its canvas interface.
  CanvasHost* _main_window_ref = nullptr;

  // Debounced repaint: a pending repaint is not postponed by later calls.
  void _schedule_update(int delay_ms = 16);
  // Marks a zoom, pan or drag step; one full repaint follows `settle_ms`
  // after the last step.
  void _begin_interaction(int settle_ms = 150);

  // The current view as an image, `scale` times the widget size.
  QImage render_to_image(double scale = 1.0);

  // Output painter: the entities for an image whose transform the caller set.
  void _paint_base_entities(QPainter& painter);
  void _paint_dxf_text(QPainter& painter, const DrawingEntity& e, const QPen& pen);
  // One closed sub-path per hatch ring (all points as one ring otherwise).
  static QPainterPath _closed_outline_path(const DrawingEntity& e, const QPolygonF& screen_points);

  QTimer* update_timer() const { return _update_timer; }
  QTimer* settle_timer() const { return _settle_timer; }

 signals:
  void selectionChanged(const korvane::EntityList& selected);
  void entitiesEdited();
  void manualShapesChanged(const korvane::ManualShapeList& shapes);
  void annotationsChanged(const korvane::AnnotationList& annotations);
  void distanceChanged(const korvane::DistanceGroupList& groups);
  void learningRecorded(const QString& label, int count, const QString& source);
  void similarHighlightsChanged(int count);
  void roomRegionChanged(bool set);
  void lineConstraintChanged(const QString& mode);
  void measureGroupsRestored();
  void manualGroupsRestored();
  void boundaryChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;

  PixelSize _widget_size() const override;
  void _process_pending_events() override;
  void _request_repaint() override;

 private:
  void paint_screen();
  void paint_entity_path(QPainter& painter, const DrawingEntity& e, const QPolygonF& pts, bool has_brush);
  void paint_label_texts(QPainter& painter, const std::vector<LabelText>& texts);
  QPolygonF screen_points(const DrawingEntity& e) const;

  QTimer* _update_timer = nullptr;
  QTimer* _settle_timer = nullptr;
};

}  // namespace korvane
