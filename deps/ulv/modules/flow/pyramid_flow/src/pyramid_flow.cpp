/*
 * Estimates dense motion between two images by coarse-to-fine matching. computeFlow halves both
 * images, builds their levels with makeLevels and walks from the smallest level up, handing one
 * flow field W from level to level. solveLevel seeds W by patch search when it is empty, then
 * refines it in place with a forward and a backward sweep that share the cost in matchCost.
 * Vectors are in pixels of their own level, so each change of size goes with a rescaling of the
 * vectors. With a mask, unchanged pixels are pulled towards the flow the caller passed in.
 */
#include "pyramid_flow/pyramid_flow.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace ulv::flow {

namespace {
// The inverse of the 0.9 reduction in makeLevels, so the two must change together: a vector of 9
// pixels becomes 10 on the next finer level.
constexpr float kFlowScale = 1.1111111640930176f;
struct Window {
  int x, y, width, height;
};
// Gives the offsets seedFlow tries around a pixel, as top-left corner and size. Hint 3 covers dx
// from -5 to 0 and dy from -1 to 1, hint 5 covers -5 to 4 on both axes. An unlisted hint has an
// empty window, which leaves the seed at zero motion.
Window windowOf(int hint) {
  switch (hint) {
    case 1: return {0, -1, 6, 3};
    case 2: return {-1, 0, 3, 6};
    case 3: return {-5, -1, 6, 3};
    case 4: return {-1, -5, 3, 6};
    case 5: return {-5, -5, 10, 10};
    default: return {0, 0, 0, 0};
  }
}
}  // namespace

// Level 0 is a header on the caller's pixels, not a copy. Sides are rounded to nearest, and a
// level is added only while both exceed 24: 30 x 50 gives 27 x 45, and the next height would be
// 24, so there are two levels.
std::vector<cv::Mat> PyramidFlow::makeLevels(const cv::Mat& image) const {
  std::vector<cv::Mat> levels{image};
  while (levels.size() < 1000) {
    const cv::Mat& last = levels.back();
    const int rows = static_cast<int>(last.rows * 0.9f + 0.5f);
    const int cols = static_cast<int>(last.cols * 0.9f + 0.5f);
    if (rows <= 24 || cols <= 24) break;
    cv::Mat next;
    cv::resize(last, next, cv::Size(cols, rows), 0, 0, cv::INTER_LINEAR);
    // push_back can reallocate the vector, so the reference last must not be used after this.
    levels.push_back(next);
  }
  return levels;
}

float PyramidFlow::sampleBilinear(const cv::Mat& image, float x, float y) {
  const float maxX = static_cast<float>(image.cols - 1), maxY = static_cast<float>(image.rows - 1);
  // NaN fails the comparison and becomes 0 too, which keeps the integer conversion below within
  // the image.
  x = x > 0 ? std::min(x, maxX) : 0.0f;
  y = y > 0 ? std::min(y, maxY) : 0.0f;
  const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  const int x1 = std::min(x0 + 1, image.cols - 1), y1 = std::min(y0 + 1, image.rows - 1);
  const float u = x - x0, v = y - y0;
  const float* r0 = image.ptr<float>(y0);
  const float* r1 = image.ptr<float>(y1);
  return (1 - u) * (1 - v) * r0[x0] + u * (1 - v) * r0[x1] + (1 - u) * v * r1[x0] + u * v * r1[x1];
}

// Mean absolute difference over a 5 x 5 patch. Pixels outside A are skipped and those outside B
// repeat its border, so a corner of A averages 9 samples; count stays above zero as long as (x, y)
// lies in A.
float PyramidFlow::patchDifference(const cv::Mat& A, int x, int y, const cv::Mat& B, int bx,
                                   int by) {
  float sum = 0;
  int count = 0;
  for (int i = -2; i <= 2; ++i)
    for (int j = -2; j <= 2; ++j) {
      const int ax = x + j, ay = y + i;
      if (ax < 0 || ay < 0 || ax >= A.cols || ay >= A.rows) continue;
      const int xc = std::clamp(bx + j, 0, B.cols - 1), yc = std::clamp(by + i, 0, B.rows - 1);
      sum += std::fabs(A.at<float>(ay, ax) - B.at<float>(yc, xc));
      ++count;
    }
  // The mean grows with the displacement: a candidate 5 pixels away costs twice its plain
  // difference.
  const double dist = std::sqrt(static_cast<double>((bx - x) * (bx - x) + (by - y) * (by - y)));
  return (1.0f + static_cast<float>(dist) / 5.0f) * (sum / static_cast<float>(count));
}

