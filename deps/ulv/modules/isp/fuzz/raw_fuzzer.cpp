// Raw images and their record as a damaged recording gives them: any size,
// layout, levels, neutral, colour profile and lens-shading gain map through
// the first development stage and every demosaic. No crash, no exception
// out; an accepted image keeps its size, a refused one leaves the output as
// it was.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <opencv2/core.hpp>

#include "isp/common/dng_image_params.h"
#include "isp/demosaic/demosaic.h"
#include "isp/white_balance/raw_process.h"
#include "raw_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  isp_fuzz::Reader in{data, size};
  const auto h = in.Next<isp_fuzz::RawHeader>();
  const int rows = h.rows % 48, cols = h.cols % 48;

  ulv::DngImageParams params;
  params.raw_type = h.raw_type % 6;
  for (int k = 0; k < 4; ++k) params.black_level[k] = h.black_level[k];
  params.white_level = h.white_level;
  for (int k = 0; k < 3; ++k) params.neutral[k] = h.neutral[k];
  params.color_profile.has_matrix = true;
  params.color_profile.dual_illuminant = h.flags & 16;
  for (int k = 0; k < 9; ++k) {
    params.color_profile.color_matrix1[k] = h.matrix1[k];
    params.color_profile.color_matrix2[k] = h.matrix2[k];
  }
  params.color_profile.illuminant1 = h.illuminant1;
  params.color_profile.illuminant2 = h.illuminant2;
  const int map_rows = h.map_rows % 5, map_cols = h.map_cols % 7;
  if (map_rows > 0 && map_cols > 0) {
    params.gain_map.create(4 * map_rows, map_cols, CV_32FC1);
    for (int i = 0; i < params.gain_map.rows * map_cols; ++i) params.gain_map.ptr<float>()[i] = in.Next<float>();
  }
  cv::Mat raw(rows, cols, CV_16UC1);
  for (int i = 0; i < rows * cols; ++i) raw.ptr<uint16_t>()[i] = in.Next<uint16_t>();

  (void)params.MaxValue();
  (void)params.ColorTemperature();

  ulv::isp::RawProcessFlags flags;
  flags.white_balance = h.flags & 1;
  flags.remove_black = h.flags & 2;
  flags.vignette = h.flags & 4;
  cv::Mat processed, luma;
  const ulv::aError stage = ulv::isp::RawProcessWithDngParams(raw, processed, params, luma, flags);
  if (stage.code == 0 && (processed.size() != raw.size() || processed.type() != CV_16UC1)) std::abort();
  const cv::Mat& mosaic = stage.code == 0 ? processed : raw;

  cv::Mat bgr;
  const ulv::aError developed = ulv::isp::DemosaicOnce(mosaic, bgr, params.raw_type, 65535.0f, h.algorithm % 6,
                                                        (h.flags & 8) ? 1 : 0);
  if (developed.code == 0) {
    if (bgr.size() != mosaic.size() || bgr.type() != CV_16UC3) std::abort();
  } else if (!bgr.empty()) {
    std::abort();
  }
  return 0;
}
