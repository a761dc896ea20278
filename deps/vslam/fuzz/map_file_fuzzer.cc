// Property: any bytes, loaded as a map file of the format this fuzzer is built for (MAP_FORMAT_SQLITE
// or MessagePack), are refused with a std::exception or a log line, or load a map, in part or whole,
// that saves again; ASan and UBSan watch every step.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <spdlog/spdlog.h>
#include <unistd.h>

#include "fuzz_vocabulary.h"
#include "vslam/data/bow_database.h"
#include "vslam/data/camera_database.h"
#include "vslam/data/map_database.h"
#include "vslam/data/orb_params_database.h"
#include "vslam/io/map_database_io_msgpack.h"
#include "vslam/io/map_database_io_sqlite3.h"

namespace {

#ifdef MAP_FORMAT_SQLITE
using map_io = vslam::io::map_database_io_sqlite3;
const char* const extension = ".db";
#else
using map_io = vslam::io::map_database_io_msgpack;
const char* const extension = ".msg";
#endif

std::string scratch_path(const char* what) {
    return (std::filesystem::temp_directory_path() / ("vslam-map-fuzz-" + std::to_string(::getpid()) + what + extension))
        .string();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    spdlog::set_level(spdlog::level::off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::unique_ptr<wordtree::Vocabulary> vocabulary = vslam::fuzz::small_vocabulary();
    static const std::string input = scratch_path("-in");
    static const std::string output = scratch_path("-out");
    std::remove(input.c_str());
    std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    vslam::data::camera_database cam_db;
    vslam::data::orb_params_database orb_db;
    vslam::data::map_database map_db(15);
    vslam::data::bow_database bow_db(vocabulary.get());
    map_io io;
    try {
        io.load(input, &cam_db, &orb_db, &map_db, &bow_db, vocabulary.get());
    } catch (const std::exception&) {
    }
    // What was loaded, in part or whole, is a map the databases can write out again.
    std::remove(output.c_str());
    io.save(output, &cam_db, &orb_db, &map_db);
    return 0;
}
