/*
 * Runs the final enhancement on the GPU through Vulkan while the grey pipeline of the base class
 * stays on the CPU. Host mode uploads the frame, its grey and the brightness map and downloads the
 * result; shared mode reads and writes textures supplied by the caller, using two slots in turn.
 * The video calls overlap the two processors: while the GPU finishes one frame, a task computes
 * the map of the next, so output lags by one frame and a flush fetches the last. Shared mode needs
 * SetSharedResource before init, since init picks the mode and takes the frame size from the first
 * source.
 */
#include "hdr_single_image/singleImageHdrVulkan.h"

#include <tbb/task_group.h>

#include "hdr_single_image/hdr_vulkan_support.h"
#include "hpc/ulv_log.h"
#include "vulkan_layer/vulkan_feature.h"

namespace ulv {

namespace {

// The pipelines and GroupCount must use the same value, otherwise a dispatch would cover too
// little or too much of its texture.
constexpr uint32_t kLocalSize = 16;
constexpr const char* kInit = "ulv::singleImageHdrVulkan::init";
constexpr const char* kResources = "ulv::singleImageHdrVulkan::InitVulkanResources";
constexpr const char* kImage = "ulv::singleImageHdrVulkan::hdrImage";
constexpr const char* kVideo = "ulv::singleImageHdrVulkan::hdrVideoFrame";
constexpr const char* kShared = "ulv::singleImageHdrVulkan::SetSharedResource";
constexpr const char* kUpdate = "ulv::singleImageHdrVulkan::UpdateSharedResouce";

bool IsEmptyImage(const cv::Mat& m) { return m.data == nullptr || m.total() == 0 || m.dims == 0; }

// The logged line is the one in this helper, so the function name passed in is what tells the
// callers apart.
aError Logged(const char* function, const aError& status) {
  return PropagateError(LLOG_FILE, __LINE__, llog::kSeverityERROR, function, status);
}

std::array<float, 16> Identity() {
  std::array<float, 16> m{};
  m[0] = m[5] = m[10] = m[15] = 1.0f;
  return m;
}

}  // namespace

aError singleImageHdrVulkan::init(int32_t width, int32_t height) {
  if (pixel_format_ != BGR24 && pixel_format_ != BGRA32) return aError(-10, "Not support yuv420");
  if (shared_set_) {
    // In shared mode the caller's width and height are replaced by those of the first source
    // texture.
    width = static_cast<int32_t>(source_textures_[0]->Width());
    height = static_cast<int32_t>(source_textures_[0]->Height());
  }
  if (width <= 0 || height <= 0) return aError(-10, "width or height is invalid or GPU shared resource is not set.");
  width_ = width;
  height_ = height;
  const cv::Size processing = HdrProcessingSize(width, height);
  singleImageHdrBase::init(processing.width, processing.height);
  transform_ = Identity();
  // Comes after the base init and the size members, because the textures are created from width_,
  // height_ and the processing size.
  aError status = InitVulkanResources();
  if (!status.ok()) return Logged(kInit, status);
  return aError::Ok();
}

aError singleImageHdrVulkan::InitVulkanResources() {
  // Cleared first, so that a failure while building leaves the object refusing frames instead of
  // running with half of its resources.
  resources_ready_ = false;
  if (!device_) device_ = VulkanDevice::DefaultDevice();
  if (!device_) return aError(-60, "Get default device failed");
  ULV_RETURN_IF_ERROR(hdr_vk::LinearSampler(device_, &sampler_), kResources);
  const bool shared = shared_set_;
  // Host mode keeps one set of textures, as the CPU holds the waiting frame. Shared mode needs
  // two, because the previous frame is still to be enhanced when the next one is converted.
  const size_t slots = shared ? kSlotCount : 1;
  colour_textures_.assign(slots, nullptr);
  grey_textures_.assign(slots, nullptr);
  grey_download_textures_.assign(shared ? slots : 0, nullptr);
  skin_textures_.assign(shared && enable_skin_ ? slots : 0, nullptr);
  std::vector<std::shared_ptr<VulkanTexture>> host_written;
  // In shared mode the colour and grey textures are filled by GPU copies, which need the transfer
  // usage; in host mode they are filled by uploads.
  const VkImageUsageFlags copied = shared ? VK_IMAGE_USAGE_TRANSFER_DST_BIT : 0;
  for (size_t i = 0; i < slots; ++i) {
    ULV_RETURN_IF_ERROR(
        hdr_vk::HostTexture(device_, VK_FORMAT_R8G8B8A8_UNORM, width_, height_, copied, &colour_textures_[i]),
        kResources);
    ULV_RETURN_IF_ERROR(
        hdr_vk::HostTexture(device_, VK_FORMAT_R8_UNORM, proc_width_, proc_height_, copied, &grey_textures_[i]),
        kResources);
    host_written.push_back(colour_textures_[i]);
    host_written.push_back(grey_textures_[i]);
    if (!shared) continue;
    ULV_RETURN_IF_ERROR(hdr_vk::DeviceTexture(device_, VK_FORMAT_R8_UNORM, proc_width_, proc_height_, true,
                                              &grey_download_textures_[i]),
                        kResources);
    if (enable_skin_) {
      ULV_RETURN_IF_ERROR(hdr_vk::DeviceTexture(device_, VK_FORMAT_R32_SFLOAT, proc_width_, proc_height_, true,
                                                &skin_textures_[i]),
                          kResources);
    }
  }
  // In shared mode output_texture_ is already the caller's destination, set by SetSharedResource.
  if (!shared) {
    ULV_RETURN_IF_ERROR(
        hdr_vk::DeviceTexture(device_, VK_FORMAT_R8G8B8A8_UNORM, width_, height_, true, &output_texture_),
        kResources);
  }
  ULV_RETURN_IF_ERROR(
      hdr_vk::HostTexture(device_, VK_FORMAT_R32_SFLOAT, proc_width_, proc_height_, 0, &luminance_texture_),
      kResources);
  host_written.push_back(luminance_texture_);
  ULV_RETURN_IF_ERROR(hdr_vk::MakeGeneral(device_, host_written), kResources);
  strength_buffer_ = std::make_shared<VulkanBuffer>(device_);
  ULV_RETURN_IF_ERROR(strength_buffer_->Create(sizeof(float), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                                               VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER),
                      kResources);

  for (size_t i = 0; i < slots; ++i) {
    if (shared) {
      auto convert = std::make_shared<VulkanComputePipeline>(device_);
      convert->SetBinding(0, colour_textures_[i]);
      convert->SetBinding(1, grey_download_textures_[i]);
      convert->SetBinding(2, sampler_);
      // The skin binding exists just when the shader variant chosen below writes a skin map, so
      // both depend on the same flag.
      if (enable_skin_) convert->SetBinding(3, skin_textures_[i]);
      convert->SetPushConstantRange(sizeof(float) * 16, 0);
      convert->local_size_x_ = kLocalSize;
      convert->local_size_y_ = kLocalSize;
      const hdr_vk::SpirV code = hdr_vk::ConvertShader(enable_skin_);
      ULV_RETURN_IF_ERROR(convert->Create(code.code, code.words), kResources);
      convert_pipelines_[i] = convert;
    }
    auto enhance = std::make_shared<VulkanComputePipeline>(device_);
    enhance->SetBinding(0, colour_textures_[i]);
    enhance->SetBinding(1, grey_textures_[i]);
    enhance->SetBinding(2, luminance_texture_);
    enhance->SetBinding(3, output_texture_);
    enhance->SetBinding(4, strength_buffer_);
    enhance->SetBinding(5, sampler_);
    // Lets SetSharedResource replace binding 3 later without building the pipeline again.
    enhance->update_after_bind_ = true;
    enhance->local_size_x_ = kLocalSize;
    enhance->local_size_y_ = kLocalSize;
    const hdr_vk::SpirV code = hdr_vk::EnhanceShader(1);
    ULV_RETURN_IF_ERROR(enhance->Create(code.code, code.words), kResources);
    enhance_pipelines_[i] = enhance;
    // Must be set before RecordEnhance, which reads it to decide whether to record the copy for
    // read-back.
    shared_resources_ = shared;
    ULV_RETURN_IF_ERROR(RecordEnhance(i), kResources);
  }
  resources_ready_ = true;
  if (shared) ULV_RETURN_IF_ERROR(ConfigCvtCmdBuf(), kResources);
  return aError::Ok();
}

// Commands are recorded once and submitted for each frame, so they stay tied to the textures bound
// now; a new destination requires recording again. The slot keeps its former commands if recording
// fails.
aError singleImageHdrVulkan::RecordEnhance(size_t slot) {
  std::shared_ptr<VulkanCommandBuffer> commands;
  aError status = hdr_vk::BeginCommands(device_, &commands);
  if (!status.ok()) return status;
  hdr_vk::ReadByShader(*commands, colour_textures_[slot]);
  hdr_vk::ReadByShader(*commands, grey_textures_[slot]);
  hdr_vk::ReadByShader(*commands, luminance_texture_);
  hdr_vk::WrittenByShader(*commands, output_texture_);
  commands->BindPipeline(enhance_pipelines_[slot]);
  // Over the whole output: a shared destination taken before the size was
  // known, or from the cache, may be larger than the frames.
  commands->Dispatch(GroupCount(output_texture_->Width(), kLocalSize), GroupCount(output_texture_->Height(), kLocalSize));
  // Host mode downloads the result after the run, whereas in shared mode the caller's texture is
  // itself the result.
  if (!shared_resources_) hdr_vk::CopyToReadBack(*commands, output_texture_);
  status = hdr_vk::EndCommands(*commands);
  if (!status.ok()) return status;
  enhance_commands_[slot] = commands;
  return aError::Ok();
}

// Each recorded buffer copies a source into its slot and reduces it to a small grey, plus a skin
// map if enabled. It has to be recorded again whenever the source textures change.
aError singleImageHdrVulkan::ConfigCvtCmdBuf() {
  const char* fn = "ulv::singleImageHdrVulkan::ConfigCvtCmdBuf";
  for (size_t i = 0; i < static_cast<size_t>(kSlotCount); ++i) {
    std::shared_ptr<VulkanCommandBuffer> commands;
    ULV_RETURN_IF_ERROR(hdr_vk::BeginCommands(device_, &commands), fn);
    // With one source both slots read it; with two, slot i reads source i.
    const auto& source = source_textures_[i & static_cast<size_t>(source_count_ - 1)];
    // A source of another size is not copied (logged); the slot keeps its content.
    hdr_vk::CopyTexture(*commands, source, colour_textures_[i]);
    hdr_vk::ReadByShader(*commands, colour_textures_[i]);
    hdr_vk::WrittenByShader(*commands, grey_download_textures_[i]);
    if (enable_skin_) hdr_vk::WrittenByShader(*commands, skin_textures_[i]);
    commands->BindPipeline(convert_pipelines_[i]);
    // The transform is stored in the recorded commands, so a later change to transform_ has no
    // effect until they are recorded again.
    commands->PushConstants(transform_.data(), sizeof(float) * 16, 0);
    commands->Dispatch(GroupCount(static_cast<uint32_t>(proc_width_), kLocalSize),
                       GroupCount(static_cast<uint32_t>(proc_height_), kLocalSize));
    // The grey goes two ways: to the CPU, which computes the map from it, and into the texture
    // that the enhance pass of this slot samples one call later.
    hdr_vk::CopyToReadBack(*commands, grey_download_textures_[i]);
    hdr_vk::CopyTexture(*commands, grey_download_textures_[i], grey_textures_[i]);
    if (enable_skin_) hdr_vk::CopyToReadBack(*commands, skin_textures_[i]);
    ULV_RETURN_IF_ERROR(hdr_vk::EndCommands(*commands), fn);
    convert_commands_[i] = commands;
  }
  return aError::Ok();
}

// The strength travels with every map, so a changed value takes effect at the next enhance run
// without recording again.
aError singleImageHdrVulkan::UploadMap() {
  aError status = luminance_texture_->Upload(enhance_map_, false, false);
  if (status.ok()) status = strength_buffer_->Upload(&enhance_strength_, sizeof(float));
  return status;
}

// bgra, gray_images_[0] and enhance_map_ must belong to the same frame, so this has to run before
// CalHdrGray starts on another one.
aError singleImageHdrVulkan::UploadFrame(const cv::Mat& bgra) {
  aError status = colour_textures_[0]->Upload(bgra, false, false);
  if (status.ok()) status = grey_textures_[0]->Upload(gray_images_[0], false, false);
  if (status.ok()) status = UploadMap();
  return status;
}

aError singleImageHdrVulkan::RunEnhance(size_t slot, bool wait) { return enhance_commands_[slot]->Submit(wait); }

// Handles a single picture synchronously: the submit waits for the GPU, so the download that
// follows reads a finished result.
aError singleImageHdrVulkan::hdrImage(const cv::Mat& src, cv::Mat& dst) {
  if (shared_set_) return aError(-3, "Do not call this api in shared mode");
  if (!resources_ready_) return aError(-11, "");
  // An empty source leaves the working image empty: its upload is refused.
  cv::Mat bgra;
  CalHdrGray(src, bgra);
  aError status = UploadFrame(bgra);
  if (status.ok()) status = RunEnhance(0, true);
  if (!status.ok()) return Logged(kImage, status);
  dst.create(bgra.rows, bgra.cols, CV_8UC4);
  status = output_texture_->Download(dst);
  if (!status.ok()) return Logged(kImage, status);
  return aError::Ok();
}

// Output is one frame late. The first call returns -20 without a picture, the second returns frame
// 1 while taking frame 2, and so on; an empty src then delivers the last frame, and calls after
// that return -21.
aError singleImageHdrVulkan::hdrVideoFrame(const cv::Mat& src, cv::Mat& dst) {
  if (shared_set_) return aError(-3, "Do not call this api in shared mode");
  if (!resources_ready_) return aError(-11, "");
  if (end_of_stream_) return aError(-21, "");
  dst.create(height_, width_, CV_8UC4);
  if (IsEmptyImage(src)) {
    // The flush: the frame in flight comes out, and the stream has ended.
    end_of_stream_ = true;
    if (current_frame_.empty()) return aError(-21, "");
    aError status = UploadFrame(current_frame_);
    if (status.ok()) status = RunEnhance(0, true);
    if (status.ok()) status = output_texture_->Download(dst);
    if (!status.ok()) return Logged(kVideo, status);
    current_frame_.release();
    ConvertOutput(dst);
    return aError::Ok();
  }
  // Nothing is waiting yet, so this frame's map is computed directly and the frame becomes the one
  // in flight.
  if (current_frame_.empty()) {
    CalHdrGray(src, next_frame_);
    std::swap(next_frame_, current_frame_);
    return aError(-20, "");
  }
  // The previous frame's grey, map and working image go to the GPU; this
  // frame's grey pipeline runs on the CPU meanwhile.
  aError status = UploadFrame(current_frame_);
  if (!status.ok()) return Logged(kVideo, status);
  tbb::task_group luminance;
  luminance.run([&] { CalHdrGray(src, next_frame_); });
  status = RunEnhance(0, true);
  if (status.ok()) status = output_texture_->Download(dst);
  if (!status.ok()) {
    // Cancelling does not stop a task that is already running, and the task refers to src and to
    // members, so the wait is needed before returning.
    luminance.cancel();
    luminance.wait();
    return Logged(kVideo, status);
  }
  ConvertOutput(dst);
  luminance.wait();
  // The map and grey now in the members belong to the new frame, so its working image must become
  // the current one; the old buffer is reused for the next frame.
  std::swap(next_frame_, current_frame_);
  return aError::Ok();
}

// Before init this selects shared mode; afterwards it may exchange textures, whose size is checked
// against the frame size. Only what has changed is recorded again.
aError singleImageHdrVulkan::SetSharedResource(const std::vector<GpuMem>& srcs, const GpuMem& dst) {
  if (!vulkan_feature::VulkanSupportGlShare()) return aError(-60, "VulkanGlShare not support.");
  if (!device_) device_ = VulkanDevice::DefaultDevice();
  if (!device_) return aError(-60, "Get default device failed");
  // Resources built for host frames have no reduction pass.
  if (resources_ready_ && !shared_resources_) return aError(-3, "Shared resources after an own-texture init");
  // Without a source there is no size to initialise to and no slot to copy from.
  if (srcs.empty()) return aError(-10, "no source texture");
  shared_texture_cache_.Trim();
  // Every record is taken before any is used: a refused call leaves the
  // sources, their count and the destination as they were.
  std::vector<std::shared_ptr<VulkanTexture>> sources = source_textures_;
  bool changed = false;
  const aError taken_sources = shared_texture_cache_.TakeSources(srcs, resources_ready_, width_, height_, kShared,
                                                                 &sources, &changed);
  if (!taken_sources.ok()) return taken_sources;
  std::shared_ptr<VulkanTexture> destination;
  const aError taken = shared_texture_cache_.Take(dst, resources_ready_, width_, height_,
                                                  "Update dst GpuMem err: size not match", kShared, &destination);
  if (!taken.ok()) return taken;

  source_count_ = static_cast<int64_t>(srcs.size());
  source_textures_ = std::move(sources);
  if (changed && resources_ready_) ULV_RETURN_IF_ERROR(ConfigCvtCmdBuf(), kShared);
  // The destination is part of the descriptor set and of both recorded command buffers, so both
  // slots are updated. An unchanged destination skips this work.
  if (destination != output_texture_) {
    output_texture_ = destination;
    if (resources_ready_) {
      for (size_t i = 0; i < static_cast<size_t>(kSlotCount); ++i) {
        enhance_pipelines_[i]->RemoveBinding(3);
        enhance_pipelines_[i]->SetBinding(3, output_texture_);
        ULV_RETURN_IF_ERROR(enhance_pipelines_[i]->UpdateDescriptorSet(), kShared);
        ULV_RETURN_IF_ERROR(RecordEnhance(i), kShared);
      }
    }
  }
  // Set last, so a call refused earlier does not switch the object to shared mode.
  shared_set_ = true;
  return aError::Ok();
}

// The first call converts frame 0 in slot 0 and returns -20. The second converts frame 1 in slot 1
// and enhances slot 0 into the destination. A flush at counter 2 enhances slot 1, and calls after
// it return -21.
aError singleImageHdrVulkan::UpdateSharedResouce(bool flush) {
  if (!shared_set_ || !resources_ready_) return aError(-11, "shared resources not set.");
  if (end_of_stream_) return aError(-21, "");
  // Frame k is converted in slot k mod 2 and enhanced in the next call.
  const size_t slot = static_cast<size_t>(frame_counter_ & 1);
  const size_t previous = 1 - slot;
  if (flush) {
    end_of_stream_ = true;
    if (frame_counter_ == 0) return aError(-21, "");
    aError status = UploadMap();
    if (status.ok()) status = RunEnhance(previous, true);
    if (!status.ok()) return Logged(kUpdate, status);
    return aError::Ok();
  }
  // Waits for the GPU, because the downloads below read what this run writes. The grey of the
  // previous frame may be overwritten on the CPU, as its own copy stays in the other slot's
  // texture.
  aError status = convert_commands_[slot]->Submit(true);
  if (status.ok()) status = grey_download_textures_[slot]->Download(gray_images_[0]);
  if (status.ok() && enable_skin_) status = skin_textures_[slot]->Download(skin_map_);
  if (!status.ok()) return Logged(kUpdate, status);
  if (frame_counter_ == 0) {
    // The empty matrix tells CalHdrGray to keep the downloaded grey and skin map instead of
    // preparing a frame.
    CalHdrGray(cv::Mat(), bgra_image_);
    frame_counter_ = 1;
    return aError(-20, "");
  }
  // enhance_map_ still holds the previous frame's map here and must reach the GPU before the task
  // below replaces it.
  status = UploadMap();
  if (!status.ok()) return Logged(kUpdate, status);
  tbb::task_group luminance;
  luminance.run([&] { CalHdrGray(cv::Mat(), bgra_image_); });
  status = RunEnhance(previous, true);
  if (!status.ok()) {
    luminance.cancel();
    luminance.wait();
    return Logged(kUpdate, status);
  }
  luminance.wait();
  // Advanced after success alone, so a call that failed can be repeated with the same slot.
  ++frame_counter_;
  return aError::Ok();
}

}  // namespace ulv
