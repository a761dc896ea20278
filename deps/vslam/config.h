#pragma once

#include <memory>
#include <ostream>
#include <string>

#include <yaml-cpp/yaml.h>

namespace vslam {

namespace marker_model {
class base;
}

// The parsed YAML configuration of the SLAM library, shared by everything it builds.
class config {
public:
    explicit config(const std::string& config_file_path);
    config(const YAML::Node& yaml_node, const std::string& config_file_path);
    ~config();

    config(const config&) = delete;
    config& operator=(const config&) = delete;

    friend std::ostream& operator<<(std::ostream& os, const config& cfg);

    const std::string config_file_path_;
    const YAML::Node yaml_node_;
    std::shared_ptr<marker_model::base> marker_model_ = nullptr;
};

} // namespace vslam
