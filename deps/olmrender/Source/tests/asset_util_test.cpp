#include "Source/asset_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "Source/extra_info_asset.h"
#include "Source/video_asset.h"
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
  // A camera video with gyro: the lens geometry cannot resolve an angle yet.
  const std::string path = testing::TestPath("dart.mp4");
  { std::ofstream(path, std::ios::binary) << std::string(1024, 'v'); }
  testing::TrailerContents contents = testing::CameraTrailer();
  contents.gyro = testing::GyroRecords(9, 0, 10);
  ASSERT_TRUE(testing::AppendTrailer(path, contents));
  VideoAsset video(path, kNoNetworkId);
  ASSERT_TRUE(video.Parse(MetadataOption::ExtraInfo));
  EXPECT_EQ(AssetUtil::ResolveDartCameraSlowMotionVideoPlaneRotationDegree(&video), 0);
  EXPECT_EQ(AssetUtil::ResolveDartCameraSlowMotionVideoPlaneRotationRadian(&video), 0.0f);
}

}  // namespace
}  // namespace olmrender
