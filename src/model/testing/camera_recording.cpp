/*
 * Makes files laid out like camera recordings: a short clip, encoded by the ffmpeg tool or named
 * by the caller, is copied to the target path and followed by a metadata record and gyro data.
 * WriteCameraRecording drives the steps: EncodedClip supplies the frames, CameraKeys the record,
 * and AppendTrailer writes both trailer frames. Encoded clips are shared between calls and
 * processes through one folder, so they are copied and not changed in place. A failing step ends
 * the work with false and can leave a partly written target behind.
 */
#include "camera_recording.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>
#include <cstring>
#include <vector>

#include "extra_info/file_source.h"
#include "extra_info/frame_type.h"
#include "extra_info/io_tool.h"
#include "extra_info/serializer/cpp_pb_serializer.h"

namespace repair::testing {

namespace {

// Frames of every encoded clip: enough for the container to state an
// average frame rate.
constexpr int kFrames = 4;
// Goes into the bits above the lens type in LegacyOffset's closing field.
constexpr int kLensVersion = 12;

// The clip of one size and rate, encoded into the shared test folder the
// first time it is asked for. Written under a private name and renamed, so
// that test processes running at once never see half a file.
QString EncodedClip(int width, int height, const QString& rate) {
  const QString dir = QString(SALVORA_TEST_TMP) + "/camera-clips";
  QDir().mkpath(dir);
  QString rate_tag = rate;
  rate_tag.replace('/', '-');
  const QString clip = QString("%1/%2x%3@%4.mp4").arg(dir).arg(width).arg(height).arg(rate_tag);
  if (QFileInfo::exists(clip)) return clip;
  const QString part = clip + "." + QUuid::createUuid().toString(QUuid::Id128) + ".mp4";
  const QStringList args{
      "-hide_banner", "-loglevel", "error", "-y",
      "-f", "lavfi", "-i", QString("testsrc2=size=%1x%2:rate=%3").arg(width).arg(height).arg(rate),
      "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000",
      "-frames:v", QString::number(kFrames), "-shortest",
      "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "1",
      "-c:a", "aac", "-b:a", "64k", "-f", "mp4", part};
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", args);
  const bool ok = ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
                  ffmpeg.exitCode() == 0;
  // QFile::rename does not replace an existing file, so when another process has finished the same
  // clip first, this part is dropped and the next statement still finds that clip.
  if (!ok || !QFile::rename(part, clip)) QFile::remove(part);
  return QFileInfo::exists(clip) ? clip : QString();
}

template <typename T>
void Append(std::vector<uint8_t>& out, const T& value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof value);
}

// Gyro records as the cameras write them: a microsecond time, then the
// accelerometer and gyroscope axes as doubles, one record per millisecond.
std::vector<uint8_t> GyroRecords(int count) {
  std::vector<uint8_t> out;
  for (int i = 0; i < count; ++i) {
    Append(out, int64_t{1000} * i);
    for (double axis : {0.01, -0.02, 9.81, 0.001 * i, 0.002, -0.003}) Append(out, axis);
  }
  return out;
}

// The caller's keys are applied last, so they override the values set here. The rate comes from an
// integer division: "30000/1001" gives 29, while "30" has no second part, which counts as 1 and
// gives 30.
extra_info::MetadataMap CameraKeys(const CameraRecording& r) {
  extra_info::MetadataMap keys;
  if (!r.camera.empty()) keys["camera_type"] = extra_info::MetadataValue(r.camera);
  keys["serial_number"] = extra_info::MetadataValue("IXSE42A7Q3K9M1");
  keys["fw_version"] = extra_info::MetadataValue("v1.13.1_build4");
  keys["dimension"] = PairValue(r.width, r.height);
  keys["frame_rate"] = Int32Value(static_cast<int32_t>(r.rate.section('/', 0, 0).toInt() /
                                                       std::max(1, r.rate.section('/', 1, 1).toInt())));
  // The length is passed because the value holds zero bytes; without it the string would end at
  // the first of them.
  keys["first_frame_timestamp"] = extra_info::MetadataValue(std::string("\x40\xe2\x01\0\0\0\0\0", 8));
  keys["total_frames"] = Int32Value(kFrames);
  for (const auto& [key, value] : r.keys) keys[key] = value;
  return keys;
}

// Writes the metadata frame first and the gyro frame after it. The 200 gyro records take 56 bytes
// each, 8 for the time and 6 x 8 for the axes, 11200 in all.
bool AppendTrailer(const QString& path, const extra_info::MetadataMap& keys) {
  std::string payload;
  if (!extra_info::CppPbSerializer().Serialize(&payload, keys)) return false;
  extra_info::FileSource source(path.toStdString());
  extra_info::IOTool tool(&source);
  if (tool.CreateExtraInfo(3) != 0) return false;
  extra_info::FrameInfo frame;
  frame.type = extra_info::FrameTypeMetadata;
  frame.version = 1;  // protobuf
  if (tool.WriteFrame(frame, reinterpret_cast<const uint8_t*>(payload.data()),
                      static_cast<int32_t>(payload.size())) != 0) {
    return false;
  }
  const std::vector<uint8_t> gyro = GyroRecords(200);
  return tool.AppendFrame(3, gyro.data(), static_cast<int32_t>(gyro.size())) == 0;
}

// The clip's bytes before its index box.
bool CopyUpToIndex(const QString& clip, const QString& path) {
  QFile in(clip);
  if (!in.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = in.readAll();
  // A box begins with a four-byte size ahead of its type, so the cut is made four bytes before the
  // name. The check for less than 4 also covers the -1 of a name that is not found.
  const int moov = bytes.lastIndexOf("moov");
  if (moov < 4) return false;
  QFile out(path);
  return out.open(QIODevice::WriteOnly) && out.write(bytes.left(moov - 4)) == moov - 4;
}

}  // namespace

// For two lenses over 5760 x 2880 each half is 2880 wide, so both radii are 1440 and the centres
// lie at 1440 and 4320. With lens type 41 the closing field is 12 * 256 + 41 = 3113; a type above
// 255 would run into the version bits.
std::string LegacyOffset(int lens_count, int width, int height, int lens_type) {
  const int closing = (kLensVersion << 8) | lens_type;
  const auto number = [](double v) { return QString::number(v, 'f', 3).toStdString(); };
  std::string text = std::to_string(lens_count);
  if (lens_count == 1) {
    const double r = std::min(width, height) / 2.0;
    text += "_" + number(width / 2.0) + "_" + number(height / 2.0) + "_" + number(r) +
            "_0.000_0.000_0.000";
  } else {
    const double half = width / 2.0;
    const double r = std::min(half, static_cast<double>(height)) / 2.0;
    text += "_" + number(half / 2.0) + "_" + number(height / 2.0) + "_" + number(r) +
            "_0.000_0.000_0.000";
    text += "_" + number(half * 1.5) + "_" + number(height / 2.0) + "_" + number(r) +
            "_0.000_0.000_180.000";
  }
  return text + "_" + std::to_string(width) + "_" + std::to_string(height) + "_" +
         std::to_string(closing);
}

extra_info::MetadataValue Int32Value(int32_t value) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &value, 4);
  return extra_info::MetadataValue(bytes);
}

extra_info::MetadataValue PairValue(int32_t first, int32_t second) {
  std::string bytes(8, '\0');
  std::memcpy(bytes.data(), &first, 4);
  std::memcpy(bytes.data() + 4, &second, 4);
  return extra_info::MetadataValue(bytes);
}

bool WriteCameraRecording(const QString& path, const CameraRecording& recording) {
  const QString clip =
      recording.clip.isEmpty() ? EncodedClip(recording.width, recording.height, recording.rate) : recording.clip;
  if (clip.isEmpty()) return false;
  QDir().mkpath(QFileInfo(path).absolutePath());
  // QFile::copy refuses to overwrite, so an older file at this path has to go first.
  QFile::remove(path);
  if (recording.damaged) {
    if (!CopyUpToIndex(clip, path)) return false;
  } else if (!QFile::copy(clip, path)) {
    return false;
  }
  // A damaged recording can carry a trailer as well; it then follows the frames directly.
  return !recording.trailer || AppendTrailer(path, CameraKeys(recording));
}

}  // namespace repair::testing
