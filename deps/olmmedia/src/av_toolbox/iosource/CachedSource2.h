// A byte source that answers from a format-parse cache record as far as it
// holds the bytes, reads the rest from the real source and records it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "av_toolbox/io_source.h"
#include "av_toolbox/iosource/AbstractSourceCache.h"
#include "av_toolbox/iosource/CommonDef.h"

namespace cvn {

class CachedSource2 : public IOSource {
 public:
  // Builds the real source at once (without I/O) from param without dispose.
  CachedSource2(const IOSourceParam& param, std::shared_ptr<AbstractSourceCache> cache);
  ~CachedSource2() override;

  bool IsSeekable() override;
  bool IsWritable() override { return false; }
  int32_t Read(uint8_t* buf, int32_t size) override;
  int32_t Write(const uint8_t* buf, int32_t size) override;
  int64_t Seek(int64_t offset, int32_t whence) override;
  void Interrupt() override;
  int64_t Size() override;
  int32_t GetError() override { return error_; }

  const std::shared_ptr<IOSource>& RealSource() const { return source_; }

 private:
  // Learns size and seekability, from the record when it knows them.
  void EnsureSourceInfo();
  // False, once, with the record marked as of another file, when the real
  // source has a size other than the recorded one.
  bool RecordFitsSource();
  bool CacheInUse() const { return !cacheSpoilt_ && cache_->IsEnabled(); }

  IOSourceParam param_;
  const std::string url_;
  int64_t fileSize_ = 0;
  int32_t seekable_ = -1;
  std::atomic<bool> interrupted_{false};
  int64_t position_ = 0;
  int32_t whence_ = 0;
  int64_t sourcePosition_ = 0;
  int32_t sourceWhence_ = 0;
  const std::shared_ptr<IOSource> source_;
  std::mutex mutex_;
  const bool readPartial_;
  std::atomic<int32_t> error_{0};
  // True until a read first reaches the real source.
  bool sizeCheckPending_ = true;
  // The record proved to be of another version of the file.
  bool cacheSpoilt_ = false;
  const std::shared_ptr<AbstractSourceCache> cache_;
};

}  // namespace cvn
