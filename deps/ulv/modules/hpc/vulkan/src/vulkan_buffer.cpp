/*
 * Owns a Vulkan buffer with its memory and moves host data in and out of it, directly by mapping
 * or through optional stage buffers. Upload and Download forward to the stage buffer when one
 * exists; otherwise they check sizes and hand a copy lambda to Mapped, which does the mapping and
 * cache maintenance. With staging, an upload reaches the device buffer only once a recorded
 * CopyFromStageBuffer has executed, and a download returns what an already finished
 * CopyToStageBuffer left behind. Create must succeed before anything else is used.
 */
#include "vulkan_layer/vulkan_buffer.h"

#include <algorithm>
#include <cstring>

#include "hpc/ulv_log.h"
#include "vulkan_layer/host_copy.h"
#include "vulkan_layer/vulkan_error.h"

namespace ulv {

// Records a barrier over one byte range of a buffer, using the masks held by this object. The
// ignored queue families mean that no ownership transfer takes place.
void VulkanBufferLayoutTransition::Record(VkCommandBuffer command_buffer, VkBuffer buffer,
                                          VkDeviceSize offset, VkDeviceSize size) const {
  VkBufferMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
  barrier.srcAccessMask = src_access_;
  barrier.dstAccessMask = dst_access_;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.buffer = buffer;
  barrier.offset = offset;
  barrier.size = size;
  vkCmdPipelineBarrier(command_buffer, src_stage_, dst_stage_, 0, 0, nullptr, 1, &barrier, 0,
                       nullptr);
}

VulkanBuffer::VulkanBuffer(std::shared_ptr<VulkanDevice> device) : vulkan_device_(std::move(device)) {}

// The buffer goes before the memory it is bound to. The GPU must have finished with both by then;
// nothing here waits for it. The shared device pointer keeps the device object referenced until
// these calls are done.
VulkanBuffer::~VulkanBuffer() {
  if (vulkan_device_) {
    if (buffer_ != VK_NULL_HANDLE) vkDestroyBuffer(vulkan_device_->device_, buffer_, nullptr);
    if (memory_ != VK_NULL_HANDLE) vkFreeMemory(vulkan_device_->device_, memory_, nullptr);
  }
}

aError VulkanBuffer::Create(uint32_t size, VkBufferUsageFlags usage,
                            VkMemoryPropertyFlags properties, VkDescriptorType descriptor_type) {
  const char* fn = "ulv::VulkanBuffer::Create";
  ULV_FAIL_IF(!vulkan_device_, -11, fn);
  // An object is created once. If a later step fails, buffer_ stays set, so another Create on the
  // same object is refused with -4; the destructor releases what was made.
  ULV_FAIL_IF(buffer_ != VK_NULL_HANDLE, -4, fn);
  ULV_FAIL_IF(size == 0, -10, fn);  // a buffer of no bytes is invalid usage
  size_ = size;
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = static_cast<VkDeviceSize>(size);
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  const uint32_t family = static_cast<uint32_t>(vulkan_device_->queue_family_index_);
  // With exclusive sharing Vulkan ignores the family list, so these two fields have no effect on
  // ownership.
  info.queueFamilyIndexCount = 1;
  info.pQueueFamilyIndices = &family;
  ULV_VK_CHECK(vkCreateBuffer(vulkan_device_->device_, &info, nullptr, &buffer_),
               "vkCreateBuffer failed!", fn);
  VkMemoryRequirements reqs{};
  vkGetBufferMemoryRequirements(vulkan_device_->device_, buffer_, &reqs);
  // The type must be allowed by the buffer's memoryTypeBits and also have the requested
  // properties; a negative index means that no such type exists.
  const int type = vulkan_device_->FindMemoryType(reqs.memoryTypeBits, properties);
  if (type < 0) {
    LLOG(ERROR) << "ulv: memory requirement not match";
    return aError(-60, "memory requirement not match");
  }
  VkMemoryAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  // The driver's figure is used rather than the requested size, because alignment can make it
  // larger.
  alloc.allocationSize = reqs.size;
  alloc.memoryTypeIndex = static_cast<uint32_t>(type);
  ULV_VK_CHECK(vkAllocateMemory(vulkan_device_->device_, &alloc, nullptr, &memory_),
               "vkAllocateMemory failed!", fn);
  ULV_VK_CHECK(vkBindBufferMemory(vulkan_device_->device_, buffer_, memory_, 0),
               "vkBindBufferMemory failed!", fn);
  descriptor_type_ = descriptor_type;
  // Ready-made descriptor info that covers the whole buffer.
  buffer_info_ = {buffer_, 0, VK_WHOLE_SIZE};
  return aError::Ok();
}

// Returns the size that Create allocated, which can exceed size_. Since it queries buffer_,
// callers check that the handle exists first.
VkDeviceSize VulkanBuffer::AllocationSize() const {
  VkMemoryRequirements reqs{};
  vkGetBufferMemoryRequirements(vulkan_device_->device_, buffer_, &reqs);
  return reqs.size;
}

// Maps the whole allocation, runs copy on it and unmaps. The copy callback gets the mapped pointer
// and the allocation size, and its error becomes the result.
template <typename Copy>
aError VulkanBuffer::Mapped(bool upload, const char* function, Copy copy) {
  const VkDevice device = vulkan_device_->device_;
  const VkDeviceSize size = AllocationSize();
  void* mapped = nullptr;
  ULV_VK_CHECK(vkMapMemory(device, memory_, 0, size, 0, &mapped), "vkMapMemory failed!", function);
  VkMappedMemoryRange range{};
  range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
  range.memory = memory_;
  range.offset = 0;
  range.size = VK_WHOLE_SIZE;
  // On memory that is not host coherent, device writes become visible to the CPU only after an
  // invalidate, so this precedes the copy.
  if (!upload) vkInvalidateMappedMemoryRanges(device, 1, &range);
  aError status = copy(static_cast<uint8_t*>(mapped), static_cast<uint64_t>(size));
  if (status.ok() && upload) {
    // The counterpart for uploads: CPU writes are pushed out after the copy while the memory is
    // still mapped, as Vulkan requires. A failed copy is not flushed. The error is stored rather
    // than returned at once so that control still reaches vkUnmapMemory.
    VkResult flushed = vkFlushMappedMemoryRanges(device, 1, &range);
    if (flushed != VK_SUCCESS) {
      status = VulkanResultError(LLOG_FILE, __LINE__, llog::kSeverityERROR, function, flushed,
                                 "vkFlushMappedMemoryRanges failed!");
    }
  }
  vkUnmapMemory(device, memory_);
  return status;
}

namespace {

constexpr const char* kUpload = "ulv::VulkanBuffer::Upload";
constexpr const char* kDownload = "ulv::VulkanBuffer::Download";
constexpr const char* kUploadRoi = "ulv::VulkanBuffer::UploadToROI";
constexpr const char* kDownloadRoi = "ulv::VulkanBuffer::DownloadFromROI";

// Negative dimensions count as zero, so a matrix with more than two dimensions passes the size
// checks with 0 bytes and is then turned down by the host_copy functions. The product is 64-bit to
// keep large images from overflowing int.
uint64_t ImageBytes(const cv::Mat& m) {
  return static_cast<uint64_t>(std::max(m.rows, 0)) * static_cast<uint64_t>(std::max(m.cols, 0)) *
         m.elemSize();
}

aError Invalid(const char* function, const char* condition) {
  return ConditionError(LLOG_FILE, __LINE__, llog::kSeverityERROR, function, -10, condition);
}

}  // namespace

// Used after the stage buffer forwarding, so that with staging the handles checked are those of
// the stage buffer, which is the one being mapped.
#define ULV_BUFFER_READY(function)                                  \
  ULV_FAIL_IF(buffer_ == VK_NULL_HANDLE || memory_ == VK_NULL_HANDLE, -11, function)

aError VulkanBuffer::Upload(const void* data, uint32_t size) {
  // The stage buffer is made without stages of its own, so forwarding ends after one step.
  if (in_stage_buffer_) return in_stage_buffer_->Upload(data, size);
  ULV_BUFFER_READY(kUpload);
  // A null pointer is accepted only together with size 0, in which case the memcpy is skipped.
  ULV_FAIL_IF(nullptr == data && size > 0, -10, kUpload);
  const VkDeviceSize alloc = AllocationSize();
  VkMemoryRequirements mem_reqs{};
  mem_reqs.size = alloc;
  ULV_FAIL_IF(mem_reqs.size < size, -10, kUpload);
  return Mapped(true, kUpload, [&](uint8_t* span, uint64_t) {
    if (size > 0) std::memcpy(span, data, size);
    return aError::Ok();
  });
}

aError VulkanBuffer::Download(void* data, uint32_t size) {
  // This reads the stage buffer as it is now. Record CopyToStageBuffer, submit and wait for the
  // fence first, or the data will be stale.
  if (out_stage_buffer_) return out_stage_buffer_->Download(data, size);
  ULV_BUFFER_READY(kDownload);
  ULV_FAIL_IF(nullptr == data && size > 0, -10, kDownload);
  VkMemoryRequirements mem_reqs{};
  mem_reqs.size = AllocationSize();
  ULV_FAIL_IF(mem_reqs.size < size, -10, kDownload);
  return Mapped(false, kDownload, [&](uint8_t* span, uint64_t) {
    if (size > 0) std::memcpy(data, span, size);
    return aError::Ok();
  });
}

aError VulkanBuffer::Upload(const cv::Mat& src_image) {
  if (in_stage_buffer_) return in_stage_buffer_->Upload(src_image);
  ULV_BUFFER_READY(kUpload);
  VkMemoryRequirements mem_reqs{};
  mem_reqs.size = AllocationSize();
  if (mem_reqs.size < ImageBytes(src_image))
    return Invalid(kUpload, "mem_reqs.size < src_image.rows * src_image.cols * src_image.elemSize()");
  // Rows are packed without gaps in the buffer, whatever the row step of the matrix; a matrix that
  // is not continuous is packed row by row.
  const host_copy::SpanLayout layout{0, static_cast<uint64_t>(src_image.cols) * src_image.elemSize()};
  return Mapped(true, kUpload, [&](uint8_t* span, uint64_t span_size) {
    return host_copy::MatToSpan(src_image, span, span_size, layout)
               ? aError::Ok()
               : Invalid(kUpload, "src_image outside the buffer");
  });
}

// The size and type of dst_image decide how many bytes are read, so it must be allocated
// beforehand.
aError VulkanBuffer::Download(cv::Mat& dst_image) {
  if (out_stage_buffer_) return out_stage_buffer_->Download(dst_image);
  ULV_BUFFER_READY(kDownload);
  VkMemoryRequirements mem_reqs{};
  mem_reqs.size = AllocationSize();
  if (mem_reqs.size < ImageBytes(dst_image))
    return Invalid(kDownload, "mem_reqs.size < dst_image.rows * dst_image.cols * dst_image.elemSize()");
  const host_copy::SpanLayout layout{0, static_cast<uint64_t>(dst_image.cols) * dst_image.elemSize()};
  return Mapped(false, kDownload, [&](uint8_t* span, uint64_t span_size) {
    return host_copy::SpanToMat(span, span_size, layout, dst_image)
               ? aError::Ok()
               : Invalid(kDownload, "dst_image outside the buffer");
  });
}

// Writes the image into some of the channels of a packed 4-channel buffer, starting at
// channel_offset. Separate planes can thus be merged by successive calls with different offsets.
aError VulkanBuffer::Upload(const cv::Mat& src_image, int channel_offset, int buffer_channels) {
  if (in_stage_buffer_) return in_stage_buffer_->Upload(src_image, channel_offset, buffer_channels);
  ULV_BUFFER_READY(kUpload);
  ULV_FAIL_IF(buffer_channels != 4, -10, kUpload);
  // The pitch counts four channels even if the matrix has fewer: 640 columns of one-byte channels
  // give 640 * 4 * 1 = 2560 bytes per row.
  const uint64_t pitch = static_cast<uint64_t>(src_image.cols) * 4 * host_copy::ChannelBytes(src_image);
  return Mapped(true, kUpload, [&](uint8_t* span, uint64_t span_size) {
    return host_copy::MatToChannels(src_image, channel_offset, span, span_size, pitch)
               ? aError::Ok()
               : Invalid(kUpload, "channel transfer outside the buffer pixel");
  });
}

// The reverse of the channel upload: picks channels starting at channel_offset out of each
// 4-channel pixel and packs them into dst_image.
aError VulkanBuffer::Download(cv::Mat& dst_image, int channel_offset, int buffer_channels) {
  if (out_stage_buffer_) return out_stage_buffer_->Download(dst_image, channel_offset, buffer_channels);
  ULV_BUFFER_READY(kDownload);
  ULV_FAIL_IF(buffer_channels != 4, -10, kDownload);
  const uint64_t pitch = static_cast<uint64_t>(dst_image.cols) * 4 * host_copy::ChannelBytes(dst_image);
  return Mapped(false, kDownload, [&](uint8_t* span, uint64_t span_size) {
    return host_copy::ChannelsToMat(span, span_size, pitch, channel_offset, dst_image)
               ? aError::Ok()
               : Invalid(kDownload, "channel transfer outside the buffer pixel");
  });
}

// Writes the image into a rectangle of a larger packed image of tex_w by tex_h pixels held in the
// buffer. Offsets and sizes are in pixels of the matrix's own element type, and the bytes around
// the rectangle are left alone.
aError VulkanBuffer::UploadToROI(const cv::Mat& src_image, int offset_x, int offset_y, int tex_w,
                                 int tex_h) {
  if (in_stage_buffer_) return in_stage_buffer_->UploadToROI(src_image, offset_x, offset_y, tex_w, tex_h);
  ULV_BUFFER_READY(kUploadRoi);
  ULV_FAIL_IF(offset_x < 0 || offset_y < 0 || tex_w < 0 || tex_h < 0, -10, kUploadRoi);
  // 64-bit values keep the sums with the offsets below from overflowing int.
  const int64_t rows = src_image.rows, cols = src_image.cols;
  if (rows + offset_y > tex_h) return Invalid(kUploadRoi, "src_image.rows + offset_y > tex_h");
  if (cols + offset_x > tex_w) return Invalid(kUploadRoi, "src_image.cols + offset_x > tex_w");
  const uint64_t elem = src_image.elemSize();
  VkMemoryRequirements mem_reqs{};
  mem_reqs.size = AllocationSize();
  // The whole tex_w by tex_h image has to fit, even when the rectangle is small.
  if (mem_reqs.size < static_cast<uint64_t>(tex_w) * static_cast<uint64_t>(tex_h) * elem)
    return Invalid(kUploadRoi, "mem_reqs.size < tex_w * tex_h * src_image.elemSize()");
  // With tex_w 8, offset (2, 1) and 4-byte pixels, the first row starts at 4 * (2 + 1 * 8) = 40
  // and each next row is 8 * 4 = 32 bytes further on.
  const host_copy::SpanLayout layout{
      elem * (static_cast<uint64_t>(offset_x) + static_cast<uint64_t>(offset_y) * tex_w),
      static_cast<uint64_t>(tex_w) * elem};
  return Mapped(true, kUploadRoi, [&](uint8_t* span, uint64_t span_size) {
    return host_copy::MatToSpan(src_image, span, span_size, layout)
               ? aError::Ok()
               : Invalid(kUploadRoi, "src_image outside the buffer");
  });
}

// Reads a rectangle out of the larger image with the same geometry and checks as UploadToROI;
// dst_image gives the size of the rectangle.
aError VulkanBuffer::DownloadFromROI(cv::Mat& dst_image, int offset_x, int offset_y, int tex_w,
                                     int tex_h) {
  if (out_stage_buffer_)
    return out_stage_buffer_->DownloadFromROI(dst_image, offset_x, offset_y, tex_w, tex_h);
  ULV_BUFFER_READY(kDownloadRoi);
  ULV_FAIL_IF(offset_x < 0 || offset_y < 0 || tex_w < 0 || tex_h < 0, -10, kDownloadRoi);
  const int64_t rows = dst_image.rows, cols = dst_image.cols;
  if (rows + offset_y > tex_h) return Invalid(kDownloadRoi, "dst_image.rows + offset_y > tex_h");
  if (cols + offset_x > tex_w) return Invalid(kDownloadRoi, "dst_image.cols + offset_x > tex_w");
  const uint64_t elem = dst_image.elemSize();
  VkMemoryRequirements mem_reqs{};
  mem_reqs.size = AllocationSize();
  if (mem_reqs.size < static_cast<uint64_t>(tex_w) * static_cast<uint64_t>(tex_h) * elem)
    return Invalid(kDownloadRoi, "mem_reqs.size < tex_w * tex_h * dst_image.elemSize()");
  const host_copy::SpanLayout layout{
      elem * (static_cast<uint64_t>(offset_x) + static_cast<uint64_t>(offset_y) * tex_w),
      static_cast<uint64_t>(tex_w) * elem};
  return Mapped(false, kDownloadRoi, [&](uint8_t* span, uint64_t span_size) {
    return host_copy::SpanToMat(span, span_size, layout, dst_image)
               ? aError::Ok()
               : Invalid(kDownloadRoi, "dst_image outside the buffer");
  });
}

// Builds a host-visible buffer of the same size_ and stores it in slot, so Create has to come
// first. On failure the slot is emptied, dropping an earlier stage buffer too, and transfers then
// go to this buffer's own memory.
aError VulkanBuffer::MakeStageBuffer(std::shared_ptr<VulkanBuffer>* slot, VkBufferUsageFlags usage,
                                     VkMemoryPropertyFlags properties) {
  auto stage = std::make_shared<VulkanBuffer>(vulkan_device_);
  aError status = stage->Create(size_, usage, properties, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
  if (!status.ok()) {
    slot->reset();
    return PropagateError(LLOG_FILE, __LINE__, llog::kSeverityERROR,
                          "ulv::VulkanBuffer::MakeStageBuffer", status);
  }
  *slot = std::move(stage);
  return status;
}

aError VulkanBuffer::CreateUploadStageBuffer() {
  return MakeStageBuffer(&in_stage_buffer_, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                         VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
}

// Cached memory makes CPU reads fast but need not be coherent, which is why Mapped invalidates
// before a download.
aError VulkanBuffer::CreateDownloadStageBuffer() {
  return MakeStageBuffer(&out_stage_buffer_, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                         VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
}

// Only records the copy; the stage buffer must stay alive and unchanged until the commands have
// executed. The full size_ bytes are copied, so after an UploadToROI the bytes outside the
// rectangle come from the stage buffer as well. Without a stage buffer it logs and records
// nothing.
void VulkanBuffer::CopyFromStageBuffer(VkCommandBuffer command_buffer) {
  if (!in_stage_buffer_ || buffer_ == VK_NULL_HANDLE) {
    LLOG(ERROR) << "ulv: no in stage buffer, cann't copy from stage buffer";
    return;
  }
  VkBufferCopy region{0, 0, size_};
  vkCmdCopyBuffer(command_buffer, in_stage_buffer_->buffer_, buffer_, 1, &region);
}

void VulkanBuffer::CopyToStageBuffer(VkCommandBuffer command_buffer) {
  if (!out_stage_buffer_ || buffer_ == VK_NULL_HANDLE) {
    LLOG(ERROR) << "ulv: no out stage buffer, cann't copy to stage buffer";
    return;
  }
  VkBufferCopy region{0, 0, size_};
  vkCmdCopyBuffer(command_buffer, buffer_, out_stage_buffer_->buffer_, 1, &region);
}

void VulkanBuffer::CopyToBuffer(VkCommandBuffer command_buffer,
                                const std::shared_ptr<VulkanBuffer>& dst) {
  if (!dst || dst->buffer_ == VK_NULL_HANDLE || buffer_ == VK_NULL_HANDLE) {
    LLOG(ERROR) << "ulv: ulv::VulkanBuffer::CopyToBuffer: buffer not created";
    return;
  }
  // The same masks serve three barriers: on both buffers before the copy, to order it after
  // earlier work, and on the destination afterwards, to order later work after the copy.
  const VulkanBufferLayoutTransition barrier(0x10000, 0x18000, 0x10000, 0x10000);
  barrier.Record(command_buffer, dst->buffer_, 0, VK_WHOLE_SIZE);
  barrier.Record(command_buffer, buffer_, 0, VK_WHOLE_SIZE);
  // The smaller size wins, so neither buffer is overrun: 256 bytes into a 100-byte buffer copies
  // 100.
  VkBufferCopy region{0, 0, std::min(size_, dst->size_)};
  vkCmdCopyBuffer(command_buffer, buffer_, dst->buffer_, 1, &region);
  barrier.Record(command_buffer, dst->buffer_, 0, VK_WHOLE_SIZE);
}

}  // namespace ulv
