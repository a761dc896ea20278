// Each white balance and histogram of ours against OpenCV's way of doing the
// same on one 4000 x 3000 RGGB raw frame (12-bit) or its BGR demosaic, with
// every thread and with one. The repetitions run interleaved in one process
// (the machine is shared); the closing table divides our median by OpenCV's.
#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/xphoto.hpp>
#include <tbb/global_control.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "isp/curve/histogram.h"
#include "isp/curve/parallel_histogram.h"
#include "isp/white_balance/auxiliary_white_balance.h"
#include "isp/white_balance/bgr_auto_white_balance.h"
#include "isp/white_balance/fixed_white_balance.h"
#include "isp/white_balance/raw_auto_white_balance.h"

namespace {

constexpr int kRows = 3000, kCols = 4000;

enum Case { kRawFixedWB, kRawGreyWorld, kBgrGreyWorld, kBgrTrimmedGreyWorld, kRawHistogram, kRawHistogramTasks };

struct CaseInfo {
  Case c;
  const char* name;
};

// The names become the first part of the benchmark names and the case column of the closing table.
constexpr CaseInfo kCases[] = {{kRawFixedWB, "RawFixedWB"},       {kRawGreyWorld, "RawGreyWorld"},
                               {kBgrGreyWorld, "BgrGreyWorld"},   {kBgrTrimmedGreyWorld, "BgrTrimmedGW"},
                               {kRawHistogram, "RawHistogram"},   {kRawHistogramTasks, "RawHist4Tasks"}};

// A smooth 12-bit scene behind an RGGB filter with a warm cast, plus noise.
const cv::Mat& RawFrame() {
  static const cv::Mat raw = [] {
    cv::Mat small(30, 40, CV_32FC1);
    cv::randu(small, 200, 3000);
    cv::Mat scene;
    // Each cell of the 30 x 40 grid grows to 100 x 100 pixels. Cubic interpolation can overshoot
    // the 200 to 3000 range of the grid.
    cv::resize(small, scene, cv::Size(kCols, kRows), 0, 0, cv::INTER_CUBIC);
    cv::Mat noise(kRows, kCols, CV_32FC1);
    cv::randn(noise, 0, 20);
    scene += noise;
    // Rows go in pairs: red sits at even columns of even rows, blue at odd columns of odd rows.
    // The two green sites keep their values.
    for (int y = 0; y < kRows; y += 2) {
      float* even = scene.ptr<float>(y);
      float* odd = scene.ptr<float>(y + 1);
      for (int x = 0; x < kCols; x += 2) {
        even[x] *= 1.3f;  // red
        odd[x + 1] *= 0.6f;  // blue
      }
    }
    cv::Mat out;
    scene.convertTo(out, CV_16UC1);
    // A red value of 3000 becomes 3900, so noise and overshoot can carry it past 4095. The
    // conversion to 16 bits clamps negatives to 0 but does not stop at 12 bits, hence the minimum.
    // The outer cv::Mat evaluates the lazy expression.
    return cv::Mat(cv::min(out, 4095));
  }();
  return raw;
}

const cv::Mat& BgrFrame() {
  static const cv::Mat bgr = [] {
    cv::Mat out;
    // OpenCV names a Bayer pattern after the second and third pixels of the second row, so its BG
    // code is the one for an RGGB frame.
    cv::cvtColor(RawFrame(), out, cv::COLOR_BayerBG2BGR);
    return out;
  }();
  return bgr;
}

// The neutral values for red and blue repeat the cast that RawFrame multiplies in, so the fixed
// balance undoes it.
ulv::DngImageParams Record() {
  ulv::DngImageParams p;
  p.raw_type = ulv::isp::RAW_RGGB;
  for (float& b : p.black_level) b = 64.f;
  p.white_level = 4095.f;
  p.neutral[0] = 1.3f;
  p.neutral[2] = 0.6f;
  return p;
}

// The raw frame as OpenCV sees a Bayer frame: each row pair one row of two
// channels, the even row's pairs (R, G) then the odd row's (G, B).
void OpenCVPhaseGains(const cv::Mat& raw, cv::Mat& dst, const cv::Scalar& black, const cv::Scalar& even_gain,
                      const cv::Scalar& odd_gain) {
  // The reshaped views share memory with dst and already have the right size and type, so the
  // arithmetic below writes straight into dst. Changing the row count in reshape needs continuous
  // data: 3000 x 4000 single values become 1500 x 4000 pairs, the even row in columns 0 to 1999
  // and the odd row after it.
  dst.create(raw.size(), raw.type());
  const cv::Mat pairs = raw.reshape(2, raw.rows / 2);
  cv::Mat out = dst.reshape(2, raw.rows / 2);
  const int half = raw.cols / 2;
  cv::Mat even = out.colRange(0, half), odd = out.colRange(half, 2 * half);
  // The black level comes off before the gain. Unsigned subtraction saturates, so a pixel of 50
  // with black 64 gives 0 and does not wrap.
  cv::subtract(pairs.colRange(0, half), black, even);
  cv::multiply(even, even_gain, even);
  cv::subtract(pairs.colRange(half, 2 * half), black, odd);
  cv::multiply(odd, odd_gain, odd);
}

// The upper limit is exclusive, so 4096 bins over 0 to 4096 give each value its own bin, with 4095
// in the last.
void OpenCVCalcHist(const cv::Mat& raw, cv::Mat& hist) {
  const int channels[] = {0};
  const int bins = 4096;
  const float range[] = {0.f, 4096.f};
  const float* ranges[] = {range};
  cv::calcHist(&raw, 1, channels, cv::Mat(), hist, 1, &bins, ranges, true);
}

// Does one case once, for one side. The outputs belong to the caller, so repeated calls can reuse
// their memory; the histogram cases leave dst untouched.
void Work(Case c, bool ours, cv::Mat& dst, ulv::isp::Histogram& hist, cv::Mat& cv_hist) {
  const ulv::DngImageParams params = Record();
  static const cv::Ptr<cv::xphoto::GrayworldWB> grey = [] {
    auto wb = cv::xphoto::createGrayworldWB();
    wb->setSaturationThreshold(0.98f);
    return wb;
  }();
  // 4095 / 4016 is about 1.02. A red pixel of 1000 in the fixed case gives (1000 - 64) x 1.02 /
  // 1.3, about 734.
  const double gain = 4095.0 / (4080.0 - 64.0);
  switch (c) {
    case kRawFixedWB:
      if (ours) ulv::isp::RawWhiteBalancing(RawFrame(), dst, params);
      else OpenCVPhaseGains(RawFrame(), dst, cv::Scalar(64, 64), cv::Scalar(gain / 1.3, gain),
                            cv::Scalar(gain, gain / 0.6));
      break;
    case kRawGreyWorld:
      if (ours) {
        ulv::isp::RawAutoWBApply(RawFrame(), dst, params);
      } else {
        const cv::Mat pairs = RawFrame().reshape(2, kRows / 2);
        const cv::Scalar even = cv::mean(pairs.colRange(0, kCols / 2));
        const cv::Scalar odd = cv::mean(pairs.colRange(kCols / 2, kCols));
        // The means still contain the black level, which OpenCVPhaseGains removes before
        // multiplying, so it comes off here too. With even means (1364, 1064) and odd means (1064,
        // 664), g is 1000, the red gain 1000 / 1300 = 0.77 and the blue gain 1000 / 600 = 1.67.
        const double g = (even[1] + odd[0]) / 2 - 64;
        OpenCVPhaseGains(RawFrame(), dst, cv::Scalar(64, 64), cv::Scalar(g / (even[0] - 64), 1.0),
                         cv::Scalar(1.0, g / (odd[1] - 64)));
      }
      break;
    case kBgrGreyWorld:
      if (ours) {
        // The balance works in place, so it gets a fresh copy; otherwise each iteration would
        // balance the result of the one before. The copy counts towards our time.
        BgrFrame().copyTo(dst);
        ulv::isp::BgrGrayWorldWB(dst, 4095);
      } else {
        grey->balanceWhite(BgrFrame(), dst);
      }
      break;
    case kBgrTrimmedGreyWorld:
      if (ours) ulv::isp::BgrAutoWB(BgrFrame(), dst, 4095);
      else grey->balanceWhite(BgrFrame(), dst);
      break;
    case kRawHistogram:
      if (ours) ulv::isp::MakeHistogram(RawFrame(), static_cast<uint16_t>(4095), hist, 1);
      else OpenCVCalcHist(RawFrame(), cv_hist);
      break;
    case kRawHistogramTasks:
      if (ours) ulv::isp::MakeHistogram(RawFrame(), hist, 4095.f, 1.f, 1);
      else OpenCVCalcHist(RawFrame(), cv_hist);
      break;
  }
}

// Arguments: threads (0: all).
void Run(benchmark::State& state, Case c, bool ours) {
  const int threads = static_cast<int>(state.range(0));
  // The TBB limit lasts as long as this object and ends when the function returns. With 0 threads
  // it stays null and no limit applies.
  std::unique_ptr<tbb::global_control> limit;
  if (threads > 0)
    limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, threads);
  // OpenCV keeps its own global thread count, which -1 resets to the default. It does not end with
  // the scope, so it is reset again after the loop.
  cv::setNumThreads(threads > 0 ? threads : -1);
  cv::Mat dst, cv_hist;
  ulv::isp::Histogram hist;
  Work(c, ours, dst, hist, cv_hist);  // the frames and the outputs exist before the timing
  for (auto _ : state) {
    Work(c, ours, dst, hist, cv_hist);
    benchmark::DoNotOptimize(dst.data);
    benchmark::DoNotOptimize(hist.bins);
  }
  state.SetItemsProcessed(state.iterations() * kRows * kCols);
  cv::setNumThreads(-1);
}

