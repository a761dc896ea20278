// The seek of the cached sources: it moves only the logical position; the
// real source is moved by the next read that reaches it.
#pragma once

#include <cstdint>
#include <string>

namespace cvn {

struct CachedSeek {
  int64_t result = 0;     // the new position, the size, or a negative error
  bool moved = false;     // position and whence are to be taken
  int64_t position = 0;
  int32_t whence = 0;     // recorded: 0 for targets made absolute, else as passed
};

// `source` and `url` only name the caller in log lines.
CachedSeek ResolveCachedSeek(const void* source, const std::string& url, int64_t fileSize,
                             int64_t position, int64_t offset, int32_t whence);

}  // namespace cvn
