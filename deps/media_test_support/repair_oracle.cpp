/*
 * Reads facts about a media file for tests to compare, in two ways. Most functions run ffprobe or
 * ffmpeg through Run, capture the text and return it whole or parsed, some with Split cutting it
 * into fields. SampleTableCounts and MovieSeconds instead read the boxes' bytes themselves, so
 * they report what the tables state rather than what a demuxer makes of them. The functions share
 * no state; a call runs its tool or reads the file anew.
 */
#include "repair_oracle.h"

#include <algorithm>
#include <climits>
#include <sstream>

#include "test_media.h"

namespace cvn::mp4repair::testing {

namespace {

// Each character of separators splits by itself, and empty parts are dropped, so a comma followed
// by several blanks counts as one break.
std::vector<std::string> Split(const std::string& text, const std::string& separators) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    if (separators.find(c) != std::string::npos) {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

}  // namespace

std::vector<Packet> Packets(const std::string& path) {
  std::string output;
  Run("ffprobe -v error -show_entries packet=stream_index,pos,size,pts,dts,duration,flags,data_hash "
      "-show_data_hash md5 -of compact=p=0 '" + path + "'",
      &output);
  std::vector<Packet> packets;
  for (const std::string& field : Split(output, "|\n")) {
    const size_t equals = field.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = field.substr(0, equals);
    const std::string value = field.substr(equals + 1);
    // ffprobe prints stream_index first among a packet's fields, so that key opens a new entry and
    // the fields after it fill the last one.
    if (key == "stream_index") {
      packets.emplace_back();
      packets.back().stream = std::stoi(value);
    } else if (packets.empty()) {
      continue;
    } else if (key == "pos") {
      // A missing position becomes -1 and a missing time INT64_MIN, since 0 is a real value for
      // both; a missing duration becomes 0.
      packets.back().pos = value == "N/A" ? -1 : std::stoll(value);
    } else if (key == "pts" || key == "dts") {
      (key == "pts" ? packets.back().pts : packets.back().dts) =
          value == "N/A" ? INT64_MIN : std::stoll(value);
    } else if (key == "size") {
      packets.back().size = std::stoll(value);
    } else if (key == "duration") {
      packets.back().duration = value == "N/A" ? 0 : std::stoll(value);
    } else if (key == "flags") {
      packets.back().key = !value.empty() && value[0] == 'K';
    } else if (key == "data_hash") {
      packets.back().hash = value;
    }
  }
  return packets;
}

std::map<int, std::vector<Packet>> PacketsByStream(const std::string& path) {
  std::map<int, std::vector<Packet>> streams;
  for (const Packet& packet : Packets(path)) streams[packet.stream].push_back(packet);
  return streams;
}

std::vector<std::vector<FramePacket>> FrameMd5(const std::string& path, const std::string& videoBsf) {
  std::string output;
  const std::string bsf = videoBsf.empty() ? "" : " -bsf:v " + videoBsf;
  Run("ffmpeg -nostdin -v error -i '" + path + "' -map 0 -c copy" + bsf + " -f framemd5 -", &output);
  std::vector<std::vector<FramePacket>> streams;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    // A line reads stream, dts, pts, duration, size, hash, so fields 4 and 5 are the size and the
    // hash. With -c copy the hash covers the coded packet, after the bitstream filter if one is
    // given.
    const std::vector<std::string> fields = Split(line, ", ");
    if (fields.size() < 6) continue;
    const size_t stream = std::stoul(fields[0]);
    if (streams.size() <= stream) streams.resize(stream + 1);
    streams[stream].push_back({std::stoi(fields[4]), fields[5]});
  }
  return streams;
}

std::string DecodeErrors(const std::string& path) {
  std::string output;
  // The null output writes no media, so what is captured is the error text, empty when ffmpeg
  // reports none.
  Run("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1", &output);
  return output;
}

std::string AudioDecodeErrors(const std::string& path) {
  std::string output;
  Run("ffmpeg -nostdin -v error -i '" + path + "' -map 0:a:0 -f null - 2>&1", &output);
  return output;
}

std::vector<std::string> DecodedAudioFrames(const std::string& path) {
  std::string output;
  Run("ffmpeg -nostdin -v error -i '" + path +
          "' -map 0:a:0 -c:a pcm_s16le -f framemd5 - 2>/dev/null",
      &output);
  std::vector<std::string> frames;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    // The text after the last comma is the hash of the decoded 16-bit samples, not of the coded
    // packet.
    const size_t comma = line.rfind(',');
    if (comma != std::string::npos) frames.push_back(line.substr(comma + 1));
  }
  return frames;
}

