// The triangulated layout of the MGP2 solver: variables on a sparse sample
// pattern joined by Delaunay triangulations, interpolated over the triangles
// and stretched over the strip height.
#include <cmath>
#include <cstdio>

#include <opencv2/imgproc.hpp>
#include <tbb/parallel_for.h>

#include "image_fusion/mgp2.h"

namespace ulv {

namespace {

float distance(cv::Point2f a, cv::Point2f b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Rounding can push the product of a flat triangle slightly below zero; the clamp keeps the square
// root from returning NaN.
float heron(float a, float b, float c) {
  const float s = (a + b + c) * 0.5f;
  return std::sqrt(std::max(0.0f, s * (s - a) * (s - b) * (s - c)));
}

// The cast cuts towards zero, so this rounds half up only from -0.5 upward; -1.6 gives -1.
int roundHalfUp(float v) { return static_cast<int>(v + 0.5f); }

}  // namespace

// Returns false for points outside the triangle and also for its corners, which are samples with
// values of their own. Weights on success add up to 1, apart from rounding.
bool MGP2::TriangleWeights(cv::Point2f a0, cv::Point2f a1, cv::Point2f a2, cv::Point2f p,
                           cv::Vec3f& weights) {
  const float e = distance(p, a0), h = distance(p, a1), o = distance(p, a2);
  const float v = distance(a1, a0), u = distance(a2, a0), B = distance(a2, a1);
  if (e < 1e-4f || h < 1e-4f || o < 1e-4f) return false;
  // On an edge the distances to its ends add up to its length, and the weights are linear: one
  // unit from a0 on an edge of length 4 gives 0.75 for a0 and 0.25 for a1.
  if (std::fabs(h + e - v) < 1e-4f) {
    weights = cv::Vec3f(h / v, e / v, 0);
    return true;
  }
  if (std::fabs(o + e - u) < 1e-4f) {
    weights = cv::Vec3f(o / u, 0, e / u);
    return true;
  }
  if (std::fabs(o + h - B) < 1e-4f) {
    weights = cv::Vec3f(0, o / B, h / B);
    return true;
  }
  const float whole = heron(v, u, B);
  const float parts = heron(e, h, v) + heron(e, o, u) + heron(h, o, B);
  // The three triangles formed with p cover exactly the whole area when p is inside and more when
  // it is outside.
  if (std::fabs(parts - whole) > 0.001f) return false;
  // Inside, the weights follow inverse distance and are not barycentric: distances 1, 2 and 2 give
  // about 0.5, 0.25 and 0.25.
  const float w0 = 1.0f / (e + 1e-5f), w1 = 1.0f / (h + 1e-5f), w2 = 1.0f / (o + 1e-5f);
  const float sum = w0 + w1 + w2;
  weights = cv::Vec3f(w0 / sum, w1 / sum, w2 / sum);
  return true;
}

std::vector<MGP2::RasterPixel> MGP2::RasterizeTriangle(const cv::Vec6f& triangle,
                                                       const cv::Rect& rect) {
  const cv::Point2f a[3] = {{triangle[0], triangle[1]}, {triangle[2], triangle[3]}, {triangle[4], triangle[5]}};
  int xs[3], ys[3];
  for (int k = 0; k < 3; ++k) {
    xs[k] = roundHalfUp(a[k].x);
    ys[k] = roundHalfUp(a[k].y);
  }
  // Clipping the bounding box to rect keeps each returned position inside it; a triangle wholly
  // outside yields empty loops and no pixels.
  const int x0 = std::max(std::min({xs[0], xs[1], xs[2]}), rect.x);
  const int x1 = std::min(std::max({xs[0], xs[1], xs[2]}), rect.x + rect.width - 1);
  const int y0 = std::max(std::min({ys[0], ys[1], ys[2]}), rect.y);
  const int y1 = std::min(std::max({ys[0], ys[1], ys[2]}), rect.y + rect.height - 1);
  std::vector<RasterPixel> pixels;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      cv::Vec3f w;
      if (TriangleWeights(a[0], a[1], a[2], cv::Point2f(static_cast<float>(x), static_cast<float>(y)), w))
        pixels.push_back({cv::Point(x, y), w});
    }
  return pixels;
}

// Places samples densely around the seam and more sparsely away from it, then densely again
// towards the outer rows. Index k counts rows away from the seam side: up from l for layer 0, down
// from h for layer 1, so rows h to l are sampled by both.
void MGP2::SetupMesh() {
  const int W = width_, Hb = band_rows_;
  for (int layer = 0; layer < 2; ++layer) layer_masks_[layer] = cv::Mat::zeros(std::max(Hb, 0), W, CV_8U);
  if (Hb <= 0) return;
  const float xc = static_cast<float>(Hb - 1) * 0.5f;
  // Height 900 and step 2 give t = -10 and g = 5. With 101 band rows, h is 46 and l is 55, so ten
  // rows overlap and contain seam rows 49 to 52.
  const int t = static_cast<int>(static_cast<float>(height_) * angle_step_ / -180.0f);
  const int g = (1 - t) / 2;
  const int h = static_cast<int>(xc - static_cast<float>(g) + 1.0f);
  const int l = static_cast<int>(xc + static_cast<float>(g));
  const int K = l + 1;
  if (K <= 0) return;
  std::vector<int> step(K, 1), off(K, 0);
  const int n = h / 2 + 2, q = std::max(n / 2, 1);
  // Fills the spacing from both ends towards the middle. In that example n is 25: k = 10 and k =
  // 54 get step 2, and both runs meet at k = 32 with step 24. The changing offsets stagger the
  // samples of neighbouring rows.
  for (int i = 2; i <= n - 1; ++i) {
    const int j = l - h + i - 1, k = l - i + 1;
    if (j >= 0 && j < K) step[j] = i;
    if (k >= 0 && k < K) step[k] = i;
    if (j >= 0 && j < K) off[j] = (i - 2) % q;
    if (k >= 0 && k < K) off[k] = i % q;
  }
  for (int k = 0; k < K; ++k)
    for (int x = off[k]; x < W; x += step[k]) {
      const int r0 = l - k, r1 = h + k;
      // The two layers are not exact mirrors within the band, so either row can fall outside; here
      // k = 55 gives r1 = 101, one past the end.
      if (r0 >= 0 && r0 < Hb) layer_masks_[0].at<uint8_t>(r0, x) = 255;
      if (r1 >= 0 && r1 < Hb) layer_masks_[1].at<uint8_t>(r1, x) = 255;
    }
}

void MGP2::Triangulate() {
  const int W = width_, Hb = band_rows_;
  mesh_rects_[0] = cv::Rect(0, 0, W, Hb / 2 + 2);
  mesh_rects_[1] = cv::Rect(0, Hb / 2 - 3, W, Hb / 2 + 2);
  for (int layer = 0; layer < 2; ++layer) {
    // Clipped to the band because the vertex maps below are indexed with band positions, and
    // Subdiv2D raises an error for points outside its rectangle.
    const cv::Rect rect = mesh_rects_[layer] & cv::Rect(0, 0, W, std::max(Hb, 0));
    mesh_rects_[layer] = rect;
    // Pixels that no triangle covers keep zero weights and so interpolate to no correction.
    vertex_weights_[layer] = cv::Mat::zeros(std::max(Hb, 0), W, CV_32FC3);
    vertex_index_[layer] = cv::Mat::zeros(std::max(Hb, 0), W, CV_32SC3);
    mesh_edges_[layer].clear();
    if (rect.area() == 0) continue;
    cv::Subdiv2D subdiv(rect);
    for (int r = rect.y; r < rect.y + rect.height; ++r)
      for (int x = 0; x < W; ++x)
        if (layer_masks_[layer].at<uint8_t>(r, x))
          subdiv.insert(cv::Point2f(static_cast<float>(x), static_cast<float>(r)));
    subdiv.getEdgeList(mesh_edges_[layer]);
    std::vector<cv::Vec6f> triangles;
    subdiv.getTriangleList(triangles);
    for (const cv::Vec6f& tri : triangles) {
      const cv::Point2f a[3] = {{tri[0], tri[1]}, {tri[2], tri[3]}, {tri[4], tri[5]}};
      cv::Vec3i index;
      // Stores a corner as one flat band position, not a variable number: with W = 1000, corner
      // (7, 3) becomes 3007, which InterpolateMesh splits again by dividing by the width.
      for (int k = 0; k < 3; ++k)
        index[k] = static_cast<int>(a[k].y) * W + static_cast<int>(a[k].x);
      for (const RasterPixel& pixel : RasterizeTriangle(tri, rect)) {
        vertex_weights_[layer].at<cv::Vec3f>(pixel.position) = pixel.weights;
        vertex_index_[layer].at<cv::Vec3i>(pixel.position) = index;
      }
    }
  }
}

void MGP2::CollectEdges() {
  edge_pairs_.reserve(static_cast<size_t>(band_rows_ * 2.8 * width_ + 0.5));
  for (int layer = 0; layer < 2; ++layer) {
    const cv::Rect& rect = mesh_rects_[layer];
    for (const cv::Vec4f& edge : mesh_edges_[layer]) {
      const cv::Point p(roundHalfUp(edge[0]), roundHalfUp(edge[1]));
      const cv::Point q(roundHalfUp(edge[2]), roundHalfUp(edge[3]));
      // The edge list can include edges to the helper vertices Subdiv2D places far outside the
      // rectangle; these must go before the index maps are read.
      if (!rect.contains(p) || !rect.contains(q)) continue;
      const int a = index_maps_[layer].at<int>(p), b = index_maps_[layer].at<int>(q);
      if (a >= 0 && b >= 0) edge_pairs_.emplace_back(a, b);
    }
  }
}

// Same form as BuildSmoothness, with triangulation edges in place of pixel neighbours. Each edge
// has equal weight whatever its length, so a long edge in a sparse area ties its ends as firmly as
// a short one.
void MGP2::BuildMeshSmoothness() {
  std::vector<Eigen::Triplet<float>> triplets;
  triplets.reserve(2 * edge_pairs_.size());
  int equation = 0;
  for (const auto& [a, b] : edge_pairs_) {
    triplets.emplace_back(equation, a, smooth_weight_);
    triplets.emplace_back(equation, b, -smooth_weight_);
    ++equation;
  }
  Eigen::SparseMatrix<float> M(equation, variable_count_);
  M.setFromTriplets(triplets.begin(), triplets.end());
  smooth_normal_ = Eigen::SparseMatrix<float>(M.transpose() * M);
}

// Spreads the packed solution onto band-sized maps, with zero where a layer has no sample.
// InterpolateMesh needs these values in place before it fills the gaps.
void MGP2::UnpackSolution() {
  for (int layer = 0; layer < 2; ++layer) {
    cv::Mat& out = layer == 0 ? correction0_ : correction1_;
    out.create(band_rows_, width_, CV_32FC3);
    for (int r = 0; r < band_rows_; ++r)
      for (int x = 0; x < width_; ++x) {
        const int v = index_maps_[layer].at<int>(r, x);
        out.at<cv::Vec3f>(r, x) =
            v < 0 ? cv::Vec3f(0, 0, 0)
                  : cv::Vec3f(solution_[3 * static_cast<size_t>(v)], solution_[3 * static_cast<size_t>(v) + 1],
                              solution_[3 * static_cast<size_t>(v) + 2]);
      }
  }
}

void MGP2::InterpolateMesh() {
  const int half = band_rows_ / 2;
  for (int layer = 0; layer < 2; ++layer) {
    cv::Mat& out = layer == 0 ? correction0_ : correction1_;
    const cv::Mat vertices = out.clone();
    for (int r = 0; r < band_rows_; ++r) {
      // Layer 0 is filled above the middle row and layer 1 from it downward; on the other side a
      // layer keeps only its sampled values.
      if ((layer == 0) != (r < half)) continue;
      for (int x = 0; x < width_; ++x) {
        if (layer_masks_[layer].at<uint8_t>(r, x)) continue;
        const cv::Vec3f w = vertex_weights_[layer].at<cv::Vec3f>(r, x);
        const cv::Vec3i idx = vertex_index_[layer].at<cv::Vec3i>(r, x);
        cv::Vec3f value(0, 0, 0);
        for (int k = 0; k < 3; ++k)
          value += w[k] * vertices.at<cv::Vec3f>(idx[k] / width_, idx[k] % width_);
        out.at<cv::Vec3f>(r, x) = value;
      }
    }
  }
}

void MGP2::ApplyMeshCorrection(cv::Mat& dst0, cv::Mat& dst1) const {
  if (correction0_.channels() != 3) {
    std::printf("top channel must be 3 channels\n");
    return;
  }
  if (correction0_.rows != band_rows_) {
    std::printf("crop height invalid\n");
    return;
  }
  const int H = height_, W = width_;
  // Picture row where the seam starts. With H = 200 and c_ = 50, d_ is 47 and o is 98: band rows 0
  // to 47 stretch over picture rows 0 to 97.
  const int o = c_ + d_ + 1;
  const int seamRows = e_ - d_;
  cv::Mat full0 = cv::Mat::zeros(H, W, CV_32FC3), full1 = cv::Mat::zeros(H, W, CV_32FC3);
  if (o > 0 && d_ >= 0) {
    cv::Mat stretched;
    cv::resize(correction0_.rowRange(0, d_ + 1), stretched, cv::Size(W, o), 0, 0, cv::INTER_LINEAR);
    stretched.copyTo(full0.rowRange(0, std::min(o, H)));
  }
  // Seam rows are copied without scaling, so the offsets solved for a pixel pair land on exactly
  // that pair.
  correction0_.rowRange(d_ + 1, e_ + 1).copyTo(full0.rowRange(o, o + seamRows));
  correction1_.rowRange(d_ + 1, e_ + 1).copyTo(full1.rowRange(o, o + seamRows));
  if (e_ + 1 < band_rows_ && o > 0) {
    cv::Mat stretched;
    cv::resize(correction1_.rowRange(e_ + 1, band_rows_), stretched, cv::Size(W, o), 0, 0,
               cv::INTER_LINEAR);
    // With an odd band height the stretched rows would pass the strip's last row.
    const int first = c_ + e_ + 1, rows = std::min(o, H - first);
    if (rows > 0) stretched.rowRange(0, rows).copyTo(full1.rowRange(first, first + rows));
  }
  tbb::parallel_for(0, H, [&](int i) {
    uint8_t* p0 = dst0.ptr<uint8_t>(i);
    uint8_t* p1 = dst1.ptr<uint8_t>(i);
    const cv::Vec3f* f0 = full0.ptr<cv::Vec3f>(i);
    const cv::Vec3f* f1 = full1.ptr<cv::Vec3f>(i);
    // Fades the correction to nothing at the outer borders: row 0 gets none, row 10 half and row
    // 20 all of it; the second picture fades likewise towards its last row.
    const float s0 = i < 20 ? 0.05f * static_cast<float>(i) : 1.0f;
    const float s1 = i >= H - 20 ? 0.05f * static_cast<float>(H - 1 - i) : 1.0f;
    for (int x = 0; x < W; ++x) {
      const cv::Vec3f a = f0[x] * s0, b = f1[x] * s1;
      // Runs over the whole height, unlike ApplyCorrection. Rows with zero offsets still pass
      // through the colour conversion and rounding.
      Shift(p0 + 3 * x, a.val);
      Shift(p1 + 3 * x, b.val);
    }
  });
}

}  // namespace ulv
