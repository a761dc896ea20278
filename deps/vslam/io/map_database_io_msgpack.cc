/*
 * Stores a map as one MessagePack document and restores it. Saving gathers all parts into a JSON
 * tree and writes its bytes; loading parses the bytes with a nesting limit, then fills the
 * databases in order of dependency. Both directions hold the map's global mutex throughout and
 * must agree on the key names.
 */
#include "vslam/io/map_database_io_msgpack.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "vslam/data/bow_database.h"
#include "vslam/data/camera_database.h"
#include "vslam/data/json_integer.h"
#include "vslam/data/map_database.h"
#include "vslam/data/orb_params_database.h"

namespace vslam {
namespace io {

namespace {

// A map file's records nest six levels deep (keyframes, a keyframe, its keypoints, a keypoint, its
// point); a file nesting far deeper is refused before the parser's recursion runs out of stack.
constexpr std::size_t max_nesting = 32;

// The document tree of the parser, with the nesting of arrays and maps counted on the way down.
class nesting_limited_tree : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
public:
    using base = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;
    explicit nesting_limited_tree(nlohmann::json& root) : base(root) {}
    // Counting comes first, so the base never builds a level beyond the limit; returning false
    // makes the parser stop.
    bool start_object(std::size_t elements) { return deeper() && base::start_object(elements); }
    bool start_array(std::size_t elements) { return deeper() && base::start_array(elements); }
    bool end_object() {
        --depth_;
        return base::end_object();
    }
    bool end_array() {
        --depth_;
        return base::end_array();
    }
    bool too_deep() const { return too_deep_; }

private:
    // Open containers are counted, not total ones: 32 nested arrays pass, and opening a 33rd
    // inside them raises the depth to 33 and sets the flag. Siblings do not add up, because each
    // end call lowers the count again.
    bool deeper() {
        too_deep_ = ++depth_ > max_nesting;
        return !too_deep_;
    }
    std::size_t depth_ = 0;
    bool too_deep_ = false;
};

nlohmann::json parse_msgpack(const std::vector<std::uint8_t>& bytes) {
    nlohmann::json json;
    nesting_limited_tree tree(json);
    // The parser is a template over the handler's type, so it calls the methods above that hide
    // the base's. Passing a base pointer would bypass the count, as these methods are not virtual.
    nlohmann::json::sax_parse(bytes, &tree, nlohmann::json::input_format_t::msgpack);
    // Stopping on depth raises no exception by itself, so without this check a partly built tree
    // would be returned as the document. Malformed bytes already throw from the parser.
    if (tree.too_deep()) {
        throw std::runtime_error("the map file nests its records more than " + std::to_string(max_nesting) +
                                 " levels deep");
    }
    return json;
}

} // namespace

bool map_database_io_msgpack::save(const std::string& path, const data::camera_database* cam_db,
                                   const data::orb_params_database* orb_params_db, data::map_database* map_db) {
    // Held until the file is written, so threads that honour this mutex cannot change the map
    // between its parts.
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
    // Closing flushes the buffer, so a late failure such as a full disk shows in the stream state
    // only after this call.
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
    // Stream buffer iterators read raw bytes; formatted extraction would skip those that look like
    // white space.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(ifs)), std::istreambuf_iterator<char>());
    ifs.close();
    const nlohmann::json json = parse_msgpack(bytes);
    // Cameras and ORB settings come first because the map's own loading step receives both
    // databases. A missing key throws, and whatever was loaded before it stays in place.
    cam_db->from_json(json.at("cameras"));
    orb_params_db->from_json(json.at("orb_params"));
    map_db->from_json(cam_db, orb_params_db, bow_vocab, json.at("keyframes"), json.at("landmarks"));
    // The stored counter is added to the current one, not assigned: a file value of 120 gives 120
    // on a counter at 0, and 125 on one at 5.
    map_db->keyframe_next_id_ += data::integer_from_json<unsigned int>(json.at("keyframe_next_id"));
    map_db->landmark_next_id_ += data::integer_from_json<unsigned int>(json.at("landmark_next_id"));
    // The file holds no index of its own for the bag-of-words database, so it is refilled from the
    // keyframes once they are loaded.
    for (const auto& keyfrm : map_db->get_all_keyframes()) {
        bow_db->add_keyframe(keyfrm);
    }
}

} // namespace io
} // namespace vslam
