// The About model: build texts, support pages by language, actions without an update checker.
#include "about_repair.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QSettings>
#include <QSignalSpy>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "model/global_settings.h"
#include "sparkle/sparkle_helper.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

TEST(AboutRepair, BuildInfoJoinsTimeAndNumber) {
  const AboutInfo info{"Commit: abc", "1.0.0", "(c)", "Corvana File Repair", "/opt", "Dec 08 2023 19:51:35", "49"};
  AboutRepair about(info, nullptr);
  EXPECT_EQ(about.GetBuildInfo(), "Build at: Dec 08 2023 19:51:35 (Build 49)");
  EXPECT_EQ(about.GetUserAgreement(), "toptoolbar.about.user_services");
  EXPECT_EQ(about.GetPrivacyPolicy(), "toptoolbar.about.user_privacy");
}

TEST(AboutRepair, OnlySimplifiedChineseOpensTheChineseEdition) {
  const struct {
    const char* language;
    bool agreement;
    const char* path;
  } cases[] = {{"zh_CN", true, "/cn/support/supportcourse?post_id=20743"},
               {"zh_CN", false, "/cn/support/supportcourse?post_id=20742"},
               {"zh_TW", true, "/support/supportcourse?post_id=20743"},
               {"en", false, "/support/supportcourse?post_id=20742"},
               {"de", true, "/support/supportcourse?post_id=20743"}};
  for (const auto& c : cases) {
    const QString url = AboutRepair::SupportPageUrl(c.language, c.agreement);
    EXPECT_TRUE(url.startsWith("https://")) << url.toStdString();
    // The Chinese address ends with the plain /support/ path as well, so this check alone would
    // let a wrong /cn/ through for zh_TW, en or de; the next check closes that gap.
    EXPECT_TRUE(url.endsWith(c.path)) << c.language << " " << url.toStdString();
    // zh_TW shares its first two letters with zh_CN, so a choice made on zh alone would fail here.
    EXPECT_EQ(url.contains("/cn/"), QString(c.language) == "zh_CN");
  }
}

TEST(AboutRepair, CheckingForUpdatesWithoutAnUpdaterOnlyLogs) {
  AboutRepair about(AboutInfo{}, nullptr);
  repair::testing::LogCapture log;
  about.checkUpdate();
  EXPECT_TRUE(log.Contains("sparkle not setup"));
}

// A local update feed: the table's reply to every request.
class LocalFeed {
 public:
  // The port is bound before the thread starts, so Origin is right as soon as the constructor
  // returns, and the loop holds the caller until the server runs, so that the first request finds
  // it listening and stop has something to stop.
  LocalFeed() {
    server_.Get(".*", [this](const httplib::Request&, httplib::Response& res) {
      // The handler runs on the server's threads while the test changes the reply from its own.
      std::lock_guard<std::mutex> lock(mutex_);
      res.status = status_;
      res.set_content(body_, "application/rss+xml");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop makes listen_after_bind return, which lets join end; destroying the thread unjoined would
  // terminate the program.
  ~LocalFeed() {
    server_.stop();
    thread_.join();
  }
  // Status and body change under one lock, so a reply never pairs the status of one case with the
  // body of another.
  void Serve(int status, const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
    body_ = body;
  }
  QString Origin() const { return QString("http://127.0.0.1:%1").arg(port_); }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  int status_ = 200;
  std::string body_;
};

std::string FeedOf(const std::string& version, const std::string& notes) {
  return "<?xml version=\"1.0\"?><rss version=\"2.0\" "
         "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><item>"
         "<title>Release</title><version>" + version + "</version>" +
         (notes.empty() ? "" : "<sparkle:releaseNotesLink>" + notes + "</sparkle:releaseNotesLink>") +
         "<enclosure url=\"https://download.corvana.example/setup.exe\"/></item></channel></rss>";
}

TEST(AboutRepair, CheckForUpdateShowsItsOutcome) {
  LocalFeed feed;
  {
    // Closing the block destroys this object, which writes the host to disk before the helper's
    // settings are made below.
    QSettings settings(GlobalSettings::Instance()->GetSettingsDir() + "/startup.ini", QSettings::IniFormat);
    settings.setValue("service/update_host", feed.Origin());
  }
  auto sparkle = std::make_shared<SparkleHelper>(
      SparkleHelper::MakeSetting(GlobalSettings::Instance(), "1.0.0", "-----BEGIN PUBLIC KEY-----"),
      GlobalSettings::Instance());
  sparkle->Setup();
  AboutRepair about(AboutInfo{}, sparkle);
  const struct {
    const char* name;
    int status;
    std::string body;
    const char* state;
    const char* version;
    const char* notes;
  } cases[] = {
      {"newer", 200, FeedOf("1.4.0", "https://corvana.example/notes/1.4.0"), "available", "1.4.0",
       "https://corvana.example/notes/1.4.0"},
      {"newer, notes not over TLS", 200, FeedOf("1.4.0", "javascript:alert(1)"), "available", "1.4.0", ""},
      {"same", 200, FeedOf("1.0.0", ""), "upToDate", "1.0.0", ""},
      {"server error", 500, "", "failed", "", ""},
      {"not a feed", 200, "<html/>", "failed", "", ""},
  };
  // The cases share one model and so run in order: the server error follows "same", and its empty
  // version shows that the 1.0.0 found before was cleared.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    feed.Serve(c.status, c.body);
    QSignalSpy changed(&about, &AboutRepair::updateStateChanged);
    about.checkUpdate();
    // Read straight after the call: the state changes before checkUpdate returns, not when the
    // reply comes.
    EXPECT_EQ(about.GetUpdateState(), "checking");
    ASSERT_TRUE(repair::testing::WaitFor([&] { return about.GetUpdateState() != "checking"; }, 10000));
    EXPECT_EQ(about.GetUpdateState(), c.state);
    EXPECT_EQ(about.GetUpdateVersion(), c.version);
    EXPECT_EQ(about.GetUpdateNotesUrl(), c.notes);
    EXPECT_EQ(about.GetUpdateError().isEmpty(), QString(c.state) != "failed");
    EXPECT_EQ(changed.count(), 2);  // checking, then the outcome
  }
  // The silent check at start-up leaves the page as it was.
  feed.Serve(200, FeedOf("9.0.0", ""));
  // The last case left the state at failed. The feed now offers 9.0.0, so a silent check that
  // reached the page would turn it to available.
  sparkle->CheckUpdate(true);
  // The condition never holds, so this waits out its 300 ms and gives a late answer time to
  // arrive.
  repair::testing::WaitFor([] { return false; }, 300);
  EXPECT_EQ(about.GetUpdateState(), "failed");
}

}  // namespace
}  // namespace repair
