// Keeps the translation files current: asks the web service for the current
// translation package, and when its version differs from the recorded one,
// downloads the zip into the folder "translation_update" of the local data
// folder, unpacks it there and installs the files into the
// downloaded-translations folder.
#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QString>

namespace repair {

class FileDownloader;

class TranslationFileDownloader : public QObject {
  Q_OBJECT

 public:
  TranslationFileDownloader();

  void Start();

 signals:
  void downloadFinished();

 public slots:
  void onRequestFinished(QNetworkReply* reply);
  void onDownloadFinished(bool succeed, const QString& save_path, int error_code,
                          const QString& error_desc);

 private:
  // Unpacks the package beside itself, where its entries must lie in the
  // folder `folder_name`; false when the run must stop without the signal.
  bool Unpack(const QString& package_path, const QString& folder_name);

  FileDownloader* downloader_ = nullptr;
  QString version_;
};

}  // namespace repair
