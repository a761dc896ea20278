// In-memory description of a metadata block and of its frames.
#pragma once

#include <cstdint>
#include <vector>

namespace extra_info {

enum EExtraInfoVersion { Version2 = 2, Version3 = 3 };

struct FrameInfo {
  uint8_t type = 0;
  uint8_t version = 0;
  int32_t offset = 0;  // payload position relative to the block start
  int32_t size = 0;    // payload bytes
};

struct ExtraInfoHeader {
  int32_t version = 0;
  int64_t offset = 0;  // file position of the block start
  int32_t size = 0;    // block bytes, tail included
  std::vector<FrameInfo> frames;  // ascending offsets; frames written later at the end
};

}  // namespace extra_info
