// Forwards to a format-parse cache record while switched on, as the demuxer's
// proxy does during an open.
#pragma once

#include <atomic>
#include <memory>

#include "av_toolbox/iosource/FormatMemcache.h"

namespace iosource_test {

// Passes reads, writes, source info and errors straight to one FormatMemcache record, whose result
// codes and counts come back unchanged. IsEnabled answers from the proxy itself, through the
// enabled flag; the forwarding calls do not look at it, so the caller has to ask first. The
// counters count calls, failed ones included, and are atomic like the flag.
class TestProxy : public cvn::AbstractSourceCache {
 public:
  explicit TestProxy(std::shared_ptr<cvn::FormatMemcache> record) : record_(std::move(record)) {}

  int ReadData(int64_t offset, rtc::ArrayView<uint8_t> data, int64_t* count) override {
    reads++;
    return record_->ReadData(offset, data, count);
  }
  int WriteData(int64_t offset, rtc::ArrayView<const uint8_t> data) override {
    writes++;
    return record_->WriteData(offset, data);
  }
  void SetSourceInfo(cvn::SourceInfo info) override { record_->SetSourceInfo(info); }
  void GetSourceInfo(cvn::SourceInfo* info) override { record_->GetSourceInfo(info); }
  bool IsEnabled() override { return enabled; }
  void SetSourceError(int error) override { record_->SetSourceError(error); }

  std::atomic<bool> enabled{true};
  std::atomic<int> reads{0};
  std::atomic<int> writes{0};

 private:
  std::shared_ptr<cvn::FormatMemcache> record_;
};

}  // namespace iosource_test
