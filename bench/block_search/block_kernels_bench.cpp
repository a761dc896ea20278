// Every cost and copy member per block size: the portable and SSE2 SAD, the
// 4x4-Hadamard cost and the copy, on blocks inside 1080p-wide planes (as the
// search reads them), cycling over positions so the cache sees a plane.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "block_search/block_functions.h"

namespace {

using namespace ulv::block_flow;

// Random bytes over the full 0 to 255 range, as the upper bound of randu is exclusive. The 256
// rows leave room for the tallest block, 64 rows, even when it starts 37 rows down.
struct Planes {
  cv::Mat a, b;
  Planes() : a(256, 1936, CV_8U), b(256, 1936, CV_8U) {
    cv::randu(a, 0, 256);
    cv::randu(b, 0, 256);
  }
};

// Built on the first call and then shared, so filling the planes is not part of any timed loop
// after that.
const Planes& planes() {
  static const Planes p;
  return p;
}

// The second block lies 37 rows down and 3 pixels right of the first. The wrap keeps both inside
// the plane: for width 64, x stays below 1808, so the second block ends before column 1875 of
// 1936.
void cost(benchmark::State& state, BlockCostFunction f, int width, int height) {
  const Planes& p = planes();
  const int32_t pitch = static_cast<int32_t>(p.a.step);
  int x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f(p.a.data + x, pitch, p.b.data + x + 37 * pitch + 3, pitch));
    x = (x + width) % (1936 - 2 * width);
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}

void copy(benchmark::State& state, BlockCopyFunction f, int width, int height) {
  const Planes& p = planes();
  // As wide as the source plane, so one pitch serves both, and as high as the tallest block in
  // kSizes.
  cv::Mat target(64, 1936, CV_8U);
  const int32_t pitch = static_cast<int32_t>(p.a.step);
  int x = 0;
  for (auto _ : state) {
    f(target.data + x, pitch, p.a.data + x, pitch);
    // Nothing reads the target, so without this the compiler could drop the copy.
    benchmark::ClobberMemory();
    x = (x + width) % (1936 - 2 * width);
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}

const int kSizes[][2] = {{64, 64}, {64, 32}, {48, 48}, {32, 32}, {32, 16}, {24, 24}, {16, 64},
                         {16, 16}, {16, 8},  {16, 2},  {12, 12}, {8, 8},   {8, 4},   {8, 1},
                         {6, 6},   {4, 8},   {4, 4},   {3, 3},   {2, 2}};

// The initializer registers the benchmarks before main runs; the value itself carries nothing. A
// getter that returns null for a size simply leaves that benchmark out.
const bool kRegistered = [] {
  for (const auto& s : kSizes) {
    const int w = s[0], h = s[1];
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    auto add = [&](const std::string& name, auto body) {
      benchmark::RegisterBenchmark((name + "/" + size).c_str(), body)->MinTime(0.05);
    };
    if (BlockCostFunction f = GetBlockSadFunction(w, h, 8, kPortableLevel))
      add("sad8", [=](benchmark::State& st) { cost(st, f, w, h); });
    if (BlockCostFunction f = GetBlockSadFunction(w, h, 8, kSse2Level))
      add("sad8_sse2", [=](benchmark::State& st) { cost(st, f, w, h); });
    if (BlockCostFunction f = GetBlockTransformCostFunction(w, h, 1))
      add("hadamard8", [=](benchmark::State& st) { cost(st, f, w, h); });
    if (BlockCopyFunction f = GetBlockCopyFunction(w, h, 1))
      add("copy", [=](benchmark::State& st) { copy(st, f, w, h); });
  }
  return true;
}();

}  // namespace
