#pragma once

#include "vslam/io/map_database_io_base.h"

namespace vslam {
namespace io {

// The map as one MessagePack document.
class map_database_io_msgpack final : public map_database_io_base {
public:
    bool save(const std::string& path, const data::camera_database* cam_db,
              const data::orb_params_database* orb_params_db, data::map_database* map_db) override;
    // Raises std::runtime_error "cannot load the file at <path>"; malformed documents and
    // records raise the parser's and the decoders' errors.
    void load(const std::string& path, data::camera_database* cam_db, data::orb_params_database* orb_params_db,
              data::map_database* map_db, data::bow_database* bow_db, const wordtree::Vocabulary* bow_vocab) override;
};

} // namespace io
} // namespace vslam
