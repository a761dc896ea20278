// Connects the application to the update framework: configures it, asks it
// to check, and answers its two questions about shutting down.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

#include "model/global_settings.h"

namespace repair {

class SparkleHelper {
 public:
  struct Setting {
    QString url;        // production feed
    QString test_url;   // test feed, with "ui/debug" and "debug/use_test_url" on
    QString user_id;    // device id sent with every feed request
    QString version;    // application version
    QString company_name;
    QString app_name;
    QByteArray dsa_pub_pem;  // public key the packages are verified with
  };

  // The values the application passes: the feeds on the update hosts, the
  // host id, the maker's domain and the application's name.
  static Setting MakeSetting(GlobalSettings* global_settings, const QString& version,
                             const QByteArray& dsa_pub_pem);

  SparkleHelper(const Setting& setting, GlobalSettings* global_settings);
  ~SparkleHelper();
  SparkleHelper(const SparkleHelper&) = delete;
  SparkleHelper& operator=(const SparkleHelper&) = delete;

  // The outcome of one check, as the application shows it.
  struct CheckOutcome {
    enum class Status { UpToDate, UpdateAvailable, Failed };
    Status status = Status::Failed;
    bool interactive = false;  // asked for with the user interface (silent false)
    QString version;           // newest version offered
    QString notes_url;         // its release notes, when the feed names them
    QString error;
  };

  void Setup();
  void CheckUpdate(bool silent);
  // Process-wide, on the GUI thread: where the outcomes of checks go; an
  // empty function removes the listener.
  void SetOutcomeListener(std::function<void(const CheckOutcome&)> listener);
  // Process-wide: a second call replaces both functions.
  void SetShutdownCallbacks(std::function<bool()> canShutdown,
                            std::function<void()> shutdownRequest);

  // The feed address with its query, the values percent-encoded.
  QString FeedAddress() const;
  // "X-Language" value of a UI language code.
  static QString HeaderLocale(const QString& code);
  // Language given to the framework.
  static QString FrameworkLanguage(const QString& code);

 private:
  Setting setting_;
  GlobalSettings* global_settings_;
};

}  // namespace repair
