// Writes a small seed corpus for one of the fuzzers into the folder given:
// seeds <corpus folder>. The blocks and records are made with the library's writers.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "extra_info/io_tool.h"
#include "extra_info/memory_source.h"
#include "extra_info/serializer/base64.h"
#include "extra_info/serializer/cpp_json_serializer.h"
#include "extra_info/serializer/cpp_pb_serializer.h"
#include "extra_info/serializer/metadata_keys.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace extra_info;

// Repeatable filler, so the corpus is the same on each run: seed 1 gives 1, 14, 27 and so on,
// wrapping at 256.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + i * 13);
  return out;
}

// Joins the raw bytes of its arguments in the machine's byte order with no padding between them.
// The argument types therefore set the layout: two int32_t make 8 bytes and three double literals
// make 24, so changing a literal's type changes the record.
template <typename... T>
MetadataValue Words(T... words) {
  std::string bytes;
  (bytes.append(reinterpret_cast<const char*>(&words), sizeof(words)), ...);
  return MetadataValue(bytes);
}

// Mixes text values with packed numbers so that the seed covers several kinds of field, a negative
// number among them.
std::string PbMetadata() {
  MetadataMap values;
  values.emplace(kKeySerialNumber, MetadataValue("SN0001"));
  values.emplace(kKeyCameraType, MetadataValue("Corvana X"));
  values.emplace(kKeyOffset, MetadataValue("2_1_2_3_4_5_6_7_8_9_10_11_12_3008_1504_7"));
  values.emplace(kKeyDimension, Words(int32_t{5760}, int32_t{2880}));
  values.emplace(kKeyFrameRate, Words(int32_t{30}));
  values.emplace(kKeyFilter, MetadataValue("vivid"));
  values.emplace(kKeyEuler, Words(0.1, 0.2, 0.3));
  values.emplace(kKeyGpsSources, Words(int32_t{1}, int32_t{2}));
  values.emplace(kKeyWindowCropInfo, Words(1u, 2u, 3u, 4u, int32_t{-5}, int32_t{6}));
  values.emplace(kKeyGyroDelayTime, Words(12.5));
  values.emplace(kKeyFileGroupInfoIdentify, MetadataValue("group"));
  std::string out;
  CppPbSerializer().Serialize(&out, values);
  return out;
}

// Uses a partly different set of keys from the protobuf seed, with a one-byte flag and a record
// that mixes an int64_t with doubles.
std::string JsonMetadata() {
  MetadataMap values;
  values.emplace(kKeyFileType, MetadataValue("video"));
  values.emplace(kKeySerialNumber, MetadataValue("SN0002"));
  values.emplace(kKeyCreationTime, Words(int64_t{1700000000}));
  values.emplace(kKeyGps, Words(22.5, 113.9, 40.0));
  values.emplace(kKeyGyro, Words(int64_t{0}, 0.0, 0.0, 1.0, 0.1, 0.2, 0.3));
  values.emplace(kKeyRmPurple, Words(uint8_t{1}));
  values.emplace(kKeyEuler, Words(1.0, 2.0, 3.0));
  std::string out;
  CppJsonSerializer().Serialize(&out, values);
  return out;
}

std::string GyroFrame() {
  std::vector<GyroRecord> records;
  // Four records, stamped 1000, 1002, 1004 and 1006; only one of the last three values varies.
  for (int i = 0; i < 4; ++i) records.push_back({1000 + 2 * i, 0.0, 0.0, 1.0, 0.01 * i, 0.0, 0.0});
  std::string out;
  CppPbSerializer().SerializeGyro(records, 1000, 1, &out);
  return out;
}

