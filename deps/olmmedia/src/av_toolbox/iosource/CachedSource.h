// A byte source served from the disk slice cache as far as it holds the
// bytes; what comes from the real source is written into the cache.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "av_toolbox/io_source.h"
#include "av_toolbox/iosource/CommonDef.h"
#include "av_toolbox/iosource/FileCacher.h"

namespace cvn {

class CachedSource : public IOSource {
 public:
  explicit CachedSource(const IOSourceParam& param);
  ~CachedSource() override;

  bool IsSeekable() override;
  bool IsWritable() override { return false; }
  int32_t Read(uint8_t* buf, int32_t size) override { return Read2(buf, size, nullptr); }
  // *fromCache receives the bytes the cache supplied.
  int32_t Read2(uint8_t* buf, int32_t size, int64_t* fromCache);
  int32_t Write(const uint8_t* buf, int32_t size) override;
  int64_t Seek(int64_t offset, int32_t whence) override;
  void Interrupt() override;
  int64_t Size() override;
  int32_t GetError() override { return error_; }

 private:
  // With mutex_ held.
  void SureInitSource();
  void SureInitCache();

  const CacheLocation location_;
  IOSourceParam param_;
  const std::string url_;
  const std::string loggedUrl_;
  int64_t fileSize_ = 0;
  int32_t seekable_ = -1;
  std::atomic<bool> interrupted_{false};
  int64_t position_ = 0;
  int32_t whence_ = 0;
  int64_t sourcePosition_ = 0;
  int32_t sourceWhence_ = 0;
  // Read by Interrupt from other threads.
  std::shared_ptr<IOSource> source_;
  std::mutex sourceMutex_;
  std::shared_ptr<FileCacher> cacher_;
  std::mutex mutex_;
  bool sizeCheckPending_ = true;
  const bool readPartial_;
  std::atomic<int32_t> error_{0};
  bool cacheSetUp_ = false;
};

}  // namespace cvn
