// Runs the application tests inside a private home folder with a Qt GUI
// application on the offscreen platform; the web services point at a closed
// local port and usage data collection is off.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>

#include "app_test_support.h"
#include "util/testing/test_env.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  static repair::testing::ScopedTestEnv env;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  salvora_test::PrepareSettings();
  QGuiApplication app(argc, argv);
  salvora_test::SetApplicationNames();
  return RUN_ALL_TESTS();
}
