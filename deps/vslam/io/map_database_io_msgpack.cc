#include "vslam/io/map_database_io_msgpack.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "vslam/data/bow_database.h"
#include "vslam/data/camera_database.h"
#include "vslam/data/map_database.h"
#include "vslam/data/orb_params_database.h"

namespace vslam {
namespace io {

bool map_database_io_msgpack::save(const std::string& path, const data::camera_database* cam_db,
                                   const data::orb_params_database* orb_params_db, data::map_database* map_db) {
    std::lock_guard<std::mutex> lock(data::map_database::global_mutex);
    nlohmann::json keyfrms, landmarks;
    map_db->to_json(keyfrms, landmarks);
    const nlohmann::json json = {{"cameras", cam_db->to_json()},
                                 {"orb_params", orb_params_db->to_json()},
                                 {"keyframes", keyfrms},
                                 {"landmarks", landmarks},
                                 {"keyframe_next_id", static_cast<unsigned int>(map_db->keyframe_next_id_)},
                                 {"landmark_next_id", static_cast<unsigned int>(map_db->landmark_next_id_)}};
    std::ofstream ofs(path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!ofs.is_open()) {
        spdlog::critical("cannot create a file at {}", path);
        return false;
    }
    spdlog::info("save the MessagePack file of database to {}", path);
    const std::vector<std::uint8_t> bytes = nlohmann::json::to_msgpack(json);
    ofs.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ofs.close();
    if (!ofs) {
        spdlog::critical("cannot write the file at {}", path);
        return false;
    }
    return true;
}

void map_database_io_msgpack::load(const std::string& path, data::camera_database* cam_db,
                                   data::orb_params_database* orb_params_db, data::map_database* map_db,
                                   data::bow_database* bow_db, const wordtree::Vocabulary* bow_vocab) {
    std::lock_guard<std::mutex> lock(data::map_database::global_mutex);
    std::ifstream ifs(path, std::ios::in | std::ios::binary);
    if (!ifs.is_open()) {
        spdlog::critical("cannot load the file at {}", path);
        throw std::runtime_error("cannot load the file at " + path);
    }
    spdlog::info("load the MessagePack file of database from {}", path);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(ifs)), std::istreambuf_iterator<char>());
    ifs.close();
    const nlohmann::json json = nlohmann::json::from_msgpack(bytes);
    cam_db->from_json(json.at("cameras"));
    orb_params_db->from_json(json.at("orb_params"));
    map_db->from_json(cam_db, orb_params_db, bow_vocab, json.at("keyframes"), json.at("landmarks"));
    map_db->keyframe_next_id_ += json.at("keyframe_next_id").get<unsigned int>();
    map_db->landmark_next_id_ += json.at("landmark_next_id").get<unsigned int>();
    for (const auto& keyfrm : map_db->get_all_keyframes()) {
        bow_db->add_keyframe(keyfrm);
    }
}

} // namespace io
} // namespace vslam
