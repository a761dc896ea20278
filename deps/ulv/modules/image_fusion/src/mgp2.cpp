/*
 * Evens out the colour step between two equally sized pictures by finding smooth YCbCr offsets
 * that make both agree along a few seam rows. Setup must run first: it fixes the band and seam
 * geometry, numbers the unknowns and builds the part of the least squares system that does not
 * depend on the pictures. Run then classifies the seam pixels, adds their equations, solves the
 * three channels by conjugate gradients and shifts the output pixels. The solution, the warm start
 * and the smoothed margin outlive a call, so one frame influences the next.
 */
#include "image_fusion/mgp2.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <Eigen/IterativeLinearSolvers>
#include <tbb/parallel_for.h>

#include "llog/llog.h"

namespace ulv {

namespace {

// Rounding comes before the cast, so 254.6 gives 255, and values outside 0 to 255 stop at the ends
// instead of wrapping.
uint8_t saturate(float v) {
  const float r = std::nearbyint(v);
  return static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, r)));
}

}  // namespace

MGP2::MGP2(bool meshMode) : mesh_mode_(meshMode) {}

// Treats px[0] as red and px[2] as blue. Shift holds the inverse of these constants, so the two
// sets must change together.
cv::Vec3f MGP2::ToYCbCr(const uint8_t* px) {
  const float c0 = px[0], c1 = px[1], c2 = px[2];
  return {0.299f * c0 + 0.587f * c1 + 0.114f * c2,
          0.5f * c2 - 0.168736f * c0 - 0.331264f * c1 + 128.0f,
          0.5f * c0 - 0.418688f * c1 - 0.081312f * c2 + 128.0f};
}

void MGP2::Shift(uint8_t* px, const float* offsets) {
  const cv::Vec3f ycc = ToYCbCr(px);
  const float y = ycc[0] + offsets[0];
  const float cb = ycc[1] + offsets[1] - 128.0f;
  const float cr = ycc[2] + offsets[2] - 128.0f;
  px[0] = saturate(y + 1.402f * cr);
  px[1] = saturate(y - 0.34414f * cb - 0.71414f * cr);
  px[2] = saturate(y + 1.772f * cb);
}

void MGP2::Setup(int width, int height, float angleStep) {
  width_ = width;
  height_ = height;
  band_cols_ = width;
  angle_step_ = angleStep;
  // Margin above and below the band: height 200 with a ratio of 0.5 gives c_ = 50 and band rows 50
  // to 149 of the picture.
  c_ = static_cast<int>(std::nearbyint((1.0 - band_ratio_) * height * 0.5));
  // A band ratio near 0 on an odd height rounds the margins past the middle:
  // no band row then (SeamFitsBand says so).
  band_rows_ = std::max(height - 2 * c_, 0);
  band_rect_ = cv::Rect(0, c_, width, band_rows_);
  const float xc = static_cast<float>(band_rows_ - 1) * 0.5f;
  // With 100 band rows xc is 49.5, so d_ = 47 is the last row above the seam and e_ = 51 is the
  // seam's last row, leaving four seam rows. These are band rows; add c_ to address the full
  // picture.
  d_ = static_cast<int>(xc - 2.0f);
  e_ = static_cast<int>(xc + 2.0f);
  seam_rect_ = cv::Rect(0, d_ + 1, width, e_ - d_);
  variable_count_ = 0;
  ncc_offsets_.clear();
  // Variable numbers change with the layout, so old guesses must go. The empty warm start also
  // grants the next solve its full iteration cap.
  warm_start_.clear();
  edge_pairs_.clear();
  // Latched here so that solving and applying follow the layout the index maps were built for.
  layout_mesh_ = mesh_mode_;
  if (layout_mesh_) {
    SetupMesh();
    Triangulate();
    NumberVariables();
    CollectEdges();
    BuildMeshSmoothness();
  } else {
    for (int layer = 0; layer < 2; ++layer)
      layer_masks_[layer] = cv::Mat::zeros(std::max(band_rows_, 0), width, CV_8U);
    if (band_rows_ > 0) {
      // Layer 0 runs from the band's top through e_ and layer 1 from d_ + 1 to its bottom, so just
      // the seam rows carry two variables per pixel.
      layer_masks_[0].rowRange(0, std::min(e_ + 1, band_rows_)).setTo(255);
      if (d_ + 1 < band_rows_)
        layer_masks_[1].rowRange(std::max(d_ + 1, 0), band_rows_).setTo(255);
    }
    NumberVariables();
    BuildSmoothness();
  }
  solution_.assign(3 * static_cast<size_t>(variable_count_), 0.0f);
}

