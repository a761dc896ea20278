/*
 * Multiplies raw or B, G, R images by a coarse gain map, enlarged by bilinear interpolation to the
 * image's size. The entry points deal with an empty map and with container kinds, then hand host
 * matrices to the functions in the curve namespace, which validate everything before they write a
 * pixel. Raw images use the four map planes by cell position, with gains normalised and applied
 * above the black level. Colour images use three planes merged from those four, with gains as they
 * stand and no black level.
 */
#include "isp/curve/gain_map.h"

#include <algorithm>

#include "isp/common/containers.h"
#include "isp/common/isp_log.h"
#include "isp/common/levels.h"
#include "isp/common/parallel_rows.h"
#include "isp/common/raw_type.h"
#include "isp/common/sample_math.h"

namespace ulv::isp {

namespace {

// Fewer than four rows would leave each of the stacked planes with a height of 0.
bool UsableMap(const cv::Mat& map) { return map.type() == CV_32FC1 && map.rows >= 4 && map.cols >= 1; }

// Gains that are numbers; a raw map is normalised by its smallest gain less
// 0.00001, which must stay above 0.
bool FiniteGains(const cv::Mat& map, bool normalised) {
  // With its default bounds checkRange rejects NaN and infinity, which would otherwise spread into
  // every interpolated sample.
  if (!cv::checkRange(map)) return false;
  double smallest = 0.0;
  cv::minMaxLoc(map, &smallest);
  return !normalised || smallest - static_cast<double>(0.00001f) > 0.0;
}

// Bilinear sample position on a map of `size` cells: lower index, upper index
// and the weight of the lower one.
struct MapTap {
  int i0, i1;
  float w0;
};

// Position 2.25 on 4 cells gives cells 2 and 3 with weight 0.75 on cell 2. At the last cell both
// indices are equal, so a position slightly past the end still yields that cell's gain, the two
// weights adding up to 1.
MapTap TapAt(float pos, int size) {
  int i0 = std::min(std::max(static_cast<int>(pos), 0), size - 1);
  const int i1 = std::min(size - 1, i0 + 1);
  return {i0, i1, 1.f - (pos - static_cast<float>(i0))};
}

float Bilinear(const cv::Mat& plane, const MapTap& y, const MapTap& x) {
  const float* r0 = plane.ptr<float>(y.i0);
  const float* r1 = plane.ptr<float>(y.i1);
  return x.w0 * y.w0 * r0[x.i0] + (1.f - x.w0) * y.w0 * r0[x.i1] + x.w0 * (1.f - y.w0) * r1[x.i0] +
         (1.f - x.w0) * (1.f - y.w0) * r1[x.i1];
}

// (i + offset) / (n - 1) * (m - 1); an image of one row or column samples the map's first cell.
float MapCoordinate(float i, int n, int m) {
  // Stretches the first and last image positions onto the first and last map cells: i = 100.5 with
  // n = 1001 and m = 11 gives 1.005. The max keeps a single row or column from dividing by 0.
  return i / static_cast<float>(std::max(n - 1, 1)) * static_cast<float>(m - 1);
}

}  // namespace

namespace curve {

aError RawGainMapCPU(const cv::Mat& src, cv::Mat& dst, const DngImageParams& params) {
  if (src.empty() || src.type() != CV_16UC1) ISP_REFUSE(kLogV, -10, "ulv: input is empty or not CV_16UC1");
  if (!UsableMap(params.gain_map))
    ISP_REFUSE(kLogV, -10, "ulv: gain map should be CV_32FC1 with four planes");
  if (!FiniteGains(params.gain_map, true)) ISP_REFUSE(kLogV, -10, "ulv: gain map holds gains without a meaning.");
  if (!internal::SampleLevels(params.black_level, 4, params.white_level))
    ISP_REFUSE(kLogV, -10, "ulv: invalid black or white level.");
  // Only a warning, since the create call below replaces a destination that does not fit.
  if (!dst.empty() && (dst.type() != CV_16UC1 || dst.size() != src.size()))
    ISP_LOG(kLogW) << "ulv: input/output size or type not matching";
  double min_gain = 0.0;
  cv::minMaxLoc(params.gain_map, &min_gain);
  // The smallest gain ends up just above 1, so normalising never darkens a sample relative to
  // black: a minimum of 2 is divided by 1.99999.
  const float scale = 1.f / static_cast<float>(min_gain - static_cast<double>(0.00001f));
  // The product is a new matrix, so the caller's map stays unchanged; the four planes below are
  // views into it.
  const cv::Mat normalised = params.gain_map * scale;
  const int mh = params.gain_map.rows / 4;
  const int mw = params.gain_map.cols;
  cv::Mat planes[4];
  for (int p = 0; p < 4; ++p) planes[p] = normalised.rowRange(p * mh, p * mh + mh);
  dst.create(src.size(), src.type());
  const float white = params.white_level;
  // Stepping by whole cells lets the four samples of a cell share one map position, half a pixel
  // in from its first sample. The inner bounds cover an odd last row or column.
  ParallelRowPairs(src.rows, [&](int r) {
    const MapTap ty = TapAt(MapCoordinate(static_cast<float>(r) + 0.5f, src.rows, mh), mh);
    for (int j = 0; j < src.cols; j += 2) {
      const MapTap tx = TapAt(MapCoordinate(static_cast<float>(j) + 0.5f, src.cols, mw), mw);
      for (int a = 0; a < 2 && r + a < src.rows; ++a) {
        for (int c = 0; c < 2 && j + c < src.cols; ++c) {
          // The same index selects the gain plane and the black level, as both are stored by cell
          // position.
          const int p = 2 * a + c;
          const float b = params.black_level[p];
          const float g = Bilinear(planes[p], ty, tx);
          const float s = static_cast<float>(src.ptr<uint16_t>(r + a)[j + c]);
          // The gain acts on the signal above black only. A sample of 164 with black 64 and gain
          // 1.5 gives 150 + 64 + 0.5, stored as 214; the added half turns truncation into
          // rounding.
          const float v = g * (s - b) + b + 0.5f;
          dst.ptr<uint16_t>(r + a)[j + c] = TruncToSample(v, white);
        }
      }
    }
  });
  return Success();
}

aError BgrGainMapCPU(cv::Mat& image, const DngImageParams& params) {
  if (image.empty() || image.type() != CV_16UC3) ISP_REFUSE(kLogV, -10, "ulv: input is empty or not CV_16UC3");
  if (!UsableMap(params.gain_map))
    ISP_REFUSE(kLogV, -10, "ulv: gain map should be CV_32FC1 with four planes");
  if (!FiniteGains(params.gain_map, false)) ISP_REFUSE(kLogV, -10, "ulv: gain map holds gains without a meaning.");
  if (!internal::SampleLevel(params.white_level) || !(params.white_level > 0.f))
    ISP_REFUSE(kLogV, -10, "ulv: invalid white level.");
  uint32_t filter = 0;
  // Checked here because SplitGainMapBgr drops the status of its own lookup.
  ISP_CHECK_CALL(kLogV, GetFilterFromRawType(params.raw_type, &filter));
  const std::vector<cv::Mat> planes = SplitGainMapBgr(params.raw_type, params.gain_map);
  const int mw = planes[0].cols;
  const int mh = planes[0].rows;
  const float white = params.white_level;
  ParallelRows(0, image.rows, 1, [&](int d) {
    // No half-pixel offset here: each pixel carries all three colours, so its own position is the
    // sampling point.
    const MapTap ty = TapAt(MapCoordinate(static_cast<float>(d), image.rows, mh), mh);
    uint16_t* row = image.ptr<uint16_t>(d);
    for (int i = 0; i < image.cols; ++i) {
      const MapTap tx = TapAt(MapCoordinate(static_cast<float>(i), image.cols, mw), mw);
      for (int ch = 0; ch < 3; ++ch) {
        const float v = Bilinear(planes[ch], ty, tx) * static_cast<float>(row[i * 3 + ch]) + 0.5f;
        row[i * 3 + ch] = TruncToSample(v, white);
      }
    }
  });
  return Success();
}

}  // namespace curve

// Returns planes in B, G, R order, or none for an empty map. Planes built from a single band are
// views of the caller's map, so writing to them would change it.
std::vector<cv::Mat> SplitGainMapBgr(int raw_type, cv::Mat gain_map) {
  if (gain_map.empty()) return {};
  std::vector<cv::Mat> planes(3);
  const int h = gain_map.rows / 4;
  uint32_t filter = 0;
  GetFilterFromRawType(raw_type, &filter);
  for (int k = 0; k < 4; ++k) {
    const cv::Mat band = gain_map.rowRange(k * h, k * h + h);
    // Colour indices run red, green, blue, so 2 minus the index gives the B, G, R slot. For RGGB,
    // band 0 goes to slot 2, bands 1 and 2 meet in slot 1 and are averaged, and band 3 goes to
    // slot 0.
    cv::Mat& target = planes[2 - ColorAtPosition(filter, k)];
    if (target.empty()) {
      target = band;
    } else {
      // A new matrix: assigning the expression to the view would write into the caller's map.
      cv::Mat mean = (target + band) / 2;
      target = mean;
    }
  }
  return planes;
}

aError RawGainMap(cv::InputArray src, cv::OutputArray dst, const DngImageParams& params) {
  // Tested before the container kinds, so without a map the call is a plain copy for whatever
  // arrays copyTo accepts.
  if (params.gain_map.empty()) {
    src.copyTo(dst);
    return Success();
  }
  if (IsDeviceMat(src)) return Failure(-3);
  if (!IsHostMat(src) || !IsHostMat(dst)) ISP_REFUSE(kLogV, -3, "ulv: unsupported data type.");
  return curve::RawGainMapCPU(src.getMat(), dst.getMatRef(), params);
}

aError BgrGainMap(cv::InputOutputArray image, const DngImageParams& params) {
  // A missing map counts as success and leaves the image as it was, whatever its container kind.
  if (params.gain_map.empty()) {
    ISP_LOG(kLogW) << "ulv: skip since gain map is empty. ";
    return Success();
  }
  if (IsDeviceMat(image)) return Failure(-3);
  if (!IsHostMat(image)) ISP_REFUSE(kLogV, -3, "ulv: unsupported data type.");
  return curve::BgrGainMapCPU(image.getMatRef(), params);
}

}  // namespace ulv::isp
