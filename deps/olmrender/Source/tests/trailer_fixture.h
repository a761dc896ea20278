// Files carrying a camera metadata trailer, written with the trailer library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extra_info/serializer/metadata_serializer.h"

namespace olmrender::testing {

struct TrailerContents {
  extra_info::MetadataMap values;
  bool json = false;          // metadata frame version 2 (JSON) instead of 1 (protobuf)
  int blockVersion = 3;
  std::vector<uint8_t> gyro;  // payload of frame 3, none when empty
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> frames;  // further frames
};

// The camera's metadata as a version-3 protobuf trailer: offset, camera,
// dimensions and first frame time, like a dual-lens camera writes them.
TrailerContents CameraTrailer();

// Appends the trailer to the file (created when missing); false on failure.
bool AppendTrailer(const std::string& path, const TrailerContents& contents);

// 56-byte gyro records (time, accelerometer, gyroscope) from time `first`,
// `step` apart.
std::vector<uint8_t> GyroRecords(int count, int64_t first, int64_t step);
std::vector<uint8_t> RawGyroRecords(int count, uint64_t first, uint64_t step);

// A fresh path in the test folder.
std::string TestPath(const std::string& name);

template <typename... T>
extra_info::MetadataValue Words(T... words) {
  std::string bytes;
  (bytes.append(reinterpret_cast<const char*>(&words), sizeof(words)), ...);
  return extra_info::MetadataValue(bytes);
}

}  // namespace olmrender::testing
