#include "update_feed/update_feed.h"

#include <memory>
#include <mutex>

#include "feed_checker.h"
#include "llog/llog.h"

namespace update_feed {
namespace {

struct State {
  std::mutex mutex;
  Config config;
  std::function<void(const CheckResult&)> listener;
  std::unique_ptr<FeedChecker> checker;
};

State& GetState() {
  static State state;
  return state;
}

const char* StatusText(CheckResult::Status status) {
  switch (status) {
    case CheckResult::Status::UpToDate: return "up to date";
    case CheckResult::Status::UpdateAvailable: return "update available";
    case CheckResult::Status::Error: return "failed";
  }
  return "failed";
}

void Report(const CheckResult& result) {
  LLOG_IF(INFO, result.status != CheckResult::Status::Error)
      << "update check " << StatusText(result.status) << ", feed version: " << result.version
      << (result.download_url.empty() ? "" : ", package: ") << result.download_url;
  LLOG_IF(WARNING, result.status == CheckResult::Status::Error)
      << "update check failed: " << result.error;
  std::function<void(const CheckResult&)> listener;
  {
    std::lock_guard<std::mutex> lock(GetState().mutex);
    listener = GetState().listener;
  }
  if (listener) listener(result);
}

void Check(bool interactive) {
  FeedChecker* checker = GetState().checker.get();
  if (checker == nullptr) {
    LLOG(WARNING) << "update check asked for before the framework was started";
    return;
  }
  checker->Check(interactive);
}

std::string Text(const char* text) { return text ? text : ""; }
std::wstring Wide(const wchar_t* text) { return text ? text : L""; }

}  // namespace

void SetLanguage(const char* language) {
  std::lock_guard<std::mutex> lock(GetState().mutex);
  GetState().config.language = Text(language);
}

void SetFeedUrl(const char* url) {
  std::lock_guard<std::mutex> lock(GetState().mutex);
  GetState().config.feed_url = Text(url);
}

void SetHttpHeader(const char* name, const char* value) {
  std::lock_guard<std::mutex> lock(GetState().mutex);
  GetState().config.header_name = Text(name);
  GetState().config.header_value = Text(value);
}

void SetAppDetails(const wchar_t* company_name, const wchar_t* app_name,
                   const wchar_t* app_version) {
  std::lock_guard<std::mutex> lock(GetState().mutex);
  GetState().config.company_name = Wide(company_name);
  GetState().config.app_name = Wide(app_name);
  GetState().config.app_version = Wide(app_version);
}

void SetPublicKeyPem(const char* pem) {
  std::lock_guard<std::mutex> lock(GetState().mutex);
  GetState().config.public_key_pem = Text(pem);
}

void SetAutomaticCheckForUpdates(int on) {
  std::lock_guard<std::mutex> lock(GetState().mutex);
  GetState().config.automatic_checks = on != 0;
}

void Init() {
  State& state = GetState();
  Config config;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.config.started = true;
    config = state.config;
  }
  state.checker = std::make_unique<FeedChecker>(config, Report);
  if (config.automatic_checks) state.checker->StartAutomaticChecks();
}

void SetCanShutdownCallback(int (*callback)()) {
  std::lock_guard<std::mutex> lock(GetState().mutex);
  GetState().config.can_shutdown = callback;
}

void SetShutdownRequestCallback(void (*callback)()) {
  std::lock_guard<std::mutex> lock(GetState().mutex);
  GetState().config.shutdown_request = callback;
}

void CheckUpdateWithoutUi() { Check(false); }

void CheckUpdateWithUi() { Check(true); }

void Cleanup() {
  State& state = GetState();
  state.checker.reset();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.config.started = false;
}

void SetResultListener(std::function<void(const CheckResult&)> listener) {
  std::lock_guard<std::mutex> lock(GetState().mutex);
  GetState().listener = std::move(listener);
}

void SetTransferTimeout(int milliseconds) {
  std::lock_guard<std::mutex> lock(GetState().mutex);
  if (milliseconds > 0) GetState().config.transfer_timeout_ms = milliseconds;
}

Config CurrentConfig() {
  std::lock_guard<std::mutex> lock(GetState().mutex);
  return GetState().config;
}

}  // namespace update_feed
