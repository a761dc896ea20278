/*
 * Applies one of four black-level operations to every sample of a raw image. Each public function
 * supplies only a small integer operation and its name; ApplyBlack does the checks, allocates the
 * destination and walks the cells in parallel row pairs, passing each sample with the black level
 * of its position.
 */
#include "isp/white_balance/raw_black_level.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "isp/common/containers.h"
#include "isp/common/isp_log.h"
#include "isp/common/levels.h"
#include "isp/common/parallel_rows.h"
#include "isp/common/raw_type.h"

namespace ulv::isp {

namespace {

using internal::IntegralLevel;

// Runs op(sample, black) over every 2x2 cell after the checks every operation
// shares; the colour filter of the raw type does not matter, the white level
// only where the operation reads it.
template <typename Op>
aError ApplyBlack(const char* function, cv::InputArray src, cv::OutputArray dst,
                  const DngImageParams& params, bool readsWhite, const Op& op) {
  if (!IsHostMat(src)) {
    // The caller passes its own name so that the message names the public operation instead of
    // this shared helper.
    llog::LogMessage(LLOG_FILE, function, __LINE__, kLogV).stream() << "ulv: ?";
    return Failure(-3);
  }
  if (!IsHostMat(dst)) ISP_REFUSE(kLogV, -3, "ulv: unsupported data type.");
  const cv::Mat in = src.getMat();
  if (in.type() != CV_16UC1) ISP_REFUSE(kLogV, -10, "ulv: input should be CV_16UC1.");
  if (in.rows % 2 != 0 || in.cols % 2 != 0) ISP_REFUSE(kLogV, -10, "ulv: input size should be even.");
  if (!in.isContinuous()) ISP_REFUSE(kLogV, -10, "ulv: input rows should be continuous.");
  // Operations that ignore the white level accept a record whose white level is unusable.
  const bool levels = std::all_of(std::begin(params.black_level), std::end(params.black_level), IntegralLevel) &&
                      (!readsWhite || IntegralLevel(params.white_level));
  if (!levels) ISP_REFUSE(kLogV, -10, "ulv: invalid black or white level.");
  // Allocated only after all checks, so a refused call leaves the destination as it was.
  dst.create(in.size(), in.type());
  cv::Mat& out = dst.getMatRef();
  int black[4];
  for (int k = 0; k < 4; ++k) black[k] = static_cast<int>(params.black_level[k]);
  ParallelRowPairs(in.rows, [&](int y) {
    // No bounds test is needed for the second row or column because odd sizes were refused above.
    for (int a = 0; a < 2; ++a) {
      const uint16_t* s = in.ptr<uint16_t>(y + a);
      uint16_t* d = out.ptr<uint16_t>(y + a);
      for (int x = 0; x < in.cols; x += 2) {
        d[x] = static_cast<uint16_t>(op(s[x], black[2 * a]));
        d[x + 1] = static_cast<uint16_t>(op(s[x + 1], black[2 * a + 1]));
      }
    }
  });
  return Success();
}

}  // namespace

aError RawSubtractBlack(cv::InputArray src, cv::OutputArray dst, const DngImageParams& params) {
  return ApplyBlack("ulv::isp::RawSubtractBlack", src, dst, params, false,
                    [](int s, int b) { return std::max(s - b, 0); });
}

aError RawAddBackBlack(cv::InputArray src, cv::OutputArray dst, const DngImageParams& params) {
  // This runs before the checks in ApplyBlack, so an unusable level must not be converted; the 0
  // used instead never reaches a sample, as ApplyBlack then refuses the call.
  const int white = IntegralLevel(params.white_level)
                        ? static_cast<uint16_t>(static_cast<int32_t>(params.white_level))
                        : 0;
  return ApplyBlack("ulv::isp::RawAddBackBlack", src, dst, params, true,
                    [white](int s, int b) { return std::min(std::max(s + b, 0), white); });
}

aError RawFillBlack(cv::InputArray src, cv::OutputArray dst, const DngImageParams& params) {
  return ApplyBlack("ulv::isp::RawFillBlack", src, dst, params, false,
                    [](int s, int b) { return std::max<int>(s, static_cast<uint16_t>(b)); });
}

aError RawBlackAbsDiff(cv::InputArray src, cv::OutputArray dst, const DngImageParams& params) {
  // With black 64, a sample of 60 gives 4, while 64 and 70 both give 0.
  return ApplyBlack("ulv::isp::RawBlackAbsDiff", src, dst, params, false,
                    [](int s, int b) { return s - b <= 0 ? b - s : 0; });
}

}  // namespace ulv::isp
