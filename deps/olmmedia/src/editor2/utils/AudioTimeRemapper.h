// A gap-free table of time scales that maps a source interval to its output
// time and to the pieces of differing speed it crosses.
#pragma once

#include <string>
#include <vector>

#include "editor2/utils/AudioTimeScale.h"

namespace cvn {

class AudioTimeRemapper {
 public:
  // Scales sorted by start, not overlapping; gaps play at speed 1. False with
  // the error text for an invalid or overlapping scale.
  bool Build(const std::vector<AudioTimeScale>& scales, std::string* error);
  bool MapSrcTime(double srcTime, double duration, double* mappedTime, std::vector<AudioScalePiece>* pieces);
  void ResetCursor() { cursor_ = -1; }
  bool needs_scaling() const { return needsScaling_; }
  const std::vector<AudioTimeScale>& table() const { return table_; }

 private:
  int FindSegment(double t) const;
  void MapInSegment(double t, double d, int idx, double* out, std::vector<AudioScalePiece>* pieces);

  std::vector<AudioTimeScale> table_;
  int cursor_ = -1;
  bool needsScaling_ = false;
};

}  // namespace cvn
