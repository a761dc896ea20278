// Bad input to the gyro stabiliser's entries, one row each: the input and
// the answer it gets.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include "stabilizer/gyro_stabilizer.h"

namespace cvn::Stabilizer {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// ConfigureFirFilter's answer, and whether a still clip then integrates to
// the identity (a refused design leaves the pre-filter as it was, off).
std::string Configured(double rate, double cutoff, uint32_t taps) {
  GyroStabilizer g(-1, 6, 1);
  const int code = g.ConfigureFirFilter(rate, cutoff, taps);
  std::vector<ImuSample> clip(200);
  for (size_t i = 0; i < clip.size(); ++i) {
    clip[i].acc[2] = -1;
    clip[i].time = 0.002 * i;
  }
  g.Process(clip, false, true);
  Eigen::Quaterniond q;
  g.GetOrientation(q, 0.3);
  return std::to_string(code) + (std::abs(q.w()) > 0.999 ? " level" : " garbage");
}

// A clip turning at 1 rad/s about z, then the orientation predicted dt
// ahead: the code, and whether the matrix handed back is a rotation
// ("kept" when the call left it as it was).
std::string Predicted(double dt) {
  GyroStabilizer g(-1, 6, 1);
  std::vector<ImuSample> clip(500);
  for (size_t i = 0; i < clip.size(); ++i) {
    clip[i].acc[2] = -1;
    clip[i].gyro[2] = 1;
    clip[i].time = 0.002 * i;
  }
  g.Process(clip, false, true);
  const Eigen::Matrix3d before = Eigen::Matrix3d::Constant(7);
  Eigen::Matrix3d m = before;
  const int code = g.GetPredictedOrientation(m, dt);
  if (m == before) return std::to_string(code) + " kept";
  const bool rotation = m.allFinite() && (m * m.transpose()).isApprox(Eigen::Matrix3d::Identity(), 1e-9);
  return std::to_string(code) + (rotation ? " rotation" : " garbage");
}

struct Row {
  const char* input;
  std::function<std::string()> answer;
  const char* expected;
};

TEST(GyroStabilizerBadInput, EachEntryAnswers) {
  const Row rows[] = {
      {"FIR of 13 taps at 20 Hz for 300 Hz", [] { return Configured(300, 20, 13); }, "0 level"},
      {"FIR for a rate that is not a number", [] { return Configured(kNaN, 20, 13); }, "-1 level"},
      {"FIR for a rate of zero", [] { return Configured(0, 20, 13); }, "-1 level"},
      {"FIR with its cut-off above Nyquist", [] { return Configured(300, 200, 13); }, "-1 level"},
      {"FIR of no taps", [] { return Configured(300, 20, 0); }, "-1 level"},
      {"FIR of 4·10⁹ taps", [] { return Configured(300, 20, 4000000000u); }, "-1 level"},
      {"prediction 0.1 s ahead", [] { return Predicted(0.1); }, "0 rotation"},
      // The turn over the span overflowed to a NaN matrix, answered 0.
      {"prediction 10³⁰⁰ s ahead", [] { return Predicted(1e300); }, "-1 kept"},
      {"prediction -10³⁰⁰ s ahead", [] { return Predicted(-1e300); }, "-1 kept"},
      {"prediction NaN s ahead", [] { return Predicted(kNaN); }, "-1 kept"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.answer(), row.expected) << row.input;
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A disk that fills up while the state is written: the call fails and leaves
// no part of a record where the cache would look for one.
TEST(GyroStabilizerBadInputDeathTest, StateFileCutShortIsRemoved) {
  const std::string path = std::string(SALVORA_TEST_TMP) + "/gyro-state-cut-short.bin";
  std::filesystem::remove(path);
  const auto write = [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{512, 512};
    setrlimit(RLIMIT_FSIZE, &limit);
    GyroStabilizer g(-1, 6, 1);
    std::vector<ImuSample> clip(2000);
    for (size_t i = 0; i < clip.size(); ++i) {
      clip[i].acc[2] = -1;
      clip[i].time = 0.002 * i;
    }
    g.SetFixedCacheSize(2000);
    g.Process(clip, false, true);
    const bool written = g.SerializeToFile(path);
    std::exit(!written && !std::filesystem::exists(path) ? 0 : 1);
  };
  EXPECT_EXIT(write(), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace cvn::Stabilizer
