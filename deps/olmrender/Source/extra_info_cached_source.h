// The trailer byte source of a remote file with a cache directory: reads go
// through the media byte-source chain, read ahead and into the disk cache.
#pragma once

#include <cstdint>
#include <string>

#include "av_toolbox/iosource/CommonDef.h"
#include "extra_info/io_source.h"

namespace olmrender {

class ExtraInfoCachedSource : public extra_info::IOSource {
 public:
  ExtraInfoCachedSource(const std::string& url, const std::string& cacheDir, int64_t networkId);
  // 0 with the size, else the chain's negative size.
  int GetSize(uint64_t* size) override;
  // 0 when every byte was read, -1 otherwise (a short read too).
  int Read(void* buffer, int32_t length, uint64_t offset) override;
  int Write(const void*, int32_t, int64_t) override { return -1; }
  int Truncate(uint64_t) override { return -1; }

 private:
  std::string url_;
  std::string cacheDir_;
  int64_t networkId_;
  cvn::IOSourceParam options_;
};

}  // namespace olmrender
