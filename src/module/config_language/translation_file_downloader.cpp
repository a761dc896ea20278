/*
 * Fetches a newer translation package and installs it in one asynchronous run. Start sends the
 * information request, the checked reply starts the download, the finished download is unpacked
 * and copied on a worker thread, and the result is handled back on this object's thread. The
 * version and the package path are kept in fields from one step to the next, so an object serves
 * one run at a time. A run that ends early emits downloadFinished, except when unpacking stops it.
 */
#include "config_language/translation_file_downloader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <QUrl>
#include <exception>
#include <fstream>
#include <vector>

#include "config_language/file_downloader.h"
#include "config_language/network_manager.h"
#include "config_language/service_hosts.h"
#include "config_language/zip_reader.h"
#include "llog/llog.h"
#include "model/global_settings.h"
#include "util/path_util.h"

namespace repair {
namespace {

// Packages are downloaded and unpacked in a folder of their own, so that an
// archive's name can never meet another file or folder of the application.
QString StagingFolder() { return PathUtil::GetLocalDataDir() + "/translation_update"; }

// The archive's own file name (the last segment of the address's path, as
// sent), when it is a plain zip name: letters, digits, '.', '_' and '-', not
// starting with '.', ending with ".zip".
QString PackageFileName(const QUrl& url) {
  // Fully encoded, an escape such as "%2F" keeps its percent sign, which the pattern below
  // refuses, instead of turning into a separator.
  const QString path = url.path(QUrl::FullyEncoded);
  const QString name = path.mid(path.lastIndexOf('/') + 1);
  // One leading character, up to 123 more and the four of ".zip" allow 128 in all.
  // "/files/lang-12.zip" gives "lang-12.zip"; a bare ".zip" fails for want of a leading character.
  static const QRegularExpression kPlainName("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,123}\\.[zZ][iI][pP]$");
  return kPlainName.match(name).hasMatch() ? name : QString();
}

// An entry name that stays inside the staging folder: relative, without a
// ".." component.
bool IsSafeEntryName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  // A colon in second place marks a Windows drive, as in "C:\x" or "C:x".
  if (name.size() > 1 && name[1] == ':') return false;
  // Both separators split the name on every platform, so "a\..\b" is refused like "a/../b". Only a
  // whole component counts: "a/..b" passes.
  const QStringList parts =
      QString::fromStdString(name).split(QRegularExpression("[/\\\\]"), Qt::SkipEmptyParts);
  for (const QString& part : parts) {
    if (part == "..") return false;
  }
  return true;
}

}  // namespace

TranslationFileDownloader::TranslationFileDownloader() : QObject(nullptr) {
  // The watcher lives on this object's thread, so onInstalled runs there and may use the fields
  // without a lock.
  connect(&install_, &QFutureWatcher<Installed>::finished, this, &TranslationFileDownloader::onInstalled);
}

TranslationFileDownloader::~TranslationFileDownloader() { install_.waitForFinished(); }

void TranslationFileDownloader::Start() {
  downloader_ = new FileDownloader(this);
  // Both connections are made before the request goes out, so that no answer can arrive unheard.
  connect(downloader_, &FileDownloader::downloadFinished, this,
          &TranslationFileDownloader::onDownloadFinished);
  connect(NetworkManager::Instance(), &NetworkManager::requestFinished, this,
          &TranslationFileDownloader::onRequestFinished);
  // False means that no reply will follow, so the run ends here; the signal can then come before
  // Start returns.
  if (!NetworkManager::Instance()->GetOnlineTranslationInfo(this)) emit downloadFinished();
}

void TranslationFileDownloader::onRequestFinished(QNetworkReply* reply) {
  // The network manager is shared and reports replies to other objects' requests too; those are
  // left untouched for their owners.
  if (reply == nullptr || reply->request().originatingObject() != this) return;
  // Deletion is deferred because the reply is still read below, inside a handler of its own
  // completion.
  reply->deleteLater();
  if (NetworkManager::IsTooLarge(reply)) {
    LLOG(INFO) << "request error : the information reply is too large";
    emit downloadFinished();
    return;
  }
  if (reply->error() != QNetworkReply::NoError) {
    LLOG(INFO) << "request error : " << reply->errorString().toStdString();
    emit downloadFinished();
    return;
  }
  const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
  if (document.isNull()) {
    LLOG(INFO) << "failed to parse json data";
    emit downloadFinished();
    return;
  }
  const QJsonObject root = document.object();
  if (root.isEmpty()) {
    emit downloadFinished();
    return;
  }
  // An absent or non-numeric code reads as 0 and counts as success.
  const int code = root.value("code").toInt(0);
  if (code != 0) {
    LLOG(INFO) << "error code:" << code;
    emit downloadFinished();
    return;
  }
  const QJsonObject data = root.value("data").toObject();
  const QJsonObject translation = data.value("translation").toObject();
  if (data.isEmpty() || translation.isEmpty()) {
    emit downloadFinished();
    return;
  }
  // Held here until the files are installed; only then is it recorded. The comparison is for
  // equality, so a lower version from the service is fetched as well.
  version_ = translation.value("version").toString();
  if (version_ == GlobalSettings::Instance()->GetTranslationVersion()) {
    LLOG(INFO) << "same version";
    emit downloadFinished();
    return;
  }
  const QString url = translation.value("url").toString();
  if (url.isEmpty()) {
    LLOG(INFO) << "download url is empty";
    emit downloadFinished();
    return;
  }
  const QUrl parsed(url);
  if (!ServiceHosts::IsAllowedDownloadUrl(parsed)) {
    LLOG(WARNING) << "download url is not on an allowed host";
    emit downloadFinished();
    return;
  }
  const QString file_name = PackageFileName(parsed);
  if (file_name.isEmpty()) {
    LLOG(INFO) << "can not find file name from download url";
    emit downloadFinished();
    return;
  }
  // The folder has to exist before the download saves into it; mkpath also succeeds when it is
  // already there.
  QDir().mkpath(StagingFolder());
  downloader_->DownloadTranslation(url, StagingFolder() + "/" + file_name);
}

