// The end of a test chain: keeps every unit it gets, in order, and fails
// where a test asks it to.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>
#include <mutex>
#include <vector>

#include "Media/RenderExport/Filter/ExportFilter.h"
#include "Media/RenderExport/render_output_base.h"

namespace wek {
namespace testing_render {

class CollectorFilter : public ExportFilter<OutputUnit> {
 public:
  CollectorFilter() : ExportFilter<OutputUnit>("CollectorFilter", 0) {}

  FErrorPtr Start() override {
    ++starts;
    return kWekNoError;
  }
  FErrorPtr FilterClipStart(int clipIndex) override {
    clipStarts.push_back(clipIndex);
    return kWekNoError;
  }
  FErrorPtr Filter(const std::shared_ptr<OutputUnit>& unit) override {
    std::unique_lock<std::mutex> lock(mutex);
    units.push_back(unit);
    if (failFilterAt < 0 || static_cast<int>(units.size()) <= failFilterAt) return kWekNoError;
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(failDelayMs));
    return filterError;
  }
  FErrorPtr FilterClipEnd(int clipIndex) override {
    clipEnds.push_back(clipIndex);
    return kWekNoError;
  }
  FErrorPtr End() override {
    ++ends;
    return endError;
  }
  void FilterCancel() override {
    ++cancels;
    ExportFilter<OutputUnit>::FilterCancel();
  }
  std::vector<std::shared_ptr<OutputUnit>> Units() {
    std::lock_guard<std::mutex> lock(mutex);
    return units;
  }

  std::mutex mutex;
  std::vector<std::shared_ptr<OutputUnit>> units;
  std::vector<int> clipStarts;
  std::vector<int> clipEnds;
  std::atomic<int> starts{0};
  std::atomic<int> ends{0};
  std::atomic<int> cancels{0};
  // Filter fails once it has taken more units than this (-1: never).
  int failFilterAt = -1;
  int failDelayMs = 0;  // a late failure comes while the caller already waits
  FErrorPtr filterError = NewFError(-28, "No space left on device", "com.test.writer");
  FErrorPtr endError;
};

}  // namespace testing_render
}  // namespace wek
