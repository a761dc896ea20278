/*
 * Times the filling of warp maps, which hold two floats per cell. Map sets up a GlidelockRender2
 * with one fisheye lens and a stabiliser of made-up orientations, then computes a map for a new
 * time in each pass, on the CPU or through Vulkan. BM_StaticMaps instead calls CalStaticMaps with
 * a fixed lens description and no stabiliser. Both report map cells as items, so their rates can
 * be compared across sizes.
 */
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <memory>
#include <vector>

#include "GlidelockRender/glidelock_render2.h"
#include "GlidelockRender/static_maps.h"
#include "lens/lens_calib.h"
#include "stabilizer/gyro_stabilizer.h"

namespace {

constexpr int kImage = 1920;

// A gyro stabiliser whose stored orientations, one every 5 ms over a minute,
// are those of a camera turning at 2 rad/s.
std::shared_ptr<cvn::Stabilizer::GyroStabilizer> TurningCamera() {
  // Processing still samples first fills the orientation and timestamp rings; the orientations are
  // then overwritten in place while the times stay. Returns null when processing fails.
  auto stabilizer = std::make_shared<cvn::Stabilizer::GyroStabilizer>(-1, 6, 1);
  // 12001 samples at 200 a second run from 0 to 60 s, both ends included.
  std::vector<cvn::ImuSample> still(12001);
  for (size_t i = 0; i < still.size(); ++i) {
    still[i].acc[2] = -1;
    still[i].time = static_cast<double>(i) / 200;
  }
  if (stabilizer->Process(still, false, true) != 0) return nullptr;
  cvn::Deque<Eigen::Quaterniond>& orientations = stabilizer->GetOrientationRing();
  const cvn::Deque<double>& times = stabilizer->GetTimestampRing();
  const Eigen::Vector3d axis = Eigen::Vector3d(0.2, 1, 0.1).normalized();
  for (size_t i = 0; i < orientations.size(); ++i) {
    // The angle follows from the stored time, so at 1.5 s the camera has turned by 3 rad.
    orientations.at(i) = Eigen::Quaterniond(Eigen::AngleAxisd(2.0 * times.at(i), axis));
  }
  return stabilizer;
}

// One 200° fisheye lens of a 1920 × 1920 image, its map of cols × cols / 2 cells.
void Map(benchmark::State& state, int computeType) {
  const int cols = static_cast<int>(state.range(0)), rows = cols / 2;
  const std::vector<double> params = {961.5, 957.25, 1, 0.012, -0.031, 0.0021, 0, kImage, kImage, 578.5, 578.0, 0};
  // 200° widened by 5 % is 210°, about 3.67 rad.
  const double maxFov = 200 * M_PI / 180 * 1.05;
  cvn::GeometryPtr lens = cvn::CreateLensGeometry(params, 0);
  lens->SetFov(maxFov);
  glidelock::GlidelockRender2 renderer;
  renderer.InitProjection(lens, glidelock::SphereGrid::ForMap(cols, rows, 0), kImage, kImage, true);
  renderer.SetStabilizer(TurningCamera());
  renderer.SetLensParams(params, maxFov, 0, 0);
  // A compute type that cannot be set up is reported as skipped instead of being timed.
  if (renderer.InitCompute(computeType, cols, rows) != 0) {
    state.SkipWithError("compute type unavailable");
    return;
  }
  cv::Mat map(rows, cols, CV_32FC2);
  const glidelock::WarpMapView view{map.ptr<float>(), rows, cols, cols};
  const Eigen::Quaterniond lensRotation(Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitY()));
  double t = 0;
  for (auto _ : state) {
    // Moves on by a thirtieth of a second and wraps at 50 s, which stays inside the 60 s of stored
    // orientations however many passes are run.
    t = std::fmod(t + 1.0 / 30, 50.0);
    renderer.CalMap(view, Eigen::Quaterniond::Identity(), lensRotation, t, 0.03, true, {0, 0});
    // Waiting inside the loop counts any work that CalMap leaves running, and keeps two passes
    // from writing to the map at once.
    renderer.WaitMap();
    benchmark::DoNotOptimize(map.data);
  }
  state.SetItemsProcessed(state.iterations() * cols * rows);
}

void BM_CpuMap(benchmark::State& state) { Map(state, glidelock::CPU); }
void BM_VulkanMap(benchmark::State& state) { Map(state, glidelock::VULKAN); }
// Wall time is used because work on the GPU or on other threads does not show in the CPU time of
// the calling thread.
BENCHMARK(BM_CpuMap)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VulkanMap)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StaticMaps(benchmark::State& state) {
  const int cols = static_cast<int>(state.range(0)), band = cols / 2;
  cv::Mat map(2 * band, cols, CV_32FC2);
  for (auto _ : state) {
    // Eigen takes w first, so this quaternion is a half turn about the z axis. The map is square:
    // 1024 columns give two bands of 512 rows.
    glidelock::CalStaticMaps("2_960_960_960_0_0_0_960_2880_960_0_0_180_3840_1920_297", kImage, kImage,
                             Eigen::Quaterniond(0, 0, 0, -1), {map.ptr<float>(), map.rows, map.cols, map.cols});
    benchmark::DoNotOptimize(map.data);
  }
  state.SetItemsProcessed(state.iterations() * map.rows * cols);
}
BENCHMARK(BM_StaticMaps)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
