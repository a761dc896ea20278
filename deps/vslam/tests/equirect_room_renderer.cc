/*
 * Draws a textured room by casting one ray through the centre of each pixel. render turns the
 * pixel's camera bearing into the world, trace takes the nearer of pillar face and wall, and
 * sample reads the grey from the texture that trace points to. The textures are filled in the
 * constructor and only read afterwards, so rows can be rendered side by side.
 */
#include "equirect_room_renderer.h"

#include <cmath>
#include <limits>
#include <random>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace vslam {
namespace test {

namespace {

// Rectangles and discs of random grey on a random base, slightly blurred: corners at many scales.
cv::Mat make_texture(std::mt19937& gen, int size) {
    std::uniform_int_distribution<int> grey(0, 255);
    std::uniform_int_distribution<int> pos(0, size - 1);
    std::uniform_int_distribution<int> extent(size / 80, size / 10);
    cv::Mat tex(size, size, CV_8UC1, cv::Scalar(grey(gen)));
    for (int n = 0; n < 900; ++n) {
        const cv::Point p(pos(gen), pos(gen));
        const int e = extent(gen);
        if (n % 3 == 0) {
            cv::circle(tex, p, e / 2, cv::Scalar(grey(gen)), cv::FILLED, cv::LINE_AA);
        }
        else {
            cv::rectangle(tex, cv::Rect(p.x, p.y, e, extent(gen)), cv::Scalar(grey(gen)), cv::FILLED);
        }
    }
    cv::GaussianBlur(tex, tex, cv::Size(3, 3), 0.8);
    cv::Mat tex_f;
    // sample reads the rows through float pointers, so the stored texture must be CV_32F.
    tex.convertTo(tex_f, CV_32F);
    return tex_f;
}

} // namespace

equirect_room_renderer::equirect_room_renderer(const Eigen::Vector3d& half_size, unsigned int seed, int texture_size,
                                               const Eigen::Vector3d& pillar_half_size)
    : half_size_(half_size), pillar_half_size_(pillar_half_size) {
    std::mt19937 gen(seed);
    for (auto& tex : textures_) {
        tex = make_texture(gen, texture_size);
    }
    // A pillar needs all three half sizes positive; otherwise its textures stay empty, which
    // pillar_entry takes as no pillar. Drawing them after the walls keeps the walls of a seed the
    // same with or without a pillar.
    if (pillar_half_size_.minCoeff() > 0.0) {
        for (auto& tex : pillar_textures_) {
            tex = make_texture(gen, texture_size);
        }
    }
}

// Pixel coordinates are continuous, with whole numbers on pixel edges. In a 640 by 320 frame,
// (480, 160) has longitude pi/2 and latitude 0, which gives the unit bearing (1, 0, 0).
Eigen::Vector3d equirect_room_renderer::bearing_of_pixel(double u, double v, int cols, int rows) {
    const double lon = (u / cols - 0.5) * 2.0 * M_PI;
    const double lat = (v / rows - 0.5) * M_PI;
    return {std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)};
}

float equirect_room_renderer::sample(const cv::Mat& tex, double s, double t) {
    const double x = std::min(std::max(s, 0.0), 1.0) * (tex.cols - 1);
    const double y = std::min(std::max(t, 0.0), 1.0) * (tex.rows - 1);
    // The limit keeps the neighbour x0 + 1 inside the texture: with 512 columns and s = 1, x is
    // 511, x0 is 510 and fx is 1, which reads the last column.
    const int x0 = std::min(static_cast<int>(x), tex.cols - 2);
    const int y0 = std::min(static_cast<int>(y), tex.rows - 2);
    const float fx = static_cast<float>(x - x0);
    const float fy = static_cast<float>(y - y0);
    const float* r0 = tex.ptr<float>(y0);
    const float* r1 = tex.ptr<float>(y0 + 1);
    return (1 - fy) * ((1 - fx) * r0[x0] + fx * r0[x0 + 1]) + fy * ((1 - fx) * r1[x0] + fx * r1[x0 + 1]);
}

int equirect_room_renderer::wall_axis(const Eigen::Vector3d& hit) const {
    // A point on a wall has ratio 1 on that wall's axis and at most 1 on the others, so the
    // largest ratio finds the wall despite rounding. With half size (4, 2.5, 5), the hit (4, 1,
    // -2) gives 1, 0.4 and 0.4: axis 0.
    const Eigen::Vector3d ratio = hit.cwiseAbs().cwiseQuotient(half_size_);
    int axis = 0;
    ratio.maxCoeff(&axis);
    return axis;
}

Eigen::Vector3d equirect_room_renderer::hit_point(const Eigen::Vector3d& cam_center, const Eigen::Vector3d& dir) const {
    return trace(cam_center, dir).point;
}

