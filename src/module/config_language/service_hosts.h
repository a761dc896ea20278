// Addresses of the maker's web services. Each is a setting under "service/"
// (an origin: scheme, host and optional port) with a built-in default, so a
// deployment or a test can point the application at another host.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace repair {

class ServiceHosts {
 public:
  static QString ApiHost();          // translation and splash information
  static QString ApiTestHost();      // the same when "ui/debug" is on
  static QString DownloadHost();     // where the web service keeps its packages
  static QString UpdateHost();       // update feed
  static QString UpdateTestHost();
  // Usage-event collector: "service/event_host", by default `fallback`, the
  // origin of the collector's built-in address.
  static QString EventHost(const QString& fallback);
  static QString CrashHost();        // crash-report collector

  // Origins a server-supplied download address may point at:
  // "service/allowed_download_hosts", by default the API host and the
  // download host.
  static QStringList AllowedDownloadHosts();

  // True when `url` is https (or http on a loopback host), carries no user
  // information, and its scheme, host and port equal those of an allowed
  // origin.
  static bool IsAllowedDownloadUrl(const QUrl& url);

  // The rule for every address the application sends a request to: https,
  // or plain http only to a loopback host.
  static bool IsSecureOrLoopback(const QUrl& url);

  // How long a request may go without any data moving before it is aborted:
  // "service/transfer_timeout_ms", by default 30 s.
  static int TransferTimeoutMs();
};

}  // namespace repair
