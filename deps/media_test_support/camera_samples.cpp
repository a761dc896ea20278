/*
 * Builds telemetry and sample entries byte by byte from the arguments alone, so equal arguments
 * give equal bytes. Klv makes one record, Nest wraps finished records as the payload of another,
 * and TelemetrySample sets two such device records one after the other. PlainSampleEntry puts a
 * bare entry into an stsd box, and TimecodeEntry builds on it.
 */
#include "camera_samples.h"

namespace cvn::mp4repair::testing {

namespace {

// Motion readings of one second: `count` triples of 16-bit values.
Bytes Readings(uint32_t second, uint32_t salt, uint32_t count) {
  Bytes b;
  // The mask keeps each reading non-negative when read as a signed 16-bit value.
  for (uint32_t i = 0; i < count * 3; ++i) Put16(b, (second * 7919 + i * 31 + salt) & 0x7fff);
  return b;
}

}  // namespace

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}

Bytes Klv(const char* key, char type, uint32_t item_size, uint32_t count, const Bytes& payload) {
  Bytes b = Text(std::string(key, 4));
  b.push_back(uint8_t(type));
  b.push_back(uint8_t(item_size));
  // The count leaves out the padding: "Accelerometer" states 13 but takes 24 bytes, 8 of header,
  // 13 of text and 3 zeros.
  Put16(b, count);
  b.insert(b.end(), payload.begin(), payload.end());
  while (b.size() % 4 != 0) b.push_back(0);
  return b;
}

Bytes Nest(const char* key, std::initializer_list<Bytes> children) {
  const Bytes payload = Concat(children);
  // Items of one byte make the count the payload's length, which has to fit the 16 bits Put16
  // stores.
  return Klv(key, 0, 1, uint32_t(payload.size()), payload);
}

Bytes TelemetrySample(uint32_t second, uint32_t readings) {
  Bytes scale;
  Put16(scale, 418);
  Bytes stamp;
  Put32(stamp, second * 200);
  Bytes id1, id2;
  Put32(id1, 1);
  Put32(id2, 2);
  Bytes position;
  // 18 positions of five 32-bit values: the 18 items of 20 bytes stated in the GPS5 record.
  for (uint32_t i = 0; i < 18 * 5; ++i) Put32(position, 0x1a2b0000 + second * 97 + i);
  return Concat({
      Nest("DEVC", {Klv("DVID", 'L', 4, 1, id1), Klv("DVNM", 'c', 1, 6, Text("Camera")),
                    Nest("STRM", {Klv("STNM", 'c', 1, 13, Text("Accelerometer")),
                                  Klv("SIUN", 'c', 4, 1, Text("m/s2")),
                                  Klv("SCAL", 's', 2, 1, scale), Klv("TSMP", 'L', 4, 1, stamp),
                                  Klv("ACCL", 's', 6, readings, Readings(second, 1, readings))}),
                    Nest("STRM", {Klv("STNM", 'c', 1, 9, Text("Gyroscope")),
                                  Klv("SCAL", 's', 2, 1, scale),
                                  Klv("GYRO", 's', 6, readings, Readings(second, 2, readings))})}),
      Nest("DEVC", {Klv("DVID", 'L', 4, 1, id2), Klv("DVNM", 'c', 1, 3, Text("GPS")),
                    Nest("STRM", {Klv("GPS5", 'l', 20, 18, position)})}),
  });
}

Bytes PlainSampleEntry(const char* fourcc, const Bytes& extra) {
  return MakeBox("stsd", Concat({Words({0, 1}),
                                 MakeBox(fourcc, Concat({Bytes(6, 0), Bytes{0, 1}, extra}))}));
}

Bytes TimecodeEntry() {
  return PlainSampleEntry("tmcd", Concat({Words({0, 0, 25, 1}), Bytes{25, 0}}));
}

}  // namespace cvn::mp4repair::testing
