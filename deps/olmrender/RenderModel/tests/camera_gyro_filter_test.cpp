// The sphere camera over a sequence stabiliser's own gyro filter: the frame
// orientation it applies and the tracked angles it reads back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "RenderModel/base_camera_controller.h"
#include "Stabilization/lens_orientation.h"
#include "Stabilization/sequence_stabilizer.h"

namespace olmrender {
namespace {

// The stabiliser and the expected LensOrientation both read this one string, so the two sides of
// the comparison move together when it changes.
const std::string kTwoLenses = "2_740_760_760_0_0_180_740_2280_760_0_0_0_3040_1520_19";
// Both the first record's time and the start time handed to FixGyroData, so a frame at 300 ms
// looks up gyro time 5300 ms, or 5.3 s.
constexpr double kGyroStartMs = 5000;
constexpr auto kBrute = cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE;

// The glm constructor takes w first, then x, y, z. Narrowing to float is why the comparisons below
// need a tolerance.
glm::quat ToGlm(const Eigen::Quaterniond& q) {
  return glm::quat(static_cast<float>(q.w()), static_cast<float>(q.x()), static_cast<float>(q.y()),
                   static_cast<float>(q.z()));
}

void ExpectQuat(const glm::quat& a, const glm::quat& b, float tol = 1e-5f) {
  // q and -q are the same rotation, so the distance to b and the distance to -b are both taken and
  // the smaller one counts. For w = 1 against w = -1 the difference is 2 but the sum is 0, and the
  // check passes.
  const float d = std::min(glm::length(glm::vec4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w)),
                           glm::length(glm::vec4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w)));
  EXPECT_LT(d, tol) << a.w << " " << a.x << " " << a.y << " " << a.z << " vs " << b.w << " " << b.x << " " << b.y
                    << " " << b.z;
}

// Three seconds of a pan about z at 0.4 rad/s with a 4 Hz shake about x,
// 200 Hz double records from kGyroStartMs.
std::vector<uint8_t> PanRecords() {
  std::vector<uint8_t> bytes;
  // 600 records 5 ms apart run from 5000 ms to 7995 ms.
  for (int i = 0; i < 600; ++i) {
    const int64_t ms = static_cast<int64_t>(kGyroStartMs) + i * 5;
    const double values[6] = {0, 0, -1, 0.1 * std::cos(2 * M_PI * 4 * i / 200.0), 0, 0.4};
    const size_t at = bytes.size();
    // A record is 56 bytes: an 8-byte time and six doubles (48). The same 56 is given to
    // RawDataMemBuffer in Loaded, so the two must change together.
    bytes.resize(at + 56);
    std::memcpy(bytes.data() + at, &ms, 8);
    std::memcpy(bytes.data() + at + 8, values, 48);
  }
  return bytes;
}

struct Loaded {
  // The stabiliser's buffer refers to this vector's storage. Being declared first, the vector is
  // filled before the constructor body runs and destroyed after the stabiliser member.
  std::vector<uint8_t> bytes = PanRecords();
  std::shared_ptr<SequenceStabilizer> stabilizer;
  explicit Loaded(cvn::Stabilizer::FootageFilterType footage) {
    auto buffer = std::make_shared<RawDataMemBuffer>(
        awl::WritableBufferRef(bytes.data(), static_cast<int>(bytes.size())), 56);
    stabilizer = std::make_shared<SequenceStabilizer>(std::make_shared<FixGyroData>(-1, kGyroStartMs, buffer),
                                                      StabType::kFullDirectional, kBrute);
    stabilizer->SetSourceOffset(kTwoLenses);
    stabilizer->SetFootageFilterType(footage);
    std::vector<cvn::MediaSampleTime> pts;
    // 90 frames at 30 per second end at about 2967 ms, inside the 2995 ms that the gyro records
    // span.
    for (int i = 0; i < 90; ++i) pts.emplace_back(0, i * 1000.0 / 30.0);
    stabilizer->SetVideoPtsList(pts);
    // A fatal ASSERT cannot be used in a constructor because it returns, so a failed load is
    // reported and the test goes on.
    EXPECT_EQ(stabilizer->LoadData(), 0);
  }
};

TEST(CameraGyroFilterOf, NoneWithoutASequenceStabiliser) { EXPECT_EQ(CameraGyroFilterOf(nullptr), nullptr); }

