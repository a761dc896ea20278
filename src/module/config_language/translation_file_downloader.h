// Keeps the translation files current: asks the web service for the current
// translation package, and when its version differs from the recorded one,
// downloads the zip into the folder "translation_update" of the local data
// folder, unpacks it there and installs the files into the
// downloaded-translations folder.
#pragma once

#include <QFutureWatcher>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <cstdint>

namespace repair {

class FileDownloader;

class TranslationFileDownloader : public QObject {
  Q_OBJECT

 public:
  // A package holding more entries, or unpacking to more bytes in all, is
  // refused before (entries) or while (bytes) it is unpacked.
  static constexpr int kMaxPackageEntries = 256;
  static constexpr uint64_t kMaxUnpackedBytes = 32ull * 1024 * 1024;

  TranslationFileDownloader();
  // Waits for an unpacking still running.
  ~TranslationFileDownloader() override;

  void Start();

 signals:
  void downloadFinished();

 public slots:
  void onRequestFinished(QNetworkReply* reply);
  // Unpacks and installs on a worker thread; the run ends back on this
  // object's thread.
  void onDownloadFinished(bool succeed, const QString& save_path, int error_code,
                          const QString& error_desc);

 private:
  enum class Installed { Stopped, Copied, CopyFailed };

  // Off the GUI thread: unpacks the package and copies it into the install
  // folder.
  static Installed Install(const QString& package_path);
  // Unpacks the package beside itself, in the staging folder (entries of the
  // archive's own folder fill the unpack folder); false when the run must stop
  // without the signal.
  static bool Unpack(const QString& package_path);
  void onInstalled();

  FileDownloader* downloader_ = nullptr;
  QString version_;
  QString package_path_;
  QFutureWatcher<Installed> install_;
};

}  // namespace repair
