/*
 * Resamples the red and blue sites of a 2 x 2 colour mosaic in which the lenses lie as strips one
 * above the other. The entry taking raw parameters checks them and hands over to the one taking an
 * offset string, which turns the type of the first lens into a shift table and runs every strip
 * with that table. Strips are read from the source and written to a separate buffer, because each
 * new sample needs its neighbours unshifted. RadialRemap is a separate path that moves a whole
 * image by shifts given in pixels.
 */
#include "isp/color/chromatic_aberration.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "isp/common/containers.h"
#include "isp/common/isp_log.h"
#include "isp/common/parallel_rows.h"
#include "isp/common/raw_type.h"
#include "lens_offset/lens_offset.h"

namespace ulv::isp {

namespace color {

namespace {

// One strip: cell rows in parallel, each writing its own two result rows.
void CorrectStrip(const uint16_t* s, uint16_t* d, int w, int hs, const CaInfo& table, cv::Point red, cv::Point blue) {
  const int half_h = hs / 2, half_w = w / 2;
  const double cx = (w - 1) * 0.5, cy = (hs - 1) * 0.5;
  // Pixels per unit of normalised radius: a pixel distance divided by this can be looked up in the
  // table.
  const double scale = std::max(w, hs) / table.radius_scale;
  ParallelRows(0, half_h, 1, [&](int k) {
    const int y = 2 * k;
    for (int x = 0; x < w; x += 2) {
      // The radius is taken at the cell's top-left pixel and shared by its red and blue samples;
      // the direction of the move below still uses each sample's own position.
      const double rn = std::sqrt((y - cy) * (y - cy) + (x - cx) * (x - cx)) / scale;
      const auto [s_red, s_blue] = ShiftAt(table, rn);
      // Copying the whole cell settles the greens; the red and blue sites are overwritten further
      // down.
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) d[(y + dy) * w + x + dx] = s[(y + dy) * w + x + dx];
      const std::pair<cv::Point, double> samples[2] = {{red, s_red}, {blue, s_blue}};
      for (const auto& sample : samples) {
        const cv::Point pos = sample.first;  // a plain local: lambdas below read it
        const double shift = sample.second;
        // At the centre (rn 0) every shift is 0: the sample stays where it is.
        const double t = rn > 0.0 ? shift / rn : 0.0;
        const float xf = static_cast<float>(pos.x + x), yf = static_cast<float>(pos.y + y);
        const float xs = static_cast<float>((xf - cx) * t + xf), ys = static_cast<float>((yf - cy) * t + yf);
        // Held between the first site of this colour and the last pixel, so the indices below
        // cannot leave the strip.
        const float xc = pos.x > xs ? static_cast<float>(pos.x) : std::min(static_cast<float>(w - 1), xs);
        const float yc = pos.y > ys ? static_cast<float>(pos.y) : std::min(static_cast<float>(hs - 1), ys);
        // Coordinates in the half-size plane of one colour. With w = 8, pos.x = 1, x = 4 and t =
        // 0.1, xs is 5.15 and fx 2.075, so ix is 2 and a 0.925: columns 5 and 7 are mixed at 92.5
        // % and 7.5 %.
        const float fx = (xc - pos.x) * 0.5f, fy = (yc - pos.y) * 0.5f;
        const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
        // Past the last site the neighbour index repeats that site instead of reading beyond the
        // plane.
        const int ix1 = std::min(ix + 1, half_w - 1), iy1 = std::min(iy + 1, half_h - 1);
        const float a = (1.f - fx) + ix, b = (1.f - fy) + iy;
        auto v = [&](int i, int j) { return static_cast<float>(s[(pos.y + 2 * j) * w + pos.x + 2 * i]); };
        // The four weights are the products of a or 1 - a with b or 1 - b, multiplied out; they
        // add up to 1.
        const float value = v(ix1, iy) * (b - a * b) + v(ix, iy) * (a * b) + v(ix, iy1) * (a - a * b) +
                            v(ix1, iy1) * (1.f - a - b + a * b);
        d[static_cast<int>(yf) * w + static_cast<int>(xf)] = static_cast<uint16_t>(value);
      }
    }
  });
}

}  // namespace

// Needs at least one entry, since n - 1 is used as an index. From the last radius on, the last
// shifts hold. With radii 0, 0.5 and 1, rn = 0.6 stops at i = 2 with f = 0.2, giving 0.8 of entry
// 1 plus 0.2 of entry 2.
std::pair<double, double> ShiftAt(const CaInfo& table, double rn) {
  const std::vector<double>& radius = table.radius;
  const std::vector<double>& red = table.red_shift;
  const std::vector<double>& blue = table.blue_shift;
  const size_t n = radius.size();
  size_t i = 1;
  while (i < n && !(radius[i] > rn)) ++i;
  if (i >= n) return {red[n - 1], blue[n - 1]};
  const double f = (rn - radius[i - 1]) / (radius[i] - radius[i - 1]);
  return {(1 - f) * red[i - 1] + f * red[i], (1 - f) * blue[i - 1] + f * blue[i]};
}

// The value is a set of packed bit fields that CaInfoFromLensType takes apart; an unlisted type
// gives 0, which selects no table there.
uint16_t LensDescriptorFromLensType(int lens_type) {
  switch (lens_type) {
    case 16: return 0x0820;
    case 13: return 0x1020;
    case 17: return 0x102c;
    case 25: return 0x2020;
    case 19: return 0x28a0;
    case 29: return 0x28a4;
    case 24: return 0x28a8;
    case 27: return 0x28ac;
    case 55: return 0x28ad;
    case 31: return 0x3020;
    case 32: return 0x38a0;
    case 30: return 0x4020;
    case 37: return 0x4028;
    case 34: return 0x4880;
    case 33: return 0x48a0;
    case 38: return 0x48a4;
    case 40: return 0x48a8;
    case 39: return 0x48ac;
    case 51: return 0x48ad;
    case 59: return 0x48ae;
    case 35: return 0x4900;
    case 41: return 0x50a0;
    case 44: return 0x50a4;
    case 54: return 0x50a5;
    case 43: return 0x50a8;
    case 53: return 0x50a9;
    case 42: return 0x50ac;
    case 52: return 0x50ad;
    case 50: return 0x5880;
    case 68: return 0x6080;
    case 62: return 0x6120;
    case 64: return 0x612c;
    case 58: case 63: case 74: case 75: return 0x6180;
    case 70: return 0x71a0;
    case 71: return 0x71a1;
    case 79: return 0x71a4;
    case 78: return 0x71a8;
    case 77: return 0x71ac;
    case 80: return 0x7980;
    case 81: return 0x8880;
    default: return 0;
  }
}

CaInfo CaInfoFromLensType(int lens_type) {
  const unsigned d = LensDescriptorFromLensType(lens_type);
  const unsigned family = (d >> 7) & 15;
  const CaInfo* table = nullptr;
  // The order of the tests matters. Types 50 (0x5880) and 81 (0x8880) have upper fields 11 and 17
  // and must be caught first, as their family is 1 and they would otherwise end at kCaInfo3. Type
  // 41 (0x50a0) has upper field 10, middle bits 1 and family 1, so it gets kCaInfo2.
  if ((d >> 11) == 11 || (d >> 11) == 17) table = &kCaInfo1;
  else if (((d >> 5) & 3) == 1) table = family == 1 ? &kCaInfo2 : nullptr;
  else if ((d & 127) >= 32) table = nullptr;
  else if (family == 1) table = &kCaInfo3;
  else if (family == 2) table = &kCaInfo4;
  else if (family == 3) table = &kCaInfo5;
  if (table == nullptr) {
    ISP_LOG(kLogW) << "ulv: no chroma aberration info for this lens type. ";
    return CaInfo();
  }
  return *table;
}

aError RadialRemap(cv::Mat& image, const std::vector<double>& shift, const std::vector<double>& radius) {
  const size_t n = radius.size();
  if (n == 0 || shift.size() != n) ISP_REFUSE(kLogV, -10, "ulv: invalid shift table");
  if (image.empty()) ISP_REFUSE(kLogV, -10, "ulv: nothing to remap");
  const float cx = (image.cols - 1) * 0.5f, cy = (image.rows - 1) * 0.5f;
  cv::Mat map(image.rows, image.cols, CV_32FC2);
  ParallelRows(0, image.rows, 1, [&](int y) {
    cv::Vec2f* out = map.ptr<cv::Vec2f>(y);
    for (int x = 0; x < image.cols; ++x) {
      const float ddx = x - cx, ddy = y - cy;
      const double d = std::sqrt(static_cast<double>(ddx) * ddx + static_cast<double>(ddy) * ddy);
      double g = shift[n - 1];
      // The last radius being greater than d is what ends the search loop without a bounds test;
      // beyond it the last shift holds.
      if (d < radius[n - 1]) {
        size_t j = 0;
        while (radius[j] < d) ++j;
        // At or inside the first radius there is no lower segment: its shift holds.
        g = j == 0 ? shift[0]
                   : (1 - (d - radius[j - 1]) / (radius[j] - radius[j - 1])) * shift[j - 1] +
                         (d - radius[j - 1]) / (radius[j] - radius[j - 1]) * shift[j];
      }
      // Turns the shift into a fraction of the offset from the centre: 3 right and 4 down gives d
      // = 5, and a shift of 0.5 reads from 3.3 right and 4.4 down.
      const double ratio = d > 0.0 ? g / d : 0.0;
      out[x] = cv::Vec2f(static_cast<float>(ddx * ratio + x), static_cast<float>(ddy * ratio + y));
    }
  });
  // The remap cannot run in place, so `image` is pointed at a new buffer; other headers on the old
  // one keep the old pixels.
  cv::Mat result;
  cv::remap(image, result, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REFLECT_101, cv::Scalar());
  image = result;
  return Success();
}

}  // namespace color

