// The variational refinement alone, as the DIS and FDS flows run it (5 fixed-
// point and 5 SOR iterations) on the level sizes of 1920 x 1080 and 3840 x 1920
// inputs, from a zero flow on a shifted texture. With "--dump=<file>" it also
// writes the refined flow of the 480 x 270 case, so that two builds can be
// compared value by value.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include <opencv2/core.hpp>

#include "dis_flow/variational_refinement.h"
#include "flow_test_images.h"

namespace {

void refine(benchmark::State& state) {
  const cv::Size size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  cv::Mat first, second;
  ulv::flow::testing::shiftedPair(size, 0.8f, -0.4f, first, second);
  auto vr = ulv::flow::VariationalRefinement::create();
  cv::Mat u(size, CV_32F), v(size, CV_32F);
  for (auto _ : state) {
    u.setTo(0);
    v.setTo(0);
    vr->calcUV(first, second, u, v);
  }
  state.SetItemsProcessed(state.iterations() * size.area());
}

void dump(const std::string& path) {
  const cv::Size size(480, 270);
  cv::Mat first, second;
  ulv::flow::testing::shiftedPair(size, 0.8f, -0.4f, first, second);
  auto vr = ulv::flow::VariationalRefinement::create();
  cv::Mat flow(size, CV_32FC2, cv::Scalar(0, 0));
  vr->calc(first, second, flow);
  cv::FileStorage fs(path, cv::FileStorage::WRITE);
  fs << "flow" << flow;
}

}  // namespace

BENCHMARK(refine)->Args({480, 270})->Args({960, 540})->Args({961, 481})->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--dump=", 7) == 0) {
      dump(argv[i] + 7);
      return 0;
    }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
