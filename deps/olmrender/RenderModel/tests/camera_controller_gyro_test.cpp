// The sphere camera over a sequence stabiliser's own gyro filter: the frame
// orientation it applies, the roll-free view it locks, and the tracked angles
// it hands to the filter and reads back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>

#include "RenderModel/base_camera_controller.h"
#include "Stabilization/lens_orientation.h"
#include "Stabilization/sequence_stabilizer.h"
#include "llog/testing/log_capture.h"

namespace olmrender {
namespace {

const std::string kTwoLenses = "2_740_760_760_0_0_180_740_2280_760_0_0_0_3040_1520_19";
constexpr double kGyroStartMs = 5000;
constexpr auto kBrute = cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE;

glm::quat ToGlm(const Eigen::Quaterniond& q) {
  return glm::quat(static_cast<float>(q.w()), static_cast<float>(q.x()), static_cast<float>(q.y()),
                   static_cast<float>(q.z()));
}

void ExpectQuat(const glm::quat& a, const glm::quat& b, float tol = 1e-5f) {
  const float d = std::min(glm::length(glm::vec4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w)),
                           glm::length(glm::vec4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w)));
  EXPECT_LT(d, tol) << a.w << " " << a.x << " " << a.y << " " << a.z << " vs " << b.w << " " << b.x << " " << b.y
                    << " " << b.z;
}

// Three seconds of a pan about z at 0.4 rad/s with a 4 Hz shake about x,
// 200 Hz double records from kGyroStartMs.
std::vector<uint8_t> PanRecords() {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 600; ++i) {
    const int64_t ms = static_cast<int64_t>(kGyroStartMs) + i * 5;
    const double values[6] = {0, 0, -1, 0.1 * std::cos(2 * M_PI * 4 * i / 200.0), 0, 0.4};
    const size_t at = bytes.size();
    bytes.resize(at + 56);
    std::memcpy(bytes.data() + at, &ms, 8);
    std::memcpy(bytes.data() + at + 8, values, 48);
  }
  return bytes;
}

struct Loaded {
  std::vector<uint8_t> bytes = PanRecords();
  std::shared_ptr<SequenceStabilizer> stabilizer;
  explicit Loaded(cvn::Stabilizer::FootageFilterType footage, StabType type = StabType::kFullDirectional,
                  const std::string& offset = kTwoLenses) {
    auto buffer = std::make_shared<RawDataMemBuffer>(
        awl::WritableBufferRef(bytes.data(), static_cast<int>(bytes.size())), 56);
    stabilizer = std::make_shared<SequenceStabilizer>(std::make_shared<FixGyroData>(-1, kGyroStartMs, buffer), type,
                                                      kBrute);
    if (!offset.empty()) stabilizer->SetSourceOffset(offset);
    stabilizer->SetFootageFilterType(footage);
    std::vector<cvn::MediaSampleTime> pts;
    for (int i = 0; i < 90; ++i) pts.emplace_back(0, i * 1000.0 / 30.0);
    stabilizer->SetVideoPtsList(pts);
    EXPECT_EQ(stabilizer->LoadData(), 0);
  }
  std::shared_ptr<GyroFilter> filter() const { return stabilizer->GetGyroFilter(); }
};

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(CameraControllerGyro, StabilisationOffTurnsTheCameraByTheLensRotation) {
  auto stabilizer = std::make_shared<SequenceStabilizer>(nullptr, StabType::kStabOff, kBrute);
  stabilizer->SetSourceOffset(kTwoLenses);
  BaseCameraController c;
  c.SetGyroFilter(stabilizer->GetGyroFilter());
  c.SetPose(0.2f, 0.1f, 0.0f, 0.0f);
  c.UpdateFrame(cvn::MediaSampleTime(0, 40.0, 40.0));
  const glm::quat g = ApplyQuatCoordinateTransform(ToGlm(OffsetViewLensOrientation(kTwoLenses)));
  ExpectQuat(c.GetFrameOrientation(), g);
  ExpectQuat(c.GetCameraOrientation(), g * QuatFromYawPitchRoll(0.2f, 0.1f, 0.0f));
}

