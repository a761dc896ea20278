/*
 * Evens out two images along their seam by spreading the colour difference measured there over the
 * whole picture, and turns the correction into gain maps. Init prepares the rotation maps, the
 * list of seam points and the distance and grey weight tables. GetRatioMap rotates the seam onto
 * the middle row and pads the sides; MVCFusion then measures the difference and similarity per
 * seam column, interpolates them into membrane_ and applies it to both padded images with opposite
 * signs. The gains come from comparing the corrected images with the untouched rotated ones.
 */
#include "image_fusion/image_fusion_mvc_cpu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <utility>

#include <opencv2/imgproc.hpp>
#include <tbb/parallel_for.h>

#include "hpc/ulv_log.h"

namespace ulv {

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kMargin = 0.1f;

}  // namespace

aError ImageFusionMVCCpu::Init(int width, int height) {
  static const char* fn = "ulv::ImageFusionMVCCpu::Init";
  // The seam difference reads the row above the seam.
  ULV_FAIL_IF(width < 1 || height < 2, -10, fn);
  width_ = width;
  height_ = height;
  GetRotateMap(0, kHalfPi, 0, cv::Size(width, height), map_x_fwd_, map_y_fwd_);
  GetRotateMap(0, -kHalfPi, 0, cv::Size(width, height), map_x_inv_, map_y_inv_);
  // The seam points approximate the padded width but can miss it by one. A width of 1005 gives
  // 1206 points for 1205 padded columns, and 1006 gives 1207 points for 1208. Code that walks them
  // must therefore also respect the lengths of the per-column arrays.
  boundary_count_ = static_cast<int>(static_cast<float>(width) * 1.20001f);
  boundary_.clear();
  for (int i = 0; i < boundary_count_; ++i) boundary_.emplace_back(i, height / 2);
  // Every distance the interpolation meets: rows 0 .. height - 1 to the seam
  // row, the padded columns and the seam points to each other.
  const int pad = static_cast<int>(std::nearbyint(static_cast<float>(width) * kMargin));
  // With height 960 the seam is row 480, so the largest row distance is 480 and the table needs
  // 481 rows.
  const int rows = std::max(height / 2, height - 1 - height / 2) + 1;
  const int cols = std::max(boundary_count_, width + 2 * pad);
  if (distance_weights_.rows != rows || distance_weights_.cols != cols) distance_weights_.create(rows, cols, CV_32F);
  for (int r = 0; r < rows; ++r) {
    float* w = distance_weights_.ptr<float>(r);
    const float dy = static_cast<float>(r) + 0.5f;
    for (int c = 0; c < cols; ++c) {
      const float dx = static_cast<float>(c);
      // For a row distance of 2 and a column distance of 3 this is 1 / sqrt(9 + 6.25 + 1), about
      // 0.248. The added 1 keeps the weight below 1 even on the seam, so no single point takes
      // over. The table spares the interpolation a square root per pixel and seam point.
      w[c] = 1.0f / std::sqrt(dx * dx + dy * dy + 1.0f);
    }
  }
  // Grey differences up to 20 weigh (almost) 1, from 100 on (almost) 0.
  grey_weights_.resize(256);
  for (int k = 0; k < 256; ++k) {
    const float v = static_cast<float>(std::clamp(k, 20, 100));
    // A grey difference of 60 gives 0.5. The floor of 1e-6 keeps every point in play: where all
    // seam points differ strongly, their weights are equally small and distance and similarity
    // still decide.
    grey_weights_[static_cast<size_t>(k)] = std::clamp((100.0f - v) / 80.0f, 1e-6f, 1.0f - 1e-6f);
  }
  return aError::Ok();
}

