/*
 * Pins down how GyroProcessImpl stores orientations by time and looks them up again, and
 * separately how RingBuffer grows. StoreOrientation passes each quaternion through the store step,
 * the table of wanted times and the cache limit; the look-ups then interpolate between the entries
 * that remain. The look-up tests store a yaw of 0.1 rad per second, so the right answer between
 * two stored times is a yaw of 0.1·t.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>

#include "motion_fixture.h"
#include "stabilizer/gyro_process_impl.h"

namespace cvn::Stabilizer {
namespace {

Eigen::Quaterniond Yaw(double a) { return Eigen::Quaterniond(Eigen::AngleAxisd(a, Eigen::Vector3d::UnitZ())); }

// A resize can leave a ring full; the next push doubles it first and keeps the
// logical order across a wrapped head. An empty ring refuses its ends.
TEST(RingBufferTest, FullRingGrowsBeforeThePushAndEmptyEndsThrow) {
  RingBuffer<double> ring(4);
  for (double v : {0.0, 1.0, 2.0}) ring.PushBack(v);
  ring.PopFront();
  ring.PopFront();
  // After two pops only 2.0 is left, in the third slot. Filling up to four elements with 9.0
  // therefore wraps past the end of the storage, and the push below has to grow the ring and
  // unwrap it.
  ring.Resize(4, 9.0);
  ASSERT_EQ(ring.capacity(), 4u);
  ring.PushBack(5.0);
  EXPECT_EQ(ring.capacity(), 8u);
  ASSERT_EQ(ring.size(), 5u);
  const double expected[] = {2.0, 9.0, 9.0, 9.0, 5.0};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(ring.At(i), expected[i]) << i;
  EXPECT_EQ(ring.Front(), 2.0);
  EXPECT_EQ(ring.Back(), 5.0);

  RingBuffer<double> empty(4);
  for (const auto& access : std::initializer_list<std::function<void()>>{
           [&] { empty.Front(); }, [&] { empty.Back(); }, [&] { empty.PopFront(); }}) {
    try {
      access();
      ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& error) {
      EXPECT_STREQ(error.what(), "Deque: cannot access element in empty deque");
    }
  }
}

class OrientationStoreTest : public ::testing::Test {
 protected:
  void Store(std::initializer_list<double> times) {
    engine.SetFixedCacheSize(1000);
    for (double t : times) engine.StoreOrientation(Yaw(t * 0.1), t);
  }
  GyroProcessImpl engine{-1, 6, 0};
};

TEST_F(OrientationStoreTest, GetOrientationCodes) {
  Eigen::Quaterniond q;
  EXPECT_EQ(engine.GetOrientation(1.0, q), 2);
  EXPECT_TRUE(q.isApprox(Eigen::Quaterniond::Identity()));
  Store({1.0});
  // One stored time still answers 2, but with that orientation in place of the identity. From two
  // on, a time before the first gives the first orientation with code 0, and the last stored time
  // itself already gives code 3.
  EXPECT_EQ(engine.GetOrientation(5.0, q), 2);
  EXPECT_TRUE(q.isApprox(Yaw(0.1)));
  Store({2.0, 3.0});
  EXPECT_EQ(engine.GetOrientation(0.0, q), 0);
  EXPECT_TRUE(q.isApprox(Yaw(0.1)));
  EXPECT_EQ(engine.GetOrientation(1.5, q), 0);
  EXPECT_TRUE(q.isApprox(Yaw(0.15), 1e-12));
  EXPECT_EQ(engine.GetOrientation(3.0, q), 3);
  EXPECT_TRUE(q.isApprox(Yaw(0.3)));
}

// Both index searches over the stored times 1, 2, ..., 9: the last time at or
// before x; before the first searched time the binary search answers its start
// and the forward scan the start less one.
TEST_F(OrientationStoreTest, IndexSearches) {
  Store({1, 2, 3, 4, 5, 6, 7, 8, 9});
  struct Case {
    double x;
    int32_t first, binary, forward;
  };
  // Each row holds x, the start index and the two answers. For x = 4.5 from 0 both find index 3,
  // the time 4. From 3, x = 2.5 lies before the time 4, so the answers part: 3 and 2. A start of
  // -2 or 9 is outside the nine entries: the binary search answers -1, while the forward scan
  // finds index 2 from -2 and answers 8 from 9.
  const Case cases[] = {
      {0.5, 0, 0, -1}, {1.0, 0, 0, 0},  {4.5, 0, 3, 3},  {5.0, 0, 4, 4}, {8.99, 0, 7, 7},
      {9.0, 0, 8, 8},  {20.0, 0, 8, 8}, {2.5, 3, 3, 2},  {7.5, 3, 6, 6}, {6.0, 8, 8, 7},
      {3.0, -2, -1, 2}, {3.0, 9, -1, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine.FindIndex(c.x, c.first, 9), c.binary) << c.x << " from " << c.first;
    EXPECT_EQ(engine.FindIndexForward(c.x, c.first, 9), c.forward) << c.x << " from " << c.first;
  }
}

// The batch look-up answers every time as the single look-up does: in the
// last interval, with only two stored times, and for times that go back.
TEST_F(OrientationStoreTest, GetOrientationsAgreesWithGetOrientation) {
  struct Case {
    const char* name;
    std::vector<double> stored, asked;
  };
  const std::vector<Case> cases = {
      {"two stored times", {1, 2}, {0.5, 1.25, 1.5, 1.75, 2.5}},
      {"last interval", {1, 2, 3, 4}, {3.2, 3.5, 3.9, 4.0, 4.5}},
      {"times going back", {1, 2, 3, 4}, {3.5, 1.5, 2.5, 1.2, 0.5}},
      {"one stored time", {2}, {1, 3}},
  };
  for (const auto& c : cases) {
    GyroProcessImpl e(-1, 6, 0);
    e.SetFixedCacheSize(100);
    for (double t : c.stored) e.StoreOrientation(Yaw(t * 0.1), t);
    std::vector<Eigen::Quaterniond> batch;
    ASSERT_EQ(e.GetOrientations(c.asked, batch), 0) << c.name;
    ASSERT_EQ(batch.size(), c.asked.size()) << c.name;
    for (size_t i = 0; i < c.asked.size(); ++i) {
      Eigen::Quaterniond single;
      // The codes are not compared because they differ: with one stored time the single look-up
      // answers 2 and the batch 0.
      e.GetOrientation(c.asked[i], single);
      EXPECT_LT(test::AngleBetween(batch[i], single), 1e-12) << c.name << " at " << c.asked[i];
    }
  }
  std::vector<Eigen::Quaterniond> out(3);
  // With nothing stored the batch fails and empties the output, so no stale entries remain.
  EXPECT_EQ(engine.GetOrientations({1, 2}, out), -1);
  EXPECT_TRUE(out.empty());
}

TEST_F(OrientationStoreTest, StoreKeepsHemisphereStepAndLimit) {
  engine.SetFixedCacheSize(3);
  Eigen::Quaterniond flipped = Yaw(0.2);
  // q and -q are the same rotation, but blending across the sign change would go the long way
  // round, so the store matches the sign to the entry before.
  flipped.coeffs() = -flipped.coeffs();
  engine.StoreOrientation(Yaw(0.1), 1);
  engine.StoreOrientation(flipped, 2);
  EXPECT_GT(engine.GetOrientationRing().back().w(), 0) << "stored in the same hemisphere";
  for (double t : {3.0, 4.0, 5.0}) engine.StoreOrientation(Yaw(t), t);
  EXPECT_EQ(engine.GetOrientationCount(), 3);
  EXPECT_EQ(engine.GetFirstTimestamp(), 3.0);

  GyroProcessImpl step(-1, 6, 0);
  step.SetFixedCacheSize(100);
  step.SetStoreStep(3);
  // Calls 0, 3 and 6 pass the step of 3, so index 1 holds the time 3; the counter includes the
  // four skipped calls.
  for (int i = 0; i < 7; ++i) step.StoreOrientation(Yaw(0), i);
  EXPECT_EQ(step.GetOrientationCount(), 3);
  EXPECT_EQ(step.GetTimestampRing().at(1), 3.0);
  EXPECT_EQ(step.GetStoreCallCount(), 7u);

  GyroProcessImpl grow(-1, 6, 0);
  grow.SetFixedCacheSize(1000);
  for (int i = 0; i < 63; ++i) grow.StoreOrientation(Yaw(0), i);
  EXPECT_EQ(grow.GetOrientationRing().capacity(), 1002u);
}

// The array store counts steps with the store but ignores its table and limit;
// the plain matrix leaves out the Forge gyro's turn.
TEST_F(OrientationStoreTest, ArrayStoreAndPlainMatrix) {
  GyroProcessImpl forge(3, 6, 0);
  forge.SetStoreStep(2);
  // Times 0 to 4 are far from the wanted time 100, and three entries exceed a limit of 1, so the
  // arrays fill only if both settings are ignored.
  forge.SetWantedTimes({100.0});
  forge.SetFixedCacheSize(1);
  std::vector<Eigen::Quaterniond, Eigen::aligned_allocator<Eigen::Quaterniond>> qs;
  std::vector<double> ts;
  for (int i = 0; i < 5; ++i) {
    Eigen::Quaterniond q = Yaw(i * 0.1);
    if (i == 2) q.coeffs() = -q.coeffs();
    forge.StoreOrientationToArrays(q, i, qs, ts);
  }
  EXPECT_EQ(ts, (std::vector<double>{0, 2, 4}));
  ASSERT_EQ(qs.size(), 3u);
  EXPECT_GT(qs[1].w(), 0) << "kept in the hemisphere of the one before";
  EXPECT_EQ(forge.GetStoreCallCount(), 5u);
  EXPECT_EQ(forge.GetOrientationCount(), 0);

  // The table is cleared first, or the store would refuse the times 1 and 2. The look-ups at 1.5
  // need both entries to answer 0.
  forge.SetWantedTimes({});
  forge.SetStoreStep(1);
  forge.SetFixedCacheSize(10);
  forge.StoreOrientation(Yaw(0.5), 1);
  forge.StoreOrientation(Yaw(0.5), 2);
  Eigen::Matrix3d plain, turned;
  EXPECT_EQ(forge.GetOrientationMatrixPlain(1.5, plain), 0);
  EXPECT_EQ(forge.GetOrientationMatrix(turned, 1.5), 0);
  EXPECT_TRUE(plain.isApprox(Yaw(0.5).toRotationMatrix(), 1e-12));
  EXPECT_TRUE(turned.isApprox(Yaw(0.5 - M_PI / 6).toRotationMatrix(), 1e-12));
}

TEST_F(OrientationStoreTest, WantedTimesAdmitOnlyNearbyOrientations) {
  engine.SetFixedCacheSize(1000);
  engine.SetWantedTimes({1.0, 2.0, 3.0});
  engine.SetWantedTimeTolerance(-0.04);
  EXPECT_DOUBLE_EQ(engine.GetWantedTimeTolerance(), 0.021);
  // Orientations come every 10 ms, so about five fall within 0.021 s of each wanted time, such as
  // 0.98 to 1.02.
  for (int i = 0; i <= 400; ++i) engine.StoreOrientation(Yaw(0), i * 0.01);
  for (size_t i = 0; i < engine.GetTimestampRing().size(); ++i) {
    const double t = engine.GetTimestampRing().at(i);
    EXPECT_LT(std::min({std::abs(t - 1), std::abs(t - 2), std::abs(t - 3)}), 0.021) << t;
  }
  // Keeps the loop above from passing on an empty store.
  EXPECT_GE(engine.GetOrientationCount(), 6);
}

}  // namespace
}  // namespace cvn::Stabilizer
