/*
 * Sends downloads through the shared NetworkManager and turns each finished reply meant for this
 * object into one downloadFinished signal. The target path travels on the reply as a dynamic
 * property, whose name tells the slot whether to decode an image or write raw bytes. The object
 * itself keeps no download state, so several can be under way at once.
 */
#include "config_language/file_downloader.h"

#include <QFile>
#include <QImage>

#include "config_language/network_manager.h"
#include "llog/llog.h"

namespace repair {
namespace {

constexpr char kImageSavePath[] = "image_save_path";
constexpr char kTranslationSavePath[] = "translation_save_path";
constexpr char kRefusedAddress[] = "the address is neither https nor on a loopback host";

}  // namespace

FileDownloader::FileDownloader(QObject* parent) : QObject(parent) {
  // The manager announces other requesters' replies here too, which is why the slot filters by
  // originating object.
  connect(NetworkManager::Instance(), &NetworkManager::requestFinished, this,
          &FileDownloader::onRequestFinished);
}

void FileDownloader::DownloadImage(const QString& url, const QString& save_path) {
  QNetworkReply* reply = NetworkManager::Instance()->RequestImageFile(url, this);
  if (reply == nullptr) {
    emit downloadFinished(false, QString(), kContentError, kRefusedAddress);
    return;
  }
  reply->setProperty(kImageSavePath, save_path);
  NetworkManager::LimitReplySize(reply, kMaxDownloadBytes);
}

void FileDownloader::DownloadTranslation(const QString& url, const QString& save_path) {
  QNetworkReply* reply = NetworkManager::Instance()->RequestTranslationFile(url, this);
  if (reply == nullptr) {
    emit downloadFinished(false, QString(), kContentError, kRefusedAddress);
    return;
  }
  reply->setProperty(kTranslationSavePath, save_path);
  NetworkManager::LimitReplySize(reply, kMaxDownloadBytes);
}

void FileDownloader::onRequestFinished(QNetworkReply* reply) {
  if (reply == nullptr || reply->request().originatingObject() != this) return;
  reply->deleteLater();
  // Tested before the general error, because the abort also sets an error and the outcome would
  // otherwise read as a cancelled operation.
  if (NetworkManager::IsTooLarge(reply)) {
    emit downloadFinished(false, QString(), kContentError, "reply data is too large");
    return;
  }
  if (reply->error() != QNetworkReply::NoError) {
    emit downloadFinished(false, QString(), reply->error(), reply->errorString());
    return;
  }
  // Redirects are not followed: the address was checked, its target was not.
  if (reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid()) {
    emit downloadFinished(false, QString(), kContentError, "reply is a redirection");
    return;
  }
  const QByteArray body = reply->readAll();
  if (body.isEmpty()) {
    emit downloadFinished(false, QString(), kContentError, "reply data is empty");
    return;
  }

  // A property that was not set reads back as an empty string, so an empty path rules out an image
  // download.
  const QString image_path = reply->property(kImageSavePath).toString();
  if (!image_path.isEmpty()) {
    const QImage image = QImage::fromData(body);
    if (image.isNull()) {
      LLOG(ERROR) << "failed to convert reply to download image";
      emit downloadFinished(false, image_path, kContentError,
                            "failed to convert reply to image data");
      return;
    }
    // With no format given, Qt picks one from the path's suffix.
    if (!image.save(image_path, nullptr, 100)) {
      LLOG(ERROR) << "failed to save downloaded image";
      emit downloadFinished(false, image_path, kContentError, "failed to save downloaded image");
      return;
    }
    emit downloadFinished(true, image_path, 0, QString());
    return;
  }

  const QString package_path = reply->property(kTranslationSavePath).toString();
  if (!package_path.isEmpty()) {
    // ReadWrite does not truncate: 100 bytes written over a 300-byte file would leave 200 old
    // bytes at its end.
    if (QFile::exists(package_path)) QFile::remove(package_path);
    QFile file(package_path);
    if (!file.open(QIODevice::ReadWrite)) {
      emit downloadFinished(false, package_path, file.error(), file.errorString());
      return;
    }
    // The flush brings buffered write errors to light here. Code and text are copied before close,
    // which can reset them, and the partial file is then removed.
    if (file.write(body) != body.size() || !file.flush()) {
      const int code = file.error();
      const QString text = file.errorString();
      file.close();
      QFile::remove(package_path);
      emit downloadFinished(false, package_path, code, text);
      return;
    }
    file.close();
    emit downloadFinished(true, package_path, 0, QString());
    return;
  }

  // Reached when the reply carries neither path: the body is dropped and success is reported.
  emit downloadFinished(true, QString(), 0, QString());
}

}  // namespace repair
