/*
 * Cuts seams between neighbouring lens images and turns them into feathered alpha maps. The
 * setters build on each other and must run in the order setSphereMap, setAlphaMaps,
 * setFisheyeMaps: the masks need rotateMap_, and the fisheye maps need both. findSeams can then
 * run for each frame; it warps the images into the turned frame, cuts them pair by pair, and
 * brings the cut masks back through unrotateMap_. Its results go into alphas_, whose pixels belong
 * to the caller, while masks_ and baseAlphas_ stay unchanged as the starting point for the next
 * frame.
 */
#include "ColorAdjustment/seam_finder.h"

#include <cmath>
#include <memory>
#include <thread>

#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/seam_finders.hpp>

#include "ColorAdjustment/bilinear_sample.h"
#include "ColorAdjustment/parallel_rows.h"
#include "ColorAdjustment/remap_bilinear.h"
#include "lens_offset/rotation.h"

namespace cvn {
namespace {

constexpr float kTwoPi = 6.2831855f;

// Rows [0, rows) in `threads` chunks, one std::thread each.
template <typename Body>
void rowChunks(int rows, int threads, const Body& body) {
  // Rounded up so that no row is left over: 10 rows on 4 threads give chunks of 3, and the last
  // thread takes row 9 alone. threads must be above 0.
  const int chunk = (rows + threads - 1) / threads;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int r = t * chunk; r < (t + 1) * chunk && r < rows; ++r) body(r);
    });
  }
  for (std::thread& w : workers) w.join();
}

// Runs body(i) on one thread per lens and joins them all before returning, which keeps the
// captured references alive. Each call should write only to its own lens's data.
template <typename Body>
void perLens(size_t n, const Body& body) {
  std::vector<std::thread> workers;
  for (size_t i = 0; i < n; ++i) workers.emplace_back([&, i] { body(i); });
  for (std::thread& w : workers) w.join();
}

}  // namespace

SeamFinder::SeamFinder()
    : kernel_(cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5), cv::Point(2, 2))) {}

// Scales each pixel so that the maps add up to 1 there: 0.9 and 0.3 become 0.75 and 0.25. Pixels
// with a sum of 0 are left alone. The maps are changed in place and must all have the size of the
// first.
void SeamFinder::normalizeAlphas(std::vector<cv::Mat>& maps, int threads) {
  if (maps.empty()) return;
  const int rows = maps[0].rows, cols = maps[0].cols;
  rowChunks(rows, threads, [&](int r) {
    for (int c = 0; c < cols; ++c) {
      float s = 0.0f;
      for (const cv::Mat& m : maps) s += m.at<float>(r, c);
      if (s > 0.0f) {
        for (cv::Mat& m : maps) m.at<float>(r, c) /= s;
      }
    }
  });
}

// For each pixel, takes its direction from the sphere map, rotates it by R and stores the pixel
// position of the result. M must already be CV_32FC2 with the sphere map's size.
void SeamFinder::buildRotationMap(cv::Mat& M, const cv::Matx33f& R, int threads) const {
  const int W = sphereMap_.cols, H = sphereMap_.rows;
  rowChunks(H, threads, [&](int y) {
    for (int x = 0; x < W; ++x) {
      cv::Vec3f v(0, 0, 0);
      stitcher::bilinearSample32FC3WrapX(sphereMap_, cv::Vec2f(x, y), v, 3);
      const cv::Vec3f u = R * v;
      const float g = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
      // atan2 also returns negative angles; adding a full turn before fmod moves -pi/2 to 3 pi/2.
      const float t = std::fmod(std::atan2(u[1] / g, u[0] / g) + kTwoPi, kTwoPi);
      // Columns run against the angle: with W = 4000, t = pi/2 lands on column 3000 and t = 0 on
      // 4000. Rows run from 0 at z = 1 to H - 1 at z = -1.
      M.at<cv::Vec2f>(y, x) = cv::Vec2f((kTwoPi - t) / kTwoPi * W,
                                        static_cast<float>(std::acos(u[2] / g) /
                                                           3.141592653589793 * (H - 1)));
    }
  });
}

void SeamFinder::thresholdAlpha(const cv::Mat& src, cv::Mat& dst, int threads) {
  if (dst.size() != src.size()) dst = cv::Mat::zeros(src.size(), CV_8UC1);
  rowChunks(src.rows, threads, [&](int r) {
    const float* s = src.ptr<float>(r);
    uchar* d = dst.ptr<uchar>(r);
    // Compared as double, so a float 0.2, which is slightly above the double 0.2, still counts as
    // set.
    for (int c = 0; c < src.cols; ++c) d[c] = static_cast<double>(s[c]) > 0.2 ? 255 : 0;
  });
}

// Builds the maps for two opposite quarter turns, one into the frame where seams are cut and one
// back. The sphere map is shared with the caller, not copied.
void SeamFinder::setSphereMap(const cv::Mat& sphereMap) {
  sphereMap_ = sphereMap;
  for (const auto& [angle, map] :
       {std::pair<float, cv::Mat*>{90.0f, &rotateMap_}, {-90.0f, &unrotateMap_}}) {
    cv::Matx33f R = cv::Matx33f::eye();
    RotationMatrixY(angle, R);
    if (map->size() != sphereMap.size() || map->type() != CV_32FC2) {
      map->create(sphereMap.size(), CV_32FC2);
    }
    buildRotationMap(*map, R, 8);
  }
}