aError ImageFusionMVCCpu::GetRatioMap(cv::InputArray src1, cv::InputArray src2, cv::OutputArray ratio1,
                                      cv::OutputArray ratio2) {
  ULV_FAIL_IF(map_x_fwd_.empty(), -11, "ulv::ImageFusionMVCCpu::GetRatioMap");
  const cv::Mat A = src1.getMat(), B = src2.getMat();
  RemapExtend(A, map_x_fwd_, map_y_fwd_, rotated1_);
  RemapExtend(B, map_x_fwd_, map_y_fwd_, rotated2_);
  ExtendLeftRight(rotated1_, padded1_, kMargin);
  ExtendLeftRight(rotated2_, padded2_, kMargin);
  // Corrects the padded images in place. rotated1_ and rotated2_ keep the source values, which
  // CalRatioPair needs for the comparison.
  MVCFusion(padded1_, padded2_);
  FusionSide(padded1_, corrected1_, width_);
  FusionSide(padded2_, corrected2_, width_);
  cv::Mat R1, R2;
  CalRatioPair(rotated1_, rotated2_, corrected1_, corrected2_, R1, R2);
  BlurExtend(cv::Size(3, 11), R1);
  BlurExtend(cv::Size(3, 11), R2);
  ControlRatioMap(R1, R2);
  RemapExtendInPlace(R1, map_x_inv_, map_y_inv_);
  RemapExtendInPlace(R2, map_x_inv_, map_y_inv_);
  ControlLeftAndRight(R1);
  ControlLeftAndRight(R2);
  R1.copyTo(ratio1);
  R2.copyTo(ratio2);
  return aError::Ok();
}

// Input that is empty or not three-channel is reported on stdout and left as it was; there is no
// return value, and GetRatioMap carries on with the unchanged images.
void ImageFusionMVCCpu::MVCFusion(cv::Mat& padded1, cv::Mat& padded2) {
  if (padded1.empty() || padded2.empty()) {
    std::fputs("input empty in MVC\n", stdout);
    return;
  }
  if (padded1.channels() != 3 || padded2.channels() != 3) {
    std::fputs("input must be three channels in MVC\n", stdout);
    return;
  }
  SeamDiff difference;
  GetSeamDiff(padded1, padded2, difference);
  // Starts at zero because CalSeamSimilarity returns without writing scores when there is no row
  // below the seam row, as in an image of two rows.
  std::vector<float> similarity(padded1.cols, 0.0f);
  CalSeamSimilarity(padded1, padded2, similarity);
  if (membrane_.rows != padded1.rows || membrane_.cols != padded1.cols || membrane_.type() != CV_32FC3)
    membrane_.create(padded1.rows, padded1.cols, CV_32FC3);
  InterpolateMembrane(boundary_, difference, similarity, membrane_);
  ApplyMembrane(membrane_, padded1, padded2);
}

void ImageFusionMVCCpu::GetSeamDiff(const cv::Mat& padded1, const cv::Mat& padded2, SeamDiff& difference) const {
  if (padded1.channels() != 3) return;
  difference.resize(padded1.cols);
  const int h = padded1.rows / 2;
  const uint8_t* a0 = padded1.ptr<uint8_t>(h - 1);
  const uint8_t* a1 = padded1.ptr<uint8_t>(h);
  const uint8_t* b0 = padded2.ptr<uint8_t>(h - 1);
  const uint8_t* b1 = padded2.ptr<uint8_t>(h);
  for (int c = 0; c < padded1.cols; ++c)
    for (int k = 0; k < 3; ++k) {
      const int e = 3 * c + k;
      // A quarter of the four-row sum is half the difference between the two images' seam means.
      // With 120 and 124 in the first and 100 and 104 in the second it is 40 * 0.25 = 10; taking
      // 10 from one and adding it to the other brings both means to 112. The sum is done in int,
      // so a darker first image gives a negative value.
      difference[c][k] = static_cast<float>(a0[e] + a1[e] - b0[e] - b1[e]) * 0.25f;
    }
}