TEST(CameraGyroFilterOf, StabilisationOffTurnsTheCameraByTheLensRotation) {
  // No gyro data is given: with stabilisation off the turn comes from the lens offset alone.
  auto stabilizer = std::make_shared<SequenceStabilizer>(nullptr, StabType::kStabOff, kBrute);
  stabilizer->SetSourceOffset(kTwoLenses);
  const auto filter = CameraGyroFilterOf(stabilizer);
  ASSERT_NE(filter, nullptr);
  BaseCameraController c;
  c.SetGyroFilter(filter);
  c.SetPose(0.2f, 0.1f, 0.0f, 0.0f);
  c.UpdateFrame(cvn::MediaSampleTime(0, 40.0, 40.0));
  const auto lens = LensOrientation(kTwoLenses);
  ASSERT_TRUE(lens.has_value());
  const glm::quat g = ApplyQuatCoordinateTransform(ToGlm(*lens));
  ExpectQuat(c.GetFrameOrientation(), g);
  // The frame's turn multiplies from the left, over the user's yaw and pitch.
  ExpectQuat(c.GetCameraOrientation(), g * QuatFromYawPitchRoll(0.2f, 0.1f, 0.0f));
}

TEST(CameraGyroFilterOf, EachFrameTakesTheSmoothedOrientationAtItsGyroTime) {
  Loaded loaded(cvn::Stabilizer::FootageFilterType::CVN_ORIENT);
  BaseCameraController c;
  c.SetGyroFilter(CameraGyroFilterOf(loaded.stabilizer));
  const auto gyroFilter = loaded.stabilizer->GetGyroFilter();
  glm::quat first;
  for (double ms : {300.0, 1000.0, 1700.0, 2400.0}) {
    const cvn::MediaSampleTime t(0, ms, ms);
    c.UpdateFrame(t);
    // ToGyroTimeMs answers in milliseconds while GetOrient takes seconds.
    const double gyroSec = loaded.stabilizer->ToGyroTimeMs(t, 0) / 1000.0;
    EXPECT_NEAR(gyroSec, (kGyroStartMs + ms) / 1000.0, 1e-6);
    const glm::quat g = ApplyQuatCoordinateTransform(ToGlm(gyroFilter->GetOrient(gyroSec)));
    ExpectQuat(c.GetFrameOrientation(), g);
    ExpectQuat(c.GetCameraOrientation(), g * QuatFromYawPitchRoll(0.0f, 0.0f, 0.0f), 1e-4f);
    if (ms == 300.0) first = g;
  }
  // The smoothed path keeps the pan (0.4 rad/s over 2.1 s): the last frame
  // has turned from the first.
  const float turned = 2.0f * std::acos(std::min(1.0f, std::abs(glm::dot(first, c.GetFrameOrientation()))));
  // 0.4 rad/s times 2.1 s is 0.84 rad. The shake swings only about 0.1 / (2 * pi * 4) = 0.004 rad,
  // well within the tolerance. Above, abs treats q and -q alike, and min keeps a dot product
  // rounded past 1 out of acos.
  EXPECT_NEAR(turned, 0.84f, 0.1f);
  // A frame of a segment without a gyro time offset leaves the view unturned.
  c.UpdateFrame(cvn::MediaSampleTime(1, 500.0, 500.0));
  // The frames before this one had left a turned orientation, so identity here also shows that the
  // old value is not kept.
  ExpectQuat(c.GetFrameOrientation(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
}

TEST(CameraGyroFilterOf, ATrackingFilterDrivesYawAndPitch) {
  Loaded loaded(cvn::Stabilizer::FootageFilterType::CVN_EULER_ORIENT);
  BaseCameraController c;
  c.SetGyroFilter(CameraGyroFilterOf(loaded.stabilizer));
  c.SetPose(0.3f, 0.2f, 0.0f, 0.0f);
  c.UpdateFrame(cvn::MediaSampleTime(0, 1000.0, 1000.0));
  // The user's angles went to the filter and came back as the view's.
  ExpectQuat(c.GetFrameOrientation(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
  // The frame orientation stays identity with this filter type, so the pose must come through in
  // yaw and pitch alone.
  EXPECT_NEAR(c.GetYaw(), 0.3f, 1e-4f);
  EXPECT_NEAR(c.GetPitch(), 0.2f, 1e-4f);
}

}  // namespace
}  // namespace olmrender
