// The SLAM system over thirty seconds of a camera that turns and circles
// through the textured room: the rotations it recovers frame by frame, and
// its camera path after a similarity alignment to the true one.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <vector>

#include "slam_fixture.h"

namespace slam_stabilizer::slam_test {
namespace {

constexpr int kSceneFrames = 300;  // 30 s at 10 fps

// World-to-camera rotation of frame k: a slow sweep in yaw with small
// pitch and roll sways.
Eigen::Matrix3d SceneRotation(int k) {
  const double t = static_cast<double>(k);
  // The factors act right to left: roll, then pitch, then yaw. Each sine is zero at k = 0, so
  // frame 0 has the identity rotation; yaw first peaks at 30 degrees at k = 50. The three periods
  // differ, so the sways do not repeat in step.
  return About(Eigen::Vector3d::UnitY(), 30.0 * std::sin(2 * M_PI * t / 200.0)) *
         About(Eigen::Vector3d::UnitX(), 4.0 * std::sin(2 * M_PI * t / 90.0)) *
         About(Eigen::Vector3d::UnitZ(), 2.0 * std::sin(2 * M_PI * t / 130.0));
}

// The camera circles once (radius 1 m) with a small bob, back to its start.
Eigen::Vector3d SceneCentre(int k) {
  const double a = 2 * M_PI * k / kSceneFrames;
  // The circle lies in the x-z plane around z = 0.5: frame 0 stands at z = -0.5 and frame 150 at z
  // = 1.5. Frame 299, the last, stops one step short of the start.
  return {std::sin(a), 0.05 * std::sin(4 * a), 1.0 - std::cos(a) - 0.5};
}

cv::Mat SceneFrame(const vslam::test::equirect_room_renderer& room, int k) {
  const cv::Mat grey = room.render(SceneRotation(k), SceneCentre(k), kPanoWidth, kPanoHeight);
  cv::Mat bgr;
  cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
  return bgr;
}

// Takes every tenth frame, 30 of the 300, straight from memory. The ORB values match the Feature
// block of WriteSlamConfig, so the words are trained on the kind of descriptors the system will
// extract. Returns "" when training fails.
std::string SceneVocabulary(const std::string& dir, const std::vector<cv::Mat>& frames) {
  vslam::feature::orb_params params("orb", 1.2f, 8, 20, 7);
  vslam::feature::orb_extractor extractor(&params, 800, {});
  std::vector<cv::Mat> descriptors;
  for (size_t k = 0; k < frames.size(); k += 10) {
    cv::Mat grey;
    cv::cvtColor(frames[k], grey, cv::COLOR_BGR2GRAY);
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat d;
    extractor.extract(grey, cv::noArray(), keypoints, d);
    if (!d.empty()) descriptors.push_back(d);
  }
  vslam::tools::vocabulary_training settings;
  settings.levels = 3;
  const std::string path = dir + "vocabulary.bin";
  return vslam::tools::train_vocabulary(descriptors, settings, path) ? path : "";
}

TEST(SlamScene, ThirtySecondsOfATurningCircleKeepTheirRotations) {
  const std::string dir = FreshDir("scene");
  const vslam::test::equirect_room_renderer room(Eigen::Vector3d(4.0, 2.5, 5.0), 11);
  std::vector<cv::Mat> frames;
  frames.reserve(kSceneFrames);
  // All frames are rendered up front because the vocabulary must exist before the system is built;
  // they take about 415 MB.
  for (int k = 0; k < kSceneFrames; ++k) frames.push_back(SceneFrame(room, k));
  const std::string vocabulary = SceneVocabulary(dir, frames);
  ASSERT_FALSE(vocabulary.empty());

  YAML::Node settings = YAML::LoadFile(WriteSlamConfig(dir));
  // WriteSlamConfig leaves 1 in these three fields, so they must be set before the config is
  // built.
  settings["Camera"]["fps"] = kClipFps;
  settings["Camera"]["cols"] = kPanoWidth;
  settings["Camera"]["rows"] = kPanoHeight;
  vslam::system slam(std::make_shared<vslam::config>(settings, ""), vocabulary);
  slam.startup(true);
  std::vector<std::shared_ptr<Eigen::Matrix4d>> poses;
  // One entry per frame, null where no pose came back, so the index stays the frame number.
  for (int k = 0; k < kSceneFrames; ++k) poses.push_back(slam.feed_monocular_frame(frames[k], k / kClipFps));
  slam.shutdown();
  ASSERT_FALSE(slam.module_has_failed()) << slam.module_failure_message();

  int first = -1;
  for (int k = 0; k < kSceneFrames && first < 0; ++k)
    if (poses[k]) first = k;
  ASSERT_GE(first, 0) << "no frame was tracked";
  std::vector<double> errors;
  std::vector<int> tracked;
  const Eigen::Matrix3d firstWc = poses[first]->block<3, 3>(0, 0);
  for (int k = first; k < kSceneFrames; ++k) {
    if (!poses[k]) continue;
    tracked.push_back(k);
    const Eigen::Matrix3d got = firstWc.transpose() * poses[k]->block<3, 3>(0, 0);
    // SceneRotation is world-to-camera while the poses are camera-to-world, hence the transpose on
    // the other factor. Both products turn camera k into camera first, which cancels the SLAM
    // system's own choice of world axes.
    const Eigen::Matrix3d truth = SceneRotation(first) * SceneRotation(k).transpose();
    errors.push_back(AngleDeg(got, truth));
  }
  Eigen::Matrix3Xd estimated(3, tracked.size()), truth(3, tracked.size());
  for (size_t i = 0; i < tracked.size(); ++i) {
    estimated.col(i) = poses[tracked[i]]->block<3, 1>(0, 3);
    truth.col(i) = SceneCentre(tracked[i]);
  }
  // A monocular map has arbitrary scale, origin and axes, so the fit includes scale. Column i of
  // both matrices must belong to the same frame.
  const Eigen::Matrix4d align = Eigen::umeyama(estimated, truth, true);
  const Eigen::Matrix3Xd aligned = (align.block<3, 3>(0, 0) * estimated).colwise() + align.block<3, 1>(0, 3);
  const double pathError = std::sqrt((aligned - truth).colwise().squaredNorm().mean());
  const double median = Median(errors);
  // Dereferencing the maximum needs a non-empty list; the assertion on first guarantees at least
  // that frame's entry.
  std::printf("%zu of %d frames tracked from frame %d; rotation error median %.3f deg, worst %.3f deg; "
              "camera path error after Sim(3) alignment %.4f m (RMS, path radius 1 m)\n",
              tracked.size(), kSceneFrames, first, median, *std::max_element(errors.begin(), errors.end()),
              pathError);
  // At least 270 frames must have a pose.
  EXPECT_GE(tracked.size(), static_cast<size_t>(kSceneFrames * 9 / 10));
  EXPECT_LE(median, 0.5);
  EXPECT_LT(pathError, 0.02);
}

}  // namespace
}  // namespace slam_stabilizer::slam_test