// A score per seam column from the correlation of the two images over a
// window of three rows and five columns, cut where their brightness differs
// by more than three times and raised to 1 where both are near white; the
// scores are then spread to [0, 1] between the tenth percentile and the median.
void ImageFusionMVCCpu::CalSeamSimilarity(const cv::Mat& padded1, const cv::Mat& padded2,
                                          std::vector<float>& similarity) const {
  const int cols = padded1.cols;
  similarity.resize(cols, 0.0f);
  const int h = padded1.rows / 2;
  if (h < 1 || h + 1 >= padded1.rows) return;
  const uint8_t* rows1[3] = {padded1.ptr<uint8_t>(h - 1), padded1.ptr<uint8_t>(h), padded1.ptr<uint8_t>(h + 1)};
  const uint8_t* rows2[3] = {padded2.ptr<uint8_t>(h - 1), padded2.ptr<uint8_t>(h), padded2.ptr<uint8_t>(h + 1)};
  std::vector<std::pair<float, int>> scores;
  scores.reserve(cols);
  for (int c = 0; c < cols; ++c) {
    // The window shrinks at the ends and N follows it: 45 samples (3 rows, 5 columns, 3 channels)
    // inside, 27 at column 0.
    const int first = std::max(c - 2, 0), last = std::min(c + 2, cols - 1);
    const float N = static_cast<float>(9 * (last - first + 1));
    float s1 = 0, s2 = 0;
    for (int r = 0; r < 3; ++r)
      for (int e = 3 * first; e < 3 * (last + 1); ++e) {
        s1 += rows1[r][e];
        s2 += rows2[r][e];
      }
    const float mu1 = s1 / N, mu2 = s2 / N;
    // The 0.1 keeps a black window from dividing by zero, and the inversion below makes the ratio
    // independent of which image is brighter.
    float ratio = (mu1 + 0.1f) / (mu2 + 0.1f);
    if (ratio < 1.0f) ratio = 1.0f / ratio;
    // The cut is gradual: a ratio of 3.5 gives 0.5, and from 4 on the factor is 0.
    const float f = ratio <= 3.0f ? 1.0f : std::max(0.0f, 4.0f - ratio);
    float cov = 0, ssa = 0, ssb = 0;
    for (int r = 0; r < 3; ++r)
      for (int e = 3 * first; e < 3 * (last + 1); ++e) {
        const float da = rows1[r][e] - mu1, db = rows2[r][e] - mu2;
        cov += da * db;
        ssa += da * da;
        ssb += db * db;
      }
    // The 16 * N term steadies windows with little texture: two flat ones have zero covariance and
    // deviation and score 1 before the brightness factor, instead of 0 / 0. Opposed texture lowers
    // the score and can make it negative, which the final clamp turns into 0.
    float u = (16.0f * N + cov) / (std::sqrt(ssa * ssb) + 16.0f * N) * f;
    const float m = std::min(mu1, mu2);
    if (m > 250.0f) {
      u = 1.0f;
    } else if (m > 220.0f) {
      // Fades towards 1 so there is no jump at either limit: a mean of 235 gives t = 0.5, halfway
      // between the score and 1.
      const float t = (m - 220.0f) / 30.0f;
      u = (1.0f - t) * u + t;
    }
    scores.emplace_back(u, c);
  }
  // The column number travels with its score, so the sorted list can still be written back by
  // column.
  std::sort(scores.begin(), scores.end(),
            [](const std::pair<float, int>& a, const std::pair<float, int>& b) { return a.first < b.first; });
  // With 1200 columns these are entries 120 and 600 of the ascending list. If lo is 0.6 and hi
  // 0.9, a score of 0.75 maps to 0.5. The floors of 0.5 and 0.8 stop a seam that matches badly
  // throughout from being stretched to full weight, and the floor on range avoids dividing by zero
  // when lo and hi meet.
  const float lo = std::max(0.5f, scores[static_cast<int>(cols * 0.1)].first);
  const float hi = std::max(0.8f, scores[static_cast<int>(cols * 0.5)].first);
  const float range = std::max(1e-6f, hi - lo);
  for (const auto& [score, column] : scores) similarity[column] = std::clamp((score - lo) / range, 0.0f, 1.0f);
}

