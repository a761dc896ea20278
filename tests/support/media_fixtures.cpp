/*
 * Makes test recordings with the ffmpeg tool, alters them on disk, and measures files by decoding
 * them with ffmpeg or ffprobe. Functions share no state but the files: each starts its own process
 * or opens the file anew. Order matters when damaging a recording: DropIndex cuts everything from
 * the index to the end, so a trailer appended before it goes too.
 */
#include "support/media_fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <cmath>
#include <memory>
#include <string>

#include "app_test_support.h"
#include "extra_info/file_source.h"
#include "extra_info/frame_type.h"
#include "extra_info/io_tool.h"
#include "extra_info/serializer/cpp_pb_serializer.h"
#include "extra_info/serializer/metadata_container.h"

namespace salvora_test {

bool MakeRecording(const QString& path, const QString& video_codec, int width, int height, double seconds,
                   const QString& video_filter) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QStringList args{"-f", "lavfi", "-i",
                   QString("testsrc2=size=%1x%2:rate=30:duration=%3").arg(width).arg(height).arg(seconds),
                   "-f", "lavfi", "-i", QString("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds)};
  if (!video_filter.isEmpty()) args << "-vf" << video_filter;
  // At 30 frames a second, a GOP of 30 puts keyframes at most one second apart: a 3 second
  // recording has 90 frames and at least 3 keyframes.
  args << "-c:v" << video_codec << "-pix_fmt" << "yuv420p" << "-g" << "30" << "-c:a" << "aac" << "-b:a" << "128k";
  // hvc1 marks HEVC whose parameter sets are stored in the sample description, inside the moov
  // box, where ffmpeg would otherwise write hev1. x265 has a log level of its own, hence the extra
  // parameter.
  if (video_codec == "libx265") args << "-tag:v" << "hvc1" << "-x265-params" << "log-level=error";
  // One encoder thread: the bytes must not depend on the machine's cores.
  args << "-threads" << "1" << "-f" << "mp4" << path;
  return RunFfmpeg(args);
}

bool AppendCameraTrailer(const QString& path, const QString& camera_type, const QString& offset) {
  extra_info::MetadataContainer record(std::make_shared<extra_info::CppPbSerializer>());
  record.Set("camera_type", extra_info::MetadataValue(camera_type.toStdString()));
  record.Set("offset", extra_info::MetadataValue(offset.toStdString()));
  std::string payload;
  // Serialized before the file source is made, so a record that fails here leaves the recording as
  // it was.
  if (!record.Serialize(&payload)) return false;
  extra_info::FileSource source(path.toStdString());
  extra_info::IOTool tool(&source);
  return tool.CreateExtraInfo(3) == 0 &&
         tool.AppendFrame(extra_info::FrameTypeMetadata, reinterpret_cast<const uint8_t*>(payload.data()),
                          static_cast<int32_t>(payload.size())) == 0;
}

// Walks the top-level boxes from offset 0, each starting with a 4-byte size, which counts the
// header, and a 4-byte type. With an ftyp of 32 bytes and a free box of 8, the third header is
// read at offset 40.
bool DropIndex(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite)) return false;
  const qint64 size = file.size();
  qint64 offset = 0;
  while (offset + 8 <= size) {
    file.seek(offset);
    const QByteArray header = file.read(16);
    if (header.size() < 8) return false;
    // The size is big-endian: bytes 00 00 01 20 give 288. The quint8 casts keep bytes from 0x80 up
    // from being sign-extended into the higher bits.
    quint64 box = (quint64(quint8(header[0])) << 24) | (quint64(quint8(header[1])) << 16) |
                  (quint64(quint8(header[2])) << 8) | quint64(quint8(header[3]));
    const QByteArray type = header.mid(4, 4);
    // A size of 1 means that the real one follows the type as 64 bits, as for an mdat over 4 GiB.
    if (box == 1 && header.size() == 16) {
      box = 0;
      for (int i = 8; i < 16; ++i) box = (box << 8) | quint8(header[i]);
    }
    if (type == "moov") return file.resize(offset);
    // A size of 0 means the box runs to the end of the file, so none follows it; the other values
    // below 8 are no valid size. Stepping by 0 would loop forever.
    if (box < 8) return false;
    offset += static_cast<qint64>(box);
  }
  return false;
}

