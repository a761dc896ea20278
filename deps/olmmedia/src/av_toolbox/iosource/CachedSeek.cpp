#include "av_toolbox/iosource/CachedSeek.h"

#include <cstdio>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include "av_toolbox/io_source.h"
#include "llog/llog.h"

namespace cvn {

CachedSeek ResolveCachedSeek(const void* source, const std::string& url, int64_t fileSize,
                             int64_t position, int64_t offset, int32_t whence) {
  CachedSeek seek;
  int64_t target = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      if (fileSize == 0) {
        LLOG(WARNING) << source << " !!AVSEEK_SIZE url: " << url << " can't get filesize";
      }
      seek.result = fileSize;
      return seek;
    case SEEK_END:
      target = fileSize + offset;
      break;
    case SEEK_CUR:
      target = position + offset;
      break;
    case SEEK_SET:
      target = offset;
      seek.whence = whence;
      break;
    default:
      LLOG(ERROR) << source << " unknown seek whence: " << whence;
      seek.result = kIOSourceInvalidArgError;
      return seek;
  }
  if (target > fileSize) {
    seek.result = AVERROR_EOF;
    return seek;
  }
  // A negative position would reach the caches as a negative offset.
  if (target < 0) {
    seek.result = kIOSourceInvalidArgError;
    return seek;
  }
  seek.result = target;
  seek.moved = true;
  seek.position = target;
  return seek;
}

}  // namespace cvn
