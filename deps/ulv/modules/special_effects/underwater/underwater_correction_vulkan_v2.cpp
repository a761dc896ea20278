/*
 * Removes the water cast in two halves: host stages prepare the frame, the transmission map and
 * the light, and a recorded Vulkan compute pass finishes the picture. Init creates the resources
 * whose size depends only on the frame size. AdjustLut keeps the table texture and the push
 * constants current and sets cmd_buf_dirty_, which makes the process methods record the commands
 * again before the next submission. SubmitPass and DownloadPass then form a pair around each GPU
 * run, and they share one set of textures and one command buffer, so only one pass may be in
 * flight.
 */
#include "underwater/underwater_correction_vulkan_v2.h"

#include <opencv2/imgproc.hpp>

#include "common/vk_image_layouts.h"
#include "hpc/ulv_log.h"
#include "underwater/underwater_kernels.h"

namespace ulv {

namespace {

const char* const kInit = "ulv::UnderwaterCorrectionVkV2::Init";
const char* const kProcessImage = "ulv::UnderwaterCorrectionVkV2::ProcessImage";
const char* const kProcessVideoFrame = "ulv::UnderwaterCorrectionVkV2::ProcessVideoFrame";
const char* const kAdjustLut = "ulv::UnderwaterCorrectionVkV2::AdjustLut";
const char* const kConfig = "ulv::UnderwaterCorrectionVkV2::ConfigRemoveWaterThenLutCmdBuf";

// Workgroup side in pixels on both axes, given to the pipeline before it is created.
constexpr int kLocalSize = 16;

// __LINE__ expands here and not at the caller, so the function name and the condition text are
// what tell the failed checks apart.
aError Fail(const char* function, int code, const char* condition) {
  return ConditionError(LLOG_FILE, __LINE__, llog::kSeverityERROR, function, code, condition);
}

}  // namespace


UnderwaterCorrectionVkV2::~UnderwaterCorrectionVkV2() = default;

// initialized_ is set only as the last step, so after a first Init that failed the process methods
// keep returning -11.
aError UnderwaterCorrectionVkV2::Init() {
  ULV_FAIL_IF(height_ < 64 || width_ < 64, -10, kInit);
  // Identity matrix: the indices divisible by 5, namely 0, 5, 10 and 15, are the diagonal of a 4
  // by 4 matrix.
  for (int i = 0; i < 16; ++i) push_consts_.matrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  device_ = VulkanDevice::DefaultDevice();
  ULV_FAIL_IF(nullptr == device_, -60, kInit);

  sampler_ = std::make_shared<VulkanSampler>(device_);
  // Linear filtering allows reads between the texels of a map smaller than the frame, and clamping
  // keeps reads at one border from mixing in the opposite one.
  ULV_RETURN_IF_ERROR(sampler_->Create(VK_FILTER_LINEAR, VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_FALSE),
                      kInit);

  const uint32_t w = static_cast<uint32_t>(width_), h = static_cast<uint32_t>(height_);
  in_tex_ = std::make_shared<VulkanTexture>(device_);
  ULV_RETURN_IF_ERROR(
      in_tex_->CreateTexture2D(VK_FORMAT_R8G8B8A8_UNORM, w, h,
                               VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                               VK_IMAGE_TILING_OPTIMAL, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                               VK_IMAGE_LAYOUT_PREINITIALIZED, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, false,
                               VK_FORMAT_UNDEFINED),
      kInit);
  in_tex_->CreateUploadStageBuffer(VK_IMAGE_LAYOUT_UNDEFINED);

  out_tex_ = std::make_shared<VulkanTexture>(device_);
  // The pass writes this image as storage and a transfer then reads it, hence the two usage bits.
  ULV_RETURN_IF_ERROR(
      out_tex_->CreateTexture2D(VK_FORMAT_R8G8B8A8_UNORM, w, h,
                                VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_STORAGE_BIT,
                                VK_IMAGE_TILING_OPTIMAL, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                                VK_IMAGE_LAYOUT_PREINITIALIZED, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, false,
                                VK_FORMAT_UNDEFINED),
      kInit);
  out_tex_->CreateDownloadStageBuffer(VK_IMAGE_LAYOUT_GENERAL);
  effects_vk::BindInGeneralLayout(out_tex_);

  trans_map_tex_ = std::make_shared<VulkanTexture>(device_);
  ULV_RETURN_IF_ERROR(
      trans_map_tex_->CreateTexture2D(VK_FORMAT_R32_SFLOAT, static_cast<uint32_t>(small_width_),
                                      static_cast<uint32_t>(small_height_),
                                      VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                                      VK_IMAGE_TILING_OPTIMAL, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                                      VK_IMAGE_LAYOUT_PREINITIALIZED, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, false,
                                      VK_FORMAT_UNDEFINED),
      kInit);
  trans_map_tex_->CreateUploadStageBuffer(VK_IMAGE_LAYOUT_UNDEFINED);

  atmo_light_buf_ = std::make_shared<VulkanBuffer>(device_);
  // 12 bytes are the three floats of the light, the same size that SubmitPass uploads.
  ULV_RETURN_IF_ERROR(atmo_light_buf_->Create(12, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                                                        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                                                        VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER),
                                kInit);
  push_consts_.range = push_consts_.step = push_consts_.size = push_consts_.unused = 0;
  initialized_ = true;
  return aError::Ok();
}

// Must have succeeded once before commands are recorded, since ConfigRemoveWaterThenLutCmdBuf
// fails with -10 without a table texture. It writes to a texture that the pass reads, so it must
// not run while a pass is in flight.
aError UnderwaterCorrectionVkV2::AdjustLut() {
  // Before any table the pass needs its stand-in texture all the same.
  if (lut_merged_ && lut_tex_) return aError::Ok();
  UnderwaterCorrectionBase::AdjustLut();
  const cv::Mat& lut_mat = merged_lut_.Table();
  const bool has_table = !merged_lut_.Empty();
  if (has_table && lut_mat.type() != CV_8UC3) return Fail(kAdjustLut, -10, "lut_mat.type() != CV_8UC3");
  // Without a table the pass still runs (step 0: no table is applied) over
  // a one-texel stand-in; a table of another lattice gets a texture of its own.
  const int cols = has_table ? lut_mat.cols : 1, rows = has_table ? lut_mat.rows : 1;
  // A table with the same rows and columns reuses the texture, so the pipeline's binding stays
  // valid and only the contents change.
  if (!lut_tex_ || static_cast<int>(lut_tex_->Width()) != cols || static_cast<int>(lut_tex_->Height()) != rows) {
    auto texture = std::make_shared<VulkanTexture>(device_);
    // Linear tiling in host-visible memory lets the host write the table without a stage buffer.
    // The UINT format hands the shader the stored integers, which Vulkan does not filter.
    ULV_RETURN_IF_ERROR(
        texture->CreateTexture2D(VK_FORMAT_R8G8B8A8_UINT, static_cast<uint32_t>(cols), static_cast<uint32_t>(rows),
                                 VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_TILING_LINEAR,
                                 VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, VK_IMAGE_LAYOUT_PREINITIALIZED,
                                 VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, false, VK_FORMAT_UNDEFINED),
        kAdjustLut);
    ULV_RETURN_IF_ERROR(effects_vk::MoveToGeneralLayout(device_, {texture}), kAdjustLut);
    effects_vk::BindInGeneralLayout(texture);
    lut_tex_ = texture;
    remove_water_pipeline_.reset();  // it binds the table texture
  }
  if (has_table) {
    cv::Mat lut4;
    // The texture has four channels per texel, so the three-channel table is padded to match.
    cv::cvtColor(lut_mat, lut4, cv::COLOR_BGR2BGRA);  // channel order kept, fourth 255
    ULV_RETURN_IF_ERROR(lut_tex_->Upload(lut4, false, true), kAdjustLut);
    push_consts_.range = merged_lut_.Range();
    push_consts_.step = merged_lut_.Step();
    push_consts_.size = merged_lut_.Size();
  } else {
    push_consts_.range = push_consts_.step = push_consts_.size = 0;
  }
  // Push constant values are copied into the command buffer while recording, so new table
  // parameters take effect only after it is recorded again.
  cmd_buf_dirty_ = true;
  return aError::Ok();
}

// Records the whole GPU side of a frame in one buffer: copies in, dispatch, copy out. The same
// recording can be submitted for many frames, because each submission copies whatever the stage
// buffers hold by then.
aError UnderwaterCorrectionVkV2::ConfigRemoveWaterThenLutCmdBuf(std::shared_ptr<VulkanCommandBuffer>& slot) {
  ULV_FAIL_IF(nullptr == lut_tex_, -10, kConfig);
  if (!remove_water_pipeline_) {
    auto pipeline = std::make_shared<VulkanComputePipeline>(device_);
    pipeline->SetBinding(0, in_tex_);
    pipeline->SetBinding(1, trans_map_tex_);
    pipeline->SetBinding(2, lut_tex_);
    pipeline->SetBinding(3, out_tex_);
    pipeline->SetBinding(4, sampler_);
    pipeline->SetBinding(5, atmo_light_buf_);
    pipeline->SetPushConstantRange(sizeof(PushConstants), 0);
    pipeline->local_size_x_ = kLocalSize;
    pipeline->local_size_y_ = kLocalSize;
    pipeline->update_after_bind_ = true;
    // The byte order is fixed when the pipeline is created; a pipeline that is kept also keeps its
    // kernel.
    const underwater_kernels::SpirV kernel = underwater_kernels::RemoveWaterThenLut(pixel_format_ == RGBA32);
    ULV_RETURN_IF_ERROR(pipeline->Create(kernel.words, kernel.count), kConfig);
    // Stored only after Create succeeded, so a failed attempt is made again on the next call.
    remove_water_pipeline_ = pipeline;
  }
  if (!slot) {
    slot = std::make_shared<VulkanCommandBuffer>(device_);
    ULV_RETURN_IF_ERROR(slot->Create(), kConfig);
  }
  // Recording again requires that the buffer is no longer executing. The process methods ensure
  // this by waiting in DownloadPass before they return success.
  ULV_RETURN_IF_ERROR(slot->Begin(), kConfig);
  VulkanCommandBuffer& cmd = *slot;
  cmd.BindPipeline(remove_water_pipeline_);
  cmd.PushConstants(&push_consts_, sizeof(PushConstants), 0);
  in_tex_->CopyFromStageBuffer(cmd.Handle());
  trans_map_tex_->CopyFromStageBuffer(cmd.Handle());
  effects_vk::RecordHostWriteToShaderRead(cmd, lut_tex_);
  effects_vk::RecordDiscardToStorage(cmd, out_tex_);
  // With groups of 16 by 16 a 1920 by 1080 frame needs 120 by 68 groups; the last row of groups
  // reaches past the image, as 68 * 16 is 1088.
  cmd.DispatchForSize(static_cast<uint32_t>(width_), static_cast<uint32_t>(height_));
  out_tex_->CopyToStageBuffer(cmd.Handle());
  cmd.End();
  cmd_buf_dirty_ = false;
  return aError::Ok();
}

// Tests the configured pixel format, not the frame itself; CheckFrameLayout looks at the frame.
aError UnderwaterCorrectionVkV2::CheckFrameFormat(const char* function) const {
  if (pixel_format_ != BGRA32 && pixel_format_ != RGBA32) {
    return Fail(function, -10, "pixel_format_ != ePixelFormat::BGRA32 && pixel_format_ != ePixelFormat::RGBA32");
  }
  return aError::Ok();
}

// Depth is tested first, so a 16-bit frame with three channels is reported as -3 and not as -10.
aError UnderwaterCorrectionVkV2::CheckFrameLayout(const cv::Mat& input, const char* function) const {
  if (input.depth() != CV_8U) return Fail(function, -3, "input.depth() != CV_8U");
  if (input.channels() != 4) return Fail(function, -10, "input.channels() != 4");
  return aError::Ok();
}

// All three uploads come before the submission, since the recorded copies and the shader read
// them. With wait false the caller has to follow up with DownloadPass before the next submission.
aError UnderwaterCorrectionVkV2::SubmitPass(const cv::Mat& compensated, const cv::Mat& map, bool wait) {
  const char* fn = "ulv::UnderwaterCorrectionVkV2::SubmitPass";
  ULV_RETURN_IF_ERROR(in_tex_->Upload(compensated, false, true), fn);
  ULV_RETURN_IF_ERROR(trans_map_tex_->Upload(map, false, true), fn);
  // The light is taken here, before the host stages of a following video frame change the member.
  ULV_RETURN_IF_ERROR(atmo_light_buf_->Upload(atmospheric_light_.data(), 12), fn);
  // A failed submission is reported; nothing is then waited for.
  ULV_RETURN_IF_ERROR(cmd_buf_->Submit(wait), fn);
  return aError::Ok();
}

aError UnderwaterCorrectionVkV2::DownloadPass(cv::Mat& output) {
  const char* fn = "ulv::UnderwaterCorrectionVkV2::DownloadPass";
  // The stage buffer holds the finished picture only once the fence has signalled.
  if (cmd_buf_->WaitFence() != VK_SUCCESS) return Fail(fn, -60, "WaitFence failed");
  output.create(height_, width_, CV_8UC4);
  ULV_RETURN_IF_ERROR(out_tex_->Download(output), fn);
  return aError::Ok();
}

// Handles one picture from start to end. output serves twice: first it holds the compensated frame
// that is uploaded, then the result is downloaded into it.
aError UnderwaterCorrectionVkV2::ProcessImage(const cv::Mat& input, cv::Mat& output) {
  ULV_FAIL_IF(!initialized_, -11, kProcessImage);
  ULV_RETURN_IF_ERROR(CheckFrameFormat(kProcessImage), kProcessImage);
  if (underwater::EmptyImage(input)) return aError(-21, std::string());
  ULV_RETURN_IF_ERROR(CheckFrameLayout(input, kProcessImage), kProcessImage);
  ULV_RETURN_IF_ERROR(CheckParam(input, output, false), kProcessImage);
  ULV_RETURN_IF_ERROR(AdjustLut(), kProcessImage);
  // Must precede the host stages, because the exponent and the light are otherwise blended with
  // those of earlier frames.
  ResetCorrectionState();
  ChannelCompensateBrighten(input, output, blue_index_);
  // output already holds what the compensation step wrote, so no GPU work is needed.
  if (skip_correction_) return aError::Ok();
  HazeTransmissionMapCalc(output, trans_map_, pixel_format_);
  if (!cmd_buf_ || cmd_buf_dirty_) ULV_RETURN_IF_ERROR(ConfigRemoveWaterThenLutCmdBuf(cmd_buf_), kProcessImage);
  ULV_RETURN_IF_ERROR(SubmitPass(output, trans_map_, false), kProcessImage);
  ULV_RETURN_IF_ERROR(DownloadPass(output), kProcessImage);
  return aError::Ok();
}

// Example with frames A and B: the first call takes A and returns -20 without a picture, the
// second takes B and delivers A, an empty third call delivers B and sets eof_, and later calls
// return -21.
aError UnderwaterCorrectionVkV2::ProcessVideoFrame(const cv::Mat& input, cv::Mat& output) {
  ULV_FAIL_IF(!initialized_, -11, kProcessVideoFrame);
  ULV_RETURN_IF_ERROR(CheckFrameFormat(kProcessVideoFrame), kProcessVideoFrame);
  if (eof_) return aError(-21, std::string());
  ULV_RETURN_IF_ERROR(CheckParam(input, output, false), kProcessVideoFrame);
  const bool empty = underwater::EmptyImage(input);
  if (!empty) ULV_RETURN_IF_ERROR(CheckFrameLayout(input, kProcessVideoFrame), kProcessVideoFrame);
  if (empty && frame_count_ == 0) {
    // Nothing pending: the stream ends here.
    eof_ = true;
    return aError(-21, std::string());
  }
  bool submitted = false;
  if (frame_count_ != 0) {
    if (!cmd_buf_ || cmd_buf_dirty_) {
      ULV_RETURN_IF_ERROR(ConfigRemoveWaterThenLutCmdBuf(cmd_buf_), kProcessVideoFrame);
    }
    // skip_correction_ still describes the previous frame here; the compensation of the current
    // frame further down overwrites it.
    if (skip_correction_) {
      compensated_frame_.copyTo(output);
    } else {
      output.create(height_, width_, CV_8UC4);
      // Has to come before the host stages below, which overwrite compensated_frame_ and
      // trans_map_ with the current frame.
      ULV_RETURN_IF_ERROR(SubmitPass(compensated_frame_, trans_map_, false), kProcessVideoFrame);
      submitted = true;
    }
    if (empty) eof_ = true;
  }
  if (!empty) {
    ChannelCompensateBrighten(input, compensated_frame_, blue_index_);
    if (!skip_correction_) HazeTransmissionMapCalc(compensated_frame_, trans_map_, pixel_format_);
  }
  // Relies on submitted and not on skip_correction_, which by now belongs to the current frame.
  if (submitted) ULV_RETURN_IF_ERROR(DownloadPass(output), kProcessVideoFrame);
  // Waits until the pass has finished reading the old table. On the first frame it creates the
  // texture that the next call needs for recording, and a table changed before one call shows
  // first in the output of the following call.
  ULV_RETURN_IF_ERROR(AdjustLut(), kProcessVideoFrame);
  if (frame_count_++ == 0) return aError(-20, std::string());
  return aError::Ok();
}


}  // namespace ulv
