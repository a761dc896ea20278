/*
 * Builds the requests, checks their address and hands them to one shared QNetworkAccessManager,
 * whose finished signal is passed on as requestFinished. The information requests and the file
 * requests differ in who sees the reply first: GetInfo keeps the reply to itself and limits its
 * size, while RequestFile returns it so that the caller can attach properties and its own limit.
 * Nothing here deletes a reply, so that falls to the consumer.
 */
#include "config_language/network_manager.h"

#include <QSslConfiguration>
#include <QSslSocket>

#include "config_language/service_hosts.h"
#include "llog/llog.h"
#include "model/global_settings.h"

namespace repair {
namespace {

// Name of the dynamic property that LimitReplySize sets and IsTooLarge reads; a reply without it
// reads as false.
constexpr char kTooLarge[] = "too_large";

}  // namespace

NetworkManager* NetworkManager::Instance() {
  static NetworkManager instance;
  return &instance;
}

NetworkManager::NetworkManager() : manager_(std::make_unique<QNetworkAccessManager>()) {
  LLOG(INFO) << "network manager created thread: " << llog::CurrentThreadId();
  connect(manager_.get(), &QNetworkAccessManager::finished, this,
          &NetworkManager::requestFinished);
}

NetworkManager::~NetworkManager() = default;

void NetworkManager::ConfigureSsl(QNetworkRequest& request) {
  QSslConfiguration config = request.sslConfiguration();
  config.setProtocol(QSsl::TlsV1_2OrLater);
  config.setPeerVerifyMode(QSslSocket::VerifyPeer);
  request.setSslConfiguration(config);
}

void NetworkManager::ConfigureRequest(QNetworkRequest& request) {
  ConfigureSsl(request);
  request.setTransferTimeout(ServiceHosts::TransferTimeoutMs());
}

void NetworkManager::LimitReplySize(QNetworkReply* reply, qint64 max_bytes) {
  // The total is -1 while the length is unknown, so then the received count alone decides. With a
  // limit of 1048576, an announced 2000000 aborts at the first progress signal, while exactly
  // 1048576 passes. The mark is set before abort, because abort emits finished and the handlers
  // look for the mark then.
  connect(reply, &QNetworkReply::downloadProgress, reply, [reply, max_bytes](qint64 received, qint64 total) {
    if (received > max_bytes || total > max_bytes) {
      reply->setProperty(kTooLarge, true);
      reply->abort();
    }
  });
}

bool NetworkManager::IsTooLarge(const QNetworkReply* reply) { return reply->property(kTooLarge).toBool(); }

bool NetworkManager::GetOnlineTranslationInfo(QObject* requester) {
  return GetInfo(requester, "/app/v1/common/translation/mendkit",
                 "/app/v1/common/translation/mendkit_test", false);
}

bool NetworkManager::GetRemoteSplashInfo(QObject* requester) {
  // Both paths are the same, so debug mode changes just the host.
  return GetInfo(requester, "/app/service/loft/getSplashPageImage",
                 "/app/service/loft/getSplashPageImage", true);
}

bool NetworkManager::GetInfo(QObject* requester, const QString& path, const QString& test_path,
                             bool log_tls_version) {
  QNetworkRequest request;
  // Consumers compare this object with themselves to find their replies; Qt answers null for it
  // once the requester is destroyed.
  request.setOriginatingObject(requester);
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  ConfigureRequest(request);
  if (log_tls_version) {
    const QString version = QSslSocket::sslLibraryBuildVersionString();
    LLOG(INFO) << "Version: " << (version.isEmpty() ? "null" : version.toStdString());
  }
  QString url;
  if (GlobalSettings::Instance()->GetDebugMode()) {
    url = ServiceHosts::ApiTestHost() + test_path;
    LLOG(INFO) << "debug mode, request url: " << url.toStdString();
  } else {
    url = ServiceHosts::ApiHost() + path;
  }
  request.setUrl(QUrl(url));
  // Checked on the final address, since the host comes from a setting.
  if (!ServiceHosts::IsSecureOrLoopback(request.url())) {
    LLOG(ERROR) << "request refused, the address is neither https nor on a loopback host: " << url.toStdString();
    return false;
  }
  // True means sent, not answered: the result arrives later through requestFinished.
  LimitReplySize(manager_->get(request), kMaxInfoBytes);
  return true;
}

QNetworkReply* NetworkManager::RequestImageFile(const QString& url, QObject* requester) {
  return RequestFile(url, requester);
}

QNetworkReply* NetworkManager::RequestTranslationFile(const QString& url, QObject* requester) {
  return RequestFile(url, requester);
}

QNetworkReply* NetworkManager::RequestFile(const QString& url, QObject* requester) {
  QNetworkRequest request;
  request.setOriginatingObject(requester);
  ConfigureRequest(request);
  request.setUrl(QUrl(url));
  if (!ServiceHosts::IsSecureOrLoopback(request.url())) {
    LLOG(ERROR) << "request refused, the address is neither https nor on a loopback host: " << url.toStdString();
    return nullptr;
  }
  return manager_->get(request);
}

}  // namespace repair
