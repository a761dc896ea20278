#include "vslam/config.h"

#include <stdexcept>

#include <spdlog/spdlog.h>

#include "vslam/marker_model/aruco.h"

namespace vslam {

namespace {

// A required count, given as a number and truncated toward zero; one whose truncation is no
// positive int (or that is not a number) is refused, as its conversion would be undefined.
int truncated_count(const YAML::Node& node, const std::string& key) {
    const double value = node[key].as<double>();
    if (!(value >= 1.0 && value < 2147483648.0)) {
        throw std::runtime_error("MarkerModel: " + key + " must be from 1 to 2147483647");
    }
    return static_cast<int>(value);
}

} // namespace

config::config(const std::string& config_file_path)
    : config(YAML::LoadFile(config_file_path), config_file_path) {}

config::config(const YAML::Node& yaml_node, const std::string& config_file_path)
    : config_file_path_(config_file_path), yaml_node_(yaml_node) {
    spdlog::debug("CONSTRUCT: config");
    spdlog::info("config file loaded: {}", config_file_path_);

    const YAML::Node marker_node = yaml_node_.IsMap() ? yaml_node_["MarkerModel"] : YAML::Node();
    if (!marker_node.IsDefined()) {
        return;
    }
    spdlog::debug("load marker model parameters");
    const auto type = marker_node["type"].as<std::string>();
    if (type != "aruco") {
        throw std::runtime_error("Invalid marker model type :" + type);
    }
    const int max_markers = truncated_count(marker_node, "max_markers");
    const int marker_size = truncated_count(marker_node, "marker_size");
    const auto width = marker_node["width"].as<double>();
    marker_model_ = std::make_shared<marker_model::aruco>(width, marker_size, max_markers);
}

config::~config() {
    spdlog::debug("DESTRUCT: config");
}

std::ostream& operator<<(std::ostream& os, const config& cfg) {
    YAML::Emitter emitter;
    emitter << cfg.yaml_node_;
    os << emitter.c_str();
    return os;
}

} // namespace vslam
