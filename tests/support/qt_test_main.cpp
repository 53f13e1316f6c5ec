// gtest main for widget tests: the QApplication exists only while tests run,
// so that listing the tests (done at build time by CTest) needs no display.
#include "support/own_temp_folder.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listing = true;
  }
  ::testing::InitGoogleTest(&argc, argv);
  // The run works in a folder of its own, removed at the end.
  const korvane::testing::OwnTempFolder own_folder;
  // Widget tests never touch the user's own learning store: unless a test
  // run names one, the store lives in a folder of this run.
  QTemporaryDir learning_store;
  if (qEnvironmentVariableIsEmpty("KORVANE_LEARNING_DB_DIR") && learning_store.isValid())
    qputenv("KORVANE_LEARNING_DB_DIR", learning_store.path().toLocal8Bit());
  std::unique_ptr<QApplication> app;
  if (!listing) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QApplication>(argc, argv);
  }
  return RUN_ALL_TESTS();
}
