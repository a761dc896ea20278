/*
 * Saves and loads a map over one SQLite connection per call, with the global map lock held
 * throughout. Saving rebuilds the stats table first, then lets the camera and map databases write
 * their own parts, stopping at the first failure. Loading reads the cameras, then the map, which
 * is handed the camera database, then the id counters, and last enters the keyframes in the BoW
 * database.
 */
#include "vslam/io/map_database_io_sqlite3.h"

#include <mutex>

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "vslam/data/bow_database.h"
#include "vslam/data/camera_database.h"
#include "vslam/data/map_database.h"

namespace vslam {
namespace io {

namespace {

// Closes the handle on every return path. sqlite3_open can hand back a handle even when it fails,
// and that one needs closing too; closing a null handle does nothing.
struct connection {
    sqlite3* db = nullptr;
    ~connection() { sqlite3_close(db); }
};

} // namespace

bool map_database_io_sqlite3::save(const std::string& path, const data::camera_database* cam_db,
                                   const data::orb_params_database*, data::map_database* map_db) {
    // Taken before the connection is created, so the connection is destroyed first and closes
    // while the lock is still held.
    std::lock_guard<std::mutex> lock(data::map_database::global_mutex);
    connection c;
    if (sqlite3_open(path.c_str(), &c.db) != SQLITE_OK) {
        spdlog::error("Failed to open SQL database");
        return false;
    }
    const bool ok = save_stats(c.db, map_db) && cam_db->save_to_sqlite(c.db) && map_db->save_to_sqlite(c.db);
    if (ok) {
        spdlog::info("Save the map database to {}", path);
    } else {
        spdlog::info("Failed save the map database");
    }
    return ok;
}

bool map_database_io_sqlite3::save_stats(sqlite3* db, const data::map_database* map_db) {
    // DROP and CREATE run before BEGIN and take effect at once; the insert alone is inside the
    // transaction. A return before COMMIT leaves it open, and closing the connection in save rolls
    // it back.
    const bool created =
        sqlite3_exec(db, "DROP TABLE IF EXISTS stats;", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_exec(db,
                     "CREATE TABLE stats(id INTEGER PRIMARY KEY, frame_next_id INTEGER, keyframe_next_id INTEGER, "
                     "landmark_next_id INTEGER);",
                     nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* stmt = nullptr;
    if (!created ||
        sqlite3_prepare_v2(db, "INSERT INTO stats(id, frame_next_id, keyframe_next_id, landmark_next_id) VALUES(?, ?, ?, ?)",
                           -1, &stmt, nullptr) != SQLITE_OK) {
        spdlog::error("SQLite error: {}", sqlite3_errmsg(db));
        sqlite3_finalize(stmt);
        return false;
    }
    // Bind parameters count from 1. The table was just recreated, so id 0 cannot collide with an
    // older row.
    int rc = sqlite3_bind_int64(stmt, 1, 0);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(stmt, 3, map_db->keyframe_next_id_);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(stmt, 4, map_db->landmark_next_id_);
    if (rc != SQLITE_OK) {
        spdlog::error("SQLite error: {}", sqlite3_errmsg(db));
        sqlite3_finalize(stmt);
        return false;
    }
    const bool done = sqlite3_step(stmt) == SQLITE_DONE;
    if (!done) {
        spdlog::error("SQLite step is not done: {}", sqlite3_errmsg(db));
    }
    sqlite3_finalize(stmt);
    if (done && sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK) {
        return true;
    }
    spdlog::error("SQLite error: {}", sqlite3_errmsg(db));
    return false;
}

void map_database_io_sqlite3::load(const std::string& path, data::camera_database* cam_db,
                                   data::orb_params_database* orb_params_db, data::map_database* map_db,
                                   data::bow_database* bow_db, const wordtree::Vocabulary* bow_vocab) {
    std::lock_guard<std::mutex> lock(data::map_database::global_mutex);
    connection c;
    if (sqlite3_open(path.c_str(), &c.db) != SQLITE_OK) {
        spdlog::error("Failed to open SQL database");
        return;
    }
    if (!cam_db->load_from_sqlite(c.db) || !map_db->load_from_sqlite(c.db, cam_db, orb_params_db, bow_vocab)) {
        return;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(c.db, "SELECT * FROM stats;", -1, &stmt, nullptr) != SQLITE_OK) {
        spdlog::error("SQLite error: {}", sqlite3_errmsg(c.db));
        sqlite3_finalize(stmt);
        return;
    }
    const bool has_row = sqlite3_step(stmt) == SQLITE_ROW;
    // Result columns count from 0, unlike bind parameters: 2 and 3 are keyframe_next_id and
    // landmark_next_id, in the order of CREATE TABLE.
    if (has_row) {
        map_db->keyframe_next_id_ = static_cast<unsigned int>(sqlite3_column_int64(stmt, 2));
        map_db->landmark_next_id_ = static_cast<unsigned int>(sqlite3_column_int64(stmt, 3));
    }
    sqlite3_finalize(stmt);
    // Without a stats row no keyframe is added to bow_db and both counters keep their values.
    if (has_row) {
        for (const auto& keyfrm : map_db->get_all_keyframes()) {
            bow_db->add_keyframe(keyfrm);
        }
    }
}

} // namespace io
} // namespace vslam