// Gives each masked pixel of each layer a consecutive number and leaves -1 elsewhere. The layer
// loop is innermost, so the two variables of a seam pixel are neighbours in the system.
void MGP2::NumberVariables() {
  for (int layer = 0; layer < 2; ++layer)
    index_maps_[layer] = cv::Mat(layer_masks_[0].size(), CV_32S, cv::Scalar(-1));
  int next = 0;
  for (int r = 0; r < band_rows_; ++r)
    for (int x = 0; x < band_cols_; ++x)
      for (int layer = 0; layer < 2; ++layer)
        if (layer_masks_[layer].at<uint8_t>(r, x)) index_maps_[layer].at<int>(r, x) = next++;
  variable_count_ = next;
}

// Writes one equation, weight * (p - q) = 0, for each right and lower neighbour within the same
// layer. The layers are not linked here; only the seam equations join them. The product M^T M is
// independent of the pictures, so it is built once per Setup.
void MGP2::BuildSmoothness() {
  std::vector<Eigen::Triplet<float>> triplets;
  triplets.reserve(static_cast<size_t>(band_rows_ * 2.8 * band_cols_ + 0.5));
  int equation = 0;
  for (int layer = 0; layer < 2; ++layer) {
    const cv::Mat& index = index_maps_[layer];
    for (int r = 0; r < band_rows_; ++r)
      for (int x = 0; x < band_cols_; ++x) {
        const int p = index.at<int>(r, x);
        if (p < 0) continue;
        const int right = x + 1 < band_cols_ ? index.at<int>(r, x + 1) : -1;
        const int down = r + 1 < band_rows_ ? index.at<int>(r + 1, x) : -1;
        for (int q : {right, down}) {
          if (q < 0) continue;
          triplets.emplace_back(equation, p, smooth_weight_);
          triplets.emplace_back(equation, q, -smooth_weight_);
          ++equation;
        }
      }
  }
  Eigen::SparseMatrix<float> M(equation, variable_count_);
  M.setFromTriplets(triplets.begin(), triplets.end());
  smooth_normal_ = Eigen::SparseMatrix<float>(M.transpose() * M);
}

namespace {

// A copy of the band rows followed by one zero row: the similarity window
// reaches a few pixels past the end of a row into the next, so past the last
// row it stays inside the copy.
cv::Mat BandWithSlack(const cv::Mat& src, const cv::Rect& band) {
  // The fresh buffer has no row padding, so one row down is exactly 3 * width bytes on, as the
  // window offsets in ComputeSimilarityMask assume.
  cv::Mat rows = cv::Mat::zeros(band.height + 1, band.width, src.type());
  src(band).copyTo(rows.rowRange(0, band.height));
  return rows.rowRange(0, band.height);
}

}  // namespace

// Holds from four band rows upward: four rows give d_ = 0 and e_ = 3, while three give e_ = 3 past
// the last row 2. Run reads the seam rows through raw pointers and relies on this.
bool MGP2::SeamFitsBand() const { return band_rows_ > 0 && d_ + 1 >= 0 && e_ <= band_rows_ - 1; }

void MGP2::Run(const cv::Mat& src0, const cv::Mat& src1, cv::Mat& dst0, cv::Mat& dst1,
               const cv::Mat& mask) {
  band0_ = BandWithSlack(src0, band_rect_);
  band1_ = BandWithSlack(src1, band_rect_);
  const bool accepted = ClassifyPixels(mask);
  dst0 = src0.clone();
  dst1 = src1.clone();
  if (!accepted) return;
  if (class_mask_.empty()) {
    // No seam pixel to learn from: the previous frame's correction stands.
    ApplySolution(dst0, dst1);
    return;
  }
  Solve(dst0, dst1);
}

