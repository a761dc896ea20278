#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <nlohmann/json_fwd.hpp>

struct sqlite3;

namespace vslam {
namespace camera {
class base;
}
namespace data {

// The camera models of the map by name; owns them.
class camera_database {
public:
    camera_database();
    ~camera_database();

    // Registers the camera under its name; a name already registered keeps its camera and the
    // given one is returned to the caller (null when taken).
    std::unique_ptr<camera::base> add_camera(std::unique_ptr<camera::base> camera);
    camera::base* get_camera(const std::string& name) const;

    void from_json(const nlohmann::json& json_cameras);
    nlohmann::json to_json() const;
    bool load_from_sqlite(sqlite3* db);
    bool save_to_sqlite(sqlite3* db) const;

private:
    mutable std::mutex cameras_mutex;
    std::unordered_map<std::string, std::unique_ptr<camera::base>> cameras;
};

} // namespace data
} // namespace vslam
