// The SLAM system facade on clips of a textured room turned by ffmpeg or
// rendered along a moving path; its threads run as in the driver.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "slam_fixture.h"
#include "vslam/config.h"
#include "vslam/system.h"

namespace slam_stabilizer::slam_test {
namespace {

std::shared_ptr<vslam::config> ConfigOf(const std::string& yaml) {
  return std::make_shared<vslam::config>(YAML::Load(yaml), "");
}

const char* kCamera =
    "Camera: {name: pano, setup: monocular, model: equirectangular, color_order: BGR, fps: 10, cols: 960, "
    "rows: 480}\nMapping: {}\n";

TEST(SlamSystem, ReportsTheTurnsOfAPureRotationClip) {
  const ClipPlan plan = TurningPlan(30);
  const Assets a = MakeAssets("pure-rotation", plan);
  ASSERT_FALSE(a.vocabulary.empty());
  vslam::system slam(ConfigOf(kCamera), a.vocabulary);
  slam.startup(true);
  cv::VideoCapture reader(a.clip);
  cv::Mat frame;
  std::vector<double> errors;
  for (int k = 0; reader.read(frame); ++k) {
    slam.feed_monocular_frame(frame, k / kClipFps);
    if (k > 0) errors.push_back(AngleDeg(slam.get_f2f_rotation(), plan.StepOf(k)));
  }
  slam.shutdown();
  EXPECT_FALSE(slam.module_has_failed());
  ASSERT_EQ(errors.size(), 29u);
  std::sort(errors.begin(), errors.end());
  EXPECT_LT(errors[errors.size() / 2], 0.1);
  EXPECT_LT(errors.back(), 0.5);
}

TEST(SlamSystem, RefusesBadConfigurationsWhileBuilt) {
  const Assets a = MakeAssets("bad-config", TurningPlan(6));
  ASSERT_FALSE(a.vocabulary.empty());
  const struct {
    std::string extra, message;
  } cases[] = {
      {"System: {map_format: json}\n", "Invalid map format: json"},
      {"System: {map_format: SQLite3}\n", "Invalid map format: SQLite3"},
      // Feature settings no pyramid can use, refused before the first frame would meet them.
      {"Feature: {scale_factor: 0.5, num_levels: 24}\n",
       "scale_factor must be a finite number greater than 1, not 0.500000"},
      {"Feature: {scale_factor: .nan}\n", "scale_factor must be a number"},
      {"Feature: {num_levels: 0}\n", "num_levels must be from 1 to 64, not 0"},
      {"Feature: {num_levels: 100000}\n", "num_levels must be from 1 to 64, not 100000"},
      {"F2FTracker: {num_ransac_iterations: 4000000000}\n",
       "num_ransac_iterations must be from 0 to 100000, not 4000000000"},
      {"Initializer: {num_ransac_iterations: 4000000000}\n",
       "num_ransac_iterations must be from 1 to 100000, not 4000000000"},
  };
  for (const auto& c : cases) {
    try {
      vslam::system slam(ConfigOf(std::string(kCamera) + c.extra), a.vocabulary);
      ADD_FAILURE() << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  try {
    vslam::system slam(ConfigOf("Camera: {name: pano, setup: monocular, model: Equirectangular}\nMapping: {}\n"),
                       a.vocabulary);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid camera model: Equirectangular");
  }
  // A depth camera needs a positive depth-map factor; a factor that is not a number is no such factor.
  const std::string depth_camera =
      "Camera: {name: depth, setup: RGBD, model: perspective, color_order: BGR, fps: 10, cols: 640, rows: 480, "
      "fx: 500, fy: 500, cx: 320, cy: 240, k1: 0, k2: 0, p1: 0, p2: 0, k3: 0, focal_x_baseline: 40}\nMapping: {}\n";
  const struct {
    const char *factor, *message;
  } factors[] = {
      {"0", "depthmap_factor must be greater than 0"},
      {"-5000", "depthmap_factor must be greater than 0"},
      {".nan", "depthmap_factor must be a number"},
  };
  for (const auto& f : factors) {
    try {
      vslam::system slam(ConfigOf(depth_camera + "Preprocessing: {depthmap_factor: " + f.factor + "}\n"),
                         a.vocabulary);
      ADD_FAILURE() << f.factor;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), f.message) << f.factor;
    }
  }
  EXPECT_NO_THROW(vslam::system(ConfigOf(depth_camera + "Preprocessing: {depthmap_factor: 5000}\n"), a.vocabulary));
  EXPECT_NO_THROW(vslam::system(ConfigOf(std::string(kCamera) + "System: {map_format: sqlite3}\n"), a.vocabulary));
  // Without a marker detector in this build a marker model is only noted.
  EXPECT_NO_THROW(vslam::system(
      ConfigOf(std::string(kCamera) + "MarkerModel: {type: aruco, max_markers: 4, marker_size: 4, width: 0.2}\n"),
      a.vocabulary));
}

// Images the extractor cannot read, and masks that do not fit them, are refused with no pose and
// leave the tracking as it was; one pixel is tracked as an image without keypoints.
TEST(SlamSystem, ImagesItCannotTrackGiveNoPose) {
  const ClipPlan plan = TurningPlan(4);
  const Assets a = MakeAssets("untrackable-images", plan);
  ASSERT_FALSE(a.vocabulary.empty());
  cv::VideoCapture reader(a.clip);
  cv::Mat first, second;
  ASSERT_TRUE(reader.read(first) && reader.read(second));
  const struct {
    const char* what;
    cv::Mat image, mask;
  } cases[] = {
      {"1 x 1", cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(9)), {}},
      {"100000 x 1", cv::Mat(1, 100000, CV_8UC3, cv::Scalar::all(9)), {}},
      {"16-bit", cv::Mat(kPanoHeight, kPanoWidth, CV_16UC3, cv::Scalar::all(9000)), {}},
      {"float", cv::Mat(kPanoHeight, kPanoWidth, CV_32FC1, cv::Scalar::all(0.5)), {}},
      {"two channels", cv::Mat(kPanoHeight, kPanoWidth, CV_8UC2, cv::Scalar::all(9)), {}},
      {"a mask of another size", second, cv::Mat(10, 10, CV_8UC1, cv::Scalar(255))},
      {"a colour mask", second, cv::Mat(second.size(), CV_8UC3, cv::Scalar::all(255))},
  };
  for (const auto& c : cases) {
    vslam::system slam(ConfigOf(kCamera), a.vocabulary);
    slam.startup(true);
    slam.feed_monocular_frame(first, 0.0);
    std::shared_ptr<Eigen::Matrix4d> pose;
    EXPECT_NO_THROW(pose = slam.feed_monocular_frame(c.image, 0.1, c.mask)) << c.what;
    EXPECT_FALSE(pose) << c.what;
    EXPECT_EQ(slam.get_f2f_rotation(), Eigen::Matrix3d::Identity()) << c.what;
    slam.shutdown();
  }
}

TEST(SlamSystem, EmptyImagesAndTheLifecycle) {
  const Assets a = MakeAssets("lifecycle", TurningPlan(6));
  ASSERT_FALSE(a.vocabulary.empty());
  vslam::system slam(ConfigOf(kCamera), a.vocabulary);
  EXPECT_EQ(slam.get_f2f_rotation(), Eigen::Matrix3d::Identity());
  EXPECT_FALSE(slam.terminate_is_requested());
  slam.startup(false);
  EXPECT_EQ(slam.tracking_state(), 2);
  EXPECT_FALSE(slam.feed_monocular_frame(cv::Mat(), 0.0));
  EXPECT_EQ(slam.get_f2f_rotation(), Eigen::Matrix3d::Identity());
  // A uniform picture has no keypoints and is tracked all the same.
  EXPECT_FALSE(slam.feed_monocular_frame(cv::Mat(kPanoHeight, kPanoWidth, CV_8UC3, cv::Scalar::all(90)), 0.1));
  EXPECT_TRUE(slam.mapping_module_is_active());
  slam.disable_mapping_module();
  EXPECT_FALSE(slam.mapping_module_is_active());
  slam.shutdown();
  // Both calls return at once: the mapping thread has ended.
  slam.save_map_database(a.dir + "map.msg");
  slam.save_frame_trajectory(a.dir + "t.txt", "TUM", {0.0}, {Eigen::Matrix3d::Identity()});
  EXPECT_TRUE(std::filesystem::exists(a.dir + "map.msg"));
  EXPECT_FALSE(slam.terminate_is_requested());
}

// The facade's camera-to-world poses over a clip. After every frame the trajectory export pauses
// the mapping and global-optimisation threads, which waits until the mapping thread has processed
// every queued keyframe: each frame is tracked against the map its predecessors made, whatever the
// threads' timing. Without interruptions the mapping thread's work does not depend on when the
// pause request arrives either.
std::vector<Eigen::Matrix4d> SteppedPoses(const Assets& a) {
  const std::string yaml = std::string(kCamera, std::strstr(kCamera, "Mapping:")) +
                           "Initializer: {use_fixed_seed: true}\nRelocalizer: {use_fixed_seed: true}\n"
                           "LoopDetector: {use_fixed_seed: true}\n"
                           "Mapping: {enable_interruption_of_landmark_generation: false, "
                           "enable_interruption_before_local_BA: false}\n";
  vslam::system slam(ConfigOf(yaml), a.vocabulary);
  slam.startup(true);
  cv::VideoCapture reader(a.clip);
  cv::Mat frame;
  std::vector<Eigen::Matrix4d> poses;
  for (int k = 0; reader.read(frame); ++k) {
    const auto pose = slam.feed_monocular_frame(frame, k / kClipFps);
    poses.push_back(pose ? *pose : Eigen::Matrix4d::Zero());
    slam.save_frame_trajectory(a.dir + "step.txt", "TUM", {k / kClipFps}, {Eigen::Matrix3d::Identity()});
  }
  slam.shutdown();
  EXPECT_FALSE(slam.module_has_failed());
  return poses;
}

TEST(SlamSystem, TwoRunsWithTheFixedSeedGiveTheSameTrajectory) {
  constexpr int kFrames = 60;
  Assets a;
  a.dir = FreshDir("repeat");
  // The black stretch lies past the clip's end: the camera moves all through.
  a.clip = MakeMovingRoomClip(a.dir, kFrames, kFrames + 10, kFrames + 11);
  ASSERT_FALSE(a.clip.empty());
  a.vocabulary = TrainVocabulary(a.dir, a.clip);
  ASSERT_FALSE(a.vocabulary.empty());
  const auto first = SteppedPoses(a);
  const auto second = SteppedPoses(a);
  ASSERT_EQ(first.size(), static_cast<size_t>(kFrames));
  ASSERT_EQ(second.size(), first.size());
  int tracked = 0;
  for (int k = 0; k < kFrames; ++k) {
    tracked += first[k] != Eigen::Matrix4d::Zero();
    EXPECT_TRUE(first[k] == second[k]) << "frame " << k << ": the runs differ by "
                                       << AngleDeg(first[k].block<3, 3>(0, 0), second[k].block<3, 3>(0, 0)) << " deg";
  }
  EXPECT_GT(tracked, kFrames / 2);
}

}  // namespace
}  // namespace slam_stabilizer::slam_test