// Prints the usual lines, keeps the medians and closes with ours / OpenCV.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Medians exist only as aggregates over repetitions; single runs and the other aggregates
      // are printed above but not kept.
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      const std::string& name = run.run_name.function_name;  // "<case>/ulv" or "<case>/opencv"
      // "RawFixedWB/ulv" splits into the case and the side. Together with the thread argument the
      // case forms the key, so both sides meet in one row whatever order they finish in.
      const size_t slash = name.rfind('/');
      Row& row = rows_[{name.substr(0, slash), run.run_name.args}];
      (name.substr(slash + 1) == "ulv" ? row.ours : row.opencv) = run.GetAdjustedRealTime();
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-14s %-8s %10s %10s %7s\n", "case", "threads", "ours ms", "opencv ms", "ratio");
    for (const auto& [key, row] : rows_) {
      // A side that has not reported, for example because of a filter, is still 0; such a row is
      // left out, which also avoids dividing by zero.
      if (row.ours <= 0 || row.opencv <= 0) continue;
      std::printf("%-14s %-8s %10.3f %10.3f %7.2f\n", key.first.c_str(), key.second.c_str(), row.ours, row.opencv,
                  row.ours / row.opencv);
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
      // The suffix must match what ReportRuns looks for: anything but "ulv" is filed as OpenCV's.
      const std::string name = std::string(info.name) + (ours ? "/ulv" : "/opencv");
      auto* b = benchmark::RegisterBenchmark(name.c_str(), Run, info.c, ours);
      // Wall time is what counts here, since the CPU time of the calling thread would miss work
      // done on other threads.
      b->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
  // Defaults first, so that flags given on the command line win.
  std::vector<char*> args = {argv[0]};
  // args holds pointers into these strings, so they must outlive Initialize and stay unmodified in
  // length.
  std::string defaults[] = {"--benchmark_repetitions=7", "--benchmark_min_time=0.1",
                            "--benchmark_enable_random_interleaving=true",
                            "--benchmark_report_aggregates_only=true"};
  for (std::string& d : defaults) args.push_back(d.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  // Initialize removes the flags it knows and lowers n, so whatever remains after the program name
  // is unknown and ends the run.
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
