#include "data_report/data_reporter.h"
#include "data_report/event_storage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <nlohmann/json.hpp>

#include "model/global_settings.h"
#include "util/path_util.h"
#include "support/local_http_server.h"
#include "support/test_environment.h"

namespace repair {
namespace {

// The reporter is process-wide and its sender runs on its own thread with
// the real 2-second tick: one case covers the whole road.
TEST(DataReporterTest, ReportedEventsReachTheCollectorFromTheSenderThread) {
  online_test::ResetAppData();
  online_test::LocalHttpServer server;
  server.server().Post("/sync_json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("", "application/json");  // an empty body is acceptance too
  });
  server.Start();
  online_test::Settings()->setValue("service/event_host", server.Origin());
  const QString folder = PathUtil::GetLocalDataDir() + "/event";
  QDir().mkpath(folder);
  DataReporter::SetDatabasePath(folder + "/cache.db");

  DataReporter* reporter = DataReporter::Instance();
  DataReporter::SetDatabasePath(online_test::HomeDir() + "/ignored.db");  // too late
  auto properties = std::make_shared<EventProperties>();
  properties->addProperty("button_name", std::string("help"));
  reporter->ReportTrackEvent(TrackEventName::ToolOpen);
  reporter->ReportTrackEvent(properties, TrackEventName::ToolButtonClick);
  reporter->ReportUserEvent("repair_count", 2);
  reporter->ReportUserEvent("lang", "de", UserEvent::UserSet);

  ASSERT_TRUE(online_test::WaitFor([&] { return server.RequestCount() >= 4; }, 15000));
  std::multiset<std::string> kinds;
  for (const auto& request : server.Requests()) {
    const auto data = nlohmann::json::parse(request.body)["data"];
    kinds.insert(data.value("#event_name", data["#type"].get<std::string>()));
  }
  EXPECT_EQ(kinds, (std::multiset<std::string>{"tool_open", "tool_button_click", "user_add",
                                               "user_set"}));
  EXPECT_FALSE(QFile::exists(online_test::HomeDir() + "/ignored.db"));
  EXPECT_TRUE(QFile::exists(folder + "/cache.db"));
  ASSERT_TRUE(online_test::WaitFor([&] {
    std::vector<EventRecord> rows;
    EventStorage(folder + "/cache.db").selectAllRecordsToSend(&rows);
    return rows.empty();
  }, 15000));
  EXPECT_TRUE(QFile::exists(folder + "/cache.db-wal"));  // the sender's connection is open

  // Stop ends the sender's thread: the sender goes with it and closes the
  // store, which removes the write-ahead log of its last connection. Stop
  // waits for that only a bounded time, which a loaded machine can exceed.
  reporter->Stop();
  EXPECT_TRUE(online_test::WaitFor([&] { return !QFile::exists(folder + "/cache.db-wal"); }, 15000));
  reporter->ReportTrackEvent(TrackEventName::ToolClose);  // dropped, no crash
  std::vector<EventRecord> rows;
  EventStorage(folder + "/cache.db").selectAllRecordsToSend(&rows);
  EXPECT_TRUE(rows.empty());
  reporter->Stop();  // a second call does nothing
}

}  // namespace
}  // namespace repair
