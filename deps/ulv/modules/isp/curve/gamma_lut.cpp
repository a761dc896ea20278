/*
 * Computes an 8-bit gamma curve as a table and maps 16-bit images through such tables, sample by
 * sample. BuildGammaLut evaluates the curve in double precision and stores truncated bytes.
 * UseCurve checks the matrices and the table, creates the output, then splits the samples over TBB
 * tasks that call MapRow. The tasks only read the table and write separate parts of the output, so
 * they need no lock.
 */
#include "isp/curve/gamma_lut.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "isp/common/containers.h"
#include "isp/common/isp_log.h"

namespace ulv::isp {

void BuildGammaLut(int size, Lut<uint8_t>& table, bool s_curve) {
  // The tables are indexed with 16-bit codes: a larger size cannot be read.
  size = std::min(std::max(size, 1), kMaxGammaLutSize);
  table.Reset(size + 1);
  const double pi = 3.14159265358979323846;
  for (int i = 0; i <= size; ++i) {
    const double x = static_cast<double>(i) / size;
    // The encoding's own constants: threshold 0.00304 and slope 12.9231.
    const double y = x < 0.00304 ? 12.9231 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
    // The divisor is sin(0.5 * pi / 1.3), so the S-curve keeps both ends: y = 0 gives 0, y = 0.5
    // gives 127.5 and y = 1 gives 255, apart from rounding that the clamp below absorbs.
    double v = s_curve ? 255.0 * 0.5 * (1.0 + std::sin((y - 0.5) * pi / 1.3) / std::sin(1.208304866765305))
                       : 255.0 * y;
    v = std::min(std::max(v, 0.0), 255.0);
    table.data[i] = static_cast<uint8_t>(v);
  }
}

namespace {

template <typename T>
void MapRow(const uint16_t* in, T* out, size_t n, const Lut<T>& lut) {
  // Capped before the cast: a max_index of 70000 would otherwise wrap to 4464 and cut off valid
  // codes.
  const uint16_t top = static_cast<uint16_t>(std::min<int32_t>(lut.max_index, 65535));
  for (size_t k = 0; k < n; ++k) out[k] = lut.data[std::min(in[k], top)];
}

}  // namespace

template <typename T>
aError UseCurve(cv::InputArray src, cv::OutputArray dst, int dst_type, const Lut<T>& lut) {
  if (!IsHostMat(src) || !IsHostMat(dst)) ISP_REFUSE(kLogV, -10, "ulv: invalid");
  const cv::Mat in = src.getMat();
  if (in.depth() != CV_16U) ISP_REFUSE(kLogV, -10, "ulv: input depth should be 16U");
  if (CV_MAT_CN(dst_type) != in.channels())
    ISP_REFUSE(kLogV, -10, "ulv: output channels should match the input.");
  if (lut.data == nullptr) ISP_REFUSE(kLogV, -10, "ulv: lut is empty.");
  dst.create(in.rows, in.cols, dst_type);
  cv::Mat& out = dst.getMatRef();
  // The typed pointers below advance by sizeof(T), so another element size would misplace samples
  // or overrun the rows.
  if (CV_ELEM_SIZE1(dst_type) != static_cast<int>(sizeof(T)))
    ISP_REFUSE(kLogV, -10, "ulv: lut type not match with output.");
  const size_t n = in.total() * in.channels();
  if (n == 0) return Success();
  // Without row padding on either side the image is one run of n samples; otherwise each row needs
  // its own pointers to skip the padding.
  if (in.isContinuous() && out.isContinuous()) {
    const uint16_t* s = in.ptr<uint16_t>();
    T* d = out.ptr<T>();
    tbb::task_group_context context;
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, n, 1),
        [&](const tbb::blocked_range<size_t>& r) {
          MapRow(s + r.begin(), d + r.begin(), r.size(), lut);
        },
        tbb::auto_partitioner(), context);
  } else {
    const size_t row = static_cast<size_t>(in.cols) * in.channels();
    tbb::task_group_context context;
    tbb::parallel_for(
        0, in.rows, 1, [&](int y) { MapRow(in.ptr<uint16_t>(y), out.ptr<T>(y), row, lut); },
        tbb::auto_partitioner(), context);
  }
  return Success();
}

template aError UseCurve<uint8_t>(cv::InputArray, cv::OutputArray, int, const Lut<uint8_t>&);
template aError UseCurve<uint16_t>(cv::InputArray, cv::OutputArray, int, const Lut<uint16_t>&);
template aError UseCurve<float>(cv::InputArray, cv::OutputArray, int, const Lut<float>&);

}  // namespace ulv::isp
