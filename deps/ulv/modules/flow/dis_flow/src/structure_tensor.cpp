/*
 * Sums the gradient products, the gradients and optionally the weights over square patches placed
 * every stride pixels. One parallel pass keeps running sums along each image row, and a second one
 * runs down the resulting columns, so the work per pixel does not grow with the patch size.
 * PatchSums owns the memory of both passes, and the result grids are views of it that a later call
 * may overwrite.
 */
#include "dis_flow/structure_tensor.h"

#include <array>

namespace ulv::flow {

cv::Mat floatGridView(cv::Mat& storage, int rows, int cols) {
  const size_t cells = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  if (cells == 0) return cv::Mat(rows, cols, CV_32F);
  if (storage.type() != CV_32F || !storage.isContinuous() || storage.total() < cells)
    storage.create(rows, cols, CV_32F);
  // A header that shares the storage's reference count, so a view kept
  // beyond the storage's owner stays valid.
  return storage.reshape(1, 1).colRange(0, static_cast<int>(cells)).reshape(1, rows);
}

// Reserves enough for precomputeStructureTensor on an image of this size if patch is at least
// stride. The sixth slot, for weights, is allocated when a weighted call first needs it.
void reservePatchSums(PatchSums& sums, int rows, int cols, int stride) {
  for (int k = 0; k < 5; ++k) {
    sums.grids[k].create(rows / stride, cols / stride, CV_32F);
    sums.rowPasses[k].create(rows, cols / stride, CV_32F);
  }
}

void precomputeStructureTensor(const cv::Mat& Ix, const cv::Mat& Iy, const cv::Mat& weight,
                               int patch, int stride, PatchSums& sums) {
  const int h = Ix.rows, w = Ix.cols;
  // Width 64 with patch 8 and stride 4 gives 15 windows, starting at columns 0 to 56. The image
  // must hold at least one patch in each direction, as the first window is summed unchecked.
  const int ws = (w - patch) / stride + 1, hs = (h - patch) / stride + 1;
  const bool withWeight = !weight.empty();
  const int kinds = withWeight ? 6 : 5;
  std::array<cv::Mat, 6> rowPass;
  for (int k = 0; k < kinds; ++k) rowPass[k] = floatGridView(sums.rowPasses[k], h, ws);

  cv::parallel_for_(cv::Range(0, h), [&](const cv::Range& range) {
    for (int r = range.start; r < range.end; ++r) {
      const int16_t* ix = Ix.ptr<int16_t>(r);
      const int16_t* iy = Iy.ptr<int16_t>(r);
      const float* pw = withWeight ? weight.ptr<float>(r) : nullptr;
      auto term = [&](int c, int k) -> float {
        const float gx = ix[c], gy = iy[c];
        switch (k) {
          case 0: return gx * gx;
          case 1: return gy * gy;
          case 2: return gx * gy;
          case 3: return gx;
          case 4: return gy;
          default: return pw[c];
        }
      };
      float acc[6] = {0, 0, 0, 0, 0, 0};
      float* out[6];
      for (int k = 0; k < kinds; ++k) out[k] = rowPass[k].ptr<float>(r);
      for (int c = 0; c < patch; ++c)
        for (int k = 0; k < kinds; ++k) acc[k] += term(c, k);
      int js = 0;
      for (int k = 0; k < kinds; ++k) out[k][js] = acc[k];
      ++js;
      for (int c = patch; c < w; ++c) {
        // Slides the window one column to the right; its sum is stored only when its first column,
        // c - patch + 1, is a multiple of stride.
        for (int k = 0; k < kinds; ++k) acc[k] += term(c, k) - term(c - patch, k);
        if ((c - patch + 1) % stride == 0 && js < ws) {
          for (int k = 0; k < kinds; ++k) out[k][js] = acc[k];
          ++js;
        }
      }
    }
  });

  cv::Mat* dst[6] = {&sums.xx, &sums.yy, &sums.xy, &sums.x, &sums.y, &sums.w};
  for (int k = 0; k < kinds; ++k) *dst[k] = floatGridView(sums.grids[k], hs, ws);
  // Leaves w empty, so that weight sums of an earlier call do not linger.
  if (!withWeight) sums.w.release();
  cv::parallel_for_(cv::Range(0, ws), [&](const cv::Range& range) {
    for (int k = 0; k < kinds; ++k)
      for (int js = range.start; js < range.end; ++js) {
        const cv::Mat& src = rowPass[k];
        cv::Mat& out = *dst[k];
        float acc = 0;
        for (int r = 0; r < patch; ++r) acc += src.at<float>(r, js);
        int is = 0;
        out.at<float>(is++, js) = acc;
        for (int r = patch; r < h; ++r) {
          acc += src.at<float>(r, js) - src.at<float>(r - patch, js);
          if ((r - patch + 1) % stride == 0 && is < hs) out.at<float>(is++, js) = acc;
        }
      }
  });
}

}  // namespace ulv::flow
