#include "about_repair.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "app_constants.h"
#include "llog/llog.h"
#include "model/global_settings.h"
#include "sparkle/sparkle_helper.h"

namespace repair {

AboutRepair::AboutRepair(const AboutInfo& info, std::shared_ptr<SparkleHelper> sparkle, QObject* parent)
    : QObject(parent),
      info_(info),
      sparkle_(std::move(sparkle)),
      build_info_(QStringLiteral("Build at: %1 (Build %2)").arg(info.build_time, info.build_number)) {}

QString AboutRepair::SupportPageUrl(const QString& language, bool user_agreement) {
  const QString edition = language == QLatin1String("zh_CN") ? "/cn" : "";
  const QString post = user_agreement ? "20743" : "20742";
  return QString(kWebSiteHost) + edition + "/support/supportcourse?post_id=" + post;
}

void AboutRepair::userAgreementClicked() {
  QDesktopServices::openUrl(QUrl(SupportPageUrl(GlobalSettings::Instance()->GetLanguage(), true)));
}

void AboutRepair::privacyPolicyClicked() {
  QDesktopServices::openUrl(QUrl(SupportPageUrl(GlobalSettings::Instance()->GetLanguage(), false)));
}

void AboutRepair::openSourceLicenseClicked() {
  QDesktopServices::openUrl(QUrl::fromLocalFile(info_.app_dir + "/open_source_notice.txt"));
}

void AboutRepair::checkUpdate() {
  if (!sparkle_) {
    LLOG(ERROR) << "sparkle not setup";
    return;
  }
  sparkle_->CheckUpdate(false);
}

void AboutRepair::openLog() {
  if (log_dir_.isEmpty()) return;
  const QFileInfo info(log_dir_);
  const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace repair
