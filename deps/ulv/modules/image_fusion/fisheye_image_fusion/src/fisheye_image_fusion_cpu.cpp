/*
 * Samples each lens's source picture along its band map into a BGR region image, then leaves the
 * ratio maps to the base class. GetColorRatioMap picks one of three remap functions by pixel
 * format and runs it for the left and then the right lens. Each remap function validates its
 * planes and hands remapGrid a pixel writer and a prefetcher; remapGrid walks the rows in
 * parallel. Init and SetFish2SphereMap must both have run: Init alone leaves the band maps at
 * zero, and remapGrid skips such positions.
 */
#include "fisheye_image_fusion/fisheye_image_fusion_cpu.h"

#include <tuple>
#include <vector>

#include <tbb/parallel_for.h>

#include "ColorAdjustment/bilinear_sample.h"
#include "fisheye_image_fusion/fusion_samplers.h"
#include "hpc/ulv_log.h"

namespace ulv {

namespace {

constexpr const char* kRemap = "InterpRemapToBGR";

// The argument is the failure, not the requirement: true yields -10. The condition's text in the
// message tells which check failed.
aError remapCheck(bool failed, const char* condition) {
  if (!failed) return aError::Ok();
  return ConditionError(LLOG_FILE, __LINE__, llog::kSeverityVERBOSE, kRemap, -10, condition);
}

// Returns from the enclosing remap function at the first failed condition, so later checks may
// build on earlier ones, such as src[0] being read only after the size test.
#define REMAP_CHECK(cond)                           \
  do {                                              \
    aError status = remapCheck((cond), #cond);      \
    if (!status.ok()) return status;                \
  } while (0)

using Converter = void (*)(int, int, int, uint8_t*);

// Any range other than 1 counts as full and any encoding other than 0 as BT.709. The base's
// defaults, 1 and 0, select limited BT.601.
Converter converterFor(int colorRange, int yuvEncode) {
  if (colorRange == 1) return yuvEncode == 0 ? YuvToBgr601Limited : YuvToBgr709Limited;
  return yuvEncode == 0 ? YuvToBgr601Full : YuvToBgr709Full;
}

// Pixels a row is ahead of its samples in asking for their source rows: the
// band's points lie on a circle round the lens, each on other source rows,
// and a sample waits on memory unless its rows were asked for early.
constexpr int kPrefetchAhead = 8;

// Runs `write(u, v, pixel)` for each destination pixel whose map sample lies
// strictly inside the source; other pixels keep their value. `prefetch(u, v)`
// asks for the source rows of a later pixel.
template <typename Write, typename Prefetch>
void remapGrid(const cv::Mat& map, cv::Mat& dst, const Write& write, const Prefetch& prefetch) {
  const int C = dst.cols, R = dst.rows;
  // Maps corner to corner: with 2000 map columns and 800 destination columns the step is 1999 /
  // 799, so x = 799 lands on column 1999. The destination needs at least two rows and two columns,
  // or the divisor is zero.
  const float sx = static_cast<float>(static_cast<double>(map.cols - 1) / (C - 1));
  const float sy = static_cast<float>(static_cast<double>(map.rows - 1) / (R - 1));
  // Each task writes only its own destination row and has its own position buffer, so the tasks
  // need no locking.
  tbb::parallel_for(0, R, [&](int y) {
    uint8_t* row = dst.ptr<uint8_t>(y);
    // The whole row's positions are worked out before any pixel is sampled; that is what lets the
    // loop below look ahead.
    std::vector<cv::Vec2f> uvs(static_cast<size_t>(C), cv::Vec2f(0.0f, 0.0f));
    for (int x = 0; x < C; ++x) {
      cvn::stitcher::bilinearSample32FC2WrapX(map, cv::Vec2f(static_cast<float>(x) * sx, static_cast<float>(y) * sy),
                                              uvs[x], 2);
    }
    // A coordinate of exactly 0 counts as outside, which also skips band map entries that were
    // never filled.
    const auto inside = [](const cv::Vec2f& uv) { return uv[0] > 0 && uv[1] > 0; };
    // The main loop first asks for pixel 8, so pixels 0 to 7 are requested here.
    for (int x = 0; x < std::min(kPrefetchAhead, C); ++x)
      if (inside(uvs[x])) prefetch(uvs[x][0], uvs[x][1]);
    for (int x = 0; x < C; ++x) {
      if (x + kPrefetchAhead < C && inside(uvs[x + kPrefetchAhead]))
        prefetch(uvs[x + kPrefetchAhead][0], uvs[x + kPrefetchAhead][1]);
      // The offset assumes three bytes per pixel, which is why the remap functions insist on a
      // CV_8UC3 destination before coming here.
      if (inside(uvs[x])) write(uvs[x][0], uvs[x][1], row + 3 * x);
    }
  });
}

}  // namespace

// Range and encoding are unnamed because no YUV conversion happens; they remain so that all three
// functions share one signature and fit the same function pointer.
aError InterpRemapToBGRPacked(int src_format, int, int, const std::vector<cv::Mat>& src,
                              const cv::Mat& map, cv::Mat& dst) {
  REMAP_CHECK(ePixelFormat::BGR24 != src_format && ePixelFormat::RGB24 != src_format && ePixelFormat::BGRA32 != src_format && ePixelFormat::RGBA32 != src_format);
  REMAP_CHECK(1 != src.size());
  REMAP_CHECK(CV_8UC3 != src[0].type() && CV_8UC4 != src[0].type());
  REMAP_CHECK(CV_8UC3 != dst.type());
  const cv::Mat& image = src[0];
  const bool bgr = src_format == ePixelFormat::BGR24 || src_format == ePixelFormat::BGRA32;
  // Positions of blue and red in the source pixel. An RGB pixel (10, 20, 30) has b = 2 and r = 0
  // and is written as (30, 20, 10).
  const int b = bgr ? 0 : 2, r = bgr ? 2 : 0;
  // The sampler follows the image's real channel count rather than the declared format; a fourth
  // channel is sampled but not written.
  const bool four = image.channels() == 4;
  remapGrid(
      map, dst,
      [&](float u, float v, uint8_t* out) {
        uint8_t s[4] = {0, 0, 0, 0};
        if (four)
          SampleBilinear8UC4(image.data, image.cols, image.rows, image.step, u, v, s);
        else
          SampleBilinear8UC3(image.data, image.cols, image.rows, image.step, u, v, s);
        out[0] = s[b];
        out[1] = s[1];
        out[2] = s[r];
      },
      [&](float u, float v) { PrefetchBilinear(image.data, image.cols, image.rows, image.step, four ? 4 : 3, u, v); });
  return aError::Ok();
}

aError InterpRemapToBGRNV12(int src_format, int colorRange, int yuvEncode,
                            const std::vector<cv::Mat>& src, const cv::Mat& map, cv::Mat& dst) {
  REMAP_CHECK(ePixelFormat::NV12 != src_format);
  REMAP_CHECK(2 != src.size());
  REMAP_CHECK(CV_8UC1 != src[0].type());
  REMAP_CHECK(CV_8UC2 != src[1].type());
  // Chroma must be exactly half of luma each way: 1920 x 1080 needs 960 x 540, and an odd luma
  // size is refused.
  REMAP_CHECK(src[0].cols != 2 * src[1].cols);
  REMAP_CHECK(src[0].rows != 2 * src[1].rows);
  REMAP_CHECK(dst.type() != CV_8UC3);
  const cv::Mat &Y = src[0], &UV = src[1];
  const Converter convert = converterFor(colorRange, yuvEncode);
  remapGrid(
      map, dst,
      [&](float u, float v, uint8_t* out) {
        const int y = SampleBilinear8UC1(Y.data, Y.cols, Y.rows, Y.step, u, v);
        uint8_t c[2] = {0, 0};
        // The normalised position serves both planes as it is, without halving it for chroma.
        SampleBilinear8UC2(UV.data, UV.cols, UV.rows, UV.step, u, v, c);
        convert(y, c[0], c[1], out);
      },
      [&](float u, float v) {
        PrefetchBilinear(Y.data, Y.cols, Y.rows, Y.step, 1, u, v);
        PrefetchBilinear(UV.data, UV.cols, UV.rows, UV.step, 2, u, v);
      });
  return aError::Ok();
}

aError InterpRemapToBGRYUV420(int src_format, int colorRange, int yuvEncode,
                              const std::vector<cv::Mat>& src, const cv::Mat& map, cv::Mat& dst) {
  REMAP_CHECK(ePixelFormat::YUV420 != src_format);
  REMAP_CHECK(3 != src.size());
  REMAP_CHECK(CV_8UC1 != src[0].type());
  REMAP_CHECK(CV_8UC1 != src[1].type());
  REMAP_CHECK(CV_8UC1 != src[2].type());
  REMAP_CHECK(src[0].cols != 2 * src[1].cols);
  REMAP_CHECK(src[0].rows != 2 * src[1].rows);
  REMAP_CHECK(src[1].size() != src[2].size());
  REMAP_CHECK(dst.type() != CV_8UC3);
  const cv::Mat &Y = src[0], &U = src[1], &V = src[2];
  const Converter convert = converterFor(colorRange, yuvEncode);
  remapGrid(
      map, dst,
      [&](float u, float v, uint8_t* out) {
        const int y = SampleBilinear8UC1(Y.data, Y.cols, Y.rows, Y.step, u, v);
        const int cb = SampleBilinear8UC1(U.data, U.cols, U.rows, U.step, u, v);
        // V borrows U's width and height, which the check above proved equal, but keeps its own
        // step because row padding may differ between planes.
        const int cr = SampleBilinear8UC1(V.data, U.cols, U.rows, V.step, u, v);
        convert(y, cb, cr, out);
      },
      [&](float u, float v) {
        PrefetchBilinear(Y.data, Y.cols, Y.rows, Y.step, 1, u, v);
        PrefetchBilinear(U.data, U.cols, U.rows, U.step, 1, u, v);
        PrefetchBilinear(V.data, U.cols, U.rows, V.step, 1, u, v);
      });
  return aError::Ok();
}

aError FisheyeImageFusionCpu::GetColorRatioMap(const std::vector<cv::Mat>& leftSource,
                                               const std::vector<cv::Mat>& rightSource,
                                               cv::Mat& leftRatioMap, cv::Mat& rightRatioMap) {
  static const char* fn = "ulv::FisheyeImageFusionCpu::GetColorRatioMap";
  if (!initialized_)
    return ConditionError(LLOG_FILE, __LINE__, llog::kSeverityVERBOSE, fn, -11, "!initialized_");
  decltype(&InterpRemapToBGRPacked) remap = nullptr;
  // Relies on the packed formats being consecutive in the enum; the packed function then tests for
  // its four formats by name.
  if (pixel_format_ >= ePixelFormat::RGB24 && pixel_format_ <= ePixelFormat::RGBA32)
    remap = InterpRemapToBGRPacked;
  else if (pixel_format_ == ePixelFormat::YUV420)
    remap = InterpRemapToBGRYUV420;
  else if (pixel_format_ == ePixelFormat::NV12)
    remap = InterpRemapToBGRNV12;
  else
    return aError(-10, "PixelFormat was not set or incorrect");
  // The tuples hold pointers, so the region images are written in place. If either lens fails, the
  // method returns before UpdateRatioMaps, leaving the remembered means, the cached maps and the
  // caller's maps untouched.
  for (auto [source, map, region] :
       {std::tuple{&leftSource, &left_band_map_, &left_region_image_},
        std::tuple{&rightSource, &right_band_map_, &right_region_image_}}) {
    const aError status = remap(pixel_format_, color_range_, yuv_encode_, *source, *map, *region);
    if (!status.ok()) return PropagateError(LLOG_FILE, __LINE__, llog::kSeverityVERBOSE, fn, status);
  }
  return UpdateRatioMaps(leftRatioMap, rightRatioMap);
}

// For one picture that holds both lenses: each band map then gives positions within that same
// picture.
aError FisheyeImageFusionCpu::GetColorRatioMap(const std::vector<cv::Mat>& source,
                                               cv::Mat& leftRatioMap, cv::Mat& rightRatioMap) {
  return GetColorRatioMap(source, source, leftRatioMap, rightRatioMap);
}

}  // namespace ulv
