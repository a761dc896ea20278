// What the ffmpeg tools see in a file: the oracle of the repair engine's and
// the media toolbox's tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cvn::mp4repair::testing {

struct Packet {
  int stream = 0;
  int64_t pos = 0;
  int64_t size = 0;
  int64_t pts = 0;
  int64_t dts = 0;
  int64_t duration = 0;
  bool key = false;
  std::string hash;  // "MD5:" and the digest in hexadecimal
};

// Every packet of a file in demuxing order, with an MD5 of its data.
std::vector<Packet> Packets(const std::string& path);
// The same, per stream index.
std::map<int, std::vector<Packet>> PacketsByStream(const std::string& path);

// Per stream, the size and MD5 of every packet as
// `ffmpeg -i F -map 0 -c copy [-bsf:v <bsf>] -f framemd5 -` writes them.
struct FramePacket {
  int size = 0;
  std::string md5;  // hexadecimal digest
};
std::vector<std::vector<FramePacket>> FrameMd5(const std::string& path, const std::string& videoBsf);

// What `ffmpeg -v error` reports while decoding every stream of the file.
std::string DecodeErrors(const std::string& path);

// What `ffmpeg -v error` reports while decoding the first audio stream.
std::string AudioDecodeErrors(const std::string& path);
// The MD5 of every decoded frame of the first audio stream, in order.
std::vector<std::string> DecodedAudioFrames(const std::string& path);

// The concatenated data of one stream's packets.
std::vector<uint8_t> StreamData(const std::string& path, int stream);

// Codec names of the file's streams, in order.
std::vector<std::string> StreamCodecs(const std::string& path);

// What `ffprobe -v error` reports while reading every packet of the file.
std::string ProbeErrors(const std::string& path);

// The samples each trak's tables count, in trak order.
struct TableCounts {
  int64_t stts = 0;     // sum of the time-to-sample runs
  int64_t stsz = 0;     // sample size entries
  int64_t chunked = 0;  // samples the sample-to-chunk table gives the chunks
  int64_t chunks = 0;
  int64_t duration = 0;  // of the media header, in the media time scale
  int64_t timescale = 0;
};
std::vector<TableCounts> SampleTableCounts(const std::string& path);

// The movie header's duration in seconds.
double MovieSeconds(const std::string& path);

}  // namespace cvn::mp4repair::testing
