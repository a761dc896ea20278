/*
 * Runs the frame counter in real time over a one-second period: no line before the period ends,
 * one on the first call after it, none on the next.
 */
#include "FPSLogger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "llog/testing/log_capture.h"

namespace cvn {
namespace {

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(FPSLoggerTest, ReportsOncePerPeriodAndRestartsTheCount) {
  llog::testing::LogCapture log;
  FPSLogger logger("encode", 1.0);
  for (int i = 0; i < 30; ++i) logger.Inc();
  EXPECT_EQ(Count(log.Text(), "FPSCounter:encode fps:"), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(1050));
  logger.Inc();
  const std::string text = log.Text();
  ASSERT_EQ(Count(text, "FPSCounter:encode fps:"), 1u);
  // 31 frames over a little more than a second.
  const double fps = std::stod(text.substr(text.find("fps:") + 4));
  // 31 frames in 1.05 s make about 29.5. A sleep that overruns lowers the rate, hence the wide
  // lower bound.
  EXPECT_GT(fps, 25.0);
  EXPECT_LE(fps, 31.0);
  logger.Inc();
  EXPECT_EQ(Count(log.Text(), "FPSCounter:encode fps:"), 1u);
}

}  // namespace
}  // namespace cvn
