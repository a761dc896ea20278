// The end of a test chain on the input side: keeps every unit it gets, in
// order, and fails from the failAt-th unit on, and at a clip's end or the
// end when asked.
#pragma once

#include <mutex>
#include <vector>

#include "Media/RenderExport/Filter/ExportFilter.h"
#include "Media/RenderExport/render_input_base.h"

namespace wek {
namespace testing_render {

class InputCollector : public ExportFilter<InputUnit> {
 public:
  InputCollector() : ExportFilter<InputUnit>("InputCollector", 0) {}
  FErrorPtr FilterClipStart(int clipIndex) override {
    clipStarts.push_back(clipIndex);
    return kWekNoError;
  }
  FErrorPtr Filter(const std::shared_ptr<InputUnit>& unit) override {
    std::lock_guard<std::mutex> lock(mutex);
    units.push_back(unit);
    if (failAt >= 0 && static_cast<int>(units.size()) > failAt) return NewFError(-1, "full", "com.test.next");
    return kWekNoError;
  }
  FErrorPtr FilterClipEnd(int clipIndex) override {
    clipEnds.push_back(clipIndex);
    return failClipEnd ? NewFError(-1, "clip end", "com.test.next") : kWekNoError;
  }
  FErrorPtr End() override {
    ++ends;
    return failEnd ? NewFError(-1, "end", "com.test.next") : kWekNoError;
  }
  void FilterCancel() override {
    ++cancels;
    ExportFilter<InputUnit>::FilterCancel();
  }
  std::vector<double> Times() {
    std::vector<double> times;
    for (const auto& unit : units) times.push_back(unit->repeatClipMediaMs);
    return times;
  }

  std::mutex mutex;
  std::vector<std::shared_ptr<InputUnit>> units;
  std::vector<int> clipStarts;
  std::vector<int> clipEnds;
  int ends = 0;
  int cancels = 0;
  int failAt = -1;
  bool failClipEnd = false;
  bool failEnd = false;
};

}  // namespace testing_render
}  // namespace wek
