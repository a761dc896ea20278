/*
 * Keeps camera models under unique names and moves them to and from JSON and an SQLite table. Both
 * loaders read the model type, build the matching camera class from the fields that model uses,
 * and skip a name that is already registered, so loading does not replace an existing camera. The
 * table that save_to_sqlite writes is read back by position in load_from_sqlite, which ties the
 * column list, the bind numbers and the read numbers together. Lookups, loads and saves share one
 * mutex over the map, held for the whole operation.
 */
#include "vslam/data/camera_database.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "vslam/camera/equirectangular.h"
#include "vslam/camera/fisheye.h"
#include "vslam/camera/rectilinear.h"
#include "vslam/camera/radial_division.h"
#include "vslam/data/json_integer.h"

namespace vslam {
namespace data {

namespace {

// The order here fixes the table layout. With id in front, the entry at array position i is read
// as column i + 1 and bound as parameter i + 2, since SQLite counts result columns from 0 and
// parameters from 1. For example, fx at position 7 is read as column 8 and bound as parameter 9.
// Moving or inserting an entry means renumbering both switches below.
const std::array<std::pair<const char*, const char*>, 19> camera_table_columns = {{
    {"name", "BLOB"},        {"setup_type", "BLOB"}, {"model_type", "BLOB"}, {"color_type", "BLOB"},
    {"cols", "INTEGER"},     {"rows", "INTEGER"},    {"fps", "REAL"},        {"fx", "REAL"},
    {"fy", "REAL"},          {"cx", "REAL"},         {"cy", "REAL"},         {"k1", "REAL"},
    {"k2", "REAL"},          {"p1", "REAL"},         {"p2", "REAL"},         {"k3", "REAL"},
    {"k4", "REAL"},          {"focal_x_baseline", "REAL"}, {"distortion", "REAL"},
}};

// A null counts as no cameras and a plain scalar as one; the result is used for the log line
// alone.
std::size_t member_count(const nlohmann::json& j) {
    return j.is_object() || j.is_array() ? j.size() : (j.is_null() ? 0 : 1);
}

// SQLite gives a null pointer for a NULL value or a zero-length blob, and both become an empty
// string. The length is passed explicitly, so the bytes need no terminator.
std::string column_bytes(sqlite3_stmt* stmt, int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    return bytes ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
}

// Finalizes the prepared statement on every way out of a scope, exceptions included. Finalizing a
// null statement does nothing, so a failed prepare needs no special handling.
struct statement {
    sqlite3_stmt* stmt = nullptr;
    ~statement() { sqlite3_finalize(stmt); }
};

} // namespace

camera_database::camera_database() {
    spdlog::debug("CONSTRUCT: data::camera_database");
}

camera_database::~camera_database() {
    // Clearing by hand destroys the cameras before the message below is logged, instead of after
    // the destructor body.
    cameras.clear();
    spdlog::debug("DESTRUCT: data::camera_database");
}

std::unique_ptr<camera::base> camera_database::add_camera(std::unique_ptr<camera::base> camera) {
    std::lock_guard<std::mutex> lock(cameras_mutex);
    if (cameras.count(camera->name_)) {
        return camera;
    }
    // The key is copied out first, because camera must not be read once its ownership has been
    // moved into the map.
    const std::string name = camera->name_;
    cameras.emplace(name, std::move(camera));
    return nullptr;
}

// The pointer stays owned by the database, and an unknown name gives null. No method removes a
// single entry, so the pointer remains valid until the database is destroyed.
camera::base* camera_database::get_camera(const std::string& name) const {
    std::lock_guard<std::mutex> lock(cameras_mutex);
    const auto it = cameras.find(name);
    return it == cameras.end() ? nullptr : it->second.get();
}

// A missing key makes at() throw, and the exception leaves this method. The lock is then released,
// but cameras added before the faulty entry stay registered.
void camera_database::from_json(const nlohmann::json& json_cameras) {
    std::lock_guard<std::mutex> lock(cameras_mutex);
    spdlog::info("decoding {} camera(s) to load", member_count(json_cameras));
    for (const auto& item : json_cameras.items()) {
        const std::string name = item.key();
        if (cameras.count(name)) {
            spdlog::info("A camera with the same name (\"{}\") already existed in database.", name);
            continue;
        }
        spdlog::info("load a camera \"{}\" from JSON", name);
        const auto& j = item.value();
        const auto setup = camera::base::setup_type_from_string(j.at("setup_type").get<std::string>());
        const auto model = camera::base::model_type_from_string(j.at("model_type").get<std::string>());
        const auto color = camera::base::color_order_from_string(j.at("color_order").get<std::string>());
        const auto cols = integer_from_json<unsigned int>(j.at("cols"));
        const auto rows = integer_from_json<unsigned int>(j.at("rows"));
        const auto fps = j.at("fps").get<double>();
        // Reads a required floating-point field. It is called within the cases below, so a JSON
        // entry needs just the parameters of its own model.
        const auto d = [&j](const char* key) { return j.at(key).get<double>(); };
        std::unique_ptr<camera::base> cam;
        switch (model) {
            case camera::model_type_t::Perspective:
                cam = std::make_unique<camera::perspective>(name, setup, color, cols, rows, fps, d("fx"), d("fy"),
                                                            d("cx"), d("cy"), d("k1"), d("k2"), d("p1"), d("p2"),
                                                            d("k3"), d("focal_x_baseline"), 0.0);
                break;
            case camera::model_type_t::Fisheye:
                cam = std::make_unique<camera::fisheye>(name, setup, color, cols, rows, fps, d("fx"), d("fy"),
                                                        d("cx"), d("cy"), d("k1"), d("k2"), d("k3"), d("k4"),
                                                        d("focal_x_baseline"), 0.0);
                break;
            // This model takes no setup type and no lens parameters, yet setup_type must still be
            // present in the JSON because it is read before the switch.
            case camera::model_type_t::Equirectangular:
                cam = std::make_unique<camera::equirectangular>(name, color, cols, rows, fps);
                break;
            case camera::model_type_t::RadialDivision:
                cam = std::make_unique<camera::radial_division>(name, setup, color, cols, rows, fps, d("fx"),
                                                                d("fy"), d("cx"), d("cy"), d("distortion"),
                                                                d("focal_x_baseline"), 0.0);
                break;
        }
        cameras.emplace(name, std::move(cam));
    }
}

nlohmann::json camera_database::to_json() const {
    std::lock_guard<std::mutex> lock(cameras_mutex);
    spdlog::info("encoding {} camera(s) to store", cameras.size());
    nlohmann::json json = nlohmann::json::object();
    for (const auto& entry : cameras) {
        json[entry.first] = entry.second->to_json();
    }
    return json;
}

// Adds the table's cameras to those already held. A table that does not exist makes the prepare
// fail, which is logged and reported as false.
bool camera_database::load_from_sqlite(sqlite3* db) {
    std::lock_guard<std::mutex> lock(cameras_mutex);
    statement select;
    if (sqlite3_prepare_v2(db, "SELECT * FROM cameras;", -1, &select.stmt, nullptr) != SQLITE_OK) {
        spdlog::error("SQLite error: {}", sqlite3_errmsg(db));
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(select.stmt)) == SQLITE_ROW) {
        sqlite3_stmt* s = select.stmt;
        // Column 0 is the id, which is not used: cameras are identified by name, so reading starts
        // at column 1.
        const std::string name = column_bytes(s, 1);
        if (cameras.count(name)) {
            spdlog::info("A camera with the same name (\"{}\") already existed in database.", name);
            continue;
        }
        const auto setup = camera::base::setup_type_from_string(column_bytes(s, 2));
        const auto model = camera::base::model_type_from_string(column_bytes(s, 3));
        const auto color = camera::base::color_order_from_string(column_bytes(s, 4));
        const auto cols = static_cast<unsigned int>(sqlite3_column_int64(s, 5));
        const auto rows = static_cast<unsigned int>(sqlite3_column_int64(s, 6));
        const double fps = sqlite3_column_double(s, 7);
        spdlog::info("load a camera \"{}\" from database", name);
        const auto d = [s](int column) { return sqlite3_column_double(s, column); };
        std::unique_ptr<camera::base> cam;
        // The numbers are column positions. Perspective takes k1, k2, p1, p2 and k3 from 12 to 16,
        // while fisheye skips p1 and p2 at 14 and 15 and takes k3 and k4 from 16 and 17. Both find
        // focal_x_baseline at 18, and radial division has its distortion at 19.
        switch (model) {
            case camera::model_type_t::Perspective:
                cam = std::make_unique<camera::perspective>(name, setup, color, cols, rows, fps, d(8), d(9), d(10),
                                                            d(11), d(12), d(13), d(14), d(15), d(16), d(18), 0.0);
                break;
            case camera::model_type_t::Fisheye:
                cam = std::make_unique<camera::fisheye>(name, setup, color, cols, rows, fps, d(8), d(9), d(10), d(11),
                                                        d(12), d(13), d(16), d(17), d(18), 0.0);
                break;
            case camera::model_type_t::Equirectangular:
                cam = std::make_unique<camera::equirectangular>(name, color, cols, rows, fps);
                break;
            case camera::model_type_t::RadialDivision:
                cam = std::make_unique<camera::radial_division>(name, setup, color, cols, rows, fps, d(8), d(9),
                                                                d(10), d(11), d(19), d(18), 0.0);
                break;
        }
        cameras.emplace(name, std::move(cam));
    }
    // The loop also ends on a read error, so only SQLITE_DONE means that all rows were seen.
    // Cameras added before an error are kept even though false is returned.
    return rc == SQLITE_DONE;
}

// Rebuilds the table from scratch, so rows of an earlier save do not survive. The inserts run in
// one transaction, which spares SQLite a separate commit for each camera.
bool camera_database::save_to_sqlite(sqlite3* db) const {
    std::lock_guard<std::mutex> lock(cameras_mutex);
    std::string create = "CREATE TABLE cameras(id INTEGER PRIMARY KEY";
    std::string insert = "INSERT INTO cameras(id";
    std::string values = ") VALUES(?";
    // The three texts grow in step, so names and placeholders match in number: 19 columns plus id
    // give 20 placeholders.
    for (const auto& column : camera_table_columns) {
        create += std::string(", ") + column.first + " " + column.second;
        insert += std::string(", ") + column.first;
        values += ", ?";
    }
    create += ");";
    insert += values + ")";
    if (sqlite3_exec(db, "DROP TABLE IF EXISTS cameras;", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        spdlog::error("SQLite error (prepare): {}", sqlite3_errmsg(db));
        return false;
    }
    statement ins;
    if (sqlite3_prepare_v2(db, insert.c_str(), -1, &ins.stmt, nullptr) != SQLITE_OK) {
        spdlog::error("SQLite error (prepare): {}", sqlite3_errmsg(db));
        return false;
    }
    // Ids count up from 0 in the iteration order of an unordered map, so a camera may get a
    // different id at the next save.
    sqlite3_int64 id = 0;
    for (const auto& entry : cameras) {
        const camera::base* cam = entry.second.get();
        sqlite3_stmt* s = ins.stmt;
        const std::string& setup = camera::setup_type_to_string.at(static_cast<unsigned int>(cam->setup_type_));
        const std::string& model = camera::model_type_to_string.at(static_cast<unsigned int>(cam->model_type_));
        const std::string& color = camera::color_order_to_string.at(static_cast<unsigned int>(cam->color_order_));
        // SQLITE_OK is 0, so the combined value stays 0 only if every bind succeeded. A mix of
        // several codes means nothing by itself, hence the single comparison with SQLITE_OK after
        // the switch.
        int rc = sqlite3_bind_int64(s, 1, id++);
        // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes, so the statement does not
        // depend on the string's lifetime.
        rc |= sqlite3_bind_blob(s, 2, cam->name_.data(), static_cast<int>(cam->name_.size()), SQLITE_TRANSIENT);
        rc |= sqlite3_bind_blob(s, 3, setup.data(), static_cast<int>(setup.size()), SQLITE_TRANSIENT);
        rc |= sqlite3_bind_blob(s, 4, model.data(), static_cast<int>(model.size()), SQLITE_TRANSIENT);
        rc |= sqlite3_bind_blob(s, 5, color.data(), static_cast<int>(color.size()), SQLITE_TRANSIENT);
        rc |= sqlite3_bind_int64(s, 6, cam->cols_);
        rc |= sqlite3_bind_int64(s, 7, cam->rows_);
        rc |= sqlite3_bind_double(s, 8, cam->fps_);
        const auto bind_pinhole = [&rc, s](double fx, double fy, double cx, double cy) {
            rc |= sqlite3_bind_double(s, 9, fx);
            rc |= sqlite3_bind_double(s, 10, fy);
            rc |= sqlite3_bind_double(s, 11, cx);
            rc |= sqlite3_bind_double(s, 12, cy);
        };
        // The casts are unchecked and rely on model_type_ matching the object's real class.
        // Parameters that a model does not bind are stored as NULL, which sqlite3_column_double
        // later reads as 0.0.
        switch (cam->model_type_) {
            case camera::model_type_t::Perspective: {
                const auto* c = static_cast<const camera::perspective*>(cam);
                bind_pinhole(c->fx_, c->fy_, c->cx_, c->cy_);
                rc |= sqlite3_bind_double(s, 13, c->k1_);
                rc |= sqlite3_bind_double(s, 14, c->k2_);
                rc |= sqlite3_bind_double(s, 15, c->p1_);
                rc |= sqlite3_bind_double(s, 16, c->p2_);
                rc |= sqlite3_bind_double(s, 17, c->k3_);
                rc |= sqlite3_bind_double(s, 19, c->focal_x_baseline_);
                break;
            }
            case camera::model_type_t::Fisheye: {
                const auto* c = static_cast<const camera::fisheye*>(cam);
                bind_pinhole(c->fx_, c->fy_, c->cx_, c->cy_);
                rc |= sqlite3_bind_double(s, 13, c->k1_);
                rc |= sqlite3_bind_double(s, 14, c->k2_);
                rc |= sqlite3_bind_double(s, 17, c->k3_);
                rc |= sqlite3_bind_double(s, 18, c->k4_);
                rc |= sqlite3_bind_double(s, 19, c->focal_x_baseline_);
                break;
            }
            case camera::model_type_t::Equirectangular:
                break;
            case camera::model_type_t::RadialDivision: {
                const auto* c = static_cast<const camera::radial_division*>(cam);
                bind_pinhole(c->fx_, c->fy_, c->cx_, c->cy_);
                rc |= sqlite3_bind_double(s, 19, c->focal_x_baseline_);
                rc |= sqlite3_bind_double(s, 20, c->distortion_);
                break;
            }
        }
        if (rc != SQLITE_OK) {
            spdlog::error("SQLite error (bind): {}", sqlite3_errmsg(db));
            return false;
        }
        if (sqlite3_step(s) != SQLITE_DONE) {
            spdlog::error("SQLite step is not done: {}", sqlite3_errmsg(db));
            return false;
        }
        // A stepped statement must be reset before it can be bound again, and a reset keeps the
        // old bindings. Without the clearing, a fisheye camera saved after a perspective one would
        // be stored with that camera's p1 and p2.
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    sqlite3_finalize(ins.stmt);
    // Set to null so that the destructor of the statement does not finalize it a second time.
    ins.stmt = nullptr;
    if (sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        spdlog::error("SQLite error (commit): {}", sqlite3_errmsg(db));
        return false;
    }
    return true;
}

} // namespace data
} // namespace vslam
