// Host transfers, stage buffers and image copies of VulkanTexture.
#include <cstdint>

#include "hpc/ulv_log.h"
#include "vulkan_layer/host_copy.h"
#include "vulkan_layer/vulkan_error.h"
#include "vulkan_layer/vulkan_texture.h"
#include "vulkan_layer/vulkan_utils.h"

namespace ulv {

namespace {

aError Invalid(const char* function, const char* condition) {
  return ConditionError(LLOG_FILE, __LINE__, llog::kSeverityERROR, function, -10, condition);
}

aError Uninited(const char* function, const char* condition) {
  return ConditionError(LLOG_FILE, __LINE__, llog::kSeverityERROR, function, -11, condition);
}

// The stage buffers are as large as the image; Vulkan buffer sizes here are 32-bit.
bool StageSize(uint32_t width, uint32_t height, VkFormat format, uint32_t* size) {
  const uint64_t bytes = static_cast<uint64_t>(vulkan_utils::FormatBytes(format)) * width * height;
  if (bytes == 0 || bytes > UINT32_MAX) return false;
  *size = static_cast<uint32_t>(bytes);
  return true;
}

constexpr const char* kUpload = "ulv::VulkanTexture::Upload";
constexpr const char* kUploadRoi = "ulv::VulkanTexture::UploadToROI";
constexpr const char* kDownload = "ulv::VulkanTexture::Download";
constexpr const char* kDownloadRoi = "ulv::VulkanTexture::DownloadFromROI";

}  // namespace

void VulkanTexture::CreateUploadStageBuffer(VkImageLayout old_layout) {
  in_stage_buffer_.reset();
  uint32_t size = 0;
  if (!allocated_ || !StageSize(width_, height_, format_, &size)) {
    LLOG(ERROR) << "ulv: ulv::VulkanTexture::CreateUploadStageBuffer: stage buffer size out of range";
    return;
  }
  auto buffer = std::make_shared<VulkanBuffer>(vulkan_device_);
  if (!buffer->Create(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                      VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER).ok()) {
    return;  // the buffer logged its failure; a failed buffer is not kept
  }
  in_stage_buffer_ = std::move(buffer);
  before_upload_ = std::make_shared<VulkanImageLayoutTransition>(
      old_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
      VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
  after_upload_ = std::make_shared<VulkanImageLayoutTransition>(
      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
      VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
      VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
}

void VulkanTexture::CreateDownloadStageBuffer(VkImageLayout old_layout) {
  out_stage_buffer_.reset();
  uint32_t size = 0;
  if (!allocated_ || !StageSize(width_, height_, format_, &size)) {
    LLOG(ERROR) << "ulv: ulv::VulkanTexture::CreateDownloadStageBuffer: stage buffer size out of range";
    return;
  }
  auto buffer = std::make_shared<VulkanBuffer>(vulkan_device_);
  if (!buffer->Create(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT,
                      VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER).ok()) {
    return;
  }
  out_stage_buffer_ = std::move(buffer);
  before_download_ = std::make_shared<VulkanImageLayoutTransition>(
      old_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_SHADER_WRITE_BIT,
      VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
      VK_PIPELINE_STAGE_TRANSFER_BIT);
  after_download_ = std::make_shared<VulkanBufferLayoutTransition>(
      VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
      VK_PIPELINE_STAGE_HOST_BIT);
}

void VulkanTexture::CopyFromStageBuffer(VkCommandBuffer command_buffer) {
  if (!in_stage_buffer_ || !before_upload_ || !after_upload_ || image_ == VK_NULL_HANDLE) {
    LLOG(ERROR) << "ulv: no in stage buffer, cann't copy from stage buffer";
    return;
  }
  before_upload_->Record(command_buffer, image_);
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {width_, height_, 1};
  vkCmdCopyBufferToImage(command_buffer, in_stage_buffer_->buffer_, image_,
                         VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
  after_upload_->Record(command_buffer, image_);
}

void VulkanTexture::CopyToStageBuffer(VkCommandBuffer command_buffer) {
  if (!out_stage_buffer_ || !before_download_ || !after_download_ || image_ == VK_NULL_HANDLE) {
    LLOG(ERROR) << "ulv: no out stage buffer, cann't copy to stage buffer";
    return;
  }
  before_download_->Record(command_buffer, image_);
  VkBufferImageCopy region{};
  region.bufferRowLength = width_;
  region.bufferImageHeight = height_;
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {width_, height_, 1};
  vkCmdCopyImageToBuffer(command_buffer, image_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                         out_stage_buffer_->buffer_, 1, &region);
  after_download_->Record(command_buffer, out_stage_buffer_->buffer_, 0, out_stage_buffer_->size_);
}

namespace {

void RecordCopyBarriers(VkCommandBuffer command_buffer, VkImage src, VkImage dst) {
  VulkanImageLayoutTransition(VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                              VK_ACCESS_MEMORY_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                              VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT)
      .Record(command_buffer, src);
  VulkanImageLayoutTransition(VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                              VK_ACCESS_MEMORY_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                              VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT)
      .Record(command_buffer, dst);
}

}  // namespace

aError VulkanTexture::CopyToTexture(VkCommandBuffer command_buffer,
                                    std::shared_ptr<VulkanTexture> texture_ptr, bool barrier) {
  const char* fn = "ulv::VulkanTexture::CopyToTexture";
  ULV_FAIL_IF(!texture_ptr, -10, fn);
  ULV_FAIL_IF(image_ == VK_NULL_HANDLE || texture_ptr->image_ == VK_NULL_HANDLE, -11, fn);
  ULV_FAIL_IF(format_ != texture_ptr->Format(), -10, fn);
  ULV_FAIL_IF(width_ != texture_ptr->Width() || height_ != texture_ptr->Height(), -10, fn);
  if (barrier) RecordCopyBarriers(command_buffer, image_, texture_ptr->image_);
  VkImageCopy region{};
  region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.extent = {width_, height_, 1};
  vkCmdCopyImage(command_buffer, image_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, texture_ptr->image_,
                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
  return aError::Ok();
}

aError VulkanTexture::CopyToTexture(VkCommandBuffer command_buffer,
                                    std::shared_ptr<VulkanTexture> dst_tex, cv::Rect roi,
                                    cv::Point dst_pos, bool barrier) {
  const char* fn = "ulv::VulkanTexture::CopyToTexture";
  ULV_FAIL_IF(roi.x < 0 || roi.y < 0 || roi.width < 0 || roi.height < 0 || dst_pos.x < 0 ||
                  dst_pos.y < 0, -10, fn);
  if (static_cast<int64_t>(roi.width) * roi.height == 0) return aError::Ok();
  ULV_FAIL_IF(!dst_tex, -10, fn);
  ULV_FAIL_IF(image_ == VK_NULL_HANDLE || dst_tex->image_ == VK_NULL_HANDLE, -11, fn);
  ULV_FAIL_IF(format_ != dst_tex->Format(), -10, fn);
  // Sums in 64 bits: no wrap-around lets a rectangle past the edge through.
  const int64_t rx = roi.x, ry = roi.y, px = dst_pos.x, py = dst_pos.y;
  if (rx + roi.width > width_ || ry + roi.height > height_)
    return Invalid(fn, "roi.x + roi.width > width_ || roi.y + roi.height > height_");
  if (px + roi.width > dst_tex->Width() || py + roi.height > dst_tex->Height())
    return Invalid(fn, "dst_pos.x + roi.width > dst_tex->Width() || dst_pos.y + roi.height > dst_tex->Height()");
  if (barrier) RecordCopyBarriers(command_buffer, image_, dst_tex->image_);
  VkImageCopy region{};
  region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.srcOffset = {roi.x, roi.y, 0};
  region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.dstOffset = {dst_pos.x, dst_pos.y, 0};
  region.extent = {static_cast<uint32_t>(roi.width), static_cast<uint32_t>(roi.height), 1};
  vkCmdCopyImage(command_buffer, image_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst_tex->image_,
                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
  return aError::Ok();
}

bool VulkanTexture::DirectPossible() const {
  return allocated_ && tiling_ == VK_IMAGE_TILING_LINEAR &&
         (memory_property_ & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0;
}

bool VulkanTexture::UseUploadStage(bool stage, bool auto_stage) const {
  if (auto_stage) return static_cast<bool>(in_stage_buffer_);
  return stage;
}

template <typename Copy>
aError VulkanTexture::Mapped(bool upload, const char* function, Copy copy) {
  const VkDevice device = vulkan_device_->device_;
  VkMemoryRequirements reqs{};
  vkGetImageMemoryRequirements(device, image_, &reqs);
  VkImageSubresource subresource{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
  VkSubresourceLayout layout{};
  vkGetImageSubresourceLayout(device, image_, &subresource, &layout);
  void* mapped = nullptr;
  ULV_VK_CHECK(vkMapMemory(device, memory_, 0, reqs.size, 0, &mapped), "vkMapMemory failed!",
               function);
  VkMappedMemoryRange range{};
  range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
  range.memory = memory_;
  range.size = VK_WHOLE_SIZE;
  if (!upload) {
    VkResult invalidated = vkInvalidateMappedMemoryRanges(device, 1, &range);
    if (invalidated != VK_SUCCESS) {
      vkUnmapMemory(device, memory_);
      return VulkanResultError(LLOG_FILE, __LINE__, llog::kSeverityERROR, function, invalidated,
                               "vkInvalidateMappedMemoryRanges failed!");
    }
  }
  aError status = copy(static_cast<uint8_t*>(mapped), static_cast<uint64_t>(reqs.size),
                       static_cast<uint64_t>(layout.offset), static_cast<uint64_t>(layout.rowPitch));
  if (upload) vkFlushMappedMemoryRanges(device, 1, &range);
  vkUnmapMemory(device, memory_);
  return status;
}

// Checks of a direct transfer: a created, linear, host-visible texture.
#define ULV_DIRECT_READY(function)                                                \
  do {                                                                            \
    if (!allocated_) return Uninited(function, "!allocated_");                    \
    if (!DirectPossible())                                                        \
      return Invalid(function, "tiling_ != VK_IMAGE_TILING_LINEAR || !host visible"); \
  } while (0)

namespace {

// A channel transfer treats the texel as four channels of the matrix's channel size.
bool ChannelLayoutFits(const cv::Mat& m, int channel, VkFormat format) {
  const uint64_t c = host_copy::ChannelBytes(m);
  return channel >= 0 && channel <= 3 && vulkan_utils::FormatBytes(format) == 4 * c &&
         m.elemSize() + channel * c <= 4 * c;
}

}  // namespace

aError VulkanTexture::Upload(const cv::Mat& src_image, bool stage, bool auto_stage) {
  if (src_image.elemSize() != vulkan_utils::FormatBytes(format_))
    return Invalid(kUpload, "src_image.elemSize() != vulkan_utils::FormatBytes(format_)");
  const bool use_stage = UseUploadStage(stage, auto_stage);
  if (use_stage && in_stage_buffer_) return in_stage_buffer_->Upload(src_image);
  if (use_stage && !DirectPossible()) return Uninited(kUpload, "!in_stage_buffer_");
  ULV_DIRECT_READY(kUpload);
  if (static_cast<int64_t>(src_image.rows) != height_) return Invalid(kUpload, "src_image.rows != height_");
  if (static_cast<int64_t>(src_image.cols) != width_) return Invalid(kUpload, "src_image.cols != width_");
  return Mapped(true, kUpload, [&](uint8_t* span, uint64_t size, uint64_t offset, uint64_t pitch) {
    return host_copy::MatToSpan(src_image, span, size, {offset, pitch})
               ? aError::Ok()
               : Invalid(kUpload, "src_image outside the image memory");
  });
}

aError VulkanTexture::Upload(const cv::Mat& src_image, int channel, bool stage, bool auto_stage) {
  if (static_cast<int64_t>(src_image.rows) != height_) return Invalid(kUpload, "src_image.rows != height_");
  if (static_cast<int64_t>(src_image.cols) != width_) return Invalid(kUpload, "src_image.cols != width_");
  if (!ChannelLayoutFits(src_image, channel, format_))
    return Invalid(kUpload, "channel transfer outside the texel");
  const bool use_stage = UseUploadStage(stage, auto_stage);
  if (use_stage && in_stage_buffer_) {
    // The staged channel upload fills the stage and answers "not implement"
    // whatever the stage answered: nothing moves the stage into the image.
    in_stage_buffer_->Upload(src_image, channel, 4);
    return aError(-2, std::string());
  }
  if (use_stage && !DirectPossible()) return Uninited(kUpload, "!in_stage_buffer_");
  ULV_DIRECT_READY(kUpload);
  return Mapped(true, kUpload, [&](uint8_t* span, uint64_t size, uint64_t offset, uint64_t pitch) {
    return host_copy::MatToChannels(src_image, channel, span + offset, size - offset, pitch)
               ? aError::Ok()
               : Invalid(kUpload, "channel transfer outside the image memory");
  });
}

aError VulkanTexture::UploadToROI(const cv::Mat& src_image, int offset_x, int offset_y, bool stage,
                                  bool auto_stage) {
  if (src_image.elemSize() != vulkan_utils::FormatBytes(format_))
    return Invalid(kUploadRoi, "src_image.elemSize() != vulkan_utils::FormatBytes(format_)");
  ULV_FAIL_IF(offset_x < 0 || offset_y < 0, -10, kUploadRoi);
  const bool use_stage = UseUploadStage(stage, auto_stage);
  if (use_stage && in_stage_buffer_)
    return in_stage_buffer_->UploadToROI(src_image, offset_x, offset_y, static_cast<int>(width_),
                                         static_cast<int>(height_));
  if (use_stage && !DirectPossible()) return Uninited(kUploadRoi, "!in_stage_buffer_");
  ULV_DIRECT_READY(kUploadRoi);
  if (static_cast<int64_t>(src_image.rows) + offset_y > height_)
    return Invalid(kUploadRoi, "src_image.rows + offset_y > height_");
  if (static_cast<int64_t>(src_image.cols) + offset_x > width_)
    return Invalid(kUploadRoi, "src_image.cols + offset_x > width_");
  const uint64_t elem = src_image.elemSize();
  return Mapped(true, kUploadRoi, [&](uint8_t* span, uint64_t size, uint64_t offset, uint64_t pitch) {
    const host_copy::SpanLayout layout{offset + offset_y * pitch + offset_x * elem, pitch};
    return host_copy::MatToSpan(src_image, span, size, layout)
               ? aError::Ok()
               : Invalid(kUploadRoi, "src_image outside the image memory");
  });
}

aError VulkanTexture::Download(cv::Mat& dst_image) {
  if (out_stage_buffer_) return out_stage_buffer_->Download(dst_image);
  return DownloadTexture(dst_image);
}

aError VulkanTexture::DownloadTexture(cv::Mat& dst_image) {
  if (static_cast<int64_t>(dst_image.rows) != height_) return Invalid(kDownload, "dst_image.rows != height_");
  if (static_cast<int64_t>(dst_image.cols) != width_) return Invalid(kDownload, "dst_image.cols != width_");
  if (dst_image.elemSize() != vulkan_utils::FormatBytes(format_))
    return Invalid(kDownload, "dst_image.elemSize() != vulkan_utils::FormatBytes(format_)");
  ULV_DIRECT_READY(kDownload);
  return Mapped(false, kDownload, [&](uint8_t* span, uint64_t size, uint64_t offset, uint64_t pitch) {
    return host_copy::SpanToMat(span, size, {offset, pitch}, dst_image)
               ? aError::Ok()
               : Invalid(kDownload, "dst_image outside the image memory");
  });
}

aError VulkanTexture::Download(cv::Mat& dst_image, int channel) {
  if (out_stage_buffer_) {
    if (!ChannelLayoutFits(dst_image, channel, format_))
      return Invalid(kDownload, "channel transfer outside the texel");
    if (static_cast<int64_t>(dst_image.rows) != height_ || static_cast<int64_t>(dst_image.cols) != width_)
      return Invalid(kDownload, "dst_image.rows != height_ || dst_image.cols != width_");
    return out_stage_buffer_->Download(dst_image, channel, 4);
  }
  return DownloadTexture(dst_image, channel);
}

aError VulkanTexture::DownloadTexture(cv::Mat& dst_image, int channel) {
  if (static_cast<int64_t>(dst_image.rows) != height_) return Invalid(kDownload, "dst_image.rows != height_");
  if (static_cast<int64_t>(dst_image.cols) != width_) return Invalid(kDownload, "dst_image.cols != width_");
  if (!ChannelLayoutFits(dst_image, channel, format_))
    return Invalid(kDownload, "channel transfer outside the texel");
  ULV_DIRECT_READY(kDownload);
  return Mapped(false, kDownload, [&](uint8_t* span, uint64_t size, uint64_t offset, uint64_t pitch) {
    return host_copy::ChannelsToMat(span + offset, size - offset, pitch, channel, dst_image)
               ? aError::Ok()
               : Invalid(kDownload, "channel transfer outside the image memory");
  });
}

aError VulkanTexture::DownloadFromROI(cv::Mat& dst_image, int offset_x, int offset_y) {
  if (dst_image.elemSize() != vulkan_utils::FormatBytes(format_))
    return Invalid(kDownloadRoi, "dst_image.elemSize() != vulkan_utils::FormatBytes(format_)");
  ULV_FAIL_IF(offset_x < 0 || offset_y < 0, -10, kDownloadRoi);
  if (out_stage_buffer_)
    return out_stage_buffer_->DownloadFromROI(dst_image, offset_x, offset_y,
                                              static_cast<int>(width_), static_cast<int>(height_));
  return DownloadTextureFromROI(dst_image, offset_x, offset_y);
}

aError VulkanTexture::DownloadTextureFromROI(cv::Mat& dst_image, int offset_x, int offset_y) {
  if (dst_image.total() == 0) return aError::Ok();
  if (static_cast<int64_t>(dst_image.rows) + offset_y > height_)
    return Invalid(kDownloadRoi, "dst_image.rows + offset_y > height_");
  if (static_cast<int64_t>(dst_image.cols) + offset_x > width_)
    return Invalid(kDownloadRoi, "dst_image.cols + offset_x > width_");
  ULV_DIRECT_READY(kDownloadRoi);
  const uint64_t elem = dst_image.elemSize();
  return Mapped(false, kDownloadRoi, [&](uint8_t* span, uint64_t size, uint64_t offset, uint64_t pitch) {
    const host_copy::SpanLayout layout{offset + offset_y * pitch + offset_x * elem, pitch};
    return host_copy::SpanToMat(span, size, layout, dst_image)
               ? aError::Ok()
               : Invalid(kDownloadRoi, "dst_image outside the image memory");
  });
}

}  // namespace ulv
