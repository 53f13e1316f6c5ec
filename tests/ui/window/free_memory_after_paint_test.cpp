// The window's free memory goes back to the system once its canvas rests:
// one give-back after a burst of paints, none while nothing paints.
#include "ui/window/free_memory_after_paint.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

namespace korvane {
namespace {

void run_events_for(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(FreeMemoryAfterPaintTest, OneGiveBackAfterTheLastPaintOfABurst) {
  QWidget view;
  view.resize(200, 100);
  view.show();
  auto* give_back = new FreeMemoryAfterPaint(&view, 150);
  run_events_for(400);  // the show's own paint and its give-back
  const int after_show = give_back->given_back();
  // Paints closer together than the delay: the wait starts again each time.
  for (int i = 0; i < 6; ++i) {
    view.repaint();
    run_events_for(40);
  }
  EXPECT_EQ(give_back->given_back(), after_show);
  run_events_for(600);
  EXPECT_EQ(give_back->given_back(), after_show + 1);
  // Nothing painted: nothing more.
  run_events_for(400);
  EXPECT_EQ(give_back->given_back(), after_show + 1);
}

}  // namespace
}  // namespace korvane