void TranslationFileDownloader::onDownloadFinished(bool succeed, const QString& save_path,
                                                   int error_code, const QString& error_desc) {
  LLOG(INFO) << "fetch translation finished: " << (succeed ? 1 : 0)
             << ", error code: " << error_code << ", desc: " << error_desc.toStdString();
  if (!succeed) {
    emit downloadFinished();
    return;
  }
  package_path_ = save_path;
  // Install is static and gets only the path, so the worker touches none of this object's fields.
  install_.setFuture(QtConcurrent::run(&TranslationFileDownloader::Install, save_path));
}

TranslationFileDownloader::Installed TranslationFileDownloader::Install(const QString& package_path) {
  const QFileInfo package(package_path);
  // Only the last suffix is dropped: "de.v2.zip" unpacks into "de.v2/". Just the entries under a
  // folder of that name inside the archive reach the install folder.
  const QString unpack_folder = package.absolutePath() + "/" + package.completeBaseName() + "/";
  // Must precede Unpack, which opens output files but creates no folders.
  QDir().mkpath(unpack_folder);
  if (!Unpack(package_path)) return Installed::Stopped;
  const QString install_folder = PathUtil::GetLocalDataDir() + "/translations/";
  if (!PathUtil::CopyDirectory(unpack_folder, install_folder, true)) return Installed::CopyFailed;
  // Removed so that the staging folder can be empty once onInstalled deletes the package.
  PathUtil::RemoveDirectory(unpack_folder);
  return Installed::Copied;
}

void TranslationFileDownloader::onInstalled() {
  switch (install_.result()) {
    case Installed::Stopped:
      return;
    case Installed::Copied:
      // Recorded only after a complete copy. After a failure the old version stays, so the next
      // check downloads the package again.
      GlobalSettings::Instance()->SetTranslationVersion(version_);
      // The package goes before the folder, since rmdir fails on a folder that isn't empty.
      if (!QFile::remove(package_path_)) {
        LLOG(WARNING) << "failed to remove " << package_path_.toStdString();
      }
      QDir().rmdir(StagingFolder());  // only when nothing else is left there
      break;
    case Installed::CopyFailed:
      LLOG(INFO) << "failed to copy file ";
      break;
  }
  emit downloadFinished();
}

bool TranslationFileDownloader::Unpack(const QString& package_path) {
  std::ifstream input(package_path.toStdString(), std::ios::binary);
  if (!input) {
    LLOG(ERROR) << "failed to open file : " << package_path.toStdString();
    return false;
  }
  const std::string staging = StagingFolder().toStdString();
  try {
    ZipReader reader(input, std::string());
    // More entries than the limit throw here, before any file is written; the handler below turns
    // that into false.
    const std::vector<ZipEntry> entries = reader.GetEntries(kMaxPackageEntries);
    uint64_t unpacked = 0;
    for (const ZipEntry& entry : entries) {
      if (entry.name.empty()) continue;
      const std::string output_path = staging + "/" + entry.name;
      std::ofstream output;
      // A refused name leaves the stream closed and so ends the run like a file that can't be
      // opened. An entry for a folder, such as "pack/", ends it too.
      if (IsSafeEntryName(entry.name)) {
        output.open(output_path, std::ios::binary | std::ios::trunc);
      }
      if (!output.is_open()) {
        LLOG(ERROR) << "failed to open file : " << output_path;
        return false;
      }
      // The byte limit covers the whole package: after 30 MiB the next entry may take 2 MiB. An
      // extraction writes no more than it is allowed, so the subtraction can't go below zero.
      const bool extracted = reader.ExtractEntryToStream(entry.name, output, kMaxUnpackedBytes - unpacked);
      const std::streamoff written = output.tellp();
      // The position is -1 on a failed stream and then adds nothing.
      unpacked += written > 0 ? static_cast<uint64_t>(written) : 0;
      // Closed before the test, because a failed final write shows up in the stream's state only
      // then.
      output.close();
      if (!extracted || !output) {
        LLOG(ERROR) << "failed to unzipper " << entry.name;
        return false;
      }
    }
    reader.Close();
  } catch (const std::exception& error) {
    LLOG(ERROR) << "failed to unzip " << package_path.toStdString() << ": " << error.what();
    return false;
  }
  return true;
}

}  // namespace repair