// Exhaustive search of the hint window on whole pixels. W must already be a CV_32FC2 field of A's
// size, because it is written element by element.
void PyramidFlow::seedFlow(const cv::Mat& A, const cv::Mat& B, cv::Mat& W) const {
  // Brightness normalisation from the float integral images; a black second
  // image has no brightness to match and is used unscaled.
  cv::Mat sumA, sumB;
  cv::integral(A, sumA, CV_32F);
  cv::integral(B, sumB, CV_32F);
  const float totalA = sumA.at<float>(A.rows, A.cols), totalB = sumB.at<float>(B.rows, B.cols);
  const float k = totalB > 0 ? totalA / totalB : 1.0f;
  const cv::Mat Bn = B * k;
  const Window win = windowOf(searchHint);
  for (int y = 0; y < A.rows; ++y)
    for (int x = 0; x < A.cols; ++x) {
      int bestX = x, bestY = y;
      // Zero motion gets a 20 percent discount and ties keep the earlier choice, so noise alone is
      // less likely to start a vector.
      float bestCost = 0.8f * patchDifference(A, x, y, Bn, x, y);
      for (int r = 0; r < win.height; ++r)
        for (int c = 0; c < win.width; ++c) {
          const int cx = x + win.x + c, cy = y + win.y + r;
          if (cx < 0 || cy < 0 || cx >= Bn.cols || cy >= Bn.rows) continue;
          const float cost = patchDifference(A, x, y, Bn, cx, cy);
          if (cost < bestCost) {
            bestCost = cost;
            bestX = cx;
            bestY = cy;
          }
        }
      W.at<cv::Vec2f>(y, x) = cv::Vec2f(static_cast<float>(bestX - x), static_cast<float>(bestY - y));
    }
}

// Cost of moving pixel (x, y) by f: differences in brightness and gradient, distance from the
// reference vector r, and a small penalty on length. Vertical motion is penalised ten times as
// much as horizontal: at width 20, f = (2, 0) adds 0.005 and f = (0, 2) adds 0.05.
float PyramidFlow::matchCost(const cv::Mat& A, const cv::Mat& B, const cv::Mat& Ax,
                             const cv::Mat& Ay, const cv::Mat& Bx, const cv::Mat& By, int x, int y,
                             cv::Vec2f r, cv::Vec2f f) {
  const float sx = x + f[0], sy = y + f[1];
  const float b = sampleBilinear(B, sx, sy);
  const float bx = sampleBilinear(Bx, sx, sy);
  const float by = sampleBilinear(By, sx, sy);
  const float d = A.at<float>(y, x) - b;
  const float gx = Ax.at<float>(y, x) - bx, gy = Ay.at<float>(y, x) - by;
  const float width = static_cast<float>(A.cols);
  return std::sqrt(0.005f * d * d + gx * gx + gy * gy) + 0.001f * static_cast<float>(cv::norm(r - f)) +
         0.5f * std::fabs(f[1]) / width + 0.05f * std::fabs(f[0]) / width;
}

