/*
 * Builds a main window and checks its title, initial size and drop acceptance.
 */
#include "ui/main_window.h"

#include <gtest/gtest.h>

TEST(MainWindow, TitleSizeAndDrops) {
  korvane::MainWindow w;
  EXPECT_EQ(w.windowTitle().toStdString(), "Korvane  v6.2.15");
  EXPECT_EQ(w.size(), QSize(1400, 850));
  EXPECT_TRUE(w.acceptDrops());
}
