// A clip with one bad gyro record (NaN, an infinity, a spike) must give the
// orientations of the same clip without it: finite everywhere, and close to
// the clean clip's away from the bad record, whatever the algorithm.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "llog/testing/log_capture.h"
#include "motion_fixture.h"
#include "stabilizer/gyro_stabilizer.h"

namespace cvn::Stabilizer {
namespace {

constexpr double kRate = 500;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTenthDegree = 0.1 * M_PI / 180;
// The render side's gyro type and filter mode.
constexpr int32_t kGyroType = 17;
constexpr int32_t kFilterMode = 1;

using llog::testing::LogCapture;

// One way to spoil a record, and the times (s) of the records it spoils.
struct BadStream {
  const char* name;
  std::function<void(ImuSample&)> spoil;
  std::vector<double> badTimes;
};

std::vector<BadStream> BadStreams() {
  return {
      {"nan gyro", [](ImuSample& s) { s.gyro[0] = kNan; }, {4.0}},
      {"+inf gyro", [](ImuSample& s) { s.gyro[1] = kInf; }, {4.0}},
      {"-inf gyro", [](ImuSample& s) { s.gyro[2] = -kInf; }, {4.0}},
      {"nan accelerometer", [](ImuSample& s) { s.acc[2] = kNan; }, {4.0}},
      {"nan time", [](ImuSample& s) { s.time = kNan; }, {4.0}},
      // Caught by the jitter gate (or refused as implausible by the live feed).
      {"gyro spike", [](ImuSample& s) { s.gyro[0] = s.gyro[1] = s.gyro[2] = 100; }, {4.0}},
      {"three nan records", [](ImuSample& s) { s.gyro[0] = kNan; }, {1.5, 4.0, 5.5}},
  };
}

// The record at each bad time spoilt.
std::vector<ImuSample> Spoilt(std::vector<ImuSample> clip, const BadStream& bad) {
  for (double t : bad.badTimes) bad.spoil(clip.at(static_cast<size_t>(std::lround(t * kRate))));
  return clip;
}

bool Finite(const std::vector<Eigen::Quaterniond>& qs) {
  for (const auto& q : qs) {
    if (!q.coeffs().allFinite()) return false;
  }
  return true;
}

std::vector<double> FrameTimes(double seconds) {
  std::vector<double> times;
  for (double t = 0.2; t < seconds - 0.2; t += 1 / 30.0) times.push_back(t);
  return times;
}

// The road of a recorded clip: the render side integrates it in one call,
// forwards and backwards, and asks for the orientations of its frames.
std::vector<Eigen::Quaterniond> Integrate(int32_t algorithm, const std::vector<ImuSample>& clip,
                                          const std::vector<double>& times, int& result) {
  GyroStabilizer stabilizer(kGyroType, algorithm, kFilterMode);
  result = stabilizer.Process(clip, true, false);
  std::vector<Eigen::Quaterniond> out;
  EXPECT_EQ(stabilizer.GetOrientations(times, out), 0);
  return out;
}

TEST(NonFiniteSamplesTest, EveryAlgorithmSkipsTheBadRecord) {
  double overall = 0;
  // A short clip levels by one mean gravity, a long one by a gravity track.
  for (double seconds : {6.0, 14.0}) {
    const std::vector<ImuSample> clean = test::Record(test::HandHeld(7, 1.0), kRate, seconds);
    const std::vector<double> times = FrameTimes(seconds);
    for (int32_t algorithm = -1; algorithm <= 13; ++algorithm) {
      int cleanResult = 0;
      const std::vector<Eigen::Quaterniond> expected = Integrate(algorithm, clean, times, cleanResult);
      ASSERT_TRUE(Finite(expected)) << algorithm;
      for (const BadStream& bad : BadStreams()) {
        SCOPED_TRACE(std::string(bad.name) + ", algorithm " + std::to_string(algorithm) + ", " +
                     std::to_string(seconds) + " s");
        const std::vector<ImuSample> clip = Spoilt(clean, bad);
        int result = 0;
        const std::vector<Eigen::Quaterniond> got = Integrate(algorithm, clip, times, result);
        EXPECT_EQ(result, cleanResult);
        ASSERT_EQ(got.size(), times.size());
        EXPECT_TRUE(Finite(got));
        double worst = 0;
        for (size_t i = 0; i < times.size(); ++i) {
          bool nearBad = false;
          for (double t : bad.badTimes) nearBad = nearBad || std::abs(times[i] - t) < 0.05;
          if (!nearBad) worst = std::max(worst, test::AngleBetween(got[i], expected[i]));
        }
        EXPECT_LT(worst, kTenthDegree);
        overall = std::max(overall, worst);
      }
    }
  }
  RecordProperty("worst_degrees", std::to_string(overall * 180 / M_PI));
}

TEST(NonFiniteSamplesTest, TheSkippedRecordsAreCountedInTheLog) {
  const std::vector<ImuSample> clip = Spoilt(test::Record(test::HandHeld(7, 1.0), kRate, 10.0), BadStreams().back());
  LogCapture log;
  GyroStabilizer stabilizer(kGyroType, 10, kFilterMode);
  ASSERT_EQ(stabilizer.Process(clip, true, false), 0);
  const std::string text = log.Text();
  EXPECT_NE(text.find("cvn::Stabilizer::GyroProcessImpl::Process: skipped 3 of 5001 gyro samples"), std::string::npos)
      << text;
}

// The live feed and the segmented integration refuse the bad record too.
TEST(NonFiniteSamplesTest, FeedsAndSegmentsRefuseTheBadRecord) {
  const std::vector<ImuSample> clean = test::Record(test::HandHeld(3, 0.5), kRate, 3.0);
  const std::vector<double> times = FrameTimes(3.0);
  const size_t bad = static_cast<size_t>(2.2 * kRate);
  for (const BadStream& stream : BadStreams()) {
    SCOPED_TRACE(stream.name);
    std::vector<ImuSample> spoilt = clean;
    stream.spoil(spoilt[bad]);
    // Without the record: the reference the spoilt clip must match.
    std::vector<ImuSample> without = clean;
    without.erase(without.begin() + static_cast<std::ptrdiff_t>(bad));

    GyroStabilizer live(kGyroType, 6, kFilterMode), reference(kGyroType, 6, kFilterMode);
    for (size_t k = 0; k < spoilt.size(); ++k) {
      const int code = live.FeedSample(spoilt[k]);
      if (k == bad) EXPECT_EQ(code, -1);
    }
    for (const ImuSample& s : without) reference.FeedSample(s);
    std::vector<Eigen::Quaterniond> got, expected;
    ASSERT_EQ(live.GetOrientations(times, got), 0);
    ASSERT_EQ(reference.GetOrientations(times, expected), 0);
    EXPECT_TRUE(Finite(got));
    for (size_t k = 0; k < times.size(); ++k) EXPECT_LT(test::AngleBetween(got[k], expected[k]), 1e-6) << k;

    // Three segments of one second behind their markers; the bad record lies
    // in the third, after its first record.
    const auto segmented = [](const std::vector<ImuSample>& records) {
      std::vector<ImuSample> out;
      for (size_t k = 0; k < records.size(); ++k) {
        if (k % static_cast<size_t>(kRate) == 0 && k < 3 * static_cast<size_t>(kRate)) {
          ImuSample marker;
          marker.acc[0] = static_cast<double>(k / static_cast<size_t>(kRate) + 1);
          marker.time = -1;
          out.push_back(marker);
        }
        out.push_back(records[k]);
      }
      return out;
    };
    const std::vector<ImuSample> withBad = segmented(spoilt);
    const std::vector<double> segmentTimes = {0.5, 1.5, 2.5};
    GyroStabilizer a(kGyroType, 6, kFilterMode), b(kGyroType, 6, kFilterMode);
    ASSERT_EQ(a.ProcessSegments(withBad, segmentTimes, 1), 0);
    ASSERT_EQ(b.ProcessSegments(segmented(without), segmentTimes, 1), 0);
    ASSERT_EQ(a.GetOrientationCount(), 3);
    for (double number : {1.0, 2.0, 3.0}) {
      Eigen::Quaterniond qa, qb;
      a.GetOrientation(qa, number);
      b.GetOrientation(qb, number);
      EXPECT_TRUE(qa.coeffs().allFinite()) << number;
      EXPECT_LT(test::AngleBetween(qa, qb), kTenthDegree) << number;
    }
  }
}

TEST(NonFiniteSamplesTest, LookUpsAtATimeThatIsNotANumberFail) {
  GyroStabilizer stabilizer(kGyroType, 10, kFilterMode);
  ASSERT_EQ(stabilizer.Process(test::Record(test::HandHeld(3, 0.5), kRate, 2.0), true, false), 0);
  std::vector<Eigen::Quaterniond> out;
  EXPECT_EQ(stabilizer.GetOrientations({0.5, kNan, 1.0}, out), -1);
  EXPECT_TRUE(out.empty());
  Eigen::Quaterniond q;
  stabilizer.GetOrientation(q, kNan);
  EXPECT_TRUE(q.coeffs().allFinite());
}

}  // namespace
}  // namespace cvn::Stabilizer
