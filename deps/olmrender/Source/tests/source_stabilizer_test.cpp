/*
 * Checks the stabilizers that Source builds from a parsed camera trailer. Synthetic gyro records
 * go into a file, an ExtraInfoAsset reads them back, and the factory returns a sequence stabilizer
 * for a gyro stream or a single-gyro one for a lone "gyro" value. A sequence stabilizer needs its
 * video timestamps set and LoadData called before it is asked for rotations or serialized state.
 * That state can feed a later stabilizer, and the tests cover when it is used and when the trailer
 * is read instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "Source/extra_info_asset.h"
#include "Source/source.h"
#include "Stabilization/resolve_gyro_options.h"
#include "Stabilization/sequence_stabilizer.h"
#include "Stabilization/single_gyro_stabilizer.h"
#include "extra_info/serializer/gyro_record.h"
#include "llog/testing/log_capture.h"
#include "trailer_fixture.h"

namespace olmrender {
namespace {

using testing::AppendTrailer;
using testing::CameraTrailer;
using testing::TestPath;
using testing::TrailerContents;
using testing::Words;

// A camera panning at 0.3 rad/s about its z axis, gravity along −z, at 200 Hz
// from 1000 ms on the gyro clock.
std::vector<uint8_t> PanningGyro(int count) {
  // Record i is stamped 1000 + 5 * i ms, so 1000 records reach 5995 ms. After the time come three
  // acceleration values, then three angular rates. The struct's bytes are copied as they lie in
  // memory, which makes its layout the stream's format.
  std::vector<uint8_t> out;
  for (int i = 0; i < count; ++i) {
    extra_info::GyroRecord r{1000 + 5 * i, 0.0, 0.0, -1.0, 0.0, 0.0, 0.3};
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    out.insert(out.end(), p, p + sizeof r);
  }
  return out;
}

std::string CameraFile(const std::string& name, const TrailerContents& contents) {
  // Each test passes its own name, so one test's trailer does not end up in another's file.
  const std::string path = TestPath(name);
  { std::ofstream(path, std::ios::binary) << std::string(2048, 'v'); }
  EXPECT_TRUE(AppendTrailer(path, contents));
  return path;
}

TEST(SourceStabilizerTest, SequenceStabilizerFromTheTrailer) {
  TrailerContents contents = CameraTrailer();
  contents.values["first_frame_timestamp"] = Words(int64_t{1500});
  contents.values["gyro_delay_time"] = Words(12.5);
  contents.values["sweep_time"] = Words(20.0);
  contents.gyro = PanningGyro(1000);
  ExtraInfoAsset asset(CameraFile("stab_sequence.mp4", contents), kNoNetworkId);
  ASSERT_TRUE(asset.Parse(MetadataOption::ExtraInfo));
  auto stabilizer = Source::ResolveSequenceStabilizer(&asset, false);
  ASSERT_NE(stabilizer, nullptr);
  EXPECT_EQ(stabilizer->GetStabType(), StabType::kStill);  // two lenses: the request stands
  EXPECT_DOUBLE_EQ(stabilizer->GetSweepTime(), 20.0);
  // Segment offset (first frame) plus the camera's gyro delay.
  EXPECT_DOUBLE_EQ(stabilizer->ToGyroTimeMs(cvn::MediaSampleTime(0, 100.0), 0), 1500 + 100 + 12.5);
  // Ninety frames at 30 per second end near 2967 ms, or about 4479 ms on the gyro clock, well
  // inside the records from 1000 to 5995 ms.
  std::vector<double> pts;
  for (int i = 0; i < 90; ++i) pts.push_back(i * 1000.0 / 30.0);
  stabilizer->SetVideoPtsList(pts);
  ASSERT_EQ(stabilizer->LoadData(), 0);
  stabilizer->SetStabType(StabType::kFullDirectional);
  // The raw pan: 0.3 rad/s over one second of video is 0.3 rad.
  const double a = stabilizer->ToGyroTimeMs(cvn::MediaSampleTime(0, 500.0), 0);
  const double b = stabilizer->ToGyroTimeMs(cvn::MediaSampleTime(0, 1500.0), 0);
  const glm::quat qa = stabilizer->GetStabilizerQuaternion(a), qb = stabilizer->GetStabilizerQuaternion(b);
  // The dot product of unit quaternions is the cosine of half the angle between them. The absolute
  // value is needed because q and −q are the same rotation, and the clamp keeps rounding above 1
  // from making acos return NaN.
  const float turn = 2 * std::acos(std::min(1.0f, std::fabs(glm::dot(qa, qb))));
  EXPECT_NEAR(turn, 0.3f, 0.01f);

  // The capture has to exist before PrintInfo runs, or the lines would not be in its text.
  llog::testing::LogCapture log;
  stabilizer->PrintInfo();
  const std::string text = log.Text();
  for (const char* line : {"filterType:CVN_BRUTE_INTEGRATE", "delayTimeMs:12.5", "sweepTimeMs:20",
                           "isStabilizerLoadedData_:true", "Gyro Format:{int64_t | double,double,double | "
                           "double,double,double}", "GyroSourceType:file", "TimeMapData:No",
                           "Acceleration Range:8", "Gyro Range:2000"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(text.find("QueueSize:"), std::string::npos);  // no live queue
}

TEST(SourceStabilizerTest, CachedStateOrTheGyroStream) {
  TrailerContents contents = CameraTrailer();
  contents.gyro = PanningGyro(600);
  ExtraInfoAsset asset(CameraFile("stab_cache.mp4", contents), kNoNetworkId);
  ASSERT_TRUE(asset.Parse(MetadataOption::ExtraInfo));
  auto fresh = Source::ResolveSequenceStabilizer(&asset, false);
  ASSERT_NE(fresh, nullptr);
  fresh->SetVideoPtsList(std::vector<double>{0, 100, 200});
  ASSERT_EQ(fresh->LoadData(), 0);
  ResolveGyroOptions options;
  options.stabilizerBuffer = std::make_shared<std::vector<char>>();
  // The state is taken after LoadData and written into the options' own buffer, so the same
  // options can be passed straight to the next factory call.
  ASSERT_TRUE(fresh->GetSerializedStabilizerBuffer(options.stabilizerBuffer));

  auto cached = Source::ResolveSequenceStabilizer(&asset, options);
  ASSERT_NE(cached, nullptr);
  cached->SetVideoPtsList(std::vector<double>{0, 100, 200});
  ASSERT_EQ(cached->LoadData(), 0);
  // The flag is read after LoadData and tells which of the two sources was used, since both paths
  // return 0.
  EXPECT_TRUE(cached->IsLoadedFromSerializedStabilizerBuffer());

  // A state that does not restore: read from the trailer instead.
  options.stabilizerBuffer = std::make_shared<std::vector<char>>(32, 'x');
  // A bad buffer does not make the factory fail: it still returns a stabilizer, and LoadData
  // succeeds from the gyro stream.
  auto fallback = Source::ResolveSequenceStabilizer(&asset, options);
  ASSERT_NE(fallback, nullptr);
  fallback->SetVideoPtsList(std::vector<double>{0, 100, 200});
  ASSERT_EQ(fallback->LoadData(), 0);
  EXPECT_FALSE(fallback->IsLoadedFromSerializedStabilizerBuffer());
}

// A clip with a second IMU whose caller caches only the first one's state:
// the factory says so whether or not that state validates, and reads both
// streams from the trailer.
TEST(SourceStabilizerTest, PrimaryCacheAloneOfTwoImus) {
  TrailerContents contents = CameraTrailer();
  contents.gyro = PanningGyro(600);
  // Stream 15 carries the second IMU's records, and its presence is what HasSecondaryGyroData
  // reports below.
  contents.frames.push_back({15, PanningGyro(600)});
  ExtraInfoAsset asset(CameraFile("stab_two_imus.mp4", contents), kNoNetworkId);
  ASSERT_TRUE(asset.Parse(MetadataOption::ExtraInfo));
  ASSERT_TRUE(asset.HasSecondaryGyroData());
  auto fresh = Source::ResolveSequenceStabilizer(&asset, false);
  ASSERT_NE(fresh, nullptr);
  fresh->SetVideoPtsList(std::vector<double>{0, 100, 200});
  ASSERT_EQ(fresh->LoadData(), 0);
  auto valid = std::make_shared<std::vector<char>>();
  ASSERT_TRUE(fresh->GetSerializedStabilizerBuffer(valid));
  for (const auto& buffer : {valid, std::make_shared<std::vector<char>>(32, 'x')}) {
    // Compares pointers, not contents: it only tells which of the two loop passes is running.
    const bool validates = buffer == valid;
    SCOPED_TRACE(validates ? "valid primary state" : "invalid primary state");
    ResolveGyroOptions options;
    options.stabilizerBuffer = buffer;
    // Opened before the factory call because both messages are logged while the stabilizer is
    // being resolved, not while it loads.
    llog::testing::LogCapture log;
    auto s = Source::ResolveSequenceStabilizer(&asset, options);
    ASSERT_NE(s, nullptr);
    const std::string text = log.Text();
    EXPECT_NE(text.find("double imu load from cache but not provide secondary imu cache, try load failed, load "
                        "from source file"),
              std::string::npos);
    // Two-sided check: the message must be missing for the valid state and present for the 32
    // filler bytes.
    EXPECT_EQ(text.find("primary stab serialized buffer invaild") == std::string::npos, validates);
    EXPECT_TRUE(s->HasSecondaryImu());
    s->SetVideoPtsList(std::vector<double>{0, 100, 200});
    ASSERT_EQ(s->LoadData(), 0);
    // Even the valid primary state is not used, because the second IMU has none to go with it.
    EXPECT_FALSE(s->IsLoadedFromSerializedStabilizerBuffer());
  }
}

TEST(SourceStabilizerTest, AssetsWithoutGyroStream) {
  TrailerContents contents = CameraTrailer();
  ExtraInfoAsset bare(CameraFile("stab_bare.mp4", contents), kNoNetworkId);
  ASSERT_TRUE(bare.Parse(MetadataOption::ExtraInfo));
  // The sequence factory needs a gyro stream and the single one a "gyro" value; each returns null
  // without its own input.
  EXPECT_EQ(Source::ResolveSequenceStabilizer(&bare, false), nullptr);
  EXPECT_EQ(Source::ResolveSingleGyroStabilizer(&bare, ResolveGyroOptions{}), nullptr);  // no "gyro" key

  TrailerContents one = CameraTrailer();
  one.values["gyro"] = extra_info::MetadataValue(extra_info::GyroRecord{0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0});
  ExtraInfoAsset photo(CameraFile("stab_single.mp4", one), kNoNetworkId);
  ASSERT_TRUE(photo.Parse(MetadataOption::ExtraInfo));
  auto single = Source::ResolveSingleGyroStabilizer(&photo, ResolveGyroOptions{});
  ASSERT_NE(single, nullptr);
  // A rotation must be a unit quaternion; the check does not fix which rotation it is.
  EXPECT_NEAR(glm::length(single->GetStabilizerQuaternion(0)), 1.0f, 1e-5f);

  TrailerContents still = CameraTrailer();
  // A record left at its defaults is refused with null, while the one above, with an acceleration
  // of 1 along z, is accepted.
  still.values["gyro"] = extra_info::MetadataValue(extra_info::GyroRecord{});
  ExtraInfoAsset zero(CameraFile("stab_zero.mp4", still), kNoNetworkId);
  ASSERT_TRUE(zero.Parse(MetadataOption::ExtraInfo));
  EXPECT_EQ(Source::ResolveSingleGyroStabilizer(&zero, ResolveGyroOptions{}), nullptr);
}

// In the free-footage view a selfie, or an Apex3 bullet-time clip, turns the
// lens's forward axis down; any other photo keeps the identity.
TEST(SourceStabilizerTest, SelfieAndApexBulletTimeLookDown) {
  struct Case {
    const char* name;
    const char* camera;
    int32_t subMediaType;
    bool down;
  };
  // Sub media type 18 turns the view down on the X2 shown here, but type 1 does so only together
  // with the Apex3 camera name, so the last two rows each break one half of that pair.
  const Case cases[] = {
      {"plain", "Corvana SOLO X2", 0, false},
      {"selfie", "Corvana SOLO X2", 18, true},
      {"apex_bullet", "Corvana Apex3", 1, true},
      {"x2_bullet", "Corvana SOLO X2", 1, false},
      {"apex_plain", "Corvana Apex3", 0, false},
  };
  ResolveGyroOptions options;
  // Automatic resolving is switched off so that the free-footage type requested on the next line
  // is the one in effect.
  options.autoResolveStabType = false;
  options.stabType = StabType::kFreeFootage;
  for (const Case& c : cases) {
    TrailerContents contents = CameraTrailer();
    contents.values["camera_type"] = extra_info::MetadataValue(c.camera);
    contents.values["sub_media_type"] = Words(c.subMediaType);
    contents.values["gyro"] = extra_info::MetadataValue(extra_info::GyroRecord{0, 0.0, 0.0, -1.0, 0.0, 0.0, 0.0});
    ExtraInfoAsset asset(CameraFile(std::string("stab_down_") + c.name + ".mp4", contents), kNoNetworkId);
    ASSERT_TRUE(asset.Parse(MetadataOption::ExtraInfo)) << c.name;
    auto single = Source::ResolveSingleGyroStabilizer(&asset, options);
    ASSERT_NE(single, nullptr) << c.name;
    EXPECT_EQ(single->freeFootageForwardDown_, c.down) << c.name;
    // Forward (−x) onto down (−z) is a quarter turn; the identity is none.
    const glm::quat q = single->GetStabilizerQuaternion(0);
    // The w of a unit quaternion is the cosine of half its angle: a quarter turn has w near
    // 0.7071, and twice its acos gives π/2. An identity has w of 1 and gives 0.
    const float turn = 2 * std::acos(std::min(1.0f, std::fabs(q.w)));
    EXPECT_NEAR(turn, c.down ? static_cast<float>(M_PI / 2) : 0.0f, 1e-4f) << c.name;
  }
}

}  // namespace
}  // namespace olmrender
