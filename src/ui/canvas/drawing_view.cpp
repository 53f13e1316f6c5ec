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
// How often the workers' results are looked for while a rebuild waits.
constexpr int LINE_WORK_POLL_MS = 40;
}  // namespace

DrawingView::DrawingView(QWidget* parent) : QWidget(parent) {
  setMinimumSize(600, 500);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::CrossCursor);
  _click_learning.set_learning_writer(std::make_shared<LearningDbWriter>());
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
  // click finds them ready. A rebuild of the regions that waits for them (and
  // for the plan's rooms made from them) takes them as they come.
  _line_roles_timer = new QTimer(this);
  _line_roles_timer->setSingleShot(true);
  _line_roles_timer->setInterval(LINE_ROLES_AFTER_EDIT_MS);
  connect(_line_roles_timer, &QTimer::timeout, this, [this] {
    try {
      start_canvas_line_roles(*this);
    } catch (const std::exception&) {
      // The next click works them out.
    }
  });
  _line_work_poll = new QTimer(this);
  _line_work_poll->setInterval(LINE_WORK_POLL_MS);
  connect(_line_work_poll, &QTimer::timeout, this, [this] {
    try {
      if (_take_line_work_results()) {
        // Still waiting: for roles whose worker is yet to start once the edits pause.
        if (!_line_roles_timer->isActive()) start_canvas_line_roles(*this);
        return;
      }
    } catch (const std::exception& e) {
      _log_warning(std::string("line work results: ") + e.what());
      _line_work.wait = RegionsWait::none;
    }
    _line_work_poll->stop();
  });
  connect(this, &DrawingView::entitiesEdited, this, [this] {
    note_line_work_changed(*this);
    _line_roles_timer->start();
  });
}

void DrawingView::_line_work_awaited() {
  // The roles' worker starts once the edits pause, unless one runs for
  // these lines already.
  if (_line_work.roles_started != _line_work.generation) _line_roles_timer->start();
  if (!_line_work_poll->isActive()) _line_work_poll->start();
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
