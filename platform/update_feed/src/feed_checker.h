// Fetches the feed and turns the reply into a check result.
#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <functional>

#include "update_feed/update_feed.h"

namespace update_feed {

class FeedChecker : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kMaxFeedBytes = 1024 * 1024;
  static constexpr int kAutomaticInterval = 24 * 60 * 60 * 1000;

  FeedChecker(Config config, std::function<void(const CheckResult&)> report);

  void Check(bool interactive);
  void StartAutomaticChecks();
  // https, or plain http only to a loopback host.
  static bool IsSecureOrLoopback(const QUrl& url);

 private:
  Config config_;
  std::function<void(const CheckResult&)> report_;
  QNetworkAccessManager manager_;
  QTimer automatic_;
};

}  // namespace update_feed
