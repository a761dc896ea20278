/*
 * Wraps the real engine so that Repair() waits at a shared gate before it rebuilds. The gate's
 * mutex guards open_, held_ and the engine's own cancelled_, and one condition variable serves
 * both the test in WaitHeld() and the held rebuilds.
 */
#include "support/held_engine.h"

#include <chrono>

#include "file_repair/mp4_engine.h"

namespace salvora_test {

namespace {

// A held rebuild that nothing lets go of ends the wait, so that a test that
// failed before opening the gate does not hang.
constexpr std::chrono::seconds kLongestHold{120};

}  // namespace

void EngineGate::Open() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
  }
  changed_.notify_all();
}

bool EngineGate::WaitHeld(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return held_ > 0; });
}

HeldEngine::HeldEngine(std::shared_ptr<EngineGate> gate)
    : gate_(std::move(gate)), engine_(std::make_shared<repair::Mp4Engine>()) {}

int HeldEngine::Repair(const std::string& damaged, const std::string& reference, const std::string& output) {
  {
    std::unique_lock<std::mutex> lock(gate_->mutex_);
    ++gate_->held_;
    // Wakes everyone, because WaitHeld() and other held rebuilds wait on the same variable.
    gate_->changed_.notify_all();
    // An open gate passes at once without giving up the lock, so WaitHeld() does not see that
    // rebuild as held.
    gate_->changed_.wait_for(lock, kLongestHold, [this] { return gate_->open_ || cancelled_; });
    --gate_->held_;
  }
  return engine_->Repair(damaged, reference, output);
}

int HeldEngine::GetProgress() { return engine_->GetProgress(); }

void HeldEngine::Cancel() {
  // The real engine hears of the cancel before the wait in Repair() can end because of it.
  engine_->Cancel();
  {
    std::lock_guard<std::mutex> lock(gate_->mutex_);
    cancelled_ = true;
  }
  gate_->changed_.notify_all();
}

void HeldEngine::KeepPictureCount(int64_t pictures) { engine_->KeepPictureCount(pictures); }

repair::LensPictures HeldEngine::CountedPictures() const { return engine_->CountedPictures(); }

std::string HeldEngine::OutputProblem() const { return engine_->OutputProblem(); }

}  // namespace salvora_test