TEST(CameraControllerGyro, EachFrameTakesTheSmoothedOrientationAtItsGyroTime) {
  Loaded loaded(cvn::Stabilizer::FootageFilterType::CVN_ORIENT);
  BaseCameraController c;
  c.SetGyroFilter(loaded.filter());
  const auto gyroFilter = loaded.filter();
  llog::testing::LogCapture log;
  glm::quat first;
  for (double ms : {300.0, 1000.0, 1700.0, 2400.0}) {
    const cvn::MediaSampleTime t(0, ms, ms);
    c.UpdateFrame(t);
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
  EXPECT_NEAR(turned, 0.84f, 0.1f);
  // A frame of a segment without a gyro time offset is asked at gyro time 0.
  c.UpdateFrame(cvn::MediaSampleTime(1, 500.0, 500.0));
  ExpectQuat(c.GetFrameOrientation(), ApplyQuatCoordinateTransform(ToGlm(gyroFilter->GetOrient(0.0))));
  // A filter that does not track is never handed the user's angles.
  EXPECT_EQ(log.Text().find("reset euler angle"), std::string::npos);
}

TEST(CameraControllerGyro, ATrackingFilterDrivesYawAndPitch) {
  Loaded loaded(cvn::Stabilizer::FootageFilterType::CVN_EULER_ORIENT);
  BaseCameraController c;
  c.SetGyroFilter(loaded.filter());
  c.SetPose(0.3f, 0.2f, 0.0f, 0.0f);
  c.UpdateFrame(cvn::MediaSampleTime(0, 1000.0, 1000.0));
  // The user's angles went to the filter and came back as the view's.
  ExpectQuat(c.GetFrameOrientation(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
  ExpectQuat(c.GetUserRotation(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
  EXPECT_NEAR(c.GetYaw(), 0.3f, 1e-4f);
  EXPECT_NEAR(c.GetPitch(), 0.2f, 1e-4f);
}

// The view is locked free of the frame's roll only for two lenses, full
// directional smoothing, a filter that does not track, and a frame
// orientation other than the identity (none before the first frame).
TEST(CameraControllerGyro, LockedRotationNeedsTwoLensesFullDirectionalAndATurnedFrame) {
  using Footage = cvn::Stabilizer::FootageFilterType;
  struct Case {
    const char* name;
    std::string offset;
    StabType type;
    Footage footage;
    bool locked;
  };
  const Case cases[] = {
      {"two lenses, full directional", kTwoLenses, StabType::kFullDirectional, Footage::CVN_ORIENT, true},
      {"no offset", "", StabType::kFullDirectional, Footage::CVN_ORIENT, false},
      {"z directional", kTwoLenses, StabType::kZDirectional, Footage::CVN_ORIENT, false},
      {"still", kTwoLenses, StabType::kStill, Footage::CVN_ORIENT, false},
      {"tracking", kTwoLenses, StabType::kFullDirectional, Footage::CVN_EULER_ORIENT, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Loaded loaded(k.footage, k.type, k.offset);
    BaseCameraController c;
    c.SetGyroFilter(loaded.filter());
    EXPECT_FALSE(c.UsesLockedRotation());  // no frame yet: the identity
    c.UpdateFrame(cvn::MediaSampleTime(0, 1000.0, 1000.0));
    EXPECT_EQ(c.UsesLockedRotation(), k.locked);
  }
}

TEST(CameraControllerGyro, TheLockedRotationKeepsTheViewFreeOfTheFramesRoll) {
  Loaded loaded(cvn::Stabilizer::FootageFilterType::CVN_ORIENT);
  BaseCameraController c;
  c.SetGyroFilter(loaded.filter());
  c.UpdateFrame(cvn::MediaSampleTime(0, 1000.0, 1000.0));
  c.SetYaw(0.3f);
  ASSERT_TRUE(c.UsesLockedRotation());
  const glm::quat locked = YawPitchOnly(c.GetFrameOrientation() * QuatFromYawPitchRoll(0.3f, 0.0f, 0.0f));
  ExpectQuat(c.GetRotation(), locked);
  ExpectQuat(c.GetCameraOrientation(), locked);
  // The turned right axis does not lean up or down.
  const glm::vec3 right = c.GetCameraOrientation() * glm::vec3(1, 0, 0);
  EXPECT_NEAR(right.y, 0.0f, 1e-5f);
}

// A tracking filter is handed the user's angles (pitch negated) only when
// they moved since the last tracked frame; the first frame seeds at itself.
TEST(CameraControllerGyro, TrackingReseedsOnlyWhenTheUserMovedTheCamera) {
  struct Case {
    float yawChange;
    size_t seeds;
  };
  float yawAt800[2];
  for (const Case& k : {Case{0.005f, 1}, Case{0.02f, 2}}) {
    SCOPED_TRACE(k.yawChange);
    Loaded loaded(cvn::Stabilizer::FootageFilterType::CVN_EULER_ORIENT);
    BaseCameraController c;
    c.SetGyroFilter(loaded.filter());
    llog::testing::LogCapture log;
    c.SetYaw(0.25f);
    c.UpdateFrame(cvn::MediaSampleTime(0, 400.0, 400.0));
    EXPECT_NE(log.Text().find("reset euler angle, frame segment: 0 pts: 400ms, gyro time: 5.4s"), std::string::npos)
        << log.Text();
    EXPECT_NEAR(c.GetYaw(), 0.25f, 1e-4f);
    c.SetYaw(c.GetYaw() + k.yawChange);
    c.UpdateFrame(cvn::MediaSampleTime(0, 800.0, 800.0));
    const std::string text = log.Text();
    EXPECT_EQ(Count(text, "reset euler angle"), k.seeds);
    // A re-seed is made at the frame last shown.
    if (k.seeds == 2) EXPECT_EQ(Count(text, "pts: 400ms, gyro time: 5.4s"), 2u);
    EXPECT_EQ(c.GetFramePts(), 800.0);
    yawAt800[k.seeds - 1] = c.GetYaw();
  }
  // The filter carries the seeded yaw on with the camera's pan: the small
  // move was dropped, the larger one kept whole.
  EXPECT_NEAR(yawAt800[1] - yawAt800[0], 0.02f, 1e-3f);
}

TEST(CameraControllerGyro, TrackingWarningsAndHeldTracking) {
  Loaded loaded(cvn::Stabilizer::FootageFilterType::CVN_EULER_ORIENT);
  BaseCameraController c;
  c.SetGyroFilter(loaded.filter());
  {
    llog::testing::LogCapture log;
    c.SetYaw(0.5f);
    c.SetPitch(0.1f);
    const std::string text = log.Text();
    EXPECT_NE(text.find("set yaw without frame timestamp given, this may cause camera rotation unexpected"),
              std::string::npos);
    EXPECT_NE(text.find("set pitch without frame timestamp given, this may cause camera rotation unexpected"),
              std::string::npos);
  }
  EXPECT_EQ(c.GetYaw(), 0.5f);
  EXPECT_EQ(c.GetPitch(), 0.1f);
  {
    llog::testing::LogCapture log;
    c.SetTrackModeOverride(false);
    GyroFilter::Lock lock(loaded.filter()->mutex_);
    EXPECT_TRUE(c.IsGyroFilterTrackOrientation(lock));
    EXPECT_NE(log.Text().find("camera orientation track mode mismatch with gyro filter type(set track with gyro "
                              "filter: no, filter indeed: yes"),
              std::string::npos);
  }
  // Held tracking records the frame and hands the filter nothing.
  llog::testing::LogCapture log;
  c.HoldTracking();
  c.UpdateFrame(cvn::MediaSampleTime(0, 1200.0, 1200.0));
  EXPECT_EQ(c.GetFramePts(), 1200.0);
  EXPECT_EQ(log.Text().find("reset euler angle"), std::string::npos);
  c.ReleaseTracking();
  c.UpdateFrame(cvn::MediaSampleTime(0, 1300.0, 1300.0));
  EXPECT_NE(log.Text().find("reset euler angle"), std::string::npos);
}

// Answers of the filter that are not numbers leave the controller as it was,
// one row each; they had become the view's orientation or angles, and the
// view drew black. Neither comes from data the stabiliser loads (it refuses
// such records and offsets); the filter's own entries give them.
TEST(CameraControllerGyro, FilterAnswersThatAreNotNumbersAreRefused) {
  const auto state = [](BaseCameraController& c) {
    const glm::quat g = c.GetFrameOrientation();
    std::ostringstream os;
    os << "G " << g.w << " " << g.x << " " << g.y << " " << g.z << ", yaw " << c.GetYaw() << ", pitch "
       << c.GetPitch() << ", pts " << c.GetFramePts();
    return os.str();
  };
  struct Row {
    const char* input;
    std::function<std::string()> answer;
    const char* expected;
  };
  const Row rows[] = {
      {"a lens offset of focal length 0, stabilisation off", [&] {
         auto stabilizer = std::make_shared<SequenceStabilizer>(nullptr, StabType::kStabOff, kBrute);
         {
           GyroFilter::Lock lock(stabilizer->GetGyroFilter()->mutex_);
           stabilizer->GetGyroFilter()->SetLensOffset("2_0_760_760_0_0_180_0_2280_760_0_0_0_3040_1520_19", lock);
         }
         BaseCameraController c;
         c.SetGyroFilter(stabilizer->GetGyroFilter());
         c.UpdateFrame(cvn::MediaSampleTime(0, 40.0, 40.0));
         return state(c);
       }, "G 1 0 0 0, yaw 0, pitch 0, pts -1"},
      {"tracked angles of NaN", [&] {
         Loaded loaded(cvn::Stabilizer::FootageFilterType::CVN_EULER_ORIENT);
         BaseCameraController c;
         c.SetGyroFilter(loaded.filter());
         const cvn::MediaSampleTime t(0, 1000.0, 1000.0);
         c.SetPose(0.3f, 0.2f, 0.0f, 0.0f);
         c.UpdateFrame(t);
         const std::string tracked = state(c);
         {
           GyroFilter::Lock lock(loaded.filter()->mutex_);
           const double nan = std::numeric_limits<double>::quiet_NaN();
           loaded.filter()->UpdateCameraTrackOrientation(lock, loaded.filter()->ToGyroTimeSec(t), nan, nan);
         }
         c.UpdateFrame(t);
         return state(c) == tracked ? std::string("kept") : state(c);
       }, "kept"},
  };
  llog::testing::LogCapture log;
  for (const Row& row : rows) EXPECT_EQ(row.answer(), row.expected) << row.input;
  EXPECT_NE(log.Text().find("camera controller refuses the gyro filter's orientation"), std::string::npos);
  EXPECT_NE(log.Text().find("camera controller refuses the gyro filter's tracked yaw"), std::string::npos);
}

}  // namespace
}  // namespace olmrender
