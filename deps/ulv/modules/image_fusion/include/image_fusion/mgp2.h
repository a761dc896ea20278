// The colour solver of the MGP fusion: additive luma and chroma offsets per
// pixel of a band around a strip's middle, one set per image, that make the
// two images agree on the seam rows while varying smoothly; least squares,
// solved per component by warm-started conjugate gradients.
#pragma once

#include <vector>

#include <Eigen/Sparse>
#include <opencv2/core.hpp>

#include "image_fusion/image_fusion_base.h"

namespace ulv {

class MGP2 : public ImageFusionBase {
 public:
  explicit MGP2(bool meshMode);

  aError Init(int, int) override { return aError::Ok(); }
  aError GetRatioMap(cv::InputArray, cv::InputArray, cv::OutputArray, cv::OutputArray) override {
    return aError::Ok();
  }

  void Setup(int width, int height, float angleStep);
  void Run(const cv::Mat& src0, const cv::Mat& src1, cv::Mat& dst0, cv::Mat& dst1,
           const cv::Mat& mask);
  double GetBandRatio() const { return band_ratio_; }
  // Whether the seam rows and the rows around them, which the similarity
  // window reads, lie inside the band of the last Setup.
  bool SeamFitsBand() const;
  void EnableMesh(bool enable) { mesh_mode_ = enable; }
  void SetIterationCount(int count) { iterations_ = count; }
  void SetRatio(double ratio) { band_ratio_ = ratio; }
  void MarkFirstFrame() { first_frame_ = true; }

  // State the tests and the MGP layer read.
  const cv::Rect& bandRect() const { return band_rect_; }
  const cv::Rect& seamRect() const { return seam_rect_; }
  const cv::Mat& classMask() const { return class_mask_; }
  int margin() const { return margin_; }
  int iterations() const { return iterations_; }
  int variableCount() const { return variable_count_; }

  // (Y, Cb, Cr) of a pixel whose channel 0 is red; and the pixel shifted by offsets.
  static cv::Vec3f ToYCbCr(const uint8_t* px);
  static void Shift(uint8_t* px, const float* offsets);
  // Interpolation weights of pixel p in triangle (a0, a1, a2); false: none.
  static bool TriangleWeights(cv::Point2f a0, cv::Point2f a1, cv::Point2f a2, cv::Point2f p,
                              cv::Vec3f& weights);
  // The pixels of the triangle's bounding box (vertices rounded half up,
  // clamped into rect) that TriangleWeights gives weights, row by row.
  struct RasterPixel {
    cv::Point position;
    cv::Vec3f weights;
  };
  static std::vector<RasterPixel> RasterizeTriangle(const cv::Vec6f& triangle, const cv::Rect& rect);
  const cv::Mat& layerMask(int layer) const { return layer_masks_[layer]; }

 private:
  void NumberVariables();
  void BuildSmoothness();
  void ComputeSimilarityMask();
  bool ClassifyPixels(const cv::Mat& mask);
  void Solve(cv::Mat& dst0, cv::Mat& dst1);
  void ApplyCorrection(cv::Mat& dst0, cv::Mat& dst1) const;
  void ApplySolution(cv::Mat& dst0, cv::Mat& dst1);
  // Triangulated layout.
  void SetupMesh();
  void Triangulate();
  void CollectEdges();
  void BuildMeshSmoothness();
  void UnpackSolution();
  void InterpolateMesh();
  void ApplyMeshCorrection(cv::Mat& dst0, cv::Mat& dst1) const;
  // Equations as (row, column, value) triplets with one right-hand side each.
  void BuildDataTerm(std::vector<Eigen::Triplet<float>>& triplets, std::vector<cv::Vec3f>& rhs) const;
  void BuildMeshDataTerm(std::vector<Eigen::Triplet<float>>& triplets, std::vector<cv::Vec3f>& rhs) const;
  // The three components of S x = Dt r, warm-started, into solution_.
  void SolveChannels(const Eigen::SparseMatrix<float>& S, const Eigen::SparseMatrix<float>& Dt,
                     const std::vector<cv::Vec3f>& rhs);

  int width_ = 0;
  int height_ = 0;
  int band_cols_ = 0;
  int band_rows_ = 0;
  float angle_step_ = 6.0f;
  bool first_frame_ = true;
  int variable_count_ = 0;
  float smooth_weight_ = 0.1f;
  cv::Rect band_rect_;
  cv::Rect seam_rect_;
  std::vector<int> ncc_offsets_;
  cv::Mat layer_masks_[2];
  cv::Mat index_maps_[2];
  cv::Mat similarity_mask_;
  cv::Mat class_mask_;
  cv::Mat band0_, band1_;
  Eigen::SparseMatrix<float> smooth_normal_;
  std::vector<float> solution_;
  int margin_ = 20;
  float slope_ = 0.2f;
  bool mesh_mode_;
  double band_ratio_ = 0.2;
  cv::Mat correction0_, correction1_;
  cv::Rect mesh_rects_[2];
  std::vector<cv::Vec4f> mesh_edges_[2];
  std::vector<std::pair<int, int>> edge_pairs_;
  cv::Mat vertex_weights_[2];
  cv::Mat vertex_index_[2];
  bool layout_mesh_ = false;  // the layout the last Setup built
  std::vector<std::vector<float>> warm_start_;
  int iterations_ = 1;
  int c_ = 0, d_ = 0, e_ = 0;  // band offset in the strip, seam rows d + 1 .. e of the band
};

}  // namespace ulv
