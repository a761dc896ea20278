/*
 * Drives an EventSender by hand against a local HTTP server and checks what it stores, sends,
 * keeps and deletes. Push fills the store with numbered texts, TickAndSettle calls onTimeout
 * directly and waits until the batch is answered, and Bodies and Rows then show what arrived and
 * what remains. The server's handler takes its status, delay and reply from fixture members that a
 * test may change while the server runs, hence the atomics and mutexes. A batch has to settle
 * before the next tick, because a tick during a batch sends nothing.
 */
#include "data_report/event_sender.h"

#include <gtest/gtest.h>

#include <QDir>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

#include "model/global_settings.h"
#include "util/path_util.h"
#include "support/local_http_server.h"
#include "support/test_environment.h"

namespace repair {
namespace {

// An event whose text is given by the test.
class FixedEvent : public AbstractEvent {
 public:
  explicit FixedEvent(std::string text) : text_(std::move(text)) {}
  std::string serializeToJson() override { return text_; }

 private:
  std::string text_;
};

class EventSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    online_test::ResetAppData();
    server_.server().Post("/sync_json", [this](const httplib::Request&, httplib::Response& res) {
      {
        std::unique_lock<std::mutex> lock(gate_mutex_);
        // The wait gives up the mutex while it lasts, so the requests of one batch can be held
        // side by side. It ends after the delay, or sooner once TearDown sets released_.
        gate_.wait_for(lock, std::chrono::milliseconds(delay_ms_), [this] { return released_; });
      }
      res.status = status_;
      std::lock_guard<std::mutex> lock(reply_mutex_);
      res.set_content(reply_, "application/json");
    });
    server_.Start();
    online_test::Settings()->setValue("service/event_host", server_.Origin());
    const QString folder = online_test::HomeDir() + "/event";
    QDir().mkpath(folder);
    path_ = folder + "/cache.db";
    // Rows left by an earlier case would be sent along and upset the counts.
    QFile::remove(path_);
  }

  // Replies held back by delay_ms_ go out at once, so that the server's
  // end does not wait for them.
  void TearDown() override {
    {
      // Set under the mutex so that a handler between its check of the flag and its wait cannot
      // miss the notification.
      std::lock_guard<std::mutex> lock(gate_mutex_);
      released_ = true;
    }
    gate_.notify_all();
  }

  void Push(EventSender& sender, int count) {
    // Numbering starts at 1 in each call, so two calls on one sender store equal texts.
    for (int i = 1; i <= count; ++i) {
      std::shared_ptr<AbstractEvent> event =
          std::make_shared<FixedEvent>("{\"n\":" + std::to_string(i) + "}");
      sender.pushEvent(event);
    }
  }

  size_t Rows(EventSender& sender) {
    std::vector<EventRecord> records;
    sender.storage()->selectAllRecordsToSend(&records);
    return records.size();
  }

  std::set<std::string> Bodies(size_t from) {
    // A set, because the requests of one batch may arrive in any order. It also hides repeats, so
    // the number of requests has to be checked separately.
    std::set<std::string> bodies;
    const auto requests = server_.Requests();
    for (size_t i = from; i < requests.size(); ++i) bodies.insert(requests[i].body);
    return bodies;
  }

  // One tick, then the replies of its batch.
  void TickAndSettle(EventSender& sender, size_t expected_requests) {
    sender.onTimeout();
    // expected_requests counts from the server's start, not from this tick: after a batch of 20,
    // five more are awaited as 25.
    ASSERT_TRUE(online_test::WaitFor([&] { return server_.RequestCount() >= expected_requests; }));
    // Every reply of the batch handled: the next tick may start a batch.
    ASSERT_TRUE(online_test::WaitFor([&] { return sender.requestsInFlight() == 0; }));
  }

  static std::set<std::string> Range(int first, int last) {
    std::set<std::string> texts;
    for (int i = first; i <= last; ++i) texts.insert("{\"n\":" + std::to_string(i) + "}");
    return texts;
  }

  online_test::LocalHttpServer server_;
  std::atomic<int> status_{200};
  std::atomic<int> delay_ms_{0};
  std::mutex gate_mutex_;
  std::condition_variable gate_;
  bool released_ = false;
  std::mutex reply_mutex_;
  std::string reply_ = "{\"ok\":1}";
  QString path_;
};

TEST_F(EventSenderTest, TwentyFiveEventsGoAsTwentyThenFive) {
  EventSender sender(path_);
  Push(sender, 25);
  // Keeps the first batch open long enough for the second tick to fall into it.
  delay_ms_ = 100;
  sender.onTimeout();
  sender.onTimeout();  // the batch is in flight: nothing more is sent
  ASSERT_TRUE(online_test::WaitFor([&] { return Rows(sender) == 5; }));
  // Gives a batch wrongly started by the second tick time to show up before the requests are
  // counted.
  online_test::Spin(100);
  EXPECT_EQ(server_.RequestCount(), 20u);
  EXPECT_EQ(Bodies(0), Range(1, 20));

  TickAndSettle(sender, 25);
  EXPECT_EQ(server_.RequestCount(), 25u);
  EXPECT_EQ(Bodies(20), Range(21, 25));
  EXPECT_EQ(Rows(sender), 0u);

  const auto request = server_.Requests().front();
  EXPECT_EQ(request.path, "/sync_json");
  EXPECT_EQ(request.headers.find("client")->second, "1");
  EXPECT_EQ(request.headers.find("Content-Type")->second, "application/json");
  EXPECT_EQ(sender.failedCount(), 0);
}

