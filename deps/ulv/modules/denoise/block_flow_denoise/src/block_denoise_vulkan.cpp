// The Vulkan block denoiser's textures, its schedule of frames and the
// overlap of the GPU merge of one frame with the CPU block search of the next.
#include "block_flow_denoise/block_denoise_vulkan.h"

#include <algorithm>

#include <tbb/parallel_invoke.h>
#include <tbb/task_group.h>

#include "block_denoise_log.h"

namespace ulv {
namespace {

constexpr int32_t kMaxRadius = 3;  // the shaders exist for 1 to 6 references
constexpr int32_t kBlockSize = 16;
constexpr int32_t kLocalSizeX = 32;

}  // namespace

BlockDenoiseVulkan::BlockDenoiseVulkan() = default;

// No GPU work outlives the call that submitted it.
BlockDenoiseVulkan::~BlockDenoiseVulkan() = default;

aError BlockDenoiseVulkan::MakeTexture(uint32_t width, uint32_t height, VkImageUsageFlags usage,
                                       VkDescriptorType type, bool upload, bool download,
                                       std::shared_ptr<VulkanTexture>& texture) {
  constexpr const char* kFunction = "ulv::BlockDenoiseVulkan::Init";
  texture = std::make_shared<VulkanTexture>(device_);
  BLOCK_DENOISE_RETURN_IF_ERROR(
      texture->CreateTexture2D(VK_FORMAT_R8_UINT, width, height,
                               usage | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                               VK_IMAGE_TILING_OPTIMAL, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                               VK_IMAGE_LAYOUT_UNDEFINED, type, false, VK_FORMAT_UNDEFINED),
      kFunction);
  // Every upload replaces the whole plane; every download follows the copy
  // that leaves the plane a transfer source.
  if (upload) texture->CreateUploadStageBuffer(VK_IMAGE_LAYOUT_UNDEFINED);
  if (download) texture->CreateDownloadStageBuffer(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  BLOCK_DENOISE_FAIL_IF(upload && texture->in_stage_buffer_ == nullptr, -60, kFunction);
  BLOCK_DENOISE_FAIL_IF(download && texture->out_stage_buffer_ == nullptr, -60, kFunction);
  return aError::Ok();
}

aError BlockDenoiseVulkan::Init(int32_t width, int32_t height, bool chroma, int32_t block_size, int32_t radius,
                                int32_t limit) {
  constexpr const char* kFunction = "ulv::BlockDenoiseVulkan::Init";
  BLOCK_DENOISE_FAIL_WITH(radius > kMaxRadius, "3 < radius", -10, kFunction);
  BLOCK_DENOISE_FAIL_WITH(block_size != kBlockSize, "16 != block_size", -10, kFunction);
  BLOCK_DENOISE_RETURN_IF_ERROR(BlockDenoiseBase::Init(width, height, chroma, block_size, radius, limit),
                                kFunction);
  initialized_ = false;
  device_ = VulkanDevice::DefaultDevice();
  BLOCK_DENOISE_FAIL_IF(nullptr == device_, -60, kFunction);
  local_size_x_ = kLocalSizeX;
  local_size_y_ = std::max<int32_t>(1, static_cast<int32_t>(device_->properties_.limits.maxComputeWorkGroupInvocations >> 5));

  source_textures_.assign(static_cast<size_t>(stack_count_), PlaneTextures());
  const bool one_sided = ref_dir_ == 1;
  // One-sided, the outputs and the sources trade places after every pass.
  const VkImageUsageFlags source_usage =
      one_sided ? VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT : VK_IMAGE_USAGE_SAMPLED_BIT;
  const VkImageUsageFlags output_usage =
      one_sided ? VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT : VK_IMAGE_USAGE_STORAGE_BIT;
  for (int p = 0; p < plane_count_; ++p) {
    const auto w = static_cast<uint32_t>(p == 0 ? width_ : chroma_width_);
    const auto h = static_cast<uint32_t>(p == 0 ? height_ : chroma_height_);
    std::shared_ptr<VulkanTexture> output;
    BLOCK_DENOISE_RETURN_IF_ERROR(
        MakeTexture(w, h, output_usage, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, one_sided, true, output), kFunction);
    output_textures_[static_cast<size_t>(p)] = output;
    for (int32_t j = 0; j < stack_count_; ++j) {
      std::shared_ptr<VulkanTexture> source;
      BLOCK_DENOISE_RETURN_IF_ERROR(
          MakeTexture(w, h, source_usage, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, true, one_sided, source), kFunction);
      source_textures_[static_cast<size_t>(j)].push_back(source);
    }
  }

  flow_tiling_ = ChooseVulkanTextureTiling(VK_FORMAT_R32G32_SINT);
  flow_textures_.clear();
  for (int32_t k = 0; k < ref_count_; ++k) {
    auto flow = std::make_shared<VulkanTexture>(device_);
    BLOCK_DENOISE_RETURN_IF_ERROR(
        flow->CreateTexture2D(VK_FORMAT_R32G32_SINT, static_cast<uint32_t>(block_count_x_),
                              static_cast<uint32_t>(block_count_y_),
                              VK_IMAGE_USAGE_SAMPLED_BIT | (flow_tiling_.SupportLinear() ? 0 : VK_IMAGE_USAGE_TRANSFER_DST_BIT),
                              flow_tiling_.tiling, flow_tiling_.memory_property, VK_IMAGE_LAYOUT_PREINITIALIZED,
                              VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, false, VK_FORMAT_UNDEFINED),
        kFunction);
    if (!flow_tiling_.SupportLinear()) {
      flow->CreateUploadStageBuffer(VK_IMAGE_LAYOUT_UNDEFINED);
      BLOCK_DENOISE_FAIL_IF(flow->in_stage_buffer_ == nullptr, -60, kFunction);
    }
    flow_textures_.push_back(flow);
  }
  if (flow_tiling_.SupportLinear()) {
    // The host writes the linear flow textures in place: they stay in the
    // general layout, which both the host and the shaders may use.
    const auto commands = std::make_shared<VulkanCommandBuffer>(device_);
    BLOCK_DENOISE_RETURN_IF_ERROR(commands->Create(), kFunction);
    BLOCK_DENOISE_RETURN_IF_ERROR(commands->Begin(), kFunction);
    for (const auto& flow : flow_textures_) {
      commands->ImageBarrier(flow, {VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                    VK_ACCESS_HOST_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                                    VK_IMAGE_LAYOUT_PREINITIALIZED, VK_IMAGE_LAYOUT_GENERAL});
      flow->image_info_.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    }
    BLOCK_DENOISE_FAIL_IF(commands->End() != VK_SUCCESS, -60, kFunction);
    BLOCK_DENOISE_RETURN_IF_ERROR(commands->Submit(true), kFunction);
  }

  sampler_ = std::make_shared<VulkanSampler>(device_);
  BLOCK_DENOISE_RETURN_IF_ERROR(
      sampler_->Create(VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_FALSE),
      kFunction);
  denoised_.create(height_ + height_ / 2, width_, CV_8UC1);
  initialized_ = true;
  return aError::Ok();
}

aError BlockDenoiseVulkan::UploadPlanes(const NoiseFrame& frame, const PlaneTextures& textures) {
  for (size_t p = 0; p < textures.size(); ++p) {
    BLOCK_DENOISE_RETURN_IF_ERROR(textures[p]->Upload(frame.planes[p], true, true),
                                  "ulv::BlockDenoiseVulkan::UploadPlanes");
  }
  return aError::Ok();
}

void BlockDenoiseVulkan::PrepareFrontInfo(int32_t n) {
  if (denoise_infos_.empty()) return;
  DenoiseInfo& info = denoise_infos_.front();
  ApplyReferenceWindow(info, n);
  if (info.radius == 0) return;
  ComputeRefThresholds(n, info.ref_begin, info.ref_end, info.th_sad);
  ComputeFlowFast(n, info.ref_begin, info.ref_end);
}

aError BlockDenoiseVulkan::Cycle(int32_t n, std::vector<cv::Mat>* dst, aError& merge) {
  constexpr const char* kFunction = "ulv::BlockDenoiseVulkan::Cycle";
  tbb::task_group_context context;
  tbb::parallel_invoke([&] { merge = ProcessFlowVulkanAsyncFast(denoised_); }, [&] { PrepareFrontInfo(n); },
                       context);
  // The next frame becomes the pending one also after a failed merge, so
  // that the schedule keeps pace with the window.
  BLOCK_DENOISE_RETURN_IF_ERROR(SyncData(), kFunction);
  // A failed merge leaves another frame in the output: it is not handed out.
  if (dst != nullptr && merge.ok()) {
    cv::Mat frame;
    ConvertYUV420ToImage(denoised_, frame, true);
    dst->push_back(frame);
  }
  return aError::Ok();
}

aError BlockDenoiseVulkan::Cycles(int32_t end, std::vector<cv::Mat>& dst) {
  constexpr const char* kFunction = "ulv::BlockDenoiseVulkan::Cycles";
  // A failed merge loses its own frame only; the cycles after it still run
  // and the first such failure is answered.
  aError first = aError::Ok();
  for (; output_index_ <= end; ++output_index_) {
    aError merge;
    BLOCK_DENOISE_RETURN_IF_ERROR(Cycle(output_index_, output_index_ > 0 ? &dst : nullptr, merge), kFunction);
    if (first.ok() && !merge.ok()) first = merge;
  }
  return first;
}

aError BlockDenoiseVulkan::DenoiseVideoFrame(const cv::Mat& src, std::vector<cv::Mat>& dst, int32_t ref_num,
                                             int32_t th_sad) {
  constexpr const char* kFunction = "ulv::BlockDenoiseVulkan::DenoiseVideoFrame";
  BLOCK_DENOISE_FAIL_IF(!initialized_, -11, kFunction);
  BLOCK_DENOISE_FAIL_IF(2 != ref_dir_, -10, kFunction);
  return DenoiseStream(src, dst, std::clamp(ref_num, 0, radius_), th_sad, radius_);
}

aError BlockDenoiseVulkan::DenoiseVideoWithPreFrames(const cv::Mat& src, std::vector<cv::Mat>& dst,
                                                     int32_t ref_num, int32_t th_sad) {
  constexpr const char* kFunction = "ulv::BlockDenoiseVulkan::DenoiseVideoWithPreFrames";
  BLOCK_DENOISE_FAIL_IF(!initialized_, -11, kFunction);
  BLOCK_DENOISE_FAIL_IF(1 != ref_dir_, -10, kFunction);
  return DenoiseStream(src, dst, std::clamp(ref_num, 0, radius_), th_sad, ref_count_);
}

aError BlockDenoiseVulkan::DenoiseStream(const cv::Mat& src, std::vector<cv::Mat>& dst, int32_t ref_num,
                                         int32_t th_sad, int32_t middle) {
  constexpr const char* kFunction = "ulv::BlockDenoiseVulkan::DenoiseStream";
  if (eof_) return aError(-21, "");
  if (src.empty()) return Drain(dst);
  if (const aError refused = CheckFrame(src); !refused.ok()) return refused;
  const DenoiseInfo record{0, 0, 0, 0, stack_count_, ref_num, th_sad, 1};

  if (received_frame_count_ < stack_count_) {
    SourceImageEnqueueFast(src, false);
    denoise_infos_.push_back(record);
    // Kept on the CPU too until the window is full, for a stream shorter than it.
    NoiseFrame copy;
    copy.image = source_image_.image.clone();
    SplitNoiseFrame(copy);
    noise_frame_queue_.push_back(std::move(copy));
    const aError uploaded =
        UploadPlanes(source_image_, source_textures_[static_cast<size_t>(received_frame_count_)]);
    if (!uploaded.ok()) {
      // The frame is queued for the block search but has no textures: the
      // window's textures would no longer stand for its frames. The stream
      // ends with this call, which answers it.
      eof_ = true;
      return PropagateError(LLOG_FILE, __LINE__, llog::kSeverityVERBOSE, kFunction, uploaded);
    }
    ++received_frame_count_;
    if (received_frame_count_ < stack_count_) return aError(-20, "");
    noise_frame_queue_.clear();
    // Each cycle merges the frame whose blocks the cycle before searched.
    output_index_ = 0;
    BLOCK_DENOISE_RETURN_IF_ERROR(Cycles(middle, dst), kFunction);
    return aError::Ok();
  }

  denoise_infos_.push_back(record);
  source_ready_ = false;
  bool source_lost = false;
  aError gpu;
  aError upload = aError::Ok();
  tbb::task_group_context context;
  tbb::parallel_invoke(
      [&] {
        gpu = ProcessFlowVulkanAsyncFast(denoised_);
        // The new frame takes the textures of the frame that left the window.
        std::unique_lock<std::mutex> lock(source_mutex_);
        source_cond_.wait(lock, [&] { return source_ready_; });
        if (source_lost) return;
        const PlaneTextures entry = source_textures_.front();
        upload = UploadPlanes(source_image_, entry);
        if (!upload.ok()) return;
        source_textures_.pop_front();
        source_textures_.push_back(entry);
      },
      [&] {
        // However this task ends, the upload task must not wait for ever.
        struct Release {
          BlockDenoiseVulkan& self;
          bool& lost;
          ~Release() {
            {
              std::lock_guard<std::mutex> lock(self.source_mutex_);
              if (!self.source_ready_) {
                lost = true;
                self.source_ready_ = true;
              }
            }
            self.source_cond_.notify_one();
          }
        } release{*this, source_lost};
        if (SourceImageEnqueueFast(src, false).ok()) PrepareFrontInfo(middle);
      },
      context);
  // A new frame that never reached its textures leaves them no longer
  // standing for the window's frames: every later merge would take one
  // frame for another. The stream ends with this call, which answers it.
  if (!upload.ok()) eof_ = true;
  // The new frame is pending also after a failed merge, whose frame alone
  // is lost.
  BLOCK_DENOISE_RETURN_IF_ERROR(SyncData(), kFunction);
  BLOCK_DENOISE_RETURN_IF_ERROR(gpu, kFunction);
  cv::Mat image;
  ConvertYUV420ToImage(denoised_, image, true);
  dst.push_back(image);
  ++received_frame_count_;
  if (!upload.ok()) return PropagateError(LLOG_FILE, __LINE__, llog::kSeverityVERBOSE, kFunction, upload);
  return aError::Ok();
}

aError BlockDenoiseVulkan::Drain(std::vector<cv::Mat>& dst) {
  constexpr const char* kFunction = "ulv::BlockDenoiseVulkan::Drain";
  eof_ = true;
  if (received_frame_count_ < stack_count_) {
    // A stream shorter than one window: its frames leave as they came, none
    // lost and none repeated.
    LLOG(VERBOSE) << "ulv: " << kFunction << ": noise_super_image_queue_.size() < stack_count_";
    for (const NoiseFrame& frame : noise_frame_queue_) {
      cv::Mat image;
      ConvertYUV420ToImage(frame.image, image, true);
      dst.push_back(image);
    }
    noise_frame_queue_.clear();
    denoise_infos_.clear();
    return aError::Ok();
  }
  if (ref_dir_ == 1) {
    // Only the newest frame is still pending.
    BLOCK_DENOISE_RETURN_IF_ERROR(ProcessFlowVulkanAsyncFast(denoised_), kFunction);
    cv::Mat image;
    ConvertYUV420ToImage(denoised_, image, true);
    dst.push_back(image);
  } else {
    BLOCK_DENOISE_RETURN_IF_ERROR(Cycles(stack_count_, dst), kFunction);
  }
  ++received_frame_count_;
  return aError::Ok();
}

aError BlockDenoiseVulkan::DenoiseImages(const std::vector<cv::Mat>& noise_frames, cv::Mat& dst, int32_t th_sad) {
  constexpr const char* kFunction = "ulv::BlockDenoiseVulkan::DenoiseImages";
  BLOCK_DENOISE_FAIL_IF(!initialized_, -11, kFunction);
  BLOCK_DENOISE_FAIL_IF(2 != ref_dir_, -10, kFunction);
  BLOCK_DENOISE_FAIL_WITH(noise_frames.size() != static_cast<size_t>(stack_count_),
                          "noise_frames.size() != stack_count_", -10, kFunction);
  denoise_infos_.clear();
  denoise_infos_.push_back(DenoiseInfo{0, 0, 0, 0, stack_count_, radius_, th_sad, 1});
  noise_super_image_queue_.clear();
  noise_frame_queue_.clear();
  for (size_t i = 0; i < noise_frames.size(); ++i) {
    aError status = SourceImageEnqueueFast(noise_frames[i], false);
    if (!status.ok()) return status;
    BLOCK_DENOISE_RETURN_IF_ERROR(UploadPlanes(source_image_, source_textures_[i]), kFunction);
  }
  PrepareFrontInfo(radius_);
  BLOCK_DENOISE_RETURN_IF_ERROR(SyncData(), kFunction);
  uploaded_frame_count_ = 0;  // every frame of the burst goes to the GPU
  // A burst whose pass fails ends the object's stream.
  eof_ = true;
  BLOCK_DENOISE_RETURN_IF_ERROR(ProcessFlowVulkanAsyncFast(denoised_), kFunction);
  eof_ = false;
  ConvertYUV420ToImage(denoised_, dst, true);
  return aError::Ok();
}

}  // namespace ulv
