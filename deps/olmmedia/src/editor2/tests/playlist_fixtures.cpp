/*
 * Generates recordings with the ffmpeg tool, cuts them into segment files and pairs ffprobe's
 * packets with hashes of their data. A path from CameraRecording or HevcRecording goes to
 * CutSegments, which leaves a folder beside the recording and returns its files in time order with
 * measured durations. OraclePackets reads any such file and gives the reference that a reader's
 * output can be compared with.
 */
#include "playlist_fixtures.h"

#include <algorithm>
#include <dirent.h>
#include <map>
#include <stdexcept>

#include "test_media.h"

namespace cvn::playlist_testing {

namespace mt = cvn::mp4repair::testing;

// Both sources are endless, so -t sets the length. A fixed GOP of 30 at 30 fps with scene cuts off
// puts key frames at whole seconds, where a stream copy can be cut.
std::string CameraRecording(int seconds) {
  return mt::Media("-f lavfi -i testsrc2=size=320x240:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 "
                   "-t " + std::to_string(seconds) +
                       " -c:v libx264 -bf 2 -g 30 -keyint_min 30 -sc_threshold 0 -pix_fmt yuv420p "
                       "-c:a aac -b:a 64k",
                   "mp4");
}

std::string HevcRecording(int seconds) {
  return mt::Media("-f lavfi -i testsrc2=size=320x240:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 "
                   "-t " + std::to_string(seconds) +
                       " -c:v libx265 -x265-params log-level=none:bframes=3:keyint=30:min-keyint=30:"
                       "open-gop=0:scenecut=0 -tag:v hvc1 -c:a aac",
                   "mov");
}

double DurationMs(const std::string& path) {
  std::string output;
  mt::Run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'",
          &output);
  // stod ignores the trailing newline and throws when ffprobe printed no number; "2.5" gives
  // 2500.0.
  return std::stod(output) * 1000.0;
}

std::vector<SegmentFile> CutSegments(const std::string& recording, int seconds) {
  const std::string tag = "segments" + std::to_string(seconds);
  const std::string folder = recording + "." + tag;
  // Segments reuse the recording's extension, from which ffmpeg picks the container. For "a.mp4"
  // and 2 seconds the folder is "a.mp4.segments2".
  const std::string extension = recording.substr(recording.rfind('.'));
  // The derived copy only serves as the lock and the mark that the folder is made.
  mt::Derived(recording, tag, [&](const std::string&) {
    // Cutting into a partial folder and renaming it last means the final name appears just after
    // ffmpeg succeeded. Removing both folders first clears an interrupted run and keeps mv from
    // moving into an existing folder.
    const std::string partial = folder + ".part";
    const std::string command =
        "rm -rf '" + partial + "' '" + folder + "' && mkdir -p '" + partial +
        "' && ffmpeg -nostdin -v error -i '" + recording + "' -map 0 -c copy -f segment -segment_time " +
        std::to_string(seconds) + " -reset_timestamps 1 '" + partial + "/seg%03d" + extension + "' && mv '" +
        partial + "' '" + folder + "'";
    if (mt::Run(command + " 2>&1") != 0) throw std::runtime_error("segmenting failed: " + command);
  });
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    closedir(dir);
  }
  // readdir gives no set order; the zero-padded names sort by time up to seg999.
  std::sort(names.begin(), names.end());
  std::vector<SegmentFile> segments;
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    segments.push_back({path, DurationMs(path)});
  }
  return segments;
}

std::string InlinePlaylist(const std::vector<EmSegment>& segments) {
  return EmuJsonSerializer().SerializeToMemory(segments, false);
}

std::vector<OraclePacket> OraclePackets(const std::string& path) {
  const std::vector<mt::Packet> packets = mt::Packets(path);
  // The Annex B filter is chosen from the first stream's codec, so the video stream has to come
  // first in the file.
  const auto hashes = mt::FrameMd5(path, mt::StreamCodecs(path).front() == "hevc" ? "hevc_mp4toannexb"
                                                                                 : "h264_mp4toannexb");
  std::map<int, size_t> perStream;
  std::vector<OraclePacket> out;
  for (const mt::Packet& packet : packets) {
    // Streams are interleaved, so a counter per stream, starting at 0, pairs the nth packet of a
    // stream with its nth hash. at() throws if a hash is absent.
    out.push_back({packet, hashes.at(packet.stream).at(perStream[packet.stream]++)});
  }
  return out;
}

}  // namespace cvn::playlist_testing