aError RawChromaticAberrationFix(cv::InputArray src, cv::OutputArray dst, const DngImageParams& params) {
  // Success here leaves dst unwritten, so callers cannot take it as proof of a result.
  if (params.lens_offset.empty()) {
    ISP_LOG(kLogW) << "ulv: no offset string, skip CA";
    return Success();
  }
  // Written as negated comparisons so that NaN is refused too.
  if (params.iso == 0 || !(static_cast<double>(params.exposure_time) > 1e-7) ||
      !(static_cast<double>(params.f_number) > 1e-7))
    ISP_REFUSE(kLogV, -10, "ulv: invalid dng parameters. ");
  return RawChromaticAberrationFix(src, dst, params.lens_offset, params.raw_type);
}

aError RawChromaticAberrationFix(cv::InputArray src_array, cv::OutputArray dst_array, std::string offset,
                                 int raw_type) {
  cvn::LensOffset lens;
  lens.Parse(offset);
  int count = 0, lens_type = 0;
  lens.GetLensCount(count);
  if (count < 1 || lens.GetLensType(lens_type, 0) == 0) ISP_REFUSE(kLogV, -10, "ulv: invalid offset string");
  const color::CaInfo table = color::CaInfoFromLensType(lens_type);
  // A lens type without a table is no error, but dst stays untouched.
  if (table.radius.empty()) return Success();
  if (!IsHostMat(src_array) || !IsHostMat(dst_array)) ISP_REFUSE(kLogV, -3, "ulv: unsupported data type.");
  const cv::Mat src = src_array.getMat();
  // Whole 2 x 2 cells in every strip, and a dense source.
  if (src.type() != CV_16UC1 || !src.isContinuous() || src.cols % 2 != 0 || (src.rows / count) % 2 != 0 ||
      src.rows / count < 2 || src.cols < 2)
    ISP_REFUSE(kLogV, -10, "ulv: input must be CV_16UC1 with even strips");
  cv::Mat& dst = dst_array.getMatRef();
  if (!(dst.dims <= 2 && dst.rows == src.rows && dst.cols == src.cols && dst.type() == src.type() &&
        dst.data != nullptr))
    dst.create(src.rows, src.cols, src.type());
  // A shared buffer would feed corrected samples back into the interpolation, and CorrectStrip
  // addresses rows as y * w, which needs dense storage. The caller's Mat is rebound to the new
  // buffer.
  if (dst.data == src.data || !dst.isContinuous()) dst = cv::Mat(src.rows, src.cols, src.type());
  const int hs = src.rows / count, w = src.cols;
  uint32_t filter_code = 0;
  ISP_CHECK_CALL(kLogV, GetFilterFromRawType(raw_type, &filter_code));
  cv::Point red(0, 0), blue(0, 0);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      const int c = ColorAt(filter_code, i, j);
      // Points are (column, row), hence j before i.
      if (c == 0) red = cv::Point(j, i);
      if (c == 2) blue = cv::Point(j, i);
    }
  for (int i = 0; i < count; ++i)
    color::CorrectStrip(src.ptr<uint16_t>(i * hs), dst.ptr<uint16_t>(i * hs), w, hs, table, red, blue);
  return Success();
}

}  // namespace ulv::isp
