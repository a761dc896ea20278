/*
 * Renders a textured scene through a turning two-lens rig and pipes the raw pictures to ffmpeg,
 * which must be on the PATH, to make recordings whose true camera turns are known.
 * MakeShakenPanoRecording first has EncodeClips write one plain clip, or one per lens, and collect
 * the turns; WriteFiles then wraps each clip into a healthy, a damaged and a reference file. A
 * step that fails gives back empty file names. ZeroMediaStretch works on a finished file: it finds
 * the media payload through MediaData and overwrites part of it in place.
 */
#include "shaken_pano_recording.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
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

// Copied element by element because Eigen stores this matrix by columns and OpenCV by rows; a raw
// memory copy would transpose it, which for a rotation means the opposite turn.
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

// The key-picture interval and B-pictures asked of the encoder.
QString Structure(const ShakenPanoShape& shape) {
  // Zero is passed on and differs from a negative value: the default shape gives "-g 15 -bf 0",
  // which turns B-pictures off, while -1 leaves the option out.
  QString args;
  if (shape.keyInterval >= 0) args += QString(" -g %1").arg(shape.keyInterval);
  if (shape.bFrames >= 0) args += QString(" -bf %1").arg(shape.bFrames);
  return args.trimmed();
}

// The encoder of one stream of the recording: width x height pictures
// piped in, the beeps beside them.
FILE* OpenEncoder(const QString& clip, int width, int height, const ShakenPanoShape& shape) {
  // The sine source has no end of its own, so -t with this length stops the encoder: 60 frames at
  // 30 a second give "2.000000".
  const QString seconds = QString::number(static_cast<double>(shape.frames) / shape.fps, 'f', 6);
  // eval=frame makes the volume expression follow the time t; evaluated once, it would hold one
  // level throughout. The escaped commas belong to the expression and must not end the filter.
  const QString sound = "sine=frequency=1000:sample_rate=48000,volume='if(lt(mod(t\\,0.5)\\,0.1)\\,1\\,0)':eval=frame";
  const QString command =
      QString("ffmpeg -hide_banner -loglevel error -nostdin -y -f rawvideo -pix_fmt bgr24 -s %1x%2 -framerate %3 "
              "-i - -f lavfi -i \"%4\" -c:v libx264 -preset veryfast %5 %6 -pix_fmt yuv420p "
              "-threads %7 -c:a aac -b:a 128k -ac 2 -t %8 %9")
          .arg(width)
          .arg(height)
          .arg(shape.fps)
          .arg(sound)
          .arg(shape.bitRate > 0 ? QString("-b:v %1 -maxrate %1 -bufsize %1").arg(shape.bitRate)
                                 : QString("-crf %1").arg(shape.quality))
          .arg(Structure(shape))
          .arg(shape.encoderThreads)
          .arg(seconds, Quoted(clip));
  return popen(command.toLocal8Bit().constData(), "w");
}

bool Write(FILE* pipe, const cv::Mat& picture) {
  // One lens cut out of a wider frame has gaps between its rows, so it is cloned into packed rows
  // first; ffmpeg reads raw video as an unbroken run of pixels. A 480 x 480 bgr24 half is 691,200
  // bytes.
  const cv::Mat whole = picture.isContinuous() ? picture : picture.clone();
  return std::fwrite(whole.data, whole.total() * whole.elemSize(), 1, pipe) == 1;
}

// The frames, rendered one by one into the encoders' input (one, or one a
// lens: the left half of the rig's frame in the first file), and the beeps.
bool EncodeClips(const std::vector<QString>& clips, const ShakenPanoShape& shape,
                 std::vector<Eigen::Matrix3d>& turns) {
  const auto rig = cvn::stitcher::testing::backToBackRig(shape.side, 41);
  const cv::Mat scene = cvn::stitcher::testing::texturedEquirect(4 * shape.side, 2 * shape.side, 23, shape.grain);
  const cv::Mat rays = cvn::stitcher::testing::dualFisheyeRays(rig);
  const int width = clips.size() == 1 ? rig.frameWidth : rig.frameWidth / 2;
  std::vector<FILE*> pipes;
  for (const QString& clip : clips) pipes.push_back(OpenEncoder(clip, width, rig.frameHeight, shape));
  bool written = std::find(pipes.begin(), pipes.end(), nullptr) == pipes.end();
  for (int k = 0; k < shape.frames && written; ++k) {
    // Stored before the frame is rendered from it, so turns[k] belongs to picture k in every clip.
    turns.push_back(ShakenCameraTurn(k));
    const cv::Mat frame = cvn::stitcher::testing::renderTurnedDualFisheye(scene, rays, ToCv(turns.back()));
    for (size_t i = 0; i < pipes.size() && written; ++i) {
      written = Write(pipes[i], frame(cv::Rect(static_cast<int>(i) * width, 0, width, frame.rows)));
    }
  }
  bool closed = true;
  // pclose stands before `&& closed` so that each opened pipe is closed and its encoder waited for
  // even after an earlier failure. Its status also reveals an encoder that started but failed,
  // which popen cannot tell.
  for (FILE* pipe : pipes) closed = (pipe && pclose(pipe) == 0) && closed;
  return closed && written;
}

