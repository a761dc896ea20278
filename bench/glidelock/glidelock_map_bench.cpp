#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <memory>

#include "GlidelockRender/glidelock_render2.h"
#include "GlidelockRender/static_maps.h"
#include "lens/lens_calib.h"

namespace {

constexpr int kImage = 1920;

class TurningCamera : public glidelock::OrientationSource {
 public:
  int GetOrientation(double time, Eigen::Quaterniond& out) override {
    out = Eigen::AngleAxisd(2.0 * time, Eigen::Vector3d(0.2, 1, 0.1).normalized());
    return 0;
  }
  int GetOrientations(const std::vector<double>& times, glidelock::QuaternionList& out) override {
    out.resize(times.size());
    for (size_t i = 0; i < times.size(); ++i) GetOrientation(times[i], out[i]);
    return 0;
  }
};

// One 200° fisheye lens of a 1920 × 1920 image, its map of cols × cols / 2 cells.
void Map(benchmark::State& state, int computeType) {
  const int cols = static_cast<int>(state.range(0)), rows = cols / 2;
  const std::vector<double> params = {961.5, 957.25, 1, 0.012, -0.031, 0.0021, 0, kImage, kImage, 578.5, 578.0, 0};
  const double maxFov = 200 * M_PI / 180 * 1.05;
  cvn::GeometryPtr lens = cvn::CreateLensGeometry(params, 0);
  lens->SetFov(maxFov);
  glidelock::GlidelockRender2 renderer;
  renderer.InitProjection(lens, glidelock::SphereGrid::ForMap(cols, rows, 0), kImage, kImage, true);
  renderer.SetStabilizer(std::make_shared<TurningCamera>());
  renderer.SetLensParams(params, maxFov, 0, 0);
  if (renderer.InitCompute(computeType, cols, rows) != 0) {
    state.SkipWithError("compute type unavailable");
    return;
  }
  cv::Mat map(rows, cols, CV_32FC2);
  const glidelock::WarpMapView view{map.ptr<float>(), rows, cols, cols};
  const Eigen::Quaterniond lensRotation(Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitY()));
  double t = 0;
  for (auto _ : state) {
    renderer.CalMap(view, Eigen::Quaterniond::Identity(), lensRotation, t += 1.0 / 30, 0.03, true, {0, 0});
    renderer.WaitMap();
    benchmark::DoNotOptimize(map.data);
  }
  state.SetItemsProcessed(state.iterations() * cols * rows);
}

void BM_CpuMap(benchmark::State& state) { Map(state, glidelock::CPU); }
void BM_VulkanMap(benchmark::State& state) { Map(state, glidelock::VULKAN); }
BENCHMARK(BM_CpuMap)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VulkanMap)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StaticMaps(benchmark::State& state) {
  const int cols = static_cast<int>(state.range(0)), band = cols / 2;
  cv::Mat map(2 * band, cols, CV_32FC2);
  for (auto _ : state) {
    glidelock::CalStaticMaps("2_960_960_960_0_0_0_960_2880_960_0_0_180_3840_1920_297", kImage, kImage,
                             Eigen::Quaterniond(0, 0, 0, -1), {map.ptr<float>(), map.rows, map.cols, map.cols});
    benchmark::DoNotOptimize(map.data);
  }
  state.SetItemsProcessed(state.iterations() * map.rows * cols);
}
BENCHMARK(BM_StaticMaps)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
