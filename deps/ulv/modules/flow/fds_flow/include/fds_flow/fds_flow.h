// Coarse-to-fine dense inverse search with validity masks, flow bounds,
// texture-weighted patch costs, cost gating, a temporal median of the finest
// level and state kept from one call to the next. The owner writes the
// parameters directly.
#pragma once

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "dis_flow/structure_tensor.h"
#include "dis_flow/variational_refinement.h"
#include "fds_flow/temporal_median_filter.h"

namespace ulv::flow {

class FDSFlow {
 public:
  static std::shared_ptr<FDSFlow> create(int preset);
  FDSFlow();

  void calc(cv::InputArray I0, cv::InputArray I1, cv::InputOutputArray flow,
            cv::InputArrayOfArrays masks = cv::noArray(), cv::InputArray weights = cv::noArray());
  void releaseBuffers();
  void getPatchGridSize(int level, int& gridWidth, int& gridHeight) const;
  void getSparseFlow(cv::Mat& sparseX, cv::Mat& sparseY) const;
  static void thinMasks(std::vector<cv::Mat>& masks, int window, float fraction);

  int finest_scale = 2;
  int coarsest_scale = 10;
  int coarsest_scale_limit = -1;
  int patch_size = 8;
  int patch_stride = 4;
  int grad_descent_iter = 16;
  int variational_refinement_iter = 5;
  float variational_refinement_alpha = 20.0f;
  float variational_refinement_gamma = 10.0f;
  float variational_refinement_delta = 5.0f;
  bool use_mean_normalization = true;
  bool use_spatial_propagation = true;
  int sparse_median_size = 0;
  int border_size = 16;
  int w = 0, h = 0, ws = 0, hs = 0;
  float flow_bounds[4] = {1e10f, 1e10f, 1e10f, 1e10f};  // x0, y0, x1, y1
  std::vector<cv::Vec2f> level_bounds_low, level_bounds_high;
  bool per_pixel_masking = false;
  bool reuse_masks = true;
  bool use_flow_bounds = false;
  bool use_texture_weights = false;
  bool use_cost_gating = false;
  bool use_temporal_filter = false;
  int temporal_window = 10;
  bool sparse_temporal_filter = true;
  bool use_stored_flow = false;
  int full_update_period = 1;
  int call_count = 0;
  bool sparse_initial_flows = false;
  int texture_weight_mode = 1;
  std::vector<std::vector<bool>> level_row_flags;
  std::vector<bool> filter_rows;
  std::vector<bool> small_flow_rows, low_texture_rows, anisotropic_rows;
  bool record_row_means = false;
  std::vector<float> row_mean_flow;
  std::vector<float> low_texture_limits;
  float low_texture_threshold = 800.0f;
  bool low_texture_bounds = false;
  std::shared_ptr<TemporalMedianFilter> temporal_filter;
  bool keep_cost_maps = false;

  std::vector<cv::Mat> I0s, I1s, I1s_ext, I0xs, I0ys, texture_weights, Ux, Uy;
  std::vector<cv::Mat> initial_Ux, initial_Uy, prior_Ux, prior_Uy;
  std::vector<cv::Mat> mask0s, mask1s, mask1s_ext;
  cv::Mat U, Sx, Sy;
  std::vector<cv::Mat> cost_maps, prev_cost_maps;
  std::vector<float> cost_rise_limits;
  cv::Mat sample_point_mask;
  std::vector<std::vector<cv::Point>> sample_points;
  cv::Mat I0xx_buf, I0yy_buf, I0xy_buf, I0x_buf, I0y_buf, I0w_buf;
  std::vector<cv::Mat> weight_pyramid;
  std::vector<std::shared_ptr<VariationalRefinement>> variational_refinement_processors;
  cv::Mat patch_mask;
  cv::Mat stored_flow;

  // Row selection and temporal state.
  void markLowTextureRows(float limit);
  void markAnisotropicRows(float limit);
  void markSmallFlowRows(const cv::Mat& sparseX, const cv::Mat& mask, int gridWidth,
                         int gridHeight, float limit, std::vector<bool>& rows);
  void buildPatchMask(const cv::Mat& mask, cv::Mat& patchMask, int gridWidth, int gridHeight,
                      float minValidFraction);
  void buildLevelRowFlags();
  void buildFilterRows();
  void buildSamplePoints();
  void buildSparseInitialFlows();

 private:
  void prepareBuffers(const cv::Mat& I0, const cv::Mat& I1, const cv::Mat& flow,
                      bool useInputFlow, const std::vector<cv::Mat>& masks);
  void computeSums(int level);
  struct PatchInverseSearch_ParBody;
  struct Densification_ParBody;
  void searchLevel(int level, int stripes);
  void densify(int level, const cv::Mat& pixelMask, cv::Mat& outX, cv::Mat& outY, int stripes);
  void sparseTemporalStep(int stripes);
  void denseTemporalStep();
  void blendTowardPrior(int level);
  void createTemporalFilter();

  // Storage of the per-patch sums and of their horizontal passes, sized for
  // the finest level and kept between levels and calls.
  PatchSums patchSums;
  // Storage of Sx and Sy, sized for the finest level's grid; each level views
  // its hs x ws first cells.
  cv::Mat sparseStorage[2];
  bool storedFlowMissingLogged = false;
};

}  // namespace ulv::flow
