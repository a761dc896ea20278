// The CPU stitch draw of a dual-fisheye frame into its equirectangular
// panorama from kept fetches (every frame after the second with the same
// maps), on one thread and on all: its time a frame at the export's sizes,
// and reduced to a quarter as the low-resolution copy draws it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "RenderObject/Fisheye/StitchPlaneCpuDraw.h"
#include "av_toolbox/frame_util.h"

namespace {

using FramePtr = std::shared_ptr<AVFrame>;

FramePtr NewFrame(int width, int height, AVPixelFormat format) {
  FramePtr f = cvn::NewVideoAVFrame(width, height, format, 32);
  if (!f->data[0]) std::abort();
  return f;
}

// Two lenses side by side, filled with noise.
FramePtr Lenses(int side) {
  FramePtr f = NewFrame(2 * side, side, AV_PIX_FMT_YUV420P);
  std::mt19937 random(7);
  for (int p = 0; p < 3; ++p) {
    const int w = p ? side : 2 * side, h = p ? side / 2 : side;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) f->data[p][y * f->linesize[p] + x] = static_cast<uint8_t>(random());
  }
  return f;
}

constexpr float kPi = 3.14159265f;

// Where each panorama point lies in the two 200-degree lenses (equidistant,
// the front one on the left), and the left lens's share: all of it on the
// front half, none on the back, a ramp of 10 degrees between.
struct Maps {
  static constexpr int kW = 200, kH = 100;
  std::vector<float> uv, alpha;
  Maps() : uv(kW * kH * 4), alpha(kW * kH) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const float theta = 2.0f * kPi * (x + 0.5f) / kW, phi = kPi * (y + 0.5f) / kH;
        const float dx = -std::sin(phi) * std::sin(theta), dy = std::cos(phi), dz = std::sin(phi) * std::cos(theta);
        float* t = &uv[(y * kW + x) * 4];
        const auto lens = [](float ax, float ay, float az, float centre, float* out) {
          const float angle = std::acos(std::max(-1.0f, std::min(1.0f, az)));
          const float r = angle / (200.0f / 180.0f * kPi), norm = std::hypot(ax, ay);
          const float cx = norm > 0 ? ax / norm : 0.0f, cy = norm > 0 ? ay / norm : 0.0f;
          out[0] = centre + 0.25f * r * cx * 2.0f;
          out[1] = 0.5f + 0.5f * r * cy * 2.0f;
        };
        lens(dx, dy, dz, 0.25f, t);
        lens(-dx, dy, -dz, 0.75f, t + 2);
        const float fromFront = std::acos(std::max(-1.0f, std::min(1.0f, dz))) * 180.0f / kPi;
        alpha[y * kW + x] = std::max(0.0f, std::min(1.0f, (95.0f - fromFront) / 10.0f));
      }
  }
};

// range(0): a lens's side; range(1): how many times smaller the panorama is
// than the lenses (a reduced draw box-filters its fetches over as many
// texels); range(2): 1 to draw on all of OpenCV's threads, 0 on one.
void BM_KeptDraw(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const int reduction = static_cast<int>(state.range(1));
  const int previous = cv::getNumThreads();
  cv::setNumThreads(state.range(2) ? cv::getNumberOfCPUs() : 0);
  const Maps maps;
  // The fusion gains, as the stitcher gives them, at the uv map's size.
  std::vector<float> gains(Maps::kW * Maps::kH * 4);
  for (size_t i = 0; i < gains.size(); ++i) gains[i] = 1.0f + 0.05f * std::sin(0.37f * static_cast<float>(i));
  FramePtr image = Lenses(side);
  FramePtr out = NewFrame(2 * side / reduction, side / reduction, AV_PIX_FMT_RGBA);
  olmrender::StitchPlaneCpuDraw::Inputs in;
  in.image = image.get();
  in.chromaOffset = 0.5f;
  in.uv = {maps.uv.data(), Maps::kW, Maps::kH, 4, 1.0f};
  in.alpha = {maps.alpha.data(), Maps::kW, Maps::kH, 1, 1.0f};
  in.leftFusion = {gains.data(), Maps::kW, Maps::kH, 4, 1.0f};
  in.rightFusion = {gains.data(), Maps::kW, Maps::kH, 4, 1.0f};
  in.boxX = in.boxY = reduction > 1 ? static_cast<float>(reduction) : 0.0f;
  olmrender::StitchPlaneCpuDraw draw;
  // The first two frames draw directly and keep the fetches.
  for (int i = 0; i < 2; ++i) {
    if (!draw.Draw(in, *out)) {
      state.SkipWithError("the draw refuses its inputs");
      return;
    }
  }
  for (auto _ : state) {
    draw.Draw(in, *out);
    benchmark::DoNotOptimize(out->data[0]);
  }
  state.counters["Mpixel/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * out->width * out->height / 1e6,
                         benchmark::Counter::kIsRate);
  cv::setNumThreads(previous);
}
BENCHMARK(BM_KeptDraw)
    ->ArgsProduct({{960}, {1}, {0, 1}})
    ->ArgsProduct({{1920}, {1, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
