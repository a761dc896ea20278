/*
 * Drives the crash handler through real crashes and real uploads. Death-test children start it and
 * die of a signal, after which the parent reads the report left in the shared folder. The upload
 * fixture runs a local HTTP server, puts two finished reports in the pending folder and lets
 * successive handler starts send them. Results are judged from the folder through a newly opened
 * database and, for uploads, from the requests that the server recorded.
 */
#include "crash_kit/crash_handler.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "crash_kit/report_database.h"
#include "report_file.h"
#include "report_uploader.h"
#include "test_folder.h"

namespace crash_kit {
namespace {

// Opens the database anew on each call, so the list reflects what is on disk. The folder must be
// one that Initialize can open, since it returns null otherwise.
std::vector<Report> Reports(const std::string& folder) {
  std::vector<Report> reports;
  ReportDatabase::Initialize(folder)->GetCompletedReports(&reports);
  return reports;
}

// Runs in the death test's child process. A failed start leaves with exit code 3, which
// KilledBySignal does not match, so it cannot pass for a crash.
void StartAndCrash(const std::string& folder, int signal_number) {
  CrashHandler handler;
  HandlerOptions options;
  options.database = folder;
  options.url = "http://127.0.0.1:1/crash";
  // The line break in "note" would split a line of the report if written as it is; the parent
  // expects the value back unchanged.
  options.annotations = {{"app_version", "Corvana File Repair 1.0.0"}, {"note", "two\nlines"}};
  options.asynchronous_start = false;
  if (!handler.StartHandler(options) || !handler.WaitForHandlerStart(-1)) std::_Exit(3);
  if (signal_number == SIGABRT) std::abort();
  raise(signal_number);
}

TEST(CrashHandlerDeathTest, FatalSignalWritesAReportTheNextStartLists) {
  struct Case {
    int signal_number;
  } cases[] = {{SIGSEGV}, {SIGABRT}, {SIGFPE}};
  for (const Case& c : cases) {
    TestFolder folder;
    // Whole seconds taken before the child starts, so a report made within the same second has an
    // equal time; hence the >= below.
    const long long before = static_cast<long long>(time(nullptr));
    // The signal must end the child itself: a handler that wrote the report and then exited
    // normally would fail here. The empty pattern accepts any error output.
    EXPECT_EXIT(StartAndCrash(folder.path(), c.signal_number),
                ::testing::KilledBySignal(c.signal_number), "");
    const auto reports = Reports(folder.path());
    ASSERT_EQ(reports.size(), 1u) << c.signal_number;
    EXPECT_FALSE(reports[0].uploaded);
    EXPECT_GE(reports[0].creation_time, before);
    ReportFile file;
    ASSERT_TRUE(ReadReportFile(reports[0].file_path, &file));
    EXPECT_EQ(file.signal, c.signal_number);
    EXPECT_EQ(file.annotations["app_version"], "Corvana File Repair 1.0.0");
    EXPECT_EQ(file.annotations["note"], "two\nlines");
    const std::string text = ReadText(reports[0].file_path);
    // The heading with its line break is 11 characters, so at least two more must follow it; a
    // lone line break is not enough.
    EXPECT_GT(text.size(), text.find("backtrace:\n") + 12) << "no frames";
  }
}

TEST(CrashHandlerTest, UnopenableDatabaseStartsNothing) {
  TestFolder folder;
  // A plain file stands where a parent folder would be needed, so the database folder cannot be
  // created.
  WriteText(folder.path() + "/file", "x");
  CrashHandler handler;
  HandlerOptions options;
  options.database = folder.path() + "/file/crashes";
  EXPECT_FALSE(handler.StartHandler(options));
  // With no start under way, the wait must return false instead of blocking.
  EXPECT_FALSE(handler.WaitForHandlerStart(-1));
}

class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.set_keep_alive_max_count(1);
    server_.Post("/crash/loft/report", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // The server calls this on its own threads. The request is stored before the response is
        // filled in, so it is already counted when the client gets its answer.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(req);
      }
      res.status = status_;
    });
    // Binding before the thread starts makes the port known here, and letting the system pick a
    // free one avoids clashes with other processes.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until stop(), so it needs a thread of its own. The loop below it
    // keeps the test from going on before the server runs.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    database_ = ReportDatabase::Initialize(folder_.path());
    // The value "X, " ends in a comma and a space, so any trimming on the way to the server would
    // show.
    const std::string annotations = FormatAnnotations({{"os", "Debian"}, {"gpu", "X, "}});
    for (int i = 0; i < 2; ++i) {
      const std::string uuid = NewUuid();
      WriteText(database_->PendingFolder() + "/" + uuid + ".report",
                ReportText(uuid, 10 + i, annotations));
    }
  }
  void TearDown() override {
    // stop() has to come first: it makes listen_after_bind return, without which join() would wait
    // forever.
    server_.stop();
    thread_.join();
  }

  size_t Uploaded() {
    size_t count = 0;
    for (const Report& report : Reports(folder_.path())) count += report.uploaded;
    return count;
  }

  // Plays one program start: stores the uploads switch, starts a new handler and waits for its
  // uploads. The result is the total uploaded so far, not the number this start sent.
  size_t Start(bool uploads, std::vector<std::string> arguments) {
    database_->GetSettings()->SetUploadsEnabled(uploads);
    CrashHandler handler;
    HandlerOptions options;
    options.database = folder_.path();
    options.url = "http://127.0.0.1:" + std::to_string(port_) + "/crash/loft/report";
    options.arguments = std::move(arguments);
    EXPECT_TRUE(handler.StartHandler(options));
    handler.WaitForUploads();
    return Uploaded();
  }

  TestFolder folder_;
  std::unique_ptr<ReportDatabase> database_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  // Atomic because a test changes it while server threads may read it.
  std::atomic<int> status_{200};
  std::mutex mutex_;
  std::vector<httplib::Request> requests_;
};

