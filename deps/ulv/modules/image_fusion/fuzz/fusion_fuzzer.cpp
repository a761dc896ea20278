// The fusions with what a caller may hand them. The multi-band fusions: any
// number of images and weight maps, sizes, depths and channels, weights of
// any value, outputs of any shape; no crash and no exception but OpenCV's,
// and when nothing is thrown and every value handed in is moderate, the
// output is finite. The ratio-map engine: any algorithm, size, iteration
// count and band ratio on two colour images; no crash, and ratio maps that
// are answered are finite.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

#include "fusion_layout.h"
#include "image_fusion/image_fusion2.h"
#include "image_fusion/multi_band_fusion.h"
#include "llog/llog.h"

namespace {

constexpr int kDepths[] = {CV_8U, CV_16U, CV_32F, CV_16S, CV_64F};

bool Moderate(const cv::Mat& m) {
  if (m.depth() != CV_32F && m.depth() != CV_64F) return true;
  return cv::checkRange(m, true, nullptr, -1e4, 1e4);
}

void CheckRatios(const ulv::aError& status, const cv::Mat& ratio1, const cv::Mat& ratio2) {
  if (status.code != 0) return;
  for (const cv::Mat* r : {&ratio1, &ratio2}) {
    if (r->depth() == CV_32F && !cv::checkRange(*r, true)) std::abort();
  }
}

void RunRatioMaps(const fusion_fuzz::FusionHeader& h, fusion_fuzz::Reader& in, int rows, int cols) {
  ulv::ImageFusion2 engine(ulv::CPU, h.algorithm % 3);
  engine.SetMeshMode(h.switches & 1);
  engine.SetIterations(h.iterations);
  engine.SetBandRatio(h.band_ratio);
  if (h.switches & 2) engine.SetFirstFrame();
  if (engine.Init(cols, rows).code != 0) return;
  const cv::Size size = (h.switches & 8) ? cv::Size(cols + 2, rows) : cv::Size(cols, rows);
  cv::Mat src1(size, CV_8UC3), src2(size, CV_8UC3);
  in.Take(src1.data, src1.total() * src1.elemSize());
  in.Take(src2.data, src2.total() * src2.elemSize());
  cv::Mat ratio1(size, CV_32FC3, cv::Scalar::all(1)), ratio2(size, CV_32FC3, cv::Scalar::all(1));
  if (h.switches & 4) {
    cv::Mat mask(std::min(rows, 4), cols, CV_8UC1);
    in.Take(mask.data, mask.total());
    CheckRatios(engine.GetRatioMapFast(src1, src2, ratio1, ratio2, mask), ratio1, ratio2);
  } else {
    CheckRatios(engine.GetRatioMap(src1, src2, ratio1, ratio2), ratio1, ratio2);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every refused input logs a line; the run is faster without them.
  llog::GetLogOptions()->minLevel = llog::kSeverityERROR + 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fusion_fuzz::Reader in{data, size};
  const auto h = in.Next<fusion_fuzz::FusionHeader>();
  const int n = h.images % 5, m = h.weights % 5;
  const int rows = 1 + h.rows % 24, cols = 1 + h.cols % 24;
  const int channels = 1 + h.channels % 3;
  const int depth = kDepths[h.depth % 5];
  if (h.fusion % 4 == 3) {
    RunRatioMaps(h, in, rows, cols);
    return 0;
  }
  const int weightChannels = (h.flags & 1) ? 1 : channels;
  const cv::Size shape(cols, rows), other(cols + 1, rows);

  bool moderate = true;
  std::vector<cv::Mat> weights(m);
  for (int i = 0; i < m; ++i) {
    const bool odd = (h.flags & 4) && i == m - 1;
    weights[i].create(odd ? other : shape, CV_MAKETYPE((h.flags & 32) ? CV_8U : CV_32F, weightChannels));
    in.Take(weights[i].data, weights[i].total() * weights[i].elemSize());
    moderate = moderate && Moderate(weights[i]);
  }
  std::vector<cv::Mat> images(n);
  for (int i = 0; i < n; ++i) {
    const bool odd = (h.flags & 2) && i == n - 1;
    images[i].create(odd ? other : shape, CV_MAKETYPE(depth, channels));
    in.Take(images[i].data, images[i].total() * images[i].elemSize());
    moderate = moderate && Moderate(images[i]);
  }
  const int outType = CV_MAKETYPE((h.flags & 8) ? CV_8U : CV_32F, channels);
  cv::Mat out = cv::Mat::zeros((h.flags & 16) ? other : shape, outType);

  std::mutex lock;
  try {
    switch (h.fusion % 4) {
      case 0: ulv::PyramidFusion(lock, images, weights, out); break;
      case 1: ulv::BoxBandFusion(lock, images, weights, out); break;
      default:
        if (n > 0 && m > 0) ulv::BoxBandFusionOne(lock, images[0], weights[0], out);
        break;
    }
  } catch (const cv::Exception&) {
    return 0;  // the fusions' answer to inputs they refuse
  }
  if (moderate && out.depth() == CV_32F && !cv::checkRange(out, true)) std::abort();
  return 0;
}
