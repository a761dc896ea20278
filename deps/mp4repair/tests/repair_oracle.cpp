/*
 * Asks ffprobe and ffmpeg what a file holds and turns their printed answers into values that tests
 * can compare. Each query builds a command line, lets Run collect its output and parses or returns
 * that text; nothing is kept between calls. The result of Run is not looked at here, so a command
 * that prints nothing shows up as an empty result.
 */
#include "repair_oracle.h"

#include <climits>
#include <sstream>

#include "test_media.h"

namespace cvn::mp4repair::testing {

namespace {

// Any single character of separators ends a part, and empty parts are dropped: "a|b\n\nc" split at
// "|\n" gives a, b and c.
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
  // The last part has no separator behind it when the text doesn't end in one.
  if (!current.empty()) parts.push_back(current);
  return parts;
}

}  // namespace

// Lines and fields are split in one go, so packet borders are lost; a stream_index field opens the
// next packet and the fields after it fill that one. This relies on ffprobe printing stream_index
// first.
std::vector<Packet> Packets(const std::string& path) {
  std::string output;
  Run("ffprobe -v error -show_entries packet=stream_index,pos,size,pts,dts,data_hash "
      "-show_data_hash md5 -of compact=p=0 '" + path + "'",
      &output);
  std::vector<Packet> packets;
  for (const std::string& field : Split(output, "|\n")) {
    const size_t equals = field.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = field.substr(0, equals);
    const std::string value = field.substr(equals + 1);
    if (key == "stream_index") {
      packets.emplace_back();
      packets.back().stream = std::stoi(value);
    } else if (packets.empty()) {
      continue;
    } else if (key == "pos") {
      // -1 can't be a real position. Timestamps can be negative, so a missing one is marked with
      // INT64_MIN instead.
      packets.back().pos = value == "N/A" ? -1 : std::stoll(value);
    } else if (key == "pts" || key == "dts") {
      (key == "pts" ? packets.back().pts : packets.back().dts) =
          value == "N/A" ? INT64_MIN : std::stoll(value);
    } else if (key == "size") {
      packets.back().size = std::stoll(value);
    } else if (key == "data_hash") {
      packets.back().hash = value;
    }
  }
  return packets;
}

std::string DecodeErrors(const std::string& path) {
  std::string output;
  // Decodes the file and discards the result; 2>&1 brings the error messages into the captured
  // text, so an empty string means none was reported.
  Run("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1", &output);
  return output;
}

std::vector<uint8_t> StreamData(const std::string& path, int stream) {
  std::string output;
  // Copies the packets' bytes undecoded and without a container. Messages are thrown away, and
  // stream counts across all of the file's streams, not within one type.
  Run("ffmpeg -nostdin -v error -i '" + path + "' -map 0:" + std::to_string(stream) +
          " -c copy -f data - 2>/dev/null",
      &output);
  return std::vector<uint8_t>(output.begin(), output.end());
}

std::vector<std::string> StreamCodecs(const std::string& path) {
  std::string output;
  Run("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + path + "'", &output);
  return Split(output, "\n");
}

}  // namespace cvn::mp4repair::testing
