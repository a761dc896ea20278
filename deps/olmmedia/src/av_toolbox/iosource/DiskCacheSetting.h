// Process-wide size limits of the disk caches, per category.
#pragma once

#include <cstdint>

#include "av_toolbox/iosource/CommonDef.h"

namespace cvn {

// A category without an entry uses the defaults: a folder limit of 400 MiB
// for category 2 and 512 MiB otherwise, a single-file limit of 30 MiB for
// category 1 and none (0) otherwise. Once either setter made an entry, the
// limit never set reads 0.
class DiskCacheSetting {
 public:
  static void SetDirectorySizeLimitStatic(int32_t category, int64_t bytes);
  static void SetSingleFileSizeLimitStatic(int32_t category, int64_t bytes);
  static int64_t GetDirectorySizeLimitStatic(int32_t category);
  static int64_t GetSingleFileSizeLimitStatic(int32_t category);
  static int64_t GetDirectorySizeLimit(const CacheLocation& location);
  static int64_t GetSingleFileSizeLimit(const CacheLocation& location);
};

}  // namespace cvn
