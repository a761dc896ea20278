#include "update_feed/update_feed.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>
#include <optional>
#include <thread>

namespace update_feed {
namespace {

class UpdateFeedTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "update_feed_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }

  void SetUp() override {
    server_.set_keep_alive_max_count(1);
    server_.Get("/feed", [this](const httplib::Request& req, httplib::Response& res) {
      language_ = req.get_header_value("X-Language");
      res.status = status_;
      res.set_content(body_, "application/rss+xml");
    });
    server_.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://127.0.0.1:1/feed");
    });
    server_.Get("/stalled", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2000));
      res.set_content("<rss/>", "application/rss+xml");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SetResultListener([this](const CheckResult& result) { result_ = result; });
  }

  void TearDown() override {
    Cleanup();
    SetResultListener(nullptr);
    server_.stop();
    thread_.join();
  }

  std::string Url(const char* path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  void Start(const std::string& url) {
    SetFeedUrl(url.c_str());
    SetHttpHeader("X-Language", "de_DE");
    SetAppDetails(L"corvana.example", L"Corvana File Repair", L"1.0.0");
    Init();
  }

  std::optional<CheckResult> Wait() {
    QElapsedTimer timer;
    timer.start();
    while (!result_ && timer.elapsed() < 10000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(1);
    }
    return result_;
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  int status_ = 200;
  std::string body_;
  std::string language_;
  std::optional<CheckResult> result_;
};

TEST_F(UpdateFeedTest, FeedServedLocallyIsFetchedAndReported) {
  body_ =
      "<rss><channel><item><title>1.2</title><version>1.2.0</version>"
      "<enclosure url=\"https://download.example/setup-1.2.0.exe\"/></item></channel></rss>";
  Start(Url("/feed"));
  CheckUpdateWithUi();
  const auto result = Wait();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, CheckResult::Status::UpdateAvailable);
  EXPECT_TRUE(result->interactive);
  EXPECT_EQ(result->version, "1.2.0");
  EXPECT_EQ(result->download_url, "https://download.example/setup-1.2.0.exe");
  EXPECT_EQ(language_, "de_DE");
}

TEST_F(UpdateFeedTest, FailedFetchesAreReportedAsErrors) {
  struct Case {
    const char* path;
    int status;
    std::string body;
  } cases[] = {
      {"/feed", 404, "<rss/>"},
      {"/feed", 200, "garbage"},
      {"/moved", 302, ""},
      {"/feed", 200, std::string(2 * 1024 * 1024, ' ')},  // larger than a feed may be
  };
  for (const Case& c : cases) {
    status_ = c.status;
    body_ = c.body;
    result_.reset();
    Start(Url(c.path));
    CheckUpdateWithoutUi();
    const auto result = Wait();
    ASSERT_TRUE(result) << c.path << " " << c.status;
    EXPECT_EQ(result->status, CheckResult::Status::Error) << c.path << " " << c.status;
    EXPECT_FALSE(result->interactive);
    Cleanup();
  }
}

TEST_F(UpdateFeedTest, AStalledFeedFailsAtTheTransferTimeOut) {
  SetTransferTimeout(200);
  Start(Url("/stalled"));
  QElapsedTimer timer;
  timer.start();
  CheckUpdateWithUi();
  const auto result = Wait();
  SetTransferTimeout(30000);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, CheckResult::Status::Error);
  EXPECT_LT(timer.elapsed(), 1500);
}

TEST_F(UpdateFeedTest, AFeedOffLoopbackWithoutTlsIsNeverFetched) {
  Start("http://update.example.invalid/feed");
  CheckUpdateWithUi();
  const auto result = Wait();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, CheckResult::Status::Error);
  EXPECT_EQ(result->error, "the feed address is neither https nor on a loopback host");
  EXPECT_TRUE(result->interactive);
}

TEST_F(UpdateFeedTest, ChecksBeforeInitDoNothing) {
  CheckUpdateWithoutUi();
  QCoreApplication::processEvents();
  EXPECT_FALSE(result_);
  EXPECT_FALSE(CurrentConfig().started);
}

}  // namespace
}  // namespace update_feed
