/*
 * Sets up the environment, the settings and the display in that order; function statics keep the
 * environment and the display alive after the call returns.
 */
#include "support/display_test_main.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "app_test_support.h"
#include "support/xvfb_display.h"
#include "util/testing/test_env.h"

namespace salvora_test {

bool StartDisplayTest(int* argc, char** argv) {
  ::testing::InitGoogleTest(argc, argv);
  static repair::testing::ScopedTestEnv env;
  PrepareSettings();
  static XvfbDisplay display;
  if (!display.ok()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return false;
  }
  return true;
}

}  // namespace salvora_test
