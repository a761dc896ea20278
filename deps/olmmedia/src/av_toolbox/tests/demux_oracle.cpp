/*
 * Turns the text output of ffprobe and ffmpeg into packet lists per stream. ProbePackets reads
 * times, sizes, flags and positions; OraclePackets starts from that list and lays the sizes and
 * hashes of a framemd5 run over it, pairing the n-th line of a stream with its n-th packet. A tool
 * that fails ends in an exception, not in an empty list.
 */
#include "demux_oracle.h"

#include <openssl/md5.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "test_media.h"

namespace cvn::testing {
namespace {

using cvn::mp4repair::testing::Run;

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(line);
  std::string part;
  while (std::getline(in, part, separator)) {
    // The columns of framemd5 are padded with spaces, which would otherwise stay in front of the
    // numbers and hashes.
    const size_t first = part.find_first_not_of(' ');
    parts.push_back(first == std::string::npos ? "" : part.substr(first));
  }
  return parts;
}

int64_t Number(const std::string& text) {
  // INT64_MIN is the value of AV_NOPTS_VALUE, so a time the tool does not know equals that of an
  // untimed packet.
  return text == "N/A" || text.empty() ? INT64_MIN : std::stoll(text);
}

}  // namespace

std::string Md5Hex(const uint8_t* data, size_t size) {
  unsigned char digest[MD5_DIGEST_LENGTH];
  MD5(data, size, digest);
  char hex[2 * MD5_DIGEST_LENGTH + 1];
  // Each call writes two digits and a terminator, which the next pair overwrites; the last one
  // fills the extra byte.
  for (int i = 0; i < MD5_DIGEST_LENGTH; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

std::map<int, std::vector<OraclePacket>> ProbePackets(const std::string& path) {
  std::string text;
  if (Run("ffprobe -v error -show_entries packet=stream_index,pts,dts,duration,size,flags,pos -of csv=p=0 '" +
              path + "'",
          &text) != 0) {
    throw std::runtime_error("ffprobe failed on " + path);
  }
  std::map<int, std::vector<OraclePacket>> packets;
  std::stringstream lines(text);
  std::string line;
  // Field order follows the order ffprobe keeps for packets.
  while (std::getline(lines, line)) {
    const std::vector<std::string> f = Split(line, ',');
    if (f.size() < 7) continue;
    OraclePacket p;
    p.stream = static_cast<int>(Number(f[0]));
    p.pts = Number(f[1]);
    p.dts = Number(f[2]);
    p.duration = Number(f[3]);
    p.size = static_cast<int>(Number(f[4]));
    p.pos = Number(f[5]);
    p.key = !f[6].empty() && f[6][0] == 'K';
    packets[p.stream].push_back(p);
  }
  return packets;
}

std::map<int, std::vector<OraclePacket>> OraclePackets(const std::string& path,
                                                       const std::string& videoBsf) {
  std::map<int, std::vector<OraclePacket>> packets = ProbePackets(path);
  std::string text;
  const std::string bsf = videoBsf.empty() ? "" : " -bsf:v " + videoBsf;
  if (Run("ffmpeg -nostdin -v error -i '" + path + "' -map 0 -c copy" + bsf + " -f framemd5 -",
          &text) != 0) {
    throw std::runtime_error("ffmpeg framemd5 failed on " + path);
  }
  std::map<int, size_t> next;
  std::stringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = Split(line, ',');
    if (f.size() < 6) continue;
    const int stream = static_cast<int>(Number(f[0]));
    auto& list = packets[stream];
    const size_t i = next[stream]++;
    // More hash lines than packets is an error; fewer would leave md5 empty in the rest.
    if (i >= list.size()) throw std::runtime_error("framemd5 and ffprobe disagree on " + path);
    // A filter may change the packet's length, so the filtered size replaces ffprobe's.
    list[i].size = static_cast<int>(Number(f[4]));
    list[i].md5 = f[5];
  }
  return packets;
}

}  // namespace cvn::testing
