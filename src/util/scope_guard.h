// Runs an action when a scope ends, however it is left.
#pragma once

#include <functional>
#include <utility>

namespace repair {

class ScopeGuard {
 public:
  explicit ScopeGuard(std::function<void()> on_exit, std::function<void()> on_entry = {})
      : on_exit_(std::move(on_exit)), on_entry_(std::move(on_entry)) {
    if (on_entry_) on_entry_();
  }
  ~ScopeGuard() {
    if (on_exit_) on_exit_();
  }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

 private:
  std::function<void()> on_exit_;
  std::function<void()> on_entry_;
};

}  // namespace repair
