// Writes a seed corpus for a map file fuzzer into the folder given, in the fuzzer's format
// (MAP_FORMAT_SQLITE or MessagePack): the empty map of a fresh system, and the map the SLAM system
// makes of a short rendered room clip.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <Eigen/Geometry>
#include <opencv2/imgproc.hpp>
#include <spdlog/spdlog.h>
#include <yaml-cpp/yaml.h>

#include "equirect_room_renderer.h"
#include "fuzz_vocabulary.h"
#include "vslam/config.h"
#include "vslam/system.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    spdlog::set_level(spdlog::level::off);
#ifdef MAP_FORMAT_SQLITE
    const char* const format = "sqlite3";
    const char* const extension = ".db";
#else
    const char* const format = "msgpack";
    const char* const extension = ".msg";
#endif
    constexpr int cols = 640, rows = 320;
    const YAML::Node root = YAML::Load(
        "Camera: {name: pano, setup: monocular, model: equirectangular, color_order: BGR, fps: 10, cols: " +
        std::to_string(cols) + ", rows: " + std::to_string(rows) +
        "}\nSystem: {map_format: " + format +
        "}\nFeature: {num_levels: 4}\nPreprocessing: {min_size: 4000" +
        "}\nInitializer: {use_fixed_seed: true, min_num_triangulated_pts: 20, min_num_valid_pts: 20}\n"
        "Relocalizer: {use_fixed_seed: true}\nLoopDetector: {use_fixed_seed: true}\nMapping: {}\n");
    vslam::system slam(std::make_shared<vslam::config>(root, ""), vslam::fuzz::small_vocabulary_path());
    const auto save = [&](const char* name) {
        const std::string path = (std::filesystem::path(argv[1]) / (name + std::string(extension))).string();
        slam.save_map_database(path);
        std::printf("%s: %ju bytes\n", path.c_str(), static_cast<std::uintmax_t>(std::filesystem::file_size(path)));
    };
    save("empty");
    slam.startup(true);
    // The map of the initialisation alone: without the mapping thread it does not depend on timing.
    slam.disable_mapping_module();
    const vslam::test::equirect_room_renderer room(Eigen::Vector3d(4.0, 2.5, 5.0), 11);
    for (int k = 0; k < 20; ++k) {
        const Eigen::Matrix3d rot = Eigen::AngleAxisd(0.8 * k * M_PI / 180, Eigen::Vector3d::UnitY()).toRotationMatrix();
        cv::Mat grey = room.render(rot, Eigen::Vector3d(0.03 * k, 0.0, 0.5 - 0.02 * k), cols, rows), bgr;
        cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
        slam.feed_monocular_frame(bgr, k / 10.0);
    }
    slam.shutdown();
    save("room");
    return 0;
}
