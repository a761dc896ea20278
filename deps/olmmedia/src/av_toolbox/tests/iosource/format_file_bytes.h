// Builds format-parse cache files byte by byte from the layout's tables, so
// tests can compare the writer's output and feed the reader hostile files.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace iosource_test {

constexpr char kUrl1[] = "http://127.0.0.1:8080/cam/VID_0001.mp4";
constexpr char kUrl1Base64[] = "aHR0cDovLzEyNy4wLjAuMTo4MDgwL2NhbS9WSURfMDAwMS5tcDQ=";
constexpr char kUrl1Md5[] = "6a2a8b186be2702756d33a62a1749c95";
constexpr char kUrl2Md5[] = "549c3315deeb07555fb8045bf22d1677";

struct FileBlock {
  int64_t offset;
  std::vector<uint8_t> bytes;
  int64_t claimedSize = -1;  // -1: the real size
};

inline void PutLE(std::vector<uint8_t>* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The JSON head as the library writes it with an indent of one blank.
inline std::string FormatJson(int64_t createTime, const std::string& filesize,
                              const std::string& hashKey, const std::string& seekable,
                              const std::string& base64Uri) {
  return "{\n \"createTime\": " + std::to_string(createTime) + ",\n \"filesize\": " + filesize +
         ",\n \"hashKey\": \"" + hashKey + "\",\n \"seekable\": " + seekable +
         ",\n \"uri\": \"" + base64Uri + "\\u0000\"\n}";
}

struct FormatFile {
  int32_t version = 4;
  std::string json;
  int64_t jsonLength = -1;  // -1: the real length
  int64_t count = -1;       // -1: the number of blocks
  std::vector<FileBlock> blocks;
  std::vector<uint8_t> tail;

  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> out;
    PutLE(&out, 0, 8);
    PutLE(&out, static_cast<uint32_t>(version), 4);
    PutLE(&out, static_cast<uint32_t>(jsonLength >= 0 || jsonLength < -1 ? jsonLength
                                                                          : json.size()),
          4);
    PutLE(&out, static_cast<uint32_t>(count != -1 ? count : blocks.size()), 4);
    out.insert(out.end(), json.begin(), json.end());
    for (const FileBlock& b : blocks) {
      PutLE(&out, static_cast<uint64_t>(b.offset), 8);
      PutLE(&out, static_cast<uint32_t>(b.claimedSize != -1 ? b.claimedSize : b.bytes.size()), 4);
      out.insert(out.end(), b.bytes.begin(), b.bytes.end());
    }
    out.insert(out.end(), tail.begin(), tail.end());
    FixCrc(&out);
    return out;
  }

  static void FixCrc(std::vector<uint8_t>* file) {
    const uint32_t crc = crc32(0, file->data() + 8, static_cast<uInt>(file->size() - 8));
    for (int i = 0; i < 8; ++i) (*file)[i] = i < 4 ? static_cast<uint8_t>(crc >> (8 * i)) : 0;
  }
};

}  // namespace iosource_test
