/*
 * Drives GyroProcessImpl with synthetic samples: one at a time, backward, in windows, as a whole
 * clip and in numbered segments. The forward per-sample feed holds samples in a gate that releases
 * each one when its successor arrives, so stored times begin at the second sample and end one
 * before the last; the expected counts and angles follow from that. Results are read back from the
 * store by count, time or orientation. Return codes are checked as well: 0 for done, 1 for held
 * back and -1 for refused.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "motion_fixture.h"
#include "stabilizer/gyro_process_impl.h"

namespace cvn::Stabilizer {
namespace {

// A level camera at rest: gravity reads -1 along z, so only gz can turn the orientation.
ImuSample Rest(double t, double gz = 0) {
  ImuSample s;
  s.acc[2] = -1;
  s.gyro[2] = gz;
  s.time = t;
  return s;
}

TEST(SampleFeedTest, JitterGateHoldsTheFirstTwoSamples) {
  GyroProcessImpl e(-1, 6, 0);
  e.SetFixedCacheSize(100);
  EXPECT_EQ(e.FeedSample(Rest(0.000), false), 1);
  EXPECT_EQ(e.FeedSample(Rest(0.005), false), 1);
  EXPECT_EQ(e.GetOrientationCount(), 0);
  // The third sample releases the second, so the stored time is 0.005 and not 0.010.
  EXPECT_EQ(e.FeedSample(Rest(0.010), false), 0);
  EXPECT_EQ(e.GetOrientationCount(), 1);
  EXPECT_EQ(e.GetLastTimestamp(), 0.005);
  ImuSample wild = Rest(0.015);
  wild.gyro[0] = 35 * std::sqrt(3.0);
  EXPECT_EQ(e.FeedSample(wild, false), -1);

  // Algorithm 2 has no filter when the last constructor argument is 1, and the feed then answers
  // -1 on the first sample instead of 1.
  GyroProcessImpl none(-1, 2, 1);
  EXPECT_EQ(none.Filter(), nullptr);
  EXPECT_EQ(none.FeedSample(Rest(0), false), -1);
}

// Process reports what its path did.
TEST(SampleFeedTest, ProcessReturnsThePathsResult) {
  std::vector<ImuSample> clip;
  for (int i = 0; i < 100; ++i) clip.push_back(Rest(i * 0.005));

  GyroProcessImpl empty(-1, 6, 0);
  EXPECT_EQ(empty.Process({}, false, false), -1);

  GyroProcessImpl noFilter(-1, 3, 1);
  EXPECT_EQ(noFilter.Process({Rest(0), Rest(0.005)}, false, false), -1) << "no filter, nothing stored";

  GyroProcessImpl shortClip(-1, 10, 0);
  EXPECT_EQ(shortClip.Process({Rest(0), Rest(0.005)}, false, false), -1) << "the gate holds both";
  EXPECT_EQ(shortClip.GetAlgorithm(), 6) << "a short clip switches to the per-sample path for good";

  std::vector<ImuSample> backwards = clip;
  // The times now run 0.055, 0.050. The good samples ahead of the swap are not stored either: the
  // clip is refused as a whole.
  std::swap(backwards[10], backwards[11]);
  GyroProcessImpl reversed(-1, 10, 0);
  EXPECT_EQ(reversed.Process(backwards, false, false), -1);
  EXPECT_EQ(reversed.GetOrientationCount(), 0);

  for (int algorithm : {6, 10, 0, 12}) {
    GyroProcessImpl e(-1, algorithm, 0);
    EXPECT_EQ(e.Process(clip, true, false), 0) << algorithm;
    // A few samples at the ends may go unstored, such as the two the gate keeps, so the bound lies
    // below 100.
    EXPECT_GT(e.GetOrientationCount(), 90) << algorithm;
  }
}

// A refused clip still leaves the current orientation the mean of what the
// store holds, as every Process does.
TEST(SampleFeedTest, ARefusedClipStillUpdatesTheCurrentOrientation) {
  const Eigen::Quaterniond turned(Eigen::AngleAxisd(0.5, Eigen::Vector3d::UnitZ()));
  struct Case {
    const char* name;
    std::vector<ImuSample> clip;
  };
  const Case cases[] = {
      {"times running backwards", {Rest(0.010), Rest(0.005), Rest(0.000)}},
      {"times standing still", {Rest(0.010), Rest(0.010), Rest(0.010)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GyroProcessImpl e(-1, 10, 0);
    e.SetFixedCacheSize(10);
    e.StoreOrientation(turned, 0.0);
    e.StoreOrientation(turned, 0.005);
    // Storing alone leaves the current orientation at the identity, so the value checked below can
    // only come from Process.
    ASSERT_TRUE(e.GetCurrentOrientation().isApprox(Eigen::Quaterniond::Identity()));
    EXPECT_EQ(e.Process(c.clip, false, false), -1);
    // The absolute dot product accepts both q and -q, which are the same rotation.
    EXPECT_NEAR(std::abs(e.GetCurrentOrientation().coeffs().dot(turned.coeffs())), 1.0, 1e-9);
  }
}

TEST(SampleFeedTest, BackwardRefinement) {
  GyroProcessImpl empty(-1, 6, 0);
  EXPECT_EQ(empty.FeedSampleBackward(Rest(1), false), -1) << "nothing stored: no throw";

  // One stored time: tN = t0, the weight is 0 and nothing divides by zero.
  GyroProcessImpl single(-1, 6, 0);
  single.SetFixedCacheSize(10);
  single.StoreOrientation(Eigen::Quaterniond::Identity(), 1.0);
  // Unlike the forward feed, which answers 1 for its first two samples, the backward feed answers
  // 0 from the first.
  for (double t : {1.0, 1.0, 1.0}) EXPECT_EQ(single.FeedSampleBackward(Rest(t, 0.3), false), 0);
  EXPECT_TRUE(single.GetOrientationRing().front().coeffs().allFinite());
  EXPECT_TRUE(single.GetOrientationRing().front().isApprox(Eigen::Quaterniond::Identity()));

  // Two passes over a turn: the refined path still follows the motion.
  std::vector<ImuSample> clip;
  for (int i = 0; i < 400; ++i) clip.push_back(Rest(i * 0.005, 0.4));
  GyroProcessImpl e(-1, 6, 0);
  ASSERT_EQ(e.Process(clip, true, false), 0);
  Eigen::Quaterniond q;
  e.GetOrientation(1.0, q);
  // Turning counts from the first released sample at 0.005 s, so at 1.0 s it has lasted 0.995 s:
  // -0.4 · 0.995 = -0.398 rad.
  EXPECT_LT(test::AngleBetween(q, Eigen::Quaterniond(Eigen::AngleAxisd(-0.4 * 0.995, Eigen::Vector3d::UnitZ()))),
            2e-3);
}

TEST(SampleFeedTest, WindowedFeedFeedsEveryRecordOnceInOrder) {
  GyroProcessImpl e(-1, 6, 0);
  e.SetFixedCacheSize(100);
  e.SetWindowLength(5);
  for (int i = 0; i < 7; ++i) e.FeedSampleWindowed(Rest(i * 0.01), true);
  // Records 0 … 4 were fed; the gate released 1 … 3.
  EXPECT_EQ(e.GetOrientationCount(), 3);
  // The flush feeds the held records 5 and 6, which releases 4 and 5. Record 6 stays in the gate,
  // so the last time is 0.05.
  e.FlushSampleWindow();
  EXPECT_EQ(e.GetOrientationCount(), 5);
  EXPECT_EQ(e.GetLastTimestamp(), 0.05);
}

TEST(SampleFeedTest, KeepIncreasingTimesAndSegments) {
  std::vector<ImuSample> in, out;
  for (double t : {1.0, 2.0, 2.0, 1.5, 3.0}) in.push_back(Rest(t));
  // Leaves 1, 2 and 3: the repeated 2 and the step back to 1.5 are dropped.
  GyroProcessImpl::KeepIncreasingTimes(in, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].time, 3.0);

  // Three segments with numbers 1, 2, 3, each turning at its own rate.
  std::vector<ImuSample> records;
  for (int seg = 1; seg <= 3; ++seg) {
    ImuSample marker;
    marker.time = -1;
    marker.acc[0] = seg;
    records.push_back(marker);
    for (int i = 0; i < 60; ++i) records.push_back(Rest(10.0 + i * 0.005, 0.1 * seg));
  }
  GyroProcessImpl e(-1, 6, 0);
  ASSERT_EQ(e.ProcessSegments(records, {10.1, 10.1, 10.1}, 0, Eigen::Vector3d(-1, 0, 0), true), 0);
  ASSERT_EQ(e.GetOrientationCount(), 3);
  for (int seg = 1; seg <= 3; ++seg) {
    // A segment is stored under its number, not under a time. Its angle counts from its own first
    // released record: segment 2 gives 0.2 · 0.095 = 0.019 rad, with nothing carried over from
    // segment 1.
    EXPECT_EQ(e.GetTimestampRing().at(seg - 1), seg);
    // From the first released record (10.005) to 10.1.
    const double angle = 0.1 * seg * (10.1 - 10.005);
    EXPECT_NEAR(test::AngleBetween(e.GetOrientationRing().at(seg - 1), Eigen::Quaterniond::Identity()), angle, 1e-3);
  }
  GyroProcessImpl outside(-1, 6, 0);
  EXPECT_EQ(outside.ProcessSegments(records, {10.1}, 0, Eigen::Vector3d(-1, 0, 0), true), 0);
  EXPECT_EQ(outside.GetOrientationCount(), 1) << "markers without a table entry store nothing";
}

// Records ahead of the first marker take no part; an empty segment between
// two markers stores the running orientation again under its own number.
TEST(SampleFeedTest, SegmentsIgnoreLeadingRecordsAndRepeatAfterAnEmptySegment) {
  const auto marker = [](int number) {
    ImuSample m;
    m.time = -1;
    m.acc[0] = number;
    return m;
  };
  std::vector<ImuSample> body{marker(1)};
  for (int i = 0; i < 40; ++i) body.push_back(Rest(10.0 + i * 0.005, 0.3));
  body.push_back(marker(2));
  body.push_back(marker(3));
  for (int i = 0; i < 40; ++i) body.push_back(Rest(10.0 + i * 0.005, -0.2));
  std::vector<ImuSample> withLead;
  for (int i = 0; i < 10; ++i) {
    ImuSample lead = Rest(9.0 + i * 0.005, 2.0);
    // The x reading equals that of marker 1, but the time is not -1, so this must not open a
    // segment. At 2 rad/s these records would visibly turn the result if they took part.
    lead.acc[0] = 1;
    withLead.push_back(lead);
  }
  withLead.insert(withLead.end(), body.begin(), body.end());
  // Segment times past every record: each segment keeps its last orientation.
  const std::vector<double> times{20, 20, 20};
  GyroProcessImpl plain(-1, 6, 0), led(-1, 6, 0);
  ASSERT_EQ(plain.ProcessSegments(body, times, 0, Eigen::Vector3d(-1, 0, 0), true), 0);
  ASSERT_EQ(led.ProcessSegments(withLead, times, 0, Eigen::Vector3d(-1, 0, 0), true), 0);
  ASSERT_EQ(plain.GetOrientationCount(), 3);
  ASSERT_EQ(led.GetOrientationCount(), 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(led.GetTimestampRing().at(k), k + 1);
    // Compared exactly, because the leading records may leave no trace in the result.
    EXPECT_TRUE(led.GetOrientationRing().at(k).coeffs() == plain.GetOrientationRing().at(k).coeffs()) << k;
  }
  const Eigen::Quaterniond first = plain.GetOrientationRing().at(0), empty = plain.GetOrientationRing().at(1);
  // Turning at 0.3 rad/s for nearly 0.2 s gives more than 0.05 rad. Without this check the repeat
  // below could pass with both orientations at the identity.
  EXPECT_GT(test::AngleBetween(first, Eigen::Quaterniond::Identity()), 0.01);
  EXPECT_TRUE(empty.coeffs() == first.coeffs()) << "the empty segment repeats the running orientation";
  EXPECT_GT(test::AngleBetween(plain.GetOrientationRing().at(2), first), 0.01);
}

}  // namespace
}  // namespace cvn::Stabilizer
