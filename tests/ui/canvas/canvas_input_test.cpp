/*
 * Sends synthetic mouse, wheel and key events to the canvas widget and checks the state, the host
 * messages, the signals and the painted pictures they leave behind. Events go through
 * QApplication::sendEvent, which returns only when the canvas has handled them, so a check can
 * follow at once; timers run only where a test waits. One fixture template gives two set-ups on
 * the same drawing: a canvas whose measure tool merely records what it was asked to do, on a fake
 * clock, and a canvas with its real tools. Many tests rest on a press without its release, so the
 * order of events within a test is part of what is tested.
 */
#include "core/canvas/canvas_fixtures.h"
#include "core/figures/manual_shape.h"
#include "support/scripted_prompter.h"
#include "ui/canvas/canvas_host.h"
#include "ui/canvas/drawing_view.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane {
namespace {

using testing_canvas::make_line;
using testing_canvas::make_square;

// 1000 × 1000 drawing units: a long line at y = 500, two short corner
// lines and a closed square. At 800 × 600 pixels drawing (x, y) lies at
// screen (130 + 0.54 x, 570 − 0.54 y).
EntityList fixture_drawing() {
  // The line runs over the full width and the corner lines reach y = 0 and y = 1000, which makes
  // the extents 1000 × 1000. The fit then gives 540 px for 1000 units, hence the 0.54, with 30 px
  // left above and below and 130 px at the sides.
  auto line = make_line(1, 0, 500, 1000, 500);
  // White, so that the picture tests can tell the line (grey above 100) from the background of
  // grey 30.
  line->color = {255, 255, 255};
  auto square = make_square(5, 600, 600, 300);
  square->is_closed = true;
  // The order matters: tests reach the square as entities[3].
  return {line, make_line(2, 0, 0, 1, 0), make_line(3, 999, 1000, 1000, 1000), square};
}

// Stands in for the main window: it keeps what the canvas tells or asks it, and answers from a
// flag the test can set.
class FakeHost : public CanvasHost {
 public:
  // In order of arrival. Tests read back() straight after the action, as a later message would
  // hide the one they mean.
  std::vector<QString> messages;
  std::vector<QString> manual_requests;
  // The answer to a request for manual mode. It stays false here, so the canvas sees a refusal and
  // the test only checks that it asked.
  bool allow_manual = false;
  void canvas_status_message(const QString& text, int) override { messages.push_back(text); }
  QString canvas_drawing_path() const override { return {}; }
  QString canvas_drawing_hash() const override { return {}; }
  // The request is swallowed: the host never switches the canvas to the wanted mode.
  void canvas_request_mode(AppMode) override {}
  bool canvas_enter_manual_mode_for(const QString& what) override {
    manual_requests.push_back(what);
    return allow_manual;
  }
};

// What the probe's measure handlers wrote down, and their (fake) clock.
struct ProbeRecord {
  // One entry per handler call, oldest first. Modifiers are appended in a fixed order, ctrl before
  // alt, so a click with both reads "click+ctrl+alt".
  std::vector<std::string> calls;
  // In seconds. It moves only when a click handler adds click_takes, so measured durations are
  // exact and no test has to sleep.
  double clock = 100.0;
  // Seconds one click appears to last, while event timestamps are in milliseconds: 2.0 here counts
  // as 2000 there.
  double click_takes = 0.0;
  // Makes the click handler throw after it has noted the call and moved the clock.
  bool click_fails = false;
};

// A measure tool whose handlers write down their calls and may take (fake)
// time or fail.
class ProbeMeasureTool : public MeasureTool {
 public:
  // The tool keeps a reference to the record, which must therefore outlive every handler call. It
  // is wired to the view's existing tools, so the view's tools must be there before the probe is
  // built.
  ProbeMeasureTool(DrawingView& view, ProbeRecord& record)
      : MeasureTool(ToolCanvas(view), {view.tools().delete_mode, view.tools().rect, view.tools().corner_repair,
                                       view.tools().box_trim, view.tools().distance}),
        record_(record) {}
  // Note, let time pass, then throw: in this order a failing click still shows up in calls and
  // still has a duration for the busy guard to measure.
  void apply_click_toggle(QPointF, bool ctrl, bool alt) override {
    record_.calls.push_back(std::string("click") + (ctrl ? "+ctrl" : "") + (alt ? "+alt" : ""));
    record_.clock += record_.click_takes;
    if (record_.click_fails) throw std::runtime_error("click failed");
  }
  // Alt is not written down, so a range entry can only differ by ctrl; a drag with Alt is expected
  // at corner_trim_box instead.
  void apply_range_selection(const RectF&, bool ctrl, bool) override {
    record_.calls.push_back(std::string("range") + (ctrl ? "+ctrl" : ""));
  }
  void corner_trim_box(const RectF&) override { record_.calls.push_back("trim"); }

 protected:
  // Replaces the real clock, so the time the tool measures around a click is exactly click_takes.
  double monotonic_now() const override { return record_.clock; }

 private:
  ProbeRecord& record_;
};

// A canvas whose measure-mode handlers write down their calls and may take
// (fake) time or fail.
class ProbeView : public DrawingView, public ProbeRecord {
 public:
  // The view is passed twice, as canvas and as record. Both bases are complete when the
  // constructor body runs, so the probe can use the view's tools and keep the reference.
  ProbeView() { replace_measure_tool(std::make_unique<ProbeMeasureTool>(*this, *this)); }
};

// Follows Qt's rule for the two button arguments: `button` is the one that changed, `buttons`
// those held after the event. A left release is thus LeftButton with NoButton, and a move during a
// drag is NoButton with LeftButton. `ts` is in milliseconds; the default 0 stands for an event
// without a timestamp.
void mouse(QWidget& w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers mods = Qt::NoModifier, quint64 ts = 0) {
  QMouseEvent ev(type, pos, w.mapToGlobal(pos), button, buttons, mods);
  ev.setTimestamp(ts);
  QApplication::sendEvent(&w, &ev);
}

// `angle` is in eighths of a degree, so 120 is one notch of 15°. The pixel delta is left empty,
// which leaves the handler only the angle to go by.
void wheel(QWidget& w, QPointF pos, QPoint angle) {
  QWheelEvent ev(pos, w.mapToGlobal(pos), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&w, &ev);
}

// Sends the press alone; no release follows.
void key(QWidget& w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent ev(QEvent::KeyPress, k, mods);
  QApplication::sendEvent(&w, &ev);
}

// A left drag from `from` by (dx, dy), released with `release_mods`.
void left_drag(QWidget& w, QPointF from, double dx, double dy, Qt::KeyboardModifiers release_mods = Qt::NoModifier) {
  // The press has no modifiers; only the move and the release carry them. An expected "+ctrl" or
  // "trim" therefore shows that the modifiers are read after the press.
  mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  const QPointF to = from + QPointF(dx, dy);
  // Sent even for a zero distance, so a "still" drag also checks that a move event alone does not
  // make a click into a range.
  mouse(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, release_mods);
  mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, release_mods);
}

// The brightest grey within a pixel of row y in column x.
int brightest_near(const QImage& img, int x, int y) {
  // Three rows are read because a line can fall between pixels or be smoothed over two of them.
  // The caller must keep x and y ± 1 inside the image, as QImage::pixel needs valid coordinates.
  int best = 0;
  for (int r = y - 1; r <= y + 1; ++r) best = std::max(best, qGray(img.pixel(x, r)));
  return best;
}

