// The underwater facade's contract: sizes, compute types, parameters,
// tables, the end-of-stream latch and the frame checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "underwater/underwater_correction.h"
#include "underwater/underwater_correction_cpu_v2.h"
#include "underwater/underwater_correction_simd_v2.h"
#include "llog/testing/log_capture.h"
#include "underwater_test_support.h"

using namespace underwater_test;

// Each refusal gets a facade of its own, so no state of a failed Open reaches the next case.
TEST(UnderwaterFacade, OpenSizesAndComputeTypes) {
  EXPECT_TRUE(ulv::UnderwaterCorrection::IsSupported(ulv::CPU));
  for (int type : {2, 3, 5, 0}) EXPECT_FALSE(ulv::UnderwaterCorrection::IsSupported(type)) << type;

  cv::Mat out;
  const cv::Mat frame = Underwater(100, 100);
  {
    ulv::UnderwaterCorrection uc;
    const ulv::aError small = uc.Open(31, 100, ulv::CPU);
    EXPECT_EQ(small.code, -10);
    EXPECT_EQ(small.message, "width < 32 || height < 32");
    EXPECT_EQ(uc.ProcessVideoFrame(frame, out).code, -11);
    EXPECT_EQ(uc.LoadLut("/nonexistent").code, -11);
    // The pixel format can still be read after a refused Open, and is the BGRA default.
    EXPECT_EQ(uc.GetPixelFormat(), ulv::BGRA32);
  }
  {
    ulv::UnderwaterCorrection uc;
    // A width of 63 passes the limit of 32 and fails the one of 64, so the code is the same -10
    // but the message names another condition.
    const ulv::aError init = uc.Open(63, 100, ulv::CPU);
    EXPECT_EQ(init.code, -10);
    EXPECT_EQ(init.message, "height_ < 64 || width_ < 64");
    EXPECT_EQ(uc.Open(63, 100, ulv::CPU).code, 0);  // the back-end stays, not initialised
    // The frame has the size given to Open, so the -11 stems from the missing initialisation and
    // not from a size mismatch.
    EXPECT_EQ(uc.ProcessVideoFrame(Underwater(63, 100), out).code, -11);
  }
  {
    ulv::UnderwaterCorrection uc;
    EXPECT_EQ(uc.Open(100, 100, ulv::SIMD).code, -3);
    EXPECT_EQ(uc.Implementation(), nullptr);
    EXPECT_EQ(uc.ProcessVideoFrame(frame, out).code, -11);
  }
}

// Frames before a successful Init: the CPU and SIMD back-ends answer -11
// with an empty message and log the condition.
TEST(UnderwaterFacade, FramesBeforeInitAnswerUninitialised) {
  const cv::Mat frame = Underwater(100, 100);
  std::vector<std::pair<const char*, std::unique_ptr<ulv::UnderwaterCorrectionBase>>> backends;
  // The back-ends are built directly, without the facade, and Init is never called on them.
  backends.emplace_back("cpu", std::make_unique<ulv::UnderwaterCorrectionCpuV2>(100, 100));
  backends.emplace_back("simd", std::make_unique<ulv::UnderwaterCorrectionSimdV2>(100, 100));
  for (auto& [name, backend] : backends) {
    for (bool still : {true, false}) {
      SCOPED_TRACE(std::string(name) + (still ? ", still" : ", video"));
      // A new capture for each call keeps a line logged by one back-end or mode from satisfying
      // the check of the next.
      llog::testing::LogCapture log;
      cv::Mat out;
      const ulv::aError refused = still ? backend->ProcessImage(frame, out) : backend->ProcessVideoFrame(frame, out);
      EXPECT_EQ(refused.code, -11);
      EXPECT_EQ(refused.message, "");
      EXPECT_TRUE(log.Contains("!initialized_"));
      // A refused frame must not even allocate the output.
      EXPECT_TRUE(out.empty());
    }
  }
}

