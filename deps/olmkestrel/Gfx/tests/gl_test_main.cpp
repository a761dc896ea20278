// GL tests run under a private Xvfb (Mesa's llvmpipe through Qt's xcb
// platform), with the engine's platform set-up done as the program does it.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstring>
#include <memory>

#include "Core/private/qt/glPlatform.h"
#include "support/xvfb_display.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i)
    if (std::strstr(argv[i], "gtest_list_tests")) return RUN_ALL_TESTS();
  salvora_test::XvfbDisplay display;
  if (!display.ok()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  Kestrel::PlatformSetup();
  QGuiApplication app(argc, argv);
  Kestrel::PlatformSetupStage1(&app);
  return RUN_ALL_TESTS();
}
