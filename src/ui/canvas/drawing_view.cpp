#include "ui/canvas/drawing_view.h"

#include "core/learning/composed_scorer.h"
#include "core/picking/compose_at_click.h"
#include "core/picking/line_work_generation.h"

#include "io/learning/learning_db_writer.h"

#include "ui/window/key_map.h"

#include <QCoreApplication>
#include <QFont>
#include <QPalette>
#include <QThreadPool>
#include <QTimer>

namespace korvane {

namespace {
// The pause after the last edit of lines before their roles are worked out again.
constexpr int LINE_ROLES_AFTER_EDIT_MS = 300;
}  // namespace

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
  // Every edit of the line work moves its generation on; once the edits
  // pause, the line roles are worked out again on a worker, so that the next
  // click finds them ready.
  auto* roles_timer = new QTimer(this);
  roles_timer->setSingleShot(true);
  roles_timer->setInterval(LINE_ROLES_AFTER_EDIT_MS);
  connect(roles_timer, &QTimer::timeout, this, [this] {
    try {
      start_canvas_line_roles(*this);
    } catch (const std::exception&) {
      // The next click works them out.
    }
  });
  connect(this, &DrawingView::entitiesEdited, this, [this, roles_timer] {
    note_line_work_changed(*this);
    roles_timer->start();
  });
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
