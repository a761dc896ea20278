// The fixed head of a cut-scene cache file; one encoded packet follows it.
#pragma once

#include <cstdint>

namespace cvn {

constexpr int32_t kCutsceneCacheVersion = 2;

#pragma pack(push, 1)
struct CutsceneCacheHead {
  int32_t version = kCutsceneCacheVersion;
  int32_t width = 0;
  int32_t height = 0;
  uint8_t isFullRange = 0;
  int32_t fileLength = 0;  // the head and the payload
  uint8_t extradata[1024] = {};
  int32_t extradataSize = 0;
  int32_t colorSpace = 0;  // AVColorSpace of the frame
};
#pragma pack(pop)

static_assert(sizeof(CutsceneCacheHead) == 1049, "the cache head is 1049 packed bytes");

}  // namespace cvn
