/*
 * Copies a matrix of three-integer vectors, one per block, into a row-major list kept beside the
 * grid's geometry, so that block (r, c) sits at index r * cols + c.
 */
#include "block_search/motions.h"

#include "llog/llog.h"

namespace ulv::block_flow {

Motions::Motions(const cv::Mat& vectors, int32_t pel, int32_t blockSizeX, int32_t blockSizeY,
                 int32_t overlapX, int32_t overlapY)
    : pel_(pel),
      blocksAcross_(vectors.cols),
      blocksDown_(vectors.rows),
      blockSizeX_(blockSizeX),
      blockSizeY_(blockSizeY),
      overlapX_(overlapX),
      overlapY_(overlapY) {
  if (vectors.empty() || vectors.type() != CV_32SC3) {
    // A refused matrix is only logged: nothing is thrown, and the list stays empty.
    LLOG(ERROR) << "motions input flow is empty or type error";
    return;
  }
  vectors_.reserve(vectors.total());
  for (int r = 0; r < vectors.rows; ++r)
    for (int c = 0; c < vectors.cols; ++c) {
      const cv::Vec3i& v = vectors.at<cv::Vec3i>(r, c);
      vectors_.push_back({v[0], v[1], v[2]});
    }
}

}  // namespace ulv::block_flow
