// Recordings for the end-to-end tests, made with the ffmpeg tool: healthy
// ones, and damaged ones that lost their index as a recording does when the
// camera stops before it could write it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace salvora_test {

// An MP4 of `seconds` of moving pictures and sound, encoded with `video_codec`
// ("libx264", "libx265") at the given size; `video_filter` (an ffmpeg filter
// chain) changes the pictures, as the two lenses of one camera see different ones.
bool MakeRecording(const QString& path, const QString& video_codec, int width, int height, double seconds,
                   const QString& video_filter = QString());
// Appends the camera's metadata trailer (camera type and lens offset), as the
// camera writes it after the boxes of every recording.
bool AppendCameraTrailer(const QString& path, const QString& camera_type, const QString& offset);
// Cuts the file before its top-level "moov" box; false when there is none.
bool DropIndex(const QString& path);
// MD5 of a file's bytes.
QByteArray FileDigest(const QString& path);
// The ffmpeg tool decodes every frame of the file without an error message.
bool DecodesCleanly(const QString& path, QString* errors);
// Number of video frames ffprobe counts by decoding.
int CountFrames(const QString& path);
// Number of frames of the first audio stream ffprobe counts by decoding; 0
// without sound, -1 when ffprobe fails.
int CountAudioFrames(const QString& path);
// How close a picture is to ffmpeg's first frame of `video` scaled to the
// picture's size, in dB (PSNR of 8-bit RGB); -1 when either cannot be read.
double FirstFramePsnr(const QString& picture, const QString& video);
// The MD5 of every decoded picture of the first video stream, in order.
QStringList FrameHashes(const QString& path);

}  // namespace salvora_test
