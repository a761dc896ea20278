#pragma once

#include <array>

#include <Eigen/Core>
#include <opencv2/core/mat.hpp>

namespace vslam {
namespace test {

// Ray-casts a box-shaped room with a textured inside into equirectangular grey frames.
// Camera axes: x right, y down, z forward; column 0 looks backwards (longitude -pi), row 0 up.
class equirect_room_renderer {
public:
    // The room spans [-half_size, half_size] on every axis; the textures come from the seed.
    equirect_room_renderer(const Eigen::Vector3d& half_size, unsigned int seed, int texture_size = 1024);

    // The frame seen by a camera at the world-to-camera rotation and centre (inside the room).
    cv::Mat render(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& cam_center, int cols, int rows) const;

    static Eigen::Vector3d bearing_of_pixel(double u, double v, int cols, int rows);

    // Where the world ray from the camera centre meets the room.
    Eigen::Vector3d hit_point(const Eigen::Vector3d& cam_center, const Eigen::Vector3d& dir_w) const;

private:
    float sample(int face, double s, double t) const;
    int wall_axis(const Eigen::Vector3d& hit) const;

    Eigen::Vector3d half_size_;
    std::array<cv::Mat, 6> textures_;
};

} // namespace test
} // namespace vslam
