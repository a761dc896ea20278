// The byte ranges a demuxer read while it opened a file, kept in memory and
// stored as one file (little-endian binary head, JSON, blocks).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "av_toolbox/iosource/AbstractSourceCache.h"
#include "rtc/array_view.h"
#include "rtc/buffer.h"

namespace cvn {

class FormatMemcache : public AbstractSourceCache {
 public:
  struct Block {
    rtc::Buffer buffer;
    int64_t offset = 0;
  };

  static constexpr int32_t kVersion = 4;
  static constexpr int64_t kMaxRecordedBytes = 3145728;

  // An empty record, filled by CreateFromMemory.
  FormatMemcache();
  // The URL is kept without its query; an empty key becomes its MD5.
  FormatMemcache(const std::string& url, const std::string& hashKey);

  int ReadData(int64_t offset, rtc::ArrayView<uint8_t> data, int64_t* count) override;
  int WriteData(int64_t offset, rtc::ArrayView<const uint8_t> data) override;
  void SetSourceInfo(SourceInfo info) override;
  void GetSourceInfo(SourceInfo* info) override;
  void SetSourceError(int error) override;
  int GetSourceError() const;

  std::string SerializeToJson();
  // The whole file; merges the blocks first.
  std::shared_ptr<rtc::Buffer> SerializeToMemory();
  static std::shared_ptr<FormatMemcache> CreateFromMemory(rtc::ArrayView<const uint8_t> data);
  bool DeserializeFromMemory(rtc::ArrayView<const uint8_t> data);
  bool DeserializeJson(rtc::ArrayView<const uint8_t> data);
  bool ParseJson(const nlohmann::json& object);

  std::string Uri() const { return uri_; }
  std::string HashKey() const { return hashKey_; }
  // Under the record's mutex.
  bool IsDirty();
  void ClearDirty();
  size_t BlockCount();

 private:
  // With the mutex held.
  void MergeBlocks();
  std::string SerializeToJsonLocked() const;

  std::string uri_;
  std::string hashKey_;
  std::mutex mutex_;
  bool dirty_ = false;
  SourceInfo sourceInfo_;
  std::vector<Block> bufferList_;
  int64_t totalSize_ = 0;
  std::atomic<int32_t> sourceError_{0};
};

}  // namespace cvn
