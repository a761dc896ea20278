#include "data_report/event_storage.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>

#include "llog/llog.h"
#include "util/path_util.h"

namespace repair {
namespace {

const char* Text(const char* message) { return message ? message : "null"; }

// Executes one statement without rows; logs SQLite's message on failure.
bool Exec(sqlite3* db, const char* sql, const char* failure) {
  char* message = nullptr;
  const int result = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (result != SQLITE_OK) {
    LLOG(ERROR) << failure << Text(message);
    sqlite3_free(message);
    return false;
  }
  return true;
}

// Row callback of the selects: the "id" column gives the id (the text "-1"
// stands for NULL), any other column the data text. Every row is delivered.
int AppendRecord(void* context, int columns, char** values, char** names) {
  auto* records = static_cast<std::vector<EventRecord>*>(context);
  EventRecord record;
  for (int i = 0; i < columns; ++i) {
    if (names[i] && std::strcmp(names[i], "id") == 0) {
      // Read as 64 bits: row ids go past 2147483647 and are never reused.
      record.id = std::strtoll(values[i] ? values[i] : "-1", nullptr, 10);
    } else {
      record.data = values[i] ? values[i] : "";
    }
  }
  if (records) records->push_back(std::move(record));
  return 0;
}

// Runs a select; rows delivered before a failure stay in `records`.
void Select(sqlite3* db, const std::string& sql, std::vector<EventRecord>* records,
            const char* failure) {
  char* message = nullptr;
  const int result = sqlite3_exec(db, sql.c_str(), AppendRecord, records, &message);
  if (result != SQLITE_OK) LLOG(ERROR) << failure << result << "; ";
  sqlite3_free(message);
}

// Runs a delete; rows that stay are sent again later.
void Delete(sqlite3* db, const std::string& sql, const char* failure) {
  char* message = nullptr;
  const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  if (result != SQLITE_OK) LLOG(ERROR) << failure << result << ", ";
  sqlite3_free(message);
}

}  // namespace

EventStorage::EventStorage(const QString& path) {
  const std::string file = PathUtil::ToStdString(path);
  if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    LLOG(ERROR) << "failed to open database: " << Text(db_ ? sqlite3_errmsg(db_) : nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
    return;
  }
  if (!Exec(db_, "PRAGMA journal_mode=WAL;", "failed to enable WAL: ")) return;
  if (!Exec(db_,
            "CREATE TABLE IF NOT EXISTS events(id INTEGER PRIMARY KEY AUTOINCREMENT, data TEXT "
            "NOT NULL);",
            "failed to create events table: ")) {
    return;
  }
  const int prepared =
      sqlite3_prepare_v2(db_, "INSERT INTO events(data) values(?1);", -1, &add_stmt, nullptr);
  if (prepared != SQLITE_OK) {
    LLOG(ERROR) << "Failed to prepare event insertion statement: " << prepared;
    add_stmt = nullptr;
  }
}

EventStorage::~EventStorage() {
  sqlite3_finalize(add_stmt);
  sqlite3_close(db_);
}

int EventStorage::insertRecord(const std::shared_ptr<EventPayload>& payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string& text = payload ? payload->data_ : std::string();
  int result = sqlite3_bind_text(add_stmt, 1, text.data(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT);
  if (result != SQLITE_OK) {
    LLOG(ERROR) << "failed to bind payload to statement: " << result;
    return -1;
  }
  result = sqlite3_step(add_stmt);
  if (result != SQLITE_DONE) {
    LLOG(ERROR) << "failed to execute add_stmt: " << result;
    sqlite3_reset(add_stmt);
    return -1;
  }
  result = sqlite3_reset(add_stmt);
  if (result != SQLITE_OK) {
    LLOG(ERROR) << "failed to reset add_stmt after insert: " << result;
    return -1;
  }
  return static_cast<int>(sqlite3_last_insert_rowid(db_));
}

void EventStorage::selectRecordsWithLimit(std::vector<EventRecord>* records, int limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  Select(db_, "SELECT * FROM events ORDER BY id ASC LIMIT " + std::to_string(limit) + ";", records,
         "failed to execute select_limit_query: ");
}

void EventStorage::selectAllRecordsToSend(std::vector<EventRecord>* records) {
  std::lock_guard<std::mutex> lock(mutex_);
  Select(db_, "SELECT * FROM events;", records, "failed to execute select_all_query: ");
}

void EventStorage::deleteRecordsWithIds(const std::vector<uint64_t>& ids) {
  if (ids.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  std::string sql = "DELETE FROM events WHERE id in (";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) sql += ",";
    sql += std::to_string(ids[i]);
  }
  sql += ");";
  Delete(db_, sql, "failed to execute delete_query: ");
}

void EventStorage::deleteRecordWithId(uint64_t id) { deleteRecordsWithIds({id}); }

void EventStorage::deleteAllRecords() {
  std::lock_guard<std::mutex> lock(mutex_);
  Delete(db_, "DELETE FROM events;", "failed to execute delete_all_query");
}

}  // namespace repair
