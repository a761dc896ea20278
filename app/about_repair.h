// The data and actions of the About page and the application menu.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

namespace repair {

class SparkleHelper;

struct AboutInfo {
  QString commit_info;
  QString version;
  QString copyright;
  QString app_name;
  QString app_dir;
  QString build_time;
  QString build_number;
};

class AboutRepair : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString loftIcon READ GetLoftIcon CONSTANT)
  Q_PROPERTY(QString appName READ GetAppName CONSTANT)
  Q_PROPERTY(QString version READ GetVersion CONSTANT)
  Q_PROPERTY(QString buildInfo READ GetBuildInfo CONSTANT)
  Q_PROPERTY(QString commitInfo READ GetCommitInfo CONSTANT)
  Q_PROPERTY(QString copyright READ GetCopyright CONSTANT)
  Q_PROPERTY(QString userAgreement READ GetUserAgreement CONSTANT)
  Q_PROPERTY(QString privacyPolicy READ GetPrivacyPolicy CONSTANT)
  // The last "Check for update" asked for from the menu: "" before any,
  // "checking", "upToDate", "available" or "failed".
  Q_PROPERTY(QString updateState READ GetUpdateState NOTIFY updateStateChanged)
  Q_PROPERTY(QString updateVersion READ GetUpdateVersion NOTIFY updateVersionChanged)
  Q_PROPERTY(QString updateNotesUrl READ GetUpdateNotesUrl NOTIFY updateNotesUrlChanged)
  Q_PROPERTY(QString updateError READ GetUpdateError NOTIFY updateErrorChanged)

 public:
  AboutRepair(const AboutInfo& info, std::shared_ptr<SparkleHelper> sparkle, QObject* parent = nullptr);
  ~AboutRepair() override;

  void setLogDir(const QString& dir) { log_dir_ = dir; }

  QString GetLoftIcon() const { return QStringLiteral("/app/rc_app_logo"); }
  QString GetAppName() const { return info_.app_name; }
  QString GetVersion() const { return info_.version; }
  QString GetBuildInfo() const { return build_info_; }
  QString GetCommitInfo() const { return info_.commit_info; }
  QString GetCopyright() const { return info_.copyright; }
  QString GetUserAgreement() const { return QStringLiteral("toptoolbar.about.user_services"); }
  QString GetPrivacyPolicy() const { return QStringLiteral("toptoolbar.about.user_privacy"); }
  QString GetUpdateState() const { return update_state_; }
  QString GetUpdateVersion() const { return update_version_; }
  QString GetUpdateNotesUrl() const { return update_notes_url_; }
  QString GetUpdateError() const { return update_error_; }

  // The page an action opens, by the interface language: the Chinese edition for "zh_CN".
  static QString SupportPageUrl(const QString& language, bool user_agreement);
  // Opens the address; empty when it opened, else the address as the user can type it.
  static QString OpenOrTell(const QUrl& url);

  // These open a page or file and give back its address when nothing could
  // open it (no browser), so that the window can tell the user; else empty.
  Q_INVOKABLE QString userAgreementClicked();
  Q_INVOKABLE QString privacyPolicyClicked();
  Q_INVOKABLE QString openSourceLicenseClicked();
  Q_INVOKABLE void checkUpdate();
  // Shows the log folder in the desktop's file manager; gives back the
  // folder when no file manager could show it, else empty.
  Q_INVOKABLE QString openLog();
  // Opens the release notes of the version the last check found.
  Q_INVOKABLE QString openUpdateNotes();

 signals:
  void updateStateChanged(const QString& value);
  void updateVersionChanged(const QString& value);
  void updateNotesUrlChanged(const QString& value);
  void updateErrorChanged(const QString& value);

 private:
  void SetUpdate(const QString& state, const QString& version, const QString& notes_url, const QString& error);

  AboutInfo info_;
  std::shared_ptr<SparkleHelper> sparkle_;
  QString build_info_;
  QString log_dir_;
  QString update_state_;
  QString update_version_;
  QString update_notes_url_;
  QString update_error_;
};

}  // namespace repair