// Marks seam pixels whose 3x3 windows have a cosine similarity above 0.96. The means are not
// subtracted, so a flat window of 100 against one of 50 still scores 1: a brightness gap passes, a
// different texture does not.
void MGP2::ComputeSimilarityMask() {
  const int seamRows = e_ - d_;
  similarity_mask_ = cv::Mat::zeros(seamRows, width_, CV_8U);
  if (ncc_offsets_.size() != 27) {
    ncc_offsets_.clear();
    // Three rows of nine bytes, the three channels of three neighbouring pixels, give the 27
    // offsets. They contain the row length, which is why Setup clears them.
    for (int dr = -1; dr <= 1; ++dr)
      for (int k = -3; k < 6; ++k) ncc_offsets_.push_back(dr * 3 * width_ + k);
  }
  for (int sr = 1; sr < seamRows - 1; ++sr) {
    const int row = seam_rect_.y + sr;
    const uint8_t* a0 = band0_.ptr<uint8_t>(row);
    const uint8_t* b0 = band1_.ptr<uint8_t>(row);
    uint8_t* out = similarity_mask_.ptr<uint8_t>(sr);
    for (int x = 1; x < width_ - 1; ++x) {
      const uint8_t* a = a0 + 3 * x;
      const uint8_t* b = b0 + 3 * x;
      // The tiny start values avoid 0 / 0 on black windows, which score 0 and stay unmarked.
      float A = 1e-8f, B = 1e-8f, C = 0;
      for (int off : ncc_offsets_) {
        const int va = a[off], vb = b[off];
        A += static_cast<float>(va * va);
        B += static_cast<float>(vb * vb);
        C += static_cast<float>(va * vb);
      }
      if (C / std::sqrt(A * B) > 0.96f) out[x] = 255;
    }
  }
}

bool MGP2::ClassifyPixels(const cv::Mat& mask) {
  if (band0_.channels() != 3) {
    std::printf("input channel must be 3 channel\n");
    return false;
  }
  class_mask_.release();
  ComputeSimilarityMask();
  // The caller's mask must match the seam's size. It removes pixels from the statistics only; the
  // classification below still covers them.
  if (!mask.empty()) similarity_mask_.setTo(0, mask != 0);
  // Samples come from the middle columns, about twice the height: width 1000 and height 100 give g
  // = 400, so columns 400 to 599.
  const int g = std::max((width_ - 2 * height_) / 2, 0);
  const int seamRows = e_ - d_;
  std::vector<int16_t> deltas[3];
  for (int sr = 0; sr < seamRows; ++sr) {
    const uint8_t* a = band0_.ptr<uint8_t>(seam_rect_.y + sr);
    const uint8_t* b = band1_.ptr<uint8_t>(seam_rect_.y + sr);
    const uint8_t* sim = similarity_mask_.ptr<uint8_t>(sr);
    for (int x = g; x < width_ - g; ++x) {
      if (!sim[x]) continue;
      for (int k = 0; k < 3; ++k)
        deltas[k].push_back(static_cast<int16_t>(a[3 * x + k] - b[3 * x + k]));
    }
  }
  const int n = static_cast<int>(deltas[0].size());
  if (n == 0) return true;  // no statistics: the caller keeps the last correction

  // Drops a tenth of the samples at each end: with n = 50, o is 5 and the range runs from sorted
  // entry 5 to entry 44, widened by 10 each way.
  const int o = static_cast<int>(0.1f * static_cast<float>(n));
  int lo[3], hi[3], m = 0;
  for (int k = 0; k < 3; ++k) {
    std::sort(deltas[k].begin(), deltas[k].end());
    lo[k] = deltas[k][o] - 10;
    hi[k] = deltas[k][n - o - 1] + 10;
    m = std::max({m, std::abs(static_cast<int>(deltas[k][o])),
                  std::abs(static_cast<int>(deltas[k][n - o - 1]))});
  }
  // Stretches the range to reach zero on the side facing it: -40 to -10 in all channels becomes
  // -40 to 0, so pixels that already match count as inner.
  if (lo[0] + lo[1] + lo[2] + hi[0] + hi[1] + hi[2] < 0) {
    for (int k = 0; k < 3; ++k) hi[k] = std::max(hi[k], 0);
  } else {
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], 0);
  }
  int u = std::clamp(m, 20, 100);
  if (first_frame_) {
    first_frame_ = false;
  } else {
    // Damps the margin between frames. From 50, a new value of 100 gives 51, while 60 gives 50.2
    // and rounds back to 50.
    u = static_cast<int>(std::nearbyint(0.98 * margin_ + 0.02 * u));
  }
  slope_ = static_cast<float>(4.0 / u);
  margin_ = u;
  // Larger differences get more solver steps: m = 70 gives 15. SolveChannels uses this cap only
  // once a warm start exists.
  iterations_ = m > 120 ? 25 : (m <= 20 ? 5 : (m - 20) / 5 + 5);

  class_mask_ = cv::Mat::zeros(seamRows, width_, CV_8U);
  for (int sr = 0; sr < seamRows; ++sr) {
    const uint8_t* a = band0_.ptr<uint8_t>(seam_rect_.y + sr);
    const uint8_t* b = band1_.ptr<uint8_t>(seam_rect_.y + sr);
    uint8_t* out = class_mask_.ptr<uint8_t>(sr);
    for (int x = 0; x < width_; ++x) {
      bool outside = false, inner = true;
      int beyond = 0;
      for (int k = 0; k < 3; ++k) {
        const int dk = a[3 * x + k] - b[3 * x + k];
        if (dk < lo[k] - u || dk > hi[k] + u) outside = true;
        if (dk < lo[k] || dk > hi[k]) inner = false;
        beyond = std::max({beyond, dk - hi[k], lo[k] - dk});
      }
      // Class 0 is ignored, 1 is inside the range, and larger values tell how far the worst
      // channel lies beyond it. That distance is at most u, hence at most 100, and fits a byte.
      out[x] = outside ? 0 : (inner ? 1 : static_cast<uint8_t>(beyond));
    }
  }
  return true;
}

