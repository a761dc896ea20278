/*
 * Wraps one primary command buffer with its own pool and fence, plus a small event object for
 * synchronisation inside recordings. The expected order is Create, Begin, recording calls, End,
 * Submit, then WaitFence before the buffer is reset or recorded again. Recording methods return
 * nothing: on a missing command buffer or resource they skip the command, so a recording can end
 * up incomplete without an error code. Barriers are left to the caller; no dispatch adds one by
 * itself.
 */
#include "vulkan_layer/vulkan_command_buffer.h"

#include <vector>

#include "hpc/ulv_log.h"
#include "vulkan_layer/vulkan_error.h"

namespace ulv {

VulkanEvent::VulkanEvent(std::shared_ptr<VulkanDevice> device) : vulkan_device_(std::move(device)) {}

VulkanEvent::~VulkanEvent() {
  // The device pointer is used only if an event was made. The event must no longer be in use by
  // submitted commands.
  if (event_ != VK_NULL_HANDLE) vkDestroyEvent(vulkan_device_->device_, event_, nullptr);
}

aError VulkanEvent::Create() {
  VkEventCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_EVENT_CREATE_INFO;
  ULV_VK_CHECK(vkCreateEvent(vulkan_device_->device_, &info, nullptr, &event_),
               "vkCreateEvent failed!", "ulv::VulkanEvent::Create");
  return aError::Ok();
}

VulkanCommandBuffer::VulkanCommandBuffer(std::shared_ptr<VulkanDevice> device)
    : vulkan_device_(std::move(device)) {}

// The command buffer is freed while its pool still exists, then the pool and fence go. Vulkan
// forbids this while a submission is pending, and nothing here waits, so wait for the fence first.
VulkanCommandBuffer::~VulkanCommandBuffer() {
  if (!vulkan_device_) return;
  const VkDevice device = vulkan_device_->device_;
  if (command_buffer_ != VK_NULL_HANDLE) vkFreeCommandBuffers(device, command_pool_, 1, &command_buffer_);
  if (command_pool_ != VK_NULL_HANDLE) vkDestroyCommandPool(device, command_pool_, nullptr);
  if (fence_ != VK_NULL_HANDLE) vkDestroyFence(device, fence_, nullptr);
}

// Can be called repeatedly: it returns at once when the command buffer exists, and after a partial
// failure it keeps the fence or pool already made and continues from there.
aError VulkanCommandBuffer::Create() {
  const char* fn = "ulv::VulkanCommandBuffer::Create";
  if (command_buffer_ != VK_NULL_HANDLE) return aError::Ok();
  ULV_FAIL_IF(!vulkan_device_ || vulkan_device_->device_ == VK_NULL_HANDLE, -11, fn);
  if (fence_ == VK_NULL_HANDLE) ULV_RETURN_IF_ERROR(CreateFence(), fn);
  if (command_pool_ == VK_NULL_HANDLE) ULV_RETURN_IF_ERROR(CreateCommandPool(), fn);
  ULV_RETURN_IF_ERROR(AllocCommandBuffer(), fn);
  return aError::Ok();
}

aError VulkanCommandBuffer::CreateFence() {
  VkFenceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  // Starting signaled lets WaitFence return immediately when nothing has been submitted yet,
  // instead of blocking for good. Submit resets the fence before each use.
  info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
  ULV_VK_CHECK(vkCreateFence(vulkan_device_->device_, &info, nullptr, &fence_),
               "vkCreateFence failed!", "ulv::VulkanCommandBuffer::CreateFence");
  return aError::Ok();
}

aError VulkanCommandBuffer::CreateCommandPool() {
  VkCommandPoolCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // Without this flag, buffers of the pool could not be reset one by one, as Reset does, nor be
  // implicitly reset by beginning them again.
  info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  info.queueFamilyIndex = static_cast<uint32_t>(vulkan_device_->queue_family_index_);
  ULV_VK_CHECK(vkCreateCommandPool(vulkan_device_->device_, &info, nullptr, &command_pool_),
               "vkCreateCommandPool failed!", "ulv::VulkanCommandBuffer::CreateCommandPool");
  return aError::Ok();
}

aError VulkanCommandBuffer::AllocCommandBuffer() {
  VkCommandBufferAllocateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  info.commandPool = command_pool_;
  info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  info.commandBufferCount = 1;
  ULV_VK_CHECK(vkAllocateCommandBuffers(vulkan_device_->device_, &info, &command_buffer_),
               "vkAllocateCommandBuffers failed!", "ulv::VulkanCommandBuffer::AllocCommandBuffer");
  return aError::Ok();
}

// Succeeds without doing anything if no command buffer exists. The buffer must not be pending on
// the queue.
aError VulkanCommandBuffer::Reset() {
  if (command_buffer_ == VK_NULL_HANDLE) return aError::Ok();
  ULV_VK_CHECK(vkResetCommandBuffer(command_buffer_, VK_COMMAND_BUFFER_RESET_RELEASE_RESOURCES_BIT),
               "vkResetCommandBuffer failed!", "ulv::VulkanCommandBuffer::Reset");
  return aError::Ok();
}

aError VulkanCommandBuffer::Begin() {
  ULV_FAIL_IF(!command_buffer_, -11, "ulv::VulkanCommandBuffer::Begin");
  // No usage flags are set, so a recording may be submitted again, but only after its previous
  // submission has finished.
  VkCommandBufferBeginInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  ULV_VK_CHECK(vkBeginCommandBuffer(command_buffer_, &info), "vkBeginCommandBuffer failed!",
               "ulv::VulkanCommandBuffer::Begin");
  return aError::Ok();
}

// Guard for the recording methods. The error that ConditionError returns is dropped, because most
// callers return void; they only need to know whether to go on.
bool VulkanCommandBuffer::Recordable(const char* function) const {
  if (command_buffer_ != VK_NULL_HANDLE) return true;
  ConditionError(LLOG_FILE, __LINE__, llog::kSeverityERROR, function, -11, "!command_buffer_");
  return false;
}

VkResult VulkanCommandBuffer::End() {
  if (!Recordable("ulv::VulkanCommandBuffer::End")) return VK_ERROR_INITIALIZATION_FAILED;
  return vkEndCommandBuffer(command_buffer_);
}

void VulkanCommandBuffer::BindPipeline(const std::shared_ptr<VulkanComputePipeline>& pipeline) {
  if (!Recordable("ulv::VulkanCommandBuffer::BindPipeline")) return;
  if (!pipeline || pipeline->pipeline_ == VK_NULL_HANDLE) {
    LLOG(ERROR) << "ulv: ulv::VulkanCommandBuffer::BindPipeline: pipeline not created";
    return;
  }
  // Holding the pipeline keeps it alive and gives PushConstants and DispatchForSize its layout and
  // local size. Only the latest one is held, so a caller that binds several in one recording must
  // keep the earlier ones alive until execution ends. A rejected pipeline leaves the previous one
  // in place.
  pipeline_ = pipeline;
  pipeline_->Bind(command_buffer_);
}

// Needs an earlier BindPipeline, since the layout comes from the bound pipeline. Vulkan requires
// offset and size to be multiples of 4 and inside the layout's push constant range.
void VulkanCommandBuffer::PushConstants(const void* data, uint32_t size, uint32_t offset) {
  if (!Recordable("ulv::VulkanCommandBuffer::PushConstants")) return;
  if (!pipeline_) {
    LLOG(ERROR) << "ulv: ulv::VulkanCommandBuffer::PushConstants: !pipeline_";
    return;
  }
  vkCmdPushConstants(command_buffer_, pipeline_->pipeline_layout_, VK_SHADER_STAGE_COMPUTE_BIT,
                     offset, size, data);
}

// x and y count workgroups, not pixels: with a local size of 8 by 8, Dispatch(4, 4) runs 32 by 32
// invocations.
void VulkanCommandBuffer::Dispatch(uint32_t x, uint32_t y) {
  if (!Recordable("ulv::VulkanCommandBuffer::Dispatch")) return;
  vkCmdDispatch(command_buffer_, x, y, 1);
}

// Takes the size in invocations instead and derives the group counts from the local size of the
// bound pipeline, so BindPipeline must come first.
void VulkanCommandBuffer::DispatchForSize(uint32_t width, uint32_t height) {
  if (!Recordable("ulv::VulkanCommandBuffer::DispatchForSize")) return;
  if (!pipeline_ || pipeline_->local_size_x_ == 0 || pipeline_->local_size_y_ == 0) {
    LLOG(ERROR) << "ulv: ulv::VulkanCommandBuffer::DispatchForSize: no pipeline or local size";
    return;
  }
  vkCmdDispatch(command_buffer_, GroupCount(width, pipeline_->local_size_x_),
                GroupCount(height, pipeline_->local_size_y_), 1);
}

// Orders stages only. With no memory barrier attached, it does not make earlier writes visible to
// later reads; use one of the memory barriers for that.
void VulkanCommandBuffer::ExecutionBarrier(uint32_t src_stage_mask, uint32_t dst_stage_mask) {
  if (!Recordable("ulv::VulkanCommandBuffer::ExecutionBarrier")) return;
  vkCmdPipelineBarrier(command_buffer_, src_stage_mask, dst_stage_mask, 0, 0, nullptr, 0, nullptr,
                       0, nullptr);
}

// Covers all memory accesses that match the masks, so no buffer or image has to be named.
void VulkanCommandBuffer::GlobalMemoryBarrier(const VulkanBarrierInfo& info) {
  if (!Recordable("ulv::VulkanCommandBuffer::GlobalMemoryBarrier")) return;
  VkMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  barrier.srcAccessMask = info.src_access_mask;
  barrier.dstAccessMask = info.dst_access_mask;
  vkCmdPipelineBarrier(command_buffer_, info.src_stage_mask, info.dst_stage_mask, 0, 1, &barrier, 0,
                       nullptr, 0, nullptr);
}

void VulkanCommandBuffer::BufferBarrier(const std::shared_ptr<VulkanBuffer>& buffer,
                                        const VulkanBarrierInfo& info) {
  if (!Recordable("ulv::VulkanCommandBuffer::BufferBarrier")) return;
  if (!buffer || buffer->buffer_ == VK_NULL_HANDLE) {
    LLOG(ERROR) << "ulv: ulv::VulkanCommandBuffer::BufferBarrier: buffer not created";
    return;
  }
  // The range runs over the size_ bytes that were requested, not the possibly larger allocation.
  VulkanBufferLayoutTransition(info.src_access_mask, info.dst_access_mask, info.src_stage_mask,
                               info.dst_stage_mask)
      .Record(command_buffer_, buffer->buffer_, 0, buffer->size_);
}

// Also changes the image layout. Vulkan expects old_layout to match the current layout, or to be
// undefined if the contents may be discarded.
void VulkanCommandBuffer::ImageBarrier(const std::shared_ptr<VulkanTexture>& texture,
                                       const VulkanImageBarrierInfo& info) {
  if (!Recordable("ulv::VulkanCommandBuffer::ImageBarrier")) return;
  if (!texture || texture->image_ == VK_NULL_HANDLE) {
    LLOG(ERROR) << "ulv: ulv::VulkanCommandBuffer::ImageBarrier: texture not created";
    return;
  }
  VulkanImageLayoutTransition(info.old_layout, info.new_layout, info.src_access_mask,
                              info.dst_access_mask, info.src_stage_mask, info.dst_stage_mask)
      .Record(command_buffer_, texture->image_);
}

// A null event is skipped silently here and in the next two methods, unlike a missing buffer or
// texture, which is logged.
void VulkanCommandBuffer::SetEvent(const std::shared_ptr<VulkanEvent>& event, uint32_t stage_mask) {
  if (!Recordable("ulv::VulkanCommandBuffer::SetEvent") || !event) return;
  vkCmdSetEvent(command_buffer_, event->Handle(), stage_mask);
}

void VulkanCommandBuffer::ResetEvent(const std::shared_ptr<VulkanEvent>& event, uint32_t stage_mask) {
  if (!Recordable("ulv::VulkanCommandBuffer::ResetEvent") || !event) return;
  vkCmdResetEvent(command_buffer_, event->Handle(), stage_mask);
}

void VulkanCommandBuffer::WaitEvent(const std::shared_ptr<VulkanEvent>& event,
                                    uint32_t src_stage_mask, uint32_t dst_stage_mask) {
  if (!Recordable("ulv::VulkanCommandBuffer::WaitEvent") || !event) return;
  VkEvent handle = event->Handle();
  // No memory barriers are passed, so this orders execution only. Vulkan requires src_stage_mask
  // to match the stages given when the event was set.
  vkCmdWaitEvents(command_buffer_, 1, &handle, src_stage_mask, dst_stage_mask, 0, nullptr, 0,
                  nullptr, 0, nullptr);
}

// Submits the recorded commands and, if wait is true, blocks until they finish; otherwise the
// caller follows up with WaitFence. The previous submission must be complete, because its fence is
// reused.
aError VulkanCommandBuffer::Submit(bool wait, uint32_t wait_count, const VkSemaphore* wait_semaphores,
                                   uint32_t signal_count, const VkSemaphore* signal_semaphores) {
  const char* fn = "ulv::VulkanCommandBuffer::Submit";
  ULV_FAIL_IF(!command_buffer_, -11, fn);
  ULV_VK_CHECK(vkResetFences(vulkan_device_->device_, 1, &fence_), "vkResetFences failed!", fn);
  // One entry per wait semaphore, as Vulkan expects. Each semaphore holds back the compute shader
  // stage, and the vector has to outlive the submit call.
  std::vector<VkPipelineStageFlags> stages(wait_count, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
  VkSubmitInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  info.waitSemaphoreCount = wait_count;
  info.pWaitSemaphores = wait_semaphores;
  info.pWaitDstStageMask = wait_count > 0 ? stages.data() : nullptr;
  info.commandBufferCount = 1;
  info.pCommandBuffers = &command_buffer_;
  info.signalSemaphoreCount = signal_count;
  info.pSignalSemaphores = signal_semaphores;
  aError status = vulkan_device_->QueueSubmit(info, fence_, 0);
  // After a failed submit the fence is already reset and nothing will signal it. This flag makes
  // WaitFence report an error instead of blocking forever; the next successful submit clears it.
  submit_failed_ = !status.ok();
  if (!status.ok()) return status;
  if (wait) {
    ULV_VK_CHECK(vkWaitForFences(vulkan_device_->device_, 1, &fence_, VK_TRUE, UINT64_MAX),
                 "vkWaitForFences failed!", fn);
  }
  return aError::Ok();
}

VkResult VulkanCommandBuffer::WaitFence() { return WaitFence(UINT64_MAX); }

// Returns VK_TIMEOUT if the fence is not signaled within timeout_ns, which is not a failure: the
// work is still running and can be waited for again.
VkResult VulkanCommandBuffer::WaitFence(uint64_t timeout_ns) {
  if (fence_ == VK_NULL_HANDLE) return VK_ERROR_INITIALIZATION_FAILED;
  if (submit_failed_) return VK_ERROR_UNKNOWN;
  return vkWaitForFences(vulkan_device_->device_, 1, &fence_, VK_TRUE, timeout_ns);
}

}  // namespace ulv
