/*
 * Wraps the SQLite C calls for tables whose rows have an integer id followed by caller-defined
 * columns. The same column list should go to create_table and prepare_insert, as its order fixes
 * both the table layout and the placeholder numbers. A table must exist before a statement on it
 * is prepared. The caller owns a prepared statement and has to finalize it.
 */
#include "vslam/util/sqlite.h"

#include <spdlog/spdlog.h>
#include <sqlite3.h>

namespace vslam {
namespace util {
namespace sqlite {

bool begin(sqlite3* db) {
    if (sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        spdlog::error("SQLite error (begin): {}", sqlite3_errmsg(db));
        return false;
    }
    return true;
}

bool commit(sqlite3* db) {
    if (sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        spdlog::error("SQLite error (commit): {}", sqlite3_errmsg(db));
        return false;
    }
    return true;
}

bool drop_table(sqlite3* db, const std::string& name) {
    // IF EXISTS makes dropping an absent table succeed.
    return sqlite3_exec(db, ("DROP TABLE IF EXISTS " + name + ";").c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool create_table(sqlite3* db, const std::string& name, const columns& cols) {
    // Names and types cannot be bound as parameters, so they enter the text as given and must
    // already be valid SQL.
    std::string stmt = "CREATE TABLE " + name + "(id INTEGER PRIMARY KEY";
    for (const auto& column : cols) {
        stmt += ", " + column.first + " " + column.second;
    }
    stmt += ");";
    if (sqlite3_exec(db, stmt.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        spdlog::error("SQLite error (create_table): {}", sqlite3_errmsg(db));
        return false;
    }
    return true;
}

sqlite3_stmt* prepare_insert(sqlite3* db, const std::string& name, const columns& cols) {
    std::string stmt = "INSERT INTO " + name + "(id";
    // Both halves grow together, one placeholder per column: columns a and b give "(id, a, b)
    // VALUES(?, ?, ?)", where id binds at 1, a at 2 and b at 3.
    std::string values = ") VALUES(?";
    for (const auto& column : cols) {
        stmt += ", " + column.first;
        values += ", ?";
    }
    stmt += values + ")";
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(db, stmt.c_str(), -1, &prepared, nullptr) != SQLITE_OK) {
        spdlog::error("SQLite error (prepare): {}", sqlite3_errmsg(db));
        sqlite3_finalize(prepared);
        return nullptr;
    }
    return prepared;
}

sqlite3_stmt* prepare_select(sqlite3* db, const std::string& name) {
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(db, ("SELECT * FROM " + name + ";").c_str(), -1, &prepared, nullptr) != SQLITE_OK) {
        spdlog::error("SQLite error: {}", sqlite3_errmsg(db));
        sqlite3_finalize(prepared);
        return nullptr;
    }
    return prepared;
}

bool step_insert(sqlite3* db, sqlite3_stmt* stmt) {
    // An INSERT without a result set ends in SQLITE_DONE, so other codes count as failure.
    if (sqlite3_step(stmt) != SQLITE_DONE) {
        spdlog::error("SQLite step is not done: {}", sqlite3_errmsg(db));
        return false;
    }
    // A statement must be reset before it takes new bindings. Clearing turns them to NULL, so a
    // parameter left unbound for the next row does not repeat this row's value.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return true;
}

} // namespace sqlite
} // namespace util
} // namespace vslam
