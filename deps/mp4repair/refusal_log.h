// The detectors' refusal lines, bounded: on a file of garbage they would be
// a line for nearly every position of the scan.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "llog/llog.h"

namespace cvn::mp4repair {

class RefusalLog {
 public:
  // While a scope lives on this thread, each detector logs its first
  // kLoggedPerStep refusals of a step; the rest are counted. Outside a scope
  // every refusal is logged.
  class Scope {
   public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    friend class RefusalLog;
    struct Counts {
      int logged = 0;
      int64_t held = 0;
    };
    std::map<std::string, Counts> counts_;
    Scope* outer_;
  };

  static constexpr int kLoggedPerStep = 10;

  // Whether this refusal of `detector` goes to the log.
  static bool Admit(const char* detector);
  // Ends a step: one line per detector for the refusals held back in it.
  static void EndStep();
};

}  // namespace cvn::mp4repair

// LLOG(INFO) for a refusal of `detector`, within the bound above.
#define MP4REPAIR_LOG_REFUSAL(detector)                          \
  if (!::cvn::mp4repair::RefusalLog::Admit(detector)) {          \
  } else                                                         \
    LLOG(INFO)
