#pragma once

#include <string>

namespace wordtree {
class Vocabulary;
}

namespace vslam {
namespace data {
class bow_database;
class camera_database;
class map_database;
class orb_params_database;
}
namespace io {

// A map file format: cameras, ORB settings, keyframes, landmarks and the id counters.
class map_database_io_base {
public:
    virtual ~map_database_io_base() = default;

    // False (and logged) when the file could not be written.
    virtual bool save(const std::string& path, const data::camera_database* cam_db,
                      const data::orb_params_database* orb_params_db, data::map_database* map_db) = 0;
    virtual void load(const std::string& path, data::camera_database* cam_db,
                      data::orb_params_database* orb_params_db, data::map_database* map_db,
                      data::bow_database* bow_db, const wordtree::Vocabulary* bow_vocab) = 0;
};

} // namespace io
} // namespace vslam
