// What the ffmpeg tools say about a file's packets: the oracle of the
// demuxer tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cvn::testing {

struct OraclePacket {
  int stream = 0;
  int64_t pts = 0;
  int64_t dts = 0;
  int64_t duration = 0;
  int size = 0;
  std::string md5;  // from framemd5
  bool key = false;  // from ffprobe
  int64_t pos = -1;  // from ffprobe
};

// Per stream, the packets in file order: hashes from
// `ffmpeg -i F -c copy -bsf:v <annexb> -f framemd5 -`, flags and positions
// from `ffprobe -show_packets`.
std::map<int, std::vector<OraclePacket>> OraclePackets(const std::string& path,
                                                       const std::string& videoBsf);

// ffprobe's packets only (pts, dts, duration, size, key, pos), for any file.
std::map<int, std::vector<OraclePacket>> ProbePackets(const std::string& path);

std::string Md5Hex(const uint8_t* data, size_t size);

}  // namespace cvn::testing
