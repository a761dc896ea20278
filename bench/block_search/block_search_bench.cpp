// The analysis of one 1080p pair: at each level count in the optical-flow
// dispatcher's set-up (16-pixel blocks overlapping by 8, half pixels) and the
// frame interpolator's (no overlap, no padding), over thread counts, and
// FFmpeg's block matcher (mestimate, exhaustive and EPZS) on the same pair.
// The pair: a texture moved by (6.5, -3.5) px with a square of another moving
// by (-4.5, 2.5) px. The closing table gives the median and best times and the
// share of background blocks with the true vector.
extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
}

#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "search_fixtures.h"

namespace {

using namespace ulv::block_flow;

const cv::Size kSize(1920, 1080);
// 13 and -7 half pixels are the 6.5 and -3.5 pixels of the background's motion.
const int kShiftX = 13, kShiftY = -7;  // half pixels
const cv::Rect kSquare(700, 300, 320, 288);

// The square's own motion is (-9, 5) half pixels. Both of its frames are pasted at the same place,
// so its texture moves while its outline stays fixed.
struct Pair {
  cv::Mat a, b;
  Pair() {
    testing::TranslatedPair(kSize, kShiftX, kShiftY, a, b);
    cv::Mat squareA, squareB;
    testing::TranslatedPair(kSquare.size(), -9, 5, squareA, squareB, 1.5, 9);
    squareA.copyTo(a(kSquare));
    squareB.copyTo(b(kSquare));
  }
};

// Every benchmark reads this one pair, made on first use, so their times and shares refer to the
// same content.
const Pair& pair() {
  static const Pair p;
  return p;
}

// The benchmarks fill these maps under text keys and main reads them for the closing table. A
// benchmark that did not run leaves no entry, which is why the table tests with count before
// printing a row.
std::map<std::string, std::vector<double>> timings;
std::map<std::string, double> shares;

struct Setup {
  int overlap, padding;
};
const Setup kDispatcher{8, 8}, kInterpolator{0, 0};

// The share of background blocks (clear of the square) with the true vector.
double backgroundShare(const cv::Mat& vectors, int overlap) {
  // Neighbouring blocks start 16 minus overlap pixels apart: every 8 pixels for the dispatcher,
  // every 16 for the interpolator. The loops leave out the outermost ring of blocks, where the
  // true match may lie outside the frame.
  int inside = 0, exact = 0;
  const int step = 16 - overlap;
  for (int r = 1; r + 1 < vectors.rows; ++r)
    for (int c = 1; c + 1 < vectors.cols; ++c) {
      // The test uses the square grown by 8 pixels on each side, which spans x from 692 to 1027
      // and y from 292 to 595. With a step of 8, in a row that crosses the square, column 84
      // covers x 672 to 687 and counts as background, while column 85 covers 680 to 695 and is
      // skipped.
      const cv::Rect block(c * step, r * step, 16, 16);
      if ((block & (kSquare + cv::Size(16, 16) - cv::Point(8, 8))).area() > 0) continue;
      ++inside;
      // Vectors are compared in half pixels, and only an exact match in both directions counts.
      const cv::Vec3i& v = vectors.at<cv::Vec3i>(r, c);
      exact += v[0] == kShiftX && v[1] == kShiftY;
    }
  return static_cast<double>(exact) / inside;
}

// Times the search alone: the analysis object and both super frames are made before the loop. Each
// iteration's time is also stored under the key, since the table needs the single times for its
// median and best.
void analyse(benchmark::State& state, Setup setup, int levels, int threads,
             const std::string& key) {
  auto super = testing::LumaSuper(kSize, setup.padding, 2);
  Analyse analysis(super, 16, 16, setup.overlap, setup.overlap, false, levels, false, 0, 4, 2, 0,
                   1000, 1200, 1, true, 50, 50, 0, 10000, 24);
  // The super frames must come from the same super object that the analysis was built with, so
  // that block size, padding and levels agree.
  std::vector<cv::Mat> superA, superB;
  super->GetFrame(pair().a, superA);
  super->GetFrame(pair().b, superB);
  // The arena caps how many threads TBB may use for work started inside execute, which is how the
  // thread count takes effect.
  tbb::task_arena arena(threads);
  cv::Mat vectors;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    arena.execute([&] { analysis.analyseSupers(superA, superB, vectors); });
    timings[key].push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  // Scores the vectors of the last iteration; the input is the same each time.
  shares[key] = backgroundShare(vectors, setup.overlap);
}

// The cost of preparing one frame, which analyse leaves out of its own times. The output vector is
// reused from one iteration to the next.
void superFrame(benchmark::State& state, Setup setup) {
  auto super = testing::LumaSuper(kSize, setup.padding, 2);
  std::vector<cv::Mat> out;
  for (auto _ : state) super->GetFrame(pair().a, out);
}

// mestimate over the two frames: one search, of b towards a.
void mestimate(benchmark::State& state, const std::string& method) {
  auto frameOf = [](const cv::Mat& m, int64_t pts) {
    AVFrame* f = av_frame_alloc();
    f->width = m.cols;
    f->height = m.rows;
    f->format = AV_PIX_FMT_GRAY8;
    f->pts = pts;
    if (av_frame_get_buffer(f, 0) < 0) std::abort();
    // Copied row by row because the frame's line size may be padded beyond the image width.
    for (int y = 0; y < m.rows; ++y) std::memcpy(f->data[0] + y * f->linesize[0], m.ptr(y), m.cols);
    return f;
  };
  const std::string key = "mestimate " + method;
  for (auto _ : state) {
    // Each iteration needs a new graph, because the null frame below ends the stream for good. The
    // graph and the frames are set up before the clock starts, so the stored time covers filtering
    // only, unlike the time the benchmark library reports.
    AVFilterGraph* graph = avfilter_graph_alloc();
    AVFilterContext *source = nullptr, *sink = nullptr;
    char args[128];
    std::snprintf(args, sizeof args, "video_size=1920x1080:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1",
                  AV_PIX_FMT_GRAY8);
    avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", args, nullptr, graph);
    avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                 graph);
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    // The names are seen from the existing graph: its open output is the buffer source, which
    // feeds the parsed chain's "in", and its open input is the sink, which takes the chain's
    // "out".
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink;
    // Blocks of 16 pixels, the same size the analysis uses.
    const std::string filter = "mestimate=method=" + method + ":mb_size=16:search_param=7";
    if (avfilter_graph_parse_ptr(graph, filter.c_str(), &inputs, &outputs, nullptr) < 0 ||
        avfilter_graph_config(graph, nullptr) < 0)
      std::abort();
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    AVFrame* first = frameOf(pair().a, 0);
    AVFrame* second = frameOf(pair().b, 1);
    AVFrame* out = av_frame_alloc();
    const auto start = std::chrono::steady_clock::now();
    // The null frame marks the end of the stream, so the filter releases what it still holds, and
    // the loop after it then drains the sink until no frame is left.
    if (av_buffersrc_add_frame(source, first) < 0 || av_buffersrc_add_frame(source, second) < 0 ||
        av_buffersrc_add_frame(source, nullptr) < 0)
      std::abort();
    while (av_buffersink_get_frame(sink, out) >= 0) av_frame_unref(out);
    timings[key].push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    // The source took over the references to the pixel data when the frames were added, so this
    // frees just the emptied frame structures.
    av_frame_free(&first);
    av_frame_free(&second);
    av_frame_free(&out);
    avfilter_graph_free(&graph);
  }
}

