// A byte source whose inner chain can be released while idle and is rebuilt,
// at the consumer's position, on the next read.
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

// One consumer reads and seeks; Dispose and Interrupt may come from other
// threads. Interrupt never waits for an operation.
class RebuildSourceWrapper : public IOSource {
 public:
  RebuildSourceWrapper(const IOSourceParam& param, std::shared_ptr<AbstractSourceCache> cache);
  ~RebuildSourceWrapper() override;

  bool IsSeekable() override;
  bool IsWritable() override { return false; }
  int32_t Read(uint8_t* buf, int32_t size) override;
  int32_t Write(const uint8_t* buf, int32_t size) override;
  int64_t Seek(int64_t offset, int32_t whence) override;
  void Interrupt() override;
  void Dispose() override;
  IOCacheInfo GetCacheInfo() override;
  int64_t Size() override;
  int32_t GetError() override;

  // The live inner source, or null.
  std::shared_ptr<IOSource> InnerSource();

 private:
  // With sourceMutex_ held: builds the inner source when there is none.
  std::shared_ptr<IOSource> SureSource();

  const std::string url_;
  IOSourceParam param_;
  const std::shared_ptr<AbstractSourceCache> cache_;
  int64_t seekBase_ = 0;
  int32_t seekWhence_ = 0;
  int64_t bytesSinceSeek_ = 0;
  std::atomic<int64_t> size_{-1};
  std::atomic<bool> interrupted_{false};
  std::shared_ptr<IOSource> source_;
  // Set by Dispose, cleared by the next seek that positions the source or by
  // the resume of the next read. A source rebuilt by a question (the size,
  // seekability) stands at 0, so the read after it must still resume.
  bool resumePending_ = false;
  std::weak_ptr<IOSource> disposing_;
  std::mutex sourceMutex_;
  std::mutex operationMutex_;
};

}  // namespace cvn
