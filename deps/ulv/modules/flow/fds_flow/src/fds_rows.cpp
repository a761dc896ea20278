// Row selection, patch mask, sample points and sparse temporal candidates of
// the FDS flow.
#include <cmath>
#include <set>

#include <tbb/parallel_for.h>

#include "dis_flow/densify.h"
#include "fds_flow/fds_flow.h"

namespace ulv::flow {

// Flags the rows whose mean over entries above 1 is below the limit. Entries of 0.5, 1500 and 3500
// give a mean of 2500, which a limit of 2000 does not flag. A row without such entries has mean 0
// and is flagged for a positive limit. The flags index patch rows of the level last passed to
// computeSums.
void FDSFlow::markLowTextureRows(float limit) {
  if (I0w_buf.empty()) return;
  low_texture_rows.assign(I0w_buf.rows, false);
  for (int r = 0; r < I0w_buf.rows; ++r) {
    const float* p = I0w_buf.ptr<float>(r);
    double sum = 0;
    int n = 0;
    for (int c = 0; c < I0w_buf.cols; ++c)
      if (p[c] > 1.0f) {
        sum += p[c];
        ++n;
      }
    const float mean = n ? static_cast<float>(sum / n) : 0.0f;
    low_texture_rows[r] = limit > mean;
  }
}

// Flags rows where the mean ratio of the xx to the yy sums exceeds the limit. Cells with a zero in
// either are left out, which also avoids dividing by zero. Unlike in markLowTextureRows, a row
// without usable cells stays unflagged for a positive limit.
void FDSFlow::markAnisotropicRows(float limit) {
  const int rows = I0xx_buf.rows;
  anisotropic_rows.assign(rows, false);
  for (int r = 0; r < rows; ++r) {
    const float* xx = I0xx_buf.ptr<float>(r);
    const float* yy = I0yy_buf.ptr<float>(r);
    double sum = 0;
    int n = 0;
    for (int c = 0; c < I0xx_buf.cols; ++c)
      if (xx[c] > 0 && yy[c] > 0) {
        sum += xx[c] / yy[c];
        ++n;
      }
    const float mean = n ? static_cast<float>(sum / n) : 0.0f;
    anisotropic_rows[r] = mean > limit;
  }
}

// Marks patches with enough valid pixels. The count is divided by the full patch area, so pixels
// beyond the image edge count as invalid. For 8 by 8 patches and a fraction of 0.1, 6 valid pixels
// (0.094) fail and 7 (0.109) pass. An empty mask leaves every patch valid.
void FDSFlow::buildPatchMask(const cv::Mat& mask, cv::Mat& patchMask, int gridWidth,
                             int gridHeight, float minValidFraction) {
  patchMask.create(gridHeight, gridWidth, CV_8U);
  patchMask.setTo(255);
  if (mask.empty()) return;
  const float area = static_cast<float>(patch_size * patch_size);
  for (int is = 0; is < gridHeight; ++is)
    for (int js = 0; js < gridWidth; ++js) {
      const cv::Rect square(js * patch_stride, is * patch_stride, patch_size, patch_size);
      // Clipped first, because taking a region that reaches outside the matrix raises an error.
      const cv::Rect inside = square & cv::Rect(0, 0, mask.cols, mask.rows);
      const int count = inside.area() > 0 ? cv::countNonZero(mask(inside)) : 0;
      if (minValidFraction > static_cast<float>(count) / area) patchMask.at<uint8_t>(is, js) = 0;
    }
}

// Flags rows whose mean absolute horizontal flow over valid patches is below the limit. With
// reuse_masks a patch mask of the right grid size is taken as it is, without looking at the mask
// passed in.
void FDSFlow::markSmallFlowRows(const cv::Mat& sparseX, const cv::Mat& mask, int gridWidth,
                                int gridHeight, float limit, std::vector<bool>& rows) {
  if (!(reuse_masks && patch_mask.rows == gridHeight && patch_mask.cols == gridWidth))
    buildPatchMask(mask, patch_mask, gridWidth, gridHeight, 0.1f);
  rows.assign(gridHeight, false);
  if (record_row_means) row_mean_flow.resize(gridHeight, 0.0f);
  for (int is = 0; is < gridHeight; ++is) {
    const float* sx = sparseX.ptr<float>(is);
    const uint8_t* valid = patch_mask.ptr<uint8_t>(is);
    double sum = 0;
    int n = 0;
    for (int js = 0; js < gridWidth; ++js)
      if (valid[js]) {
        sum += std::fabs(sx[js]);
        ++n;
      }
    const float mean = n ? static_cast<float>(sum / n) : 0.0f;
    // A row without a valid patch keeps its earlier recorded mean, though its flag is set from a
    // mean of 0.
    if (n && record_row_means) row_mean_flow[is] = mean;
    rows[is] = limit > mean;
  }
}

// Joins the small-flow and low-texture rows at the finest level, then carries them to the coarser
// levels by position in the image.
void FDSFlow::buildLevelRowFlags() {
  level_row_flags.resize(coarsest_scale + 1);
  auto patchRows = [&](int level) {
    const int rows = I0s[level].rows;
    return rows >= patch_size ? (rows - patch_size) / patch_stride + 1 : 0;
  };
  std::vector<bool>& finest = level_row_flags[finest_scale];
  if (!small_flow_rows.empty()) {
    finest = small_flow_rows;
  } else if (low_texture_rows.empty()) {
    for (int L = finest_scale; L <= coarsest_scale; ++L) level_row_flags[L].resize(patchRows(L), false);
    return;
  } else {
    finest.assign(patchRows(finest_scale), false);
  }
  for (size_t i = 0; i < low_texture_rows.size() && i < finest.size(); ++i)
    if (low_texture_rows[i]) finest[i] = true;

  // Runs of set patch rows as pixel-row spans (start, height).
  std::vector<std::pair<int, int>> runs;
  for (size_t a = 0; a < finest.size();) {
    if (!finest[a]) {
      ++a;
      continue;
    }
    // With patch 8 and stride 4, flagged rows 2 to 4 form one run from pixel 8 to 4 * 4 + 8 = 24.
    size_t b = a;
    while (b + 1 < finest.size() && finest[b + 1]) ++b;
    const int start = static_cast<int>(a) * patch_stride;
    const int end = static_cast<int>(b) * patch_stride + patch_size;
    runs.emplace_back(start, end - start);
    a = b + 1;
  }
  for (int L = finest_scale + 1; L <= coarsest_scale; ++L) {
    const float c = static_cast<float>(1 << (L - finest_scale));
    const int R = I0s[L].rows;
    const int n = (R - patch_size) / patch_stride;
    std::vector<bool>& list = level_row_flags[L];
    list.assign(std::max(n + 1, 0), false);
    if (n < 0) continue;
    for (const auto& [y, height] : runs) {
      // Selects the coarse patch rows whose centres fall inside the scaled run. One level up,
      // pixels 8 to 24 become 4 to 12; lower is 4 - 8 + 4 = 0 and upper is 12 - 4 = 8, so with
      // stride 4 rows 0 to 2 are set, with centres at 4, 8 and 12.
      const float lower = std::max(
          0.0f, std::min(static_cast<float>(R - patch_size),
                         y / c - patch_size + static_cast<float>(patch_size / 2)));
      const float upper = std::max(
          0.0f, std::min(static_cast<float>(R - 1), (y + height) / c - static_cast<float>(patch_size / 2)));
      const int first = std::max(0, std::min(static_cast<int>(std::ceil(lower / patch_stride)), n));
      const int last = std::max(0, std::min(static_cast<int>(std::floor(upper / patch_stride)), n));
      for (int k = first; k <= last; ++k) list[k] = true;
    }
  }
}

// A row is filtered when at least one of the three lists flags it. The lists may be empty or come
// from a call with another grid, so each is read only as far as both lengths allow.
void FDSFlow::buildFilterRows() {
  const int rows = I0s[finest_scale].rows;
  const int count = rows >= patch_size ? (rows - patch_size) / patch_stride + 1 : 0;
  filter_rows.assign(count, false);
  for (const auto* set : {&small_flow_rows, &low_texture_rows, &anisotropic_rows})
    for (size_t i = 0; i < set->size() && i < filter_rows.size(); ++i)
      if ((*set)[i]) filter_rows[i] = true;
}

// Lists the pixels per level at which a sparse initial flow is needed. The mask doubles as the
// sign that the work is done, so later calls return at once.
void FDSFlow::buildSamplePoints() {
  if (!sample_point_mask.empty()) return;
  sample_point_mask = cv::Mat::zeros(I0s[finest_scale].size(), CV_8U);
  sample_points.assign(coarsest_scale + 1, {});
  auto less = [](const cv::Point& a, const cv::Point& b) {
    return a.x != b.x ? a.x < b.x : a.y < b.y;
  };
  std::vector<std::set<cv::Point, decltype(less)>> sets;
  for (int i = 0; i <= coarsest_scale; ++i) sets.emplace_back(less);
  for (int i = coarsest_scale; i >= finest_scale; --i) {
    const int cols = I0s[i].cols, rows = I0s[i].rows;
    if (cols < patch_size || rows < patch_size) continue;
    const int gw = (cols - patch_size) / patch_stride + 1;
    const int gh = (rows - patch_size) / patch_stride + 1;
    for (int j = 0; j < gh; ++j)
      for (int k = 0; k < gw; ++k)
        sets[i].insert({patch_size / 2 + k * patch_stride, patch_size / 2 + j * patch_stride});
  }
  // Adds the four finer pixels under each coarse point: (4, 4) brings in (8, 8), (9, 8), (8, 9)
  // and (9, 9). Going from coarse to fine passes added points down as well, and the set drops
  // duplicates.
  for (int f = coarsest_scale; f > finest_scale; --f) {
    const int cols = I0s[f - 1].cols, rows = I0s[f - 1].rows;
    for (const cv::Point& p : sets[f])
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
          sets[f - 1].insert({std::min(2 * p.x + dx, cols - 1), std::min(2 * p.y + dy, rows - 1)});
  }
  for (int f = coarsest_scale; f >= finest_scale; --f) {
    sample_points[f].assign(sets[f].begin(), sets[f].end());
    if (f == finest_scale)
      for (const cv::Point& p : sample_points[f]) sample_point_mask.at<uint8_t>(p) = 255;
  }
}

// Fills the initial flows for the next call from the current sparse grid, finest level first,
// since each coarser level reads the one below it. Without initial planes for all levels it does
// nothing.
void FDSFlow::buildSparseInitialFlows() {
  if (initial_Ux.size() <= static_cast<size_t>(coarsest_scale)) return;
  cv::Mat& fx = initial_Ux[finest_scale];
  cv::Mat& fy = initial_Uy[finest_scale];
  if (fx.size() != I0s[finest_scale].size()) return;
  fx.setTo(0);
  fy.setTo(0);
  DensifyInput in{I0s[finest_scale], I1s[finest_scale], Sx, Sy, sample_point_mask, patch_size,
                  patch_stride};
  densifyRows(in, 0, I0s[finest_scale].rows, fx, fy);
  for (int f = finest_scale + 1; f <= coarsest_scale; ++f) {
    cv::Mat& cx = initial_Ux[f];
    cv::Mat& cy = initial_Uy[f];
    if (cx.empty()) continue;
    cx.setTo(0);
    cy.setTo(0);
    const cv::Mat& px = initial_Ux[f - 1];
    const cv::Mat& py = initial_Uy[f - 1];
    const auto& points = sample_points[f];
    // The points of a level are distinct and the finer level is only read, so the parallel writes
    // do not meet.
    tbb::parallel_for(size_t(0), points.size(), [&](size_t k) {
      const cv::Point p = points[k];
      if (p.x >= cx.cols || p.y >= cx.rows) return;
      float sx = 0, sy = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const int x = std::min(2 * p.x + dx, px.cols - 1), y = std::min(2 * p.y + dy, px.rows - 1);
          sx += px.at<float>(y, x);
          sy += py.at<float>(y, x);
        }
      // The mean of four finer values, halved for the coarser pixel size: 6, 6, 8 and 8 sum to 28
      // and give 3.5.
      cx.at<float>(p) = 0.5f * sx * 0.25f;
      cy.at<float>(p) = 0.5f * sy * 0.25f;
    });
  }
}

}  // namespace ulv::flow
