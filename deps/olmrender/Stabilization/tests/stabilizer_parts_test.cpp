#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "Stabilization/Stabilizer.h"
#include "Stabilization/circular_queue.h"
#include "Stabilization/gyro_filter.h"
#include "Stabilization/gyro_time_converter.h"
#include "Stabilization/stab_types.h"

namespace olmrender {
namespace {

const std::string kTwoLens = "2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113";
const std::string kOneLens = "1_1480_1520_1520_0_0_0_3040_3040_58";

template <typename T>
std::string Text(T value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

TEST(StabTypesTest, PrintableNames) {
  using cvn::Stabilizer::FootageFilterType;
  using cvn::Stabilizer::GyroAlgorithm;
  using cvn::Stabilizer::OnlineFilterType;
  EXPECT_EQ(Text(static_cast<StabType>(12)), "kBulletTimeDart");
  EXPECT_EQ(Text(static_cast<StabType>(13)), "kStabOffWIthGravityAdjust");
  EXPECT_EQ(Text(static_cast<StabType>(3)), "Not named(3)");
  EXPECT_EQ(Text(static_cast<FootageFilterType>(3)), "Not named(3)");
  EXPECT_EQ(Text(static_cast<FootageFilterType>(10)), "Orient Cascade KF");
  EXPECT_EQ(Text(static_cast<OnlineFilterType>(5)), "Not named(5)");
  EXPECT_EQ(Text(static_cast<GyroAlgorithm>(-1)), "CVN_UNKNOWN");
  EXPECT_EQ(Text(static_cast<GyroAlgorithm>(11)), "Not named(11)");
  EXPECT_EQ(Text(GyroFilterCategory::kMultiBatchFilter), "10");
}

// Every gyro type code prints the first of its names; codes without a name,
// some of them remapped all the same, print as not named.
TEST(StabTypesTest, GyroTypeNames) {
  const std::pair<int, const char*> cases[] = {
      {-1, "CVN_UNKNOW"},
      {0, "CVN_PEBBLE2_GYRO"},
      {1, "CVN_PEBBLE1_IPHONE"},
      {2, "CVN_WISP_GYRO"},
      {3, "CVN_FORGE_GYRO"},
      {4, "CVN_PEBBLE_S"},
      {6, "CVN_WEARABLE"},
      {7, "CVN_WEARABLE_B2I"},
      {8, "CVN_MORPH"},
      {9, "CVN_MORPH_B2I"},
      {10, "CVN_MORPH_3D"},
      {16, "CVN_SOLO2"},
      {17, "CVN_SOLORS_FISHEYE_577"},
      {18, "CVN_SOLORS_WIDEANGLE_283"},
      {19, "CVN_SOLORS_FISHEYE_577_REVERSE"},
      {20, "CVN_SOLORS_WIDEANGLE_283_REVERSE"},
      {21, "CVN_FORGE_SINGLE"},
      {23, "CVN_FORGE2_SINGLE"},
      {24, "CVN_FORGE2_GLIDELOCK"},
      {25, "CVN_ATLAS"},
      {26, "CVN_SOLOXS"},
      {27, "CVN_SOLOX2_REVERSE"},
      {28, "CVN_SOLOX2_Z180"},
      {30, "CVN_SOLOH"},
      {32, "CVN_SOLORS_WIDEANGLE"},
      {33, "CVN_SOLORS_FISHEYE"},
      {35, "CVN_SOLORS_PTZ_586"},
      {36, "CVN_SOLORS_PANO_283"},
      {37, "CVN_SOLORS_PANO_283_REVERSE"},
      {50, "CVN_DART2"},
      {125, "CVN_FEATHER_SINGLE"},
      {128, "CVN_FEATHER_SINGLE_FRONT"},
      {129, "CVN_FEATHER_SINGLE_BACK"},
      {130, "CVN_FEATHER_SINGLE_BACK_Z90"},
      {-2, "Not named(-2)"},
      {5, "Not named(5)"},
      {14, "Not named(14)"},
      {31, "Not named(31)"},
      {126, "Not named(126)"},
      {156, "Not named(156)"},
      {157, "Not named(157)"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(Text(static_cast<cvn::Stabilizer::GYROTYPE>(code)), name);
  // The aliases are the same codes.
  EXPECT_EQ(Text(cvn::Stabilizer::GYROTYPE::CVN_BRAMBLE_WIDEANGLE_REVERSE), "CVN_SOLORS_WIDEANGLE_283_REVERSE");
  EXPECT_EQ(Text(cvn::Stabilizer::GYROTYPE::CVN_SOLORS_WIDE_586), "CVN_SOLORS_WIDEANGLE");
}

TEST(StabTypesTest, OffsetSupportsStabType) {
  struct Case {
    std::string offset;
    int type;
    bool supported;
  };
  const Case cases[] = {
      {"", 3, true},        {"junk", -1, true},   {"junk", 5, true},     {"junk", 15, true},
      {"junk", 0, false},   {kOneLens, 0, false}, {kOneLens, 4, true},   {kOneLens, 9, true},
      {kTwoLens, 4, false}, {kTwoLens, 2, true},  {kTwoLens, 7, false},  {kOneLens, 7, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckOffsetSupportStabType(c.offset, static_cast<StabType>(c.type)), c.supported)
        << c.offset << " " << c.type;
  }
}

GyroQuatItem Item(int64_t t, float angle = 0) {
  return GyroQuatItem(glm::quat(1, 0, 0, 0), glm::angleAxis(angle, glm::vec3(0, 0, 1)), t);
}

// A ring of N slots holds N - 1 records and drops the oldest once full,
// also within one batch; one slot holds none.
TEST(CircularQueueTest, PushesKeepTheNewestCapacityLessOne) {
  CircularQueue queue(1000, "q");
  EXPECT_EQ(queue.Count(), 0u);
  EXPECT_EQ(queue.Front().timestampMs, 0);
  EXPECT_FLOAT_EQ(queue.Front().orientQuat.w, 1.0f);
  for (int64_t t = 1; t <= 999; ++t) queue.Push(Item(t));
  EXPECT_EQ(queue.Count(), 999u);
  EXPECT_EQ(queue.FreeCount(), 0u);
  queue.Push(Item(1000));
  EXPECT_EQ(queue.Count(), 999u);
  EXPECT_EQ(queue.Front().timestampMs, 2);
  // The pushes wrapped the write slot to 0: the newest sits in the last slot.
  EXPECT_EQ(queue.BackIndex(), 999u);

  CircularQueue batch(4, "b");
  batch.PushBatch({});
  EXPECT_EQ(batch.Count(), 0u);
  batch.PushBatch({Item(10), Item(20), Item(30), Item(40), Item(50)});
  EXPECT_EQ(batch.Count(), 3u);
  EXPECT_EQ(batch.Front().timestampMs, 30);

  CircularQueue one(1, "one");
  one.Push(Item(5));
  one.Push(Item(6));
  EXPECT_EQ(one.Count(), 0u);
  EXPECT_FALSE(one.Contains(5));
  EXPECT_THROW(CircularQueue(-1, "negative"), std::length_error);
}

TEST(CircularQueueTest, ContainsIsInclusiveAtBothEnds) {
  CircularQueue queue(10, "q");
  EXPECT_FALSE(queue.Contains(0));
  queue.PushBatch({Item(100), Item(150), Item(200)});
  for (int64_t t : {100, 170, 200}) EXPECT_TRUE(queue.Contains(t)) << t;
  for (int64_t t : {99, 201}) EXPECT_FALSE(queue.Contains(t)) << t;
}

TEST(CircularQueueTest, ResizeKeepsTheNewestRecordsInsideTheRing) {
  CircularQueue queue(4, "q");
  for (int64_t t : {10, 20, 30, 40, 50}) queue.Push(Item(t));  // head and tail have wrapped
  queue.Resize(3);
  EXPECT_EQ(queue.Count(), 2u);
  EXPECT_EQ(queue.Front().timestampMs, 40);
  queue.Push(Item(60));
  EXPECT_EQ(queue.Front().timestampMs, 50);
  EXPECT_LT(queue.BackIndex(), queue.Capacity());
  // Without slots the ring keeps nothing, and pushes are harmless.
  queue.Resize(0);
  queue.Push(Item(70));
  EXPECT_EQ(queue.Count(), 0u);
  EXPECT_FALSE(queue.Contains(70));
  EXPECT_THROW(queue.Resize(-2), std::length_error);
}

TEST(CircularQueueTest, InterpolatesBetweenNeighbours) {
  CircularQueue queue(10, "q");
  const GyroQuatItem empty = queue.GetGyroData(5);
  EXPECT_EQ(empty.timestampMs, 0);
  EXPECT_FLOAT_EQ(empty.orientQuat.w, 1.0f);
  queue.PushBatch({Item(20, 0.0f), Item(30, 1.0f)});
  const GyroQuatItem mid = queue.GetGyroData(25.5);
  EXPECT_EQ(mid.timestampMs, 25);
  EXPECT_NEAR(glm::angle(mid.orientQuat), 0.55f, 1e-5);
  EXPECT_EQ(queue.GetGyroData(30).timestampMs, 30);
  // Outside the ring: the last record handed out.
  EXPECT_EQ(queue.GetGyroData(99).timestampMs, 30);
}

TEST(GyroTimeConverterTest, SegmentOffsetsDelayAndFreeze) {
  GyroTimeConverter converter;
  converter.gyroTimeOffsetsMs_ = {1000, 5000};
  converter.delayTimeMs_ = 20;
  cvn::MediaSampleTime p(1, 40.0);
  EXPECT_DOUBLE_EQ(converter.ToGyroTimeMs(p, 0), 5060.0);
  // A segment without an offset has no gyro time (not the clip start).
  cvn::MediaSampleTime missing(2, 40.0);
  EXPECT_TRUE(std::isnan(converter.ToGyroTimeMs(missing, 0)));
  converter.ptsFreeze_ = true;
  converter.freezedTimestampMs_ = 300;
  cvn::MediaSampleTime frozen(0, 40.0);
  EXPECT_DOUBLE_EQ(converter.ToGyroTimeMs(frozen, 0), 1320.0);
  EXPECT_DOUBLE_EQ(frozen.timeMs, 300.0);
  converter.ptsFreeze_ = false;
  converter.timestampCalculateMethod_ = 1;  // without exposure data: the offset path
  cvn::MediaSampleTime q(0, 40.0);
  EXPECT_DOUBLE_EQ(converter.ToGyroTimeMs(q, 0), 1060.0);
  EXPECT_DOUBLE_EQ(converter.ToVideoTimeMs(1060.0, 0), 40.0);
}

TEST(StabilizerInterfaceTest, CameraToRenderTransform) {
  struct Case {
    glm::quat in, out;
  };
  // glm::quat takes (w, x, y, z).
  const Case cases[] = {
      {{1, 0, 0, 0}, {1, 0, 0, 0}},
      {{0, 1, 0, 0}, {0, 0, 0, -1}},
      {{0, 0, 1, 0}, {0, -1, 0, 0}},
      {{0, 0, 0, 1}, {0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    const glm::quat r = ApplyQuatCoordinateTransform(c.in);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[i], c.out[i], 1e-6);
    const glm::quat back = ApplyQuatCoordinateTransformInverse(r);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i], c.in[i], 1e-6);
  }
}

TEST(StabilizerInterfaceTest, QuarterTurnSnap) {
  EXPECT_EQ(Stabilizer::RadianToDegreeEnumFunc(0.0f), 0);
  EXPECT_EQ(Stabilizer::RadianToDegreeEnumFunc(1.5707964f), 90);
  EXPECT_EQ(Stabilizer::RadianToDegreeEnumFunc(3.1415927f), 180);
  EXPECT_EQ(Stabilizer::RadianToDegreeEnumFunc(-1.5707964f), 270);
  EXPECT_EQ(Stabilizer::RadianToDegreeEnumFunc(std::nanf("")), 0);
}

TEST(StabilizerInterfaceTest, CacheValidatorsRefuseMissingState) {
  EXPECT_FALSE(Stabilizer::CanLoadStabFromCachedBuffer(-1, 10, nullptr));
  EXPECT_FALSE(Stabilizer::CanLoadStabFromCachedBuffer(-1, 10, std::make_shared<std::vector<char>>(16, 'x')));
  EXPECT_FALSE(Stabilizer::CanLoadStabFromCachedFile(-1, 10, "/nonexistent/cache.bin"));
}

}  // namespace
}  // namespace olmrender