namespace {

// The seam equation of every classified pixel whose two variables exist:
// w x0 - w x1 = (Y, Cb, Cr of the second band) - (those of the first).
void AppendSeamEquations(const cv::Mat& classes, const cv::Rect& seam, const cv::Mat (&index)[2],
                         const cv::Mat& band0, const cv::Mat& band1, float slope,
                         std::vector<Eigen::Triplet<float>>& triplets, std::vector<cv::Vec3f>& rhs) {
  for (int sr = 0; sr < classes.rows; ++sr) {
    const int row = seam.y + sr;
    const uint8_t* cls = classes.ptr<uint8_t>(sr);
    for (int x = 0; x < classes.cols; ++x) {
      if (cls[x] == 0) continue;
      const int v0 = index[0].at<int>(row, x), v1 = index[1].at<int>(row, x);
      if (v0 < 0 || v1 < 0) continue;
      // The right side is not scaled by w, so an equation alone asks for x0 - x1 = difference / w.
      // With u = 20 the slope is 0.2, and class 20 gets w = 4.8.
      const float w = static_cast<float>(cls[x] - 1) * slope + 1.0f;
      const int eq = static_cast<int>(rhs.size());
      triplets.emplace_back(eq, v0, w);
      triplets.emplace_back(eq, v1, -w);
      rhs.push_back(MGP2::ToYCbCr(band1.ptr<uint8_t>(row) + 3 * x) -
                    MGP2::ToYCbCr(band0.ptr<uint8_t>(row) + 3 * x));
    }
  }
}

}  // namespace

void MGP2::BuildDataTerm(std::vector<Eigen::Triplet<float>>& triplets,
                         std::vector<cv::Vec3f>& rhs) const {
  AppendSeamEquations(class_mask_, seam_rect_, index_maps_, band0_, band1_, slope_, triplets, rhs);
}

void MGP2::BuildMeshDataTerm(std::vector<Eigen::Triplet<float>>& triplets,
                             std::vector<cv::Vec3f>& rhs) const {
  // The triangulated layout weighs soft pixels with a fixed slope.
  AppendSeamEquations(class_mask_, seam_rect_, index_maps_, band0_, band1_, 0.05f, triplets, rhs);
  // Anchors: the band's outer rows keep no offset.
  const int anchors[2][2] = {{0, 0}, {1, band_rows_ - 1}};
  for (const auto& anchor : anchors) {
    const int layer = anchor[0], row = anchor[1];
    for (int x = 0; x < width_; ++x) {
      const int v = index_maps_[layer].at<int>(row, x);
      if (v < 0) continue;
      triplets.emplace_back(static_cast<int>(rhs.size()), v, 1.0f);
      rhs.emplace_back(0.0f, 0.0f, 0.0f);
    }
  }
}