// The membrane on every second row and column, each value copied to its
// 2 x 2 block: the similarity-weighted mean of the seam differences,
// weighted by the distance to each seam point.
void ImageFusionMVCCpu::InterpolateMembrane(const std::vector<cv::Point>& boundary, const SeamDiff& difference,
                                            const std::vector<float>& similarity, cv::Mat& membrane) const {
  const int rows = membrane.rows, cols = membrane.cols;
  // A seam point beyond the padded columns has no difference to give.
  const int points = static_cast<int>(std::min({boundary.size(), difference.size(), similarity.size()}));
  // Each task writes only its own two rows, so the tasks need no locking. rows / 2 rounds down,
  // which guarantees that row y + 1 exists.
  tbb::parallel_for(0, rows / 2, [&](int a) {
    const int y = 2 * a;
    cv::Vec3f* row0 = membrane.ptr<cv::Vec3f>(y);
    cv::Vec3f* row1 = membrane.ptr<cv::Vec3f>(y + 1);
    for (int x = 0; x < cols; x += 2) {
      float sumW = 0;
      cv::Vec3f sum(0, 0, 0);
      for (int d = 0; d < points; ++d) {
        // The indexes stay inside the table only because Init sized it for these padded images and
        // seam points.
        const float w = distance_weights_.at<float>(std::abs(y - boundary[d].y), std::abs(x - boundary[d].x)) *
                        similarity[d];
        sumW += w;
        sum += w * difference[d];
      }
      // Differences 10 and 4 with weights 0.6 and 0.2 give 6.8 / 0.8 = 8.5. The small terms avoid
      // 0 / 0 when every weight is zero; the value is then 1.
      const cv::Vec3f value((sum[0] + 1e-8f) / (sumW + 1e-8f), (sum[1] + 1e-8f) / (sumW + 1e-8f),
                            (sum[2] + 1e-8f) / (sumW + 1e-8f));
      row0[x] = row1[x] = value;
      if (x + 1 < cols) row0[x + 1] = row1[x + 1] = value;
    }
  });
  // An odd last row has no block of its own.
  if (rows % 2 == 1 && rows > 1) membrane.row(rows - 2).copyTo(membrane.row(rows - 1));
}

// The membrane already holds half the difference, so it is taken from the first image and added to
// the second. Saturation keeps 250 + 10 at 255 instead of wrapping round.
void ImageFusionMVCCpu::ApplyMembrane(const cv::Mat& membrane, cv::Mat& padded1, cv::Mat& padded2) const {
  for (int r = 0; r < padded1.rows; ++r) {
    const float* m = membrane.ptr<float>(r);
    uint8_t* a = padded1.ptr<uint8_t>(r);
    uint8_t* b = padded2.ptr<uint8_t>(r);
    for (int e = 0; e < 3 * padded1.cols; ++e) {
      a[e] = cv::saturate_cast<uint8_t>(static_cast<float>(a[e]) - m[e] + 0.5f);
      b[e] = cv::saturate_cast<uint8_t>(static_cast<float>(b[e]) + m[e] + 0.5f);
    }
  }
}

