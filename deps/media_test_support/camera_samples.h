// Sample bytes of the tracks cameras write beside their video and sound:
// telemetry of key-length-value records and the sample entries of tracks no
// decoder reads.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "box_bytes.h"

namespace cvn::mp4repair::testing {

void Put16(Bytes& b, uint32_t v);
Bytes Text(const std::string& text);

// One key-length-value record: a four-character key, a type, the size of one
// item and their count; the payload padded to whole words.
Bytes Klv(const char* key, char type, uint32_t item_size, uint32_t count, const Bytes& payload);
Bytes Nest(const char* key, std::initializer_list<Bytes> children);

// One second of telemetry: motion sensors (`readings` triples each) and the
// position receiver, each a device record of key-length-value records.
Bytes TelemetrySample(uint32_t second, uint32_t readings);

// A sample entry of a track whose samples no decoder reads.
Bytes PlainSampleEntry(const char* fourcc, const Bytes& extra = {});
// The sample entry of a timecode track at 25 pictures a second.
Bytes TimecodeEntry();

}  // namespace cvn::mp4repair::testing
