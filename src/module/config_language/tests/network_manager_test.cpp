#include "config_language/network_manager.h"

#include <gtest/gtest.h>

#include "support/local_http_server.h"
#include "support/test_environment.h"

namespace repair {
namespace {

TEST(NetworkManagerTest, InformationRequestsGoToTheHostOfTheMode) {
  online_test::LocalHttpServer production;
  online_test::LocalHttpServer test;
  for (auto* server : {&production, &test}) {
    server->server().Get(".*", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{}", "application/json");
    });
    server->Start();
  }
  struct Case {
    bool debug;
    online_test::LocalHttpServer* server;
    const char* translation_path;
  } cases[] = {{false, &production, "/app/v1/common/translation/mendkit"},
               {true, &test, "/app/v1/common/translation/mendkit_test"}};
  for (const Case& c : cases) {
    online_test::ResetAppData();
    auto settings = online_test::Settings();
    settings->setValue("ui/debug", c.debug);
    settings->setValue("service/api_host", production.Origin());
    settings->setValue("service/api_test_host", test.Origin());
    const size_t before = c.server->RequestCount();
    QObject requester;
    int mine = 0;
    QObject::connect(NetworkManager::Instance(), &NetworkManager::requestFinished, &requester,
                     [&](QNetworkReply* reply) {
                       mine += reply->request().originatingObject() == &requester;
                       reply->deleteLater();
                     });
    NetworkManager::Instance()->GetOnlineTranslationInfo(&requester);
    NetworkManager::Instance()->GetRemoteSplashInfo(&requester);
    ASSERT_TRUE(online_test::WaitFor([&] { return mine == 2; }));
    const auto requests = c.server->Requests();
    ASSERT_EQ(requests.size(), before + 2) << c.debug;
    std::set<std::string> paths{requests[before].path, requests[before + 1].path};
    EXPECT_EQ(paths, (std::set<std::string>{c.translation_path,
                                            "/app/service/loft/getSplashPageImage"}))
        << c.debug;
    EXPECT_EQ(requests[before].headers.find("Content-Type")->second, "application/json");
  }
}

}  // namespace
}  // namespace repair
