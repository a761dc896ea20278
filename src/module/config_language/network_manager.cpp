#include "config_language/network_manager.h"

#include <QSslConfiguration>
#include <QSslSocket>

#include "config_language/service_hosts.h"
#include "llog/llog.h"
#include "model/global_settings.h"

namespace repair {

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

void NetworkManager::GetOnlineTranslationInfo(QObject* requester) {
  GetInfo(requester, "/app/v1/common/translation/mendkit",
          "/app/v1/common/translation/mendkit_test", false);
}

void NetworkManager::GetRemoteSplashInfo(QObject* requester) {
  GetInfo(requester, "/app/service/loft/getSplashPageImage",
          "/app/service/loft/getSplashPageImage", true);
}

void NetworkManager::GetInfo(QObject* requester, const QString& path, const QString& test_path,
                             bool log_tls_version) {
  QNetworkRequest request;
  request.setOriginatingObject(requester);
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  ConfigureSsl(request);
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
  manager_->get(request);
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
  ConfigureSsl(request);
  request.setUrl(QUrl(url));
  return manager_->get(request);
}

}  // namespace repair