TEST(UnderwaterFacade, StrengthScalesTheWorkingParametersAndClearsTheState) {
  ulv::UnderwaterCorrection uc;
  ASSERT_EQ(uc.Open(64, 64, ulv::CPU).code, 0);
  // Values other than zero, so that both keeping the state and clearing it can be seen below.
  uc.SetCorrectionState(0.8f, {10.0f, 20.0f, 30.0f});
  uc.SetStrengthParams({1.0f, 0.5f});  // the defaults: nothing changes, not even the state
  float exponent = 0;
  std::array<float, 3> light{};
  uc.GetCorrectionState(&exponent, &light);
  EXPECT_EQ(exponent, 0.8f);
  EXPECT_EQ(light[2], 30.0f);
  // This must refer to the live parameters: the expectations after the second SetStrengthParams
  // read the new values through the same reference.
  const auto& p = uc.Implementation()->WorkingParams();
  EXPECT_EQ(p.color.green_to_red, 2.0f);
  EXPECT_EQ(p.haze.haze_weight, 0.45f);

  uc.SetStrengthParams({0.5f, 1.0f});
  // The haze weight falls from 0.45 to 0.225, in step with the strength of 0.5. Green to red falls
  // further, from 2.0 to 0.5, because the balance has also moved, from 0.5 to 1.0.
  EXPECT_FLOAT_EQ(p.color.green_to_red, 0.5f);
  EXPECT_FLOAT_EQ(p.color.blue_to_red, 0.0f);
  EXPECT_FLOAT_EQ(p.color.blue_to_green, 0.15f);
  EXPECT_FLOAT_EQ(p.color.green_to_blue, 0.3f);
  EXPECT_FLOAT_EQ(p.haze.haze_weight, 0.225f);
  EXPECT_EQ(p.haze.min_transmission, 0.3f);
  uc.GetCorrectionState(&exponent, &light);
  // A change of strength drops the carried exponent and light, so the next video frame does not
  // blend with values found under the old parameters.
  EXPECT_EQ(exponent, 0.0f);
  EXPECT_EQ(light, (std::array<float, 3>{0, 0, 0}));
}

TEST(UnderwaterFacade, ParametersThatAreNotFiniteAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  using Colour = ulv::UnderwaterCorrectionBase::ColorParams;
  using Haze = ulv::UnderwaterCorrectionBase::HazeParams;
  // Each case makes one value not finite and leaves the others valid, so a refusal can be traced
  // to that value.
  const struct {
    const char* what;
    std::function<void(ulv::UnderwaterCorrection&)> set;
  } cases[] = {
      {"NaN strength", [&](ulv::UnderwaterCorrection& uc) { uc.SetStrengthParams({nan, 0.5f}); }},
      {"infinite balance", [&](ulv::UnderwaterCorrection& uc) { uc.SetStrengthParams({0.5f, inf}); }},
      {"NaN smooth factor", [&](ulv::UnderwaterCorrection& uc) { uc.SetSmoothFactor(nan); }},
      {"NaN colour parameter",
       [&](ulv::UnderwaterCorrection& uc) {
         Colour colour;
         colour.blue_to_green = nan;
         uc.SetParams(colour, Haze());
       }},
      {"infinite brightness gain",
       [&](ulv::UnderwaterCorrection& uc) {
         Colour colour;
         colour.bright_gain = std::numeric_limits<double>::infinity();
         uc.SetParams(colour, Haze());
       }},
      {"NaN haze eps",
       [&](ulv::UnderwaterCorrection& uc) {
         Haze haze;
         haze.guide_eps = nan;
         uc.SetParams(Colour(), haze);
       }},
      {"NaN correction state", [&](ulv::UnderwaterCorrection& uc) { uc.SetCorrectionState(nan, {1, 2, 3}); }},
      {"infinite light", [&](ulv::UnderwaterCorrection& uc) { uc.SetCorrectionState(0.5f, {1, inf, 3}); }},
  };
  const cv::Mat frame = Underwater(96, 64);
  // Never given any parameters, this instance shows what the defaults produce; each case must
  // match it exactly.
  ulv::UnderwaterCorrection reference;
  ASSERT_EQ(reference.Open(96, 64, ulv::CPU).code, 0);
  cv::Mat expected;
  ASSERT_EQ(reference.ProcessImage(frame, expected).code, 0);
  for (const auto& c : cases) {
    ulv::UnderwaterCorrection uc;
    ASSERT_EQ(uc.Open(96, 64, ulv::CPU).code, 0);
    c.set(uc);
    // Starts at -1, so the 0 expected below has to come from the getter.
    float exponent = -1;
    std::array<float, 3> light{};
    uc.GetCorrectionState(&exponent, &light);
    // In the infinite light case the exponent passed is a finite 0.5, so a 0 here shows that the
    // call is refused as a whole and not field by field.
    EXPECT_EQ(exponent, 0.0f) << c.what;
    cv::Mat out;
    ASSERT_EQ(uc.ProcessImage(frame, out).code, 0) << c.what;
    // A still is compared bit for bit, so a parameter that was partly taken over would show even
    // as a difference of one level.
    EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0.0) << c.what << ": the defaults are kept";
  }
}

