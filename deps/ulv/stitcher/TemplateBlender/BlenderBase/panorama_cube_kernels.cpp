// The stereo kernels (360 degrees stacked, 180 degrees side by side) and the
// cube-map kernel.
#include <cmath>

#include "ColorAdjustment/bilinear_sample.h"
#include "TemplateBlender/BlenderBase/blend_rows.h"
#include "TemplateBlender/BlenderBase/cube_face_point.h"
#include "TemplateBlender/BlenderBase/template_blender_impl.h"
#include "llog/llog.h"

namespace cvn::stitcher {
namespace {

// An output of a type the kernel has no worker for: left untouched, -1.
int unsupportedOutput() {
  LLOG(VERBOSE) << "ulv: not supported outImage type!";
  return -1;
}

// Each lens's own sphere image in its half of the output, where its alpha
// is positive; a point no lens bit reaches is left in both halves.
template <typename T, int N>
void stackedRows(const TemplateBlenderImpl& b, std::vector<cv::Mat>& images, cv::Mat& out,
                 const std::vector<cv::Mat>& alphas, const std::vector<cv::Mat>& maps, const cv::Mat& rotation,
                 int W, int H, int layout) {
  // Layout 4 puts lens 0 in the lower half and lens 1 in the upper; other layouts do the reverse.
  // The two offsets are why alphaBlend3d passes at most two maps.
  const int d = out.rows / 2;
  const int offsets[2] = {layout == 4 ? d : 0, layout == 4 ? 0 : d};
  blendrows::forEachOutputPixel(
      out, W, H, !rotation.empty(), b.cancel_, [&](float& x, float& y) { b.rotateSpherePoint(x, y); },
      [&](float x, float y, int r, int j) {
        if (blendrows::lensBits(b.lensMask_, x, y) == 0) return;
        for (size_t k = 0; k < maps.size(); ++k) {
          cv::Vec<float, 1> a(0.0f);
          bilinearSample32FC1WrapX(alphas[k], cv::Vec2f(x, y), a, 1);
          // Alpha serves as a yes or no here, not as a weight: where it is positive the lens pixel
          // is stored at full strength, since the two pictures go to separate halves and are not
          // mixed.
          if (!(a[0] > 0.0f)) continue;
          cv::Vec2f uv(0.0f, 0.0f);
          bilinearSample32FC2WrapX(maps[k], cv::Vec2f(x, y), uv, 2);
          cv::Vec<T, N> p = cv::Vec<T, N>::all(0);
          bilinearSample<T, N, 4>(images[k], uv, p, N);
          cv::Vec<T, N>& o = out.ptr<cv::Vec<T, N>>(r + offsets[k])[j];
          for (int c = 0; c < N; ++c) o[c] = blendrows::saturated<T>(static_cast<float>(p[c]));
        }
      },
      d, d);
}

// Writes each lens's view of the same half sphere into its own half of the row. With Weighted,
// weightMap fades the picture towards the constant fill; without it both are ignored and the pixel
// is copied. The rotation matrix is tested just for being empty, as rotateSpherePoint takes no
// matrix.
template <typename T, int N, bool Weighted>
void panoRows(const TemplateBlenderImpl& b, std::vector<cv::Mat>& images, cv::Mat& out,
              const cv::Mat& weightMap, const std::vector<cv::Mat>& maps, const cv::Mat& rotation,
              int W, int H, int lenses, int fill, int layout) {
  const int half = out.cols / 2;
  const int quarter = out.cols / 4;
  // Layout 9 puts lens 0 on the right, other layouts on the left.
  const int offsets[2] = {layout == 9 ? half : 0, layout == 9 ? 0 : half};
  const float sx = static_cast<float>(W) / static_cast<float>(out.cols);
  // Scaling by H - 1 over rows - 1 makes the first and last output rows land exactly on the poles,
  // y = 0 and y = H - 1.
  const float sy = static_cast<float>(H - 1) / static_cast<float>(out.rows - 1);
  parallelRows(0, out.rows, [&](int r) {
    // Cancelling takes effect between rows; a row that is skipped keeps its earlier contents.
    if (b.cancel_.load() != 0) return;
    cv::Vec<T, N>* row = out.ptr<cv::Vec<T, N>>(r);
    for (int j = 0; j < half; ++j) {
      // Adding a quarter of the width selects the middle 180 degrees. With 4000 output columns and
      // W = 2000, j = 0 gives x = 500 and j = 1999 gives x = 1499.5.
      float x = static_cast<float>(j + quarter) * sx;
      float y = static_cast<float>(r) * sy;
      cv::Vec<float, 1> w(1.0f);
      if constexpr (Weighted) {
        w[0] = 0.0f;
        // Sampled before the rotation, so the fade stays fixed to the output frame while the
        // picture turns beneath it.
        bilinearSample32FC1WrapX(weightMap, cv::Vec2f(x, y), w, 1);
      }
      if (!rotation.empty()) b.rotateSpherePoint(x, y);
      for (int k = 0; k < lenses && k < 2; ++k) {
        cv::Vec2f uv(0.0f, 0.0f);
        bilinearSample32FC2WrapX(maps[k], cv::Vec2f(x, y), uv, 2);
        cv::Vec<T, N> p = cv::Vec<T, N>::all(0);
        bilinearSample<T, N, 4>(images[k], uv, p, N);
        cv::Vec<T, N>& o = row[offsets[k] + j];
        for (int c = 0; c < N; ++c) {
          // With fill 128, weight 0.25 and pixel 200 this gives 96 + 50 = 146.
          const float v = Weighted ? fill * (1.0f - w[0]) + p[c] * w[0] : static_cast<float>(p[c]);
          o[c] = blendrows::saturated<T>(v);
        }
      }
    }
  });
}

// Blends all lenses that see a cube pixel as an alpha-weighted average, then lays the logo over
// the band next to the lower pole. Each pixel is projected separately, so rows share nothing but
// read-only inputs.
template <typename T, int N, int LogoVariant>
void cubeRows(const TemplateBlenderImpl& b, std::vector<cv::Mat>& images, cv::Mat& out,
              const std::vector<cv::Mat>& alphas, const std::vector<cv::Mat>& maps,
              const cv::Mat& rotation, const cv::Mat& logo, const cv::Mat& logoAlpha, int W, int H,
              int lenses) {
  const int face = out.cols / 3;
  const bool hasLogo = !logo.empty();
  // The logo is stretched over the full width W, and ratio is the share of H it then covers on a
  // sphere map twice as wide as high. A 1000 x 100 logo with W = 2000 and H = 1000 gives ratio 0.2
  // and s = 0.5.
  const float ratio = hasLogo ? 2.0f * logo.rows / static_cast<float>(logo.cols) : 0.0f;
  const float s = hasLogo ? logo.cols / static_cast<float>(W) : 0.0f;
  parallelRows(0, out.rows, [&](int r) {
    cv::Vec<T, N>* row = out.ptr<cv::Vec<T, N>>(r);
    for (int j = 0; j < out.cols; ++j) {
      float x = 0.0f, y = 0.0f;
      cubeFacePointToSphere(static_cast<float>(j), static_cast<float>(r), x, y, face, W, H,
                            rotation);
      const uchar bits = blendrows::lensBits(b.lensMask_, x, y);
      float acc[N] = {};
      float sum = 0.0f;
      // The mask has one bit per lens in a single byte, hence the limit of eight.
      for (int k = 0; k < lenses && k < 8; ++k) {
        if (!(bits & (1u << k))) continue;
        cv::Vec<float, 1> a(0.0f);
        bilinearSample32FC1WrapX(alphas[k], cv::Vec2f(x, y), a, 1);
        if (!(a[0] > 0.0f)) continue;
        cv::Vec2f uv(0.0f, 0.0f);
        bilinearSample32FC2WrapX(maps[k], cv::Vec2f(x, y), uv, 2);
        cv::Vec<T, N> p = cv::Vec<T, N>::all(0);
        bilinearSample<T, N, 4>(images[k], uv, p, N);
        for (int c = 0; c < N; ++c) acc[c] += p[c] * a[0];
        sum += a[0];
      }
      // Where no lens contributed, acc is zero as well, so dividing by 1 gives black rather than 0
      // / 0.
      if (!(sum > 0.0f)) sum = 1.0f;
      cv::Vec<T, N>& o = row[j];
      // Row within the logo band, in sphere-map pixels; negative above the band. Continuing the
      // example, the band starts at y = 800, and y = 900 gives ly = 100 and logo row 50.
      const float ly = y - (1.0f - ratio) * static_cast<float>(H);
      if (hasLogo && ly >= 0.0f) {
        const cv::Vec2f at(s * x, s * ly);
        cv::Vec<uchar, 1> la(uchar{0});
        bilinearSample8UC1WrapX(logoAlpha, at, la, 1);
        cv::Vec<uchar, N> q = cv::Vec<uchar, N>::all(0);
        bilinearSample<uchar, N, LogoVariant>(logo, at, q, N);
        const float alpha = la[0] / 255.0f;
        for (int c = 0; c < N; ++c) {
          o[c] = blendrows::truncated<T>(acc[c] / sum * (1.0f - alpha) + q[c] * alpha);
        }
      } else {
        for (int c = 0; c < N; ++c) o[c] = blendrows::truncated<T>(acc[c] / sum);
      }
    }
  });
}

}  // namespace

// Takes a pixel of the three by two face grid to a direction on a cube of half-size 0.5, turns it
// by rotation if there is one, and converts it to sphere-map coordinates. For example, the centre
// of the middle face in the top row has direction (0, -0.5, 0), a quarter turn of longitude on the
// equator, so width 2000 and height 1001 give (500, 500).
void cubeFacePointToSphere(float x, float y, float& outX, float& outY, int faceSize, int width,
                           int height, const cv::Mat& rotation) {
  const float F = static_cast<float>(faceSize);
  const int col = x < F ? 0 : (x < 2 * F ? 1 : 2);
  const int row = y < F ? 0 : 1;
  const float a = x - col * F;
  const float b = y - row * F;
  // Widens each face from 90 to about 90.6 degrees, so adjacent faces overlap slightly at their
  // edges.
  const float K = 1.01f;
  // Pixel centre to face coordinate: with F = 100, pixel 0 gives -0.49995 and pixel 99 gives
  // 0.49995.
  auto s = [&](float t) { return ((t + 0.5f) / F - 0.5f) * K; };
  float X = 0, Y = 0, Z = 0;
  if (row == 0 && col == 0) {
    X = s(a), Y = 0.5f, Z = -s(b);
  } else if (row == 0 && col == 1) {
    X = -s(a), Y = -0.5f, Z = -s(b);
  } else if (row == 0) {
    X = -s(b), Y = s(a), Z = 0.5f;
  } else if (col == 0) {
    X = s(b), Y = s(a), Z = -0.5f;
  } else if (col == 1) {
    X = -0.5f, Y = s(a), Z = -s(b);
  } else {
    X = 0.5f, Y = -s(a), Z = -s(b);
  }
  if (!rotation.empty()) {
    // Reads nine consecutive floats, so the matrix must be a continuous 3 x 3 CV_32F.
    const cv::Matx33f R(rotation.ptr<float>());
    const cv::Vec3f d = R * cv::Vec3f(X, Y, Z);
    X = d[0], Y = d[1], Z = d[2];
  }
  const float n = static_cast<float>(
      std::sqrt(static_cast<double>(X) * X + static_cast<double>(Y) * Y + static_cast<double>(Z) * Z));
  float lon = static_cast<float>(std::atan2(-Y / n, X / n) / (2.0 * 3.141592653589793));
  // atan2 covers minus half a turn to half a turn; the shift moves negative longitudes to the
  // upper half of the map, for example -0.25 to 0.75.
  if (lon < 0) lon += 1.0f;
  const float lat = static_cast<float>(std::acos(Z / n) / 3.141592653589793);
  outX = static_cast<float>(width) * lon;
  outY = static_cast<float>(height - 1) * lat;
}

int TemplateBlenderImpl::alphaBlend3d(std::vector<cv::Mat>& images, cv::Mat& out, const cv::Mat& fisheyeMap,
                                      const cv::Mat& alphaMap, const cv::Mat&, const cv::Mat&,
                                      const cv::Mat& rotation, int W, int H, int N, int layout) {
  std::vector<cv::Mat> alphas, maps;
  // The per-lens matrices are views into the shared atlases, cut by lensRects_, so no pixels are
  // copied. images is indexed by the same k and needs an entry for each map.
  for (int k = 0; k < N && k < 2 && static_cast<size_t>(k) < lensRects_.size(); ++k) {
    alphas.push_back(alphaMap(lensRects_[k]));
    maps.push_back(fisheyeMap(lensRects_[k]));
  }
  switch (out.type()) {
    case CV_8UC1:
      stackedRows<uchar, 1>(*this, images, out, alphas, maps, rotation, W, H, layout);
      break;
    case CV_8UC2:
      stackedRows<uchar, 2>(*this, images, out, alphas, maps, rotation, W, H, layout);
      break;
    case CV_8UC3:
      stackedRows<uchar, 3>(*this, images, out, alphas, maps, rotation, W, H, layout);
      break;
    case CV_16UC1:
      stackedRows<ushort, 1>(*this, images, out, alphas, maps, rotation, W, H, layout);
      break;
    default:
      return unsupportedOutput();
  }
  return 0;
}

int TemplateBlenderImpl::alphaBlend3d_PanoLeftRight(std::vector<cv::Mat>& images, cv::Mat& out,
                                                    const cv::Mat& weightMap,
                                                    const cv::Mat& fisheyeMap, const cv::Mat&,
                                                    const cv::Mat& rotation, int W, int H, int N,
                                                    int fill, int layout) {
  std::vector<cv::Mat> maps;
  for (int k = 0; k < N && static_cast<size_t>(k) < lensRects_.size(); ++k) {
    maps.push_back(fisheyeMap(lensRects_[k]));
  }
  const int lenses = static_cast<int>(maps.size());
  switch (out.type()) {
    case CV_8UC1:
      panoRows<uchar, 1, true>(*this, images, out, weightMap, maps, rotation, W, H, lenses, fill, layout);
      break;
    case CV_8UC2:
      panoRows<uchar, 2, true>(*this, images, out, weightMap, maps, rotation, W, H, lenses, fill, layout);
      break;
    case CV_8UC3:
      panoRows<uchar, 3, true>(*this, images, out, weightMap, maps, rotation, W, H, lenses, fill, layout);
      break;
    case CV_16UC1:
      // The single-channel 16-bit output is the one type copied without the fade; weightMap and
      // fill have no effect on it.
      panoRows<ushort, 1, false>(*this, images, out, weightMap, maps, rotation, W, H, lenses, fill, layout);
      break;
    case CV_16UC3:
      panoRows<ushort, 3, true>(*this, images, out, weightMap, maps, rotation, W, H, lenses, fill, layout);
      break;
    default:
      return unsupportedOutput();
  }
  return 0;
}

int TemplateBlenderImpl::alphaCubeBlendLogo(std::vector<cv::Mat>& images, cv::Mat& out,
                                            const cv::Mat& fisheyeMap,
                                            const cv::Mat& templateAlpha, const cv::Mat&,
                                            const cv::Mat&, const cv::Mat& rotation,
                                            const cv::Mat& logo, const cv::Mat& logoAlpha, int W,
                                            int H, int N) {
  std::vector<cv::Mat> alphas, maps;
  for (int k = 0; k < N && static_cast<size_t>(k) < lensRects_.size(); ++k) {
    alphas.push_back(templateAlpha(lensRects_[k]));
    maps.push_back(fisheyeMap(lensRects_[k]));
  }
  const int lenses = static_cast<int>(maps.size());
  switch (out.type()) {
    case CV_8UC1:
      // The logo is read as 8-bit pixels with as many channels as the output, so a CV_8UC3 output
      // needs a three-channel logo. Its values enter the mix unscaled, which fits the 8-bit
      // outputs accepted here.
      cubeRows<uchar, 1, 2>(*this, images, out, alphas, maps, rotation, logo, logoAlpha, W, H, lenses);
      break;
    case CV_8UC2:
      cubeRows<uchar, 2, 2>(*this, images, out, alphas, maps, rotation, logo, logoAlpha, W, H, lenses);
      break;
    case CV_8UC3:
      cubeRows<uchar, 3, 2>(*this, images, out, alphas, maps, rotation, logo, logoAlpha, W, H, lenses);
      break;
    default:
      return unsupportedOutput();
  }
  return 0;
}

}  // namespace cvn::stitcher
