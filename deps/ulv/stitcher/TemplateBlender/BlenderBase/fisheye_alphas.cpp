// Fisheye-space alphas: template positions of a grid over each lens's
// fisheye half, the template alphas resampled through them, and the blend
// kernel that weights each lens by its fisheye alpha.
#include <cmath>

#include "ColorAdjustment/bilinear_sample.h"
#include "TemplateBlender/BlenderBase/blend_rows.h"
#include "TemplateBlender/BlenderBase/template_blender_impl.h"
#include "TemplateBlender/BlenderBase/unwrap_sampler.h"
#include "TemplateBlender/stitch_rotation.h"
#include "Util/lens_defaults.h"
#include "Util/quartic.h"
#include "llog/llog.h"

namespace cvn::stitcher {
namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

// Fourth-degree polynomial with the constant term first; the coefficient list must hold at least
// five values. calcSpherePositionMap passes half the field of view in degrees to get the model
// radius at the rim of the image circle.
double evalLensPolynomial(double x, int type) {
  const std::vector<double> c = olmrender::GetDefaultDistortionByLensType(type);
  return c[0] + c[1] * x + c[2] * x * x + c[3] * x * x * x + c[4] * x * x * x * x;
}

// Bilinear sample of a map of positions, which may itself hold invalid entries and values that
// jump at a seam. A negative position or a neighbourhood without usable weight gives the invalid
// pair; an empty map leaves out as it was, so the caller must set it beforehand.
void bilinearSample32FC2Unwrap(const cv::Mat& map, const float pos[2], float out[2],
                               const float invalid[2], const float range[2], const float half[2],
                               bool wrapX, bool wrapY, bool skipInvalid, bool unwrap) {
  if (pos[0] < 0.0f || pos[1] < 0.0f) {
    out[0] = invalid[0], out[1] = invalid[1];
    return;
  }
  const int cols = map.cols, rows = map.rows;
  if (cols == 0 || rows == 0) return;
  float x = std::min(pos[0], static_cast<float>(cols - 1));
  float y = std::min(pos[1], static_cast<float>(rows - 1));
  // Wrapping replaces the clamp: a position between the last column and cols keeps its fraction
  // and blends with column 0, while one at or past cols is folded back by fmod.
  if (wrapX) x = pos[0] < cols ? pos[0] : std::fmod(pos[0], static_cast<float>(cols));
  if (wrapY) y = pos[1] < rows ? pos[1] : std::fmod(pos[1], static_cast<float>(rows));
  const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  int x1 = x0 + 1, y1 = y0 + 1;
  if (wrapX && x1 >= cols) x1 -= cols;
  if (wrapY && y1 >= rows) y1 -= rows;
  // Without wrapping, the neighbour past the edge becomes the edge sample itself.
  x1 = std::min(x1, cols - 1);
  y1 = std::min(y1, rows - 1);
  const float fx = x - x0, fy = y - y0;
  cv::Vec2f s[4] = {map.at<cv::Vec2f>(y0, x0), map.at<cv::Vec2f>(y0, x1),
                    map.at<cv::Vec2f>(y1, x0), map.at<cv::Vec2f>(y1, x1)};
  float w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
  if (skipInvalid) {
    for (int i = 0; i < 4; ++i) {
      // Exact comparison works because calcSpherePositionMap stores the marker as the constant
      // pair -1, -1 and never as a computed value.
      if (s[i][0] == invalid[0] && s[i][1] == invalid[1]) w[i] = 0.0f;
    }
  }
  if (unwrap) {
    for (int i = 0; i < 4; ++i) {
      for (int j = i; j < 4; ++j) {
        for (int c = 0; c < 2; ++c) {
          // Values further apart than half the range are taken to lie on both sides of the seam,
          // and the smaller is raised by one range. With range 100, samples 98 and 2 at equal
          // weight become 98 and 102 and give 100, not 50; the result may therefore exceed the
          // range.
          if (std::fabs(s[i][c] - s[j][c]) > half[c]) {
            (s[i][c] < s[j][c] ? s[i][c] : s[j][c]) += range[c];
          }
        }
      }
    }
  }
  // Dividing by the remaining weight makes up for skipped samples: with two of four equal weights
  // dropped the sum is 0.5, and the other two count half each.
  const float sum = w[0] + w[1] + w[2] + w[3];
  if (sum == 0.0f) {
    out[0] = invalid[0], out[1] = invalid[1];
    return;
  }
  for (int c = 0; c < 2; ++c) {
    out[c] = (w[0] * s[0][c] + w[1] * s[1][c] + w[2] * s[2][c] + w[3] * s[3][c]) / sum;
  }
}

// Runs the lens model backwards for each cell of a grid over lens k's half of the frame: pixel
// offset, radius, angle from the axis, ray, template position. Cells outside the image circle or
// the field of view hold -1, -1.
void TemplateBlenderImpl::calcSpherePositionMap(cv::Mat& map, float fov, int width, int height,
                                                int k) const {
  if (fov == -1.0f) fov = fovs_[k];
  const float limit = static_cast<float>(std::min(fov, fovs_[k]) * kPi / 180.0);
  // A map of the right size and type is filled in place. calcFisheyeAlphav depends on this, since
  // it passes a row range of a larger matrix and a new allocation would leave that matrix
  // unfilled.
  if (map.cols != width || map.rows != height || map.type() != CV_32FC2) {
    map = cv::Mat::zeros(height, width, CV_32FC2);
  }
  const cv::Matx33f R = lensRotation(rotationsA_[k], rotationsB_[k], rotationsC_[k], k == 0).t();
  const int type = lensTypes_[k];
  const float halfW = static_cast<float>(imageWidths_[k] / 2);
  const float imgH = static_cast<float>(imageHeights_[k]);
  const float rMax = static_cast<float>(evalLensPolynomial(fovs_[k] * 0.5, type));
  // The centre of lens 1 is stored in whole-frame columns, so the first half is taken off.
  const float cx = k == 1 ? circleCenterX_[k] - halfW : circleCenterX_[k];
  const std::vector<double> coeff = olmrender::GetDefaultDistortionByLensType(type);
  const double maxAngle = olmrender::GetDefaultFovByLensType(type & 0xff) * 0.5;
  const int W = mapWidth_, H = mapHeight_;
  for (int i = 0; i < height; ++i) {
    cv::Vec2f* row = map.ptr<cv::Vec2f>(i);
    for (int j = 0; j < width; ++j) {
      const float dy = i * imgH / height - circleCenterY_[k];
      const float dx = j * halfW / width - cx;
      const float rho = std::sqrt(dx * dx + dy * dy);
      row[j] = cv::Vec2f(-1.0f, -1.0f);
      if (rho > circleRadius_[k]) continue;
      // Rescales pixels to model units so that the circle's rim matches the polynomial at half the
      // field of view.
      const float rhoN = rho * rMax / circleRadius_[k];
      // Moving the radius into the constant term turns P(angle) = radius into a root search; the
      // root is in degrees.
      const double c[5] = {coeff[0] - rhoN, coeff[1], coeff[2], coeff[3], coeff[4]};
      const double root = olmrender::SolveQuarticInRange(c, 0.0, maxAngle);
      const float theta = static_cast<float>(root * kPi / 180.0);
      // The solver answers -1 when no root lies in the range (within 1e-4).
      if (root < -1e-4 || theta >= limit * 0.5f) continue;
      const float psi = std::atan2(dy, dx);
      const cv::Vec3f v = R * cv::Vec3f(std::cos(psi) * std::sin(theta),
                                        std::sin(psi) * std::sin(theta), std::cos(theta));
      const float n = std::sqrt(v.dot(v));
      const float polar = std::acos(v[2] / n);
      float az = std::atan2(v[1] / n, v[0] / n);
      if (az < 0.0f) az += static_cast<float>(2 * kPi);
      float s = static_cast<float>((2 * kPi - az) / kPi * 0.5);
      // Lens 0 straddles the template seam, so its lower half is moved up by one turn to keep its
      // positions continuous: 0.1 becomes 1.1, a column past W.
      if (k == 0 && s < 0.5f) s += 1.0f;
      row[j] = cv::Vec2f(W * s, static_cast<float>((H - 1) * polar / kPi));
    }
  }
}

// Fills out with the template alpha found at each fisheye pixel's position. Pixels without a valid
// position keep their earlier value, or the fill of a fresh matrix: one for a three-channel alpha,
// zero otherwise.
void TemplateBlenderImpl::warpTemplateToFisheye(const cv::Mat& alpha, const cv::Mat& positions,
                                                cv::Mat& out, int width, int height) const {
  const int ch = alpha.channels();
  if (out.cols != width || out.rows != height) {
    out = ch == 3 ? cv::Mat::ones(height, width, CV_32F) : cv::Mat::zeros(height, width, CV_32F);
  }
  // The column ratio serves the rows too, so out needs the same aspect as the position grid; 800
  // grid columns over 400 output columns give a step of 2 both ways.
  const float scale = static_cast<float>(positions.cols) / static_cast<float>(out.cols);
  const float invalid[2] = {-1.0f, -1.0f};
  const float range[2] = {static_cast<float>(mapWidth_), static_cast<float>(mapHeight_)};
  const float half[2] = {static_cast<float>(mapWidth_ / 2), static_cast<float>(mapHeight_ / 2)};
  for (int i = 0; i < out.rows; ++i) {
    float* row = out.ptr<float>(i);
    for (int j = 0; j < out.cols; ++j) {
      const float pos[2] = {j * scale, i * scale};
      float p[2] = {0.0f, 0.0f};
      // The grid covers one lens half and does not wrap, but the positions stored in it do, hence
      // no wrapping and unwrap on.
      bilinearSample32FC2Unwrap(positions, pos, p, invalid, range, half, false, false, true, true);
      // Written as a negation so that NaN is dropped along with the -1 marker.
      if (!(p[0] >= 0.0f && p[1] >= 0.0f)) continue;
      if (ch == 3) {
        cv::Vec3f v(0, 0, 0);
        bilinearSample32FC3WrapX(alpha, cv::Vec2f(p[0], p[1]), v, 3);
        row[j] = v[0];
      } else if (ch == 1) {
        cv::Vec<float, 1> v(0.0f);
        bilinearSample32FC1WrapX(alpha, cv::Vec2f(p[0], p[1]), v, 1);
        row[j] = v[0];
      }
    }
  }
}

// Needs both template alphas to be there already; otherwise it returns with alphas and mask
// untouched.
void TemplateBlenderImpl::calcFisheyeAlphav(std::vector<cv::Mat>& alphas, cv::Mat& mask,
                                            int32_t width, int32_t height) {
  if (lensCount_ != 2 || fovs_.size() != 2 || leftAlpha_.empty() || rightAlpha_.empty()) return;
  alphas.resize(2);
  // The position grids are computed once and reused while the member is non-empty, so a change of
  // lens values takes effect here only after it has been emptied. Lens 0 fills rows 0 to 799, lens
  // 1 rows 800 to 1599.
  if (smallFisheyeToSphereMaps_.empty()) {
    smallFisheyeToSphereMaps_.create(1600, 800, CV_32FC2);
    for (int k = 0; k < 2; ++k) {
      cv::Mat half = smallFisheyeToSphereMaps_.rowRange(k * 800, (k + 1) * 800);
      calcSpherePositionMap(half, -1.0f, 800, 800, k);
    }
  }
  const int rows = smallFisheyeToSphereMaps_.rows;
  warpTemplateToFisheye(leftAlpha_, smallFisheyeToSphereMaps_.rowRange(0, rows / 2), alphas[0],
                        width, height);
  warpTemplateToFisheye(rightAlpha_, smallFisheyeToSphereMaps_.rowRange(rows / 2, rows),
                        alphas[1], width, height);
  cv::Mat g = cv::Mat::zeros(mapHeight_, mapWidth_, CV_32F);
  cv::Mat rotation;
  calcStitchRotation(offsetStr_, rotation);
  calcTemplateAlpha(g, rotation, fovs_[0] - 185.0f, 1, true, true);
  // The two weights add up to one at every template point, so the mask is built from a pair that
  // leaves no point without a lens.
  cv::Mat complement = 1.0 - g;
  calcLensMask({g, complement}, mask);
}

// Weighted mean of the lens images at each output pixel. Only the emptiness of rotation is read
// here; the turn itself comes from rotateSpherePoint. A cancelled run also returns 0.
int TemplateBlenderImpl::alphaBlendWithFishAlpha(std::vector<cv::Mat>& images, cv::Mat& out,
                                                 const cv::Mat& fisheyeMap,
                                                 const std::vector<cv::Mat>& fisheyeAlphas,
                                                 const cv::Mat& lensMask, const cv::Mat&,
                                                 const cv::Mat& rotation, int W, int H, int N) {
  if (out.type() != CV_8UC3) {
    LLOG(VERBOSE) << "ulv: not supported outImage type!";
    return -1;
  }
  std::vector<cv::Mat> maps;
  for (int k = 0; k < N && static_cast<size_t>(k) < lensRects_.size(); ++k) {
    maps.push_back(fisheyeMap(lensRects_[k]));
  }
  const int lenses = std::min<int>(static_cast<int>(maps.size()), static_cast<int>(fisheyeAlphas.size()));
  const int separate = separateLensImages_;
  blendrows::forEachOutputPixel(
      out, W, H, !rotation.empty(), cancel_, [&](float& x, float& y) { rotateSpherePoint(x, y); },
      [&](float tx, float ty, int y, int x) {
        const uchar bits = blendrows::lensBits(lensMask, tx, ty);
        bool fallback = false;
        float s = 0.0f, acc[3] = {0, 0, 0};
        // One mask byte has a bit for eight lenses at most.
        for (int k = 0; k < lenses && k < 8; ++k) {
          if (!(bits & (1u << k)) && !fallback) continue;
          cv::Vec2f uv(0.0f, 0.0f);
          bilinearSample32FC2WrapX(maps[k], cv::Vec2f(tx, ty), uv, 2);
          float weight = 1.0f;
          if (!fallback) {
            cv::Vec<float, 1> a(0.0f);
            // Only the alpha lookup folds u into the lens half; the image below is sampled at the
            // unfolded position.
            bilinearSample32FC1(fisheyeAlphas[k], cv::Vec2f(blendrows::foldU(uv[0], separate), uv[1]), a, 1);
            if (!(a[0] > 0.0f)) {
              // Once lens 0 is marked in the mask but has no alpha here, later lenses are taken at
              // weight 1 whatever their bit or alpha, so with two lenses the pixel comes from lens
              // 1 alone.
              if (k == 0) fallback = true;
              continue;
            }
            weight = a[0];
          }
          cv::Vec3b p(0, 0, 0);
          bilinearSample8UC3(images[k], uv, p, 3);
          s += weight;
          for (int c = 0; c < 3; ++c) acc[c] += p[c] * weight;
        }
        // No contribution leaves the sums at zero, and dividing by 1 then stores black instead of
        // NaN. Otherwise values 100 and 40 at weights 0.25 and 0.5 give 45 / 0.75 = 60.
        if (!(s > 0.0f)) s = 1.0f;
        cv::Vec3b& o = out.ptr<cv::Vec3b>(y)[x];
        for (int c = 0; c < 3; ++c) o[c] = blendrows::truncated<uchar>(acc[c] / s);
      });
  return 0;
}

}  // namespace cvn::stitcher
