// Makes the vocabulary the program ships: the ORB features (the shipped configuration's settings)
// of panoramas of synthetic textured rooms, rendered from fixed poses, trained with a fixed seed.
// The same build gives the same file.
//   make_program_vocabulary <output file>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include <Eigen/Geometry>

#include "equirect_room_renderer.h"
#include "vocabulary_trainer.h"
#include "vslam/feature/orb_extractor.h"
#include "vslam/feature/orb_params.h"

namespace {

// The panorama size of the stabiliser's low-resolution copy.
constexpr int cols = 960, rows = 480;

struct room {
    unsigned int seed;
    Eigen::Vector3d half_size;
    Eigen::Vector3d pillar_half_size;
};

// Seeds apart from those the tests draw their rooms from.
const room rooms[] = {
    {101, {4.0, 2.5, 5.0}, Eigen::Vector3d::Zero()},
    {102, {2.5, 1.5, 3.0}, Eigen::Vector3d::Zero()},
    {103, {6.0, 3.0, 6.0}, {1.5, 3.0, 1.5}},
    {104, {3.0, 2.0, 8.0}, {0.8, 2.0, 2.0}},
    {105, {5.0, 1.8, 4.0}, {1.0, 1.8, 1.0}},
};
constexpr int views_per_room = 25;

// A uniform number in [lo, hi) from the generator's raw output, which the standard fixes.
double uniform(std::mt19937& rng, double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(rng()) / 4294967296.0);
}

Eigen::Matrix3d about(const Eigen::Vector3d& axis, double deg) {
    return Eigen::AngleAxisd(deg * M_PI / 180.0, axis).toRotationMatrix();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const vslam::feature::orb_params params("default ORB feature extraction setting", 1.2f, 8, 20, 7);
    vslam::feature::orb_extractor extractor(&params, 800, {});
    std::mt19937 rng(20240601u);
    std::vector<cv::Mat> descriptors;
    std::size_t count = 0;
    for (const room& r : rooms) {
        const vslam::test::equirect_room_renderer renderer(r.half_size, r.seed, 1024, r.pillar_half_size);
        // Camera centres in the free space between the walls and the pillar.
        const Eigen::Vector3d free_half = r.half_size * 0.8;
        for (int view = 0; view < views_per_room; ++view) {
            Eigen::Vector3d centre;
            do {
                centre = {uniform(rng, -free_half.x(), free_half.x()), uniform(rng, -free_half.y(), free_half.y()),
                          uniform(rng, -free_half.z(), free_half.z())};
            } while ((centre.cwiseAbs() - r.pillar_half_size).maxCoeff() < 0.3);
            // Held roughly upright, as cameras are: any heading, a tilt of up to 20 degrees.
            const Eigen::Matrix3d rot_cw = about(Eigen::Vector3d::UnitY(), uniform(rng, 0.0, 360.0)) *
                                           about(Eigen::Vector3d::UnitX(), uniform(rng, -20.0, 20.0)) *
                                           about(Eigen::Vector3d::UnitZ(), uniform(rng, -20.0, 20.0));
            const cv::Mat image = renderer.render(rot_cw, centre, cols, rows);
            std::vector<cv::KeyPoint> keypts;
            cv::Mat desc;
            extractor.extract(image, cv::noArray(), keypts, desc);
            if (!desc.empty()) {
                count += static_cast<std::size_t>(desc.rows);
                descriptors.push_back(desc);
            }
        }
    }
    vslam::tools::vocabulary_training settings;
    settings.branching_factor = 10;
    settings.levels = 4;
    if (!vslam::tools::train_vocabulary(descriptors, settings, argv[1])) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("vocabulary of %zu descriptors from %zu panoramas in %.1f s: %s\n", count, descriptors.size(),
                seconds, argv[1]);
    return 0;
}
