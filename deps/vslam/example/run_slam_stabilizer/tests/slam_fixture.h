// Fixtures of the SLAM driver tests: a textured room seen from its middle as
// an equirectangular picture, turned frame by frame by ffmpeg's v360 filter
// through run-time commands (each a turn of the picture as it stands), a
// vocabulary trained on the clip and a SLAM configuration.
#pragma once

#include <Eigen/Geometry>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cv_io/image_io.h"
#include "cv_io/video_capture.h"
#include "equirect_room_renderer.h"
#include "vocabulary_trainer.h"
#include "vslam/feature/orb_extractor.h"
#include "vslam/feature/orb_params.h"
#include "vslam/config.h"
#include "vslam/system.h"

namespace slam_stabilizer::slam_test {

constexpr int kPanoWidth = 960;
constexpr int kPanoHeight = 480;
constexpr double kClipFps = 10;

inline std::string FreshDir(const std::string& name) {
  const auto dir = std::filesystem::path(SALVORA_TEST_TMP) / "slam-driver" / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string() + "/";
}

inline Eigen::Matrix3d About(const Eigen::Vector3d& axis, double deg) {
  return Eigen::AngleAxisd(deg * M_PI / 180.0, axis).toRotationMatrix();
}

inline double AngleDeg(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b) {
  return Eigen::AngleAxisd(a.transpose() * b).angle() * 180.0 / M_PI;
}

// One v360 command: the picture turned by degrees about one of its axes.
struct PictureTurn {
  char axis = 'y';  // 'y' yaw, 'p' pitch, 'r' roll
  double degrees = 0;
  // The frame-pair rotation it makes: current bearing = R * previous bearing.
  Eigen::Matrix3d Rotation() const {
    const Eigen::Vector3d axisVector = axis == 'y' ? Eigen::Vector3d::UnitY()
                                       : axis == 'p' ? Eigen::Vector3d::UnitX()
                                                     : Eigen::Vector3d::UnitZ();
    return About(axisVector, -degrees);
  }
  const char* Option() const { return axis == 'y' ? "yaw" : axis == 'p' ? "pitch" : "roll"; }
};

struct ClipPlan {
  int frames = 30;
  // Turn of frame k against frame k − 1 (index 0 unused); none when shorter.
  std::vector<PictureTurn> turns;
  // Frames drawn black, first and last (inclusive); none when first < 0.
  int blackFirst = -1, blackLast = -1;
  Eigen::Matrix3d StepOf(int k) const {
    return k > 0 && k < static_cast<int>(turns.size()) ? turns[k].Rotation() : Eigen::Matrix3d::Identity();
  }
  // Frame k's camera orientation (camera to world) with frame 0 as the world.
  Eigen::Matrix3d OrientationOf(int k) const {
    Eigen::Matrix3d q = Eigen::Matrix3d::Identity();
    for (int j = 1; j <= k; ++j) q = q * StepOf(j).transpose();
    return q;
  }
};

inline int Ffmpeg(const std::string& args) {
  return std::system(("ffmpeg -nostdin -v error -y " + args).c_str());
}

inline std::string RoomPanorama(const std::string& dir) {
  const vslam::test::equirect_room_renderer room(Eigen::Vector3d(4.0, 2.5, 5.0), 11);
  const cv::Mat grey =
      room.render(Eigen::Matrix3d::Identity(), Eigen::Vector3d(0.2, 0.1, -0.4), kPanoWidth, kPanoHeight);
  cv::Mat bgr;
  cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
  const std::string path = dir + "room.png";
  cvio::imwrite(path, bgr);
  return path;
}

// The room clip of the plan (10 fps unless told), H.264 of high quality; "" on failure.
inline std::string MakeRoomClip(const std::string& dir, const ClipPlan& plan, const std::string& name = "clip.mp4",
                                const std::string& extraOutput = "", double fps = kClipFps) {
  const std::string pano = RoomPanorama(dir);
  const std::string commands = dir + name + ".cmd";
  {
    std::ofstream out(commands);
    for (int k = 1; k < static_cast<int>(plan.turns.size()) && k < plan.frames; ++k) {
      if (plan.turns[k].degrees == 0) continue;
      out << (k - 0.5) / fps << " v360 " << plan.turns[k].Option() << ' ' << plan.turns[k].degrees << ";\n";
    }
  }
  std::string filter = "sendcmd=f='" + commands + "',v360=e:e:interp=cubic";
  if (plan.blackFirst >= 0) {
    filter += ",drawbox=c=black:t=fill:enable='between(n\\," + std::to_string(plan.blackFirst) + "\\," +
              std::to_string(plan.blackLast) + ")'";
  }
  const std::string path = dir + name;
  const std::string args = "-loop 1 -framerate " + std::to_string(fps) + " -i '" + pano + "' -vf \"" + filter + ",format=yuv420p\" -frames:v " +
                           std::to_string(plan.frames) + " -c:v libx264 -crf 12 -threads 1 " + extraOutput + " '" + path + "'";
  return Ffmpeg(args) == 0 ? path : "";
}

// A camera turning and moving through the room (parallax for SLAM to map),
// frame k at world-to-camera rotation MovingRotation(k).
inline Eigen::Matrix3d MovingRotation(int k) {
  return About(Eigen::Vector3d::UnitY(), 0.8 * k) * About(Eigen::Vector3d::UnitX(), 3.0 * std::sin(0.1 * k));
}
inline Eigen::Vector3d MovingCentre(int k) { return {0.02 * k, 0.01 * std::sin(0.15 * k), 0.5 - 0.01 * k}; }

// The camera's place in frame k of a clip that holds still from frame
// holdFirst to frame holdLast.
inline int MovingStep(int k, int holdFirst, int holdLast) {
  return k < holdFirst ? k : k <= holdLast ? holdFirst : k - (holdLast - holdFirst);
}

// The moving room clip, with the frames first … last drawn black while the
// camera holds still from the frame before them to the frame after them.
inline std::string MakeMovingRoomClip(const std::string& dir, int frames, int blackFirst, int blackLast) {
  const vslam::test::equirect_room_renderer room(Eigen::Vector3d(4.0, 2.5, 5.0), 11);
  for (int k = 0; k < frames; ++k) {
    const int step = MovingStep(k, blackFirst - 1, blackLast + 1);
    cv::Mat grey = room.render(MovingRotation(step), MovingCentre(step), kPanoWidth, kPanoHeight);
    if (k >= blackFirst && k <= blackLast) grey.setTo(0);
    char name[32];
    std::snprintf(name, sizeof name, "f%03d.png", k);
    cvio::imwrite(dir + name, grey);
  }
  const std::string path = dir + "moving.mp4";
  const std::string args = "-framerate 10 -i '" + dir + "f%03d.png' -vf format=yuv420p -c:v libx264 -crf 12 -threads 1 '" +
                           path + "'";
  return Ffmpeg(args) == 0 ? path : "";
}

// A vocabulary of the ORB features of a few frames of the clip.
inline std::string TrainVocabulary(const std::string& dir, const std::string& clip) {
  vslam::feature::orb_params params("orb", 1.2f, 8, 20, 7);
  vslam::feature::orb_extractor extractor(&params, 800, {});
  cvio::VideoCapture reader(clip);
  std::vector<cv::Mat> descriptors;
  cv::Mat frame, grey;
  for (int k = 0; reader.read(frame); ++k) {
    if (k % 5 != 0) continue;
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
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

// The turn between consecutive frames of a video in degrees, as the SLAM
// system's frame-to-frame rotation tracker measures it.
inline std::vector<double> FrameTurnsDeg(const std::string& video, const std::string& vocabulary) {
  cvio::VideoCapture reader(video);
  const std::string camera = "Camera: {name: pano, setup: monocular, model: equirectangular, color_order: BGR, fps: 10, "
                             "cols: " + std::to_string(static_cast<int>(reader.get(cv::CAP_PROP_FRAME_WIDTH))) +
                             ", rows: " + std::to_string(static_cast<int>(reader.get(cv::CAP_PROP_FRAME_HEIGHT))) +
                             "}\nMapping: {}\n";
  vslam::system slam(std::make_shared<vslam::config>(YAML::Load(camera), ""), vocabulary);
  slam.startup(true);
  std::vector<double> turns;
  cv::Mat frame;
  for (int k = 0; reader.read(frame); ++k) {
    slam.feed_monocular_frame(frame, k / kClipFps);
    if (k > 0) turns.push_back(Eigen::AngleAxisd(slam.get_f2f_rotation()).angle() * 180.0 / M_PI);
  }
  slam.shutdown();
  return turns;
}

// How alike the middles of the first frame of a and the last frame of b are
// (PSNR in dB): a stabilised clip ends on the view it began with.
inline double FirstToLastPsnr(const std::string& a, const std::string& b) {
  cvio::VideoCapture ra(a), rb(b);
  cv::Mat first, last, frame;
  ra.read(first);
  while (rb.read(frame)) last = frame.clone();
  if (first.empty() || last.empty() || first.size() != last.size()) return 0;
  const cv::Rect middle(first.cols / 8, first.rows / 6, first.cols * 3 / 4, first.rows * 2 / 3);
  return cv::PSNR(first(middle), last(middle));
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A monocular equirectangular configuration with fixed seeds; the driver
// fills in the camera's fps, cols and rows.
inline std::string WriteSlamConfig(const std::string& dir, const std::string& extra = "") {
  const std::string path = dir + "slam.yaml";
  std::ofstream out(path);
  out << "# shared by every run\n"
         "Camera:\n  name: pano\n  setup: monocular\n  model: equirectangular\n  color_order: BGR\n"
         "  fps: 1\n  cols: 1\n  rows: 1\n"
         "Feature:\n  name: orb\n  scale_factor: 1.2\n  num_levels: 8\n  ini_fast_threshold: 20\n"
         "  min_fast_threshold: 7\n"
         "Preprocessing:\n  min_size: 800\n"
         "Initializer:\n  use_fixed_seed: true\n"
         "Relocalizer:\n  use_fixed_seed: true\n"
         "Mapping:\n  baseline_dist_thr_ratio: 0.02\n"
      << extra;
  return path;
}

// Yaw, pitch and roll turns of a few degrees, one per frame.
inline ClipPlan TurningPlan(int frames) {
  ClipPlan plan;
  plan.frames = frames;
  plan.turns.resize(frames);
  const char axes[] = {'y', 'p', 'r'};
  for (int k = 1; k < frames; ++k) plan.turns[k] = {axes[k % 3], (k % 2 ? 1.0 : -1.0) * (1.0 + 0.25 * (k % 5))};
  return plan;
}

// A clip of the plan, a vocabulary trained on it and a configuration, in a fresh folder.
struct Assets {
  std::string dir, clip, vocabulary, config;
};

inline Assets MakeAssets(const std::string& name, const ClipPlan& plan) {
  Assets a;
  a.dir = FreshDir(name);
  a.clip = MakeRoomClip(a.dir, plan);
  a.vocabulary = a.clip.empty() ? "" : TrainVocabulary(a.dir, a.clip);
  a.config = WriteSlamConfig(a.dir);
  return a;
}

}  // namespace slam_stabilizer::slam_test
