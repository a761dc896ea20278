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

  // Information replies above this size are aborted while they arrive.
  static constexpr qint64 kMaxInfoBytes = 1024 * 1024;

  // Each sends its request unless the address breaks the https-or-loopback
  // rule (ServiceHosts::IsSecureOrLoopback): then nothing is sent, the
  // information requests answer false and the file requests null.
  bool GetOnlineTranslationInfo(QObject* requester);
  bool GetRemoteSplashInfo(QObject* requester);
  QNetworkReply* RequestImageFile(const QString& url, QObject* requester);
  QNetworkReply* RequestTranslationFile(const QString& url, QObject* requester);

  // TLS 1.2 or newer with the server certificate verified.
  static void ConfigureSsl(QNetworkRequest& request);
  // What every request of the application gets: ConfigureSsl and the
  // transfer time-out (ServiceHosts::TransferTimeoutMs).
  static void ConfigureRequest(QNetworkRequest& request);
  // Aborts the reply as soon as more than max_bytes of body are announced or
  // have arrived; IsTooLarge tells such a reply apart from other errors.
  static void LimitReplySize(QNetworkReply* reply, qint64 max_bytes);
  static bool IsTooLarge(const QNetworkReply* reply);

 signals:
  void requestFinished(QNetworkReply* reply);

 private:
  NetworkManager();
  bool GetInfo(QObject* requester, const QString& path, const QString& test_path,
               bool log_tls_version);
  QNetworkReply* RequestFile(const QString& url, QObject* requester);

  std::unique_ptr<QNetworkAccessManager> manager_;
};

}  // namespace repair