TEST(UnderwaterFacade, PixelFormatsAndFrameChecks) {
  ulv::UnderwaterCorrection uc;
  ASSERT_EQ(uc.Open(96, 64, ulv::CPU).code, 0);
  uc.SetPixelFormat(ulv::RGBA32);
  uc.SetPixelFormat(ulv::NV12);  // refused: the format stays
  EXPECT_EQ(uc.GetPixelFormat(), ulv::RGBA32);
  // Back to the byte order of the generated frames before any are processed.
  uc.SetPixelFormat(ulv::BGRA32);

  cv::Mat out;
  // One accepted frame first, so that there is a state for the refused frames to disturb; it also
  // allocates the output at 96 x 64.
  ASSERT_EQ(uc.ProcessVideoFrame(Underwater(96, 64), out).code, 0);
  float before = 0;
  // Either result may be left out by passing null.
  uc.GetCorrectionState(&before, nullptr);
  const ulv::aError wrong = uc.ProcessVideoFrame(Underwater(80, 64), out);
  EXPECT_EQ(wrong.code, -10);
  EXPECT_EQ(wrong.message, "input image size change");
  // An output that already has another size is refused, not reallocated; the empty one above was
  // accepted. The input is of the right size here, so only the output check can answer.
  cv::Mat small_out(10, 10, CV_8UC4);
  EXPECT_EQ(uc.ProcessVideoFrame(Underwater(96, 64), small_out).message, "output image size change");
  float after = 0;
  uc.GetCorrectionState(&after, nullptr);
  EXPECT_EQ(after, before);  // refused frames leave the state
}

TEST(UnderwaterFacade, EndOfStreamLatchUntilReset) {
  ulv::UnderwaterCorrection uc;
  ASSERT_EQ(uc.Open(64, 64, ulv::CPU).code, 0);
  const cv::Mat frame = Underwater(64, 64);
  cv::Mat out;
  EXPECT_EQ(uc.ProcessVideoFrame(frame, out).code, 0);
  // An empty frame marks the end of the stream and sets the latch, so the good frame after it gets
  // the same -21.
  EXPECT_EQ(uc.ProcessVideoFrame(cv::Mat(), out).code, -21);
  EXPECT_EQ(uc.ProcessVideoFrame(frame, out).code, -21);
  // Only after Reset are frames taken again on this instance.
  uc.Reset();
  EXPECT_EQ(uc.ProcessVideoFrame(frame, out).code, 0);
}

TEST(UnderwaterFacade, TableFilesThatFailLeaveTheModuleWorking) {
  ulv::UnderwaterCorrection uc;
  ASSERT_EQ(uc.Open(64, 64, ulv::CPU).code, 0);
  const std::string path = WriteTable(17, IdentityMap);
  // The same file cut short: a read error, and frames go on without a table.
  const std::string cut = path + ".cut";
  {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    std::FILE* out = std::fopen(cut.c_str(), "wb");
    char buffer[100];
    // The inner fread runs before fwrite is entered, so the buffer is filled by then and the copy
    // gets the bytes actually read, at most 100.
    std::fwrite(buffer, 1, std::fread(buffer, 1, sizeof buffer, in), out);
    std::fclose(in);
    // Closing flushes the cut file, which has to be on disk before LoadLut opens it.
    std::fclose(out);
  }
  EXPECT_EQ(uc.LoadLut(cut).code, -4);
  // An absent file gives the same code as a truncated one, so callers cannot tell the two apart by
  // it.
  EXPECT_EQ(uc.LoadLut(path + ".absent").code, -4);
  cv::Mat out;
  EXPECT_EQ(uc.ProcessVideoFrame(Underwater(64, 64), out).code, 0);
  // The earlier failures must not block a later good table on the same instance.
  EXPECT_EQ(uc.LoadLut(path).code, 0);
  EXPECT_EQ(uc.ProcessVideoFrame(Underwater(64, 64), out).code, 0);
  std::remove(path.c_str());
  std::remove(cut.c_str());
}
