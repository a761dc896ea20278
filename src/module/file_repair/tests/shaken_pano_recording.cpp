#include "shaken_pano_recording.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <cmath>
#include <cstdio>

#include <opencv2/core.hpp>

#include "dual_fisheye_scene.h"
#include "testing/camera_recording.h"

namespace repair::testing {
namespace {

constexpr double kPi = 3.14159265358979323846;

Eigen::Matrix3d About(const Eigen::Vector3d& axis, double deg) {
  return Eigen::AngleAxisd(deg * kPi / 180.0, axis.normalized()).toRotationMatrix();
}

cv::Matx33d ToCv(const Eigen::Matrix3d& m) {
  cv::Matx33d out;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out(r, c) = m(r, c);
  return out;
}

QString Quoted(const QString& path) { return "'" + path + "'"; }

bool Ffmpeg(const QStringList& args) {
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
  return ffmpeg.waitForFinished(-1) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// The frames, rendered one by one into the encoder's input, and the beeps.
bool EncodeClip(const QString& clip, const ShakenPanoShape& shape, std::vector<Eigen::Matrix3d>& turns) {
  const auto rig = cvn::stitcher::testing::backToBackRig(shape.side, 41);
  const cv::Mat scene = cvn::stitcher::testing::texturedEquirect(4 * shape.side, 2 * shape.side, 23);
  const cv::Mat rays = cvn::stitcher::testing::dualFisheyeRays(rig);
  const QString seconds = QString::number(static_cast<double>(shape.frames) / shape.fps, 'f', 6);
  const QString sound = "sine=frequency=1000:sample_rate=48000,volume='if(lt(mod(t\\,0.5)\\,0.1)\\,1\\,0)':eval=frame";
  const QString command =
      QString("ffmpeg -hide_banner -loglevel error -nostdin -y -f rawvideo -pix_fmt bgr24 -s %1x%2 -framerate %3 "
              "-i - -f lavfi -i \"%4\" -c:v libx264 -preset veryfast %5 -g 15 -bf 0 -pix_fmt yuv420p "
              "-threads %6 -c:a aac -b:a 128k -ac 2 -t %7 %8")
          .arg(rig.frameWidth)
          .arg(rig.frameHeight)
          .arg(shape.fps)
          .arg(sound)
          .arg(shape.bitRate > 0 ? QString("-b:v %1 -maxrate %1 -bufsize %1").arg(shape.bitRate) : QString("-crf 16"))
          .arg(shape.encoderThreads)
          .arg(seconds, Quoted(clip));
  FILE* pipe = popen(command.toLocal8Bit().constData(), "w");
  if (!pipe) return false;
  bool written = true;
  for (int k = 0; k < shape.frames && written; ++k) {
    turns.push_back(ShakenCameraTurn(k));
    const cv::Mat frame = cvn::stitcher::testing::renderTurnedDualFisheye(scene, rays, ToCv(turns.back()));
    written = std::fwrite(frame.data, frame.total() * frame.elemSize(), 1, pipe) == 1;
  }
  return pclose(pipe) == 0 && written;
}

}  // namespace

Eigen::Matrix3d ShakenCameraTurn(int k) {
  return About(Eigen::Vector3d::UnitZ(), 3.0 * std::sin(0.21 * k) + 0.1 * k) *
         About(Eigen::Vector3d::UnitY(), 2.0 * std::sin(0.45 * k)) *
         About(Eigen::Vector3d::UnitX(), 1.5 * std::sin(0.31 * k + 1.0));
}

ShakenPanoRecording MakeShakenPanoRecording(const QString& dir, const ShakenPanoShape& shape) {
  ShakenPanoRecording rec;
  QDir().mkpath(dir);
  const QString clip = dir + "/clip.mp4", referenceClip = dir + "/reference-clip.mp4";
  if (!EncodeClip(clip, shape, rec.turns) ||
      !Ffmpeg({"-i", clip, "-t", "0.5", "-c", "copy", referenceClip})) {
    return {};
  }
  const auto rig = cvn::stitcher::testing::backToBackRig(shape.side, 41);
  CameraRecording camera;
  camera.width = rig.frameWidth;
  camera.height = rig.frameHeight;
  camera.rate = QString::number(shape.fps);
  camera.camera = "Corvana SOLO X2";
  camera.keys["offset"] = extra_info::MetadataValue(rig.offsetText());
  camera.keys["total_frames"] = Int32Value(shape.frames);
  camera.clip = clip;
  const QString healthy = dir + "/healthy.mp4";
  const QString damaged = dir + "/VID_20240101_120000_00_001.cvnv";
  const QString reference = dir + "/VID_20240101_115500_00_001.cvnv";
  if (!WriteCameraRecording(healthy, camera)) return {};
  CameraRecording cut = camera;
  cut.damaged = true;
  if (!WriteCameraRecording(damaged, cut)) return {};
  camera.clip = referenceClip;
  if (!WriteCameraRecording(reference, camera)) return {};
  rec.clip = clip;
  rec.healthy = healthy;
  rec.damaged = damaged;
  rec.reference = reference;
  return rec;
}

}  // namespace repair::testing
