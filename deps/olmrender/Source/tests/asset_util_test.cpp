#include "Source/asset_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "Source/extra_info_asset.h"
#include "Source/video_asset.h"
#include "llog/testing/log_capture.h"
#include "trailer_fixture.h"

namespace olmrender {
namespace {

TEST(AssetUtilTest, QuarterTurnsOfPlaneAngles) {
  struct Case {
    double angle;
    int degree;
  };
  const Case cases[] = {
      {1.6, 90},
      {-0.5, 0},
      {-1.6, 270},  // the same turn as 2 pi - 1.6
      {3.0, 180},
      {4.7, 270},
      {0.7853981633974483, 0},  // a bound
      {2 * M_PI + 1.6, 90},
      {std::numeric_limits<double>::infinity(), 0},
      {std::nan(""), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(AssetUtil::PlaneRotationDegreeFromAngle(c.angle), c.degree) << c.angle;
}

TEST(AssetUtilTest, AssetsThatGiveNoRotation) {
  ExtraInfoAsset trailer(std::vector<uint8_t>{}, true);
  EXPECT_EQ(AssetUtil::ResolveDartCameraSlowMotionVideoPlaneRotationDegree(&trailer), 0);
  EXPECT_EQ(AssetUtil::ResolveDartCameraSlowMotionVideoPlaneRotationDegree(nullptr), 0);
}

// Ten gyro records {time, accelerometer, gyroscope} that read acc: the head
// of the frame that the trailer asset completes its metadata from.
std::vector<uint8_t> GyroRecordsReading(const double acc[3]) {
  std::vector<uint8_t> out;
  for (int64_t t = 0; t < 10; ++t) {
    const double values[6] = {acc[0], acc[1], acc[2], 0.001, 0.002, -0.003};
    const int64_t ms = 1000 + 5 * t;
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(&ms), reinterpret_cast<const uint8_t*>(&ms) + 8);
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(values),
               reinterpret_cast<const uint8_t*>(values) + sizeof values);
  }
  return out;
}

// A slow-motion plane video of a one-lens camera held in each of the four
// ways: the accelerometer's direction in the image gives the turn.
TEST(AssetUtilTest, SlowMotionPlaneVideoRotation) {
  struct Case {
    double acc[3];
    int degree;
    bool errorLine;
  };
  const Case cases[] = {
      {{0, -9.8, 0.5}, 0, false},
      {{-9.8, 0.3, 0}, 90, false},
      {{0.2, 9.8, -0.4}, 180, false},
      {{9.8, 0, 0}, 270, false},
      {{0.5, 0.2, 9.8}, 0, true},  // looking at the floor: no in-plane angle
  };
  const std::string path = testing::TestPath("dart.mp4");
  for (const Case& c : cases) {
    std::filesystem::remove(path);
    { std::ofstream(path, std::ios::binary) << std::string(1024, 'v'); }
    testing::TrailerContents contents = testing::CameraTrailer();
    contents.values["offset"] = extra_info::MetadataValue("1_1000.000_960.000_540.000_0.000_0.000_0.000_1920_1080_30");
    contents.gyro = GyroRecordsReading(c.acc);
    ASSERT_TRUE(testing::AppendTrailer(path, contents));
    VideoAsset video(path, kNoNetworkId);
    ASSERT_TRUE(video.Parse(MetadataOption::ExtraInfo));
    llog::testing::LogCapture log;
    EXPECT_EQ(AssetUtil::ResolveDartCameraSlowMotionVideoPlaneRotationDegree(&video), c.degree) << c.degree;
    const std::string text = log.Text();
    EXPECT_EQ(text.find("invalid radians") != std::string::npos, c.errorLine) << text;
    if (!c.errorLine) {
      EXPECT_NE(text.find("Plane Video, rotation angle:"), std::string::npos) << text;
      EXPECT_EQ(text.find(" E "), std::string::npos) << text;
    }
    // The same turn in radians, the nearest single-precision value.
    EXPECT_EQ(AssetUtil::ResolveDartCameraSlowMotionVideoPlaneRotationRadian(&video),
              static_cast<float>(c.degree * M_PI / 180.0))
        << c.degree;
  }
}

}  // namespace
}  // namespace olmrender
