/*
 * Requests the feed over HTTP, passes a good reply to ParseFeed and reports a result for each
 * check through one callback. Checks start from a direct call or from the daily timer and never
 * wait: the outcome, refusals included, arrives later from the event loop. Each reply carries its
 * own state, so checks may overlap.
 */
#include "feed_checker.h"

#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

#include "update_feed/feed_parser.h"

namespace update_feed {

FeedChecker::FeedChecker(Config config, std::function<void(const CheckResult&)> report)
    : config_(std::move(config)), report_(std::move(report)) {
  automatic_.setInterval(kAutomaticInterval);
  connect(&automatic_, &QTimer::timeout, this, [this] { Check(false); });
}

// The timer fires first after a full interval, so starting it does not check at once.
void FeedChecker::StartAutomaticChecks() { automatic_.start(); }

bool FeedChecker::IsSecureOrLoopback(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == "https") return true;
  QHostAddress address;
  return scheme == "http" && (url.host().compare("localhost", Qt::CaseInsensitive) == 0 ||
                              (address.setAddress(url.host()) && address.isLoopback()));
}

void FeedChecker::Check(bool interactive) {
  QNetworkRequest request(QUrl(QString::fromStdString(config_.feed_url)));
  if (!IsSecureOrLoopback(request.url())) {
    CheckResult refused;
    refused.interactive = interactive;
    refused.error = "the feed address is neither https nor on a loopback host";
    // Reported from the event loop, like every other result.
    QTimer::singleShot(0, this, [this, refused] { report_(refused); });
    return;
  }
  request.setTransferTimeout(config_.transfer_timeout_ms);
  QSslConfiguration tls = request.sslConfiguration();
  tls.setProtocol(QSsl::TlsV1_2OrLater);
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  request.setSslConfiguration(tls);
  // Redirects are not followed, as their target would bypass the address test above. A 302 reply
  // ends up in the status branch below as an error.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  if (!config_.header_name.empty()) {
    request.setRawHeader(QByteArray::fromStdString(config_.header_name),
                         QByteArray::fromStdString(config_.header_value));
  }
  QNetworkReply* reply = manager_.get(request);
  connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
    // total catches an announced length early; received catches a body that gives no length or a
    // wrong one.
    if (received > kMaxFeedBytes || total > kMaxFeedBytes) {
      // Must be set before abort(), which can emit finished right away.
      reply->setProperty("too_large", true);
      reply->abort();
    }
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply, interactive] {
    // The reply is still emitting this signal, so it may only be deleted later.
    reply->deleteLater();
    CheckResult result;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Comes before the error test, because abort() also sets a network error and would hide the
    // real reason.
    if (reply->property("too_large").toBool()) {
      result.error = "feed is too large";
    } else if (reply->error() != QNetworkReply::NoError) {
      result.error = reply->errorString().toStdString();
    } else if (status < 200 || status > 299) {
      result.error = "feed request answered with status " + std::to_string(status);
    } else {
      QString version = QString::fromStdWString(config_.app_version);
      result = ParseFeed(reply->readAll().toStdString(), version.toStdString());
    }
    // ParseFeed returns a fresh result that knows nothing of interactive, so it is set after the
    // branches.
    result.interactive = interactive;
    report_(result);
  });
}

}  // namespace update_feed
