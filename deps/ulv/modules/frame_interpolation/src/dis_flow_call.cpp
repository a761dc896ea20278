#include "dis_flow_call.h"

#include <algorithm>
#include <cmath>

#include <opencv2/video/tracking.hpp>

#include "llog/llog.h"

namespace ulv::frame_flow {
namespace {

// OpenCV chooses its levels from both sides, or from the width alone when
// that leaves fewer than the finest; its search reads outside any level that
// does not hold one patch each way, so such frames get no flow.
bool LevelsHoldAPatch(cv::Size size, int patch, int finest) {
  const int shortSide = std::min(size.width, size.height) / patch;
  if (shortSide < 1) return false;
  int coarsest = std::min(
      static_cast<int>(std::floor(std::log2(shortSide))),
      static_cast<int>(std::log(std::max(size.width, size.height) / (4.0 * patch)) / std::log(2.0) + 0.5));
  if (coarsest < 0) return false;
  if (coarsest < finest) {
    const float width2 = 2.0f * static_cast<float>(size.width);
    const bool large = finest == 3 || finest == 4;
    patch = large ? 12 : 8;
    coarsest = std::max(0, static_cast<int>(std::floor(std::log2(width2 / (large ? 60.0f : 40.0f)))));
    finest = std::max(coarsest - (finest == 3 ? 4 : finest == 4 ? 5 : 2), 0);
  }
  for (int level = finest; level <= coarsest; ++level)
    if ((size.width >> level) < patch || (size.height >> level) < patch) return false;
  return true;
}

}  // namespace

void DisFlow(const cv::Mat& a, const cv::Mat& b, int preset, cv::Mat& flow) {
  const cv::Ptr<cv::DISOpticalFlow> dis = cv::DISOpticalFlow::create(preset);
  if (!LevelsHoldAPatch(a.size(), dis->getPatchSize(), dis->getFinestScale())) {
    LLOG(VERBOSE) << " ulv: interp frame without flow: " << a.cols << "x" << a.rows
                  << " has a level lower than one patch";
    flow.release();
    return;
  }
  try {
    dis->calc(a, b, flow);
  } catch (const cv::Exception& error) {
    LLOG(VERBOSE) << " ulv: interp frame without flow: " << error.err;
    flow.release();
  }
}

}  // namespace ulv::frame_flow
