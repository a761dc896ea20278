// The format-parse record as the byte sources see it during one open: the
// demuxer switches it off when the open ends, so the record is fed and
// served only while the container head is parsed.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "av_toolbox/iosource/AbstractSourceCache.h"
#include "av_toolbox/iosource/FormatMemcache.h"

namespace cvn {

class MemcacheProxy : public AbstractSourceCache {
 public:
  // `onLateError` runs once when a read after the open finds the record
  // wrong for its source (during the open the demuxer looks itself).
  explicit MemcacheProxy(std::shared_ptr<FormatMemcache> record, std::function<void()> onLateError = {})
      : record_(std::move(record)), onLateError_(std::move(onLateError)) {}

  int ReadData(int64_t offset, rtc::ArrayView<uint8_t> data, int64_t* count) override {
    if (!enabled_) {
      *count = 0;
      return 0;
    }
    return record_->ReadData(offset, data, count);
  }
  int WriteData(int64_t offset, rtc::ArrayView<const uint8_t> data) override {
    return enabled_ ? record_->WriteData(offset, data) : 0;
  }
  void SetSourceInfo(SourceInfo info) override { record_->SetSourceInfo(info); }
  void GetSourceInfo(SourceInfo* info) override { record_->GetSourceInfo(info); }
  bool IsEnabled() override { return enabled_; }
  // The record's error is stored before the switch is read, and the demuxer
  // switches off before it reads the error: one of the two sees the other.
  void SetSourceError(int error) override {
    record_->SetSourceError(error);
    if (error != 0 && !enabled_ && onLateError_ && !lateErrorSeen_.exchange(true)) onLateError_();
  }

  void Disable() { enabled_ = false; }

 private:
  std::shared_ptr<FormatMemcache> record_;
  std::function<void()> onLateError_;
  std::atomic<bool> enabled_{true};
  std::atomic<bool> lateErrorSeen_{false};
};

}  // namespace cvn
