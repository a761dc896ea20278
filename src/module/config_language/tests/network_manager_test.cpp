#include "config_language/network_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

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

// Collects the replies of one requester.
struct Replies {
  explicit Replies(QObject* requester) {
    QObject::connect(NetworkManager::Instance(), &NetworkManager::requestFinished, requester,
                     [this, requester](QNetworkReply* reply) {
                       if (reply->request().originatingObject() != requester) return;
                       errors.push_back(reply->error());
                       too_large.push_back(NetworkManager::IsTooLarge(reply));
                       reply->deleteLater();
                     });
  }
  std::vector<QNetworkReply::NetworkError> errors;
  std::vector<bool> too_large;
};

// Holds the replies of a stalled server until the test releases them, or for
// longer than the test waits for them: only a client's own time-out can end
// a request sooner.
class ReplyGate {
 public:
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    released_.wait_for(lock, std::chrono::minutes(2), [this] { return open_; });
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool open_ = false;
};

TEST(NetworkManagerTest, AStalledServerEndsTheRequestAtTheTransferTimeOut) {
  ReplyGate gate;  // outlives the server, whose end waits for its handlers
  online_test::LocalHttpServer slow;
  slow.server().Get(".*", [&gate](const httplib::Request&, httplib::Response& res) {
    gate.Wait();
    res.set_content("{}", "application/json");
  });
  slow.Start();
  online_test::ResetAppData();
  auto settings = online_test::Settings();
  settings->setValue("service/api_host", slow.Origin());
  settings->setValue("service/transfer_timeout_ms", 200);
  QObject requester;
  Replies replies(&requester);
  ASSERT_TRUE(NetworkManager::Instance()->GetOnlineTranslationInfo(&requester));
  QNetworkReply* file = NetworkManager::Instance()->RequestTranslationFile(slow.Origin() + "/p.zip", &requester);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(online_test::WaitFor([&] { return replies.errors.size() == 2; }, 60000));
  for (auto error : replies.errors) EXPECT_NE(error, QNetworkReply::NoError);
  gate.Release();
}

TEST(NetworkManagerTest, AnOversizedInformationReplyIsCutOff) {
  online_test::LocalHttpServer big;
  big.server().Get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(NetworkManager::kMaxInfoBytes + 1, ' ') + "{}", "application/json");
  });
  big.Start();
  online_test::ResetAppData();
  online_test::Settings()->setValue("service/api_host", big.Origin());
  QObject requester;
  Replies replies(&requester);
  ASSERT_TRUE(NetworkManager::Instance()->GetOnlineTranslationInfo(&requester));
  ASSERT_TRUE(online_test::WaitFor([&] { return replies.errors.size() == 1; }));
  EXPECT_TRUE(replies.too_large.front());
}

TEST(NetworkManagerTest, PlainHttpOffLoopbackIsNeverSent) {
  online_test::ResetAppData();
  auto settings = online_test::Settings();
  settings->setValue("service/api_host", "http://api.example.invalid");
  settings->setValue("service/api_test_host", "ftp://api-test.example.invalid");
  QObject requester;
  Replies replies(&requester);
  EXPECT_FALSE(NetworkManager::Instance()->GetOnlineTranslationInfo(&requester));
  EXPECT_FALSE(NetworkManager::Instance()->GetRemoteSplashInfo(&requester));
  settings->setValue("ui/debug", true);
  EXPECT_FALSE(NetworkManager::Instance()->GetOnlineTranslationInfo(&requester));
  EXPECT_EQ(NetworkManager::Instance()->RequestImageFile("http://cdn.example.invalid/a.png", &requester), nullptr);
  EXPECT_EQ(NetworkManager::Instance()->RequestTranslationFile("file:///etc/passwd", &requester), nullptr);
  online_test::Spin(100);
  EXPECT_TRUE(replies.errors.empty());
}

}  // namespace
}  // namespace repair
