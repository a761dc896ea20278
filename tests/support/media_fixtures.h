// Recordings for the end-to-end tests, made with the ffmpeg tool: healthy
// ones, and damaged ones that lost their index as a recording does when the
// camera stops before it could write it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace salvora_test {

// An MP4 of `seconds` of moving pictures and sound, encoded with `video_codec`
// ("libx264", "libx265") at the given size.
bool MakeRecording(const QString& path, const QString& video_codec, int width, int height, double seconds);
// The recording repeated `times` times into one longer file, without encoding again.
bool LoopRecording(const QString& source, const QString& path, int times);
// Cuts the file before its top-level "moov" box; false when there is none.
bool DropIndex(const QString& path);
// MD5 of a file's bytes.
QByteArray FileDigest(const QString& path);
// The ffmpeg tool decodes every frame of the file without an error message.
bool DecodesCleanly(const QString& path, QString* errors);
// Number of video frames ffprobe counts by decoding.
int CountFrames(const QString& path);

}  // namespace salvora_test
