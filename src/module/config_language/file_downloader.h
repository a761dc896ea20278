// Downloads an image (decoded, then saved as an image file) or a translation
// package (saved byte for byte) and reports each outcome with downloadFinished.
#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QString>

namespace repair {

class FileDownloader : public QObject {
  Q_OBJECT

 public:
  // Error number for failures of the content (Qt's unknown content error).
  static constexpr int kContentError = 299;
  // Bodies above this size are refused while they arrive.
  static constexpr qint64 kMaxDownloadBytes = 64 * 1024 * 1024;

  explicit FileDownloader(QObject* parent);

  void DownloadImage(const QString& url, const QString& save_path);
  void DownloadTranslation(const QString& url, const QString& save_path);

 signals:
  void downloadFinished(bool succeed, const QString& save_path, int error_code,
                        const QString& error_desc);

 private slots:
  void onRequestFinished(QNetworkReply* reply);
};

}  // namespace repair
