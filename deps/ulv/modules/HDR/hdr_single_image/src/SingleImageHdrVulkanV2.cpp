/*
 * Enhances single images on Vulkan, from host images or from textures shared with OpenGL. Each
 * task package holds its textures, pipelines and command buffers recorded in advance, so a frame
 * only fills textures and submits. The GPU reduces a shared source to grey, the CPU computes the
 * luminance map, and a second GPU pass applies it. Video and shared frames are answered one call
 * late: packages take turns, and pending_package_ is the one whose result is still owed. In shared
 * mode SetSharedResource has to run before init, as it supplies the destination and the size.
 */
#include "hdr_single_image/SingleImageHdrVulkanV2.h"

#include "hdr_single_image/hdr_vulkan_support.h"
#include "hpc/ulv_log.h"
#include "vulkan_layer/vulkan_feature.h"

namespace ulv {

namespace {

// Used for the pipeline's local size and for the group count of the dispatch alike; if the two
// differed, part of the grey image would stay unwritten or work would be wasted.
constexpr uint32_t kConvertLocalSize = 8;
constexpr const char* kInit = "ulv::SingleImageHdrVulkanV2::init";
constexpr const char* kResources = "ulv::SingleImageHdrVulkanV2::InitVulkanResources";
constexpr const char* kImage = "ulv::SingleImageHdrVulkanV2::hdrImage";
constexpr const char* kVideo = "ulv::SingleImageHdrVulkanV2::hdrVideoFrame";
constexpr const char* kShared = "ulv::SingleImageHdrVulkanV2::SetSharedResource";
constexpr const char* kPipeline = "ulv::SingleImageHdrVulkanV2::HdrDoublePiplineShared";

bool IsEmptyImage(const cv::Mat& m) { return m.data == nullptr || m.total() == 0 || m.dims == 0; }

aError Logged(const char* function, const aError& status) {
  return PropagateError(LLOG_FILE, __LINE__, llog::kSeverityERROR, function, status);
}

}  // namespace

// Host mode takes the size from the arguments; shared mode ignores them. The base class is set up
// before the Vulkan resources, which are sized by proc_width_ and proc_height_.
aError SingleImageHdrVulkanV2::init(int32_t width, int32_t height) {
  // In shared mode the size is the destination's, taken by SetSharedResource.
  if (!shared_mode_) {
    if (width < 1 || height < 1) return aError(-10, "invalid args for widht and height");
    width_ = width;
    height_ = height;
  }
  const cv::Size processing = HdrProcessingSize(width_, height_);
  // Cleared first because init may run again; elements 0, 5, 10 and 15 are the diagonal of a 4 x 4
  // matrix, which makes it the identity.
  transform_ = {};
  transform_[0] = transform_[5] = transform_[10] = transform_[15] = 1.0f;
  singleImageHdrBase::init(processing.width, processing.height);
  InitV2Tables();
  aError status = InitVulkanResources();
  if (!status.ok()) return Logged(kInit, status);
  return aError::Ok();
}

aError SingleImageHdrVulkanV2::InitVulkanResources() {
  // Stays false until everything is built, so after a failure part-way the frame calls refuse to
  // run on incomplete packages.
  resources_ready_ = false;
  // The convert passes recorded below use the current source_textures_, so no re-recording is owed
  // any more.
  sources_unrecorded_ = false;
  // Both roles point into the old package list. A frame that was pending is dropped, and a flush
  // right after init answers -21.
  current_package_.reset();
  pending_package_.reset();
  if (!device_) device_ = VulkanDevice::DefaultDevice();
  if (!device_) return aError(-60, "Could not find vk device");
  ULV_RETURN_IF_ERROR(hdr_vk::LinearSampler(device_, &sampler_), kResources);
  task_packages_.clear();
  // In shared mode colour and grey are filled by copies on the GPU and need the transfer usage.
  // The luminance map comes from the CPU in both modes and is made without it.
  const VkImageUsageFlags copied = shared_mode_ ? VK_IMAGE_USAGE_TRANSFER_DST_BIT : 0;
  for (int32_t i = 0; i < package_count_; ++i) {
    auto package = std::make_shared<VulkanHdrTaskPackage>();
    task_packages_.push_back(package);
    ULV_RETURN_IF_ERROR(hdr_vk::HostTexture(device_, VK_FORMAT_R8G8B8A8_UNORM, width_, height_, copied,
                                            &package->colour_texture),
                        kResources);
    if (shared_mode_) {
      package->output_texture = destination_texture_;
    } else {
      ULV_RETURN_IF_ERROR(hdr_vk::DeviceTexture(device_, VK_FORMAT_R8G8B8A8_UNORM, width_, height_, true,
                                                &package->output_texture),
                          kResources);
    }
    ULV_RETURN_IF_ERROR(hdr_vk::HostTexture(device_, VK_FORMAT_R8_UNORM, proc_width_, proc_height_, copied,
                                            &package->grey_texture),
                        kResources);
    ULV_RETURN_IF_ERROR(hdr_vk::HostTexture(device_, VK_FORMAT_R32_SFLOAT, proc_width_, proc_height_, 0,
                                            &package->luminance_texture),
                        kResources);
    ULV_RETURN_IF_ERROR(
        hdr_vk::MakeGeneral(device_, {package->colour_texture, package->grey_texture, package->luminance_texture}),
        kResources);
    // Only BGRA32 gets a convert pass. With another format convert_commands stays null, and
    // HdrDoublePiplineShared refuses the frame with -3.
    if (shared_mode_ && pixel_format_ == BGRA32) {
      ULV_RETURN_IF_ERROR(BuildConvertVkCmdBuffer(*package, static_cast<size_t>(i)), kResources);
    }
    ULV_RETURN_IF_ERROR(BuildEnhanceVkCmdBuffer(*package), kResources);
  }
  resources_ready_ = true;
  return aError::Ok();
}

// The binding numbers are the contract with the shader: colour 0, grey 1, map 2, output 3, sampler
// 4. SetSharedResource relies on 3 being the output when it exchanges the destination.
aError SingleImageHdrVulkanV2::BuildEnhanceVkCmdBuffer(VulkanHdrTaskPackage& package) {
  auto pipeline = std::make_shared<VulkanComputePipeline>(device_);
  pipeline->SetBinding(0, package.colour_texture);
  pipeline->SetBinding(1, package.grey_texture);
  pipeline->SetBinding(2, package.luminance_texture);
  pipeline->SetBinding(3, package.output_texture);
  pipeline->SetBinding(4, sampler_);
  // Set before Create, so that the descriptor layout allows binding 3 to be changed later.
  pipeline->update_after_bind_ = true;
  pipeline->local_size_x_ = static_cast<uint32_t>(work_group_width_);
  pipeline->local_size_y_ = static_cast<uint32_t>(work_group_height_);
  const hdr_vk::SpirV code = hdr_vk::EnhanceShader(2);
  ULV_RETURN_IF_ERROR(pipeline->Create(code.code, code.words), "ulv::SingleImageHdrVulkanV2::BuildEnhanceVkCmdBuffer");
  package.enhance_pipeline = pipeline;
  return RecordEnhance(package);
}

// Recorded once and submitted for every frame of the package. The output texture is part of the
// recording, so a new destination needs a new one; a failed recording keeps the old commands.
aError SingleImageHdrVulkanV2::RecordEnhance(VulkanHdrTaskPackage& package) {
  std::shared_ptr<VulkanCommandBuffer> commands;
  aError status = hdr_vk::BeginCommands(device_, &commands);
  if (!status.ok()) return status;
  hdr_vk::ReadByShader(*commands, package.colour_texture);
  hdr_vk::ReadByShader(*commands, package.grey_texture);
  hdr_vk::ReadByShader(*commands, package.luminance_texture);
  hdr_vk::WrittenByShader(*commands, package.output_texture);
  commands->BindPipeline(package.enhance_pipeline);
  // Over the whole output: the full size follows a new destination only
  // after the passes are recorded for it.
  commands->Dispatch(GroupCount(package.output_texture->Width(), static_cast<uint32_t>(work_group_width_)),
                     GroupCount(package.output_texture->Height(), static_cast<uint32_t>(work_group_height_)));
  // A host caller downloads the result, so it is copied to the read-back side. In shared mode the
  // shader has already written the destination itself.
  if (!shared_mode_) hdr_vk::CopyToReadBack(*commands, package.output_texture);
  status = hdr_vk::EndCommands(*commands);
  if (!status.ok()) return status;
  package.enhance_commands = commands;
  return aError::Ok();
}

// Adds the pass that reduces a shared source to grey at processing size. The shader writes a
// texture of its own, from which the enhance pass's grey and the CPU's copy are both taken.
aError SingleImageHdrVulkanV2::BuildConvertVkCmdBuffer(VulkanHdrTaskPackage& package, size_t index) {
  const char* fn = "ulv::SingleImageHdrVulkanV2::BuildConvertVkCmdBuffer";
  ULV_RETURN_IF_ERROR(hdr_vk::DeviceTexture(device_, VK_FORMAT_R8_UNORM, proc_width_, proc_height_, true,
                                            &package.grey_download_texture),
                      fn);
  auto pipeline = std::make_shared<VulkanComputePipeline>(device_);
  pipeline->SetBinding(0, package.colour_texture);
  pipeline->SetBinding(1, package.grey_download_texture);
  pipeline->SetBinding(2, sampler_);
  // Sixteen floats are 64 bytes, the 4 x 4 transform; RecordConvert pushes the same size at the
  // same offset.
  pipeline->SetPushConstantRange(sizeof(float) * 16, 0);
  pipeline->local_size_x_ = kConvertLocalSize;
  pipeline->local_size_y_ = kConvertLocalSize;
  const hdr_vk::SpirV code = hdr_vk::ConvertShader(false);
  ULV_RETURN_IF_ERROR(pipeline->Create(code.code, code.words), fn);
  package.convert_pipeline = pipeline;
  return RecordConvert(package, index);
}

aError SingleImageHdrVulkanV2::RecordConvert(VulkanHdrTaskPackage& package, size_t index) {
  std::shared_ptr<VulkanCommandBuffer> commands;
  aError status = hdr_vk::BeginCommands(device_, &commands);
  if (!status.ok()) return status;
  // With one source both packages read it; with two, package i reads source i.
  // A source of another size is not copied (logged); the package keeps its
  // content. Without a source nothing is copied: frames are refused until
  // one is set.
  if (!source_textures_.empty()) {
    // The mask stands in for a modulo: with one source 0 & 0 and 1 & 0 are both 0; with two, 0 & 1
    // is 0 and 1 & 1 is 1. It works for these counts, the ones UpdateSharedResouce lets through.
    hdr_vk::CopyTexture(*commands, source_textures_[index & (source_textures_.size() - 1)], package.colour_texture);
  }
  hdr_vk::ReadByShader(*commands, package.colour_texture);
  hdr_vk::WrittenByShader(*commands, package.grey_download_texture);
  commands->BindPipeline(package.convert_pipeline);
  // Push constants are stored in the command buffer when it is recorded, so a changed transform
  // takes effect only after recording again.
  commands->PushConstants(transform_.data(), sizeof(float) * 16, 0);
  commands->Dispatch(GroupCount(static_cast<uint32_t>(proc_width_), kConvertLocalSize),
                     GroupCount(static_cast<uint32_t>(proc_height_), kConvertLocalSize));
  // One result serves two readers: this copy feeds the enhance shader, the read-back below lets
  // the CPU compute the map.
  hdr_vk::CopyTexture(*commands, package.grey_download_texture, package.grey_texture);
  hdr_vk::CopyToReadBack(*commands, package.grey_download_texture);
  status = hdr_vk::EndCommands(*commands);
  if (!status.ok()) return status;
  package.convert_commands = commands;
  return aError::Ok();
}

// The copy from the source is part of each recording, so a new source takes effect only through
// this. Packages without a convert pass have nothing to renew.
aError SingleImageHdrVulkanV2::UpdateTaskPkgCvtCmdBuf() {
  for (size_t i = 0; i < task_packages_.size(); ++i) {
    if (!task_packages_[i]->convert_pipeline) continue;
    ULV_RETURN_IF_ERROR(RecordConvert(*task_packages_[i], i), "ulv::SingleImageHdrVulkanV2::UpdateTaskPkgCvtCmdBuf");
  }
  return aError::Ok();
}

// Callers fill gray_images_[0] before this and upload enhance_map_ after it.
void SingleImageHdrVulkanV2::EnhanceLuminanceV2() { CalHdrGrayV2(); }

// Gives the package after the pending one, so that its textures are not overwritten while its
// result is owed. Of two packages, pending 0 gives 1; pending 1 is the last, the loop does not
// test it, and the front is returned, as it is when none is pending. The list must not be empty.
std::shared_ptr<SingleImageHdrVulkanV2::VulkanHdrTaskPackage> SingleImageHdrVulkanV2::ChooseCurrentPackage() const {
  for (size_t i = 0; i + 1 < task_packages_.size(); ++i) {
    if (task_packages_[i] == pending_package_) return task_packages_[i + 1];
  }
  return task_packages_.front();
}

int32_t SingleImageHdrVulkanV2::PendingPackageIndex() const {
  for (size_t i = 0; i < task_packages_.size(); ++i) {
    if (task_packages_[i] == pending_package_) return static_cast<int32_t>(i);
  }
  return -1;
}

// The pending enhancement must have been submitted already. If the wait fails the frame stays
// pending; once the wait succeeds it is given up even when the download fails.
aError SingleImageHdrVulkanV2::DeliverPending(cv::Mat& dst) {
  aError status = hdr_vk::WaitFor(*pending_package_->enhance_commands);
  if (!status.ok()) return status;
  dst.create(height_, width_, CV_8UC4);
  status = pending_package_->output_texture->Download(dst);
  pending_package_.reset();
  ConvertOutput(dst);
  return status;
}

// Runs one image through the first package and waits for it, so the answer belongs to this image.
// The steps are chained: the first failure skips the rest and is the one reported.
aError SingleImageHdrVulkanV2::hdrImage(const cv::Mat& src, cv::Mat& dst) {
  if (shared_mode_) return aError(-3, "Do not call this api in shared mode");
  if (task_packages_.empty() || !resources_ready_) return aError(-11, "");
  if (IsEmptyImage(src)) return aError(-21, "");
  PrepareInput(src, gray_images_[0], bgra_image_);
  EnhanceLuminanceV2();
  VulkanHdrTaskPackage& package = *task_packages_.front();
  aError status = package.colour_texture->Upload(bgra_image_, false, false);
  if (status.ok()) status = package.grey_texture->Upload(gray_images_[0], false, false);
  if (status.ok()) status = package.luminance_texture->Upload(enhance_map_, false, false);
  if (status.ok()) status = package.enhance_commands->Submit(true);
  if (status.ok()) {
    dst.create(height_, width_, CV_8UC4);
    status = package.output_texture->Download(dst);
  }
  if (!status.ok()) return Logged(kImage, status);
  ConvertOutput(dst);
  return aError::Ok();
}

aError SingleImageHdrVulkanV2::hdrVideoFrame(const cv::Mat& src, cv::Mat& dst) {
  if (shared_mode_) return aError(-3, "Do not call this api in shared mode");
  // Two packages are needed because one holds the previous frame on the GPU while the other
  // receives this one.
  if (task_packages_.size() < 2 || !resources_ready_) return aError(-3, "");
  // An empty image is the flush: the last frame was uploaded by its own call but not yet
  // submitted, so that happens here before it is delivered.
  if (IsEmptyImage(src)) {
    if (!pending_package_) return aError(-21, "");
    aError status = pending_package_->enhance_commands->Submit(false);
    if (!status.ok()) return Logged(kVideo, status);
    return DeliverPending(dst);
  }
  current_package_ = ChooseCurrentPackage();
  PrepareInput(src, gray_images_[0], bgra_image_);
  if (pending_package_) {
    // The GPU works on the previous frame while the CPU works on this one.
    aError status = pending_package_->enhance_commands->Submit(false);
    if (!status.ok()) return Logged(kVideo, status);
  }
  EnhanceLuminanceV2();
  aError status = current_package_->colour_texture->Upload(bgra_image_, false, false);
  if (status.ok()) status = current_package_->grey_texture->Upload(gray_images_[0], false, false);
  if (status.ok()) status = current_package_->luminance_texture->Upload(enhance_map_, false, false);
  // The previous frame was already submitted and stays pending. Its commands must have finished
  // before a later call submits them again, hence the wait before leaving.
  if (!status.ok()) {
    if (pending_package_) hdr_vk::WaitFor(*pending_package_->enhance_commands);
    return Logged(kVideo, status);
  }
  aError result(-20, "");
  if (pending_package_) {
    result = DeliverPending(dst);
    // The wait failed: the roles stay, so the next call delivers that frame.
    if (pending_package_) return result;
  }
  // The frame just uploaded becomes the one owed. Its enhancement is submitted by the next call,
  // so the first frame answers -20.
  pending_package_ = current_package_;
  current_package_.reset();
  return result;
}

// Before init it only records textures and size; afterwards it exchanges them in the packages
// already built. Sources are handled before the destination, so new sources can be in force even
// when the destination is refused.
aError SingleImageHdrVulkanV2::SetSharedResource(const std::vector<GpuMem>& srcs, const GpuMem& dst) {
  if (!vulkan_feature::VulkanSupportGlShare()) return aError(-60, "VulkanGlShare not support.");
  if (!device_) device_ = VulkanDevice::DefaultDevice();
  if (!device_) return aError(-60, "Get default device failed");
  // Packages built for host frames have no reduction pass.
  if (resources_ready_ && !shared_mode_) return aError(-3, "Shared resources after an own-texture init");
  shared_texture_cache_.Trim();
  bool changed = false;
  const aError sources = shared_texture_cache_.TakeSources(srcs, resources_ready_, width_, height_, kShared,
                                                           &source_textures_, &changed);
  // A refused call keeps the sources it took without re-recording the
  // copies: the next call that gets through records them.
  if (changed) sources_unrecorded_ = true;
  if (!sources.ok()) return sources;
  // Before init there is no pass to renew. The flag is cleared only after every package was
  // recorded, so a failure here is made good by the next call.
  if (sources_unrecorded_ && resources_ready_) {
    ULV_RETURN_IF_ERROR(UpdateTaskPkgCvtCmdBuf(), kShared);
    sources_unrecorded_ = false;
  }

  std::shared_ptr<VulkanTexture> destination;
  const aError taken = shared_texture_cache_.Take(dst, resources_ready_, width_, height_,
                                                  "Update dst GpuMem err: size not match", kShared, &destination);
  if (!taken.ok()) return taken;
  // The same destination as before costs nothing. A new one is needed twice in each package, in
  // the descriptor set and in the recorded commands.
  if (destination != destination_texture_) {
    destination_texture_ = destination;
    if (resources_ready_) {
      for (const auto& package : task_packages_) {
        package->output_texture = destination_texture_;
        package->enhance_pipeline->SetBinding(3, destination_texture_);
        ULV_RETURN_IF_ERROR(package->enhance_pipeline->UpdateDescriptorSet(), kShared);
        ULV_RETURN_IF_ERROR(RecordEnhance(*package), kShared);
      }
    }
  }
  width_ = static_cast<int32_t>(destination_texture_->Width());
  height_ = static_cast<int32_t>(destination_texture_->Height());
  // Set only when sources and destination were both accepted; this is what makes the next init
  // take the recorded size instead of its arguments.
  shared_mode_ = true;
  return aError::Ok();
}

aError SingleImageHdrVulkanV2::UpdateSharedResouce(bool flush) {
  if (!shared_mode_) return aError(-3, "Is not shared mode");
  if (source_textures_.size() != 1 && source_textures_.size() != 2)
    return aError(-11, "Un init for the shared resource or invalid shared num");
  return HdrDoublePiplineShared(flush);
}

// Converts this call's source while the previous frame is still owed, then enhances that one while
// the CPU computes this frame's map. With one package pending, the other takes the new frame, and
// they swap roles at the end.
aError SingleImageHdrVulkanV2::HdrDoublePiplineShared(bool flush) {
  if (task_packages_.size() < 2 || !resources_ready_) return aError(-11, "Un init:src size is invalid");
  if (flush) {
    if (!pending_package_) return aError(-21, "");
    // A failed submission keeps the frame pending: the next flush retries it.
    aError status = pending_package_->enhance_commands->Submit(true);
    if (!status.ok()) return Logged(kPipeline, status);
    pending_package_.reset();
    return aError::Ok();
  }
  current_package_ = ChooseCurrentPackage();
  if (!current_package_->convert_commands) return aError(-3, "Shared frames need the BGRA32 pixel format");
  // Waited for, because the grey is downloaded below and the CPU needs it complete.
  aError status = current_package_->convert_commands->Submit(true);
  if (!status.ok()) return Logged(kPipeline, status);
  if (pending_package_) {
    // The GPU writes the previous frame into the destination meanwhile.
    status = pending_package_->enhance_commands->Submit(false);
    if (!status.ok()) return Logged(kPipeline, status);
  }
  status = current_package_->grey_download_texture->Download(gray_images_[0]);
  if (status.ok()) {
    EnhanceLuminanceV2();
    status = current_package_->luminance_texture->Upload(enhance_map_, false, false);
  }
  aError result(-20, "");
  if (pending_package_) {
    // Waits even when the download or the map upload failed: the pending commands were submitted
    // and must finish before they can be submitted again.
    const aError waited = hdr_vk::WaitFor(*pending_package_->enhance_commands);
    if (status.ok()) status = waited;
    // The pending frame is let go only if every step worked. After a failure it stays pending and
    // the next call submits it again, while the current frame is dropped by the return below.
    if (status.ok()) pending_package_.reset();
    // With a frame pending, success means that the destination now holds the previous frame;
    // without one the answer stays -20.
    result = aError::Ok();
  }
  if (!status.ok()) return Logged(kPipeline, status);
  pending_package_ = current_package_;
  current_package_.reset();
  return result;
}

}  // namespace ulv
