// Width-binned histograms with an optional mask and a sampling grid, counted
// in four parallel tasks over bands of rows and merged on the calling thread.
// Bin k is centred on k * bin_width; max_value falls into the last bin.
#pragma once

#include <tbb/parallel_for_each.h>
#include <tbb/task_group.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "hpc/ulv_common.h"
#include "isp/common/containers.h"
#include "isp/common/isp_log.h"
#include "isp/curve/histogram.h"

namespace ulv::isp {

// One channel of CV_8UC1, CV_16UC1 or CV_32FC1 (other depths count nothing);
// the mask, when given, is CV_8UC1 of the input's size.
aError MakeHistogram(cv::InputArray in, Histogram& hist, float max_value, float bin_width, int step,
                     cv::InputArray mask = cv::noArray(), const cv::Point& start = cv::Point());

// The three channels of CV_8UC3, CV_16UC3 or CV_32FC3 into hist_b, hist_g, hist_r.
aError MakeHistogramBGR(cv::InputArray in, Histogram& hist_b, Histogram& hist_g, Histogram& hist_r,
                        float max_value, float bin_width, int step, cv::InputArray mask = cv::noArray());

namespace internal {

// Every call counts into the output and four partial records: each of up to
// 2^24 bins (64 MiB) is the most a call takes.
constexpr int kMaxWidthBins = 1 << 24;

// trunc((bin_width * 0.5 + max_value) / bin_width + 1); 0 for unusable
// parameters and for more than kMaxWidthBins bins.
int WidthBinCount(float max_value, float bin_width);

// The bin of v, clamped to [0, max_index]; NaN and quotients beyond the 32-bit range count in bin 0.
inline int WidthBin(float v, float bin_width, int max_index) {
  const float q = (v + bin_width * 0.5f) / bin_width;
  if (!(q >= 0.f) || !(q < 2147483648.f)) return 0;
  const int b = static_cast<int>(q);
  return b > max_index ? max_index : b;
}

// Rows [k * U, min((k + 1) * U, rows)) of task k, U = (rows + 3) / 4.
inline void TaskRows(int rows, int k, int* first, int* last) {
  const int u = (rows + 3) / 4;
  *first = std::min(k * u, rows);
  *last = std::min((k + 1) * u, rows);
}

// Runs count(task, partials_of_task) for the four tasks and adds the partials
// of each output into it in task order.
template <typename Count>
void CountInFourTasks(std::vector<Histogram*> outputs, int bin_count, const Count& count) {
  std::array<std::vector<Histogram>, 4> partials;
  const std::vector<int> tasks = {0, 1, 2, 3};
  // The scheduler is built without the thread sanitizer, which therefore cannot
  // see that the tasks start after the caller's writes and end before the
  // merge; these flags state both hand-overs where it can see them.
  std::atomic<int> started{1};
  std::array<std::atomic<int>, 4> finished{};
  started.store(1, std::memory_order_release);
  tbb::task_group_context context;
  tbb::parallel_for_each(
      tasks.begin(), tasks.end(),
      [&](int k) {
        started.load(std::memory_order_acquire);
        partials[k].resize(outputs.size());
        for (Histogram& p : partials[k]) p.Allocate(static_cast<uint32_t>(bin_count), true);
        count(k, partials[k]);
        finished[k].store(1, std::memory_order_release);
      },
      context);
  for (std::atomic<int>& f : finished) f.load(std::memory_order_acquire);
  for (size_t o = 0; o < outputs.size(); ++o) {
    Histogram& out = *outputs[o];
    for (int k = 0; k < 4; ++k) {
      const Histogram& p = partials[k][o];
      if (p.bin_count != out.bin_count) continue;
      for (int i = 0; i < out.bin_count; ++i) out.bins[i] += p.bins[i];
    }
  }
}

// Counts channel `channel` of the grid pixels of rows [first, last) into `hist`.
template <typename T>
void CountGridRows(const cv::Mat& in, int channel, int bias, const cv::Mat& mask, const cv::Point& start,
                   int step, int first, int last, float bin_width, Histogram& hist) {
  const int cn = in.channels();
  int r = start.y;
  if (r < first) r += (first - r + step - 1) / step * step;
  for (; r < last; r += step) {
    const T* row = in.ptr<T>(r);
    const uint8_t* m = mask.empty() ? nullptr : mask.ptr<uint8_t>(r);
    for (int c = start.x; c < in.cols; c += step) {
      if (m != nullptr && m[c] == 0) continue;
      float v;
      if constexpr (std::is_integral_v<T>) {
        v = static_cast<float>(static_cast<int32_t>(row[c * cn + channel]) - bias);
      } else {
        v = static_cast<float>(row[c * cn + channel]) - static_cast<float>(bias);
      }
      ++hist.bins[WidthBin(v, bin_width, hist.max_index)];
    }
  }
}

inline bool MaskPresent(const cv::Mat& mask) { return mask.data != nullptr && mask.total() > 0; }

// A mask is absent or a host matrix: a device one has no host view to read.
inline bool HostMaskOrNone(const cv::_InputArray& mask) {
  return mask.kind() == cv::_InputArray::NONE || IsHostMat(mask);
}

}  // namespace internal

// Channel `channel` of a 1- or 3-channel image of T, with `bias` subtracted
// from every sample; a mask of another size is resized (nearest) to the input's.
template <typename T>
aError MakeHistogram(cv::InputArray in, Histogram& hist, float max_value, float bin_width, int step,
                     cv::InputArray mask, const cv::Point& start, int channel, int bias) {
  const int bin_count = internal::WidthBinCount(max_value, bin_width);
  if (bin_count < 1 || step < 1 || start.x < 0 || start.y < 0) {
    hist.Allocate(0, true);
    ISP_REFUSE(kLogV, -10, "ulv: invalid histogram parameters.");
  }
  hist.Allocate(static_cast<uint32_t>(bin_count), true);
  if (!IsHostMat(in)) ISP_REFUSE(kLogV, -3, "ulv: unsupport type.");
  const cv::Mat image = in.getMat();
  if (image.data == nullptr || image.total() == 0 || image.dims == 0)
    ISP_REFUSE(kLogV, -10, "ulv: empty input.");
  if (image.depth() != cv::DataType<T>::depth)
    ISP_REFUSE(kLogV, -10, "ulv: input depth does not match the sample type.");
  if (!internal::HostMaskOrNone(mask)) ISP_REFUSE(kLogV, -10, "ulv: mask type should be CV_8UC1");
  cv::Mat mask_mat = mask.getMat();
  if (internal::MaskPresent(mask_mat)) {
    if (mask_mat.size() != image.size()) {
      cv::Mat resized;
      cv::resize(mask_mat, resized, image.size(), 0, 0, cv::INTER_NEAREST);
      mask_mat = resized;
    }
    if (mask_mat.type() != CV_8UC1) ISP_REFUSE(kLogV, -10, "ulv: mask type should be CV_8UC1");
  } else {
    mask_mat = cv::Mat();
  }
  if (channel < 0 || channel >= image.channels()) ISP_REFUSE(kLogV, -10, "ulv: invalid channel");
  if (image.channels() != 1 && image.channels() != 3)
    ISP_REFUSE(kLogV, -10, "ulv: channels other than 1 or 3 is not supported yet.");
  internal::CountInFourTasks({&hist}, bin_count, [&](int k, std::vector<Histogram>& parts) {
    int first, last;
    internal::TaskRows(image.rows, k, &first, &last);
    internal::CountGridRows<T>(image, channel, bias, mask_mat, start, step, first, last, bin_width, parts[0]);
  });
  return Success();
}

}  // namespace ulv::isp
