// The job's container engine, held before its rebuild: what the window shows
// while a repair runs, and what a cancel does to it, then no longer depends
// on how fast the machine rebuilds (a few hundred megabytes take a fifth of
// a second from the page cache).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "file_repair/repair_steps.h"

namespace salvora_test {

// Opened by the test; every engine made from it waits on it.
class EngineGate {
 public:
  // Lets every held rebuild run, and every later one at once.
  void Open();
  // Waits until a rebuild is held at the gate, or `ms` pass.
  bool WaitHeld(int ms);

 private:
  friend class HeldEngine;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int held_ = 0;
};

// The real engine, whose rebuild begins once the gate opens or the job
// cancels it; a cancel reaches the real engine first, which then ends its
// rebuild at its first look, as it does one that came while it ran.
class HeldEngine : public repair::Mp4RepairEngine {
 public:
  explicit HeldEngine(std::shared_ptr<EngineGate> gate);

  int Repair(const std::string& damaged, const std::string& reference, const std::string& output) override;
  int GetProgress() override;
  void Cancel() override;
  void KeepPictureCount(int64_t pictures) override;
  repair::LensPictures CountedPictures() const override;
  std::string OutputProblem() const override;

 private:
  std::shared_ptr<EngineGate> gate_;
  std::shared_ptr<repair::Mp4RepairEngine> engine_;
  bool cancelled_ = false;  // under the gate's mutex
};

}  // namespace salvora_test
