/*
 * Runs SparkleHelper against a local HTTP server that plays the update host, and reads back what
 * the framework was configured with. The fixture points both hosts at that server and puts its own
 * listener on the framework, so results land in result_ without passing through
 * SetOutcomeListener(). The tests cover the feed request, the language mapping, the choice of
 * feed, the shutdown callbacks and the fatal checks of the constructor.
 */
#include "sparkle/sparkle_helper.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <thread>
#include <optional>

#include "config_language/service_hosts.h"
#include "support/local_http_server.h"
#include "support/test_environment.h"
#include "update_feed/update_feed.h"

namespace repair {
namespace {

constexpr char kPath[] = "/app/v1/loft/upgrade/corvana_file_repair_win";

class SparkleHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    online_test::ResetAppData();
    // Only the production path is served. The test host adds "/test" in front of it, so a request
    // to the test feed would not reach this handler.
    server_.server().Get(kPath, [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<rss><channel><item><title>2.0</title><version>2.0.0</version>"
          "<enclosure url=\"https://download.example/s.exe\"/></item></channel></rss>",
          "application/rss+xml");
    });
    server_.Start();
    auto settings = online_test::Settings();
    settings->setValue("service/update_host", server_.Origin());
    settings->setValue("service/update_test_host", server_.Origin() + "/test");
    update_feed::SetResultListener([this](const update_feed::CheckResult& r) { result_ = r; });
  }
  // The listener captures the fixture, so it has to go before the fixture is destroyed.
  void TearDown() override { update_feed::SetResultListener(nullptr); }

  SparkleHelper::Setting MakeSetting() {
    return SparkleHelper::MakeSetting(GlobalSettings::Instance(), "1.0.0", "-----BEGIN-----");
  }

  online_test::LocalHttpServer server_;
  std::optional<update_feed::CheckResult> result_;
};

TEST_F(SparkleHelperTest, SilentCheckFetchesTheFeedWithItsQueryAndHeader) {
  GlobalSettings::Instance()->SetLanguage("ja");
  SparkleHelper::Setting setting = MakeSetting();
  setting.user_id = "a&b c";  // escaped, so it cannot add query items
  SparkleHelper helper(setting, GlobalSettings::Instance());
  helper.Setup();
  helper.CheckUpdate(true);
  // The result arrives some time after CheckUpdate() returns, so the optional is tested before
  // anything reads through it.
  ASSERT_TRUE(online_test::WaitFor([this] { return result_.has_value(); }));
  EXPECT_EQ(result_->status, update_feed::CheckResult::Status::UpdateAvailable);
  EXPECT_FALSE(result_->interactive);
  EXPECT_EQ(result_->version, "2.0.0");
  const auto request = server_.Requests().at(0);
  EXPECT_EQ(request.path, kPath);
  // The ampersand becomes %26 and the space %20, while the dots of the version are unreserved
  // characters and stay as they are.
  EXPECT_EQ(request.query, "deviceId=a%26b%20c&version=1.0.0");
  EXPECT_EQ(request.headers.find("X-Language")->second, "ja_JP");

  const update_feed::Config config = update_feed::CurrentConfig();
  EXPECT_TRUE(config.started);
  EXPECT_TRUE(config.automatic_checks);
  EXPECT_EQ(config.app_name, L"Corvana File Repair");
  EXPECT_EQ(config.app_version, L"1.0.0");
  EXPECT_EQ(config.public_key_pem, "-----BEGIN-----");
}

// "pt" is the one code that changes for the framework. "tr" and "xx" have no row in the locale
// table, so the framework gets them unchanged while the header falls back to en_US.
TEST_F(SparkleHelperTest, LanguageAndHeaderOfEachCode) {
  struct Case {
    const char* code;
    const char* language;
    const char* header;
  } cases[] = {{"pt", "pt_PT", "pt_PT"}, {"tr", "tr", "en_US"}, {"zh_TW", "zh_TW", "zh_TW"},
               {"en", "en", "en_US"},    {"it", "it", "it_IT"}, {"xx", "xx", "en_US"}};
  for (const Case& c : cases) {
    GlobalSettings::Instance()->SetLanguage(c.code);
    // A new helper for each case means that Cleanup() runs at the end of the loop body, before the
    // next Setup().
    SparkleHelper helper(MakeSetting(), GlobalSettings::Instance());
    helper.Setup();
    const update_feed::Config config = update_feed::CurrentConfig();
    EXPECT_EQ(config.language, c.language) << c.code;
    EXPECT_EQ(config.header_value, c.header) << c.code;
  }
}

TEST_F(SparkleHelperTest, TestFeedNeedsDebugModeAndTestUrl) {
  struct Case {
    bool debug;
    bool use_test_url;
    bool test_feed;
  } cases[] = {{false, false, false}, {true, false, false}, {false, true, false},
               {true, true, true}};
  for (const Case& c : cases) {
    auto settings = online_test::Settings();
    settings->setValue("ui/debug", c.debug);
    settings->setValue("debug/use_test_url", c.use_test_url);
    SparkleHelper helper(MakeSetting(), GlobalSettings::Instance());
    // The expected text is compared together with "?deviceId=", so a prefix match also proves that
    // the path ends there. One flag alone has to leave the production feed in place.
    const QString expected = server_.Origin() + (c.test_feed ? "/test" : "") + kPath;
    EXPECT_TRUE(helper.FeedAddress().startsWith(expected + "?deviceId="))
        << c.debug << c.use_test_url;
  }
}

TEST_F(SparkleHelperTest, ShutdownCallbacksAreReplacedAndRequestReachesTheGuiThread) {
  SparkleHelper helper(MakeSetting(), GlobalSettings::Instance());
  int first = 0;
  // This first pair differs from the second in both answers: a leftover would show as 0 from
  // can_shutdown or as a count in first.
  helper.SetShutdownCallbacks([] { return false; }, [&first] { ++first; });
  bool requested_on_gui = false;
  helper.SetShutdownCallbacks([] { return true; }, [&requested_on_gui] {
    requested_on_gui = QThread::currentThread() == QCoreApplication::instance()->thread();
  });
  const update_feed::Config config = update_feed::CurrentConfig();
  ASSERT_NE(config.can_shutdown, nullptr);
  EXPECT_EQ(config.can_shutdown(), 1);
  // The framework may ask from a thread of its own.
  std::thread framework([&config] { config.shutdown_request(); });
  // The join only shows that the request was handed over. The callback is queued for the
  // application's thread and runs when that thread handles its events, hence the wait below.
  framework.join();
  ASSERT_TRUE(online_test::WaitFor([&] { return requested_on_gui; }));
  EXPECT_EQ(first, 0);
}

TEST(SparkleHelperDeathTest, MissingValuesAreFatal) {
  // The fields follow their order in Setting, so the empty second one is test_url, which the
  // constructor does not check. Each death below therefore comes from the one value taken away.
  SparkleHelper::Setting setting{"https://u", "", "id", "1.0.0", "c", "a", {}};
  SparkleHelper::Setting no_url = setting;
  no_url.url.clear();
  EXPECT_DEATH(SparkleHelper(no_url, GlobalSettings::Instance()), "Check failed");
  EXPECT_DEATH(SparkleHelper(setting, nullptr), "Check failed");
}

}  // namespace
}  // namespace repair
