/*
 * Exercises the small parts the stabilisers are built from: the printed names of the enumerations,
 * the check of an offset against a stabilisation type, the ring of gyro records, the conversion
 * between video and gyro time, and the static helpers of Stabilizer. The tests share only constant
 * strings and two helpers, so they can run in any order. Several refusals are checked twice, by
 * the fallback value and by the log line; there the LogCapture has to exist before the call that
 * logs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>

#include "Stabilization/Stabilizer.h"
#include "Stabilization/circular_queue.h"
#include "Stabilization/gyro_filter.h"
#include "Stabilization/gyro_time_converter.h"
#include "Stabilization/stab_types.h"
#include "lens/gravity_direction.h"
#include "llog/testing/log_capture.h"

namespace olmrender {
namespace {

const std::string kTwoLens = "2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113";
const std::string kOneLens = "1_1480_1520_1520_0_0_0_3040_3040_58";

// Goes through operator<<, so the tests see the same text a log line or a debug dump would show.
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
  // The casts start from bare numbers on purpose: they tie each name to its numeric code, so
  // renumbering an enumerator fails here even if its name stays.
  EXPECT_EQ(Text(static_cast<StabType>(12)), "kBulletTimeDart");
  EXPECT_EQ(Text(static_cast<StabType>(13)), "kStabOffWIthGravityAdjust");
  // A code in a gap between the named ones prints with its number, so an unexpected value can
  // still be identified from the text.
  EXPECT_EQ(Text(static_cast<StabType>(3)), "Not named(3)");
  EXPECT_EQ(Text(static_cast<FootageFilterType>(3)), "Not named(3)");
  EXPECT_EQ(Text(static_cast<FootageFilterType>(10)), "Orient Cascade KF");
  EXPECT_EQ(Text(static_cast<OnlineFilterType>(5)), "Not named(5)");
  EXPECT_EQ(Text(static_cast<GyroAlgorithm>(-1)), "CVN_UNKNOWN");
  EXPECT_EQ(Text(static_cast<GyroAlgorithm>(11)), "Not named(11)");
  // This enumeration prints as its number, unlike the ones above.
  EXPECT_EQ(Text(GyroFilterCategory::kMultiBatchFilter), "10");
}

// Every gyro type code prints the first enumerator that carries it; a code
// no enumerator carries prints as not named.
TEST(StabTypesTest, GyroTypeNames) {
  using cvn::Stabilizer::GYROTYPE;
// The # operator makes the expected text from the enumerator itself, so code and name cannot drift
// apart in the table.
#define GYRO_TYPE(name) \
  std::pair<GYROTYPE, const char*> { GYROTYPE::name, #name }
  // Every enumerator, in the order the enumeration declares them.
  const std::pair<GYROTYPE, const char*> enumerators[] = {
      GYRO_TYPE(CVN_UNKNOW),
      GYRO_TYPE(CVN_PEBBLE2_GYRO),
      GYRO_TYPE(CVN_PEBBLE1_IPHONE),
      GYRO_TYPE(CVN_WISP_GYRO),
      GYRO_TYPE(CVN_FORGE_GYRO),
      GYRO_TYPE(CVN_PEBBLE_S),
      GYRO_TYPE(CVN_WEARABLE),
      GYRO_TYPE(CVN_WEARABLE_B2I),
      GYRO_TYPE(CVN_WEARABLE_Z90),
      GYRO_TYPE(CVN_MORPH),
      GYRO_TYPE(CVN_MORPH_B2I),
      GYRO_TYPE(CVN_MORPH_3D),
      GYRO_TYPE(CVN_SOLO2),
      GYRO_TYPE(CVN_SOLORS_FISHEYE_577),
      GYRO_TYPE(CVN_BRAMBLE_FISHEYE),
      GYRO_TYPE(CVN_SOLORS_WIDEANGLE_283),
      GYRO_TYPE(CVN_SOLORS_WIDEANGLE_577),
      GYRO_TYPE(CVN_BRAMBLE_WIDEANGLE),
      GYRO_TYPE(CVN_SOLORS_FISHEYE_577_REVERSE),
      GYRO_TYPE(CVN_BRAMBLE_FISHEYE_REVERSE),
      GYRO_TYPE(CVN_SOLORS_WIDEANGLE_283_REVERSE),
      GYRO_TYPE(CVN_SOLORS_WIDEANGLE_577_REVERSE),
      GYRO_TYPE(CVN_BRAMBLE_WIDEANGLE_REVERSE),
      GYRO_TYPE(CVN_FORGE_SINGLE),
      GYRO_TYPE(CVN_FORGE2_SINGLE),
      GYRO_TYPE(CVN_FORGE2_GLIDELOCK),
      GYRO_TYPE(CVN_ATLAS),
      GYRO_TYPE(CVN_SOLOXS),
      GYRO_TYPE(CVN_SOLOX2_REVERSE),
      GYRO_TYPE(CVN_SOLOX2_Z180),
      GYRO_TYPE(CVN_SOLOH),
      GYRO_TYPE(CVN_SOLORS_WIDEANGLE),
      GYRO_TYPE(CVN_SOLORS_WIDEANGLE_586),
      GYRO_TYPE(CVN_SOLORS_WIDE_586),
      GYRO_TYPE(CVN_SOLORS_FISHEYE),
      GYRO_TYPE(CVN_SOLORS_PTZ_586),
      GYRO_TYPE(CVN_SOLORS_PANO_283),
      GYRO_TYPE(CVN_SOLORS_PANO_283_REVERSE),
      GYRO_TYPE(CVN_DART2),
      GYRO_TYPE(CVN_FEATHER_SINGLE),
      GYRO_TYPE(CVN_FEATHER_SINGLE_FRONT),
      GYRO_TYPE(CVN_FEATHER_SINGLE_BACK),
      GYRO_TYPE(CVN_FEATHER_SINGLE_BACK_Z90),
  };
#undef GYRO_TYPE
  // Past both ends of the named codes.
  for (int32_t code = -3; code <= 160; ++code) {
    // Several enumerators share a code, and find_if stops at the first match. The order of the
    // table therefore decides which name is expected, and a new alias belongs after the enumerator
    // whose name should be printed.
    const auto* first = std::find_if(std::begin(enumerators), std::end(enumerators),
                                     [code](const auto& e) { return static_cast<int32_t>(e.first) == code; });
    const std::string expected =
        first != std::end(enumerators) ? first->second : "Not named(" + std::to_string(code) + ")";
    EXPECT_EQ(Text(static_cast<GYROTYPE>(code)), expected) << "code " << code;
  }
  // The aliases are the same codes.
  EXPECT_EQ(Text(GYROTYPE::CVN_BRAMBLE_WIDEANGLE_REVERSE), "CVN_SOLORS_WIDEANGLE_283_REVERSE");
  EXPECT_EQ(Text(GYROTYPE::CVN_SOLORS_WIDE_586), "CVN_SOLORS_WIDEANGLE");
}

TEST(StabTypesTest, OffsetSupportsStabType) {
  struct Case {
    std::string offset;
    int type;
    bool supported;
  };
  // Both arguments matter: type 4 passes with kOneLens and fails with kTwoLens. An offset that is
  // empty or junk does not refuse everything, since types 3, -1, 5 and 15 pass with one, while
  // type 0 fails.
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

// The base rotation is the identity and the orientation turns about z by the angle in radians, so
// the angle read back from orientQuat is directly the interpolated value.
GyroQuatItem Item(int64_t t, float angle = 0) {
  return GyroQuatItem(glm::quat(1, 0, 0, 0), glm::angleAxis(angle, glm::vec3(0, 0, 1)), t);
}

// A ring of N slots holds N - 1 records and drops the oldest once full,
// also within one batch; one slot holds none.
// The wrapper reads 56-byte records into core samples and asks the core; an
// offset without a known lens configuration answers 0 with a log line.
TEST(StabilizerStaticsTest, MainRotationAngleOfGyroRecords) {
  const std::string offset = "2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113";
  std::vector<cvn::ImuSample> samples(20);
  // Each record is 8 bytes of time, 24 of acceleration and 24 of gyro reading, 56 in all, written
  // with memcpy at offsets 0, 8 and 32.
  std::vector<uint8_t> records(samples.size() * 56);
  for (size_t i = 0; i < samples.size(); ++i) {
    cvn::ImuSample& s = samples[i];
    s.acc[0] = 0.3;
    s.acc[1] = -0.2;
    s.acc[2] = -0.93;
    // The core sample counts in seconds and the record in whole milliseconds: for i = 3 that is
    // 0.015 and 15. Both come from the same integer, which lets the results below be compared
    // exactly.
    s.time = static_cast<double>(i * 5) / 1000.0;
    const int64_t ms = static_cast<int64_t>(i * 5);
    std::memcpy(records.data() + i * 56, &ms, 8);
    std::memcpy(records.data() + i * 56 + 8, s.acc, 24);
    std::memcpy(records.data() + i * 56 + 32, s.gyro, 24);
  }
  const double expected = cvn::MainRotationAngle2D(samples, offset, 7, 1.0);
  // A NaN would compare unequal even to itself, so the reference value is checked before it is
  // used.
  ASSERT_TRUE(std::isfinite(expected));
  EXPECT_EQ(Stabilizer::GetMainRotationAngle2DWrapper(records, offset, 7, 1.0), expected);
  llog::testing::LogCapture log;
  EXPECT_EQ(Stabilizer::GetMainRotationAngle2DWrapper(records, "junk", 7, 1.0), 0);
  EXPECT_NE(log.Text().find("Invalid offset. offset:junk"), std::string::npos);
}

TEST(CircularQueueTest, PushesKeepTheNewestCapacityLessOne) {
  CircularQueue queue(1000, "q");
  EXPECT_EQ(queue.Count(), 0u);
  // An empty ring answers Front with a default record: time 0 and the identity orientation.
  EXPECT_EQ(queue.Front().timestampMs, 0);
  EXPECT_FLOAT_EQ(queue.Front().orientQuat.w, 1.0f);
  for (int64_t t = 1; t <= 999; ++t) queue.Push(Item(t));
  EXPECT_EQ(queue.Count(), 999u);
  EXPECT_EQ(queue.FreeCount(), 0u);
  // The ring is full with 1 to 999, so this push drops the record at 1 and the front moves to 2.
  queue.Push(Item(1000));
  EXPECT_EQ(queue.Count(), 999u);
  EXPECT_EQ(queue.Front().timestampMs, 2);
  // The pushes wrapped the write slot to 0: the newest sits in the last slot.
  EXPECT_EQ(queue.BackIndex(), 999u);

  CircularQueue batch(4, "b");
  batch.PushBatch({});
  EXPECT_EQ(batch.Count(), 0u);
  // Four slots hold three records, so 10 and 20 are dropped within the batch and 30 becomes the
  // front.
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
  // No record carries 170: Contains tests the span from oldest to newest, not whether a record has
  // that very time.
  for (int64_t t : {100, 170, 200}) EXPECT_TRUE(queue.Contains(t)) << t;
  for (int64_t t : {99, 201}) EXPECT_FALSE(queue.Contains(t)) << t;
}

TEST(CircularQueueTest, ResizeKeepsTheNewestRecordsInsideTheRing) {
  CircularQueue queue(4, "q");
  for (int64_t t : {10, 20, 30, 40, 50}) queue.Push(Item(t));  // head and tail have wrapped
  // Before the call the ring holds 30, 40 and 50. Three slots hold two records, so 40 and 50 stay;
  // the push of 60 then drops 40.
  queue.Resize(3);
  EXPECT_EQ(queue.Count(), 2u);
  EXPECT_EQ(queue.Front().timestampMs, 40);
  queue.Push(Item(60));
  EXPECT_EQ(queue.Front().timestampMs, 50);
  // An index kept from the larger ring could point past the new storage.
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
  llog::testing::LogCapture log;
  const GyroQuatItem empty = queue.GetGyroData(5);
  EXPECT_NE(log.Text().find("olmrender::CircularQueue::GetGyroData: q dequeue is empty!!!"), std::string::npos);
  EXPECT_EQ(empty.timestampMs, 0);
  EXPECT_FLOAT_EQ(empty.orientQuat.w, 1.0f);
  queue.PushBatch({Item(20, 0.0f), Item(30, 1.0f)});
  // 25.5 lies 0.55 of the way from 20 to 30, so the angle is 0.55. The returned time is cut to the
  // whole millisecond 25, but the weight must come from the uncut time, or the angle would be 0.5.
  const GyroQuatItem mid = queue.GetGyroData(25.5);
  EXPECT_EQ(mid.timestampMs, 25);
  EXPECT_NEAR(glm::angle(mid.orientQuat), 0.55f, 1e-5);
  // This query also sets up the next one, by making the record at 30 the last one handed out.
  EXPECT_EQ(queue.GetGyroData(30).timestampMs, 30);
  // Outside the ring: the last record handed out.
  EXPECT_EQ(queue.GetGyroData(99).timestampMs, 30);
  EXPECT_NE(log.Text().find("olmrender::CircularQueue::GetGyroData: q frame ahead gyro! Gyro Timestamp is too late. "
                            "frame timestamp:99 latest gyro timestamp:30"),
            std::string::npos);
}

// The whole rotation composes the record's base rotation with its
// orientation, base first.
TEST(CircularQueueTest, RotationAtComposesBaseAndOrientation) {
  CircularQueue queue(10, "q");
  const glm::quat base = glm::angleAxis(0.4f, glm::vec3(1, 0, 0));
  const glm::quat orientation = glm::angleAxis(0.7f, glm::vec3(0, 0, 1));
  // Both records carry the same rotations, so interpolation changes nothing and only the order of
  // the product is under test.
  queue.PushBatch({GyroQuatItem(base, orientation, 20), GyroQuatItem(base, orientation, 30)});
  const glm::quat q = RotationAt(queue, 25);
  // q and -q are the same rotation, hence the absolute value. For these angles the two orders give
  // a dot product of about 0.991, which the 0.999 bound below tells apart.
  EXPECT_NEAR(std::abs(glm::dot(q, base * orientation)), 1.0f, 1e-6f);
  EXPECT_LT(std::abs(glm::dot(q, orientation * base)), 0.999f) << "base first";
}

TEST(GyroTimeConverterTest, SegmentOffsetsDelayAndFreeze) {
  GyroTimeConverter converter;
  converter.gyroTimeOffsetsMs_ = {1000, 5000};
  converter.delayTimeMs_ = 20;
  cvn::MediaSampleTime p(1, 40.0);
  // Segment 1 has the offset 5000, so 5000 + 40 + 20 = 5060.
  EXPECT_DOUBLE_EQ(converter.ToGyroTimeMs(p, 0), 5060.0);
  {
    // A segment without an offset answers 0 and says which segment.
    llog::testing::LogCapture log;
    cvn::MediaSampleTime missing(2, 40.0);
    EXPECT_EQ(converter.ToGyroTimeMs(missing, 0), 0.0);
    EXPECT_NE(log.Text().find("GyroTimeConverter can not get gyro time offset, segment: 2"), std::string::npos);
    // A negative segment must be refused as well, not used as an index.
    cvn::MediaSampleTime negative(-1, 40.0);
    EXPECT_EQ(converter.ToGyroTimeMs(negative, 0), 0.0);
  }
  converter.ptsFreeze_ = true;
  converter.freezedTimestampMs_ = 300;
  cvn::MediaSampleTime frozen(0, 40.0);
  // The frozen time replaces the 40 of the sample: 1000 + 300 + 20 = 1320. It is also written back
  // into the argument, which the next line checks.
  EXPECT_DOUBLE_EQ(converter.ToGyroTimeMs(frozen, 0), 1320.0);
  EXPECT_DOUBLE_EQ(frozen.timeMs, 300.0);
  converter.ptsFreeze_ = false;
  converter.timestampCalculateMethod_ = 1;  // without exposure data: the offset path
  cvn::MediaSampleTime q(0, 40.0);
  EXPECT_DOUBLE_EQ(converter.ToGyroTimeMs(q, 0), 1060.0);
  // The way back takes off both the offset and the delay: 1060 - 1000 - 20 = 40.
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
    // Components are compared with their signs, so a result of -q fails here although it is the
    // same rotation. The cases send x to -z, y to -x and z to y, and leave w alone.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[i], c.out[i], 1e-6);
    const glm::quat back = ApplyQuatCoordinateTransformInverse(r);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i], c.in[i], 1e-6);
  }
}

TEST(StabilizerInterfaceTest, QuarterTurnSnap) {
  EXPECT_EQ(Stabilizer::RadianToDegreeEnumFunc(0.0f), 0);
  EXPECT_EQ(Stabilizer::RadianToDegreeEnumFunc(1.5707964f), 90);
  EXPECT_EQ(Stabilizer::RadianToDegreeEnumFunc(3.1415927f), 180);
  // Negative angles wrap into the range from 0 up: -90 degrees comes back as 270.
  EXPECT_EQ(Stabilizer::RadianToDegreeEnumFunc(-1.5707964f), 270);
  EXPECT_EQ(Stabilizer::RadianToDegreeEnumFunc(std::nanf("")), 0);
}

TEST(StabilizerInterfaceTest, CacheValidatorsRefuseMissingState) {
  EXPECT_FALSE(Stabilizer::CanLoadStabFromCachedBuffer(-1, 10, nullptr));
  // Sixteen bytes that are no valid cache must be turned down by their content, as the pointer
  // itself is good.
  EXPECT_FALSE(Stabilizer::CanLoadStabFromCachedBuffer(-1, 10, std::make_shared<std::vector<char>>(16, 'x')));
  EXPECT_FALSE(Stabilizer::CanLoadStabFromCachedFile(-1, 10, "/nonexistent/cache.bin"));
  EXPECT_FALSE(Stabilizer::CanLoadStabFromCachedFile(-1, 10, SALVORA_TEST_TMP));  // a folder
  EXPECT_FALSE(Stabilizer::CanLoadStabFromCachedFile(-1, 10, ""));
}

}  // namespace
}  // namespace olmrender
