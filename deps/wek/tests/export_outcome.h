// What an export told its notifier: how it ended (counted, so a second
// ending shows), its error and its last progress, with a wait for the end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Media/RenderExport/exporter_notifier.h"

namespace wek::testing {

struct Outcome {
  std::mutex mutex;
  std::condition_variable changed;
  int finished = 0;
  int errors = 0;
  int cancels = 0;
  int interrupts = 0;
  FErrorPtr error;
  double lastProgress = 0;
  // Called on the exporter's thread with each progress value.
  std::function<void(double)> onProgress;

  int Endings() const { return finished + errors + cancels + interrupts; }
  bool WaitEnding(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, limit, [this] { return Endings() > 0; });
  }
};

inline std::shared_ptr<Notifier> Listen(Outcome& outcome) {
  auto notifier = std::make_shared<Notifier>();
  auto end = [&outcome](int Outcome::*counter) {
    return [&outcome, counter] {
      std::lock_guard<std::mutex> lock(outcome.mutex);
      ++(outcome.*counter);
      outcome.changed.notify_all();
    };
  };
  notifier->finishCallback = end(&Outcome::finished);
  notifier->cancelCallback = end(&Outcome::cancels);
  notifier->interruptCallback = end(&Outcome::interrupts);
  notifier->errorCallback = [&outcome](const FErrorPtr& error) {
    std::lock_guard<std::mutex> lock(outcome.mutex);
    ++outcome.errors;
    outcome.error = error;
    outcome.changed.notify_all();
  };
  notifier->progressCallback = [&outcome](double p) {
    std::function<void(double)> hook;
    {
      std::lock_guard<std::mutex> lock(outcome.mutex);
      outcome.lastProgress = p;
      hook = outcome.onProgress;
    }
    if (hook) hook(p);
  };
  notifier->infoCallback = [](int, const std::string&, const std::string&) {};
  return notifier;
}

}  // namespace wek::testing
