/*
 * Counts image samples into bins and finds the bin at which a given share of them is reached.
 * Histogram owns its counters: MakeHistogram sizes them with Allocate, and CountShifted fills
 * them, shifting 16-bit samples right so that at most 8192 bins are needed. A raw image is first
 * white-balanced into a temporary. The percentile searches turn a fraction into a sample count and
 * walk the bins from one end until it is met. RawHistogramG fills a plain array supplied by the
 * caller instead.
 */
#include "isp/curve/histogram.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "isp/common/containers.h"
#include "isp/common/isp_log.h"
#include "isp/common/levels.h"
#include "isp/white_balance/fixed_white_balance.h"

namespace ulv::isp {

// The source is left with null bins and zero counts, so its destructor frees nothing that now
// belongs here.
Histogram::Histogram(Histogram&& other) noexcept
    : bins(std::exchange(other.bins, nullptr)),
      bin_count(std::exchange(other.bin_count, 0)),
      max_index(std::exchange(other.max_index, 0)) {}

Histogram& Histogram::operator=(Histogram&& other) noexcept {
  // Without this test a self-move would free the counters and then keep the dangling pointer.
  if (this != &other) {
    delete[] bins;
    bins = std::exchange(other.bins, nullptr);
    bin_count = std::exchange(other.bin_count, 0);
    max_index = std::exchange(other.max_index, 0);
  }
  return *this;
}

Histogram::~Histogram() { delete[] bins; }

// The fields are reset before anything can fail, so a false return leaves an empty histogram. A
// count of 0 succeeds with no counters and a max_index of -1. Without `clear` the new counters
// hold indeterminate values and must be written before they are read.
bool Histogram::Allocate(uint32_t count, bool clear) {
  delete[] bins;
  bins = nullptr;
  bin_count = 0;
  max_index = 0;
  if (count > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return false;
  if (count > 0) {
    bins = new (std::nothrow) uint32_t[count];
    if (bins == nullptr) return false;
    if (clear) std::memset(bins, 0, sizeof(uint32_t) * count);
  }
  bin_count = static_cast<int32_t>(count);
  max_index = bin_count - 1;
  return true;
}

namespace {

float TotalOf(const Histogram& h) {
  float total = 0.f;
  for (int i = 0; i < h.bin_count; ++i) total += static_cast<float>(h.bins[i]);
  return total;
}

// trunc(total * fraction + 1); a fraction that gives no number sets no
// target (as a negative one), one beyond the integer range the largest.
int TargetOf(float total, float fraction) {
  // The added 1 makes the walk pass the fraction: 1000 samples at 0.25 give a target of 251. A
  // fraction of 1 gives 1001, more than there are samples, which is when PastTheEnd is needed.
  const float target = total * fraction + 1.f;
  if (!(target > 0.f)) return 0;
  // 2147483520 is the largest float below 2^31, so the cast cannot overflow.
  return target < 2147483520.f ? static_cast<int>(target) : std::numeric_limits<int>::max();
}

// The walk past the end keeps adding `end_bin` once per index; the index moves
// by `direction` from `end_index` until the count reaches the target.
int PastTheEnd(int64_t count, int target, uint32_t end_bin, int end_index, int direction,
               int64_t* reached) {
  if (end_bin == 0) {
    *reached = count;
    return end_index;
  }
  // Rounds the division up, in 64 bits. With target 1001, count 990 and end_bin 4 this is (11 + 3)
  // / 4 = 3 steps, so the count reaches 1002 and a downward walk from 0 ends at -3.
  const int64_t steps = (target - count + end_bin - 1) / end_bin;
  *reached = count + steps * end_bin;
  return static_cast<int>(end_index + direction * steps);
}

}  // namespace

// Bins {2, 3, 5} at fraction 0.5 have the target 6: bin 2 gives 5, bin 1 brings it to 8, so the
// result is 1 and the ratio 0.8. With no target the result is max_index + 1, meaning no bin was
// taken. A histogram without samples gives a ratio of 0 / 0, which is NaN.
int Histogram::FindTopPercentile(float fraction, float* ratio) const {
  const float total = TotalOf(*this);
  const int target = TargetOf(total, fraction);
  int64_t reached = 0;
  int result = max_index + 1;
  if (target > 0) {
    if (bins == nullptr || bin_count == 0) {
      result = 0;
    } else {
      int64_t count = 0;
      result = -1;
      for (int i = max_index; i >= 0; --i) {
        count += bins[i];
        if (count >= target) {
          result = i;
          break;
        }
      }
      reached = count;
      if (result < 0) result = PastTheEnd(count, target, bins[0], 0, -1, &reached);
    }
  }
  if (ratio != nullptr) *ratio = static_cast<float>(reached) / total;
  return result;
}

// The mirror of FindTopPercentile: bins {2, 3, 5} at 0.5 count 2, 5, 10 against the target 6 and
// give index 2 with ratio 1. With no target the result is -1, just below the first bin.
int Histogram::FindBottomPercentile(float fraction, float* ratio) const {
  const float total = TotalOf(*this);
  const int target = TargetOf(total, fraction);
  int64_t reached = 0;
  int result = -1;
  if (target > 0) {
    if (bins == nullptr || bin_count == 0) {
      result = 0;
    } else {
      int64_t count = 0;
      result = bin_count;
      for (int i = 0; i <= max_index; ++i) {
        count += bins[i];
        if (count >= target) {
          result = i;
          break;
        }
      }
      reached = count;
      if (result > max_index)
        result = PastTheEnd(count, target, bins[max_index], max_index, 1, &reached);
    }
  }
  if (ratio != nullptr) *ratio = static_cast<float>(reached) / total;
  return result;
}

namespace {

// The smallest shift that keeps (max + 1) >> shift within 8192 bins.
int ShiftFor(uint16_t max_value) {
  // For 16383, 16384 is halved once to 8192 and the shift is 1; for 65535 the shift is 3, so the
  // limit of 3 covers the whole 16-bit range.
  int s = 0;
  while (s < 3 && ((static_cast<uint32_t>(max_value) + 1) >> s) > 8192) ++s;
  return s;
}

template <typename T>
void CountShifted(const cv::Mat& in, int step, int shift, Histogram& hist) {
  const int cn = in.channels();
  // Samples above the maximum are counted in the top bin. The cast needs a histogram with at least
  // one bin, since a max_index of -1 would become a huge limit.
  const uint32_t top = static_cast<uint32_t>(hist.max_index);
  for (int r = 0; r < in.rows; r += step) {
    const T* row = in.ptr<T>(r);
    for (int c = 0; c < in.cols; c += step) {
      for (int ch = 0; ch < cn; ++ch) {
        const uint32_t b = static_cast<uint32_t>(row[c * cn + ch]) >> shift;
        ++hist.bins[std::min(b, top)];
      }
    }
  }
  // Integer division drops the remainder: a bin hit 4, 5 and 2 times by the three channels ends at
  // 3. The bins may therefore add up to less than the number of pixels visited.
  if (cn == 3) {
    for (int i = 0; i < hist.bin_count; ++i) hist.bins[i] /= 3;
  }
}

}  // namespace

aError MakeHistogram(cv::InputArray in, const DngImageParams& params, Histogram& hist, int step) {
  if (!IsHostMat(in)) ISP_REFUSE(kLogV, -2, "ulv: not supported type");
  if (step < 1) ISP_REFUSE(kLogV, -10, "ulv: step should be at least 1");
  // The white level is truncated to an integer: one that is no number has none.
  if (!internal::IntegralLevel(params.white_level)) ISP_REFUSE(kLogV, -10, "ulv: invalid white level.");
  const uint16_t max_value = static_cast<uint16_t>(static_cast<int32_t>(params.white_level));
  const int shift = ShiftFor(max_value);
  hist.Allocate((static_cast<uint32_t>(max_value) >> shift) + 1, true);
  const cv::Mat in_mat = in.getMat();
  if (in_mat.type() == CV_16UC3) {
    CountShifted<uint16_t>(in_mat, step, shift, hist);
    return Success();
  }
  if (in_mat.type() != CV_16UC1) ISP_REFUSE(kLogV, -10, "ulv: not supported type");
  // The balanced samples go to a matrix of their own, so the caller's image is not the output.
  cv::Mat temp_raw(in_mat.size(), CV_16UC1);
  ISP_CHECK_CALL(kLogV, RawWhiteBalancing(in_mat, temp_raw, params));
  CountShifted<uint16_t>(temp_raw, step, shift, hist);
  return Success();
}

aError MakeHistogram(cv::InputArray in, uint16_t max_value, Histogram& hist, int step) {
  if (!IsHostMat(in)) ISP_REFUSE(kLogV, -2, "ulv: not supported type");
  const cv::Mat in_mat = in.getMat();
  if (in_mat.depth() != CV_8U && in_mat.depth() != CV_16U)
    ISP_REFUSE(kLogV, -3, "ulv: unsupported type");
  if (step < 1) ISP_REFUSE(kLogV, -10, "ulv: step should be at least 1");
  const int cn = in_mat.channels();
  // An 8-bit sample fits 256 bins unshifted, so max_value plays no part here.
  if (in_mat.depth() == CV_8U) {
    hist.Allocate(256, true);
    if (cn == 1 || cn == 3) CountShifted<uint8_t>(in_mat, step, 0, hist);
    return Success();
  }
  const int shift = ShiftFor(max_value);
  hist.Allocate((static_cast<uint32_t>(max_value) >> shift) + 1, true);
  if (cn == 1 || cn == 3) CountShifted<uint16_t>(in_mat, step, shift, hist);
  return Success();
}

aError RawHistogramG(cv::InputArray in, const DngImageParams& params, uint32_t* hist, int step) {
  if (!IsHostMat(in)) ISP_REFUSE(kLogV, -2, "ulv: not supported type");
  if (in.type() != CV_16UC1) ISP_REFUSE(kLogV, -10, "ulv: input type should be CV_16UC1");
  if (step < 1) ISP_REFUSE(kLogV, -10, "ulv: step should be at least 1");
  if (hist == nullptr) ISP_REFUSE(kLogV, -10, "ulv: no counters for the histogram.");
  // The caller must provide room for 4096 counters; they are zeroed even if the raw type is then
  // refused.
  std::memset(hist, 0, sizeof(uint32_t) * 4096);
  uint32_t filter = 0;
  ISP_CHECK_CALL(kLogV, GetFilterFromRawType(params.raw_type, &filter));
  const cv::Mat raw = in.getMat();
  for (int r = 0; r < raw.rows; r += step) {
    // Column 1 of this row is green when bit 0 of its colour is set.
    const int c0 = static_cast<int>((filter >> ((r & 7) * 4 + 2)) & 1);
    const uint16_t* row = raw.ptr<uint16_t>(r);
    // The shift maps the largest code, 65535, to 4095, so the index stays within the counters. An
    // even step keeps the column on the parity of c0, the green one.
    for (int c = c0; c < raw.cols; c += step) ++hist[row[c] >> 4];
  }
  return Success();
}

}  // namespace ulv::isp
