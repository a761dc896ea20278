/*
 * Builds histograms of one- and three-channel images with bins of a chosen width. The bin count is
 * worked out first, and the outputs are sized before the image and mask are checked. Four tasks
 * then count separate bands of rows into partial histograms of their own, which the calling thread
 * adds into the outputs, so the counting itself needs no locks.
 */
#include "isp/curve/parallel_histogram.h"

namespace ulv::isp {

namespace internal {

int WidthBinCount(float max_value, float bin_width) {
  // Written as a negated comparison so that a NaN width is refused together with zero and negative
  // ones.
  if (!(bin_width > 0.f)) return 0;
  // For max_value 255 and width 16 this is (8 + 255) / 16 + 1 = 17.4, so 17 bins; WidthBin puts
  // 255 into bin 16, the last.
  const float n = (bin_width * 0.5f + max_value) / bin_width + 1.f;
  // The range is tested while the value is still a float, because converting NaN or an oversized
  // float to int is undefined.
  if (!(n >= 1.f) || !(n < static_cast<float>(kMaxWidthBins) + 1.f)) return 0;
  return static_cast<int>(n);
}

}  // namespace internal

namespace {

bool ValidGrid(int bin_count, int step) { return bin_count >= 1 && step >= 1; }

// Counts every channel of `image` into `parts` (one per channel) over the rows of task k.
void CountTask(const cv::Mat& image, const cv::Mat& mask, const cv::Point& start, int step, float bin_width,
               int k, std::vector<Histogram>& parts) {
  int first, last;
  internal::TaskRows(image.rows, k, &first, &last);
  // Each channel is a separate pass over the band, and parts[ch] belongs to this task alone. A
  // depth without a case returns at once, which leaves the counts at zero without reporting an
  // error.
  for (int ch = 0; ch < image.channels(); ++ch) {
    switch (image.depth()) {
      case CV_8U:
        internal::CountGridRows<uint8_t>(image, ch, 0, mask, start, step, first, last, bin_width, parts[ch]);
        break;
      case CV_16U:
        internal::CountGridRows<uint16_t>(image, ch, 0, mask, start, step, first, last, bin_width, parts[ch]);
        break;
      case CV_32F:
        internal::CountGridRows<float>(image, ch, 0, mask, start, step, first, last, bin_width, parts[ch]);
        break;
      default:
        return;
    }
  }
}

}  // namespace

aError MakeHistogram(cv::InputArray in, Histogram& hist, float max_value, float bin_width, int step,
                     cv::InputArray mask, const cv::Point& start) {
  const int bin_count = internal::WidthBinCount(max_value, bin_width);
  if (!ValidGrid(bin_count, step) || start.x < 0 || start.y < 0) {
    // Unusable parameters leave the histogram with no bins, so results of an earlier call are not
    // mistaken for this one's.
    hist.Allocate(0, true);
    ISP_REFUSE(kLogV, -10, "ulv: invalid histogram parameters.");
  }
  hist.Allocate(static_cast<uint32_t>(bin_count), true);
  if (!IsHostMat(in)) ISP_REFUSE(kLogV, -3, "ulv: unsupport type");
  const cv::Mat image = in.getMat();
  if (image.data == nullptr || image.total() == 0 || image.dims == 0 || image.channels() != 1)
    ISP_REFUSE(kLogV, -10, "ulv: input type should be 1 channel");
  if (!internal::HostMaskOrNone(mask)) ISP_REFUSE(kLogV, -10, "ulv: mask type should be CV_8UC1");
  cv::Mat mask_mat = mask.getMat();
  if (internal::MaskPresent(mask_mat)) {
    if (mask_mat.size() != image.size() || mask_mat.type() != CV_8UC1)
      ISP_REFUSE(kLogV, -10, "ulv: mask type should be CV_8UC1");
  } else {
    // CountGridRows asks mask.empty() to decide whether to read a mask, so a mask without pixels
    // is replaced by a plain empty matrix and each grid pixel counts.
    mask_mat = cv::Mat();
  }
  // Capturing locals by reference works because the call returns only after the four tasks have
  // ended and their partials are merged.
  internal::CountInFourTasks({&hist}, bin_count, [&](int k, std::vector<Histogram>& parts) {
    CountTask(image, mask_mat, start, step, bin_width, k, parts);
  });
  return Success();
}

aError MakeHistogramBGR(cv::InputArray in, Histogram& hist_b, Histogram& hist_g, Histogram& hist_r,
                        float max_value, float bin_width, int step, cv::InputArray mask) {
  const int bin_count = internal::WidthBinCount(max_value, bin_width);
  Histogram* outputs[3] = {&hist_b, &hist_g, &hist_r};
  if (!ValidGrid(bin_count, step)) {
    // The three outputs are emptied together, so a refusal never leaves them with different bin
    // counts.
    for (Histogram* h : outputs) h->Allocate(0, true);
    ISP_REFUSE(kLogV, -10, "ulv: invalid histogram parameters.");
  }
  for (Histogram* h : outputs) h->Allocate(static_cast<uint32_t>(bin_count), true);
  if (!IsHostMat(in)) ISP_REFUSE(kLogV, -3, "ulv: unsupport type");
  const cv::Mat image = in.getMat();
  if (image.data == nullptr || image.total() == 0 || image.dims == 0 || image.channels() != 3)
    ISP_REFUSE(kLogV, -10, "ulv: input type should be 3 channel");
  if (!internal::HostMaskOrNone(mask)) ISP_REFUSE(kLogV, -10, "ulv: mask type should be CV_8UC1");
  cv::Mat mask_mat = mask.getMat();
  if (internal::MaskPresent(mask_mat)) {
    if (mask_mat.size() != image.size() || mask_mat.type() != CV_8UC1)
      ISP_REFUSE(kLogV, -10, "ulv: mask type should be CV_8UC1");
  } else {
    mask_mat = cv::Mat();
  }
  // The order of this list ties channels to outputs: partial 0 takes channel 0 and is added to
  // hist_b, then hist_g and hist_r.
  internal::CountInFourTasks({&hist_b, &hist_g, &hist_r}, bin_count,
                             [&](int k, std::vector<Histogram>& parts) {
                               CountTask(image, mask_mat, cv::Point(), step, bin_width, k, parts);
                             });
  return Success();
}

}  // namespace ulv::isp
