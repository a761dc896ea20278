// Each converter and its OpenCV counterpart on the same frame, at 1080p and
// 2160p, with every thread and with one. The repetitions of all pairs run
// interleaved in one process (the machine is shared); the closing table
// divides our median by OpenCV's (target: at most 1.5).
#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <tbb/global_control.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Utils/cvt_color.h"

namespace {

// Runs each conversion as two Google Benchmark entries, the ulv code and OpenCV, and ends with a
// table of their ratios. main crosses kCases with both sides and registers Run for each pair; Run
// sets the thread limits, builds a random source frame and times Convert, which makes the actual
// call. The registered names, such as "RgbToI420/ulv" and "RgbToI420/opencv", also carry data:
// RatioReporter cuts them at the slash to bring the two medians together, so the suffixes in main
// and in the reporter must agree. A further conversion needs an enumerator, a row in kCases and a
// branch in Convert.
enum Case { kRgbToI420, kI420ToRgb, kNv12ToRgb, kRgbTo444, k444ToRgb, kRgbToGrey };

struct CaseInfo {
  Case c;
  const char* name;
};

constexpr CaseInfo kCases[] = {{kRgbToI420, "RgbToI420"},     {kI420ToRgb, "I420ToRgb"},
                               {kNv12ToRgb, "Nv12ToRgb"},     {kRgbTo444, "RgbToYuv444"},
                               {k444ToRgb, "Yuv444ToRgb"},    {kRgbToGrey, "RgbToGrey"}};

cv::Mat Frame(int rows, int cols, int type) {
  cv::Mat m(rows, cols, type);
  // randu excludes its upper bound, so 256 lets bytes take the whole range 0 to 255.
  cv::randu(m, 0, 256);
  return m;
}

// One conversion, ours or OpenCV's; the keys are those OpenCV's codes compute.
void Convert(Case c, bool ours, const cv::Mat& src, cv::Mat& dst) {
  switch (c) {
    case kRgbToI420:
      if (ours) ulv::ConvertRGBtoYUV420(src, dst, ulv::RGB24, ulv::YUV420, 1, 0);
      else cv::cvtColor(src, dst, cv::COLOR_RGB2YUV_I420);
      break;
    case kI420ToRgb:
      if (ours) ulv::ConvertYUV420toRGB(src, dst, ulv::YUV420, ulv::RGB24, 1, 0);
      else cv::cvtColor(src, dst, cv::COLOR_YUV2RGB_I420);
      break;
    case kNv12ToRgb:
      if (ours) ulv::ConvertYUV420toRGB(src, dst, ulv::NV12, ulv::RGB24, 1, 0);
      else cv::cvtColor(src, dst, cv::COLOR_YUV2RGB_NV12);
      break;
    case kRgbTo444:
      if (ours) ulv::ConvertRGBtoYUV444(src, dst, ulv::RGB24, ulv::YUV444, 0, 0);
      else cv::cvtColor(src, dst, cv::COLOR_RGB2YCrCb);
      break;
    case k444ToRgb:
      if (ours) ulv::ConvertYUV444toRGB(src, dst, ulv::YUV444, ulv::RGB24, 0, 0);
      else cv::cvtColor(src, dst, cv::COLOR_YCrCb2RGB);
      break;
    case kRgbToGrey:
      if (ours) ulv::ConvertRGBtoGRAY(src, dst, ulv::RGB24, ulv::GRAY, 0, 0);
      else cv::cvtColor(src, dst, cv::COLOR_RGB2GRAY);
      break;
  }
}

// Arguments: width, height, threads (0: all).
void Run(benchmark::State& state, Case c, bool ours) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const int threads = static_cast<int>(state.range(2));
  // The TBB limit holds only while this object lives, so it is declared outside the if and lasts
  // until Run returns. With threads at 0 it stays null and TBB is not capped.
  std::unique_ptr<tbb::global_control> limit;
  if (threads > 0)
    limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                  threads);
  // OpenCV keeps a thread setting of its own, so it is set beside the TBB limit; a negative count
  // selects its default.
  cv::setNumThreads(threads > 0 ? threads : -1);
  const bool yuv420_in = c == kI420ToRgb || c == kNv12ToRgb;
  // A 4:2:0 frame is one single-channel matrix with the chroma rows below the luma: 1080 rows
  // become 1620, 2160 become 3240. The other sources are three-channel at the plain height.
  const cv::Mat src = Frame(yuv420_in ? h * 3 / 2 : h, w, yuv420_in ? CV_8UC1 : CV_8UC3);
  cv::Mat dst;
  Convert(c, ours, src, dst);  // the destination exists before the timing, for both
  for (auto _ : state) {
    Convert(c, ours, src, dst);
    benchmark::DoNotOptimize(dst.data);
  }
  // Items are pixels of the picture, not rows of the source: 2,073,600 per iteration at 1080p, for
  // 4:2:0 input too.
  state.SetItemsProcessed(state.iterations() * w * h);
  cv::setNumThreads(-1);
}

// Prints the usual lines, keeps the medians and closes with ours / OpenCV.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions the library also reports mean and deviation aggregates; only the median
      // may enter the table.
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      const std::string& name = run.run_name.function_name;  // "<case>/ulv" or "<case>/opencv"
      // "RgbToI420/ulv" gives the key "RgbToI420" and the side "ulv". The arguments are the other
      // half of the key, so sizes and thread counts stay apart, and whichever side is reported
      // first creates the row.
      const size_t slash = name.rfind('/');
      Row& row = rows_[{name.substr(0, slash), run.run_name.args}];
      (name.substr(slash + 1) == "ulv" ? row.ours : row.opencv) = run.GetAdjustedRealTime();
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-12s %-16s %10s %10s %7s\n", "converter", "width/height/thr", "ours ms",
                "opencv ms", "ratio");
    for (const auto& [key, row] : rows_) {
      // A side left at 0 has no median, for instance when a filter on the command line dropped it;
      // skipping the row also avoids dividing by zero.
      if (row.ours <= 0 || row.opencv <= 0) continue;
      std::printf("%-12s %-16s %10.3f %10.3f %7.2f\n", key.first.c_str(), key.second.c_str(),
                  row.ours, row.opencv, row.ours / row.opencv);
    }
  }

 private:
  struct Row {
    double ours = 0, opencv = 0;
  };
  std::map<std::pair<std::string, std::string>, Row> rows_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const CaseInfo& info : kCases)
    for (bool ours : {true, false}) {
      const std::string name = std::string(info.name) + (ours ? "/ulv" : "/opencv");
      auto* b = benchmark::RegisterBenchmark(name.c_str(), Run, info.c, ours);
      // Four runs per name: both sizes with all threads, both with one. The order must match the
      // state.range indices in Run.
      for (int threads : {0, 1}) b->Args({1920, 1080, threads})->Args({3840, 2160, threads});
      // Worker threads' time is missing from the main thread's CPU time, so wall time is what is
      // measured. The millisecond unit is also what the closing table's headings rely on.
      b->Unit(benchmark::kMillisecond)->UseRealTime();
    }
  // Defaults first, so that flags given on the command line win.
  std::vector<char*> args = {argv[0]};
  // args keeps raw pointers into these strings, so the array has to outlive the parsing.
  std::string defaults[] = {"--benchmark_repetitions=9", "--benchmark_min_time=0.1",
                            "--benchmark_enable_random_interleaving=true",
                            "--benchmark_report_aggregates_only=true"};
  for (std::string& d : defaults) args.push_back(d.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int n = static_cast<int>(args.size());
  // Initialize removes the flags it knows and lowers n; anything left over is reported and ends
  // the program with 1.
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