std::vector<uint8_t> StreamData(const std::string& path, int stream) {
  std::string output;
  Run("ffmpeg -nostdin -v error -i '" + path + "' -map 0:" + std::to_string(stream) +
          " -c copy -f data - 2>/dev/null",
      &output);
  return std::vector<uint8_t>(output.begin(), output.end());
}

std::string ProbeErrors(const std::string& path) {
  // The order of the redirections matters: stderr is first sent to the captured stdout, then
  // stdout is dropped. Reversed, both would be lost.
  std::string output;
  Run("ffprobe -v error -show_entries packet=pos -of csv '" + path + "' 2>&1 >/dev/null", &output);
  return output;
}

std::vector<TableCounts> SampleTableCounts(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  auto u32 = [&bytes](int64_t p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | bytes[size_t(p + i)];
    return v;
  };
  std::vector<TableCounts> counts;
  const auto moov = ChildBoxes(bytes, nullptr, "moov");
  if (moov.empty()) return counts;
  for (const Box& trak : ChildBoxes(bytes, &moov[0], "trak")) {
    TableCounts c;
    Box box = trak;
    for (const char* type : {"mdia", "minf", "stbl"}) {
      const auto child = ChildBoxes(bytes, &box, type);
      // A track missing one of these boxes empties the whole result, including the tracks already
      // counted.
      if (child.empty()) return {};
      box = child[0];
      if (box.type == "mdia") {
        const auto mdhd = ChildBoxes(bytes, &box, "mdhd");
        if (!mdhd.empty()) {
          // Offsets of a version-0 box: 8 bytes of header, 4 of version and flags, 8 of two times,
          // then the timescale at 20 and the duration at 24.
          c.timescale = u32(mdhd[0].offset + 20);
          c.duration = u32(mdhd[0].offset + 24);
        }
      }
    }
    const auto table = [&](const char* type) {
      const auto found = ChildBoxes(bytes, &box, type);
      return found.empty() ? Box{} : found[0];
    };
    const Box stts = table("stts");
    for (uint32_t i = 0; stts.size && i < u32(stts.offset + 12); ++i)
      c.stts += u32(stts.offset + 16 + 8 * i);
    const Box stsz = table("stsz");
    if (stsz.size) c.stsz = u32(stsz.offset + 16);
    Box offsets = table("stco");
    if (!offsets.size) offsets = table("co64");
    if (offsets.size) c.chunks = u32(offsets.offset + 12);
    const Box stsc = table("stsc");
    const uint32_t entries = stsc.size ? u32(stsc.offset + 12) : 0;
    for (uint32_t i = 0; i < entries; ++i) {
      const int64_t first = u32(stsc.offset + 16 + 12 * i);
      // An entry holds up to the next one's first chunk, the last entry through the final chunk,
      // so c.chunks must be read before this. With 3 chunks, entries (1, 2) and (3, 1) give 2 * 2
      // + 1 * 1 = 5 samples.
      const int64_t last = i + 1 < entries ? u32(stsc.offset + 16 + 12 * (i + 1)) : c.chunks + 1;
      c.chunked += std::max<int64_t>(last - first, 0) * u32(stsc.offset + 20 + 12 * i);
    }
    counts.push_back(c);
  }
  return counts;
}

double MovieSeconds(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  const auto moov = ChildBoxes(bytes, nullptr, "moov");
  if (moov.empty()) return -1;
  const auto mvhd = ChildBoxes(bytes, &moov[0], "mvhd");
  if (mvhd.empty()) return -1;
  auto u32 = [&bytes](int64_t p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | bytes[size_t(p + i)];
    return v;
  };
  const uint32_t timescale = u32(mvhd[0].offset + 20);
  // A zero timescale gives -1, like a missing box; a duration of 3000 at 1000 gives 3.0.
  return timescale ? double(u32(mvhd[0].offset + 24)) / timescale : -1;
}

std::vector<std::string> StreamCodecs(const std::string& path) {
  std::string output;
  Run("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + path + "'", &output);
  return Split(output, "\n");
}

}  // namespace cvn::mp4repair::testing
