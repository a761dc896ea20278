#include "config_language/service_hosts.h"

#include <gtest/gtest.h>

#include "model/global_settings.h"
#include "util/path_util.h"
#include "support/test_environment.h"

namespace repair {
namespace {

TEST(ServiceHostsTest, DownloadAddressMustBeOnAnAllowedOrigin) {
  online_test::ResetAppData();
  online_test::Settings()->setValue(
      "service/allowed_download_hosts",
      QStringList{"https://cdn.example.org", "http://127.0.0.1:8080", "https://files.example.org:8443"});
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://cdn.example.org/pack/lang.zip", true},
      {"https://CDN.example.org:443/lang.zip", true},
      {"http://cdn.example.org/lang.zip", false},           // not TLS
      {"https://cdn.example.org:444/lang.zip", false},      // other port
      {"https://cdn.example.org.evil.test/lang.zip", false},
      {"https://user:pw@cdn.example.org/lang.zip", false},  // credentials
      {"http://127.0.0.1:8080/lang.zip", true},             // loopback allowed by the setting
      {"http://127.0.0.1:8081/lang.zip", false},
      {"https://files.example.org:8443/x.zip", true},
      {"https://files.example.org/x.zip", false},
      {"ftp://cdn.example.org/lang.zip", false},
      {"file:///etc/passwd", false},
      {"lang.zip", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ServiceHosts::IsAllowedDownloadUrl(QUrl(c.url)), c.allowed) << c.url;
  }
}

TEST(ServiceHostsTest, PlainHttpIsRefusedOffLoopbackEvenWhenListed) {
  online_test::ResetAppData();
  online_test::Settings()->setValue("service/allowed_download_hosts",
                                   QStringList{"http://cdn.example.org"});
  EXPECT_FALSE(ServiceHosts::IsAllowedDownloadUrl(QUrl("http://cdn.example.org/lang.zip")));
}

TEST(ServiceHostsTest, EveryAddressIsHttpsOrOnLoopback) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://api.example.org/x", true},      {"HTTPS://api.example.org", true},
      {"http://127.0.0.1:8080/x", true},        {"http://localhost/x", true},
      {"http://[::1]:80/x", true},              {"http://127.8.9.10/x", true},
      {"http://api.example.org/x", false},      {"http://10.0.0.1/x", false},
      {"http://localhost.example.org/", false}, {"ftp://api.example.org/", false},
      {"file:///etc/passwd", false},            {"https:///nohost", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ServiceHosts::IsSecureOrLoopback(QUrl(c.url)), c.allowed) << c.url;
}

TEST(ServiceHostsTest, DefaultsAllowTheServiceAndDownloadHosts) {
  online_test::ResetAppData();
  auto settings = online_test::Settings();
  settings->setValue("service/api_host", "https://api.example.org/");
  settings->setValue("service/download_host", "https://dl.example.org");
  EXPECT_EQ(ServiceHosts::ApiHost(), "https://api.example.org");
  EXPECT_TRUE(ServiceHosts::IsAllowedDownloadUrl(QUrl("https://api.example.org/a.zip")));
  EXPECT_TRUE(ServiceHosts::IsAllowedDownloadUrl(QUrl("https://dl.example.org/a.zip")));
  EXPECT_FALSE(ServiceHosts::IsAllowedDownloadUrl(QUrl("https://other.example.org/a.zip")));
}

}  // namespace
}  // namespace repair
