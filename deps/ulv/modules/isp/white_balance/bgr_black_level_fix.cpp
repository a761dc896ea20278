/*
 * Measures how far red and blue lie above green in the darkest parts of a blurred copy and
 * subtracts that surplus from the original pixels. A histogram of the copy sets the darkness
 * threshold, Measure averages the pixels below it and decides whether a correction is plausible,
 * and Subtract applies it. Both entry points follow this path; they differ in how the blur is
 * computed and how the required dark count is rounded. The histogram and Measure have to use the
 * same sampling step, since the count from one steers the other.
 */
#include "isp/white_balance/bgr_black_level_fix.h"

#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "isp/common/containers.h"
#include "isp/common/isp_log.h"
#include "isp/common/levels.h"
#include "isp/common/parallel_rows.h"
#include "isp/curve/parallel_histogram.h"

namespace ulv::isp {

namespace {

constexpr int kBlurSize = 11;

// The measured offsets of the dark areas, or nothing to fix.
struct Offsets {
  bool fix = false;
  uint16_t red = 0;
  uint16_t blue = 0;
};

// Takes a measure in gained units back to sample units and rounds it: 12 with gain 2 gives 6.5,
// stored as 6. NaN and negative values give 0, and the cap keeps the cast within 16 bits.
uint16_t OffsetOf(float measure, float gain) {
  const float v = measure / gain + 0.5f;
  if (!(v > 0.f)) return 0;
  return static_cast<uint16_t>(std::min(v, 65535.f));
}

// need is kept as a float: a fraction above 1 (or no number) only moves the
// threshold to its bound of 100, it does not overflow a count.
Offsets Measure(const cv::Mat& blurred, const Histogram& hist, int step, const float* gains, double need) {
  // t ends one past the last bin added, so green values below t are the dark ones. With bins of 20
  // each and need = 50, three bins are added and t is 3. The bin index is held at max_index, so a
  // short histogram is not overrun.
  int t = 0;
  int64_t c = 0;
  while (t < 100 && static_cast<double>(c) < need) c += hist.bins[std::min(t++, hist.max_index)];
  float sum[3] = {0.f, 0.f, 0.f};
  int count = 0;
  for (int r = 0; r < blurred.rows; r += step) {
    const uint16_t* row = blurred.ptr<uint16_t>(r);
    for (int x = 0; x < blurred.cols; x += step) {
      const uint16_t* p = row + 3 * x;
      if (p[1] >= t) continue;
      for (int ch = 0; ch < 3; ++ch) sum[ch] += p[ch];
      ++count;
    }
  }
  Offsets o;
  // Fewer than 10 dark samples are too few for a mean, and the image stays as it is. This also
  // covers count = 0, before the division.
  if (count < 10) return o;
  const float n = static_cast<float>(count);
  // The pixels are ordered blue, green, red but the gains red, green, blue, hence sum[2] with
  // gains[0].
  float red = (sum[2] / n - sum[1] / n) * gains[0];
  float blue = (sum[0] / n - sum[1] / n) * gains[2];
  // A fix needs both surpluses to be at least 1 and neither more than 7 times the other; the
  // negated comparisons reject NaN too.
  if (!(red >= 1.f) || !(blue >= 1.f) || red / blue > 7.f || red / blue < 0.14285715f) return o;
  // Surpluses far apart are drawn towards their geometric mean. Red 40 and blue 10 give m = 20,
  // then 28.3 and 14.1: the ratio falls from 4 to 2 while the product stays 400.
  if (std::fabs(red - blue) > 10.f) {
    const float m = std::sqrt(red * blue);
    const float balanced_red = std::sqrt(m * red);
    blue = std::sqrt(m * blue);
    red = balanced_red;
  }
  o.fix = true;
  o.red = OffsetOf(red, gains[0]);
  o.blue = OffsetOf(blue, gains[2]);
  return o;
}

void Subtract(cv::Mat& image, const Offsets& o) {
  ParallelRows(0, image.rows, 1, [&](int y) {
    uint16_t* row = image.ptr<uint16_t>(y);
    for (int x = 0; x < image.cols; ++x) {
      uint16_t* p = row + 3 * x;
      // Subtracting as int and clamping at 0 prevents a wrap: 5 - 8 gives 0, not 65533. Green is
      // the reference and is not changed.
      p[0] = static_cast<uint16_t>(std::max(static_cast<int>(p[0]) - o.blue, 0));
      p[2] = static_cast<uint16_t>(std::max(static_cast<int>(p[2]) - o.red, 0));
    }
  });
}

// The step is even and at least 2, and grows by 2 for every 2000 rows: 1999 rows give 2, 2000 give
// 4.
int SamplingStep(int rows) { return (rows / 2000) * 2 + 2; }

// The red and blue gains divide the measures.
bool UsableGains(const float* gains) {
  // The green gain is neither checked here nor read by Measure.
  return gains != nullptr && internal::PositiveFinite(&gains[0], 1) && internal::PositiveFinite(&gains[2], 1);
}

float TotalOf(const Histogram& hist) {
  float total = 0.f;
  for (int i = 0; i < hist.bin_count; ++i) total += static_cast<float>(hist.bins[i]);
  return total;
}

void BoxBlur(const cv::Mat& src, cv::Mat& dst, cv::Size ksize, int border) {
  cv::blur(src, dst, ksize, cv::Point(-1, -1), border);
}

}  // namespace

namespace internal {

aError StripBoxBlur(const cv::Mat& src, cv::Mat& dst, cv::Size ksize, int strips) {
  if (src.empty() || ksize.width < 1 || ksize.height < 1)
    ISP_REFUSE(kLogV, -10, "ulv: nothing to blur, or a kernel without a pixel.");
  const int g = std::max(1, std::min(strips, 6));
  // Small images are blurred in one go. Past this test a strip has at least 2 * ksize.height rows,
  // so the bands around the seams stay inside the image and do not reach the next seam.
  if (src.rows <= 2 * g * std::max(ksize.width, ksize.height)) {
    BoxBlur(src, dst, ksize, cv::BORDER_REFLECT_101);
    return Success();
  }
  // Allocated before the parallel part, because the strips write through row views of this one
  // buffer.
  dst.create(src.size(), src.type());
  const int h = src.rows / g;
  const int kh = ksize.height;
  const int inner = (kh + 1) / 2;
  std::vector<cv::Mat> seam_blur(g - 1);
  // Each strip and each seam band is blurred as an image of its own.
  const int isolated = cv::BORDER_REFLECT_101 | cv::BORDER_ISOLATED;
  tbb::task_group_context first_pass;
  // Jobs 0 to g - 1 blur the strips and the remaining g - 1 jobs the bands around the seams, each
  // into its own matrix, so no two jobs write the same rows.
  tbb::parallel_for(
      0, 2 * g - 1, 1,
      [&](int j) {
        if (j < g) {
          const int top = j * h;
          const int bottom = j == g - 1 ? src.rows : top + h;
          cv::Mat out = dst.rowRange(top, bottom);
          BoxBlur(src.rowRange(top, bottom), out, ksize, isolated);
        } else {
          const int seam = (j - g + 1) * h;
          BoxBlur(src.rowRange(seam - kh, seam + kh), seam_blur[j - g], ksize, isolated);
        }
      },
      tbb::auto_partitioner(), first_pass);
  // The rows near each seam, which the strips blurred against their own border, come from the seam bands.
  tbb::task_group_context second_pass;
  // Has to follow the first pass, since it overwrites rows the strips have written. For a kernel
  // height of 11, inner is 6 and the 10 rows from seam - 5 to seam + 4 are replaced, exactly those
  // whose window crosses the seam.
  tbb::parallel_for(
      1, g, 1,
      [&](int s) {
        const int seam = s * h;
        cv::Mat rows = dst.rowRange(seam - kh + inner, seam - kh + inner + kh - 1);
        seam_blur[s - 1].rowRange(inner, inner + kh - 1).copyTo(rows);
      },
      tbb::auto_partitioner(), second_pass);
  return Success();
}

}  // namespace internal

aError BgrBlackLevelFix(cv::InputOutputArray image, const float* gains, float fraction, cv::InputArray mask) {
  if (!IsHostMat(image)) ISP_REFUSE(kLogV, -3, "ulv: not supported. ");
  cv::Mat& img = image.getMatRef();
  if (img.empty() || img.type() != CV_16UC3) ISP_REFUSE(kLogV, -10, "ulv: input should be CV_16UC3.");
  if (!UsableGains(gains)) ISP_REFUSE(kLogV, -10, "ulv: invalid gains.");
  cv::Mat blurred;
  // The blur goes to a separate matrix; the original supplies the pixels to correct and is not
  // smoothed.
  BoxBlur(img, blurred, cv::Size(kBlurSize, kBlurSize), cv::BORDER_REFLECT_101);
  const int step = SamplingStep(img.rows);
  Histogram hist;
  const aError counted = MakeHistogram<uint16_t>(blurred, hist, 65535.f, 1.f, step, mask, cv::Point(0, 0), 1, 0);
  if (counted.code != 0) return counted;
  // Rounded to the nearest count and at least 1, so at least one bin is added: 900 samples at
  // 0.001 give 1.4, then 1.
  const double need = std::max(1.0, std::trunc(static_cast<double>(TotalOf(hist) * fraction + 0.5f)));
  const Offsets o = Measure(blurred, hist, step, gains, need);
  if (o.fix) Subtract(img, o);
  return Success();
}

aError BgrBlackLevelFixHpc(cv::Mat image, const float* gains, float fraction, cv::Mat mask) {
  if (image.empty() || image.type() != CV_16UC3) ISP_REFUSE(kLogV, -10, "ulv: input should be CV_16UC3.");
  if (!UsableGains(gains)) ISP_REFUSE(kLogV, -10, "ulv: invalid gains.");
  cv::Mat blurred;
  // The input check above and the fixed kernel rule out the refusal in StripBoxBlur, so its status
  // is not needed.
  internal::StripBoxBlur(image, blurred, cv::Size(kBlurSize, kBlurSize), 6);
  const int step = SamplingStep(image.rows);
  Histogram hist;
  const aError counted = MakeHistogram<uint16_t>(blurred, hist, 65535.f, 1.f, step, mask, cv::Point(0, 0), 1, 0);
  if (counted.code != 0) {
    ISP_LOG(kLogV) << "ulv: " << "MakeHistogram error!";
    return counted;
  }
  // Truncated without a lower bound of 1: 900 samples at 0.001 give 0.9, then 0. The threshold
  // then stays 0, no pixel counts as dark and the image is left unchanged.
  const double need = std::trunc(static_cast<double>(TotalOf(hist) * fraction));
  const Offsets o = Measure(blurred, hist, step, gains, need);
  if (o.fix) Subtract(image, o);
  return Success();
}

}  // namespace ulv::isp
