/*
 * Checks the event store against a real SQLite file. Each case starts with an emptied folder,
 * opens an EventStorage, usually on the same path, and compares what it inserted with what All or
 * a select call reads back. Ids link the operations: they rise from 1, set the order of the
 * batches and name the rows to delete. A file that cannot be used as a database must give -1 on
 * insert and no rows on reading.
 */
#include "data_report/event_storage.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>

#include "support/test_environment.h"

namespace repair {
namespace {

std::shared_ptr<EventPayload> Payload(const std::string& text) {
  return std::make_shared<EventPayload>(text);
}

class EventStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = online_test::HomeDir() + "/event";
    // An old database would go on counting from its last id, and the fixed ids expected in the
    // cases would no longer match.
    QDir(folder_).removeRecursively();
    QDir().mkpath(folder_);
    path_ = folder_ + "/cache.db";
  }

  std::vector<EventRecord> All(EventStorage& storage) {
    std::vector<EventRecord> records;
    // Far above the 25 rows of the largest case, so the limit never cuts anything off.
    storage.selectRecordsWithLimit(&records, 1000000);
    return records;
  }

  QString folder_;
  QString path_;
};

TEST_F(EventStorageTest, IdsRiseAndAreNeverReused) {
  EventStorage storage(path_);
  EXPECT_EQ(storage.insertRecord(Payload("a")), 1);
  EXPECT_EQ(storage.insertRecord(Payload("b")), 2);
  storage.deleteRecordWithId(2);
  // A plain SQLite row id is the highest present id plus one, which would give 2 again. Getting 3
  // needs a table that remembers the highest id it ever gave out.
  EXPECT_EQ(storage.insertRecord(Payload("c")), 3);
  storage.deleteAllRecords();
  EXPECT_TRUE(All(storage).empty());
  // The memory of used ids must outlast even an emptied table, so counting does not restart at 1.
  EXPECT_EQ(storage.insertRecord(Payload("d")), 4);
}

TEST_F(EventStorageTest, OldestRowsComeFirstInBatches) {
  EventStorage storage(path_);
  for (int i = 1; i <= 25; ++i) ASSERT_EQ(storage.insertRecord(Payload(std::to_string(i))), i);
  std::vector<EventRecord> batch{{-7, "kept"}};
  storage.selectRecordsWithLimit(&batch, 20);
  ASSERT_EQ(batch.size(), 21u);  // appended after what the vector held
  EXPECT_EQ(batch[0].data, "kept");
  for (int i = 1; i <= 20; ++i) {
    EXPECT_EQ(batch[i].id, i);
    EXPECT_EQ(batch[i].data, std::to_string(i));
  }
  std::vector<EventRecord> none;
  // A limit of 0 means no rows, not an unlimited read.
  storage.selectRecordsWithLimit(&none, 0);
  EXPECT_TRUE(none.empty());

  std::vector<uint64_t> first;
  for (int i = 1; i <= 20; ++i) first.push_back(i);
  first.push_back(999);  // missing ids are no error
  storage.deleteRecordsWithIds(first);
  std::vector<EventRecord> rest;
  storage.selectAllRecordsToSend(&rest);
  ASSERT_EQ(rest.size(), 5u);
  EXPECT_EQ(rest.front().id, 21);
  EXPECT_EQ(rest.back().id, 25);
}

TEST_F(EventStorageTest, TextComesBackByteForByte) {
  EventStorage storage(path_);
  const std::string texts[] = {
      R"({"k":"it's \"quoted\"; DROP TABLE events; --"})",
      "line\nbreak\r\n\ttab",
      "日本語 ü é 🎥",
      R"({"nul":"a\u0000b"})",  // how a serialised event carries a NUL
      "",
  };
  // The apostrophe in the first text would end a quoted SQL literal, so the text survives only if
  // it is bound or escaped.
  for (const std::string& text : texts) storage.insertRecord(Payload(text));
  const auto records = All(storage);
  ASSERT_EQ(records.size(), std::size(texts));
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].data, texts[i]) << i;
}

TEST_F(EventStorageTest, IdsPastThirtyTwoBitsReadBack) {
  {
    // Creates the table that the raw INSERT below needs; the scope closes this connection before
    // the other one writes.
    EventStorage storage(path_);
    storage.insertRecord(Payload("low"));
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.toUtf8().constData(), &db), SQLITE_OK);
  // 3000000000 is above 2147483647, the largest signed 32-bit value. Read back through 32 bits it
  // would turn into -1294967296.
  ASSERT_EQ(sqlite3_exec(db, "INSERT INTO events(id, data) values(3000000000, 'high');", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  EventStorage storage(path_);
  const auto records = All(storage);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].id, 3000000000LL);
  EXPECT_EQ(records[1].data, "high");
  storage.deleteRecordWithId(3000000000ULL);
  EXPECT_EQ(All(storage).size(), 1u);
}

TEST_F(EventStorageTest, RowsSurviveReopening) {
  {
    EventStorage storage(path_);
    storage.insertRecord(Payload("first"));
  }
  EventStorage storage(path_);
  // Id 2 shows that counting goes on from the stored rows after the file is opened again.
  EXPECT_EQ(storage.insertRecord(Payload("second")), 2);
  const auto records = All(storage);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].data, "first");
}

TEST_F(EventStorageTest, UnopenableDatabaseFailsCleanly) {
  // SQLite does not create missing parent folders, and a folder cannot be opened as a database
  // file.
  const QString paths[] = {folder_ + "/no/such/folder/cache.db", folder_};  // a folder
  for (const QString& path : paths) {
    EventStorage storage(path);
    EXPECT_EQ(storage.insertRecord(Payload("x")), -1);
    std::vector<EventRecord> records;
    storage.selectRecordsWithLimit(&records, 20);
    storage.selectAllRecordsToSend(&records);
    EXPECT_TRUE(records.empty());
    // The deletes return nothing to check; they only have to come back without a crash.
    storage.deleteRecordsWithIds({1, 2});
    storage.deleteAllRecords();
  }
  EXPECT_FALSE(QFile::exists(folder_ + "/no/such/folder/cache.db"));
}

TEST_F(EventStorageTest, FileThatIsNotADatabaseFailsCleanly) {
  QFile file(path_);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(4096, 'x'));
  file.close();
  EventStorage storage(path_);
  // SQLite reads the file's header only when it first needs the content, so opening may succeed
  // and the error appear with the first statement.
  EXPECT_EQ(storage.insertRecord(Payload("x")), -1);
  EXPECT_TRUE(All(storage).empty());
}

}  // namespace
}  // namespace repair
