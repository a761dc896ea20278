/*
 * Reads the service addresses and the transfer time-out from the settings file and judges URLs
 * before they are used. IsAllowedDownloadUrl builds on IsSecureOrLoopback and then compares the
 * URL with the allowed origins. Settings are looked up anew on each call, so a changed value
 * applies from the next call on.
 */
#include "config_language/service_hosts.h"

#include <QHostAddress>
#include <QSettings>

#include "model/global_settings.h"

namespace repair {
namespace {

// The "service/" keys live in the application's settings file; QSettings
// objects on one file share their data within the process.
QVariant Value(const char* key, const QVariant& fallback = QVariant()) {
  const QSettings settings(GlobalSettings::Instance()->GetSettingsDir() + "/startup.ini",
                           QSettings::IniFormat);
  return settings.value(key, fallback);
}

QString Origin(const char* key, const QString& fallback) {
  QString value = Value(key, fallback).toString();
  while (value.endsWith('/')) value.chop(1);
  return value;
}

constexpr int kDefaultTransferTimeoutMs = 30000;

int EffectivePort(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.port(scheme == "https" ? 443 : scheme == "http" ? 80 : -1);
}

bool IsLoopbackHost(const QString& host) {
  if (host.compare("localhost", Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  return address.setAddress(host) && address.isLoopback();
}

}  // namespace

QString ServiceHosts::ApiHost() { return Origin("service/api_host", "https://api.corvana.example"); }

QString ServiceHosts::ApiTestHost() {
  return Origin("service/api_test_host", "https://api-test.corvana.example");
}

QString ServiceHosts::DownloadHost() {
  return Origin("service/download_host", "https://download.corvana.example");
}

QString ServiceHosts::UpdateHost() {
  return Origin("service/update_host", "https://update.corvana.example");
}

QString ServiceHosts::UpdateTestHost() {
  return Origin("service/update_test_host", "https://update-test.corvana.example");
}

QString ServiceHosts::EventHost(const QString& fallback) {
  return Origin("service/event_host", fallback);
}

QString ServiceHosts::CrashHost() {
  return Origin("service/crash_host", "https://crash.corvana.example");
}

QStringList ServiceHosts::AllowedDownloadHosts() {
  const QVariant value = Value("service/allowed_download_hosts");
  // A stored list replaces the default pair; it does not extend it.
  if (value.isValid()) return value.toStringList();
  return {ApiHost(), DownloadHost()};
}

bool ServiceHosts::IsSecureOrLoopback(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  return scheme == "https" || (scheme == "http" && IsLoopbackHost(url.host()));
}

int ServiceHosts::TransferTimeoutMs() {
  const int value = Value("service/transfer_timeout_ms", kDefaultTransferTimeoutMs).toInt();
  // Text that is not a number converts to 0. Zero and negative values fall back to the default,
  // since Qt takes 0 as no time-out at all.
  return value > 0 ? value : kDefaultTransferTimeoutMs;
}

bool ServiceHosts::IsAllowedDownloadUrl(const QUrl& url) {
  if (!IsSecureOrLoopback(url) || !url.userInfo().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  for (const QString& entry : AllowedDownloadHosts()) {
    // An entry needs its scheme: a bare host name parses without one and matches nothing. The path
    // of the URL plays no part in the comparison.
    const QUrl origin(entry.trimmed());
    if (origin.scheme().toLower() == scheme &&
        origin.host().compare(url.host(), Qt::CaseInsensitive) == 0 &&
        EffectivePort(origin) == EffectivePort(url)) {
      return true;
    }
  }
  return false;
}

}  // namespace repair