QByteArray FileDigest(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  QCryptographicHash hash(QCryptographicHash::Md5);
  hash.addData(&file);
  return hash.result().toHex();
}

// Both tests are needed, since ffmpeg can report a damaged frame, carry on and still exit with 0.
// `errors` may be null, and is left untouched when the process does not finish in time.
bool DecodesCleanly(const QString& path, QString* errors) {
  QProcess process;
  process.start("ffmpeg", {"-v", "error", "-i", path, "-f", "null", "-"});
  if (!process.waitForFinished(120000)) return false;
  const QString text = QString::fromUtf8(process.readAllStandardError()).trimmed();
  if (errors) *errors = text;
  return process.exitCode() == 0 && text.isEmpty();
}

namespace {

// Returns -1 when ffprobe fails, runs past two minutes or prints something other than a number, so
// that a failure is not taken for an empty stream.
int CountDecodedFrames(const QString& path, const QString& stream) {
  QProcess process;
  process.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", stream, "-show_entries",
                            "stream=nb_read_frames", "-of", "default=nokey=1:noprint_wrappers=1", path});
  if (!process.waitForFinished(120000) || process.exitCode() != 0) return -1;
  const QString text = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
  if (text.isEmpty()) return 0;  // no such stream
  bool ok = false;
  const int frames = text.toInt(&ok);
  return ok ? frames : -1;
}

}  // namespace

int CountFrames(const QString& path) { return CountDecodedFrames(path, "v:0"); }

int CountAudioFrames(const QString& path) { return CountDecodedFrames(path, "a:0"); }

double FirstFramePsnr(const QString& picture, const QString& video) {
  const QImage image = QImage(picture).convertToFormat(QImage::Format_RGB888);
  if (image.isNull()) return -1;
  const QString scale =
      QString("scale=%1:%2:flags=area+accurate_rnd+full_chroma_int").arg(image.width()).arg(image.height());
  QProcess process;
  process.start("ffmpeg", {"-v", "error", "-i", video, "-frames:v", "1", "-vf", scale, "-pix_fmt", "rgb24", "-f",
                           "rawvideo", "-"});
  if (!process.waitForFinished(120000) || process.exitCode() != 0) return -1;
  const QByteArray want = process.readAllStandardOutput();
  // ffmpeg's raw rows are packed, while QImage pads its rows to 4 bytes: a picture 5 pixels wide
  // has 15 bytes a row in one and 16 in the other. Hence constScanLine for the image and y *
  // row_bytes for the output.
  const int row_bytes = image.width() * 3;
  if (want.size() != row_bytes * image.height()) return -1;
  double squared = 0;
  for (int y = 0; y < image.height(); ++y) {
    const uchar* row = image.constScanLine(y);
    for (int x = 0; x < row_bytes; ++x) {
      const double d = row[x] - static_cast<uchar>(want[y * row_bytes + x]);
      squared += d * d;
    }
  }
  const double mse = squared / want.size();
  // If every byte is off by 1, the mean squared error is 1 and the result about 48.1 dB; off by 10
  // gives about 28.1. Identical pictures would divide by zero, so they get 99.
  return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

QStringList FrameHashes(const QString& path) {
  QProcess process;
  process.start("ffmpeg", {"-v", "error", "-i", path, "-map", "0:v:0", "-f", "framemd5", "-"});
  if (!process.waitForFinished(120000) || process.exitCode() != 0) return {};
  QStringList hashes;
  for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n')) {
    // Lines starting with # are framemd5's header. The others are comma-separated with the hash
    // last, so timestamps and sizes are left out of the comparison.
    if (line.startsWith('#') || line.trimmed().isEmpty()) continue;
    hashes << line.section(',', -1).trimmed();
  }
  return hashes;
}

}  // namespace salvora_test