// The files of one stream, named as the camera names them with the lens
// tag `tag`, from its plain recording `clip`.
ShakenPanoFiles WriteFiles(const QString& dir, const QString& clip, const QString& tag, const QString& healthyName,
                           int width, int height, const ShakenPanoShape& shape) {
  // Must be built with the same arguments as the rig in EncodeClips, since its offset text goes
  // into the trailer and has to describe the lenses that were rendered.
  const auto rig = cvn::stitcher::testing::backToBackRig(shape.side, 41);
  const QString referenceClip = dir + "/reference-" + QFileInfo(clip).fileName();
  if (!Ffmpeg({"-i", clip, "-t", "0.5", "-c", "copy", referenceClip})) return {};
  CameraRecording camera;
  camera.width = width;
  camera.height = height;
  camera.rate = QString::number(shape.fps);
  camera.camera = "Corvana SOLO X2";
  camera.keys["offset"] = extra_info::MetadataValue(rig.offsetText());
  camera.keys["total_frames"] = Int32Value(shape.frames);
  camera.clip = clip;
  ShakenPanoFiles files;
  files.clip = clip;
  files.healthy = dir + "/" + healthyName;
  files.damaged = dir + "/VID_20240101_120000_" + tag + "_001.cvnv";
  files.reference = dir + "/VID_20240101_115500_" + tag + "_001.cvnv";
  if (!WriteCameraRecording(files.healthy, camera)) return {};
  CameraRecording cut = camera;
  cut.damaged = true;
  if (!WriteCameraRecording(files.damaged, cut)) return {};
  camera.clip = referenceClip;
  if (!WriteCameraRecording(files.reference, camera)) return {};
  return files;
}

// The media data box's payload: [begin, end) in the file.
bool MediaData(QFile& file, int64_t& begin, int64_t& end) {
  int64_t at = 0;
  const int64_t size = file.size();
  while (at + 8 <= size) {
    if (!file.seek(at)) return false;
    const QByteArray head = file.read(16);
    if (head.size() < 8) return false;
    // Reads a big-endian 32-bit number. The cast to uint8_t comes first because a plain char may
    // be signed, and a byte such as 0x80 would then spread ones into the higher bits.
    const auto u32 = [&](int i) {
      return static_cast<uint64_t>(static_cast<uint8_t>(head[i])) << 24 |
             static_cast<uint64_t>(static_cast<uint8_t>(head[i + 1])) << 16 |
             static_cast<uint64_t>(static_cast<uint8_t>(head[i + 2])) << 8 |
             static_cast<uint64_t>(static_cast<uint8_t>(head[i + 3]));
    };
    uint64_t box = u32(0);
    int64_t header = 8;
    // A size of 1 means the real size follows the type as 64 bits, making the header 16 bytes:
    // such an mdat box at offset 32 has its payload begin at 48.
    if (box == 1) {
      if (head.size() < 16) return false;
      box = u32(8) << 32 | u32(12);
      header = 16;
    }
    // A box that runs past the file's end is the media data of a recording
    // cut short.
    const int64_t boxEnd = box == 0 ? size : std::min<int64_t>(size, at + static_cast<int64_t>(box));
    if (head.mid(4, 4) == "mdat") {
      begin = at + header;
      end = boxEnd;
      return end > begin;
    }
    // Tested only after the mdat check, because a size of 0 is valid there and means "to the end
    // of the file". For another box it ends the search, and a size below the header's could not be
    // a step to a next box.
    if (box < static_cast<uint64_t>(header)) return false;
    at = boxEnd;
  }
  return false;
}

}  // namespace

// Depends on k alone, so a test can work out the turn of a frame again. The sines take radians and
// give degrees. Frame 0 is not the identity: heading and pitch are 0, but roll is 1.5 * sin(1.0),
// about 1.26 degrees. The 0.1 * k term adds 3 degrees of heading over 30 frames.
Eigen::Matrix3d ShakenCameraTurn(int k) {
  return About(Eigen::Vector3d::UnitZ(), 3.0 * std::sin(0.21 * k) + 0.1 * k) *
         About(Eigen::Vector3d::UnitY(), 2.0 * std::sin(0.45 * k)) *
         About(Eigen::Vector3d::UnitX(), 1.5 * std::sin(0.31 * k + 1.0));
}

ShakenPanoRecording MakeShakenPanoRecording(const QString& dir, const ShakenPanoShape& shape) {
  ShakenPanoRecording rec;
  QDir().mkpath(dir);
  const int side = shape.side;
  if (!shape.fileALens) {
    const QString clip = dir + "/clip.mp4";
    if (!EncodeClips({clip}, shape, rec.turns)) return {};
    // Assigning through the base replaces only the four file names and keeps the turns that
    // EncodeClips has filled in.
    static_cast<ShakenPanoFiles&>(rec) = WriteFiles(dir, clip, "00", "healthy.mp4", 2 * side, side, shape);
    return rec;
  }
  const QString clips[2] = {dir + "/clip-00.mp4", dir + "/clip-10.mp4"};
  if (!EncodeClips({clips[0], clips[1]}, shape, rec.turns)) return {};
  static_cast<ShakenPanoFiles&>(rec) = WriteFiles(dir, clips[0], "00", "healthy-00.mp4", side, side, shape);
  rec.secondLens = WriteFiles(dir, clips[1], "10", "healthy-10.mp4", side, side, shape);
  if (rec.healthy.isEmpty() || rec.secondLens.healthy.isEmpty()) return {};
  return rec;
}

bool ZeroMediaStretch(const QString& path, double fraction, int64_t bytes) {
  QFile file(path);
  int64_t begin = 0, end = 0;
  if (!file.open(QIODevice::ReadWrite) || !MediaData(file, begin, end)) return false;
  // For a payload of [48, 1048) and a fraction of 0.5 the zeros start at 548. A stretch passing
  // the payload's end is refused before anything is written, and the file keeps its length, so
  // offsets into it still hold.
  const int64_t at = begin + static_cast<int64_t>(fraction * static_cast<double>(end - begin));
  if (bytes <= 0 || at + bytes > end || !file.seek(at)) return false;
  return file.write(QByteArray(static_cast<int>(bytes), '\0')) == bytes;
}

}  // namespace repair::testing
