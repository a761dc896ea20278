#include "support/media_fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "app_test_support.h"

namespace salvora_test {

bool MakeRecording(const QString& path, const QString& video_codec, int width, int height, double seconds) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QStringList args{"-f", "lavfi", "-i",
                   QString("testsrc2=size=%1x%2:rate=30:duration=%3").arg(width).arg(height).arg(seconds),
                   "-f", "lavfi", "-i", QString("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds),
                   "-c:v", video_codec, "-pix_fmt", "yuv420p", "-g", "30", "-c:a", "aac", "-b:a", "128k"};
  if (video_codec == "libx265") args << "-tag:v" << "hvc1" << "-x265-params" << "log-level=error";
  args << "-f" << "mp4" << path;
  return RunFfmpeg(args);
}

bool LoopRecording(const QString& source, const QString& path, int times) {
  return RunFfmpeg({"-stream_loop", QString::number(times - 1), "-i", source, "-c", "copy", "-f", "mp4", path});
}

bool DropIndex(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite)) return false;
  const qint64 size = file.size();
  qint64 offset = 0;
  while (offset + 8 <= size) {
    file.seek(offset);
    const QByteArray header = file.read(16);
    if (header.size() < 8) return false;
    quint64 box = (quint64(quint8(header[0])) << 24) | (quint64(quint8(header[1])) << 16) |
                  (quint64(quint8(header[2])) << 8) | quint64(quint8(header[3]));
    const QByteArray type = header.mid(4, 4);
    if (box == 1 && header.size() == 16) {
      box = 0;
      for (int i = 8; i < 16; ++i) box = (box << 8) | quint8(header[i]);
    }
    if (type == "moov") return file.resize(offset);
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

bool DecodesCleanly(const QString& path, QString* errors) {
  QProcess process;
  process.start("ffmpeg", {"-v", "error", "-i", path, "-f", "null", "-"});
  if (!process.waitForFinished(120000)) return false;
  const QString text = QString::fromUtf8(process.readAllStandardError()).trimmed();
  if (errors) *errors = text;
  return process.exitCode() == 0 && text.isEmpty();
}

int CountFrames(const QString& path) {
  QProcess process;
  process.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=nb_read_frames", "-of", "default=nokey=1:noprint_wrappers=1", path});
  if (!process.waitForFinished(120000)) return -1;
  bool ok = false;
  const int frames = QString::fromUtf8(process.readAllStandardOutput()).trimmed().toInt(&ok);
  return ok ? frames : -1;
}

}  // namespace salvora_test
