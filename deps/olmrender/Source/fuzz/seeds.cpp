// Writes the seed corpus of the asset fuzzer into the folder given: trailer
// blocks with metadata, gyro, exposure, time-lapse and time-map frames, and
// lens offset texts of one and two lenses.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "extra_info/io_tool.h"
#include "extra_info/memory_source.h"
#include "extra_info/serializer/cpp_pb_serializer.h"

// Builds each trailer block in memory through IOTool, the metadata frame first and one frame of
// timed records after it, then reads the finished block back and writes it as a seed. The offset
// texts go straight to files. Without a folder argument it returns 1 and writes nothing.
int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  extra_info::MetadataMap values;
  values["offset"] = extra_info::MetadataValue(
      "2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113");
  values["camera_type"] = extra_info::MetadataValue("Corvana SOLO X2");
  const int64_t first = 500;
  values["first_frame_timestamp"] = extra_info::MetadataValue(first);
  std::string metadata;
  extra_info::CppPbSerializer().Serialize(&metadata, values);
  for (int variant = 0; variant < 4; ++variant) {
    extra_info::MemorySource source(nullptr, 0);
    extra_info::IOTool tool(&source);
    tool.CreateExtraInfo(3);
    extra_info::FrameInfo frame{1, 1};
    tool.WriteFrame(frame, reinterpret_cast<const uint8_t*>(metadata.data()),
                    static_cast<int32_t>(metadata.size()));
    std::vector<uint8_t> records;
    for (int64_t t = 0; t < 40; ++t) {
      const int64_t time = t * 100;
      records.insert(records.end(), reinterpret_cast<const uint8_t*>(&time),
                     reinterpret_cast<const uint8_t*>(&time) + 8);
      // Pads the record behind its 8-byte time with bytes of value 1. Variant 0 gets 8 + 48 = 56
      // bytes a record and the others 8 + 8 = 16, so the 40 records come to 2240 or 640 bytes.
      records.resize(records.size() + (variant == 0 ? 48 : 8), 1);
    }
    const uint8_t types[] = {3, 4, 6, 128};
    tool.AppendFrame(types[variant], records.data(), static_cast<int32_t>(records.size()));
    std::vector<uint8_t> block;
    tool.ReadExtraInfo(&block);
    std::ofstream out(dir / ("seed" + std::to_string(variant)), std::ios::binary);
    // One zero byte goes ahead of the block, so the trailer data starts at offset 1 of the seed
    // file.
    out.put(0);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
  }
  const char* offsets[] = {
      "2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113",
      "1_1480_1520_1520_0_0_0_3040_3040_34",
      "2_740_760_760_0_0_180_740_2280_760_0_0_0_3040_1520_19",
      // A radius written with an exponent, a frame of no width.
      "2_740_760_-6-0_0_0_180_7e10_2280_760_01520_1520_0.000_0.000_1801_19",
  };
  for (size_t i = 0; i < sizeof offsets / sizeof offsets[0]; ++i) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    std::ofstream(dir / ("offset" + std::to_string(i)), std::ios::binary) << offsets[i];
  }
  return 0;
}
