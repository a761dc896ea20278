/*
 * Turns each 2 x 2 cell of a 16-bit raw image into one gray sample and maps it to 8 bits through a
 * gamma table. The entry points sort their arguments by container kind, and the functions in the
 * common namespace do the work on host memory. Device matrices are downloaded, take the same host
 * path and are uploaded again. The colour-weighted gray needs the raw type, while the two plain
 * means share one helper and ignore the filter layout. Parallel iterations write only their own
 * output row, so they need no locking.
 */
#include "isp/common/fast_gray.h"

#include <algorithm>

#include <opencv2/core/cuda.hpp>
#include <opencv2/imgproc.hpp>

#include "isp/common/containers.h"
#include "isp/common/cuda_device.h"
#include "isp/common/isp_log.h"
#include "isp/common/parallel_rows.h"
#include "isp/common/raw_type.h"
#include "isp/curve/gamma_lut.h"

namespace ulv::isp {

namespace {

// Luma weights of red, each green and blue; with two greens they sum to 65535.
constexpr uint32_t kRed = 13933, kGreen = 23435, kBlue = 4732;

// Every gray sample is made from one 2 x 2 cell.
bool HoldsACell(cv::Size size) { return size.width >= 2 && size.height >= 2; }

// The sum of a cell's four samples >> 2, for every half-image pixel.
cv::Mat HalfMean(const cv::Mat& input) {
  // Integer halving drops an odd last row or column: a 7 x 5 image gives 3 x 2 samples.
  cv::Mat half(input.rows / 2, input.cols / 2, CV_16UC1);
  ParallelRows(0, half.rows, 1, [&](int y) {
    const uint16_t* r0 = input.ptr<uint16_t>(2 * y);
    const uint16_t* r1 = input.ptr<uint16_t>(2 * y + 1);
    uint16_t* out = half.ptr<uint16_t>(y);
    // Four 16-bit samples sum to at most 262140, so the int sum cannot overflow and the shifted
    // value fits 16 bits again. Samples 10, 11, 12 and 14 sum to 47 and give 11.
    for (int x = 0; x < half.cols; ++x)
      out[x] = static_cast<uint16_t>((r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1]) >> 2);
  });
  return half;
}

// Shared by the host and device branches, so both refuse the same types and sizes with the same
// code.
aError CheckGoodGray(int in_type, int out_type, cv::Size in, cv::Size out, bool same_size) {
  if (in_type != CV_16UC1 || out_type != CV_8UC1)
    ISP_REFUSE(kLogE, -10, "ulv: input.type == CV_16UC1 && output.type == CV_8UC1");
  // Half size must be exact: an input 7 wide fails because 2 * 3 is 6. With same_size that input
  // passes, and its odd last column has no part in the result.
  const bool match = same_size ? out == in : (2 * out.width == in.width && 2 * out.height == in.height);
  if (!match) ISP_REFUSE(kLogE, -10, "ulv: Size not matching");
  // Without one whole cell there is no gray sample, and nothing to scale up.
  if (!HoldsACell(in)) ISP_REFUSE(kLogE, -10, "ulv: input smaller than one cell");
  return Success();
}

}  // namespace

namespace common {

// Checks neither types nor sizes itself; FastGoodGray does so first. The output must already be
// allocated, because its size is the target of the final scaling.
aError FastGoodGrayCPU(const cv::Mat& input, cv::Mat& output, int raw_type, int max_value, bool same_size) {
  cv::Mat half_gray(input.rows / 2, input.cols / 2, CV_16UC1);
  uint32_t filter = 0;
  ISP_CHECK_CALL(kLogE, GetFilterFromRawType(raw_type, &filter));
  ParallelRows(0, half_gray.rows, 1, [&](int y) {
    uint16_t* out = half_gray.ptr<uint16_t>(y);
    for (int x = 0; x < half_gray.cols; ++x) {
      uint32_t sum[4] = {0, 0, 0, 0};
      for (int pos = 0; pos < 4; ++pos) {
        const int r = 2 * y + (pos >> 1), c = 2 * x + (pos & 1);
        // Two of the four positions are green, so sum[1] collects two samples while red and blue
        // collect one each.
        sum[ColorAt(filter, r, c)] += input.ptr<uint16_t>(r)[c];
      }
      // With all samples at 65535 the weighted sum is 65535 * 65535, which still fits 32 unsigned
      // bits; larger weights would wrap. Four samples of 1000 give 65535000 >> 16 = 999.
      out[x] = static_cast<uint16_t>((kRed * sum[0] + kGreen * sum[1] + kBlue * sum[2]) >> 16);
    }
  });
  // In half-size mode this header shares the pixels of output, which is how the curve's result
  // reaches the caller.
  cv::Mat half_gray_8U = same_size ? cv::Mat(half_gray.size(), CV_8UC1) : output;
  Lut<uint8_t> gamma_lut;
  BuildGammaLut(max_value, gamma_lut, true);
  ISP_CHECK_CALL(kLogE, UseCurve(half_gray, half_gray_8U, CV_8UC1, gamma_lut));
  if (same_size) cv::resize(half_gray_8U, output, output.size(), 0, 0, cv::INTER_LINEAR);
  return Success();
}

// Refuses unusable arguments without logging, and expects an output already allocated at exactly
// half size.
aError FastHalfGrayCPU(const cv::Mat& input, cv::Mat& output, int max_value) {
  if (input.data == nullptr || input.total() == 0 || input.type() != CV_16UC1 || !HoldsACell(input.size()))
    return Failure(-10);
  if (output.rows != input.rows / 2 || output.cols != input.cols / 2 || output.type() != CV_8UC1)
    return Failure(-10);
  Lut<uint8_t> gamma_lut;
  BuildGammaLut(max_value, gamma_lut, true);
  const cv::Mat half = HalfMean(input);
  ParallelRows(0, half.rows, 1, [&](int y) {
    const uint16_t* in = half.ptr<uint16_t>(y);
    uint8_t* out = output.ptr<uint8_t>(y);
    for (int x = 0; x < half.cols; ++x) out[x] = gamma_lut[in[x]];
  });
  return Success();
}

}  // namespace common

