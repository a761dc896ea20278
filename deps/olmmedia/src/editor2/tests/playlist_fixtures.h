// Segment playlists for the playlist asset's tests: a recording cut into
// segments by the ffmpeg tool, with each segment's duration as ffprobe gives it.
#pragma once

#include <string>
#include <vector>

#include "editor2/EmPlaylist.h"
#include "repair_oracle.h"

namespace cvn::playlist_testing {

// 30 fps H.264 with B-frames, a key frame every second, 48 kHz AAC: what
// action cameras record.
std::string CameraRecording(int seconds);
// The same picture as HEVC in a mov.
std::string HevcRecording(int seconds);

struct SegmentFile {
  std::string path;
  double durationMs = 0.0;  // the container's
};
// `ffmpeg -f segment -reset_timestamps 1` cuts of the recording, one per
// `seconds`; made once and shared between test processes.
std::vector<SegmentFile> CutSegments(const std::string& recording, int seconds);
// The container's duration, which covers every stream's start and length.
double DurationMs(const std::string& path);

// The inline EmuJson url of the segments.
std::string InlinePlaylist(const std::vector<EmSegment>& segments);

// ffprobe's packets of one file with the video data as the demuxer hands it
// out (Annex B).
struct OraclePacket {
  mp4repair::testing::Packet packet;
  mp4repair::testing::FramePacket annexB;
};
std::vector<OraclePacket> OraclePackets(const std::string& path);

}  // namespace cvn::playlist_testing