// Forms the normal equations D^T D plus the stored smoothness part. Only the lower triangle is
// kept, which is the half the solver in SolveChannels is told to read.
void MGP2::Solve(cv::Mat& dst0, cv::Mat& dst1) {
  std::vector<Eigen::Triplet<float>> triplets;
  std::vector<cv::Vec3f> rhs;
  if (layout_mesh_)
    BuildMeshDataTerm(triplets, rhs);
  else
    BuildDataTerm(triplets, rhs);
  Eigen::SparseMatrix<float> D(static_cast<int>(rhs.size()), variable_count_);
  D.setFromTriplets(triplets.begin(), triplets.end());
  const Eigen::SparseMatrix<float> Dt = D.transpose();
  Eigen::SparseMatrix<float> S = Dt * D + smooth_normal_;
  S = S.triangularView<Eigen::Lower>();
  SolveChannels(S, Dt, rhs);
  ApplySolution(dst0, dst1);
}

void MGP2::SolveChannels(const Eigen::SparseMatrix<float>& S, const Eigen::SparseMatrix<float>& Dt,
                         const std::vector<cv::Vec3f>& rhs) {
  // The cap must be chosen before the warm start is filled, and the three slots must exist before
  // the parallel loop, where each channel writes only its own slot and its own third of solution_.
  int cap = 100;
  if (!warm_start_.empty())
    cap = iterations_;
  else
    warm_start_.assign(3, {});
  tbb::parallel_for(0, 3, [&](int k) {
    Eigen::VectorXf r(static_cast<int>(rhs.size()));
    for (size_t i = 0; i < rhs.size(); ++i) r[static_cast<int>(i)] = rhs[i][k];
    const Eigen::VectorXf b = Dt * r;
    Eigen::ConjugateGradient<Eigen::SparseMatrix<float>, Eigen::Lower> cg;
    cg.setTolerance(1e-4f);
    cg.setMaxIterations(cap);
    cg.compute(S);
    Eigen::VectorXf x;
    if (!warm_start_[k].empty() && static_cast<int>(warm_start_[k].size()) == variable_count_) {
      const Eigen::VectorXf guess =
          Eigen::Map<const Eigen::VectorXf>(warm_start_[k].data(), variable_count_);
      x = cg.solveWithGuess(b, guess);
    } else {
      x = cg.solve(b);
    }
    // In the dense layout every equation compares two variables, so adding a constant to all
    // changes nothing; removing the mean settles that freedom and splits the correction between
    // both pictures.
    x.array() -= x.mean();
    warm_start_[k].assign(x.data(), x.data() + x.size());
    for (int i = 0; i < variable_count_; ++i) solution_[3 * static_cast<size_t>(i) + k] = x[i];
  });
}

void MGP2::ApplySolution(cv::Mat& dst0, cv::Mat& dst1) {
  if (!layout_mesh_) {
    ApplyCorrection(dst0, dst1);
    return;
  }
  UnpackSolution();
  InterpolateMesh();
  ApplyMeshCorrection(dst0, dst1);
}

// Changes band rows only, in place. In seam rows both pictures are shifted; elsewhere just the one
// whose layer owns the row.
void MGP2::ApplyCorrection(cv::Mat& dst0, cv::Mat& dst1) const {
  tbb::parallel_for(0, band_rows_, [&](int r) {
    uint8_t* p0 = dst0.ptr<uint8_t>(c_ + r);
    uint8_t* p1 = dst1.ptr<uint8_t>(c_ + r);
    const int* i0 = index_maps_[0].ptr<int>(r);
    const int* i1 = index_maps_[1].ptr<int>(r);
    for (int x = 0; x < band_cols_; ++x) {
      if (i0[x] >= 0) Shift(p0 + 3 * x, &solution_[3 * static_cast<size_t>(i0[x])]);
      if (i1[x] >= 0) Shift(p1 + 3 * x, &solution_[3 * static_cast<size_t>(i1[x])]);
    }
  });
}

}  // namespace ulv
