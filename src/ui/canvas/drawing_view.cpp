#include "ui/canvas/drawing_view.h"

#include "core/learning/composed_scorer.h"

#include "io/learning/learning_db_writer.h"

#include "ui/window/key_map.h"

#include <QCoreApplication>
#include <QFont>
#include <QPalette>
#include <QThreadPool>
#include <QTimer>

namespace korvane {

DrawingView::DrawingView(QWidget* parent) : QWidget(parent) {
  setMinimumSize(600, 500);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::CrossCursor);
  _learning_writer = std::make_shared<LearningDbWriter>();
  _composed_score_calc = std::make_shared<ComposedScoreCalculator>(DEFAULT_CHUNK_SIZE);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(30, 30, 30));
  setPalette(pal);
  setAutoFillBackground(true);
  _keymap = shortcuts::default_keymap();
  // Japanese drawing texts ask for the Windows gothic face; the IPA face
  // stands in for it here.
  QFont::insertSubstitution(QStringLiteral("MS Gothic"), QStringLiteral("IPAGothic"));
}

DrawingView::~DrawingView() = default;

PixelSize DrawingView::_widget_size() const { return {width(), height()}; }

void DrawingView::_process_pending_events() {
  // Keeps the window painting while a large drawing is installed; input
  // waits so that nothing acts on a half-installed drawing.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void DrawingView::_request_repaint() { update(); }

void DrawingView::_schedule_update(int delay_ms) {
  if (!_update_timer) {
    _update_timer = new QTimer(this);
    _update_timer->setSingleShot(true);
    connect(_update_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
  }
  if (!_update_timer->isActive()) _update_timer->start(delay_ms);
}

void DrawingView::_begin_interaction(int settle_ms) {
  _interacting = true;
  if (!_settle_timer) {
    _settle_timer = new QTimer(this);
    _settle_timer->setSingleShot(true);
    connect(_settle_timer, &QTimer::timeout, this, [this] {
      _interacting = false;
      _wheel_zooming = false;
      update();
    });
  }
  _settle_timer->start(settle_ms);
}

}  // namespace korvane
