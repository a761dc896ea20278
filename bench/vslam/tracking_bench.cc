// Tracking time per frame of the SLAM pass, as the stabiliser driver runs it: the program's
// configuration and vocabulary, frames of a camera moving through a textured room fed one by one
// (feed and frame-to-frame rotation), at the driver's low-resolution size and at 1920 x 960,
// against real time at 30 frames a second (33.3 ms).
//   bench_vslam_tracking [frames]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <vector>

#include <time.h>

#include <Eigen/Geometry>
#include <opencv2/imgproc.hpp>
#include <yaml-cpp/yaml.h>

#include "equirect_room_renderer.h"
#include "llog/stage_times.h"
#include "vslam/config.h"
#include "vslam/system.h"

namespace {

// CPU time of the calling thread: what tracking itself costs, however busy the machine is.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

Eigen::Matrix3d about(const Eigen::Vector3d& axis, double deg) {
    return Eigen::AngleAxisd(deg * M_PI / 180.0, axis).toRotationMatrix();
}

// A hand-held walk: turning, swaying and moving forward.
void pose(int k, Eigen::Matrix3d& rot_cw, Eigen::Vector3d& centre) {
    rot_cw = about(Eigen::Vector3d::UnitY(), 0.8 * k) * about(Eigen::Vector3d::UnitX(), 3.0 * std::sin(0.1 * k));
    centre = {0.02 * k, 0.01 * std::sin(0.15 * k), 0.5 - 0.01 * k};
}

void run(int cols, int rows, int frames) {
    const vslam::test::equirect_room_renderer room(Eigen::Vector3d(4.0, 2.5, 5.0), 11);
    std::vector<cv::Mat> images;
    for (int k = 0; k < frames; ++k) {
        Eigen::Matrix3d rot;
        Eigen::Vector3d centre;
        pose(k, rot, centre);
        cv::Mat bgr;
        cv::cvtColor(room.render(rot, centre, cols, rows), bgr, cv::COLOR_GRAY2BGR);
        images.push_back(bgr);
    }
    YAML::Node yaml = YAML::LoadFile(SALVORA_SLAM_CONFIG);
    yaml["Camera"]["fps"] = 30.0;
    yaml["Camera"]["cols"] = cols;
    yaml["Camera"]["rows"] = rows;
    auto slam = std::make_shared<vslam::system>(std::make_shared<vslam::config>(yaml, SALVORA_SLAM_CONFIG),
                                                SALVORA_PROGRAM_VOCABULARY);
    slam->startup(true);
    cvn::StageTimes::Reset();
    std::vector<double> wall, cpu;
    int tracked = 0;
    for (int k = 0; k < frames; ++k) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = thread_cpu_ms();
        const auto pose_wc = slam->feed_monocular_frame(images[k], k / 30.0);
        const Eigen::Matrix3d f2f = slam->get_f2f_rotation();
        cpu.push_back(thread_cpu_ms() - cpu_start);
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        tracked += pose_wc != nullptr;
        (void)f2f;
    }
    slam->shutdown();
    const double mean = std::accumulate(wall.begin(), wall.end(), 0.0) / wall.size();
    const double mean_cpu = std::accumulate(cpu.begin(), cpu.end(), 0.0) / cpu.size();
    std::printf("%dx%d, %d frames (%d with a pose): wall median %.1f ms, mean %.1f ms; tracking thread CPU median "
                "%.1f ms, mean %.1f ms a frame; real time at 30 fps is 33.3 ms (wall %.2fx, CPU %.2fx)\n",
                cols, rows, frames, tracked, median(wall), mean, median(cpu), mean_cpu, mean / (1000.0 / 30.0),
                mean_cpu / (1000.0 / 30.0));
    for (const auto& stage : cvn::StageTimes::Snapshot()) {
        if (stage.count > 0) {
            std::printf("  %-24s %7.2f ms a frame (%lld scopes)\n", stage.name.c_str(), stage.ms / frames,
                        static_cast<long long>(stage.count));
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 150;
    run(960, 480, frames);
    run(1920, 960, frames);
    return 0;
}
