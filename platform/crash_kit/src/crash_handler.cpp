/*
 * Opens the report database, installs the signal writer on its pending folder and then sends
 * earlier reports, on a thread or inline. StartHandler publishes its outcome under the mutex
 * before uploading, so WaitForHandlerStart does not wait for the network. The upload thread is
 * joined before another start and on destruction.
 */
#include "crash_kit/crash_handler.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "crash_kit/kit_log.h"
#include "crash_kit/report_database.h"
#include "report_uploader.h"
#include "signal_writer.h"

namespace crash_kit {

CrashHandler::~CrashHandler() { WaitForUploads(); }

bool CrashHandler::StartHandler(const HandlerOptions& options) {
  // Assigning to uploader_ while it still holds a joinable thread would end the process through
  // std::terminate.
  WaitForUploads();
  std::unique_ptr<ReportDatabase> database = ReportDatabase::Initialize(options.database);
  bool started = false;
  if (database == nullptr) {
    CRASH_KIT_LOG(ERROR) << "crash report database cannot be opened";
  } else {
    started = InstallSignalWriter(database->PendingFolder(), options.annotations);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = started;
    start_finished_ = true;
  }
  changed_.notify_all();
  if (!started) return false;

  bool rate_limited = true;
  for (const std::string& argument : options.arguments) {
    if (argument == "--no-rate-limit") {
      rate_limited = false;
    } else {
      CRASH_KIT_LOG(WARNING) << "unknown handler argument ignored: " << argument;
    }
  }
  const size_t limit = rate_limited ? 1 : std::numeric_limits<size_t>::max();
  // std::thread copies the closure, which a captured unique_ptr would forbid; the shared_ptr keeps
  // the database alive until the upload ends.
  auto upload = [database = std::shared_ptr<ReportDatabase>(std::move(database)), url = options.url,
                 limit] { UploadPendingReports(database.get(), url, limit); };
  if (options.asynchronous_start) {
    uploader_ = std::thread(upload);
  } else {
    upload();
  }
  return true;
}

bool CrashHandler::WaitForHandlerStart(int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (timeout_ms < 0) {
    changed_.wait(lock, [this] { return start_finished_; });
  } else {
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [this] { return start_finished_; });
  }
  // After a timeout during the first start this is still false.
  return started_;
}

void CrashHandler::WaitForUploads() {
  if (uploader_.joinable()) uploader_.join();
}

}  // namespace crash_kit