TEST_F(EventSenderTest, FailedRequestsKeepTheRowsAndRaiseTheInterval) {
  EventSender sender(path_);
  Push(sender, 20);
  status_ = 500;
  EXPECT_EQ(sender.tickInterval(), EventSender::kFirstInterval);
  TickAndSettle(sender, 20);
  EXPECT_EQ(Rows(sender), 20u);
  EXPECT_EQ(sender.failedCount(), 20);
  // The failures are counted at once, but the interval is reconsidered only in a tick, so 20
  // failures have not changed it yet.
  EXPECT_EQ(sender.tickInterval(), EventSender::kFirstInterval);

  // The next tick of the running timer raises the interval for good, then
  // sends the same rows.
  status_ = 200;
  // findChild finds the timer only while it is a child object of the sender; otherwise it returns
  // null.
  sender.findChild<QTimer*>()->start();
  TickAndSettle(sender, 40);
  EXPECT_EQ(sender.tickInterval(), EventSender::kRaisedInterval);
  EXPECT_EQ(Bodies(20), Range(1, 20));
  EXPECT_EQ(Rows(sender), 0u);
  Push(sender, 1);
  // 41 is the 20 refused requests, the same 20 sent again and this one. Success does not bring the
  // first interval back.
  TickAndSettle(sender, 41);
  EXPECT_EQ(sender.tickInterval(), EventSender::kRaisedInterval);
}

TEST_F(EventSenderTest, FewFailuresKeepTheFirstInterval) {
  EventSender sender(path_);
  Push(sender, 10);
  status_ = 503;
  TickAndSettle(sender, 10);
  // This tick sees a count of 10, and only a higher one raises the interval. The 20 reached
  // afterwards would matter to a third tick, which does not come.
  TickAndSettle(sender, 20);  // 10 failures: not more than 10 yet
  EXPECT_EQ(sender.tickInterval(), EventSender::kFirstInterval);
  EXPECT_EQ(sender.failedCount(), 20);
}

TEST_F(EventSenderTest, UnreachableCollectorCountsFailures) {
  online_test::Settings()->setValue("service/event_host", "http://127.0.0.1:1");
  EventSender sender(path_);
  Push(sender, 3);
  sender.onTimeout();
  // TickAndSettle cannot be used here: it waits for requests at the local server, and none gets
  // there.
  ASSERT_TRUE(online_test::WaitFor([&] { return sender.failedCount() == 3; }));
  EXPECT_EQ(Rows(sender), 3u);
}

TEST_F(EventSenderTest, AStalledCollectorHoldsTheSenderOnlyUntilTheTimeOut) {
  online_test::Settings()->setValue("service/transfer_timeout_ms", 200);
  // The reply is held until the test ends: only the time-out can end the request.
  delay_ms_ = 10 * 60 * 1000;
  EventSender sender(path_);
  Push(sender, 1);
  sender.onTimeout();
  // The 60 seconds lie far above the 200 ms time-out and far below the ten minutes of the held
  // reply, so a pass cannot come from the reply.
  ASSERT_TRUE(online_test::WaitFor([&] { return sender.requestsInFlight() == 0; }, 60000));
  EXPECT_EQ(sender.failedCount(), 1);
  EXPECT_EQ(Rows(sender), 1u);  // sent again by a later batch
}

TEST_F(EventSenderTest, AnOversizedReplyCountsAsAFailure) {
  {
    std::lock_guard<std::mutex> lock(reply_mutex_);
    // One mebibyte under status 200: the size of the reply alone must turn the request into a
    // failure.
    reply_ = std::string(1024 * 1024, 'x');
  }
  EventSender sender(path_);
  Push(sender, 1);
  TickAndSettle(sender, 1);
  EXPECT_EQ(sender.failedCount(), 1);
  EXPECT_EQ(Rows(sender), 1u);
}

TEST_F(EventSenderTest, APlainHttpCollectorOffLoopbackIsNeverAsked) {
  online_test::Settings()->setValue("service/event_host", "http://events.example.invalid");
  EventSender sender(path_);
  Push(sender, 2);
  sender.onTimeout();
  EXPECT_EQ(sender.requestsInFlight(), 0);
  online_test::Spin(200);
  // The reserved .invalid name never resolves, so an attempted request would have been counted as
  // failed. Zero shows that none was started.
  EXPECT_EQ(sender.failedCount(), 0);
  EXPECT_EQ(Rows(sender), 2u);
}

TEST_F(EventSenderTest, EmptyRowsAreDroppedWithoutARequest) {
  EventSender sender(path_);
  // Stands for an event that could not be serialised, which gives an empty text.
  std::shared_ptr<AbstractEvent> empty = std::make_shared<FixedEvent>("");
  sender.pushEvent(empty);
  Push(sender, 1);
  TickAndSettle(sender, 1);
  online_test::Spin(100);
  EXPECT_EQ(server_.RequestCount(), 1u);
  // The empty row has to go too; if it stayed, later batches would pick it up again.
  EXPECT_EQ(Rows(sender), 0u);
}

TEST_F(EventSenderTest, NothingIsStoredOrSentWithCollectionOff) {
  EventSender sender(path_);
  Push(sender, 2);
  online_test::Settings()->setValue("preference/collect_user_data", false);
  Push(sender, 3);
  // The switch stops new events at the door but leaves the two rows stored before it.
  EXPECT_EQ(Rows(sender), 2u);
  sender.onTimeout();
  online_test::Spin(200);
  EXPECT_EQ(server_.RequestCount(), 0u);

  // Turned on again: sending resumes with the oldest row.
  online_test::Settings()->setValue("preference/collect_user_data", true);
  TickAndSettle(sender, 2);
  EXPECT_EQ(Bodies(0), Range(1, 2));
}

}  // namespace
}  // namespace repair
