// What the block denoiser's back-ends share: the frame geometry and block
// grid, the window of queued I420 frames with their half-size luma super
// frames, the per-frame denoise records, the block motion towards each
// reference with its block weights, and the merge of the motion-compensated
// blocks.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "block_flow/block_flow.h"
#include "hpc/ulv_common.h"

namespace ulv {

class BlockDenoiseBase {
 public:
  // One queued input frame: the I420 image and its three plane views.
  struct NoiseFrame {
    cv::Mat image;
    std::array<cv::Mat, 3> planes;
  };
  // The parameters of one frame still to be produced.
  struct DenoiseInfo {
    int32_t ref_index = 0;
    int32_t ref_begin = 0;
    int32_t ref_end = 0;
    int32_t valid_ref_num = 0;
    int32_t stack_count = 0;
    int32_t radius = 0;
    int32_t th_sad = 0;
    int32_t enabled = 0;
  };
  // One reference of the frame being denoised.
  struct RefInfo {
    int32_t sad_threshold_luma = 0;
    int32_t sad_threshold_chroma = 0;
    int32_t sad_threshold_luma_sq = 0;
    int32_t sad_threshold_chroma_sq = 0;
    const NoiseFrame* frame = nullptr;
  };

  BlockDenoiseBase() = default;
  virtual ~BlockDenoiseBase() = default;
  BlockDenoiseBase(const BlockDenoiseBase&) = delete;
  BlockDenoiseBase& operator=(const BlockDenoiseBase&) = delete;

  // ref_dir_ must be set first. -10 with the condition's text for a radius
  // below 1, an odd size, a size below the block or no chroma.
  virtual aError Init(int32_t width, int32_t height, bool chroma, int32_t block_size, int32_t radius,
                      int32_t limit);
  virtual aError DenoiseVideoFrame(const cv::Mat& src, std::vector<cv::Mat>& dst, int32_t ref_num,
                                   int32_t th_sad) = 0;
  virtual aError DenoiseVideoWithPreFrames(const cv::Mat& src, std::vector<cv::Mat>& dst, int32_t ref_num,
                                           int32_t th_sad) = 0;
  virtual aError DenoiseImages(const std::vector<cv::Mat>& noise_frames, cv::Mat& dst, int32_t th_sad) = 0;
  // Queues a frame's super frame and, with `keep`, the frame itself
  // (converted to I420); without, the frame is only converted into
  // source_image_ (sharing an I420 caller's pixels). Once the window is full
  // the oldest entry leaves and its buffers are reused. -10 for an empty
  // frame or one of another size or type than Init and the pixel format ask
  // for.
  virtual aError SourceImageEnqueueFast(const cv::Mat& src, bool keep);

  // 2 BGR24, 3 BGRA32 and 6 YUV420; -10 "unsupport pixel format" otherwise.
  aError SetPixelFormat(int32_t format);

  void set_ref_dir(int32_t ref_dir) { ref_dir_ = ref_dir; }
  int32_t ref_dir() const { return ref_dir_; }
  int32_t stack_count() const { return stack_count_; }
  int32_t ref_count() const { return ref_count_; }
  int32_t pixel_format() const { return pixel_format_; }

 protected:
  // -10 for an empty frame or one of another size or type than Init and the
  // pixel format ask for.
  aError CheckFrame(const cv::Mat& src) const;
  void ConvertToYuvImage(const cv::Mat& src, cv::Mat& dst, bool copy) const;
  void ConvertYUV420ToImage(const cv::Mat& src, cv::Mat& dst, bool copy) const;
  static void SplitNoiseFrame(NoiseFrame& frame);

  // The reference window of the record for queue index n.
  static void ApplyReferenceWindow(DenoiseInfo& info, int32_t n);
  void ComputeRefThresholds(int32_t center, int32_t ref_begin, int32_t ref_end, int32_t th_sad);
  void ComputeFlowFast(int32_t src_index, int32_t ref_begin, int32_t ref_end);
  void FlowToBlockVectors(const cv::Mat& raw, const RefInfo& ref, cv::Mat& dst) const;
  // The same sampling and clamping into a block_count_y_ x block_count_x_
  // matrix of (dx, dy, SAD), without weights.
  void BlockVectorsToGrid(const cv::Mat& raw, cv::Mat& dst) const;
  template <typename Body>
  void ForEachBlockMotion(const cv::Mat& raw, const Body& body) const;

  void BuildPixelWeightTable(int32_t th_sad);
  void CopyBlockSideRegion(const cv::Mat& src, cv::Mat& dst, int plane) const;
  void StackLuma(const cv::Mat& src, cv::Mat& dst, int32_t valid_ref_num) const;
  void StackChroma(const cv::Mat& src, cv::Mat& dst, int plane, int32_t valid_ref_num) const;
  void DenoisePlanes(int32_t n, int32_t valid_ref_num, cv::Mat& out) const;
  // One plane of DenoisePlanes: the side strips, then the merge.
  void StackLumaPlane(const cv::Mat& src, cv::Mat& dst, int32_t valid_ref_num) const;
  void StackChromaPlane(const cv::Mat& src, cv::Mat& dst, int plane, int32_t valid_ref_num) const;
  // Keeps every merged pixel of the block grid within limit_ (rounded) of
  // the frame's pixel; nothing when limit_ is 255 or more.
  void ClampToSource(const cv::Mat& src, cv::Mat& dst) const;

  std::deque<NoiseFrame> noise_frame_queue_;
  std::vector<RefInfo> ref_infos_;
  std::deque<DenoiseInfo> denoise_infos_;
  std::deque<std::vector<cv::Mat>> noise_super_image_queue_;
  cv::Mat denoised_;
  std::vector<cv::Mat> block_vectors_;
  bool eof_ = false;
  bool initialized_ = false;
  int32_t output_index_ = 0;
  int32_t pixel_format_ = YUV420;
  cv::Mat fast_luma_;
  bool chroma_ = false;
  int32_t ref_dir_ = 1;
  int32_t radius_ = 0;
  int32_t stack_count_ = 0;
  int32_t ref_count_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t chroma_width_ = 0;
  int32_t chroma_height_ = 0;
  int32_t fast_width_ = 0;
  int32_t fast_height_ = 0;
  int32_t plane_count_ = 0;
  std::array<cv::Rect, 3> side_right_rects_{};
  std::array<cv::Rect, 3> side_bottom_rects_{};
  float limit_ = 15.0f;
  int32_t covered_width_ = 0;
  int32_t covered_height_ = 0;
  int32_t block_count_x_ = 0;
  int32_t block_count_y_ = 0;
  int32_t block_width_ = 16;
  int32_t block_height_ = 16;
  int32_t chroma_shift_ = 1;
  std::shared_ptr<BlockFlow> block_flow_;
  // A one-slot hand-off of source_image_ to the thread that uploads it; a
  // newer frame overwrites one not yet taken.
  std::mutex source_mutex_;
  std::condition_variable source_cond_;
  bool source_ready_ = false;
  NoiseFrame source_image_;  // the newest frame when it is not queued
  int32_t block_area_factor_ = 1;
  float near_threshold_factor_ = 1.25f;
  float chroma_threshold_factor_ = 2.0f;
  std::vector<int32_t> pixel_weight_table_;
  int32_t pixel_table_th_sad_ = 0;
};

}  // namespace ulv
