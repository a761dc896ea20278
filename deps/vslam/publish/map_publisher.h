#pragma once

#include <memory>
#include <mutex>

#include <Eigen/Core>

namespace vslam {
class config;
namespace data {
class map_database;
}

namespace publish {

// Keeps the latest camera pose where a viewer could fetch it.
class map_publisher {
public:
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW

    map_publisher(const std::shared_ptr<config>& cfg, data::map_database* map_db);
    virtual ~map_publisher();

    void set_camera_pose(const Eigen::Matrix4d& cam_pose_cw);
    Eigen::Matrix4d get_current_cam_pose();

private:
    const std::shared_ptr<config> cfg_;
    data::map_database* const map_db_;
    std::mutex mtx_cam_pose_;
    Eigen::Matrix4d cam_pose_cw_ = Eigen::Matrix4d::Identity();
};

} // namespace publish
} // namespace vslam
