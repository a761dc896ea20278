#include "dis_flow/mask_thinning.h"

namespace ulv::flow {

void thinMasks(std::vector<cv::Mat>& masks, int a, float fraction) {
  if (a < 1) return;
  for (cv::Mat& mask : masks) {
    cv::Mat padded;
    cv::copyMakeBorder(mask, padded, 0, a, 0, a, cv::BORDER_REPLICATE);
    const float area = static_cast<float>(a) * static_cast<float>(a);
    // A window never holds a pixel zeroed earlier in raster order, so the
    // writes may go to the padded copy directly.
    for (int r = 0; r < mask.rows; ++r)
      for (int c = 0; c < mask.cols; ++c) {
        const int n = cv::countNonZero(padded(cv::Rect(c, r, a, a)));
        if (fraction > static_cast<float>(n) / area) padded.at<uint8_t>(r, c) = 0;
      }
    padded(cv::Rect(0, 0, mask.cols, mask.rows)).copyTo(mask);
  }
}

}  // namespace ulv::flow