// The view type is the parameter, so the probe canvas and the real one get the same size, drawing
// and host.
template <class View>
class InputTest : public ::testing::Test {
 protected:
  // The size comes first because the screen positions the tests count on hold for 800 × 600. The
  // host is attached after the drawing is loaded, so messages start with those of the test itself.
  void SetUp() override {
    view.resize(800, 600);
    view.set_entities(fixture_drawing());
    view._main_window_ref = &host;
  }
  // Uses the view's present offset and scale: ask again after a pan or zoom. In the fitted view
  // (0, 500) gives (130, 300).
  PointF screen(double x, double y) const { return view._to_screen(x, y); }
  QPointF qscreen(double x, double y) const {
    const PointF p = screen(x, y);
    return {p.x, p.y};
  }
  // Declared before the view, so it is destroyed after it and the view's pointer to it holds to
  // the end.
  FakeHost host;
  View view;
};

using ProbeInput = InputTest<ProbeView>;
using CanvasInput = InputTest<DrawingView>;

// The limit is on |dx| + |dy|, not on the straight distance: (2, 2) sums to 4 and is a click,
// while (3, 2) sums to 5 and is a range although it is only about 3.6 px long. Above the limit Alt
// turns the range into a trim; below it Alt is just passed on with the click.
TEST_F(ProbeInput, FourPixelsIsAClickFivePixelsARangeAltATrim) {
  struct Case {
    const char* name;
    double dx, dy;
    Qt::KeyboardModifiers mods;
    std::string expected;
  };
  const Case cases[] = {
      {"still", 0, 0, Qt::NoModifier, "click"},
      {"4 px Manhattan", 2, 2, Qt::NoModifier, "click"},
      {"4 px straight", -4, 0, Qt::NoModifier, "click"},
      {"5 px Manhattan", 3, 2, Qt::NoModifier, "range"},
      {"ctrl range", 30, 30, Qt::ControlModifier, "range+ctrl"},
      {"alt drag", 30, 30, Qt::AltModifier, "trim"},
      {"alt click", 1, 1, Qt::AltModifier, "click+alt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one view, so the calls of the case before must go first.
    view.calls.clear();
    left_drag(view, {200, 200}, c.dx, c.dy, c.mods);
    EXPECT_EQ(view.calls, std::vector<std::string>{c.expected});
    // The release must clear the start, the rectangle and the moved flag whichever handler ran, or
    // the next press would begin with parts of this drag.
    EXPECT_FALSE(view.measure_tool().drag_start().has_value());
    EXPECT_FALSE(view.measure_tool().drag_rect().has_value());
    EXPECT_FALSE(view.measure_tool().drag_moved());
  }
}

// Dragging up and to the left must still give a positive size: from (200, 200) to (180, 170) the
// corner is the smaller x and y, (180, 170), and the size 20 × 30.
TEST_F(ProbeInput, DragRectangleIsNormalisedAndStaysOnceMoved) {
  mouse(view, QEvent::MouseButtonPress, {200, 200}, Qt::LeftButton, Qt::LeftButton);
  mouse(view, QEvent::MouseMove, {180, 170}, Qt::NoButton, Qt::LeftButton, Qt::AltModifier);
  ASSERT_TRUE(view.measure_tool().drag_rect().has_value());
  EXPECT_EQ(*view.measure_tool().drag_rect(), (RectF{180, 170, 20, 30}));
  // Alt during the move already marks the drag as a trim box, before the release decides.
  EXPECT_TRUE(view.measure_tool().trim_box_drag());
  // back within 4 px of the start: still a drag, the rectangle unchanged
  mouse(view, QEvent::MouseMove, {201, 201}, Qt::NoButton, Qt::LeftButton);
  // (201, 201) is only 2 px from the press, under the click limit. The moved flag does not fall
  // back, or a drag that returned to its start would end as a click.
  EXPECT_TRUE(view.measure_tool().drag_moved());
  EXPECT_EQ(*view.measure_tool().drag_rect(), (RectF{180, 170, 20, 30}));
  mouse(view, QEvent::MouseButtonRelease, {201, 201}, Qt::LeftButton, Qt::NoButton);
  // The last move and the release had no Alt, so the drag that looked like a trim box on the way
  // ends as a plain range.
  EXPECT_EQ(view.calls, std::vector<std::string>{"range"});
}

// After a slow click the cutoff is the release's timestamp plus the measured duration: 1010 ms +
// 2.0 s × 1000 = 3010 ms. A press stamped before that was made while the canvas could not react,
// and is dropped; the press at 3100 gets through.
TEST_F(ProbeInput, BusyGuardDropsClicksMadeWhileBusy) {
  view.click_takes = 2.0;  // the click handler keeps the canvas busy for 2 s
  mouse(view, QEvent::MouseButtonPress, {200, 200}, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, 1000);
  mouse(view, QEvent::MouseButtonRelease, {200, 200}, Qt::LeftButton, Qt::NoButton, Qt::NoModifier, 1010);
  EXPECT_EQ(view._input_cutoff_ts, 3010.0);
  // From here clicks take no time, so any later change of the cutoff would come from a quick
  // click.
  view.click_takes = 0.0;
  // queued during those 2 s: dropped with its release
  mouse(view, QEvent::MouseButtonPress, {300, 300}, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, 1500);
  // A dropped press leaves this flag, so that its release is swallowed too instead of reaching the
  // tool without a press. That release clears it again, ready for the next click.
  EXPECT_TRUE(view._freeze_swallow_release);
  mouse(view, QEvent::MouseButtonRelease, {300, 300}, Qt::LeftButton, Qt::NoButton, Qt::NoModifier, 1510);
  EXPECT_FALSE(view._freeze_swallow_release);
  EXPECT_EQ(view.calls.size(), 1u);
  // the next click after the busy time works
  mouse(view, QEvent::MouseButtonPress, {300, 300}, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, 3100);
  mouse(view, QEvent::MouseButtonRelease, {300, 300}, Qt::LeftButton, Qt::NoButton, Qt::NoModifier, 3110);
  EXPECT_EQ(view.calls.size(), 2u);
  // Had the quick click at 3110 counted, the cutoff would now be 3110.
  EXPECT_EQ(view._input_cutoff_ts, 3010.0) << "a quick click leaves the cutoff alone";
  // events without a timestamp are never dropped
  mouse(view, QEvent::MouseButtonPress, {300, 300}, Qt::LeftButton, Qt::LeftButton);
  mouse(view, QEvent::MouseButtonRelease, {300, 300}, Qt::LeftButton, Qt::NoButton);
  // Their timestamp is 0, which is below 3010, so a plain comparison with the cutoff would have
  // dropped this click.
  EXPECT_EQ(view.calls.size(), 3u);
}

TEST_F(ProbeInput, FailingClickStillSetsGuardAndRestoresCursor) {
  // Collects what would be shown to the user, so the test can count the reports; the scoped object
  // keeps it in place until the end of the test.
  testing::ScriptedPrompter prompts;
  ScopedPrompter scoped(&prompts);
  view.click_takes = 1.0;
  view.click_fails = true;
  mouse(view, QEvent::MouseButtonPress, {200, 200}, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, 500);
  mouse(view, QEvent::MouseButtonRelease, {200, 200}, Qt::LeftButton, Qt::NoButton, Qt::NoModifier, 520);
  // 520 + 1.0 s × 1000 = 1520: the duration is taken even though the handler left by an exception.
  EXPECT_EQ(view._input_cutoff_ts, 1520.0);
  // Override cursors are a stack for the whole application, so one left behind by the failed click
  // would show over every window.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(view.measure_tool().drag_start().has_value());
  ASSERT_EQ(prompts.shown.size(), 1u) << "the failure is reported";
}

// Qt reports the second press of a double click as MouseButtonDblClick, not as another
// MouseButtonPress. Unless the canvas treats it as a press, every second one of a row of quick
// clicks would be lost.
TEST_F(ProbeInput, DoubleClickActsAsTwoClicks) {
  const QPointF p{200, 200};
  mouse(view, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
  mouse(view, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
  mouse(view, QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
  mouse(view, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"click", "click"}));
}

// However a calibration ends, nothing of it stays behind: the next measure
// click is taken. The releases of the presses that ended it are lost (a
// modal box took them), or come after another tool took its place.
TEST_F(ProbeInput, AfterACalibrationEndsAndTheToolIsSwitchedTheNextClickActs) {
  const QPointF p{200, 200};
  struct Case {
    const char* how;
    std::function<void()> end;
  };
  const Case ends[] = {
      {"second point, release lost", [&] {
         // The second press ends the calibration at once. Its release is left out on purpose; only
         // the first point gets a full click.
         mouse(view, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
         mouse(view, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
         mouse(view, QEvent::MouseButtonPress, {260, 240}, Qt::LeftButton, Qt::LeftButton);
       }},
      {"right click, release lost",
       [&] { mouse(view, QEvent::MouseButtonPress, p, Qt::RightButton, Qt::RightButton); }},
      {"Esc after the first press", [&] {
         // Esc comes while the button is still down, so the press has no release when the
         // calibration ends.
         mouse(view, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
         key(view, Qt::Key_Escape);
       }},
      {"another tool while the first press is held", [&] {
         mouse(view, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
         // Takes the calibration off from outside, without Esc or a right click; it must still
         // notice and become inactive.
         view.set_overlay_tool(nullptr);
       }},
  };
  for (const Case& c : ends) {
    SCOPED_TRACE(c.how);
    view.calls.clear();
    int completions = 0;
    // Counts completions: 1 for the case that sets both points, 0 for the three that break off.
    // The check below therefore only sets a limit of one.
    view.tools().calibration.start([&](PointF, PointF) { ++completions; });
    ASSERT_EQ(view.overlay_tool(), &view.tools().calibration);
    c.end();
    // Both sides must agree: the tool is no longer active, and the view no longer holds it as its
    // overlay.
    EXPECT_FALSE(view.tools().calibration.active());
    EXPECT_EQ(view.overlay_tool(), nullptr);
    EXPECT_LE(completions, 1);
    // A full press and release. If the canvas still waited for the lost release, or still gave the
    // press to the calibration, nothing would be recorded.
    mouse(view, QEvent::MouseButtonPress, {300, 300}, Qt::LeftButton, Qt::LeftButton);
    mouse(view, QEvent::MouseButtonRelease, {300, 300}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"click"})) << "the click after the calibration was lost";
    EXPECT_EQ(view.pressed_tool(), nullptr);
  }
  // The release of a calibration press that comes after another tool took
  // the calibration's place is still the calibration's: it is dropped.
  view.calls.clear();
  view.tools().calibration.start({});
  mouse(view, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
  // Taken off between press and release. The release belongs to the tool that got the press, not
  // to the one in charge when it arrives, so the measure tool must not see it.
  view.set_overlay_tool(nullptr);
  mouse(view, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(view.calls.empty());
  // So is the release of a second point whose callback failed.
  testing::ScriptedPrompter prompts;
  ScopedPrompter scoped(&prompts);
  view.tools().calibration.start([](PointF, PointF) { throw std::runtime_error("bad points"); });
  // The first round sets the first point. In the second the press runs the throwing callback, and
  // its release comes when the calibration has already ended.
  for (const QPointF at : {p, QPointF(260, 240)}) {
    mouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  }
  EXPECT_EQ(prompts.shown.size(), 1u) << "the failure is reported";
  EXPECT_TRUE(view.calls.empty()) << "the release of the failed point acted as a measure click";
}

// A new calibration started while one is under way starts afresh: the
// first point and the callback of the old one are gone.
TEST_F(ProbeInput, ACalibrationStartedAgainForgetsTheFirstOne) {
  int old_calls = 0, new_calls = 0;
  // Started with a zone rectangle and then without one, so that the restart has to clear the zone
  // as well as the first point.
  view.tools().calibration.start([&](PointF, PointF) { ++old_calls; }, RectF{0, 0, 10, 10});
  mouse(view, QEvent::MouseButtonPress, {200, 200}, Qt::LeftButton, Qt::LeftButton);
  mouse(view, QEvent::MouseButtonRelease, {200, 200}, Qt::LeftButton, Qt::NoButton);
  ASSERT_TRUE(view.tools().calibration.p1().has_value());
  view.tools().calibration.start([&](PointF, PointF) { ++new_calls; });
  EXPECT_TRUE(view.tools().calibration.active());
  EXPECT_FALSE(view.tools().calibration.p1().has_value());
  EXPECT_FALSE(view.tools().calibration.zone_rect().has_value());
  // Two fresh points are needed. Had the old first point stayed, the first click would complete
  // the calibration and the second would land in the measure tool, which the check on calls would
  // show.
  for (const QPointF at : {QPointF(200, 200), QPointF(300, 260)}) {
    mouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  }
  EXPECT_EQ(old_calls, 0);
  EXPECT_EQ(new_calls, 1);
  EXPECT_TRUE(view.calls.empty()) << "a calibration click reached the measure mode";
}

TEST_F(CanvasInput, ClickTogglesTheFigureAndCtrlZUndoesIt) {
  QSignalSpy selection(&view, &DrawingView::selectionChanged);
  // The middle of the square, which covers 600 to 900 on both axes; on screen this is (535, 165).
  const QPoint inside = qscreen(750, 750).toPoint();
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, inside);
  // The closed square is measured as the room composed on it at the click.
  const auto room = [this]() -> EntityPtr {
    for (const EntityPtr& e : view.entities) {
      if (e->selected) return e;
    }
    return nullptr;
  };
  // Found by its selected flag and not as entities[3], because the click may select a figure
  // composed at that moment. The pointer is kept so that undo and redo can be checked on the same
  // object.
  const EntityPtr square = room();
  ASSERT_TRUE(square);
  EXPECT_NEAR(square->area, 300.0 * 300.0, 1e-6);
  // Press and release together announce the change once.
  EXPECT_EQ(selection.count(), 1);
  key(view, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_FALSE(square->selected);
  key(view, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_TRUE(square->selected);
  // Esc with nothing pending undoes the last measure step
  key(view, Qt::Key_Escape);
  EXPECT_FALSE(square->selected);
}

// The box from (550, 950) to (950, 550) is (427, 57) to (643, 273) on screen. It holds the whole
// square with 50 units to spare on each side and stays clear of the long line at y = 500.
TEST_F(CanvasInput, RangeDragSelectsFiguresInside) {
  const QPointF a = qscreen(550, 950), b = qscreen(950, 550);
  left_drag(view, a, b.x() - a.x(), b.y() - a.y());
  EXPECT_TRUE(view.entities[3]->selected);
}

// One notch multiplies the scale by 1.15 or divides by it, so 0.54 becomes 0.621 going in. The
// offset must change with it, so that the drawing point under the cursor is the same before and
// after. A wheel turned only sideways changes nothing.
TEST_F(CanvasInput, WheelZoomsAboutTheCursor) {
  struct Case {
    const char* name;
    QPoint angle;
    double factor;
  };
  const Case cases[] = {
      {"up", {0, 120}, 1.15},
      {"down", {0, -120}, 1.0 / 1.15},
      {"horizontal only", {120, 0}, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Back to the fitted view, so that the zooms of the cases do not add up.
    view._fit_view();
    const double s0 = view._scale;
    const QPointF p{333, 222};
    const PointF under = view._to_dxf(p.x(), p.y());
    wheel(view, p, c.angle);
    EXPECT_NEAR(view._scale, s0 * c.factor, 1e-12);
    const PointF after = view._to_dxf(p.x(), p.y());
    EXPECT_NEAR(after.x, under.x, 1e-9);
    EXPECT_NEAR(after.y, under.y, 1e-9);
  }
  // No event loop has run since the zooms, so the settle timer cannot have cleared the flag yet.
  EXPECT_TRUE(view._interacting);
}

TEST_F(CanvasInput, ZoomStaysWithinBounds) {
  const QPointF p{400, 300};
  // Starts a factor of 1.1 away from each bound, less than one step of 1.15, so the first notch
  // already meets the limit and the other four push against it.
  for (const double start : {DrawingView::MAX_VIEW_SCALE / 1.1, DrawingView::MIN_VIEW_SCALE * 1.1}) {
    view._scale = start;
    const PointF under = view._to_dxf(p.x(), p.y());
    // Tells the two starts apart by size: above 1 it is the upper bound and the wheel zooms in,
    // otherwise it zooms out.
    const QPoint angle = start > 1 ? QPoint(0, 120) : QPoint(0, -120);
    for (int i = 0; i < 5; ++i) wheel(view, p, angle);
    EXPECT_GE(view._scale, DrawingView::MIN_VIEW_SCALE);
    EXPECT_LE(view._scale, DrawingView::MAX_VIEW_SCALE);
    const PointF after = view._to_dxf(p.x(), p.y());
    // The tolerance grows with the coordinate, because at the smallest scale one pixel spans a
    // very long stretch of the drawing and the rounding error grows with it.
    EXPECT_NEAR(after.x, under.x, 1e-6 * std::max(1.0, std::abs(under.x)));
    EXPECT_NEAR(after.y, under.y, 1e-6 * std::max(1.0, std::abs(under.y)));
  }
}

// The middle button is taken before the tool in charge sees it: the pan moves the offset by the
// cursor's own (30, −10), and the calibration neither takes a point nor ends.
TEST_F(CanvasInput, MiddleDragPansInEveryStateAndCalibrationGoesOn) {
  view.tools().calibration.start({});
  const PointF o = view._offset;
  mouse(view, QEvent::MouseButtonPress, {100, 100}, Qt::MiddleButton, Qt::MiddleButton);
  EXPECT_TRUE(view._panning);
  mouse(view, QEvent::MouseMove, {130, 90}, Qt::NoButton, Qt::MiddleButton);
  EXPECT_DOUBLE_EQ(view._offset.x, o.x + 30);
  EXPECT_DOUBLE_EQ(view._offset.y, o.y - 10);
  EXPECT_TRUE(view._interacting);
  mouse(view, QEvent::MouseButtonRelease, {130, 90}, Qt::MiddleButton, Qt::NoButton);
  EXPECT_FALSE(view._panning);
  // The pan puts its own cursor away again when the button is released.
  EXPECT_EQ(view.cursor().shape(), Qt::CrossCursor);
  EXPECT_TRUE(view.tools().calibration.active());
  // The first point can still be set after the pan, so the calibration really goes on.
  mouse(view, QEvent::MouseButtonPress, {300, 300}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(view.tools().calibration.p1().has_value());
}

TEST_F(CanvasInput, PanFramesShowTheLastPictureShifted) {
  QImage rest(view.size(), QImage::Format_RGB32);
  // This first full paint also fills the cache that the pan frame is made from.
  view.render(&rest);
  EXPECT_FALSE(view.layer_painter().last_paint_from_cache());
  const int line_y = static_cast<int>(screen(0, 500).y);  // the long line at y = 500
  ASSERT_GT(brightest_near(rest, 400, line_y), 100);

  mouse(view, QEvent::MouseButtonPress, {100, 100}, Qt::MiddleButton, Qt::MiddleButton);
  // 20 px up: the line goes from row 300 to 280, and rows 580 to 599 at the bottom have no picture
  // to show. Row 590, checked below, lies in that strip.
  mouse(view, QEvent::MouseMove, {100, 80}, Qt::NoButton, Qt::MiddleButton);
  QImage frame(view.size(), QImage::Format_RGB32);
  view.render(&frame);
  EXPECT_TRUE(view.layer_painter().last_paint_from_cache());
  // Exactly equal, since the cached picture is moved by whole pixels and not redrawn or scaled.
  EXPECT_EQ(brightest_near(frame, 400, line_y - 20), brightest_near(rest, 400, line_y))
      << "the line moved up with the pan";
  // The old row must be dark again; a line here as well would mean the picture was drawn over the
  // old one.
  EXPECT_LT(brightest_near(frame, 400, line_y), 60);
  // the strip the picture left uncovered is background
  EXPECT_EQ(frame.pixel(400, 590), QColor(30, 30, 30).rgb());

  // The release ends the pan but leaves _interacting set, so both steps are needed before the next
  // paint is a full one.
  mouse(view, QEvent::MouseButtonRelease, {100, 80}, Qt::MiddleButton, Qt::NoButton);
  view._interacting = false;  // as when the settle timer fires
  QImage settled(view.size(), QImage::Format_RGB32);
  view.render(&settled);
  EXPECT_FALSE(view.layer_painter().last_paint_from_cache());
  EXPECT_GT(brightest_near(settled, 400, line_y - 20), 100);
}

TEST_F(CanvasInput, WheelFramesShowTheLastPictureScaled) {
  QImage rest(view.size(), QImage::Format_RGB32);
  view.render(&rest);
  const int before_y = static_cast<int>(screen(0, 500).y);
  ASSERT_GT(brightest_near(rest, 400, before_y), 100);

  // Zooming in about a point well below the long line moves it up.
  QWheelEvent wheel(QPointF(400, 550), view.mapToGlobal(QPointF(400, 550)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  // The local event hides the helper of the same name, so it is sent directly. The line lies 250
  // px above the cursor; 250 × 1.15 = 287.5 puts it at 262.5, well past the 10 px asked for below.
  QApplication::sendEvent(&view, &wheel);
  EXPECT_TRUE(view.wheel_zooming());
  const int after_y = static_cast<int>(screen(0, 500).y);
  ASSERT_LT(after_y, before_y - 10);
  QImage frame(view.size(), QImage::Format_RGB32);
  view.render(&frame);
  EXPECT_TRUE(view.layer_painter().last_paint_from_cache());
  // Only a threshold here, unlike the pan: scaling the picture blends pixels, so the brightness
  // need not stay the same.
  EXPECT_GT(brightest_near(frame, 400, after_y), 100) << "the line is where the new view puts it";
  EXPECT_LT(brightest_near(frame, 400, before_y), 60);

  // Once the settle timer has fired the view is painted in full again.
  for (int i = 0; i < 100 && view._interacting; ++i) QTest::qWait(10);
  EXPECT_FALSE(view._interacting);
  EXPECT_FALSE(view.wheel_zooming());
  QImage settled(view.size(), QImage::Format_RGB32);
  view.render(&settled);
  EXPECT_FALSE(view.layer_painter().last_paint_from_cache());
  EXPECT_GT(brightest_near(settled, 400, after_y), 100);
}

TEST_F(CanvasInput, OverlayChangesKeepTheDrawingLayer) {
  view.app_mode = AppMode::MEASURE;
  // Fills the cache; later paints are judged by whether they could use it.
  QImage rest(view.size(), QImage::Format_RGB32);
  view.render(&rest);
  EXPECT_FALSE(view.layer_painter().last_paint_from_cache());

  // The hover snap appears at the right end of the long line: only its
  // mark's area is asked for, and the drawing comes from the cache.
  const QPointF end = qscreen(1000, 500);
  mouse(view, QEvent::MouseMove, end + QPointF(-3, 2), Qt::NoButton, Qt::NoButton);
  ASSERT_TRUE(view._active_snap);
  // The area the canvas itself wants repainted. Rendering just this area below copies what a real
  // paint event would do.
  const QRect asked = view.layer_painter().overlay_dirty();
  ASSERT_FALSE(asked.isEmpty());
  EXPECT_TRUE(asked.contains(end.toPoint()));
  // Less than a quarter of the 800 × 600 canvas, so asking for a full repaint would fail here.
  EXPECT_LT(asked.width() * asked.height(), view.width() * view.height() / 4);
  QImage frame(asked.size(), QImage::Format_RGB32);
  // Rendering a region puts its top left corner at (0, 0) of the image. That is why the mark's
  // position below has asked.topLeft() taken off.
  view.render(&frame, QPoint(), QRegion(asked));
  EXPECT_TRUE(view.layer_painter().last_paint_from_cache());
  // The paint uses up the pending area; if it stayed, later areas would keep growing.
  EXPECT_TRUE(view.layer_painter().overlay_dirty().isEmpty());
  // The endpoint mark (a diamond 9 px around the point) is drawn over the cached line.
  const QPoint mark = end.toPoint() - asked.topLeft() + QPoint(0, -9);
  bool marked = false;
  // Looks at 3 × 3 pixels around the diamond's top corner, as smoothing and rounding can shift its
  // thin outline by one.
  for (int dx = -1; dx <= 1; ++dx) {
    for (int dy = -1; dy <= 1; ++dy) marked = marked || QColor(frame.pixel(mark + QPoint(dx, dy))) != QColor(30, 30, 30);
  }
  EXPECT_TRUE(marked);

  // A range rectangle step asks for the rectangle's area only.
  mouse(view, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
  mouse(view, QEvent::MouseMove, {200, 160}, Qt::NoButton, Qt::LeftButton);
  ASSERT_TRUE(view.measure_tool().drag_rect());
  // The drag from (100, 100) to (200, 160) covers 100 × 60. A width below 120 leaves room for a
  // thin margin only, and shows that nothing as far off as the snap at x = 670 was joined in.
  EXPECT_TRUE(view.layer_painter().overlay_dirty().contains(QRect(100, 100, 100, 60)));
  EXPECT_LT(view.layer_painter().overlay_dirty().width(), 120);
  view.render(&frame, QPoint(), QRegion(view.layer_painter().overlay_dirty()));
  EXPECT_TRUE(view.layer_painter().last_paint_from_cache());

  // Anything else asks for the whole canvas, and the drawing is painted anew:
  // also when an overlay change is pending beside it.
  mouse(view, QEvent::MouseMove, {210, 170}, Qt::NoButton, Qt::LeftButton);
  // The flag is set directly, without telling the painter, and the move just before has left an
  // overlay area pending. Rendering the whole canvas must not take that pending area as leave to
  // use the cache, or the fill would be missing.
  view.entities[3]->selected = true;
  QImage full(view.size(), QImage::Format_RGB32);
  view.render(&full);
  EXPECT_FALSE(view.layer_painter().last_paint_from_cache());
  const PointF inside = screen(750, 750);  // within the square, now filled as selected
  EXPECT_NE(QColor(full.pixel(static_cast<int>(inside.x), static_cast<int>(inside.y))), QColor(30, 30, 30));
  // A changed view never comes from the cache outside a pan or wheel zoom.
  mouse(view, QEvent::MouseMove, {220, 180}, Qt::NoButton, Qt::LeftButton);
  // The offset changes with no pan or wheel zoom under way. Only an overlay area is asked for, yet
  // the cached picture no longer fits the view and must be given up.
  view._offset.x += 5;
  view.render(&frame, QPoint(), QRegion(view.layer_painter().overlay_dirty()));
  EXPECT_FALSE(view.layer_painter().last_paint_from_cache());
}

TEST_F(CanvasInput, HoverSnapFollowsTheCursor) {
  QSignalSpy none(&view, &DrawingView::selectionChanged);
  const QPointF end = qscreen(1000, 500);  // right end of the long line
  // 3 px right and 2 px up or down from the end is near enough to snap; the result is the exact
  // end in drawing units, not the cursor's position.
  mouse(view, QEvent::MouseMove, end + QPointF(-3, 2), Qt::NoButton, Qt::NoButton);
  ASSERT_TRUE(view._active_snap);
  EXPECT_EQ(view._active_snap->kind, "endpoint");
  EXPECT_DOUBLE_EQ(view._active_snap->x, 1000);
  // This is about (500, 870) in the drawing; the nearest corner of the square is some 50 px away,
  // so the old snap must go and no new one appear.
  mouse(view, QEvent::MouseMove, {400, 100}, Qt::NoButton, Qt::NoButton);
  EXPECT_FALSE(view._active_snap);
  // switched off: nothing is searched
  view._snap_enabled = false;
  // Right on the line's end, where a snap would appear if the switch were on.
  mouse(view, QEvent::MouseMove, end, Qt::NoButton, Qt::NoButton);
  EXPECT_FALSE(view._active_snap);
  // calibration snaps whatever the switch says
  view.tools().calibration.start({});
  mouse(view, QEvent::MouseMove, end, Qt::NoButton, Qt::NoButton);
  EXPECT_TRUE(view._active_snap);
}

TEST_F(CanvasInput, CalibrationTakesTwoPointsAndRightButtonCancels) {
  std::vector<std::pair<PointF, PointF>> got;
  view.tools().calibration.start([&](PointF a, PointF b) { got.push_back({a, b}); });
  mouse(view, QEvent::MouseButtonPress, qscreen(0, 500), Qt::LeftButton, Qt::LeftButton);
  mouse(view, QEvent::MouseButtonRelease, qscreen(0, 500), Qt::LeftButton, Qt::NoButton);
  // 5 px off both ways, so the point handed over is the line's end only if the press snapped.
  mouse(view, QEvent::MouseButtonPress, qscreen(1000, 500) + QPointF(5, 5), Qt::LeftButton, Qt::LeftButton);
  // Checked before the release: the second press itself completes the calibration.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, (PointF{0, 500}));
  EXPECT_EQ(got[0].second, (PointF{1000, 500})) << "snapped to the line end";
  EXPECT_FALSE(view.tools().calibration.active());
  mouse(view, QEvent::MouseButtonRelease, qscreen(1000, 500), Qt::LeftButton, Qt::NoButton);
  // The calibration is already over, but its last press is still held until this release lets go
  // of the tool.
  EXPECT_EQ(view.pressed_tool(), nullptr);

  view.tools().calibration.start({});
  mouse(view, QEvent::MouseButtonPress, {200, 200}, Qt::LeftButton, Qt::LeftButton);
  mouse(view, QEvent::MouseButtonRelease, {200, 200}, Qt::LeftButton, Qt::NoButton);
  ASSERT_TRUE(view.tools().calibration.p1().has_value());
  // The right button drops the first point and the snap mark along with the calibration, so
  // nothing of it is drawn or used later.
  mouse(view, QEvent::MouseButtonPress, {300, 300}, Qt::RightButton, Qt::RightButton);
  EXPECT_FALSE(view.tools().calibration.active());
  EXPECT_FALSE(view.tools().calibration.p1().has_value());
  EXPECT_FALSE(view._active_snap);
  mouse(view, QEvent::MouseButtonRelease, {300, 300}, Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(view.pressed_tool(), nullptr);
}

// The callback runs inside a Qt event handler, and exceptions must not pass through Qt's event
// dispatch. The canvas has to catch it, report it once and still end the calibration.
TEST_F(CanvasInput, FailingCalibrationCallbackIsReportedNotThrown) {
  testing::ScriptedPrompter prompts;
  ScopedPrompter scoped(&prompts);
  view.tools().calibration.start([](PointF, PointF) { throw std::runtime_error("bad points"); });
  mouse(view, QEvent::MouseButtonPress, {200, 200}, Qt::LeftButton, Qt::LeftButton);
  mouse(view, QEvent::MouseButtonRelease, {200, 200}, Qt::LeftButton, Qt::NoButton);
  mouse(view, QEvent::MouseButtonPress, {300, 300}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(prompts.shown.size(), 1u);
  EXPECT_FALSE(view.tools().calibration.active());
  mouse(view, QEvent::MouseButtonRelease, {300, 300}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(view.pressed_tool(), nullptr);
}

TEST_F(CanvasInput, ScaleZoneAndDetectionRangeDrags) {
  view.tools().zone_drawing.start();
  // press and release without movement: the mode stays on
  mouse(view, QEvent::MouseButtonPress, qscreen(100, 100), Qt::LeftButton, Qt::LeftButton);
  mouse(view, QEvent::MouseButtonRelease, qscreen(100, 100), Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(view.tools().zone_drawing.active());
  // 8 × 50 drawing units: too small, the mode ends without a zone
  mouse(view, QEvent::MouseButtonPress, qscreen(100, 100), Qt::LeftButton, Qt::LeftButton);
  // 8 units are about 4.3 px and 50 units 27 px, so on screen this is a real drag; it is the
  // zone's size in the drawing that is too small.
  mouse(view, QEvent::MouseMove, qscreen(108, 150), Qt::NoButton, Qt::LeftButton);
  ASSERT_TRUE(view.tools().zone_drawing.drag_rect().has_value());
  // The rectangle is kept in drawing units, not pixels: 8, not 4.3.
  EXPECT_NEAR(view.tools().zone_drawing.drag_rect()->width, 8, 1e-9);
  mouse(view, QEvent::MouseButtonRelease, qscreen(108, 150), Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(view.tools().zone_drawing.active());
  EXPECT_FALSE(view.tools().zone_drawing.drag_rect().has_value());

  QSignalSpy range(&view, &DrawingView::roomRegionChanged);
  struct Case {
    double w, h;
    bool expected;
  };
  // Both sides must be large enough: 15 px on either side alone is refused, 21 × 21 accepted. The
  // accepted case comes last, so that the earlier ones are checked with no range set.
  for (const Case c : {Case{15, 100, false}, Case{300, 15, false}, Case{21, 21, true}}) {
    // Each drag switches the mode off, accepted or not, so it is set again for every case.
    view._room_region_mode = true;
    left_drag(view, {100, 100}, c.w, c.h);
    EXPECT_FALSE(view._room_region_mode);
    ASSERT_GE(range.count(), 1);
    // The signal is sent for a refused range too; its first argument says whether there is a range
    // now.
    EXPECT_EQ(range.takeLast().at(0).toBool(), c.expected) << c.w << " × " << c.h;
    EXPECT_EQ(view._room_region_rect.has_value(), c.expected);
  }
}

TEST_F(CanvasInput, EscLadderPerMode) {
  // measure: the rectangle tool's first corner first, then the last step
  auto square = view.entities[3];
  // Saved before the square is selected, so the last Esc of the measure part has a step to go back
  // to.
  view.measure_save_snapshot();
  square->selected = true;
  view.tools().rect.set_active(true);
  view.tools().rect.click(qscreen(1, 1));
  ASSERT_TRUE(view.tools().rect.first().has_value());
  key(view, Qt::Key_Escape);
  EXPECT_FALSE(view.tools().rect.first().has_value());
  // One Esc takes one rung only: the selection below it stays until nothing else is pending.
  EXPECT_TRUE(square->selected);
  EXPECT_EQ(host.messages.back(), QStringLiteral("2点で枠: 1点目をキャンセルしました"));
  view.tools().corner_repair.cut_click(qscreen(500, 500));
  ASSERT_TRUE(view.tools().corner_repair.trim_first().has_value());
  key(view, Qt::Key_Escape);
  EXPECT_FALSE(view.tools().corner_repair.trim_first().has_value());
  EXPECT_EQ(host.messages.back(), QStringLiteral("コーナーカットをキャンセルしました"));
  view.tools().corner_repair.connect_click(qscreen(0, 500));
  ASSERT_TRUE(view.tools().corner_repair.corner_first_line());
  key(view, Qt::Key_Escape);
  EXPECT_FALSE(view.tools().corner_repair.corner_first_line());
  EXPECT_EQ(host.messages.back(), QStringLiteral("コーナー接続をキャンセルしました"));
  view._similar_highlights = {square};
  key(view, Qt::Key_Escape);
  EXPECT_TRUE(view._similar_highlights.empty());
  EXPECT_TRUE(square->selected);
  // With every pick and highlight gone, Esc now goes back to the snapshot and the selection is
  // undone.
  key(view, Qt::Key_Escape);
  EXPECT_FALSE(square->selected);

  // edit: first point, then the selection
  view.app_mode = AppMode::EDIT;
  // Both rungs are set up at once, so the first Esc has to choose: the point goes and the
  // selection stays.
  view._add_line_first = PointF{0, 0};
  view._edit_selected = {square};
  key(view, Qt::Key_Escape);
  EXPECT_FALSE(view._add_line_first.has_value());
  EXPECT_EQ(view._edit_selected.size(), 1u);
  key(view, Qt::Key_Escape);
  EXPECT_TRUE(view._edit_selected.empty());

  // manual: split point, then the vertices, then the shape
  view.app_mode = AppMode::MANUAL;
  view.tools().manual.split_click(PointF{0, 0});
  // The split point, the vertices and the shape itself are now all pending, so it takes three
  // presses to clear them, the shape staying as an empty one after the second.
  view._manual_current = std::make_shared<ManualShape>(0);
  view._manual_current->vertices = {{0, 0}, {1, 0}};
  key(view, Qt::Key_Escape);
  EXPECT_FALSE(view.tools().manual.split_first().has_value());
  EXPECT_EQ(host.messages.back(), QStringLiteral("線で分ける: 1 点目を取り消しました"));
  key(view, Qt::Key_Escape);
  ASSERT_TRUE(view._manual_current);
  EXPECT_TRUE(view._manual_current->vertices.empty());
  key(view, Qt::Key_Escape);
  EXPECT_FALSE(view._manual_current);

  // distance: first point, range drag, selection
  view.app_mode = AppMode::DISTANCE;
  // a range drag of the select switch under way, over empty space
  view._dist_select_mode = true;
  mouse(view, QEvent::MouseButtonPress, QPointF(700, 50), Qt::LeftButton, Qt::LeftButton);
  // 5 px each way, enough to count as a drag; x = 700 is to the right of the drawing, which ends
  // at 670.
  mouse(view, QEvent::MouseMove, QPointF(705, 55), Qt::NoButton, Qt::LeftButton);
  view._dist_select_mode = false;
  // The start point, the held drag and the selection now exist side by side, and the three Esc
  // presses must take them in that order.
  view._dist_start = PointF{0, 0};
  view._dist_selected = {{0, 0}};
  key(view, Qt::Key_Escape);
  EXPECT_FALSE(view._dist_start.has_value());
  EXPECT_TRUE(view.tools().distance.drag_rect().has_value());
  key(view, Qt::Key_Escape);
  EXPECT_FALSE(view.tools().distance.drag_rect().has_value());
  EXPECT_FALSE(view._dist_selected.empty());
  key(view, Qt::Key_Escape);
  EXPECT_TRUE(view._dist_selected.empty());

  // text: the selected note
  view.app_mode = AppMode::TEXT;
  view._ann_selected = std::make_shared<TextAnnotation>(1, 0, 0, "メモ");
  key(view, Qt::Key_Escape);
  EXPECT_FALSE(view._ann_selected);

  // calibration comes before every mode
  view.tools().calibration.start({});
  // Still in text mode, which shows that the calibration gets the key first. One Esc ends it with
  // its first point, not one rung at a time.
  mouse(view, QEvent::MouseButtonPress, {200, 200}, Qt::LeftButton, Qt::LeftButton);
  mouse(view, QEvent::MouseButtonRelease, {200, 200}, Qt::LeftButton, Qt::NoButton);
  ASSERT_TRUE(view.tools().calibration.p1().has_value());
  key(view, Qt::Key_Escape);
  EXPECT_FALSE(view.tools().calibration.active());
  EXPECT_FALSE(view.tools().calibration.p1().has_value());
}

// Whatever a tool had half done, a new drawing or another tool taking over
// ends it, and the tool's next click starts afresh: a first pick again,
// nothing joined to a point of the old drawing or of before the switch.
TEST_F(CanvasInput, ANewDrawingOrAnotherToolEndsWhatEachToolHadHalfDone) {
  const QPointF line_end = qscreen(0, 500), on_line = qscreen(500, 500), open_space = qscreen(100, 100);
  // A click through the real mouse events, with its modifiers.
  auto click = [&](QPointF at, Qt::KeyboardModifiers mods) {
    mouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, mods);
    mouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, mods);
  };
  // How to bring one tool to its first pick, and the two signs of it: the state it holds and the
  // message it gives.
  struct Tool {
    const char* name;
    QPointF at;
    Qt::KeyboardModifiers mods;
    std::function<bool()> half_done;
    QString first_pick;  // the message of the tool's first pick
  };
  const Tool tools[] = {
      {"two-point rectangle", open_space, Qt::NoModifier, [&] { return view.tools().rect.first().has_value(); },
       QStringLiteral("2点で枠: 対角のもう1点をクリック（端点/交点に吸着）")},
      {"corner connect", line_end, Qt::ControlModifier,
       [&] { return view.tools().corner_repair.corner_first() || view.tools().corner_repair.corner_first_line(); },
       QStringLiteral("コーナー接続: もう一方の端点、または『延長先の線』を Ctrl+クリック")},
      {"corner cut", on_line, Qt::AltModifier, [&] { return view.tools().corner_repair.trim_first().has_value(); },
       QStringLiteral("コーナーカット: 交差するもう1本の『残す側』を Alt+クリック（交点でカット/延長）")},
  };
  struct Switch {
    const char* name;
    std::function<void()> run;
  };
  const Switch switches[] = {
      {"a new drawing", [&] { view.set_entities(fixture_drawing()); }},
      {"a calibration taking over", [&] {
         // The calibration takes over and is given up at once, so the measure mode is back for the
         // second click while the drawing stays the same.
         view.tools().calibration.start({});
         key(view, Qt::Key_Escape);
       }},
  };
  view.tools().rect.set_active(true);
  for (const Switch& sw : switches) {
    for (const Tool& tool : tools) {
      SCOPED_TRACE(std::string(tool.name) + " then " + sw.name);
      const bool rect = tool.mods == Qt::NoModifier;
      // Plain clicks belong to the rectangle tool only while it is on. It is off for the Ctrl and
      // Alt tools, so their clicks reach the corner tools.
      view.tools().rect.set_active(rect);
      click(tool.at, tool.mods);
      ASSERT_TRUE(tool.half_done());
      ASSERT_EQ(host.messages.back(), tool.first_pick);
      sw.run();
      EXPECT_FALSE(tool.half_done());
      // Counted after the switch, since a new drawing replaces the entities.
      const std::size_t figures = view.entities.size();
      const std::size_t steps = view._measure_undo_stack.size();
      // The same click as before. If the old pick had survived, this would be the second one:
      // another message, and perhaps a new figure or undo step.
      click(tool.at, tool.mods);
      EXPECT_TRUE(tool.half_done());
      EXPECT_EQ(host.messages.back(), tool.first_pick) << "the click finished the old pick";
      EXPECT_EQ(view.entities.size(), figures);
      EXPECT_EQ(view._measure_undo_stack.size(), steps);
      // The second click left the tool half done again, which would spoil the next round.
      view.tools().rect.cancel();
      view.tools().corner_repair.cancel();
    }
  }
  // A zone drag under way ends: zone mode off, no frame left, and the
  // release of its press neither adds a zone nor acts as a measure click.
  testing::ScriptedPrompter prompts;
  // A finished zone drag might ask the user something; with the prompter in place the test can
  // show that nothing was asked.
  ScopedPrompter scoped(&prompts);
  for (const Switch& sw : switches) {
    SCOPED_TRACE(std::string("zone drag then ") + sw.name);
    const std::size_t steps = view._measure_undo_stack.size();
    view.tools().zone_drawing.start();
    mouse(view, QEvent::MouseButtonPress, qscreen(100, 100), Qt::LeftButton, Qt::LeftButton);
    mouse(view, QEvent::MouseMove, qscreen(300, 200), Qt::NoButton, Qt::LeftButton);
    ASSERT_TRUE(view.tools().zone_drawing.drag_rect());
    sw.run();
    EXPECT_FALSE(view.tools().zone_drawing.active());
    EXPECT_FALSE(view.tools().zone_drawing.drag_rect());
    // The button is released only now, after the switch, where the zone would normally be made.
    mouse(view, QEvent::MouseButtonRelease, qscreen(300, 200), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_TRUE(view._scale_zones.empty());
    EXPECT_EQ(view._measure_undo_stack.size(), steps) << "the release acted as a measure click";
  }
  // A range drag under way ends: no box left, and the release of its press
  // measures nothing the old box covered (here the square's middle).
  for (const Switch& sw : switches) {
    SCOPED_TRACE(std::string("range drag then ") + sw.name);
    // The same box as in the range test above, so it would select the square if the release still
    // used it.
    mouse(view, QEvent::MouseButtonPress, qscreen(550, 950), Qt::LeftButton, Qt::LeftButton);
    mouse(view, QEvent::MouseMove, qscreen(950, 550), Qt::NoButton, Qt::LeftButton);
    ASSERT_TRUE(view.measure_tool().drag_rect());
    sw.run();
    EXPECT_FALSE(view.measure_tool().drag_rect());
    EXPECT_FALSE(view.measure_tool().drag_start());
    mouse(view, QEvent::MouseButtonRelease, qscreen(950, 550), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(view.kept_figures().selected().empty()) << "the release selected by the old box";
  }
  // The tool over the mode ends too, and the take-off tools' marks go.
  auto marks = std::make_shared<ToolMarks>();
  marks->points = {{10, 10}};
  // Set before the drawing is replaced: marks hold points of the old drawing and would mean
  // nothing on the new one.
  view.tools().marks.set(marks);
  view.tools().calibration.start({});
  view.set_entities(fixture_drawing());
  EXPECT_FALSE(view.tools().calibration.active());
  EXPECT_EQ(view.overlay_tool(), nullptr);
  EXPECT_FALSE(view.tools().marks.marks());
  // Switches that are no interaction stay: the rectangle tool and its size.
  view.tools().rect.set_active(true);
  // The switch and the tile size are settings, not a step in progress, so a new drawing must leave
  // both.
  view.tools().rect.set_tile_size(std::pair{10.0, 20.0});
  view.set_entities(fixture_drawing());
  EXPECT_TRUE(view.tools().rect.active());
  EXPECT_TRUE(view.tools().rect.tile_size());
}

TEST_F(CanvasInput, LineConstraintKeysInEditMode) {
  QSignalSpy changed(&view, &DrawingView::lineConstraintChanged);
  view.app_mode = AppMode::EDIT;
  key(view, Qt::Key_H);
  EXPECT_EQ(view._line_constraint, "H");
  EXPECT_EQ(host.messages.back(), QStringLiteral("線分制約: ━ 水平固定"));
  // Shift with the same key goes back to "auto"; a later V replaces H directly, without passing
  // through it.
  key(view, Qt::Key_H, Qt::ShiftModifier);
  EXPECT_EQ(view._line_constraint, "auto");
  EXPECT_EQ(host.messages.back(), QStringLiteral("線分制約: 🧲 自動"));
  key(view, Qt::Key_H);
  key(view, Qt::Key_V);
  EXPECT_EQ(view._line_constraint, "V");
  // One signal for each change: H, auto, H, V.
  ASSERT_EQ(changed.count(), 4);
  EXPECT_EQ(changed.last().at(0).toString(), QStringLiteral("V"));
  // the keys do nothing outside edit mode
  view.app_mode = AppMode::MEASURE;
  key(view, Qt::Key_H);
  EXPECT_EQ(view._line_constraint, "V");
}

TEST_F(CanvasInput, PasteInMeasureModeAsksForManualModeFirst) {
  // One triangle on the clipboard, so the paste has something to ask manual mode for.
  view._measure_clipboard = {MeasureClipItem{{{0, 0}, {1, 0}, {1, 1}}}};
  key(view, Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(host.manual_requests.size(), 1u);
  EXPECT_EQ(host.manual_requests[0], QStringLiteral("貼り付け"));
  // Nothing is selected, so copying has nothing to take and must say so.
  key(view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(host.messages.back(),
            QStringLiteral("📋 コピーする図形がありません（計測＝選んだ図形／手動計測＝集計で光らせた図形か最後の図形）"));
}

TEST_F(CanvasInput, TabSelectsSimilarHighlightsInMeasureMode) {
  auto square = view.entities[3];
  // Tab is also Qt's key for moving the focus, so the canvas must take it for itself. It selects
  // the highlighted figures and then empties the list, so a second Tab has nothing left to select.
  view._similar_highlights = {square};
  key(view, Qt::Key_Tab);
  EXPECT_TRUE(square->selected);
  EXPECT_TRUE(view._similar_highlights.empty());
}

TEST_F(CanvasInput, DistancePointDragMovesTheEndAndTotals) {
  auto g = std::make_shared<DistanceGroup>();
  // The second segment is marked as excluded, so its 50 must never enter the total.
  g->segments = {DistanceSegment{{0, 0}, {100, 0}, 100}, DistanceSegment{{0, 0}, {0, 50}, 50, true}};
  view._dist_groups = {g};
  view.app_mode = AppMode::DISTANCE;
  // a Shift press on the first segment's second end takes that end
  mouse(view, QEvent::MouseButtonPress, qscreen(100, 0), Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
  ASSERT_TRUE(view.tools().distance.end_drag());
  // Group 0, segment 0, second end: the pick names the end by its place in the lists, not by its
  // coordinates.
  ASSERT_EQ(*view.tools().distance.end_drag(), (DistancePick{0, 0, "p2"}));
  // Made after the press, so it counts only what the move and the release announce.
  QSignalSpy changed(&view, &DrawingView::distanceChanged);
  // dragged onto the long line's right end, which it snaps to
  mouse(view, QEvent::MouseMove, qscreen(1000, 500) + QPointF(4, 0), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(g->segments[0].p2, (PointF{1000, 500}));
  // The length follows the snapped end, √(1000² + 500²) ≈ 1118.03, and the group's total is worked
  // out anew during the drag, not at the release.
  EXPECT_NEAR(g->segments[0].dist_mm, std::hypot(1000, 500), 1e-9);
  EXPECT_NEAR(g->total_mm, std::hypot(1000, 500), 1e-9) << "the excluded segment stays out";
  mouse(view, QEvent::MouseButtonRelease, qscreen(1000, 500), Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(view.tools().distance.end_dragging());
  EXPECT_EQ(changed.count(), 1);
}

// Leaving a mode ends what its tool had half done: nothing of it waits for
// the mode's return, where the next click would finish it.
TEST_F(CanvasInput, LeavingAModeForgetsItsToolsHalfDoneInteraction) {
  struct Case {
    const char* name;
    AppMode mode;
    std::function<void()> start;      // by real events
    std::function<bool()> under_way;  // whether the tool still holds it
  };
  // Presses without ever releasing, which is what leaves the tools half way.
  auto press = [&](QPointF at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    mouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, mods);
  };
  auto note = std::make_shared<TextAnnotation>(0, 500, 500, "A");
  auto segment = std::make_shared<DistanceGroup>();
  segment->segments = {DistanceSegment{{200, 200}, {400, 200}, 200}};
  const std::vector<Case> cases = {
      {"distance start point", AppMode::DISTANCE, [&] { press(qscreen(200, 300)); },
       [&] { return view._dist_start.has_value(); }},
      {"distance end drag", AppMode::DISTANCE,
       [&] {
         view._dist_groups = {segment};
         press(qscreen(400, 200), Qt::ShiftModifier);
       },
       [&] { return view.tools().distance.end_dragging() || view.tools().distance.end_drag(); }},
      {"edit vertex drag", AppMode::EDIT, [&] { press(qscreen(0, 500)); },
       [&] { return view.tools().edit.dragged() != nullptr; }},
      {"edit rubber band", AppMode::EDIT,
       [&] {
         // The upper right corner is outside the drawing, so the press takes no vertex and the
         // move opens a rubber band.
         press(QPointF(780, 10));
         mouse(view, QEvent::MouseMove, QPointF(760, 30), Qt::NoButton, Qt::LeftButton);
       },
       [&] { return view.tools().edit.rubber_rect().has_value(); }},
      {"added line's first point", AppMode::EDIT,
       [&] {
         view.edit_submode = CanvasModel::EDIT_ADD_LINE;
         press(qscreen(100, 100));
       },
       [&] { return view._add_line_first.has_value(); }},
      {"text note drag", AppMode::TEXT,
       [&] {
         view._annotations = {note};
         press(qscreen(500, 500) + QPointF(2, -2));
       },
       [&] { return view.tools().text.dragged() != nullptr; }},
      {"manual split point", AppMode::MANUAL,
       [&] {
         view.tools().manual.set_split_mode(true);
         press(qscreen(100, 100));
       },
       [&] { return view.tools().manual.split_first().has_value(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // set_mode and not a plain change of app_mode, because it is the act of leaving that must end
    // the interaction.
    view.set_mode(c.mode);
    c.start();
    ASSERT_TRUE(c.under_way());
    view.set_mode(AppMode::MEASURE);
    EXPECT_FALSE(c.under_way());
    // Coming back shows that the interaction was dropped and not merely put aside until the mode
    // returned.
    view.set_mode(c.mode);
    EXPECT_FALSE(c.under_way()) << "came back with the mode";
    view.set_mode(AppMode::MEASURE);
    // The added-line case changes the submode, which would turn later presses in edit mode into
    // line points.
    view.edit_submode = CanvasModel::EDIT_SELECT;
  }
  // The manual switch ended with its mode, and the note drag's end left the
  // note where it was.
  EXPECT_FALSE(view.tools().manual.split_mode());
  // The press was 2 px beside the note's anchor, so an end that moved the note to the cursor would
  // show in x.
  EXPECT_EQ(note->x, 500.0);
}

}  // namespace
}  // namespace korvane
