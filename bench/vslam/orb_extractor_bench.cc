// ORB extraction of an equirectangular 1920x960 frame against cv::ORB with the same pyramid,
// patch, border and FAST threshold, asked for as many keypoints as ours finds.
#include <benchmark/benchmark.h>

#include <opencv2/features2d.hpp>

#include "rendered_scene.h"
#include "vslam/feature/orb_extractor.h"
#include "vslam/feature/orb_params.h"

namespace {

// Compares two ORB extractors on one rendered panorama. frame() and params() build their objects
// on first use and hand out the same ones afterwards, so both benchmarks work on identical input
// and the pointer passed to the extractor stays valid. Each reports its final keypoint count
// beside the time.
const cv::Mat& frame() {
    static const cv::Mat image = vslam::test::rendered_scene(11, 1920, 960);
    return image;
}

const vslam::feature::orb_params& params() {
    static const vslam::feature::orb_params p("orb", 1.2f, 8, 20, 7);
    return p;
}

void BM_OrbExtractor(benchmark::State& state) {
    vslam::feature::orb_extractor extractor(&params(), 800, {});
    std::vector<cv::KeyPoint> keypts;
    cv::Mat desc;
    for (auto _ : state) {
        extractor.extract(frame(), cv::noArray(), keypts, desc);
        benchmark::DoNotOptimize(desc.data);
    }
    state.counters["keypoints"] = static_cast<double>(keypts.size());
}

void BM_OpenCvOrb(benchmark::State& state) {
    vslam::feature::orb_extractor extractor(&params(), 800, {});
    std::vector<cv::KeyPoint> keypts;
    cv::Mat desc;
    // This untimed extraction supplies the number of keypoints cv::ORB is asked for; the loop then
    // overwrites both outputs. OpenCV treats that number as a maximum, so compare the counters
    // before comparing times.
    extractor.extract(frame(), cv::noArray(), keypts, desc);
    const auto orb = cv::ORB::create(static_cast<int>(keypts.size()), 1.2f, 8, 19, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20);
    for (auto _ : state) {
        orb->detectAndCompute(frame(), cv::noArray(), keypts, desc);
        benchmark::DoNotOptimize(desc.data);
    }
    state.counters["keypoints"] = static_cast<double>(keypts.size());
}

} // namespace

BENCHMARK(BM_OrbExtractor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvOrb)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