// A variant of the interpolation that also favours seam points of similar grey. It fills membrane_
// but does not apply it. If Init has not built the grey table or the images do not fit, it returns
// with membrane_ unchanged.
void ImageFusionMVCCpu::InterpolateMembraneGuided(const std::vector<float>& similarity, const SeamDiff& difference,
                                                  const std::vector<cv::Point>& boundary, const cv::Mat& image1,
                                                  const cv::Mat& image2) {
  if (grey_weights_.size() != 256 || image1.empty() || image2.size() != image1.size() ||
      image1.type() != CV_8UC3 || image2.type() != CV_8UC3)
    return;
  cv::Mat grey1, grey2;
  cv::cvtColor(image1, grey1, cv::COLOR_BGR2GRAY);
  cv::cvtColor(image2, grey2, cv::COLOR_BGR2GRAY);
  const int rows = image1.rows, cols = image1.cols;
  // Seam points outside the images or the distance table have nothing to give.
  std::vector<int> points;
  std::vector<int> seamGrey;
  const size_t n = std::min({boundary.size(), difference.size(), similarity.size()});
  for (size_t d = 0; d < n; ++d) {
    const cv::Point p = boundary[d];
    if (p.x < 0 || p.y < 0 || p.x >= cols || p.y >= rows) continue;
    // Keeps the index into the original arrays, because boundary, difference and similarity are
    // still looked up by it after points have been skipped.
    points.push_back(static_cast<int>(d));
    seamGrey.push_back((grey1.at<uint8_t>(p.y, p.x) + grey2.at<uint8_t>(p.y, p.x)) >> 1);
  }
  if (membrane_.rows != rows || membrane_.cols != cols || membrane_.type() != CV_32FC3)
    membrane_.create(rows, cols, CV_32FC3);
  const int maxDy = distance_weights_.rows - 1, maxDx = distance_weights_.cols - 1;
  tbb::parallel_for(0, (rows + 1) / 2, [&](int a) {
    const int y = 2 * a;
    // Above the seam row the first image is the guide, from that row on the second.
    const cv::Mat& grey = y < rows / 2 ? grey1 : grey2;
    cv::Vec3f* row0 = membrane_.ptr<cv::Vec3f>(y);
    // With an odd row count the last block has one row; pointing row1 at row0 writes it twice
    // instead of running past the end.
    cv::Vec3f* row1 = y + 1 < rows ? membrane_.ptr<cv::Vec3f>(y + 1) : row0;
    for (int x = 0; x < cols; x += 2) {
      const int g = grey.at<uint8_t>(y, x);
      float sumW = 1e-8f;
      cv::Vec3f sum(1e-8f, 1e-8f, 1e-8f);
      for (size_t i = 0; i < points.size(); ++i) {
        const int d = points[i];
        const cv::Point p = boundary[static_cast<size_t>(d)];
        // Distances beyond the table use its last entry. The grey difference is at most 255, which
        // the 256 entries cover. A pixel of grey 100 and a seam point of 160 differ by 60, so that
        // point counts about half.
        const float w = distance_weights_.at<float>(std::min(std::abs(y - p.y), maxDy),
                                                    std::min(std::abs(x - p.x), maxDx)) *
                        similarity[static_cast<size_t>(d)] * grey_weights_[static_cast<size_t>(std::abs(g - seamGrey[i]))];
        sumW += w;
        sum += w * difference[static_cast<size_t>(d)];
      }
      const cv::Vec3f value(sum[0] / sumW, sum[1] / sumW, sum[2] / sumW);
      row0[x] = row1[x] = value;
      if (x + 1 < cols) row0[x + 1] = row1[x + 1] = value;
    }
  });
}

// The result has to be allocated by the caller. It may be one of the inputs, since each value is
// read before the same position is written.
void ImageFusionMVCCpu::AlphaBlend(const cv::Mat& image1, const cv::Mat& image2, cv::Mat& result) {
  if (image1.data == nullptr || image1.total() == 0 || image2.data == nullptr || image2.total() == 0) {
    std::cout << "error: alpha blending input empty \n";
    return;
  }
  // Written in place: both inputs and the result must be 8-bit BGR of one size.
  if (image1.type() != CV_8UC3 || image2.type() != CV_8UC3 || image2.size() != image1.size() ||
      result.type() != CV_8UC3 || result.size() != image1.size())
    return;
  const int n = image1.rows, h = n / 2;
  for (int i = 0; i < n; ++i) {
    // Rows h - 2 to h + 1 get 0.8, 0.6, 0.4 and 0.2 of the first image. On row h - 1 values of 200
    // and 100 blend to 160.
    const float w = i < h - 2 ? 1.0f : (i > h + 1 ? 0.0f : static_cast<float>(h + 2 - i) / 5.0f);
    const uint8_t* a = image1.ptr<uint8_t>(i);
    const uint8_t* b = image2.ptr<uint8_t>(i);
    uint8_t* out = result.ptr<uint8_t>(i);
    for (int k = 0; k < image1.cols * 3; ++k)
      out[k] = cv::saturate_cast<uint8_t>(static_cast<float>(b[k]) * (1.0f - w) + static_cast<float>(a[k]) * w);
  }
}

}  // namespace ulv