TEST_F(UploadTest, PendingReportsGoWithTheirAnnotations) {
  EXPECT_EQ(Start(true, {"--no-rate-limit"}), 2u);
  ASSERT_EQ(requests_.size(), 2u);
  const httplib::Request& request = requests_[0];
  ASSERT_TRUE(request.has_file("report"));
  EXPECT_EQ(request.get_file_value("os").content, "Debian");
  EXPECT_EQ(request.get_file_value("gpu").content, "X, ");
  // rfind with position 0 looks only at the beginning, so this checks that the file starts with
  // the heading.
  EXPECT_EQ(request.get_file_value("report").content.rfind("crash report\n", 0), 0u);
  // Nothing is pending any more: a later start uploads nothing.
  EXPECT_EQ(Start(true, {"--no-rate-limit"}), 2u);
  EXPECT_EQ(requests_.size(), 2u);
}

TEST_F(UploadTest, WhatKeepsReportsPending) {
  EXPECT_EQ(Start(false, {"--no-rate-limit"}), 0u);  // uploads off
  EXPECT_TRUE(requests_.empty());
  status_ = 500;
  // A 500 answer must leave both reports pending, so that the later starts below can still send
  // them.
  EXPECT_EQ(Start(true, {"--no-rate-limit"}), 0u);
  EXPECT_EQ(requests_.size(), 2u);
  status_ = 200;
  EXPECT_EQ(Start(true, {}), 1u);  // one per start without --no-rate-limit
  // The total is 2 because this start adds one report to the one sent by the start before.
  EXPECT_EQ(Start(true, {}), 2u);
}

TEST(UploadUrlTest, OnlyTlsOrLoopback) {
  const std::pair<const char*, bool> cases[] = {
      {"https://crash.example/crash/loft/report", true},
      {"http://127.0.0.1:8080/crash", true},
      {"http://localhost/crash", true},
      {"http://crash.example/crash", false},
      {"ftp://crash.example/crash", false},
      {"not a url", false},
  };
  for (const auto& [url, accepted] : cases) EXPECT_EQ(IsAcceptedUploadUrl(url), accepted) << url;
}

}  // namespace
}  // namespace crash_kit