namespace {

// One sweep in the direction dir (1 forward, -1 backward): neighbour and
// prior candidates, then one finite-difference gradient step per pixel.
void sweepLevel(const cv::Mat& A, const cv::Mat& B, const cv::Mat& Ax, const cv::Mat& Ay,
                const cv::Mat& Bx, const cv::Mat& By, cv::Mat& W, const cv::Mat& P,
                const cv::Mat& Wb, int dir) {
  const int rows = W.rows, cols = W.cols;
  const bool forward = dir > 0;
  const bool prior = !P.empty();
  for (int k = 0; k < rows; ++k) {
    const int y = forward ? k : rows - 1 - k;
    for (int m = 0; m < cols; ++m) {
      const int x = forward ? m : cols - 1 - m;
      const cv::Vec2f ref = Wb.at<cv::Vec2f>(y, x);
      // A reference into W: accepted vectors are stored at once, so pixels visited later in the
      // same sweep can take them over.
      cv::Vec2f& f = W.at<cv::Vec2f>(y, x);
      float cost = PyramidFlow::matchCost(A, B, Ax, Ay, Bx, By, x, y, ref, f);
      auto tryCandidate = [&](const cv::Vec2f& c) {
        const float cc = PyramidFlow::matchCost(A, B, Ax, Ay, Bx, By, x, y, ref, c);
        if (cc < cost) {
          cost = cc;
          f = c;
        }
      };
      // The neighbours against the sweep direction, which this sweep has already updated.
      const int nx = x - dir, ny = y - dir;
      const bool hasX = forward ? x > 0 : x < cols - 1;
      const bool hasY = forward ? y > 0 : y < rows - 1;
      if (prior) tryCandidate(P.at<cv::Vec2f>(y, x));
      if (hasX) {
        tryCandidate(W.at<cv::Vec2f>(y, nx));
        if (prior) tryCandidate(P.at<cv::Vec2f>(y, nx));
      }
      if (hasY) {
        tryCandidate(W.at<cv::Vec2f>(ny, x));
        if (prior) tryCandidate(P.at<cv::Vec2f>(ny, x));
      }
      // cost belongs to this vector, so both differences below must be taken from the copy before
      // f is overwritten.
      const cv::Vec2f base = f;
      const float gx =
          (PyramidFlow::matchCost(A, B, Ax, Ay, Bx, By, x, y, ref, base + cv::Vec2f(0.001f, 0)) -
           cost) / 0.001f;
      const float gy =
          (PyramidFlow::matchCost(A, B, Ax, Ay, Bx, By, x, y, ref, base + cv::Vec2f(0, 0.001f)) -
           cost) / 0.001f;
      f = base - 0.5f * cv::Vec2f(gx, gy);
    }
  }
}

}  // namespace

void PyramidFlow::forwardPass(const cv::Mat& A, const cv::Mat& B, const cv::Mat& Ax,
                              const cv::Mat& Ay, const cv::Mat& Bx, const cv::Mat& By, cv::Mat& W,
                              const cv::Mat& P, const cv::Mat& Wb) {
  sweepLevel(A, B, Ax, Ay, Bx, By, W, P, Wb, 1);
}

void PyramidFlow::backwardPass(const cv::Mat& A, const cv::Mat& B, const cv::Mat& Ax,
                               const cv::Mat& Ay, const cv::Mat& Bx, const cv::Mat& By, cv::Mat& W,
                               const cv::Mat& P, const cv::Mat& Wb) {
  sweepLevel(A, B, Ax, Ay, Bx, By, W, P, Wb, -1);
}

void PyramidFlow::solveLevel(const cv::Mat& A, const cv::Mat& B, cv::Mat& W,
                             const cv::Mat& P) const {
  // W is refined in place; an empty P means there are no prior candidates.
  cv::Mat Ax, Ay, Bx, By;
  auto grad = [](const cv::Mat& src, cv::Mat& dst, int dx, int dy) {
    cv::Sobel(src, dst, CV_32F, dx, dy, 1, 1, 0, cv::BORDER_REPLICATE);
    cv::GaussianBlur(dst, dst, cv::Size(3, 3), 0.5);
  };
  grad(A, Ax, 1, 0);
  grad(A, Ay, 0, 1);
  grad(B, Bx, 1, 0);
  grad(B, By, 0, 1);
  // Only the coarsest level arrives here with an empty W; finer ones start from the enlarged
  // result.
  if (W.empty()) {
    W = cv::Mat::zeros(A.size(), CV_32FC2);
    seedFlow(A, B, W);
  }
  // The smoothed start field is the reference of both sweeps, so it is taken before either changes
  // W.
  cv::Mat Wb;
  cv::GaussianBlur(W, Wb, cv::Size(15, 15), 8);
  forwardPass(A, B, Ax, Ay, Bx, By, W, P, Wb);
  cv::medianBlur(W.clone(), W, 5);
  backwardPass(A, B, Ax, Ay, Bx, By, W, P, Wb);
  cv::medianBlur(W.clone(), W, 5);
}

