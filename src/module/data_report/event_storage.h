// The persistent queue of serialised usage events: one SQLite table whose
// rows hold the JSON text of one event each, oldest first. Every operation
// holds the store's mutex; none throws; failures are logged and show in the
// results only.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data_report/abstract_event.h"

struct sqlite3;
struct sqlite3_stmt;

namespace repair {

struct EventRecord {
  int64_t id = 0;
  std::string data;
};

class EventStorage {
 public:
  // Rows stay until they are deleted: the table grows while the collector
  // cannot be reached.
  explicit EventStorage(const QString& path);
  ~EventStorage();
  EventStorage(const EventStorage&) = delete;
  EventStorage& operator=(const EventStorage&) = delete;

  // The new row's id, or -1.
  int insertRecord(const std::shared_ptr<EventPayload>& payload);
  // Appends the oldest rows, at most `limit`, in ascending id order.
  void selectRecordsWithLimit(std::vector<EventRecord>* records, int limit);
  // Appends every row.
  void selectAllRecordsToSend(std::vector<EventRecord>* records);
  void deleteRecordsWithIds(const std::vector<uint64_t>& ids);
  void deleteRecordWithId(uint64_t id);
  void deleteAllRecords();

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* add_stmt = nullptr;
  std::mutex mutex_;
};

}  // namespace repair
