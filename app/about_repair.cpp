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
      build_info_(QStringLiteral("Build at: %1 (Build %2)").arg(info.build_time, info.build_number)) {
  if (!sparkle_) return;
  // Only the checks asked for from the menu show here; the silent one at
  // start-up is logged by the update layer.
  sparkle_->SetOutcomeListener([this](const SparkleHelper::CheckOutcome& outcome) {
    if (!outcome.interactive) return;
    using Status = SparkleHelper::CheckOutcome::Status;
    switch (outcome.status) {
      case Status::UpToDate:
        SetUpdate("upToDate", outcome.version, QString(), QString());
        break;
      case Status::UpdateAvailable: {
        // Only a page over TLS is offered to the browser.
        const QUrl notes(outcome.notes_url);
        const bool https = notes.isValid() && notes.scheme() == QLatin1String("https") && !notes.host().isEmpty();
        SetUpdate("available", outcome.version, https ? notes.toString() : QString(), QString());
        break;
      }
      case Status::Failed:
        SetUpdate("failed", QString(), QString(), outcome.error);
        break;
    }
  });
}

AboutRepair::~AboutRepair() {
  if (sparkle_) sparkle_->SetOutcomeListener(nullptr);
}

void AboutRepair::SetUpdate(const QString& state, const QString& version, const QString& notes_url,
                            const QString& error) {
  if (update_version_ != version) emit updateVersionChanged(update_version_ = version);
  if (update_notes_url_ != notes_url) emit updateNotesUrlChanged(update_notes_url_ = notes_url);
  if (update_error_ != error) emit updateErrorChanged(update_error_ = error);
  if (update_state_ != state) emit updateStateChanged(update_state_ = state);
}

QString AboutRepair::OpenOrTell(const QUrl& url) {
  if (QDesktopServices::openUrl(url)) return QString();
  return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

QString AboutRepair::SupportPageUrl(const QString& language, bool user_agreement) {
  const QString edition = language == QLatin1String("zh_CN") ? "/cn" : "";
  const QString post = user_agreement ? "20743" : "20742";
  return QString(kWebSiteHost) + edition + "/support/supportcourse?post_id=" + post;
}

QString AboutRepair::userAgreementClicked() {
  return OpenOrTell(QUrl(SupportPageUrl(GlobalSettings::Instance()->GetLanguage(), true)));
}

QString AboutRepair::privacyPolicyClicked() {
  return OpenOrTell(QUrl(SupportPageUrl(GlobalSettings::Instance()->GetLanguage(), false)));
}

QString AboutRepair::openSourceLicenseClicked() {
  return OpenOrTell(QUrl::fromLocalFile(info_.app_dir + "/open_source_notice.txt"));
}

void AboutRepair::checkUpdate() {
  if (!sparkle_) {
    LLOG(ERROR) << "sparkle not setup";
    return;
  }
  SetUpdate("checking", QString(), QString(), QString());
  sparkle_->CheckUpdate(false);
}

QString AboutRepair::openUpdateNotes() {
  return update_notes_url_.isEmpty() ? QString() : OpenOrTell(QUrl(update_notes_url_));
}

QString AboutRepair::openLog() {
  if (log_dir_.isEmpty()) return QString();
  const QFileInfo info(log_dir_);
  const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
  return OpenOrTell(QUrl::fromLocalFile(folder));
}

}  // namespace repair