// Keeps w where the mask is nonzero and otherwise takes a tenth of it: w = 3 and prior -4 give
// -3.3. All three fields must have the same size.
void PyramidFlow::mixWithPrior(cv::Mat& W, const cv::Mat& P, const cv::Mat& M) {
  for (int y = 0; y < W.rows; ++y)
    for (int x = 0; x < W.cols; ++x) {
      const float b = M.at<uint8_t>(y, x) != 0 ? 1.0f : 0.1f;
      cv::Vec2f& w = W.at<cv::Vec2f>(y, x);
      w = b * w + (1.0f - b) * P.at<cv::Vec2f>(y, x);
    }
}

void PyramidFlow::computeFlow(const cv::Mat& first, const cv::Mat& second, cv::Mat& flow,
                              const cv::Mat& mask) const {
  const int R = first.rows, C = first.cols;
  const int h = static_cast<int>(R * 0.5f), w = static_cast<int>(C * 0.5f);
  cv::Mat A, B;
  cv::resize(first, A, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
  cv::resize(second, B, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
  A.convertTo(A, CV_32F, 0.003921568859368563);
  B.convertTo(B, CV_32F, 0.003921568859368563);
  cv::Mat Mh, Fh;
  // A mask requires flow to hold the previous result, since cv::resize refuses an empty image. Its
  // vectors shrink with the image: -4 pixels become -2 at half size.
  if (!mask.empty()) {
    cv::resize(mask, Mh, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
    cv::resize(flow, Fh, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
    Fh *= static_cast<float>(h) / static_cast<float>(R);
  }
  cv::GaussianBlur(A, A, cv::Size(5, 5), 0.25);
  cv::GaussianBlur(B, B, cv::Size(5, 5), 0.25);
  const std::vector<cv::Mat> LA = makeLevels(A), LB = makeLevels(B);
  const size_t n = LA.size();
  std::vector<cv::Mat> LP(n), LM(n);
  if (!mask.empty()) {
    LP = makeLevels(Fh);
    // makeLevels resamples the vectors without changing their length, so each coarser level is
    // scaled by its height relative to level 0.
    for (size_t i = 1; i < LP.size(); ++i)
      LP[i] = LP[i] * (static_cast<float>(LP[i].rows) / static_cast<float>(LP[0].rows));
    LM = makeLevels(Mh);
  }
  // flow is overwritten by the last blur, but the final mix still needs the caller's vectors at
  // full size.
  const cv::Mat previous = flow.clone();
  cv::Mat W;
  // LA, LB, LP and LM start from the same size and so agree level by level. Without a mask the LP
  // and LM entries are empty.
  for (int i = static_cast<int>(n) - 1; i >= 0; --i) {
    solveLevel(LA[i], LB[i], W, LP[i]);
    if (i > 0) {
      cv::resize(W, W, LA[i - 1].size(), 0, 0, cv::INTER_CUBIC);
      W *= kFlowScale;
      if (!LM[i - 1].empty()) mixWithPrior(W, LP[i - 1], LM[i - 1]);
    }
  }
  cv::resize(W, W, cv::Size(C, R), 0, 0, cv::INTER_LINEAR);
  // Back from half to full resolution, where the same motion spans twice the pixels.
  W *= 2.0;
  cv::GaussianBlur(W, flow, cv::Size(3, 3), 1);
  if (!mask.empty()) mixWithPrior(flow, previous, mask);
}

}  // namespace ulv::flow
