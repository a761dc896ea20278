#include "GlidelockRender/static_maps.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lens/lens_offset_text.h"
#include "lens/offset_angles.h"

namespace glidelock {
namespace {

constexpr int kPanoWidth = 1024, kPanoHeight = 512;
constexpr int kLens = 640;
constexpr double kFovDegrees = 200;  // lens type 12

std::string TestDir() {
  const std::string dir = std::string(SALVORA_TEST_TMP) + "/glidelock";
  std::filesystem::create_directories(dir);
  return dir;
}

// A grid of soft lines every 15° of longitude and latitude, of one angular
// width everywhere on the sphere (the meridians merge towards the poles),
// as a function of direction, so that each side samples it where its own
// pixels look.
double Grid(const Eigen::Vector3d& d) {
  const double lon = std::atan2(d.y(), d.x()) * 180 / M_PI;
  const double lat = std::asin(std::clamp(d.z(), -1.0, 1.0)) * 180 / M_PI;
  const auto offset = [](double degrees) { return (degrees / 15 - std::round(degrees / 15)) * 15; };
  const auto line = [](double degrees) { return std::exp(-degrees * degrees / (2 * 0.9 * 0.9)); };
  const double meridian = offset(lon) * std::cos(lat * M_PI / 180);
  return 40 + 180 * std::max(line(meridian), line(offset(lat)));
}

// The equirectangular input as the filter reads it: pixel centres, longitude
// growing to the right from −180°, latitude +90° at the top.
cv::Mat FilterPanorama() {
  cv::Mat pano(kPanoHeight, kPanoWidth, CV_8UC1);
  for (int y = 0; y < kPanoHeight; ++y) {
    const double lat = M_PI / 2 - (y + 0.5) * M_PI / kPanoHeight;
    for (int x = 0; x < kPanoWidth; ++x) {
      const double lon = (x + 0.5) * 2 * M_PI / kPanoWidth - M_PI;
      // The filter's view axis (longitude 0) is our +x; its right is our −y.
      const Eigen::Vector3d d(std::cos(lat) * std::cos(lon), -std::cos(lat) * std::sin(lon), std::sin(lat));
      pano.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(Grid(d));
    }
  }
  return pano;
}

// An equidistant 200° lens looking along +x, image right along −y, image
// down along −z, as a one-lens format-2 offset of lens type 12.
std::string EquidistantOffset(const Eigen::Quaterniond& driverRotation) {
  Eigen::Matrix3d worldToLens;
  worldToLens << 0, -1, 0, 0, 0, -1, 1, 0, 0;
  const Eigen::Quaterniond lens = Eigen::Quaterniond(worldToLens) * driverRotation.conjugate();
  const Eigen::Vector3d a = cvn::RotationToOffsetAngles(lens, Eigen::Quaterniond::Identity());
  cvn::LensCalibList list;
  list.Resize(1);
  cvn::LensCalib& calib = list[0];
  calib.distortion = {1, 0, 0, 0};
  calib.width = calib.height = kLens;
  calib.cx = calib.cy = (kLens - 1) / 2.0;
  calib.fx = calib.fy = (kLens / 2.0) / (kFovDegrees / 2 * M_PI / 180);
  calib.lensType = 12;
  calib.modelType = 0;
  calib.rotation = cvn::OffsetAnglesToRotation(a[0], a[1], a[2]);
  calib.lensVersion = 1;
  std::string text;
  EXPECT_EQ(cvn::FormatLensCalibsV2(list, text), 0);
  return text;
}

// The panorama turned into the filter's fisheye and back through our static
// map matches the grid at our map's own directions.
TEST(StaticMapsTest, MatchesTheFilterFisheyeOnAGrid) {
  const std::string dir = TestDir();
  ASSERT_TRUE(cv::imwrite(dir + "/pano.png", FilterPanorama()));
  const std::string command = "ffmpeg -v error -y -i " + dir + "/pano.png -vf v360=input=e:output=fisheye:h_fov=" +
                              std::to_string(kFovDegrees) + ":v_fov=" + std::to_string(kFovDegrees) +
                              ":interp=cubic:w=" + std::to_string(kLens) + ":h=" + std::to_string(kLens) +
                              " -pix_fmt gray " + dir + "/fisheye.png";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const cv::Mat fisheye = cv::imread(dir + "/fisheye.png", cv::IMREAD_GRAYSCALE);
  ASSERT_EQ(fisheye.cols, kLens);

  const Eigen::Quaterniond driver(0, 0, 0, -1);  // (0, 0, −1, 0): the stitcher's half turn
  cv::Mat map(kPanoHeight, kPanoWidth, CV_32FC2, cv::Scalar(7, 7));
  CalStaticMaps(EquidistantOffset(driver), kLens, kLens, driver,
                {map.ptr<float>(), map.rows, map.cols, map.cols});
  std::vector<cv::Mat> uv;
  cv::split(map, uv);
  cv::Mat mapX = uv[0] * kLens, mapY = uv[1] * kLens;
  cv::Mat ours;
  cv::remap(fisheye, ours, mapX, mapY, cv::INTER_CUBIC, cv::BORDER_CONSTANT);

  const SphereGrid grid = SphereGrid::ForMap(kPanoWidth, kPanoHeight, M_PI);
  double squared = 0;
  int count = 0, invalid = 0;
  for (int y = 0; y < kPanoHeight; ++y) {
    const double lat = M_PI / 2 - grid.latStep * y;
    for (int x = 0; x < kPanoWidth; ++x) {
      const double lon = 2 * M_PI - grid.lonOffset - grid.lonStep * x;
      const Eigen::Vector3d d(std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat));
      const cv::Vec2f cell = map.at<cv::Vec2f>(y, x);
      if (cell == cv::Vec2f(-1, -1)) {
        ++invalid;
        continue;
      }
      // Inside the filter's circle, away from its rim.
      if (std::acos(d.x()) > (kFovDegrees / 2 - 5) * M_PI / 180) continue;
      const double e = ours.at<uint8_t>(y, x) - Grid(d);
      squared += e * e;
      ++count;
    }
  }
  ASSERT_GT(count, kPanoWidth * kPanoHeight / 3);
  EXPECT_GT(invalid, kPanoWidth * kPanoHeight / 5);  // behind the lens: (−1, −1)
  const double psnr = 10 * std::log10(255.0 * 255.0 / (squared / count));
  RecordProperty("psnr_db", std::to_string(psnr));
  EXPECT_GE(psnr, 30.0);
}

TEST(StaticMapsTest, BandsPerLensAndUnreadableTexts) {
  const std::string two = "2_960_960_960_0_0_0_960_2880_960_0_0_180_3840_1920_297";
  const int bandRows = 32, cols = 64;
  cv::Mat map(2 * bandRows + 1, cols, CV_32FC2, cv::Scalar(7, 7));
  const Eigen::Quaterniond driver(0, 0, 0, -1);
  CalStaticMaps(two, 1920, 1920, driver, {map.ptr<float>(), map.rows, map.cols, map.cols});
  // The rows beyond the two bands stay as they were.
  for (int y = 2 * bandRows; y < map.rows; ++y) EXPECT_EQ(map.at<cv::Vec2f>(y, 0), cv::Vec2f(7, 7));

  // Each band is its lens's map; lens 0 carries the extra half turn.
  cvn::LensCalibList lenses;
  ASSERT_EQ(cvn::ParseLensCalibs(two, lenses), 0);
  for (int i = 0; i < 2; ++i) {
    Eigen::Quaterniond l(lenses[i].rotation);
    if (i == 0) l = l * Eigen::Quaterniond(0, 0, 0, 1);
    const cvn::GeometryPtr geometry =
        cvn::CreateLensGeometry(cvn::LensCalibToGeometryParams(lenses[i]), lenses[i].modelType);
    geometry->Rescale(1920, 1920);
    geometry->SetFov(200 * M_PI / 180 * 1.05);
    cv::Mat band(bandRows, cols, CV_32FC2);
    CalStaticLensMap({band.ptr<float>(), band.rows, band.cols, band.cols}, *geometry,
                     SphereGrid::ForMap(cols, bandRows, M_PI), (l * driver).toRotationMatrix(), 1920, 1920);
    EXPECT_EQ(cv::norm(band, map.rowRange(i * bandRows, (i + 1) * bandRows), cv::NORM_INF), 0) << i;
  }

  cv::Mat untouched(16, 16, CV_32FC2, cv::Scalar(7, 7));
  for (const char* text : {"", "junk", "0_1_2_3_196608"}) {
    CalStaticMaps(text, 1920, 1920, driver, {untouched.ptr<float>(), 16, 16, 16});
    EXPECT_EQ(cv::norm(untouched, cv::Mat(16, 16, CV_32FC2, cv::Scalar(7, 7)), cv::NORM_INF), 0) << text;
  }
}

// For a few output pixels, the equidistant lens curve (r = f θ) of the
// direction worked out from the grid and the lens's rotation, on a lens image
// twice the calibration's size: the calibration resampled so that its first
// and last pixel centres stay the image's ((2N − 1)/(N − 1)), positions over
// the image size.
TEST(StaticMapsTest, StaticMapFollowsTheLensCurveOverTheImageSize) {
  const Eigen::Quaterniond driver(0, 0, 0, -1);
  const std::string text = EquidistantOffset(driver);
  cvn::LensCalibList lenses;
  ASSERT_EQ(cvn::ParseLensCalibs(text, lenses), 0);
  const cvn::LensCalib& lens = lenses[0];
  const Eigen::Matrix3d toLens = (Eigen::Quaterniond(lens.rotation) * driver).toRotationMatrix();
  const int cols = 96, rows = 48, src = 2 * kLens;  // the source image is twice the calibration
  cv::Mat map(rows, cols, CV_32FC2, cv::Scalar(7, 7));
  CalStaticMaps(text, src, src, driver, {map.ptr<float>(), map.rows, map.cols, map.cols});

  const double k = (src - 1.0) / (kLens - 1.0), f = lens.fx * k, c = lens.cx * k;
  ASSERT_DOUBLE_EQ(c, (src - 1) / 2.0);
  const cv::Point pixels[] = {{0, 0}, {cols / 2, rows / 2}, {cols / 4, rows / 3}, {cols - 1, rows - 1},
                              {5, 40}, {70, 10}, {48, 20}};
  int seen = 0, unseen = 0;
  for (const cv::Point& px : pixels) {
    const double lat = M_PI / 2 - px.y * M_PI / (rows - 1);
    const double lon = M_PI - px.x * 2 * M_PI / cols;
    const Eigen::Vector3d d =
        toLens * Eigen::Vector3d(std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat));
    const double theta = std::acos(std::clamp(d.z(), -1.0, 1.0));
    const cv::Vec2f cell = map.at<cv::Vec2f>(px);
    if (theta > 106 * M_PI / 180) {
      EXPECT_EQ(cell, cv::Vec2f(-1, -1)) << px;
      ++unseen;
      continue;
    }
    if (theta > 104 * M_PI / 180) continue;  // the edge of the field of view
    const double phi = std::atan2(d.y(), d.x());
    EXPECT_NEAR(cell[0], (c + f * theta * std::cos(phi)) / src, 1e-4) << px;
    EXPECT_NEAR(cell[1], (c + f * theta * std::sin(phi)) / src, 1e-4) << px;
    ++seen;
  }
  EXPECT_GE(seen, 3);
  EXPECT_GE(unseen, 1);
}

}  // namespace
}  // namespace glidelock