void SeamFinder::setAlphaMaps(const std::vector<cv::Mat>& alphaViews) {
  alphas_ = alphaViews;
  normalizeAlphas(alphas_, 8);
  masks_.clear();
  baseAlphas_.clear();
  for (const cv::Mat& a : alphas_) {
    cv::Mat t;
    thresholdAlpha(a, t, 8);
    cv::Mat m = cv::Mat::zeros(t.size(), CV_8UC1);
    stitcher::remapBilinear8UC1(t, m, rotateMap_, 0, 0);
    masks_.push_back(m);
    // findSeams overwrites alphas_, so this copy keeps the upper limit from shrinking with each
    // frame.
    baseAlphas_.push_back(a.clone());
  }
}

// Chains two lookups into one map, from the turned frame to the sphere and from there to the lens
// image, so that findSeams samples each image only once. Pixels outside the mask stay (0, 0).
// Views beyond the number of masks are ignored.
void SeamFinder::setFisheyeMaps(const std::vector<cv::Mat>& mapViews) {
  fisheyeMaps_.clear();
  for (size_t i = 0; i < mapViews.size() && i < masks_.size(); ++i) {
    cv::Mat f = cv::Mat::zeros(mapViews[i].size(), CV_32FC2);
    const cv::Mat& view = mapViews[i];
    const cv::Mat& mask = masks_[i];
    stitcher::parallelRows(0, f.rows, [&](int y) {
      for (int x = 0; x < f.cols; ++x) {
        if (mask.at<uchar>(y, x) == 0) continue;
        const cv::Vec2f p = rotateMap_.at<cv::Vec2f>(y, x);
        if (p[0] == 0.0f && p[1] == 0.0f) continue;
        stitcher::bilinearSample32FC2Pixel(view, p, f.at<cv::Vec2f>(y, x), 2);
      }
    });
    fisheyeMaps_.push_back(f);
  }
}

void SeamFinder::graphCutPair(const cv::Mat& a, const cv::Mat& b, cv::Mat& ma, cv::Mat& mb) {
  // Both images cover the same turned frame, so they share one origin and the masks alone decide
  // where they overlap.
  const std::vector<cv::Point> corners = {cv::Point(0, 0), cv::Point(0, 0)};
  cv::Mat fa, fb;
  a.convertTo(fa, CV_32FC3, 1, 0);
  b.convertTo(fb, CV_32FC3, 1, 0);
  std::vector<cv::UMat> images = {fa.getUMat(cv::ACCESS_READ), fb.getUMat(cv::ACCESS_READ)};
  // These share memory with ma and mb, so the cut changes the caller's masks.
  std::vector<cv::UMat> masks = {ma.getUMat(cv::ACCESS_RW), mb.getUMat(cv::ACCESS_RW)};
  auto finder = std::make_shared<cv::detail::GraphCutSeamFinder>(0, 10000.0f, 1000.0f);
  finder->find(images, corners, masks);
}

void SeamFinder::findSeams(const std::vector<cv::Mat>& images) {
  const size_t n = std::min({images.size(), fisheyeMaps_.size(), masks_.size(), alphas_.size()});
  if (n == 0) return;
  std::vector<cv::Mat> warped(n), seams(n);
  perLens(n, [&](size_t i) {
    warped[i] = cv::Mat::zeros(fisheyeMaps_[i].size(), CV_8UC3);
    stitcher::remapBilinearMasked8UC3(images[i], warped[i], fisheyeMaps_[i], masks_[i], 0, 1);
  });
  for (size_t i = 0; i < n; ++i) seams[i] = masks_[i].clone();
  if (n >= 2) {
    // Neighbours are cut in two passes, because the second starts from the masks the first has
    // trimmed. Four lenses give (0,1) and (2,3), then (1,2) and (3,0); the join between passes
    // keeps that order.
    for (size_t parity = 0; parity < 2; ++parity) {
      std::vector<std::thread> cuts;
      for (size_t i = parity; i < n; i += 2) {
        const size_t j = (i + 1) % n;
        cuts.emplace_back([&, i, j] { graphCutPair(warped[i], warped[j], seams[i], seams[j]); });
      }
      for (std::thread& c : cuts) c.join();
    }
  }
  perLens(n, [&](size_t i) {
    cv::Mat t = cv::Mat::zeros(sphereMap_.size(), CV_8UC1);
    stitcher::remapBilinear8UC1(seams[i], t, unrotateMap_, 0, 0);
    // Dilation followed by erosion closes small holes, which would otherwise count as edges in the
    // distance below.
    cv::dilate(t, t, kernel_);
    cv::erode(t, t, kernel_);
    cv::Mat distance;
    cv::distanceTransform(t, distance, cv::DIST_L1, 3, CV_32F);
    distance.convertTo(distance, CV_32F, 0.009999999776482582, 0);
    // The ramp is the distance to the nearest unset pixel times 0.01, so 50 pixels inside gives
    // 0.5 and 100 or more gives 1.
    cv::threshold(distance, distance, 1, 1, cv::THRESH_TRUNC);
    cv::min(distance, baseAlphas_[i], alphas_[i]);
  });
}

}  // namespace cvn
