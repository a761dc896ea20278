/*
 * Turns sphere images by a quarter turn, converts images between disc and polar layout, and builds
 * the masks and spans that go with them. The conversions work backwards: for each target pixel
 * they compute the source position and hand it to a sampler. In the polar layout, columns are
 * angles and rows are radii, with the disc's centre in row 0; discAngle and polarColumnAngle must
 * agree on this for the two directions to undo each other. Most functions write into images the
 * caller has already allocated.
 */
#include "ColorAdjustment/sphere_polar_utils.h"

#include <cmath>

#include "ColorAdjustment/bilinear_sample.h"
#include "ColorAdjustment/seam_finder.h"
#include "lens_offset/rotation.h"

namespace cvn {
namespace {

constexpr float kTwoPiF = 6.2831855f;
constexpr double kPi = 3.141592653589793;

// Angle of a disc pixel, from the downward direction towards -x, in [0, 2 pi).
float discAngle(float dx, float dy) {
  // Straight down gives 0, left pi/2, up pi and right 3 pi/2.
  const float phi = std::atan2(-dx, dy);
  return phi < 0 ? static_cast<float>(static_cast<double>(phi) + 2 * kPi) : phi;
}

// Falls from 2 pi at column 0, which makes it the counterpart of discAngle: for W = 360, column 90
// gives 3 pi/2, whose sine of -1 points left, and discAngle maps left back to column 90.
float polarColumnAngle(int j, int W) { return static_cast<float>(2 * kPi - 2 * kPi * j / W); }

cv::Matx33f rotationY(float degrees) {
  cv::Matx33f R = cv::Matx33f::eye();
  RotationMatrixY(degrees, R);
  return R;
}

// Reads from a copy because the image is overwritten while later pixels still need its old values.
template <typename Sample>
void rotateSphereImage(cv::Mat& image, const cv::Mat& sphereMap, const cv::Matx33f& R, Sample sample) {
  const cv::Mat copy = image.clone();
  const cv::Mat r(R);
  for (int i = 0; i < image.rows; ++i) {
    for (int j = 0; j < image.cols; ++j) {
      float x = static_cast<float>(j), y = static_cast<float>(i);
      rotateSpherePoint(x, y, r, sphereMap, image.cols, image.rows);
      sample(copy, x, y, i, j);
    }
  }
}

}  // namespace

// Replaces x and y by the position their direction has after rotation by R. The input indexes the
// sphere map, while the result is scaled to W and H, so rotating a whole image relies on it having
// the map's size. R is read as nine consecutive floats.
void rotateSpherePoint(float& x, float& y, const cv::Mat& R, const cv::Mat& sphereMap, int W, int H) {
  cv::Vec3f v(0, 0, 0);
  stitcher::bilinearSample32FC3WrapX(sphereMap, cv::Vec2f(x, y), v, 3);
  const cv::Matx33f m(R.ptr<float>());
  const cv::Vec3f u = m * v;
  const float g = std::sqrt(u.dot(u));
  const float t = std::fmod(std::atan2(u[1] / g, u[0] / g) + kTwoPiF, kTwoPiF);
  x = (kTwoPiF - t) / kTwoPiF * static_cast<float>(W);
  y = static_cast<float>(std::acos(u[2] / g) / kPi * (H - 1));
}

void rotateSphereImage32FC1(cv::Mat& image, const cv::Mat& sphereMap) {
  rotateSphereImage(image, sphereMap, rotationY(90.0f), [&](const cv::Mat& copy, float x, float y, int i, int j) {
    // Starts from the current pixel, so the old value remains if the sampler writes nothing.
    cv::Vec<float, 1> out(image.at<float>(i, j));
    stitcher::bilinearSample32FC1WrapY(copy, cv::Vec2f(x, y), out, 1);
    image.at<float>(i, j) = out[0];
  });
}

// Uses the inverse of the rotation in the float variants, so it turns a mask back from their
// frame, up to resampling.
void rotateSphereImage8UC1(cv::Mat& image, const cv::Mat& sphereMap) {
  rotateSphereImage(image, sphereMap, rotationY(90.0f).inv(cv::DECOMP_LU),
                    [&](const cv::Mat& copy, float x, float y, int i, int j) {
                      SampleMax2x2(copy, cv::Point2f(x, y), image.at<uchar>(i, j));
                    });
}

void rotateSphereImage32FC2(cv::Mat& image, const cv::Mat& sphereMap) {
  rotateSphereImage(image, sphereMap, rotationY(90.0f), [&](const cv::Mat& copy, float x, float y, int i, int j) {
    cv::Vec2f out = image.at<cv::Vec2f>(i, j);
    stitcher::bilinearSample32FC2WrapY(copy, cv::Vec2f(x, y), out, 2);
    image.at<cv::Vec2f>(i, j) = out;
  });
}

// Stores for each disc pixel its polar position. The map must be an allocated CV_32FC2 image and
// is treated as square, since its width gives the centre on both axes. With 101 columns the centre
// is 50: the bottom middle pixel maps to column 0 and row H - 1, the left middle one to column W /
// 4.
void makeDiscToPolarMap(cv::Mat& map, int W, int H) {
  map = cv::Scalar::all(0);
  const int N = map.cols;
  const float c = static_cast<float>(N - 1) / 2.0f;
  for (int i = 0; i < map.rows; ++i) {
    for (int j = 0; j < N; ++j) {
      const float dx = static_cast<float>(j) - c, dy = static_cast<float>(i) - c;
      const float rho = std::sqrt(dx * dx + dy * dy);
      // Pixels outside the circle keep (0, 0), a point the remaps in remap_bilinear.cpp skip.
      if (rho > c) continue;
      map.at<cv::Vec2f>(i, j) = cv::Vec2f(static_cast<float>(discAngle(dx, dy) / (2 * kPi) * W),
                                          rho / c * static_cast<float>(H - 1));
    }
  }
}

// Reverse of makeDiscToPolarMap for a disc A wide and B high, with the radius taken from the
// width. For A = B = 101 and W = 360, column 90 of the last row gives (0, 50), the left edge.
void makePolarToDiscMap(cv::Mat& map, int A, int B) {
  map = cv::Scalar::all(0);
  const int H = map.rows, W = map.cols;
  const float d = static_cast<float>(A - 1) / 2.0f;
  for (int i = 0; i < H; ++i) {
    // A single row means the centre only and would otherwise divide by zero.
    const float r = H > 1 ? static_cast<float>(i) * d / static_cast<float>(H - 1) : 0.0f;
    for (int j = 0; j < W; ++j) {
      const float theta = polarColumnAngle(j, W);
      map.at<cv::Vec2f>(i, j) =
          cv::Vec2f(std::sin(theta) * r + d, std::cos(theta) * r + static_cast<float>(B - 1) / 2.0f);
    }
  }
}

namespace {

// Allocates a square disc with the polar image's width as its side. Pixels farther out than the
// radius stay zero, and a pixel at exactly that radius reads the last polar row.
template <typename T, int N, typename Sample>
void polarToDisc(const cv::Mat& polar, cv::Mat& disc, float radius, Sample sample) {
  const int W = polar.cols, H = polar.rows;
  disc = cv::Mat::zeros(W, W, polar.type());
  const float c = static_cast<float>(W - 1) / 2.0f;
  for (int i = 0; i < W; ++i) {
    for (int j = 0; j < W; ++j) {
      const float dx = static_cast<float>(j) - c, dy = static_cast<float>(i) - c;
      const float rho = std::sqrt(dx * dx + dy * dy);
      if (rho > radius) continue;
      const cv::Vec2f p(static_cast<float>(discAngle(dx, dy) / (2 * kPi) * W), rho / radius * static_cast<float>(H - 1));
      cv::Vec<T, N> out = disc.at<cv::Vec<T, N>>(i, j);
      sample(polar, p, out, N);
      disc.at<cv::Vec<T, N>>(i, j) = out;
    }
  }
}

// The last row uses radius A / 2, half a pixel beyond the outermost pixel centres: for A = 100 the
// x positions there run from -0.5 to 99.5. makePolarToDiscMap ends at (A - 1) / 2 instead.
template <typename Sample>
void discToPolar(const cv::Mat& disc, cv::Mat& polar, Sample sample) {
  const int A = disc.cols, H = polar.rows, W = polar.cols;
  const float e = static_cast<float>(A - 1) / 2.0f;
  for (int i = 0; i < H; ++i) {
    const float r = H > 1 ? static_cast<float>(A) / 2.0f * static_cast<float>(i) / static_cast<float>(H - 1) : 0.0f;
    for (int j = 0; j < W; ++j) {
      const float theta = polarColumnAngle(j, W);
      sample(cv::Vec2f(std::sin(theta) * r + e, std::cos(theta) * r + e), i, j);
    }
  }
}

}  // namespace

void polarToDisc32FC2(const cv::Mat& polar, cv::Mat& disc) {
  polarToDisc<float, 2>(polar, disc, static_cast<float>(polar.cols - 1) / 2.0f, stitcher::bilinearSample32FC2Pixel);
}

void polarToDisc32FC1(const cv::Mat& polar, cv::Mat& disc) {
  polarToDisc<float, 1>(polar, disc, static_cast<float>(polar.cols) / 2.0f, stitcher::bilinearSample32FC1Pixel);
}

void discToPolar32FC1(const cv::Mat& disc, cv::Mat& polar) {
  discToPolar(disc, polar, [&](const cv::Vec2f& p, int i, int j) {
    cv::Vec<float, 1> out(polar.at<float>(i, j));
    stitcher::bilinearSample32FC1Pixel(disc, p, out, 1);
    polar.at<float>(i, j) = out[0];
  });
}

void discToPolar8UC1(const cv::Mat& disc, cv::Mat& polar) {
  discToPolar(disc, polar,
              [&](const cv::Vec2f& p, int i, int j) { SampleMax2x2(disc, cv::Point2f(p[0], p[1]), polar.at<uchar>(i, j)); });
}

// The limit of N / 2 takes in edge pixels but not corners: for N = 4 the centre is 1.5, so pixel
// (0, 1) at distance 1.58 is set and (0, 0) at 2.12 is not.
void makeDiscMask(cv::Mat& mask) {
  mask = cv::Scalar::all(0);
  const int N = mask.cols;
  const float c = static_cast<float>(N - 1) / 2.0f, limit = static_cast<float>(N) / 2.0f;
  for (int i = 0; i < mask.rows; ++i) {
    for (int j = 0; j < N; ++j) {
      const float dx = static_cast<float>(j) - c, dy = static_cast<float>(i) - c;
      if (std::sqrt(dx * dx + dy * dy) <= limit) mask.at<uchar>(i, j) = 255;
    }
  }
}

void fillMask(cv::Mat& mask) {
  mask = cv::Scalar::all(0);
  // Going row by row also handles a view whose rows are not contiguous in memory.
  for (int i = 0; i < mask.rows; ++i) std::fill(mask.ptr<uchar>(i), mask.ptr<uchar>(i) + mask.cols, uchar(255));
}

// Uses the same limit as SeamFinder::thresholdAlpha, so both select the same pixels.
cv::Mat alphaToMask(const cv::Mat& image) {
  cv::Mat mask = cv::Mat::zeros(image.size(), CV_8UC1);
  for (int i = 0; i < image.rows; ++i) {
    const float* a = image.ptr<float>(i);
    uchar* m = mask.ptr<uchar>(i);
    for (int j = 0; j < image.cols; ++j) {
      if (static_cast<double>(a[j]) > 0.2) m[j] = 255;
    }
  }
  return mask;
}

// Keeps the first run of set pixels that begins after an unset one, and trims its last pixel. With
// start = 0, the row 1 0 1 1 1 0 0 becomes 0 0 1 1 0 0 0 and start becomes 1, the column before
// the run. A run already under way at the first scanned column has no rising edge and is cleared.
void keepFirstRun(cv::Mat& mask, int& start) {
  const int s0 = start;
  for (int i = 0; i < mask.rows; ++i) {
    uchar* row = mask.ptr<uchar>(i);
    // start may have been moved by an earlier row, while the scan below begins at the value passed
    // in.
    for (int k = 0; k < start && k < mask.cols; ++k) row[k] = 0;
    int state = 0;
    // Ends at the second to last column because each step also reads the next one.
    for (int k = std::max(s0, 0); k <= mask.cols - 2; ++k) {
      if (state == 0) {
        if (row[k] || !row[k + 1]) {
          row[k] = 0;
        } else {
          start = k;
          state = 1;
        }
      } else if (state == 1) {
        if (row[k] && !row[k + 1]) {
          row[k] = 0;
          state = -1;
        }
      } else {
        row[k] = 0;
      }
    }
  }
}

// Finds the columns holding positive values, judging by row 0 alone, and returns them at full
// height. Gaps inside the span are included. An empty image or a row without positive values gives
// x = -1 and width 0.
cv::Rect positiveSpan(cv::Mat image) {
  const int W = image.cols, H = image.rows;
  int start = -1, end = -1;
  if (W == 0 || H == 0) return cv::Rect(start, 0, 0, H);
  const float* row = image.ptr<float>(0);
  // Positive at both ends means the run wraps around. With W = 10 and columns 8, 9, 0, 1 and 2
  // positive, start is 7, the last column that is not positive, and end is 13. The width is 6, so
  // the rectangle reaches past W and its columns must be taken modulo W.
  if (row[0] > 0 && row[W - 1] > 0) {
    for (int k = 0; k < W; ++k) {
      if (start < 0) {
        if (row[k] > 0) {
          end = W + k + 1;
        } else {
          start = k;
        }
      } else if (!(row[k] > 0)) {
        start = k;
      }
    }
  } else {
    for (int k = 0; k < W; ++k) {
      if (start < 0) {
        if (row[k] > 0) start = k;
      } else if (row[k] > 0) {
        end = k + 1;
      }
    }
  }
  return cv::Rect(start, 0, end - start, H);
}

// sizeImage supplies only the dimensions; weights must already be a float image at least that
// large.
void SeamFinder::maskToWeights(cv::Mat sizeImage, cv::Mat& weights, const cv::Mat& mask) {
  for (int i = 0; i < sizeImage.rows; ++i) {
    for (int j = 0; j < sizeImage.cols; ++j) weights.at<float>(i, j) = mask.at<uchar>(i, j) ? 1.0f : 0.0f;
  }
}

}  // namespace cvn
