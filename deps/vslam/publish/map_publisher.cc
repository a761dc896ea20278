/*
 * Hands the latest camera pose from one thread to another, with a mutex around both the write and
 * the read. Without it a reader could get a matrix made up partly of the old pose and partly of
 * the new.
 */
#include "vslam/publish/map_publisher.h"

#include <spdlog/spdlog.h>

namespace vslam {
namespace publish {

map_publisher::map_publisher(const std::shared_ptr<config>& cfg, data::map_database* map_db)
    : cfg_(cfg), map_db_(map_db) {
    spdlog::debug("CONSTRUCT: publish::map_publisher");
}

map_publisher::~map_publisher() {
    spdlog::debug("DESTRUCT: publish::map_publisher");
}

void map_publisher::set_camera_pose(const Eigen::Matrix4d& cam_pose_cw) {
    std::lock_guard<std::mutex> lock(mtx_cam_pose_);
    cam_pose_cw_ = cam_pose_cw;
}

Eigen::Matrix4d map_publisher::get_current_cam_pose() {
    std::lock_guard<std::mutex> lock(mtx_cam_pose_);
    return cam_pose_cw_;
}

} // namespace publish
} // namespace vslam
