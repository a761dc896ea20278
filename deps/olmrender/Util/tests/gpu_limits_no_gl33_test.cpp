// GPU limits on a machine without OpenGL 3.3 (Mesa told to offer 3.2 only):
// the probe's environment cannot come up, which is a result, probed once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Gfx/GfxTypes.h"
#include "Util/GPULimits.h"
#include "llog/testing/log_capture.h"

namespace olmrender {
namespace {

// Before the test main starts the display and Qt: every context this process
// makes is at most GL 3.2.
const bool kGL32Only = setenv("MESA_GL_VERSION_OVERRIDE", "3.2", 1) == 0;

// First in the file: the probe runs once per process, so only the first
// callers see it run.
TEST(GPULimitsWithoutGL33, ConcurrentFirstCallersShareOneProbe) {
  ASSERT_TRUE(kGL32Only);
  llog::testing::LogCapture log;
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

TEST(GPULimitsWithoutGL33, AnswersZeroAndNoFeatures) {
  EXPECT_EQ(GPULimits::QueryGPULimit(GPULimits::kEnvironmentReady), 0);
  EXPECT_EQ(GPULimits::QueryGPULimit(GPULimits::kMaxTextureSize), 0);
  EXPECT_EQ(GPULimits::QueryGPULimit(GPULimits::kReserved), 0);
  for (int feature = 0; feature < Kestrel::GfxFeature::NumFeatures; ++feature)
    EXPECT_FALSE(GPULimits::IsFeatureSupport(feature)) << feature;
}

TEST(GPULimitsWithoutGL33, CodeOutsideTheTableIsLoggedAndMinusOne) {
  llog::testing::LogCapture log;
  EXPECT_EQ(GPULimits::QueryGPULimit(1), -1);
  EXPECT_NE(log.Text().find(" E GPULimits.cpp"), std::string::npos) << log.Text();
  EXPECT_NE(log.Text().find("QueryGPULimit, invalid query code:1\n"), std::string::npos) << log.Text();
}

}  // namespace
}  // namespace olmrender
