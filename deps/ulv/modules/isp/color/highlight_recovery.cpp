/*
 * Restores colour in pixels whose blue or red exceeds a clip level, working on each pixel alone.
 * The public entry checks memory kind and type, which the CPU pass relies on, and that pass calls
 * the pixel function row by row. Since no neighbour is read, source and destination may be the
 * same image.
 */
#include "isp/color/highlight_recovery.h"

#include <algorithm>
#include <cmath>

#include "isp/common/containers.h"
#include "isp/common/isp_log.h"
#include "isp/common/parallel_rows.h"

namespace ulv::isp {

namespace color {

cv::Vec3w RecoverHighlightPixel(const cv::Vec3w& p, uint16_t c) {
  // Green above the level does not trigger recovery by itself.
  if (p[2] <= c && p[0] <= c) return p;
  // Brightness and two opponent-colour axes, of the clipped and the unclipped pixel.
  constexpr float kRoot3 = 1.732058f, kTwoRoot3 = 3.464116f;
  const float q0 = std::min(p[0], c), q1 = std::min(p[1], c), q2 = std::min(p[2], c);
  const float a = 2.f * q0 - q1 - q2, b = (q2 - q1) * kRoot3;
  float ca = 2.f * static_cast<float>(p[0]) - static_cast<float>(p[1]) - static_cast<float>(p[2]);
  float cb = (static_cast<float>(p[2]) - static_cast<float>(p[1])) * kRoot3;
  const float s = static_cast<float>(static_cast<int>(p[0]) + p[1] + p[2]);
  // For equal channels both axes are 0 and the ratio below would be 0 / 0.
  if (!(p[0] == p[1] && p[1] == p[2])) {
    const float r = std::sqrt((a * a + b * b) / (ca * ca + cb * cb));
    // r lies in 0 ... 1, and k is pulled above it to keep more colour. (1000, 400, 400) with c =
    // 700 has r = 0.5 and k = 0.75, and becomes (900, 450, 450) with the sum still 1800.
    const float k = 1.f - (1.f - r) * (1.f - r);
    ca *= k;
    cb *= k;
  }
  const float l = s / 3.f - ca / 6.f;
  const float bb = cb / kTwoRoot3;
  return cv::Vec3w(cv::saturate_cast<uint16_t>(static_cast<double>(ca) / 3.0 + static_cast<double>(s) / 3.0),
                   cv::saturate_cast<uint16_t>(l - bb), cv::saturate_cast<uint16_t>(bb + l));
}

aError HighlightRecoveryCPU(const cv::Mat& src, cv::Mat& dst, uint16_t clip_level) {
  // A destination that already fits is reused, even with padded rows, as rows are addressed
  // singly.
  if (!(dst.dims <= 2 && dst.rows == src.rows && dst.cols == src.cols && dst.type() == src.type() &&
        dst.data != nullptr))
    dst.create(src.rows, src.cols, src.type());
  if ((src.rows & 1) != 0 || (src.cols & 1) != 0) ISP_LOG(kLogV) << "ulv: odd size";
  const int cols = src.cols;
  ParallelRows(0, src.rows, 1, [&](int y) {
    const cv::Vec3w* in = src.ptr<cv::Vec3w>(y);
    cv::Vec3w* out = dst.ptr<cv::Vec3w>(y);
    for (int x = 0; x < cols; ++x) out[x] = RecoverHighlightPixel(in[x], clip_level);
  });
  return Success();
}

}  // namespace color

aError HighlightRecovery(cv::InputArray src, cv::OutputArray dst, uint16_t clip_level) {
  // The result is written on the host as well.
  if (!IsHostMat(src) || !IsHostMat(dst)) ISP_REFUSE(kLogV, -3, "ulv: only support CPU");
  const cv::Mat in = src.getMat();
  if (in.data == nullptr || in.total() == 0 || in.dims == 0 || in.type() != CV_16UC3)
    ISP_REFUSE(kLogV, -10, "ulv: invalid input");
  return color::HighlightRecoveryCPU(in, dst.getMatRef(), clip_level);
}

}  // namespace ulv::isp
