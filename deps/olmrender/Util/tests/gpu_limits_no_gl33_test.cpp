// GPU limits on a machine without OpenGL 3.3 (Mesa told to offer 3.2 only):
// the probe's environment cannot come up, which is a result, probed once.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Core/private/qt/glPlatform.h"
#include "Gfx/GfxTypes.h"
#include "Util/GPULimits.h"
#include "log_capture.h"
#include "support/xvfb_display.h"

namespace olmrender {
namespace {

TEST(GPULimitsWithoutGL33, AnswersZeroAndNoFeatures) {
  EXPECT_EQ(GPULimits::QueryGPULimit(GPULimits::kEnvironmentReady), 0);
  EXPECT_EQ(GPULimits::QueryGPULimit(GPULimits::kMaxTextureSize), 0);
  EXPECT_EQ(GPULimits::QueryGPULimit(GPULimits::kReserved), 0);
  for (int feature = 0; feature < Kestrel::GfxFeature::NumFeatures; ++feature)
    EXPECT_FALSE(GPULimits::IsFeatureSupport(feature)) << feature;
}

TEST(GPULimitsWithoutGL33, ConcurrentFirstCallersShareOneProbe) {
  olmrender_test::LogCapture log;
  std::vector<std::thread> callers;
  std::vector<int> answers(4, -1);
  for (size_t i = 0; i < answers.size(); ++i)
    callers.emplace_back([&answers, i] { answers[i] = GPULimits::IsFeatureSupport(Kestrel::GfxFeature::YUVTarget); });
  for (auto& t : callers) t.join();
  for (int a : answers) EXPECT_EQ(a, 0);
  // The failed set-up reports through the log bridge, once.
  const std::string text = log.Text();
  const std::string marker = "opengl context init failed!";
  ASSERT_NE(text.find(marker), std::string::npos) << text;
  EXPECT_EQ(text.find(marker), text.rfind(marker)) << text;
}

TEST(GPULimitsWithoutGL33, CodeOutsideTheTableIsLoggedAndMinusOne) {
  olmrender_test::LogCapture log;
  EXPECT_EQ(GPULimits::QueryGPULimit(1), -1);
  EXPECT_NE(log.Text().find(" E GPULimits.cpp"), std::string::npos) << log.Text();
  EXPECT_NE(log.Text().find("QueryGPULimit, invalid query code:1\n"), std::string::npos) << log.Text();
}

}  // namespace
}  // namespace olmrender

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i)
    if (std::strstr(argv[i], "gtest_list_tests")) return RUN_ALL_TESTS();
  setenv("MESA_GL_VERSION_OVERRIDE", "3.2", 1);
  salvora_test::XvfbDisplay display;
  if (!display.ok()) return 1;
  Kestrel::PlatformSetup();
  QGuiApplication app(argc, argv);
  Kestrel::PlatformSetupStage1(&app);
  return RUN_ALL_TESTS();
}
