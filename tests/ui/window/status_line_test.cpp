// The status line: timed messages cover the permanent text only for their
// time; long texts are shortened to the room left of the LLM status label.
#include "window_fixture.h"

#include "ui/canvas/drawing_view.h"
#include "ui/window/status_line.h"
#include "ui/window/features/drawing_open_controller.h"
#include "ui/window/ollama_status.h"

#include <QKeyEvent>
#include <QLabel>

namespace korvane {
namespace {

using testing::spin_events;
using testing::WindowTest;

TEST_F(WindowTest, TheLoadSummaryComesBackAfterATimedMessage) {
  const QString path = write(QStringLiteral("squares.dxf"), testing::dxf_squares(2));
  ASSERT_TRUE(window->drawing_open()._load_dxf(path));
  const QString summary = status();
  ASSERT_TRUE(summary.startsWith(QStringLiteral("読み込み完了: squares.dxf"))) << summary.toStdString();

  // The canvas's own timed message (Esc on the first point of the two-point box).
  window->_view->tools().rect.set_active(true);
  window->_view->tools().rect.click(QPointF(400, 300));
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(window->_view, &esc);
  EXPECT_EQ(status(), QStringLiteral("2点で枠: 1点目をキャンセルしました"));
  EXPECT_EQ(window->status_line().permanent_text(), summary);

  window->canvas_status_message(QStringLiteral("一時的な知らせ"), 60);
  EXPECT_EQ(status(), QStringLiteral("一時的な知らせ"));
  spin_events(250);
  EXPECT_EQ(status(), summary);
}

TEST_F(WindowTest, ANewPermanentTextEndsATimedMessageAndStays) {
  window->window_status(QStringLiteral("A"));
  window->canvas_status_message(QStringLiteral("timed"), 80);
  window->window_status(QStringLiteral("B"));
  EXPECT_EQ(status(), QStringLiteral("B"));
  spin_events(250);  // the timer of the timed message must not take B away
  EXPECT_EQ(status(), QStringLiteral("B"));

  // An untimed canvas message is a permanent text like any other.
  window->canvas_status_message(QStringLiteral("C"), 0);
  window->canvas_status_message(QStringLiteral("timed"), 60);
  spin_events(250);
  EXPECT_EQ(status(), QStringLiteral("C"));
}

TEST_F(WindowTest, ALongTextIsShortenedBeforeTheLlmLabelAndShownWholeInTheTooltip) {
  window->show();
  spin_events(50);
  StatusLine* line = &window->status_line();
  ASSERT_EQ(window->statusBar(), line);
  QString note = QStringLiteral("読み込み完了: plan.dxf  ⚠ DXF を補完して読込（欠落なし）: ");
  for (int i = 0; i < 40; ++i) note += QStringLiteral("ブロック%1 の参照を補完／").arg(i);
  window->window_status(note);

  const QString shown = line->shown_text();
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(note.startsWith(shown.left(shown.size() - 1)));
  EXPECT_LE(line->fontMetrics().horizontalAdvance(shown), line->message_rect().width());
  ASSERT_NE(window->ollama_status(), nullptr);
  ASSERT_NE(window->ollama_status()->label(), nullptr);
  EXPECT_LE(line->message_rect().right(), window->ollama_status()->label()->geometry().left());
  EXPECT_EQ(line->toolTip(), note);
  EXPECT_EQ(status(), note);  // the text itself is kept whole

  window->window_status(QStringLiteral("短い知らせ"));
  EXPECT_EQ(line->shown_text(), QStringLiteral("短い知らせ"));
  EXPECT_TRUE(line->toolTip().isEmpty());
}

}  // namespace
}  // namespace korvane
