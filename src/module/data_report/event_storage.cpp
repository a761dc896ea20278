#include "data_report/event_storage.h"

#include <sqlite3.h>

#include <algorithm>

#include "llog/llog.h"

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

// Statements that live for one call.
struct Statement {
  sqlite3_stmt* handle = nullptr;
  int prepared = SQLITE_MISUSE;
  Statement(sqlite3* db, const std::string& sql) {
    if (db) prepared = sqlite3_prepare_v2(db, sql.c_str(), -1, &handle, nullptr);
  }
  ~Statement() { sqlite3_finalize(handle); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
};

constexpr size_t kIdsPerDelete = 500;

}  // namespace

EventStorage::EventStorage(const QString& path) {
  const std::string file = path.toUtf8().toStdString();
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

int EventStorage::CollectRows(sqlite3_stmt* statement, std::vector<EventRecord>* records) {
  int result;
  while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
    EventRecord record;
    record.id = sqlite3_column_int64(statement, 0);
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
    if (data) record.data.assign(data, static_cast<size_t>(sqlite3_column_bytes(statement, 1)));
    if (records) records->push_back(std::move(record));
  }
  return result == SQLITE_DONE ? SQLITE_OK : result;
}

void EventStorage::selectRecordsWithLimit(std::vector<EventRecord>* records, int limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement select(db_, "SELECT id, data FROM events ORDER BY id ASC LIMIT ?1;");
  int result = select.prepared;
  if (result == SQLITE_OK) result = sqlite3_bind_int(select.handle, 1, std::max(0, limit));
  if (result == SQLITE_OK) result = CollectRows(select.handle, records);
  if (result != SQLITE_OK) LLOG(ERROR) << "failed to execute select_limit_query: " << result << "; ";
}

void EventStorage::selectAllRecordsToSend(std::vector<EventRecord>* records) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement select(db_, "SELECT id, data FROM events;");
  int result = select.prepared;
  if (result == SQLITE_OK) result = CollectRows(select.handle, records);
  if (result != SQLITE_OK) LLOG(ERROR) << "failed to execute select_all_query: " << result << "; ";
}

void EventStorage::deleteRecordsWithIds(const std::vector<uint64_t>& ids) {
  if (ids.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t first = 0; first < ids.size(); first += kIdsPerDelete) {
    const size_t count = std::min(kIdsPerDelete, ids.size() - first);
    std::string sql = "DELETE FROM events WHERE id in (";
    for (size_t i = 0; i < count; ++i) sql += i == 0 ? "?" : ",?";
    sql += ");";
    Statement remove(db_, sql);
    int result = remove.prepared;
    for (size_t i = 0; i < count && result == SQLITE_OK; ++i) {
      result = sqlite3_bind_int64(remove.handle, static_cast<int>(i + 1),
                                  static_cast<sqlite3_int64>(ids[first + i]));
    }
    if (result == SQLITE_OK) result = sqlite3_step(remove.handle);
    if (result != SQLITE_DONE) {
      LLOG(ERROR) << "failed to execute delete_query: " << result << ", ";
      return;
    }
  }
}

void EventStorage::deleteRecordWithId(uint64_t id) { deleteRecordsWithIds({id}); }

void EventStorage::deleteAllRecords() {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement remove(db_, "DELETE FROM events;");
  int result = remove.prepared;
  if (result == SQLITE_OK) result = sqlite3_step(remove.handle);
  if (result != SQLITE_DONE) LLOG(ERROR) << "failed to execute delete_all_query" << result << ", ";
}

}  // namespace repair
