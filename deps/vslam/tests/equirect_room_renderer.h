#pragma once

#include <array>

#include <Eigen/Core>
#include <opencv2/core/mat.hpp>

namespace vslam {
namespace test {

// Ray-casts a box-shaped room with a textured inside into equirectangular grey frames; a textured
// box-shaped pillar in its middle can hide parts of the room.
// Camera axes: x right, y down, z forward; column 0 looks backwards (longitude -pi), row 0 up.
class equirect_room_renderer {
public:
    // The room spans [-half_size, half_size] on every axis, the pillar (none when its size is 0)
    // [-pillar_half_size, pillar_half_size]; the textures come from the seed.
    equirect_room_renderer(const Eigen::Vector3d& half_size, unsigned int seed, int texture_size = 1024,
                           const Eigen::Vector3d& pillar_half_size = Eigen::Vector3d::Zero());

    // The frame seen by a camera at the world-to-camera rotation and centre (inside the room).
    cv::Mat render(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& cam_center, int cols, int rows) const;

    static Eigen::Vector3d bearing_of_pixel(double u, double v, int cols, int rows);

    // Where the world ray from the camera centre meets the room or the pillar.
    Eigen::Vector3d hit_point(const Eigen::Vector3d& cam_center, const Eigen::Vector3d& dir_w) const;

private:
    // The surface a ray meets: its point, its texture and the texture coordinates.
    struct surface_hit {
        Eigen::Vector3d point;
        const cv::Mat* texture;
        double s, t;
    };
    Eigen::Vector3d hit_point_of_walls(const Eigen::Vector3d& cam_center, const Eigen::Vector3d& dir_w) const;
    surface_hit trace(const Eigen::Vector3d& cam_center, const Eigen::Vector3d& dir_w) const;
    // The distance along the ray to the pillar's outside and the axis of the face it enters; false when it misses.
    bool pillar_entry(const Eigen::Vector3d& cam_center, const Eigen::Vector3d& dir_w, double& dist, int& axis) const;
    static float sample(const cv::Mat& tex, double s, double t);
    int wall_axis(const Eigen::Vector3d& hit) const;

    Eigen::Vector3d half_size_;
    Eigen::Vector3d pillar_half_size_;
    std::array<cv::Mat, 6> textures_;
    std::array<cv::Mat, 6> pillar_textures_;
};

} // namespace test
} // namespace vslam
