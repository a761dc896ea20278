// The alpha-blend kernels: each output pixel averages the lenses that see it,
// each lens's colour taken through its fisheye map and weighted by its
// template alpha; variants apply per-pixel colour gains, look-up tables or
// a logo over the nadir.
#include <algorithm>
#include <cmath>

#include "ColorAdjustment/bilinear_sample.h"
#include "TemplateBlender/BlenderBase/blend_rows.h"
#include "TemplateBlender/BlenderBase/template_blender_impl.h"
#include "TemplateBlender/BlenderBase/unwrap_sampler.h"
#include "llog/llog.h"

namespace cvn::stitcher {
namespace {

constexpr float kTwoPi = 6.2831855f;

// An output of a type the kernel has no worker for: left untouched, -1.
int unsupportedOutput() {
  LLOG(VERBOSE) << "ulv: not supported outImage type!";
  return -1;
}

template <typename T, int N>
using Pixel = cv::Vec<T, N>;

// What a lens blend needs per lens: its alpha, map and (optional) gain views.
struct LensViews {
  // Entry k belongs to lens k in each list; gain stays empty for kernels that pass no gain map.
  std::vector<cv::Mat> alpha, map, gain;
};

// Cuts each lens's rectangle out of the shared maps without copying pixels. Afterwards a template
// coordinate indexes a view directly, with no offset for the lens. A count above the number of
// rectangles gives fewer views.
LensViews cutViews(const std::vector<cv::Rect>& rects, size_t count, const cv::Mat& alpha,
                   const cv::Mat& map, const cv::Mat* gain) {
  LensViews v;
  for (size_t k = 0; k < count && k < rects.size(); ++k) {
    v.alpha.push_back(alpha(rects[k]));
    v.map.push_back(map(rects[k]));
    if (gain && !gain->empty()) v.gain.push_back((*gain)(rects[k]));
  }
  return v;
}

// The weighted mean of the lenses at a template point; colour(k, p, gain, c,
// w) gives lens k's weighted contribution of channel c. The result is divided
// by the weight sum (1 where no lens reached the point).
template <typename T, int N, bool Gains, typename Colour>
inline float lensMean(const std::vector<cv::Mat>& images, const LensViews& v, uchar bits, int lenses,
                      float tx, float ty, const Colour& colour, float acc[N]) {
  for (int c = 0; c < N; ++c) acc[c] = 0.0f;
  float s = 0.0f;
  const cv::Vec2f t(tx, ty);
  // The mask is one byte with a bit per lens, hence at most eight. k indexes the views and images
  // directly, so each set bit below lenses needs an entry in all of them.
  for (int k = 0; k < lenses && k < 8; ++k) {
    if (!(bits & (1u << k))) continue;
    cv::Vec<float, 1> w(0.0f);
    bilinearSample32FC1WrapX(v.alpha[k], t, w, 1);
    // A lens without weight is skipped before its map and image are sampled; the negated test
    // skips NaN as well.
    if (!(w[0] > 0.0f)) continue;
    cv::Vec3f g(0.0f, 0.0f, 0.0f);
    // Where a lens has no gain view g stays 0, so the kernels built with Gains need a gain map to
    // get any colour from it.
    if constexpr (Gains) {
      if (static_cast<size_t>(k) < v.gain.size()) bilinearSample32FC3WrapX(v.gain[k], t, g, 3);
    }
    cv::Vec2f uv(0.0f, 0.0f);
    bilinearSample32FC2WrapX(v.map[k], t, uv, 2);
    Pixel<T, N> p = Pixel<T, N>::all(0);
    bilinearSample<T, N, 4>(images[k], uv, p, N);
    s += w[0];
    // Dividing by the weight sum later means the weights need not add up to 1: samples 100 and 200
    // with weights 0.2 and 0.6 give 140 / 0.8 = 175. The gain has three channels, so a fourth
    // colour channel falls back to the first gain.
    for (int c = 0; c < N; ++c) acc[c] += colour(k, p[c], g[c < 3 ? c : 0], c, w[0]);
  }
  // The 1 avoids dividing 0 by 0, so a point no lens reaches comes out as 0.
  return s > 0.0f ? s : 1.0f;
}

// Whether output pixel (x, y) lands on template pixel (x, y).
bool onTemplatePixels(const cv::Mat& out, const cv::Mat& rotation, int W, int H) {
  return rotation.empty() && out.cols == W && out.rows == H;
}

// The general path, for an output of another size or with a rotation: alpha, map and gain are
// interpolated at fractional template points. The rotation argument only tells whether to rotate;
// the matrix applied is the member rotation_, read by rotateSpherePoint, so the two must agree.
template <typename T, int N, bool Gains, typename Colour, typename Store>
void blendRows(const TemplateBlenderImpl& b, std::vector<cv::Mat>& images, cv::Mat& out,
               const LensViews& v, const cv::Mat& rotation, int W, int H, int lenses,
               const Colour& colour, const Store& store) {
  blendrows::forEachOutputPixel(
      out, W, H, !rotation.empty(), b.cancel_,
      [&](float& x, float& y) { b.rotateSpherePoint(x, y); },
      [&](float tx, float ty, int y, int x) {
        const uchar bits = blendrows::lensBits(b.lensMask_, tx, ty);
        float acc[N];
        const float s = lensMean<T, N, Gains>(images, v, bits, lenses, tx, ty, colour, acc);
        Pixel<T, N>& o = out.ptr<Pixel<T, N>>(y)[x];
        for (int c = 0; c < N; ++c) o[c] = store(acc[c] / s);
      });
}

// Output pixels on template pixels: the same blend with each row's map,
// alpha and mask rows fetched once.
template <typename T, int N, bool Gains, typename Colour, typename Store>
void blendTemplateRows(const TemplateBlenderImpl& b, std::vector<cv::Mat>& images, cv::Mat& out,
                       const LensViews& v, int lenses, const Colour& colour,
                       const Store& store) {
  const int W = out.cols, H = out.rows;
  // The row pointers below are arrays of eight, and a lens without a view has no row to point to.
  const int n = std::min(lenses, std::min(8, static_cast<int>(v.alpha.size())));
  // Rows may run in parallel: each writes its own output row and otherwise only reads shared data.
  parallelRows(0, H, [&](int y) {
    // Tested once per row: after a cancel the remaining rows keep their old content, and the
    // kernel still returns 0.
    if (b.cancel_.load() != 0) return;
    const uchar* m0 = b.lensMask_.ptr<uchar>(y);
    const uchar* m1 = b.lensMask_.ptr<uchar>(y + 1 < b.lensMask_.rows ? y + 1 : b.lensMask_.rows - 1);
    const float* alpha[8];
    const cv::Vec2f* map[8];
    const cv::Vec3f* gain[8] = {};
    SampleSource image[8];
    for (int k = 0; k < n; ++k) {
      image[k] = SampleSource(images[k]);
      alpha[k] = v.alpha[k].ptr<float>(y);
      map[k] = v.map[k].ptr<cv::Vec2f>(y);
      if (Gains && static_cast<size_t>(k) < v.gain.size()) gain[k] = v.gain[k].ptr<cv::Vec3f>(y);
    }
    Pixel<T, N>* o = out.ptr<Pixel<T, N>>(y);
    for (int x = 0; x < W; ++x) {
      // The same neighbours as for a fractional point: the column after the last is column 0,
      // while the last row repeats itself.
      const int x1 = x + 1 < b.lensMask_.cols ? x + 1 : 0;
      const uchar bits = static_cast<uchar>(m0[x] | m0[x1] | m1[x] | m1[x1]);
      float acc[N];
      for (int c = 0; c < N; ++c) acc[c] = 0.0f;
      float s = 0.0f;
      for (int k = 0; k < n; ++k) {
        if (!(bits & (1u << k))) continue;
        // Alpha, map and gain are read straight at x, without interpolation; only the lens image
        // is still sampled bilinearly, since its position is fractional.
        const float w = alpha[k][x];
        if (!(w > 0.0f)) continue;
        cv::Vec3f g(0.0f, 0.0f, 0.0f);
        if constexpr (Gains) {
          if (gain[k]) g = gain[k][x];
        }
        Pixel<T, N> p = Pixel<T, N>::all(0);
        bilinearSample<T, N, 4>(image[k], map[k][x], p, N);
        s += w;
        for (int c = 0; c < N; ++c) acc[c] += colour(k, p[c], g[c < 3 ? c : 0], c, w);
      }
      if (!(s > 0.0f)) s = 1.0f;
      for (int c = 0; c < N; ++c) o[x][c] = store(acc[c] / s);
    }
  });
}

template <typename T, int N, bool Gains, typename Colour, typename Store>
void blendAll(const TemplateBlenderImpl& b, std::vector<cv::Mat>& images, cv::Mat& out,
              const LensViews& v, const cv::Mat& rotation, int W, int H, int lenses,
              const Colour& colour, const Store& store) {
  // Reading the views at [y][x] is right only when output and template pixels coincide, so both a
  // resize and a rotation take the general path.
  if (onTemplatePixels(out, rotation, W, H)) {
    blendTemplateRows<T, N, Gains>(b, images, out, v, lenses, colour, store);
  } else {
    blendRows<T, N, Gains>(b, images, out, v, rotation, W, H, lenses, colour, store);
  }
}

// The colour step of kernels without gains: it ignores the lens number, gain and channel. Like
// every colour step it includes the weight, which lensMean and blendTemplateRows do not apply
// themselves.
struct Plain {
  template <typename V>
  float operator()(int, V p, float, int, float w) const {
    return static_cast<float>(p) * w;
  }
};

// Stores plain averages, which cannot leave the range of their samples.
template <typename T>
struct Truncate {
  T operator()(float v) const { return blendrows::truncated<T>(v); }
};

// For kernels whose colours can leave the range, such as 200 with a gain of 1.5, which makes 300.
template <typename T>
struct Saturate {
  T operator()(float v) const { return blendrows::saturated<T>(v); }
};

}  // namespace

// Moves a template point to where the rotation takes its viewing direction: sphereMap_ gives the
// direction, rotation_ turns it, and the two angles of the result become a column and a row again.
// rotation_ is read as nine consecutive floats, row by row.
void TemplateBlenderImpl::rotateSpherePoint(float& x, float& y) const {
  cv::Vec3f d(0.0f, 0.0f, 0.0f);
  bilinearSample32FC3WrapX(sphereMap_, cv::Vec2f(x, y), d, 3);
  const float* R = rotation_.ptr<float>();
  const float w0 = R[0] * d[0] + R[1] * d[1] + R[2] * d[2];
  const float w1 = R[3] * d[0] + R[4] * d[1] + R[5] * d[2];
  const float w2 = R[6] * d[0] + R[7] * d[1] + R[8] * d[2];
  // Interpolating between unit directions shortens them, so the length has to be divided out
  // before acos.
  const float n = std::sqrt(w0 * w0 + w1 * w1 + w2 * w2);
  // Between two opposite template rays the sampled direction can vanish:
  // that point stays where it is.
  if (!(n > 0.0f)) return;
  // atan2 gives -pi to pi; adding a turn and taking the remainder brings it to 0 up to 2 pi.
  // Columns run against the angle: direction (0, -1, 0) has l = 3/2 pi and lands at a quarter of
  // the width. An angle of 0 gives x = mapWidth_, one past the last column, so later lookups must
  // wrap.
  const float l = std::fmod(std::atan2(w1 / n, w0 / n) + kTwoPi, kTwoPi);
  x = ((kTwoPi - l) / kTwoPi) * static_cast<float>(mapWidth_);
  // Straight up gives row 0, the horizon the middle and straight down mapHeight_ - 1. The clamp
  // matters because rounding can push w2 / n just past 1, where acos returns NaN.
  y = static_cast<float>(std::acos(std::min(std::max(w2 / n, -1.0f), 1.0f)) / 3.141592653589793 *
                         (mapHeight_ - 1));
}

// Reads the angle map at a fractional point, treating the seam between last and first column
// separately. The result is written to out, which is also returned; an empty map gives (0, 0).
cv::Vec2f& TemplateBlenderImpl::sampleAngleMap(cv::Vec2f& out, const float& x, const float& y) const {
  out = cv::Vec2f(0.0f, 0.0f);
  const int Wa = angleMap_.cols, Ha = angleMap_.rows;
  if (Wa == 0 || Ha == 0) return out;
  if (x <= static_cast<float>(Wa - 1)) {
    bilinearSample32FC2WrapX(angleMap_, cv::Vec2f(x, y), out, 2);
    return out;
  }
  // Between the last column and column 0, whose angle lies a full turn on.
  const float yc = y < 0.0f ? 0.0f : std::min(y, static_cast<float>(Ha - 1));
  const int x0 = std::min(static_cast<int>(x), Wa - 1), y0 = static_cast<int>(yc);
  const int y1 = std::min(y0 + 1, Ha - 1);
  const float a = 1.0f - (x - static_cast<float>(x0));
  const float b = 1.0f - (y - static_cast<float>(y0));
  // The four bilinear weights with a single multiplication; they add up to 1. In a map 100 columns
  // wide, x = 99.25 gives a = 0.75: three quarters from column 99 and one quarter from column 0.
  const float w00 = a * b, w01 = b - w00, w10 = a - w00, w11 = 1.0f - a - b + w00;
  const cv::Vec2f p00 = angleMap_.at<cv::Vec2f>(y0, x0), p10 = angleMap_.at<cv::Vec2f>(y1, x0);
  cv::Vec2f p01 = angleMap_.at<cv::Vec2f>(y0, 0), p11 = angleMap_.at<cv::Vec2f>(y1, 0);
  // Only the second channel is an angle that jumps here. With 0.06 in the last column and 6.28 in
  // column 0, a plain mean would land far from both; after the subtraction column 0 counts as
  // about 0 and the mean stays near 0.05.
  p01[1] -= kTwoPi;
  p11[1] -= kTwoPi;
  for (int c = 0; c < 2; ++c) out[c] = w00 * p00[c] + w01 * p01[c] + w10 * p10[c] + w11 * p11[c];
  return out;
}

// The plain weighted mean for 8-bit output of one to three channels and 16-bit output of one or
// three. The lens images must have the output's pixel type, as both are read through the same
// template arguments.
int TemplateBlenderImpl::alphaBlend(std::vector<cv::Mat>& images, cv::Mat& out,
                                    const cv::Mat& fisheyeMap, const cv::Mat& templateAlpha,
                                    const cv::Mat&, const cv::Mat&, const cv::Mat& rotation,
                                    int W, int H, int N) {
  const LensViews v = cutViews(lensRects_, static_cast<size_t>(N), templateAlpha, fisheyeMap,
                               nullptr);
  switch (out.type()) {
    case CV_8UC1:
      blendAll<uchar, 1, false>(*this, images, out, v, rotation, W, H, N, Plain{}, Truncate<uchar>{});
      break;
    case CV_8UC2:
      blendAll<uchar, 2, false>(*this, images, out, v, rotation, W, H, N, Plain{}, Truncate<uchar>{});
      break;
    case CV_8UC3:
      blendAll<uchar, 3, false>(*this, images, out, v, rotation, W, H, N, Plain{}, Truncate<uchar>{});
      break;
    case CV_16UC1:
      blendAll<ushort, 1, false>(*this, images, out, v, rotation, W, H, N, Plain{},
                                 Truncate<ushort>{});
      break;
    case CV_16UC3:
      blendAll<ushort, 3, false>(*this, images, out, v, rotation, W, H, N, Plain{},
                                 Truncate<ushort>{});
      break;
    default:
      return unsupportedOutput();
  }
  return 0;
}

// The same blend with a colour table for each of the first two lenses, applied to an 8-bit sample
// before averaging. 16-bit output is blended without the tables.
int TemplateBlenderImpl::alphaBlend(std::vector<cv::Mat>& images, cv::Mat& out,
                                    const cv::Mat& fisheyeMap, const cv::Mat& templateAlpha,
                                    const cv::Mat&, const std::vector<cv::Vec3b>& lut0,
                                    const std::vector<cv::Vec3b>& lut1, const cv::Mat&,
                                    const cv::Mat& rotation, int W, int H, int N) {
  const LensViews v = cutViews(lensRects_, lensRects_.size(), templateAlpha, fisheyeMap, nullptr);
  // There are only two tables, so further lenses are left out.
  const int lenses = std::min(N, 2);
  if (out.type() == CV_8UC3) {
    // The sample itself is the index and can be as high as 255, so a shorter table would be read
    // past its end.
    if (lut0.size() < 256 || lut1.size() < 256) {
      LLOG(VERBOSE) << "ulv: the lens look-up tables need 256 entries each; the output is not written";
      return -1;
    }
    auto table = [&](int k, uchar p, float, int c, float w) {
      return static_cast<float>((k == 0 ? lut0 : lut1)[p][c]) * w;
    };
    blendAll<uchar, 3, false>(*this, images, out, v, rotation, W, H, lenses, table,
                              Saturate<uchar>{});
  } else if (out.type() == CV_16UC1) {
    blendAll<ushort, 1, false>(*this, images, out, v, rotation, W, H, lenses, Plain{},
                               Saturate<ushort>{});
  } else {
    return unsupportedOutput();
  }
  return 0;
}

int TemplateBlenderImpl::alphaBlendWithMLP(std::vector<cv::Mat>& images, cv::Mat& out,
                                           const cv::Mat& fisheyeMap, const cv::Mat& templateAlpha,
                                           const cv::Mat&, const cv::Mat& colorGainMap,
                                           const cv::Mat&, const cv::Mat& rotation, int W, int H,
                                           int N) {
  if (out.type() != CV_8UC3) {
    return unsupportedOutput();
  }
  const LensViews v =
      cutViews(lensRects_, lensRects_.size(), templateAlpha, fisheyeMap, &colorGainMap);
  // The gain works on the sample raised by 255, so it can lift black as well: with g = 1.1, 0
  // becomes 25.5 and 100 becomes 135.5. With g = 1 the sample is unchanged, and results below 0
  // are cut to 0 before weighting.
  auto mlp = [](int, uchar p, float g, int, float w) {
    return std::max((static_cast<float>(p) + 255.0f) * g - 255.0f, 0.0f) * w;
  };
  blendAll<uchar, 3, true>(*this, images, out, v, rotation, W, H, N, mlp, Saturate<uchar>{});
  return 0;
}

int TemplateBlenderImpl::alphaBlendWithColorGain(std::vector<cv::Mat>& images, cv::Mat& out,
                                                 const cv::Mat& fisheyeMap,
                                                 const cv::Mat& templateAlpha, const cv::Mat&,
                                                 const cv::Mat& colorGainMap, const cv::Mat&,
                                                 const cv::Mat& rotation, int W, int H, int N) {
  const LensViews v =
      cutViews(lensRects_, lensRects_.size(), templateAlpha, fisheyeMap, &colorGainMap);
  // Values above the range stay in the mean until the final store: 300 and 100 at equal weight
  // give 200, where cutting 300 to 255 first would give 177.5.
  auto gain = [](int, auto p, float g, int, float w) {
    return std::max(static_cast<float>(p) * g, 0.0f) * w;
  };
  if (out.type() == CV_8UC3) {
    blendAll<uchar, 3, true>(*this, images, out, v, rotation, W, H, N, gain, Saturate<uchar>{});
  } else if (out.type() == CV_16UC3) {
    blendAll<ushort, 3, true>(*this, images, out, v, rotation, W, H, N, gain, Saturate<ushort>{});
  } else {
    return unsupportedOutput();
  }
  return 0;
}

// Blends with gains and lays the logo over the bottom of the template. The gain map is the fifth
// argument here but the sixth in alphaBlendWithColorGain and alphaBlendWithMLP; as both neighbours
// are cv::Mat, a mix-up would still compile.
int TemplateBlenderImpl::alphaBlendLogo(std::vector<cv::Mat>& images, cv::Mat& out,
                                        const cv::Mat& fisheyeMap, const cv::Mat& templateAlpha,
                                        const cv::Mat& colorGainMap, const cv::Mat&,
                                        const cv::Mat&, const cv::Mat& rotation,
                                        const cv::Mat& logo, const cv::Mat& logoAlpha, int W,
                                        int H, int N) {
  const LensViews v = cutViews(lensRects_, static_cast<size_t>(N), templateAlpha, fisheyeMap,
                               &colorGainMap);
  // The sample times its alpha, then its gain.
  auto gained = [](int, auto p, float g, int, float w) { return static_cast<float>(p) * w * g; };
  if (out.type() == CV_16UC3) {
    // The logo planes are 8-bit: a 16-bit output gets the lens blend alone.
    if (!logo.empty()) LLOG(VERBOSE) << "ulv: the 8-bit logo is not drawn on a 16-bit output";
    blendAll<ushort, 3, true>(*this, images, out, v, rotation, W, H, N, gained, Saturate<ushort>{});
    return 0;
  }
  if (out.type() != CV_8UC3) {
    return unsupportedOutput();
  }
  const bool hasLogo = !logo.empty();
  // The logo is stretched across the full width, and ratio is the share of the height it takes
  // when the template is twice as wide as high. For a 1000 x 100 logo on 2000 x 1000, ratio is 0.2
  // and s is 0.5: the logo starts at row 800 and its 100 rows cover 200.
  const float ratio = hasLogo ? 2.0f * logo.rows / static_cast<float>(logo.cols) : 0.0f;
  const float s = hasLogo ? logo.cols / static_cast<float>(W) : 0.0f;
  blendrows::forEachOutputPixel(
      out, W, H, !rotation.empty(), cancel_, [&](float& x, float& y) { rotateSpherePoint(x, y); },
      [&](float tx, float ty, int y, int x) {
        const uchar bits = blendrows::lensBits(lensMask_, tx, ty);
        float acc[3];
        const float sum = lensMean<uchar, 3, true>(images, v, bits, N, tx, ty, gained, acc);
        cv::Vec3b& o = out.ptr<cv::Vec3b>(y)[x];
        // The row counted from the logo's top edge, negative above it. It uses the rotated ty, so
        // the logo turns with the picture.
        const float ly = ty - (1.0f - ratio) * static_cast<float>(H);
        if (hasLogo && ly >= 0.0f) {
          const cv::Vec2f at(s * tx, s * ly);
          cv::Vec<uchar, 1> a(uchar{0});
          bilinearSample8UC1WrapX(logoAlpha, at, a, 1);
          cv::Vec3b q(0, 0, 0);
          bilinearSample8UC3WrapX(logo, at, q, 3);
          const float alpha = a[0] / 255.0f;
          for (int c = 0; c < 3; ++c) {
            // The lens mean is normalised before mixing: 100 under a logo value of 200 with alpha
            // 51 / 255 = 0.2 gives 80 + 40 = 120.
            o[c] = blendrows::saturated<uchar>(acc[c] / sum * (1.0f - alpha) + q[c] * alpha);
          }
        } else {
          for (int c = 0; c < 3; ++c) o[c] = blendrows::saturated<uchar>(acc[c] / sum);
        }
      });
  return 0;
}

// Also weights each lens by its fisheye mask, so masked parts of a lens image fade out.
// Three-channel output treats points where all masks vanish differently from one and two channels.
int TemplateBlenderImpl::alphaBlendWithFishmask(std::vector<cv::Mat>& images, cv::Mat& out,
                                                const cv::Mat& fisheyeMap,
                                                const cv::Mat& templateAlpha, const cv::Mat&,
                                                const cv::Mat&, const cv::Mat& rotation, int W,
                                                int H, int N) {
  const LensViews v = cutViews(lensRects_, static_cast<size_t>(N), templateAlpha, fisheyeMap,
                               nullptr);
  // A lens without a mask of its own is not blended.
  const int lenses = std::min<int>(N, static_cast<int>(fisheyeMasks_.size()));
  const int separate = separateLensImages_;
  // Samples the mask at the lens position the colour was taken from, after folding u according to
  // separateLensImages_.
  auto maskAt = [&](int k, const cv::Vec2f& uv) {
    cv::Vec<float, 1> m(0.0f);
    bilinearSample32FC1(fisheyeMasks_[k], cv::Vec2f(blendrows::foldU(uv[0], separate), uv[1]), m, 1);
    return m[0];
  };
  // One and two channels: the weight is the alpha times the mask.
  auto masked = [&](auto tag) {
    using P = decltype(tag);
    // Only the type of the tag is used; it sets the channel count and the element type.
    constexpr int C = P::channels;
    using T = typename P::value_type;
    blendrows::forEachOutputPixel(
        out, W, H, !rotation.empty(), cancel_, [&](float& x, float& y) { rotateSpherePoint(x, y); },
        [&](float tx, float ty, int y, int x) {
          const uchar bits = blendrows::lensBits(lensMask_, tx, ty);
          float acc[C] = {};
          float s = 0.0f;
          for (int k = 0; k < lenses && k < 8; ++k) {
            if (!(bits & (1u << k))) continue;
            cv::Vec<float, 1> w(0.0f);
            bilinearSample32FC1WrapX(v.alpha[k], cv::Vec2f(tx, ty), w, 1);
            if (!(w[0] > 0.0f)) continue;
            cv::Vec2f uv(0.0f, 0.0f);
            bilinearSample32FC2WrapX(v.map[k], cv::Vec2f(tx, ty), uv, 2);
            P p = P::all(0);
            bilinearSample<T, C, 4>(images[k], uv, p, C);
            // The mask is part of the sum as well, so the mean stays normalised. Where every mask
            // is 0 the sum is 0 and the pixel comes out black.
            const float wm = w[0] * maskAt(k, uv);
            s += wm;
            for (int c = 0; c < C; ++c) acc[c] += p[c] * wm;
          }
          if (!(s > 0.0f)) s = 1.0f;
          P& o = out.ptr<P>(y)[x];
          for (int c = 0; c < C; ++c) o[c] = blendrows::truncated<T>(acc[c] / s);
        });
  };
  if (out.type() == CV_8UC1) {
    masked(cv::Vec<uchar, 1>());
  } else if (out.type() == CV_8UC2) {
    masked(cv::Vec<uchar, 2>());
  } else if (out.type() == CV_8UC3) {
    // Two lens slots: the masks replace the alphas only where they leave a
    // lens; where both masks vanish the alphas stay. Map corners marked
    // (-1, -1) are left out of the lens position.
    const float invalid[2] = {-1.0f, -1.0f};
    const float range[2] = {static_cast<float>(W), static_cast<float>(H)};
    const float half[2] = {static_cast<float>(W / 2), static_cast<float>(H / 2)};
    blendrows::forEachOutputPixel(
        out, W, H, !rotation.empty(), cancel_, [&](float& x, float& y) { rotateSpherePoint(x, y); },
        [&](float tx, float ty, int y, int x) {
          const uchar bits = blendrows::lensBits(lensMask_, tx, ty);
          float w[2] = {0, 0}, m[2] = {0, 0};
          cv::Vec3b p[2] = {cv::Vec3b(0, 0, 0), cv::Vec3b(0, 0, 0)};
          // Weights, masks and samples are all kept until both lenses are known, because the
          // choice below depends on the pair.
          for (int k = 0; k < lenses && k < 2; ++k) {
            if (!(bits & (1u << k))) continue;
            cv::Vec<float, 1> a(0.0f);
            bilinearSample32FC1WrapX(v.alpha[k], cv::Vec2f(tx, ty), a, 1);
            w[k] = a[0];
            if (!(w[k] > 0.0f)) continue;
            const float at[2] = {tx, ty};
            cv::Vec2f uv(0.0f, 0.0f);
            bilinearSample32FC2Unwrap(v.map[k], at, uv.val, invalid, range, half, true, false,
                                      true, false);
            bilinearSample8UC3(images[k], uv, p[k], 3);
            m[k] = maskAt(k, uv);
          }
          // With alphas of 0.5 each, masks of 0 and 0.8 give weights 0 and 0.4, so lens 1 alone
          // supplies the pixel. With both masks 0 the alphas stay at 0.5 each, and the pixel is an
          // even mean instead of black.
          if (w[0] * m[0] > 0.0f || w[1] * m[1] > 0.0f) {
            w[0] *= m[0];
            w[1] *= m[1];
          }
          float s = 0.0f, acc[3] = {0, 0, 0};
          for (int k = 0; k < lenses && k < 2; ++k) {
            s += w[k];
            for (int c = 0; c < 3; ++c) acc[c] += p[k][c] * w[k];
          }
          if (!(s > 0.0f)) s = 1.0f;
          cv::Vec3b& o = out.ptr<cv::Vec3b>(y)[x];
          for (int c = 0; c < 3; ++c) o[c] = blendrows::truncated<uchar>(acc[c] / s);
        });
  } else {
    return unsupportedOutput();
  }
  return 0;
}

}  // namespace cvn::stitcher