// Takes a copy because it sorts. With an even count it returns the upper of the two middle values:
// for 8 iterations, the fifth smallest. No values give 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double best(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

// Used both when registering and when printing, so that the table finds what the benchmark stored.
std::string levelKey(const char* setup, int levels) {
  return std::string(setup) + " levels " + std::to_string(levels);
}

}  // namespace

// Everything is registered first, then run, and the table comes last because it reads what the
// runs left in the maps.
int main(int argc, char** argv) {
  const int threads = tbb::this_task_arena::max_concurrency();
  benchmark::RegisterBenchmark("super_frame/dispatcher",
                               [](benchmark::State& s) { superFrame(s, kDispatcher); })
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("super_frame/interpolator",
                               [](benchmark::State& s) { superFrame(s, kInterpolator); })
      ->Unit(benchmark::kMillisecond);
  for (int levels = 1; levels <= 7; ++levels) {
    for (const auto& [name, setup] : {std::pair{"dispatcher", kDispatcher},
                                      std::pair{"interpolator", kInterpolator}}) {
      const std::string key = levelKey(name, levels);
      benchmark::RegisterBenchmark(("analyse/" + key).c_str(),
                                   [=, setup = setup](benchmark::State& s) {
                                     // The setup has its own named capture because a C++17 lambda
                                     // may not capture a structured binding directly.
                                     analyse(s, setup, levels, threads, key);
                                   })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(8);
    }
  }
  const std::vector<int> threadCounts = {1, 2, 4, 8, threads};
  for (int n : threadCounts) {
    const std::string key = "threads " + std::to_string(n);
    // Captured by copy, since the benchmark runs long after the loop variables are gone.
    benchmark::RegisterBenchmark(("analyse/dispatcher " + key).c_str(),
                                 [=](benchmark::State& s) { analyse(s, kDispatcher, 0, n, key); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(16);
  }
  for (const char* method : {"esa", "epzs"})
    benchmark::RegisterBenchmark((std::string("mestimate/") + method).c_str(),
                                 [=](benchmark::State& s) { mestimate(s, method); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  // On a shared machine the best run says more than the median.
  std::printf("\n%-28s %10s %8s %12s\n", "1080p pair", "median ms", "best ms", "true vector");
  for (int levels = 1; levels <= 7; ++levels)
    for (const char* name : {"dispatcher", "interpolator"}) {
      const std::string key = levelKey(name, levels);
      if (timings.count(key))
        std::printf("%-28s %10.1f %8.1f %11.1f%%\n", key.c_str(), median(timings[key]),
                    best(timings[key]), 100 * shares[key]);
    }
  // The speed-up divides the best single-thread time by the best time at n threads: 40 ms against
  // 12.5 ms prints 3.20x.
  const double single = best(timings["threads 1"]);
  for (int n : threadCounts) {
    const std::string key = "threads " + std::to_string(n);
    if (timings.count(key))
      std::printf("%-28s %10.1f %8.1f %10.2fx (best over best)\n", ("dispatcher " + key).c_str(),
                  median(timings[key]), best(timings[key]), single / best(timings[key]));
  }
  for (const char* method : {"mestimate esa", "mestimate epzs"})
    if (timings.count(method))
      std::printf("%-28s %10.1f %8.1f   (one thread)\n", method, median(timings[method]),
                  best(timings[method]));
  return 0;
}
