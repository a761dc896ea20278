// The data and actions of the About page and the application menu.
#pragma once

#include <QObject>
#include <QString>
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

 public:
  AboutRepair(const AboutInfo& info, std::shared_ptr<SparkleHelper> sparkle, QObject* parent = nullptr);

  void setLogDir(const QString& dir) { log_dir_ = dir; }

  QString GetLoftIcon() const { return QStringLiteral("/app/rc_app_logo"); }
  QString GetAppName() const { return info_.app_name; }
  QString GetVersion() const { return info_.version; }
  QString GetBuildInfo() const { return build_info_; }
  QString GetCommitInfo() const { return info_.commit_info; }
  QString GetCopyright() const { return info_.copyright; }
  QString GetUserAgreement() const { return QStringLiteral("toptoolbar.about.user_services"); }
  QString GetPrivacyPolicy() const { return QStringLiteral("toptoolbar.about.user_privacy"); }

  // The page an action opens, by the interface language: the Chinese edition for "zh_CN".
  static QString SupportPageUrl(const QString& language, bool user_agreement);

  Q_INVOKABLE void userAgreementClicked();
  Q_INVOKABLE void privacyPolicyClicked();
  Q_INVOKABLE void openSourceLicenseClicked();
  Q_INVOKABLE void checkUpdate();
  // Shows the log folder in the desktop's file manager.
  Q_INVOKABLE void openLog();

 private:
  AboutInfo info_;
  std::shared_ptr<SparkleHelper> sparkle_;
  QString build_info_;
  QString log_dir_;
};

}  // namespace repair
