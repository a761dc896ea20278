#include "Foundation/Util/frame_scale_manager.h"

#include <cmath>
#include <iomanip>

#include "Foundation/Util/float_util.h"
#include "llog/llog.h"

namespace wek {

namespace {
// The whole part of `value` plus one when the carried rest reaches a frame.
int CountWithRest(double value, double& rest, const char* tooMuch) {
  double whole = 0.0;
  const double fraction = std::modf(value, &whole);
  int count = static_cast<int>(whole);
  rest += fraction;
  if (greateEqual(rest, 1.0)) {
    rest -= 1.0;
    ++count;
  }
  if (greateEqual(rest, 1.0)) LLOG(ERROR) << std::fixed << tooMuch << rest;
  return count;
}
}  // namespace

void FrameScaleManager::HandleFrameScale(double ratio, int& frameInsertCnt, int& frameDiscardCnt) {
  if (greate(ratio, 1.0)) {
    if (greate(lastDiscardRemainingCnt_, 0.0)) {
      LLOG(ERROR) << std::fixed << " error lastDiscardRemainingCnt_ when new frame insert not -1 but "
                  << lastDiscardRemainingCnt_;
      lastDiscardRemainingCnt_ = 0.0;
    }
    const int n = CountWithRest(ratio, lastFrameInsertRemainingCnt_,
                                " error too much frame insert remaining ");
    frameInsertCnt = n >= 2 ? n : -1;
  } else if (less(ratio, 1.0)) {
    if (greate(lastFrameInsertRemainingCnt_, 0.0)) {
      LLOG(ERROR) << std::fixed
                  << " error lastFrameInsertRemainingCnt_ when new frame insert not 0. but "
                  << lastFrameInsertRemainingCnt_;
      lastFrameInsertRemainingCnt_ = 0.0;
    }
    const int n = CountWithRest(1.0 / ratio, lastDiscardRemainingCnt_,
                                " error too much frame discard remaining ");
    frameDiscardCnt = n >= 2 ? n : -1;
  }
}

void FrameScaleManager::Reset(int clipIndex, double srcTimeMs) {
  if (notEqual(lastFrameInsertRemainingCnt_, 0.0)) {
    LLOG(INFO) << std::fixed << "clear old frame insert remainning clip index " << clipIndex
               << " srcTimeMs " << srcTimeMs << " frame insert remaining "
               << lastFrameInsertRemainingCnt_;
  }
  if (notEqual(lastDiscardRemainingCnt_, 0.0)) {
    LLOG(INFO) << std::fixed << "clear old frame discard remainning clip index " << clipIndex
               << " srcTimeMs " << srcTimeMs << " discard remaining " << lastDiscardRemainingCnt_;
  }
  lastFrameInsertRemainingCnt_ = 0.0;
  lastDiscardRemainingCnt_ = 0.0;
}

bool FrameScaleManager::IsFrameDiscard(double ratio) { return less(ratio, 1.0); }
bool FrameScaleManager::IsFrameInsert(double ratio) { return greate(ratio, 1.0); }

}  // namespace wek
