/*
 * Serves the trailer reader's byte requests from a remote file through the media source chain. The
 * constructor fixes the chain's options once; each size query or read then creates its chain from
 * them and seeks afresh, so this class keeps no read position between calls.
 */
#include "Source/extra_info_cached_source.h"

#include "av_toolbox/io_source.h"

namespace olmrender {

ExtraInfoCachedSource::ExtraInfoCachedSource(const std::string& url, const std::string& cacheDir,
                                             int64_t networkId)
    : url_(url), cacheDir_(cacheDir), networkId_(networkId), options_(url) {
  options_.EnableFileCache(cacheDir_, cvn::kExtraInfoCache);
  options_.EnableBuffering(1048576, 0);
  options_.networkId = networkId_;
  options_.readPartial = false;
  options_.enableFormatCache = false;
}

int ExtraInfoCachedSource::GetSize(uint64_t* size) {
  const std::shared_ptr<cvn::IOSource> chain = cvn::CreateIOSource(options_);
  const int64_t result = chain->Size();
  if (result < 0) return static_cast<int>(result);
  *size = static_cast<uint64_t>(result);
  return 0;
}

int ExtraInfoCachedSource::Read(void* buffer, int32_t length, uint64_t offset) {
  if (length < 0) return -1;
  const std::shared_ptr<cvn::IOSource> chain = cvn::CreateIOSource(options_);
  if (chain->Seek(static_cast<int64_t>(offset), 0) < 0) return -1;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  // The trailer reader takes every read as whole: what is missing fails it.
  while (done < length) {
    const int32_t n = chain->Read(out + done, length - done);
    // A result of 0 fails as well: done would not advance and the loop could run forever.
    if (n <= 0) return -1;
    done += n;
  }
  return 0;
}

}  // namespace olmrender
