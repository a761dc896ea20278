// The update framework's operations: configure, start, check, answer the
// shutdown questions, clean up. Every call is made on the thread that calls
// Init (the GUI thread); checks run asynchronously on its event loop.
#pragma once

#include <functional>
#include <string>

namespace update_feed {

struct CheckResult {
  enum class Status { UpToDate, UpdateAvailable, Error };
  Status status = Status::Error;
  bool interactive = false;  // asked for with the framework's user interface
  std::string version;       // newest version the feed offers
  std::string title;
  std::string download_url;
  std::string notes_url;  // the version's release notes page, when the feed names one
  std::string error;
};

// What the application configured, as the layer holds it.
struct Config {
  std::string language;
  std::string feed_url;
  std::string header_name;
  std::string header_value;
  std::wstring company_name;
  std::wstring app_name;
  std::wstring app_version;
  std::string public_key_pem;
  bool automatic_checks = false;
  bool started = false;
  int (*can_shutdown)() = nullptr;
  void (*shutdown_request)() = nullptr;
  int transfer_timeout_ms = 30000;
};

void SetLanguage(const char* language);
void SetFeedUrl(const char* url);
void SetHttpHeader(const char* name, const char* value);
void SetAppDetails(const wchar_t* company_name, const wchar_t* app_name,
                   const wchar_t* app_version);
void SetPublicKeyPem(const char* pem);
void SetAutomaticCheckForUpdates(int on);
// Starts the framework; automatic checks, when on, run once a day.
void Init();

// Asked before the application would be closed to apply an update, and the
// request to close it. This layer installs nothing, so it holds them for the
// installer step it does not perform.
void SetCanShutdownCallback(int (*callback)());
void SetShutdownRequestCallback(void (*callback)());

void CheckUpdateWithoutUi();
void CheckUpdateWithUi();
void Cleanup();

// Linux only: where check results go (besides the log).
void SetResultListener(std::function<void(const CheckResult&)> listener);
// Linux only: how long a feed request may go without data moving; before Init.
void SetTransferTimeout(int milliseconds);
Config CurrentConfig();

}  // namespace update_feed
