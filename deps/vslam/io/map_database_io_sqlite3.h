#pragma once

#include "vslam/io/map_database_io_base.h"

struct sqlite3;

namespace vslam {
namespace io {

// The map as an SQLite database: tables stats, cameras, keyframes, landmarks, associations.
class map_database_io_sqlite3 final : public map_database_io_base {
public:
    bool save(const std::string& path, const data::camera_database* cam_db,
              const data::orb_params_database* orb_params_db, data::map_database* map_db) override;
    // Failures are logged; what was read before a failure stays registered.
    void load(const std::string& path, data::camera_database* cam_db, data::orb_params_database* orb_params_db,
              data::map_database* map_db, data::bow_database* bow_db, const wordtree::Vocabulary* bow_vocab) override;

private:
    static bool save_stats(sqlite3* db, const data::map_database* map_db);
};

} // namespace io
} // namespace vslam
