// Busy time of the named stages of a run (decode, stitch, encode, ...),
// summed over the threads that work in them, for the benchmarks' stage
// tables. A scope costs two clock reads and two atomic additions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cvn {

struct StageTime {
  std::string name;
  double ms = 0;
  int64_t count = 0;  // scopes ended
};

class StageTimes {
 public:
  // The slot of `name`, made on its first use; every call site of one name
  // shares it. -1 once all slots are taken (that stage is then not timed).
  static int Slot(const char* name);
  static void Add(int slot, int64_t ns);
  // The stages in the order they were first used.
  static std::vector<StageTime> Snapshot();
  // Zeroes every stage's time and count.
  static void Reset();
};

class StageScope {
 public:
  explicit StageScope(int slot);
  ~StageScope();
  StageScope(const StageScope&) = delete;
  StageScope& operator=(const StageScope&) = delete;

 private:
  int slot_;
  int64_t start_;
};

}  // namespace cvn

#define CVN_STAGE_CONCAT_(a, b) a##b
#define CVN_STAGE_CONCAT(a, b) CVN_STAGE_CONCAT_(a, b)
// Times the rest of the enclosing block as the stage `name` (a literal).
#define CVN_STAGE_SCOPE(name)                                                         \
  static const int CVN_STAGE_CONCAT(cvn_stage_slot_, __LINE__) =                      \
      cvn::StageTimes::Slot(name);                                                    \
  const cvn::StageScope CVN_STAGE_CONCAT(cvn_stage_scope_, __LINE__)(                 \
      CVN_STAGE_CONCAT(cvn_stage_slot_, __LINE__))
