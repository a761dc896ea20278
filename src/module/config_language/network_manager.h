// The process-wide access manager for the web service's information requests
// and file downloads. Every finished reply is announced through
// requestFinished; a consumer keeps only replies whose request names it as
// the originating object.
#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <memory>

namespace repair {

class NetworkManager : public QObject {
  Q_OBJECT

 public:
  static NetworkManager* Instance();
  ~NetworkManager() override;

  void GetOnlineTranslationInfo(QObject* requester);
  void GetRemoteSplashInfo(QObject* requester);
  QNetworkReply* RequestImageFile(const QString& url, QObject* requester);
  QNetworkReply* RequestTranslationFile(const QString& url, QObject* requester);

  // TLS 1.2 or newer with the server certificate verified.
  static void ConfigureSsl(QNetworkRequest& request);

 signals:
  void requestFinished(QNetworkReply* reply);

 private:
  NetworkManager();
  void GetInfo(QObject* requester, const QString& path, const QString& test_path,
               bool log_tls_version);
  QNetworkReply* RequestFile(const QString& url, QObject* requester);

  std::unique_ptr<QNetworkAccessManager> manager_;
};

}  // namespace repair
