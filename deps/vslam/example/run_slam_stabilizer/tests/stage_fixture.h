// Fixtures of the stage tests: an equirectangular clip made by the ffmpeg
// tool, a trajectory of known turns, and frames read back as BGR.
#pragma once

#include <Eigen/Geometry>
#include <opencv2/core.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace slam_stabilizer::test {

constexpr int kWidth = 512;
constexpr int kHeight = 256;
constexpr int kFrames = 12;
constexpr double kFps = 10;

inline std::string TempDir(const std::string& name) {
  const auto dir = std::filesystem::path(SALVORA_TEST_TMP) / "slam-stab" / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string() + "/";
}

inline int Ffmpeg(const std::string& args) {
  return std::system(("ffmpeg -nostdin -v error -y " + args).c_str());
}

// A smooth moving pattern, nearly lossless, with a sine track when asked.
inline std::string MakeClip(const std::string& dir, bool withAudio, const std::string& extra = "") {
  const std::string path = dir + "clip.mp4";
  std::string args = "-f lavfi -i \"testsrc2=s=512x256:r=10,gblur=sigma=1.5\" ";
  if (withAudio) args += "-f lavfi -i \"sine=frequency=440:sample_rate=48000\" ";
  args += "-frames:v " + std::to_string(kFrames) + " -c:v libx264 -qp 0 -pix_fmt yuv444p -threads 1 ";
  if (withAudio) args += "-c:a aac -t 1.2 ";
  args += extra + " '" + path + "'";
  return Ffmpeg(args) == 0 ? path : "";
}

// The ffmpeg tool's yaw, pitch and roll (degrees) as the camera orientation
// whose inverse turns the frame the same way.
inline Eigen::Quaterniond FromYawPitchRoll(double yaw, double pitch, double roll) {
  const double d = M_PI / 180;
  return Eigen::Quaterniond(Eigen::AngleAxisd(-roll * d, Eigen::Vector3d::UnitZ())) *
         Eigen::Quaterniond(Eigen::AngleAxisd(-pitch * d, Eigen::Vector3d::UnitX())) *
         Eigen::Quaterniond(Eigen::AngleAxisd(-yaw * d, Eigen::Vector3d::UnitY()));
}

struct Turn {
  double yaw, pitch, roll;
};

// Frame j's turn; the yaw sweeps the picture across the seam.
inline Turn TurnOf(int j) { return {40.0 + 23.0 * j, -4.0 * j, 3.0 * j - 10}; }

// Lines for frames 0 … 8 except the lost frame 4: frame 4 takes frame 3's
// turn, frames 9 … 11 lie past the last line (the GPU re-render holds frame
// 8's turn for them, the CPU re-render writes them unturned).
inline int LineOfFrame(int j) { return j == 4 ? 3 : std::min(j, 8); }
inline bool PastTheTrajectory(int j) { return j > 8; }

inline void WriteTrajectory(const std::string& path) {
  std::ofstream out(path);
  out.precision(15);
  for (int j = 0; j <= 8; ++j) {
    if (j == 4) continue;
    const Turn t = TurnOf(j);
    const Eigen::Quaterniond q = FromYawPitchRoll(t.yaw, t.pitch, t.roll);
    out << j / kFps << ' ' << q.x() << ' ' << q.y() << ' ' << q.z() << ' ' << q.w() << '\n';
  }
}

inline std::vector<cv::Mat> ReadRaw(const std::string& path, int count) {
  std::ifstream in(path, std::ios::binary);
  std::vector<cv::Mat> frames;
  for (int i = 0; i < count; ++i) {
    cv::Mat m(kHeight, kWidth, CV_8UC3);
    if (!in.read(reinterpret_cast<char*>(m.data), m.total() * m.elemSize())) break;
    frames.push_back(m);
  }
  return frames;
}

// Every frame of a video decoded by the ffmpeg tool, through an optional filter.
inline std::vector<cv::Mat> Decode(const std::string& video, const std::string& filter, const std::string& dir) {
  const std::string raw = dir + "decoded.raw";
  const std::string vf = filter.empty() ? "" : "-vf \"" + filter + "\" ";
  if (Ffmpeg("-i '" + video + "' " + vf + "-f rawvideo -pix_fmt bgr24 '" + raw + "'") != 0) return {};
  return ReadRaw(raw, 1000);
}

// The ffmpeg oracle: each frame turned by the v360 filter with its line's
// yaw, pitch and roll as options. (The filter's run-time commands compose
// onto the rotation it holds, so absolute per-frame turns go in as options.)
// With heldPastEnd false, the frames past the last line come out as read.
inline std::vector<cv::Mat> OracleFrames(const std::string& clip, const std::string& dir, bool heldPastEnd = true) {
  std::vector<cv::Mat> frames;
  for (int j = 0; j < kFrames; ++j) {
    const Turn t = TurnOf(LineOfFrame(j));
    const double yaw = std::remainder(t.yaw, 360.0);
    std::string filter = "select=eq(n\\," + std::to_string(j) + ")";
    if (heldPastEnd || !PastTheTrajectory(j)) {
      filter += ",v360=e:e:yaw=" + std::to_string(yaw) + ":pitch=" + std::to_string(t.pitch) +
                ":roll=" + std::to_string(t.roll);
    }
    const std::vector<cv::Mat> one = Decode(clip, filter, dir);
    if (one.empty()) return {};
    frames.push_back(one.front());
  }
  return frames;
}

// PSNR over the columns at least margin away from the left and right edges.
inline double PsnrAwayFromSeam(const cv::Mat& a, const cv::Mat& b, int margin) {
  const cv::Rect roi(margin, 0, a.cols - 2 * margin, a.rows);
  return cv::PSNR(a(roi), b(roi));
}

// The largest difference between the mean levels of matching columns: a
// darkened column stands out from the oracle's.
inline double WorstColumnDifference(const cv::Mat& a, const cv::Mat& b) {
  double worst = 0;
  for (int c = 0; c < a.cols; ++c) {
    const double ma = cv::mean(a.col(c))[0] + cv::mean(a.col(c))[1] + cv::mean(a.col(c))[2];
    const double mb = cv::mean(b.col(c))[0] + cv::mean(b.col(c))[1] + cv::mean(b.col(c))[2];
    worst = std::max(worst, std::fabs(ma - mb) / 3);
  }
  return worst;
}

}  // namespace slam_stabilizer::test