// Both arrays must be of the same kind. Two OpenCL arrays answer -2, and a mixed or other pairing
// answers -10.
aError FastGoodGray(cv::InputArray input, cv::OutputArray output, int raw_type, int max_value, bool same_size) {
  if (IsHostMat(input) && IsHostMat(output)) {
    const cv::Mat in = input.getMat();
    cv::Mat& out = output.getMatRef();
    const aError checked = CheckGoodGray(in.type(), out.type(), in.size(), out.size(), same_size);
    if (checked.code != 0) return checked;
    return common::FastGoodGrayCPU(in, out, raw_type, max_value, same_size);
  }
  if (IsDeviceMat(input) && IsDeviceMat(output)) {
    const cv::cuda::GpuMat& in = DeviceMatOf(input);
    cv::cuda::GpuMat& out = DeviceMatOf(output);
    const aError checked = CheckGoodGray(in.type(), out.type(), in.size(), out.size(), same_size);
    if (checked.code != 0) return checked;
    // Asked only after the argument check, so wrong sizes answer -10 even on a machine without a
    // device.
    const aError device = CheckCudaDevice();
    if (device.code != 0) return device;
    cv::Mat host_in, host_out(out.rows, out.cols, CV_8UC1);
    in.download(host_in);
    const aError result = common::FastGoodGrayCPU(host_in, host_out, raw_type, max_value, same_size);
    out.upload(host_out);
    return result;
  }
  if (IsOpenCLMat(input) && IsOpenCLMat(output)) return Failure(-2);
  return Failure(-10);
}

aError FastHalfGray(cv::InputArray input, cv::OutputArray output, int max_value) {
  if (!IsHostMat(input) || !IsHostMat(output)) return Failure(-10);
  const cv::Mat in = input.getMat();
  // Unlike FastGoodGray, this allocates the output itself, which satisfies the size check in the
  // function it calls.
  output.create(in.rows / 2, in.cols / 2, CV_8UC1);
  return common::FastHalfGrayCPU(in, output.getMatRef(), max_value);
}

aError FastBrightHalfGray(const cv::Mat& input, cv::Mat& output, int max_value, int black_level) {
  if (input.empty() || input.type() != CV_16UC1) ISP_REFUSE(kLogE, -10, "ulv: input is empty or not CV_16UC1");
  if (!HoldsACell(input.size())) ISP_REFUSE(kLogE, -10, "ulv: input smaller than one cell");
  // The brightness target is a share of the range between the two levels.
  if (max_value <= black_level) ISP_REFUSE(kLogE, -10, "ulv: white level not above black level");
  const cv::Mat half = HalfMean(input);
  const double d = cv::mean(half)[0] - black_level;
  // The mean above black becomes a divisor below, so it has to be positive.
  if (d <= 0.0) ISP_REFUSE(kLogE, -10, "ulv: input is probably a black frame. ");
  // With levels 1023 and 64 the target is 959 * 0.1842, about 176.6. A mean of 164 lies 100 above
  // black, so the gain is about 1.766, and a sample of 264 reads table entry 353.
  const double gain =
      static_cast<double>(static_cast<float>(max_value - black_level) * 0.1842f) / d;
  Lut<uint8_t> gamma_lut;
  // The table covers the range above black, matching the index, from which the black level is
  // already subtracted.
  BuildGammaLut(max_value - black_level, gamma_lut, true);
  output.create(half.size(), CV_8UC1);
  ParallelRows(0, half.rows, 1, [&](int y) {
    const uint16_t* in = half.ptr<uint16_t>(y);
    uint8_t* out = output.ptr<uint8_t>(y);
    for (int x = 0; x < half.cols; ++x) {
      // Clamped before the conversion: a frame barely above its black level
      // has a gain that takes a bright sample past the integer range.
      const double v = static_cast<double>(static_cast<int32_t>(in[x]) - black_level) * gain;
      // Samples below the black level come out negative and read entry 0.
      out[x] = gamma_lut[static_cast<int64_t>(std::min(std::max(v, 0.0), static_cast<double>(gamma_lut.max_index)))];
    }
  });
  return Success();
}

}  // namespace ulv::isp
