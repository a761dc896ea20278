// Keeps FFmpeg's process-wide log level and flags and puts them back when it
// goes out of scope: the detectors quieten FFmpeg while they probe bytes.
#pragma once

extern "C" {
#include <libavutil/log.h>
}

namespace cvn::mp4repair {

class AvLogState {
 public:
  AvLogState() : level_(av_log_get_level()), flags_(av_log_get_flags()) {}
  ~AvLogState() {
    av_log_set_level(level_);
    av_log_set_flags(flags_);
  }
  AvLogState(const AvLogState&) = delete;
  AvLogState& operator=(const AvLogState&) = delete;

  int level() const { return level_; }

 private:
  int level_;
  int flags_;
};

}  // namespace cvn::mp4repair
