// Whole output-frame counts per source frame for a speed ratio, carrying
// the fractional rest from one source frame to the next.
#pragma once

namespace wek {

class FrameScaleManager {
 public:
  void Reset(int clipIndex, double srcTimeMs);
  // Writes at most one count: frames to output for this source frame (ratio
  // above 1), or one source frame kept out of so many (ratio below 1); a
  // count below 2 is written as -1.
  void HandleFrameScale(double ratio, int& frameInsertCnt, int& frameDiscardCnt);
  static bool IsFrameDiscard(double ratio);
  static bool IsFrameInsert(double ratio);

 private:
  double lastFrameInsertRemainingCnt_ = 0.0;
  double lastDiscardRemainingCnt_ = 0.0;
};

}  // namespace wek