// Builds a fixed-layout record by writing at byte offsets into a zeroed string. The size must be
// at least 142, since the serial text of a short record ends there; the callers use 150 and 192.
std::string CompactRecord(size_t size) {
  std::string record(size, '\0');
  const uint16_t values[2] = {3008, 1504};
  std::memcpy(&record[16], values, 4);
  record[20] = 7;
  record[24] = 2;
  for (int i = 0; i < 12; ++i) {
    const int32_t thousandths = 1500 + 1000 * i;
    // Six numbers go to offset 32 and on, the other six to offset 64 and on: i = 7 is written at
    // 32 + 32 + 4 = 68 with the value 8500.
    std::memcpy(&record[32 + 32 * (i / 6) + 4 * (i % 6)], &thousandths, 4);
  }
  // The size picks the layout: 192 puts the text at 160, and 150 puts it at 136.
  std::memcpy(&record[size > 160 ? 160 : 136], "SERIAL", 6);
  return record;
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Builds one complete file in memory: filler content, then the metadata block, written through the
// library's own tool. The version decides the form of the payloads.
Bytes Block(int version, bool withGyro) {
  MemorySource source(Pattern(64, 1).data(), 64);
  IOTool tool(&source);
  tool.CreateExtraInfo(version);
  const std::string metadata = version == 3 ? PbMetadata() : JsonMetadata();
  // The second number follows the form of the metadata: 1 for protobuf, 2 for JSON.
  FrameInfo frame{1, static_cast<uint8_t>(version == 3 ? 1 : 2)};
  tool.WriteFrame(frame, reinterpret_cast<const uint8_t*>(metadata.data()),
                  static_cast<int32_t>(metadata.size()));
  if (withGyro) {
    // Version 3 gets 560 raw bytes, ten records of 56, while other versions get the serialized
    // gyro message.
    const std::string gyro = version == 3 ? std::string(56 * 10, '\x01') : GyroFrame();
    FrameInfo gyroFrame{3, 1};
    tool.WriteFrame(gyroFrame, reinterpret_cast<const uint8_t*>(gyro.data()),
                    static_cast<int32_t>(gyro.size()));
  }
  if (version == 3) {
    const Bytes exposure = Pattern(16 * 5, 3), timestamps = Pattern(8 * 5, 4);
    tool.AppendFrame(4, exposure.data(), static_cast<int32_t>(exposure.size()));
    tool.AppendFrame(6, timestamps.data(), static_cast<int32_t>(timestamps.size()));
  }
  uint8_t* bytes = nullptr;
  int32_t length = 0;
  source.CopyBuffer(&bytes, &length);
  Bytes out(bytes, bytes + length);
  // CopyBuffer hands over an array that this function has to free, so its bytes are copied out
  // first.
  delete[] bytes;
  return out;
}

// Makes 20 seeds: four block variants and a damaged one, each with four different leading bytes.
std::vector<Bytes> TrailerSeeds() {
  std::vector<Bytes> files = {Block(3, true), Block(3, false), Block(2, true), Block(2, false)};
  Bytes brokenFooter = files[0];
  // Flips a single bit 76 bytes before the end, so this file differs from the first in one byte
  // only.
  brokenFooter[brokenFooter.size() - 72 - 4] ^= 0x40;
  files.push_back(brokenFooter);
  std::vector<Bytes> seeds;
  for (const Bytes& file : files) {
    for (uint8_t edit = 0; edit < 4; ++edit) {
      // The low two bits hold the edit and the rest the seed's running number. For the second file
      // and edit 2, six seeds exist already, so the byte is 2 + 24 = 26. The largest is 3 + 76 =
      // 79, which fits.
      Bytes seed = {static_cast<uint8_t>(edit + 4 * seeds.size())};
      seed.insert(seed.end(), file.begin(), file.end());
      seeds.push_back(seed);
    }
  }
  return seeds;
}

// One seed for each record form, with the compact record in both sizes and the offset both as
// plain text and in Base64.
std::vector<Bytes> MetadataSeeds() {
  const std::string offset = "2_1_2_3_4_5_6_7_8_9_10_11_12_3008_1504_7";
  return {ToBytes(PbMetadata()),
          ToBytes(JsonMetadata()),
          ToBytes(GyroFrame()),
          ToBytes(CompactRecord(150)),
          ToBytes(CompactRecord(192)),
          ToBytes(offset),
          ToBytes(Base64Encode(reinterpret_cast<const uint8_t*>(offset.data()), offset.size()))};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " <corpus folder>\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
#ifdef EXTRA_INFO_TRAILER_SEEDS
  // The choice is made at compile time, so each fuzzer needs its own build of this program.
  const std::vector<Bytes> seeds = TrailerSeeds();
#else
  const std::vector<Bytes> seeds = MetadataSeeds();
#endif
  for (size_t i = 0; i < seeds.size(); ++i) {
    // Names depend only on the position, so a second run into the same folder replaces these files
    // instead of adding more.
    const auto path = folder / ("seed-" + std::to_string(i));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
  }
  return 0;
}
