// The skeleton every export filter shares: the first error it met, one
// serial task queue with its own worker (bounded, so producers feel
// back-pressure), a cancel flag and a check that media times increase.
#pragma once

#include <atomic>
#include <functional>
#include <iomanip>
#include <memory>
#include <mutex>
#include <string>

#include "Foundation/Util/float_util.h"
#include "Media/RenderExport/ferror.h"
#include "awl/dispatch_queue.h"
#include "llog/llog.h"

namespace wek {

template <typename T>
class ExportFilter {
 public:
  // queueSize pending tasks (counting the running one) block a producer;
  // 0 or less is unbounded.
  ExportFilter(std::string name, int queueSize)
      : dispatchQueue_(std::make_shared<awl::DispatchQueue>(queueSize, name)), name_(std::move(name)) {}
  virtual ~ExportFilter() = default;
  ExportFilter(const ExportFilter&) = delete;
  ExportFilter& operator=(const ExportFilter&) = delete;

  virtual FErrorPtr Start() { return kWekNoError; }
  virtual FErrorPtr FilterClipStart(int /*clipIndex*/) {
    lastSrcTimeMs_ = -1.0;
    lastMediaTimeMs_ = -1.0;
    return kWekNoError;
  }
  virtual FErrorPtr Filter(const std::shared_ptr<T>& unit) = 0;
  virtual FErrorPtr FilterClipEnd(int /*clipIndex*/) {
    WaitDispatchEmpty();
    return kWekNoError;
  }
  virtual FErrorPtr End() {
    WaitDispatchEmpty();
    return kWekNoError;
  }
  virtual void DispatchTask(const std::function<void()>& task) {
    std::lock_guard<std::mutex> lock(mutex_);
    dispatchQueue_->Dispatch(task);
  }
  virtual void FilterCancel() {
    if (cancelled_.exchange(true)) {
      LLOG(INFO) << name_ << " cancel twice?";
    } else {
      LLOG(INFO) << name_ << " cancel ";
    }
  }
  virtual bool IsNotCancelled() { return !cancelled_.load(); }
  virtual void WaitDispatchEmpty() {
    std::lock_guard<std::mutex> lock(mutex_);
    dispatchQueue_->WaitUntilEmpty();
  }

  // Logs media times that do not increase; never fails.
  void CheckTimeError(int clipIndex, double srcTimeMs, double mediaTimeMs) {
    if (greate(lastSrcTimeMs_, 0) && lessEqual(mediaTimeMs, lastMediaTimeMs_)) {
      LLOG(ERROR) << std::fixed << name_ << " error clipIndex " << clipIndex << " media less equal "
                  << mediaTimeMs << " <= " << lastMediaTimeMs_ << " last src time " << srcTimeMs;
    }
    lastSrcTimeMs_ = srcTimeMs;
    lastMediaTimeMs_ = mediaTimeMs;
  }

  // The first error stored; later failures do not replace it.
  FErrorPtr GetError() const {
    std::lock_guard<std::mutex> lock(errorMutex_);
    return error_;
  }

 protected:
  void SetError(const FErrorPtr& error) {
    if (error == kWekNoError) return;
    std::lock_guard<std::mutex> lock(errorMutex_);
    if (error_ == kWekNoError) error_ = error;
  }

 private:
  FErrorPtr error_;
  mutable std::mutex errorMutex_;  // error_ is set on worker threads, read by callers

 protected:
  std::shared_ptr<awl::DispatchQueue> dispatchQueue_;
  const std::string name_;

 private:
  std::mutex mutex_;
  double lastSrcTimeMs_ = -1.0;
  double lastMediaTimeMs_ = -1.0;
  std::atomic<bool> cancelled_{false};
};

}  // namespace wek
