/*
 * Smooths an image by fitting a linear function of the guide over square windows of a subsampled
 * copy, then applying it at full resolution. GuidedFilter checks the arguments, creates the output
 * and chooses the self-guided form when guide and source are the same image. Both forms compute in
 * floats on a 0..255 scale and hand the averaged coefficients to Finish, which returns the offset
 * to the image's own scale, enlarges both coefficients and combines them with the guide. The
 * functions in the guided namespace don't repeat the argument checks.
 */
#include "isp/guided_filter/fast_guided_filter.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "isp/common/containers.h"
#include "isp/common/isp_log.h"
#include "isp/common/parallel_rows.h"

namespace ulv::isp {

namespace guided {

namespace {

// Intensities of the working images run 0..255; eps is given for 0..1.
cv::Scalar Regularisation(double eps, int channels) {
  // Variances are in squared intensities, so eps grows by 255 * 255: 0.01 becomes 650.25.
  const double e = eps * 65025.0;
  return channels == 3 ? cv::Scalar(e, e, e, 0) : cv::Scalar(e, 0, 0, 0);
}

cv::Mat Subsampled(const cv::Mat& m, int subsample) {
  cv::Mat out;
  // The integer division must leave at least one pixel on each side, which GuidedFilter checks.
  // Nearest sampling takes the guide and a source of equal size at the same positions, so their
  // samples stay paired.
  cv::resize(m, out, cv::Size(m.cols / subsample, m.rows / subsample), 0, 0, cv::INTER_NEAREST);
  return out;
}

cv::Mat ToWorking(const cv::Mat& m, double scale) {
  cv::Mat out;
  m.convertTo(out, CV_MAKETYPE(CV_32F, m.channels()), scale);
  return out;
}

// mean_a, mean_b back at full size, b in the source's depth, then the combination.
void Finish(const cv::Mat& guide, const cv::Mat& mean_a, const cv::Mat& mean_b, cv::Mat& dst, int max_value) {
  // Only b carries intensity units and has to leave the 0..255 scale; a is a ratio and fits any
  // depth. With a max_value of 65535, a b of 100 becomes 25700. For integer depths the conversion
  // also rounds and saturates.
  cv::Mat b_native;
  switch (guide.depth()) {
    case CV_8U: mean_b.convertTo(b_native, CV_MAKETYPE(CV_8U, mean_b.channels()), 1.0); break;
    case CV_16U:
      mean_b.convertTo(b_native, CV_MAKETYPE(CV_16U, mean_b.channels()), static_cast<float>(max_value) / 255.f);
      break;
    default: mean_b.convertTo(b_native, mean_b.type(), 1.0 / 255.0); break;
  }
  cv::Mat a_full, b_full;
  cv::resize(mean_a, a_full, guide.size(), 0, 0, cv::INTER_LINEAR);
  cv::resize(b_native, b_full, guide.size(), 0, 0, cv::INTER_LINEAR);
  // Interleaved channels are treated as one long row of elements, so each channel is combined with
  // its own coefficients.
  const int rows = guide.rows, elements = guide.cols * guide.channels();
  switch (guide.depth()) {
    case CV_8U:
      ApplyLinearModel8U(dst.ptr<uint8_t>(), guide.ptr<uint8_t>(), a_full.ptr<float>(), b_full.ptr<uint8_t>(), rows,
                         elements);
      break;
    case CV_16U:
      ApplyLinearModel16U(dst.ptr<uint16_t>(), guide.ptr<uint16_t>(), a_full.ptr<float>(), b_full.ptr<uint16_t>(),
                          rows, elements);
      break;
    default:
      ApplyLinearModel32F(dst.ptr<float>(), guide.ptr<float>(), a_full.ptr<float>(), b_full.ptr<float>(), rows,
                          elements);
      break;
  }
}

// For the integer depths: the result is rounded and saturated, so 200 * 1.2 + 30 gives 255 in 8
// bits. An element depends only on the inputs at its own index, so rows can run in parallel and
// dst may be the guide's buffer.
template <typename T>
void ApplyLinearModel(T* dst, const T* guide, const float* a, const T* b, int rows, int row_elements) {
  ParallelRows(0, rows, 1, [&](int y) {
    const size_t at = static_cast<size_t>(y) * row_elements;
    for (int i = 0; i < row_elements; ++i)
      dst[at + i] =
          cv::saturate_cast<T>(static_cast<float>(guide[at + i]) * a[at + i] + static_cast<float>(b[at + i]));
  });
}

}  // namespace

cv::Mat BoxMean(const cv::Mat& m, int k) {
  cv::Mat out;
  cv::blur(m, out, cv::Size(k, k));
  return out;
}

void ApplyLinearModel8U(uint8_t* dst, const uint8_t* guide, const float* a, const uint8_t* b, int rows,
                        int row_elements) {
  ApplyLinearModel(dst, guide, a, b, rows, row_elements);
}

void ApplyLinearModel16U(uint16_t* dst, const uint16_t* guide, const float* a, const uint16_t* b, int rows,
                         int row_elements) {
  ApplyLinearModel(dst, guide, a, b, rows, row_elements);
}

// Has no saturation, so results may fall outside [0, 1].
void ApplyLinearModel32F(float* dst, const float* guide, const float* a, const float* b, int rows,
                         int row_elements) {
  ParallelRows(0, rows, 1, [&](int y) {
    const size_t at = static_cast<size_t>(y) * row_elements;
    for (int i = 0; i < row_elements; ++i) dst[at + i] = a[at + i] * guide[at + i] + b[at + i];
  });
}

aError FastGuidedFilter(const cv::Mat& guide, const cv::Mat& src, cv::Mat& dst, int radius, double eps,
                        int subsample, int max_value) {
  // The window is the full-size diameter shrunk by the subsampling: radius 8 with subsample 4
  // gives 5. It can be even, as radius 3 with subsample 2 gives 4, and radius 0 gives a single
  // pixel.
  const int w = (2 * radius) / subsample + 1;
  const double scale = guide.depth() == CV_8U    ? 1.0
                       : guide.depth() == CV_16U ? static_cast<double>(255.f / static_cast<float>(max_value))
                                                 : 255.0;
  const cv::Mat is = ToWorking(Subsampled(guide, subsample), scale);
  const cv::Mat ps = ToWorking(Subsampled(src, subsample), scale);
  const cv::Mat mean_i = BoxMean(is, w);
  // Mean of the squares minus the square of the mean; the covariance below follows the same
  // pattern.
  const cv::Mat var_i = BoxMean(is.mul(is), w) - mean_i.mul(mean_i);
  const cv::Mat mean_p = BoxMean(ps, w);
  const cv::Mat cov_ip = BoxMean(is.mul(ps), w) - mean_i.mul(mean_p);
  cv::Mat denominator, a;
  cv::add(var_i, Regularisation(eps, guide.channels()), denominator);
  // Each channel is divided by its own variance plus eps. Where the guide is flat the covariance
  // is 0 too, so a is 0 and b is the local mean of the source.
  cv::divide(cov_ip, denominator, a);
  const cv::Mat b = mean_p - a.mul(mean_i);
  // A pixel lies in many windows, each with its own fit, so the coefficients are averaged before
  // use. Finish is the first step that writes dst, after everything needed from the source has
  // been read.
  Finish(guide, BoxMean(a, w), BoxMean(b, w), dst, max_value);
  return Success();
}

// With the image as its own guide the covariance equals the variance, which saves two box means.
// At eps 0.01 a variance of 100 gives a = 100 / 750.25 = 0.13, mostly smoothed, while 10000 gives
// 0.94, so strong edges are largely kept.
aError FastGuidedFilterSelf(const cv::Mat& image, cv::Mat& dst, int radius, double eps, int subsample,
                            int max_value) {
  const int w = (2 * radius) / subsample + 1;
  const double scale = image.depth() == CV_8U ? 1.0 : image.depth() == CV_16U ? 255.0 / max_value : 255.0;
  const cv::Mat is = ToWorking(Subsampled(image, subsample), scale);
  const cv::Mat mean_i = BoxMean(is, w);
  const cv::Mat var_i = BoxMean(is.mul(is), w) - mean_i.mul(mean_i);
  cv::Mat denominator, a;
  cv::add(var_i, Regularisation(eps, image.channels()), denominator);
  cv::divide(var_i, denominator, a);
  const cv::Mat b = mean_i - a.mul(mean_i);
  Finish(image, BoxMean(a, w), BoxMean(b, w), dst, max_value);
  return Success();
}

aError GuidedFilterColor(cv::InputArray, cv::InputArray, cv::OutputArray, int, double, int) {
  ISP_REFUSE(kLogV, -2, "ulv: not implemented yet. ");
}

}  // namespace guided

aError GuidedFilter(cv::InputArray guide_array, cv::InputArray src_array, cv::OutputArray dst_array, int radius,
                    double eps, int subsample, int max_value) {
  // The source and the result are host matrices too: a device matrix has no
  // host view to read or write.
  if (!IsHostMat(guide_array) || !IsHostMat(src_array) || !IsHostMat(dst_array))
    ISP_REFUSE(kLogV, -2, "ulv: not implemtented. ");
  const cv::Mat guide = guide_array.getMat();
  const cv::Mat src = src_array.getMat();
  if (guide.depth() != src.depth()) ISP_REFUSE(kLogV, -10, "ulv: INPUT AND GUIDE DEPTH NOT MATCH!!");
  if (guide.rows != src.rows || guide.cols != src.cols) ISP_REFUSE(kLogV, -10, "ulv: INPUT AND GUIDE SIZE NOT MATCH!!");
  const int depth = guide.depth();
  if (depth != CV_8U && depth != CV_16U && depth != CV_32F) ISP_REFUSE(kLogV, -3, "ulv: type not supported");
  // The subsampled images must hold a pixel, and the 16-bit scale a full-scale value.
  if (radius < 0 || radius > kMaxRadius || subsample < 1 || guide.cols / std::max(subsample, 1) < 1 ||
      guide.rows / std::max(subsample, 1) < 1 || (depth == CV_16U && max_value < 1))
    ISP_REFUSE(kLogV, -10, "ulv: invalid radius, subsample or max value");
  // Without regularisation a flat region divides 0 by 0.
  if (!std::isfinite(eps) || eps <= 0.0) ISP_REFUSE(kLogV, -10, "ulv: invalid eps");
  // The final combination reads the guide and writes the result as dense buffers.
  if (!guide.isContinuous()) ISP_REFUSE(kLogV, -10, "ulv: guide must be continuous");
  // Sizes were matched above, so the same start address and type count as the same image.
  const bool self = guide.data == src.data && guide.type() == src.type();
  // An output that already has this size and type keeps its buffer, so filtering in place is
  // possible. The refusals below come after this call and can therefore leave a newly created
  // output behind.
  dst_array.create(src.size(), src.type());
  cv::Mat dst = dst_array.getMat();
  if (!dst.isContinuous()) ISP_REFUSE(kLogV, -10, "ulv: output must be continuous");
  if (depth == CV_8U) max_value = 255;
  if (self) {
    if (guide.channels() != 1 && guide.channels() != 3)
      ISP_REFUSE(kLogV, -3, "ulv: only supports 1 ot 3 channel image. ");
    guided::FastGuidedFilterSelf(guide, dst, radius, eps, subsample, max_value);
    return Success();
  }
  // Has to precede the general channel check, which would answer this pairing with -3 instead of
  // -2.
  if (guide.channels() == 3 && src.channels() == 1) ISP_REFUSE(kLogV, -2, "ulv: not implemented yet");
  if (guide.channels() != src.channels() || (guide.channels() != 1 && guide.channels() != 3))
    ISP_REFUSE(kLogV, -3, "ulv: only supports 1 ot 3 channel image. ");
  guided::FastGuidedFilter(guide, src, dst, radius, eps, subsample, max_value);
  return Success();
}

}  // namespace ulv::isp