Eigen::Vector3d equirect_room_renderer::hit_point_of_walls(const Eigen::Vector3d& cam_center,
                                                           const Eigen::Vector3d& dir) const {
    // The nearest wall along the ray: the smallest positive distance over the three axes.
    double best = std::numeric_limits<double>::infinity();
    for (int a = 0; a < 3; ++a) {
        if (std::abs(dir(a)) < 1e-12) {
            continue;
        }
        // From inside the room only the wall on the side the ray heads for lies ahead.
        const double wall = dir(a) > 0 ? half_size_(a) : -half_size_(a);
        const double dist = (wall - cam_center(a)) / dir(a);
        if (dist > 0 && dist < best) {
            best = dist;
        }
    }
    return cam_center + best * dir;
}

bool equirect_room_renderer::pillar_entry(const Eigen::Vector3d& cam_center, const Eigen::Vector3d& dir, double& dist,
                                          int& axis) const {
    if (pillar_textures_[0].empty()) {
        return false;
    }
    // Slab test: the ray is inside the box between the largest entry and the smallest exit.
    double enter = -std::numeric_limits<double>::infinity();
    double leave = std::numeric_limits<double>::infinity();
    for (int a = 0; a < 3; ++a) {
        if (std::abs(dir(a)) < 1e-12) {
            // A ray parallel to this slab keeps its coordinate: outside the slab it can never hit,
            // inside it the axis sets no limit.
            if (std::abs(cam_center(a)) > pillar_half_size_(a)) {
                return false;
            }
            continue;
        }
        double t0 = (-pillar_half_size_(a) - cam_center(a)) / dir(a);
        double t1 = (pillar_half_size_(a) - cam_center(a)) / dir(a);
        if (t0 > t1) {
            std::swap(t0, t1);
        }
        // The slab entered last is the one whose face the ray meets, so its axis is kept with the
        // distance.
        if (t0 > enter) {
            enter = t0;
            axis = a;
        }
        leave = std::min(leave, t1);
    }
    // An entry at or below 0 means the pillar is behind the camera or around it; an entry after
    // the exit means the ray passes by.
    if (enter <= 0.0 || enter > leave) {
        return false;
    }
    dist = enter;
    return true;
}

equirect_room_renderer::surface_hit equirect_room_renderer::trace(const Eigen::Vector3d& cam_center,
                                                                  const Eigen::Vector3d& dir) const {
    const Eigen::Vector3d wall_hit = hit_point_of_walls(cam_center, dir);
    double pillar_dist;
    int pillar_axis = 0;
    // pillar_dist is set only when pillar_entry returns true, so the call must come first. It
    // counts in lengths of dir, so comparing it with a norm needs a unit dir.
    if (pillar_entry(cam_center, dir, pillar_dist, pillar_axis) && pillar_dist < (wall_hit - cam_center).norm()) {
        const Eigen::Vector3d hit = cam_center + pillar_dist * dir;
        // The index follows the ray's direction: a ray going towards +x gets index 1, here for the
        // pillar's -x face, below for the room's +x wall.
        const int face = 2 * pillar_axis + (dir(pillar_axis) > 0 ? 1 : 0);
        const int a1 = (pillar_axis + 1) % 3;
        const int a2 = (pillar_axis + 2) % 3;
        return {hit, &pillar_textures_[face], (hit(a1) / pillar_half_size_(a1) + 1.0) * 0.5,
                (hit(a2) / pillar_half_size_(a2) + 1.0) * 0.5};
    }
    const int axis = wall_axis(wall_hit);
    const int face = 2 * axis + (dir(axis) > 0 ? 1 : 0);
    const int a1 = (axis + 1) % 3;
    const int a2 = (axis + 2) % 3;
    return {wall_hit, &textures_[face], (wall_hit(a1) / half_size_(a1) + 1.0) * 0.5,
            (wall_hit(a2) / half_size_(a2) + 1.0) * 0.5};
}

cv::Mat equirect_room_renderer::render(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& cam_center, int cols,
                                       int rows) const {
    cv::Mat image(rows, cols, CV_8UC1);
    // The transpose of a rotation is its inverse, so this turns camera bearings into world
    // directions.
    const Eigen::Matrix3d rot_wc = rot_cw.transpose();
    const auto render_rows = [&](const cv::Range& range) {
        for (int v = range.start; v < range.end; ++v) {
            auto* out = image.ptr<std::uint8_t>(v);
            for (int u = 0; u < cols; ++u) {
                const Eigen::Vector3d dir = rot_wc * bearing_of_pixel(u + 0.5, v + 0.5, cols, rows);
                const auto hit = trace(cam_center, dir);
                out[u] = cv::saturate_cast<std::uint8_t>(sample(*hit.texture, hit.s, hit.t));
            }
        }
    };
#if defined(__SANITIZE_THREAD__)
    // The sanitizer cannot see the hand-overs of OpenCV's pool: one thread.
    render_rows(cv::Range(0, rows));
#else
    cv::parallel_for_(cv::Range(0, rows), render_rows);
#endif
    return image;
}

} // namespace test
} // namespace vslam
