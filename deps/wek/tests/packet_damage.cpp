/*
 * Byte offsets from ffprobe decide which parts of a copied media file are overwritten with zeros.
 * The public functions hand media::Derived a tag and a callback; the callback looks up packets in
 * the source, edits the bytes read from the copy in memory and writes them back. File length and
 * offsets therefore stay as they were.
 */
#include "packet_damage.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "test_media.h"

namespace wek::testing {

namespace media = cvn::mp4repair::testing;

std::vector<PacketSpan> Packets(const std::string& path, const std::string& stream) {
  std::string output;
  media::Run("ffprobe -v error -select_streams " + stream + " -show_entries packet=pos,size -of compact=p=0 '" +
                 path + "'",
             &output);
  std::vector<PacketSpan> packets;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    PacketSpan span;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '|')) {
      if (field.rfind("pos=", 0) == 0) span.pos = std::stoll(field.substr(4));
      if (field.rfind("size=", 0) == 0) span.size = std::stoi(field.substr(5));
    }
    // Blank lines and empty packets are dropped here, so an index counts the packets kept, not the
    // lines printed.
    if (span.size > 0) packets.push_back(span);
  }
  return packets;
}

namespace {

void Zero(std::vector<uint8_t>& bytes, const PacketSpan& span) {
  // Checked before the fill, because a span past the end would write outside the vector.
  if (span.pos < 0 || span.pos + span.size > static_cast<long long>(bytes.size())) {
    throw std::runtime_error("packet outside the file");
  }
  std::fill_n(bytes.begin() + span.pos, span.size, 0);
}

}  // namespace

std::string WithZeroedPackets(const std::string& source, const std::string& stream, const std::vector<int>& indices) {
  std::ostringstream tag;
  tag << "zeroed " << stream;
  // The indices belong in the tag because the copy is reused: "zeroed v:0 3" and "zeroed v:0 3 4"
  // must not share one.
  for (int index : indices) tag << " " << index;
  return media::Derived(source, tag.str(), [&](const std::string& path) {
    const std::vector<PacketSpan> packets = Packets(source, stream);
    std::vector<uint8_t> bytes = media::ReadBytes(path);
    for (int index : indices) {
      if (index < 0 || index >= static_cast<int>(packets.size())) throw std::runtime_error("no such packet");
      Zero(bytes, packets[static_cast<size_t>(index)]);
    }
    media::WriteBytes(path, bytes);
  });
}

std::string WithZeroedStream(const std::string& source, const std::string& stream) {
  return media::Derived(source, "zeroed stream " + stream, [&](const std::string& path) {
    std::vector<uint8_t> bytes = media::ReadBytes(path);
    for (const PacketSpan& span : Packets(source, stream)) Zero(bytes, span);
    media::WriteBytes(path, bytes);
  });
}

std::string WithZeroedStretch(const std::string& source, double fraction, int bytes) {
  std::ostringstream tag;
  tag << "zeroed stretch " << fraction << " " << bytes;
  return media::Derived(source, tag.str(), [&](const std::string& path) {
    std::vector<uint8_t> data = media::ReadBytes(path);
    const long long from = static_cast<long long>(fraction * static_cast<double>(data.size()));
    const long long to = from + bytes;
    for (const char* stream : {"v:0", "a:0"}) {
      for (const PacketSpan& span : Packets(source, stream)) {
        // Both ranges are half-open. With from 1000 and to 1100, a packet at [900, 1000) stays
        // intact, while one at [1099, 1300) is zeroed whole.
        if (span.pos < to && span.pos + span.size > from) Zero(data, span);
      }
    }
    media::WriteBytes(path, data);
  });
}

}  // namespace wek::testing
