#pragma once

#include <string>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vslam {
namespace util {
namespace sqlite {

using columns = std::vector<std::pair<std::string, std::string>>;

// Each logs SQLite's message at error level on failure.
bool begin(sqlite3* db);
bool commit(sqlite3* db);
bool drop_table(sqlite3* db, const std::string& name);
// "CREATE TABLE name(id INTEGER PRIMARY KEY, column type, ...);"
bool create_table(sqlite3* db, const std::string& name, const columns& cols);
// "INSERT INTO name(id, column, ...) VALUES(?, ?, ...)"; null on failure.
sqlite3_stmt* prepare_insert(sqlite3* db, const std::string& name, const columns& cols);
sqlite3_stmt* prepare_select(sqlite3* db, const std::string& name);
// Steps; when done, resets the statement and clears its bindings.
bool step_insert(sqlite3* db, sqlite3_stmt* stmt);

} // namespace sqlite
} // namespace util
} // namespace vslam
