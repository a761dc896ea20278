/*
 * Passes the application's identity, language and feed address to the update framework, starts its
 * checks, and carries results and shutdown requests back to the application. Setup() makes the
 * configuration calls and ends with Init(); the destructor calls Cleanup(). The shutdown callbacks
 * sit in one static object guarded by a mutex, not in the helper, because the two free functions
 * handed to the framework have no helper to reach them through. They are therefore shared by all
 * helpers in the process and stay in place after a helper is gone.
 */
#include "sparkle/sparkle_helper.h"

#include <QCoreApplication>
#include <QThread>
#include <QUrl>
#include <mutex>

#include "config_language/service_hosts.h"
#include "llog/llog.h"
#include "update_feed/update_feed.h"
#include "util/useful_tool.h"

namespace repair {
namespace {

constexpr char kFeedPath[] = "/app/v1/loft/upgrade/corvana_file_repair_win";

struct Callbacks {
  std::mutex mutex;
  std::function<bool()> can_shutdown;
  std::function<void()> shutdown_request;
};

// The static is built on the first call, and the language makes that first call safe to race from
// several threads.
Callbacks& StoredCallbacks() {
  static Callbacks callbacks;
  return callbacks;
}

int CanShutdown() {
  std::function<bool()> callback;
  {
    // The function is copied under the lock and called after its release. A callback that itself
    // calls SetShutdownCallbacks() would otherwise block on this non-recursive mutex, and the copy
    // stays alive if another thread replaces the stored one meanwhile.
    std::lock_guard<std::mutex> lock(StoredCallbacks().mutex);
    callback = StoredCallbacks().can_shutdown;
  }
  // With no callback stored the answer is 0, the same as a callback that returns false.
  return callback && callback() ? 1 : 0;
}

// The request reaches the application on its GUI thread.
void ShutdownRequest() {
  std::function<void()> callback;
  {
    std::lock_guard<std::mutex> lock(StoredCallbacks().mutex);
    callback = StoredCallbacks().shutdown_request;
  }
  if (!callback) return;
  QCoreApplication* app = QCoreApplication::instance();
  // Without an application object, or already on its thread, the callback runs before this
  // returns. From another thread it is only queued, so the caller goes on before the callback has
  // run.
  if (app == nullptr || QThread::currentThread() == app->thread()) {
    callback();
  } else {
    QMetaObject::invokeMethod(app, callback, Qt::QueuedConnection);
  }
}

}  // namespace

SparkleHelper::Setting SparkleHelper::MakeSetting(GlobalSettings* global_settings,
                                                  const QString& version,
                                                  const QByteArray& dsa_pub_pem) {
  Setting setting;
  setting.url = ServiceHosts::UpdateHost() + kFeedPath;
  setting.test_url = ServiceHosts::UpdateTestHost() + kFeedPath;
  // Null settings give an empty id here, which the constructor then refuses.
  setting.user_id = global_settings ? global_settings->GetHostId() : QString();
  setting.version = version;
  setting.company_name = "corvana.example";
  setting.app_name = "Corvana File Repair";
  setting.dsa_pub_pem = dsa_pub_pem;
  return setting;
}

SparkleHelper::SparkleHelper(const Setting& setting, GlobalSettings* global_settings)
    : setting_(setting), global_settings_(global_settings) {
  // These values are required and a missing one ends the process. An empty test_url, company_name
  // or app_name is let through.
  CHECK(!setting_.url.isEmpty());
  CHECK(!setting_.user_id.isEmpty());
  CHECK(!setting_.version.isEmpty());
  CHECK(global_settings_ != nullptr);
}

SparkleHelper::~SparkleHelper() { update_feed::Cleanup(); }

QString SparkleHelper::HeaderLocale(const QString& code) {
  static const std::pair<const char*, const char*> kLocales[] = {
      {"zh_CN", "zh_CN"}, {"zh_TW", "zh_TW"}, {"en", "en_US"}, {"ja", "ja_JP"},
      {"de", "de_DE"},    {"ko", "ko_KR"},    {"ru", "ru_RU"}, {"fr", "fr_FR"},
      {"es", "es_ES"},    {"pt", "pt_PT"},    {"it", "it_IT"}};
  // The whole code has to match: "zh" alone finds no row and gets en_US, just as "tr" does.
  for (const auto& [language, locale] : kLocales) {
    if (code == QLatin1String(language)) return locale;
  }
  return "en_US";
}

QString SparkleHelper::FrameworkLanguage(const QString& code) {
  return code == "pt" ? QString("pt_PT") : code;
}

QString SparkleHelper::FeedAddress() const {
  // Both flags are read at each call, but the framework gets the address only in Setup(), so a
  // later change of the flags does not reach it until Setup() runs again.
  const bool test = global_settings_->GetDebugMode() && global_settings_->GetUseTestUrl();
  const QString feed = test ? setting_.test_url : setting_.url;
  return feed + "?deviceId=" + QString::fromLatin1(QUrl::toPercentEncoding(setting_.user_id)) +
         "&version=" + QString::fromLatin1(QUrl::toPercentEncoding(setting_.version));
}

void SparkleHelper::Setup() {
  const QString code = global_settings_->GetLanguage();
  const QString locale = HeaderLocale(code);
  update_feed::SetLanguage(FrameworkLanguage(code).toLocal8Bit().constData());
  update_feed::SetFeedUrl(FeedAddress().toLocal8Bit().constData());
  update_feed::SetHttpHeader("X-Language", locale.toUtf8().constData());
  // The wide strings are held in locals because SetAppDetails() is given bare pointers into them.
  const auto company = UsefulTool::ToWideCharArray(setting_.company_name);
  const auto app = UsefulTool::ToWideCharArray(setting_.app_name);
  const auto version = UsefulTool::ToWideCharArray(setting_.version);
  update_feed::SetAppDetails(company.get(), app.get(), version.get());
  update_feed::SetPublicKeyPem(setting_.dsa_pub_pem.constData());
  update_feed::SetAutomaticCheckForUpdates(1);
  update_feed::SetTransferTimeout(ServiceHosts::TransferTimeoutMs());
  update_feed::Init();
}

void SparkleHelper::CheckUpdate(bool silent) {
  if (silent) {
    update_feed::CheckUpdateWithoutUi();
  } else {
    update_feed::CheckUpdateWithUi();
  }
}

void SparkleHelper::SetOutcomeListener(std::function<void(const CheckOutcome&)> listener) {
  // An empty function must not be wrapped: the lambda around it would look like a valid listener
  // and throw std::bad_function_call at the first result.
  if (!listener) {
    update_feed::SetResultListener(nullptr);
    return;
  }
  update_feed::SetResultListener([listener = std::move(listener)](const update_feed::CheckResult& result) {
    using Status = update_feed::CheckResult::Status;
    CheckOutcome outcome;
    // Every status other than the two named ones is reported as Failed.
    outcome.status = result.status == Status::UpToDate          ? CheckOutcome::Status::UpToDate
                     : result.status == Status::UpdateAvailable ? CheckOutcome::Status::UpdateAvailable
                                                                : CheckOutcome::Status::Failed;
    outcome.interactive = result.interactive;
    outcome.version = QString::fromStdString(result.version);
    outcome.notes_url = QString::fromStdString(result.notes_url);
    outcome.error = QString::fromStdString(result.error);
    listener(outcome);
  });
}

void SparkleHelper::SetShutdownCallbacks(std::function<bool()> canShutdown,
                                         std::function<void()> shutdownRequest) {
  {
    // The functions are stored before the framework learns of the entry points, so a question that
    // comes at once already finds them.
    std::lock_guard<std::mutex> lock(StoredCallbacks().mutex);
    StoredCallbacks().can_shutdown = std::move(canShutdown);
    StoredCallbacks().shutdown_request = std::move(shutdownRequest);
  }
  update_feed::SetCanShutdownCallback(CanShutdown);
  update_feed::SetShutdownRequestCallback(ShutdownRequest);
}

}  // namespace repair
