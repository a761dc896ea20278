/*
 * Computes the glidelock map in a Vulkan compute shader and delivers it into a caller's CV_32FC2
 * matrix. Init creates the texture, two uniform buffers and the pipeline for one size, and records
 * a command buffer that is reused for each frame. Submit uploads the frame's inputs and starts the
 * work; Wait blocks on the fence and copies the result out. There is a single set of these
 * objects, so each Submit needs its Wait before the next one, or inputs still being read could be
 * overwritten. A non-null cmd_buffer_ marks the object as ready.
 */
#include "GlidelockRender/glidelock_map_vulkan.h"

#include <array>
#include <cstdint>

#include "llog/llog.h"
#include "vulkan_layer/vulkan_buffer.h"
#include "vulkan_layer/vulkan_command_buffer.h"
#include "vulkan_layer/vulkan_compute_pipeline.h"
#include "vulkan_layer/vulkan_device.h"
#include "vulkan_layer/vulkan_texture.h"

namespace glidelock {
namespace {

constexpr uint32_t kGlidelockMapShader[] =
#include "glidelock_map.comp.inc"
    ;

constexpr uint32_t kLocalSize = 16;
// The struct is uploaded byte for byte, so its member layout must match the shader's uniform
// block.
constexpr uint32_t kParamBytes = sizeof(GlidelockMapParams);
// Four floats per readout sample, the same size as the table that Submit fills.
constexpr uint32_t kQuatBytes = kReadoutSamples * 4 * sizeof(float);

// Under the qualified name of the method that fails.
#define GLIDELOCK_VK_LOG LLOG(ERROR) << "ulv: "

}  // namespace

GlidelockMapVulkan::GlidelockMapVulkan() = default;

GlidelockMapVulkan::~GlidelockMapVulkan() {
  // The resources created on the device are let go before the device handle itself.
  map_.release();
  quat_buffer_.reset();
  gpu_param_buffer_.reset();
  map_tex_.reset();
  cmd_buffer_.reset();
  calc_map_pipeline_.reset();
  device_.reset();
}

int GlidelockMapVulkan::Init(int width, int height) {
  width_ = width;
  height_ = height;
  // A new start: should it fail, no command buffer recorded for the
  // previous size and objects may be submitted any more.
  cmd_buffer_.reset();
  if (InitVulkanResources().code != 0) {
    GLIDELOCK_VK_LOG << "InitVulkanResources fail";
    return -1;
  }
  return 0;
}

ulv::aError GlidelockMapVulkan::InitVulkanResources() {
  device_ = ulv::VulkanDevice::DefaultDevice();
  if (!device_) {
    GLIDELOCK_VK_LOG << "DefaultDevice() fail";
    return ulv::aError(-60, "");
  }
  if (InitCalcMap() != 0) {
    GLIDELOCK_VK_LOG << "InitCalcMap() fail";
    return ulv::aError(-60, "");
  }
  return ulv::aError::Ok();
}

int GlidelockMapVulkan::InitCalcMap() {
  if (InitCalcMapTextureAndBuffer() != 0) {
    GLIDELOCK_VK_LOG << "InitCalcMapTextureAndBuffer fail";
    return -1;
  }
  // The order matters: the command buffer binds the pipeline, which in turn binds the texture and
  // buffers made in the step before.
  if (InitCalcMapCommandBuffer() != 0) {
    GLIDELOCK_VK_LOG << "InitCalcMapCommandBuffer fail";
    return -1;
  }
  return 0;
}

int GlidelockMapVulkan::InitCalcMapTextureAndBuffer() {
  // Rejected before the casts below, where a negative size would turn into a huge unsigned one.
  if (width_ <= 0 || height_ <= 0) {
    GLIDELOCK_VK_LOG << "map_tex_->CreateTexture2D fail";
    return -1;
  }
  map_tex_ = std::make_shared<ulv::VulkanTexture>(device_);
  // Two R32 texels per cell: a texture row holds the bytes of a CV_32FC2 row.
  if (map_tex_->CreateTexture2D(VK_FORMAT_R32_SFLOAT, 2 * static_cast<uint32_t>(width_),
                                static_cast<uint32_t>(height_),
                                VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                VK_IMAGE_TILING_OPTIMAL, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                                VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, false, VK_FORMAT_UNDEFINED)
          .code != 0) {
    GLIDELOCK_VK_LOG << "map_tex_->CreateTexture2D fail";
    return -1;
  }
  // Created here because the copy into it is part of the recorded commands. GENERAL is the layout
  // that the recorded barrier puts the texture in.
  map_tex_->CreateDownloadStageBuffer(VK_IMAGE_LAYOUT_GENERAL);
  // Host-visible memory lets Submit replace the contents for each frame without recording the
  // commands again.
  gpu_param_buffer_ = std::make_shared<ulv::VulkanBuffer>(device_);
  if (gpu_param_buffer_
          ->Create(kParamBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                   VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER)
          .code != 0) {
    GLIDELOCK_VK_LOG << "gpu_param_buffer_->Create fail";
    return -1;
  }
  quat_buffer_ = std::make_shared<ulv::VulkanBuffer>(device_);
  if (quat_buffer_
          ->Create(kQuatBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                   VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER)
          .code != 0) {
    GLIDELOCK_VK_LOG << "quat_buffer_->Create fail";
    return -1;
  }
  return 0;
}

int GlidelockMapVulkan::InitCalcMapCommandBuffer() {
  calc_map_pipeline_ = std::make_shared<ulv::VulkanComputePipeline>(device_);
  // The numbers 0, 1 and 2 must match the bindings declared in the shader.
  calc_map_pipeline_->SetBinding(0, map_tex_);
  calc_map_pipeline_->SetBinding(1, gpu_param_buffer_);
  calc_map_pipeline_->SetBinding(2, quat_buffer_);
  calc_map_pipeline_->local_size_x_ = kLocalSize;
  calc_map_pipeline_->local_size_y_ = kLocalSize;
  if (calc_map_pipeline_->Create(kGlidelockMapShader, sizeof kGlidelockMapShader / sizeof(uint32_t)).code != 0) {
    GLIDELOCK_VK_LOG << "calc_map_pipeline_->Create fail";
    return -1;
  }
  cmd_buffer_ = std::make_shared<ulv::VulkanCommandBuffer>(device_);
  ulv::aError status = cmd_buffer_->Create();
  if (status.code == 0) status = cmd_buffer_->Begin();
  if (status.code != 0) {
    GLIDELOCK_VK_LOG << status;
    // Without this reset a half-made command buffer would pass the null checks in Submit and Wait.
    cmd_buffer_.reset();
    return -1;
  }
  cmd_buffer_->BindPipeline(calc_map_pipeline_);
  // Every texel is written each frame: the old contents may be discarded.
  cmd_buffer_->ImageBarrier(map_tex_, {VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0,
                                       VK_ACCESS_SHADER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL});
  // The group counts are recorded with the current size, so a different size needs a new Init. The
  // pipeline's local size uses the same constant, which keeps group size and count consistent.
  cmd_buffer_->Dispatch(ulv::GroupCount(static_cast<uint32_t>(width_), kLocalSize),
                        ulv::GroupCount(static_cast<uint32_t>(height_), kLocalSize));
  // Recorded after the dispatch, so each submission also moves its result to the stage buffer that
  // the host reads.
  map_tex_->CopyToStageBuffer(cmd_buffer_->Handle());
  cmd_buffer_->End();
  return 0;
}

int GlidelockMapVulkan::Submit(const GlidelockMapParams* params, const double* quats, const cv::Mat& map) {
  // Only a submitted map is ever written: after a failure Wait writes nothing.
  map_.release();
  // Continuity is required because Wait wraps the data pointer with tightly packed rows; a gap
  // between rows would shift every row after the first. An empty matrix fails the size test.
  if (map.cols != width_ || map.rows != height_ || map.type() != CV_32FC2 || !map.isContinuous()) {
    GLIDELOCK_VK_LOG << "map size change:[" << map.cols << " x " << map.rows << "]";
    return -1;
  }
  if (!cmd_buffer_) return -1;
  if (gpu_param_buffer_->Upload(params, kParamBytes).code != 0) {
    GLIDELOCK_VK_LOG << "gpu_param_buffer_->Upload fail";
    return -1;
  }
  // quats must hold 4 · kReadoutSamples doubles; they are narrowed because the uniform buffer is
  // sized for floats.
  std::array<float, 4 * kReadoutSamples> table;
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<float>(quats[i]);
  if (quat_buffer_->Upload(table.data(), kQuatBytes).code != 0) {
    GLIDELOCK_VK_LOG << "quat_buffer_->Upload fail";
    return -1;
  }
  cmd_buffer_->Submit(false);
  // Assigning a cv::Mat shares the pixels instead of copying them, so Wait writes straight into
  // the caller's memory, which must stay valid until then. Set last, so that an earlier failure
  // leaves no map pending.
  map_ = map;
  return 0;
}

int GlidelockMapVulkan::Wait() {
  if (!cmd_buffer_) return -1;
  if (cmd_buffer_->WaitFence() != VK_SUCCESS) return -1;
  // Nothing is pending: the last Submit failed, or an earlier Wait has already delivered its map.
  if (map_.empty()) return -1;
  // A view of the same memory with the texture's own shape: 2W R32 texels.
  cv::Mat texels(map_.rows, 2 * map_.cols, CV_32FC1, map_.data);
  // For a map 4 cells wide the view has 8 floats per row, 32 bytes either way, which matches the
  // texture's width of 2W.
  const ulv::aError status = map_tex_->Download(texels);
  // One delivery per submission: the owner may release the memory afterwards.
  map_.release();
  if (status.code != 0) {
    GLIDELOCK_VK_LOG << "map_tex_->Download fail";
    return -1;
  }
  return 0;
}

}  // namespace glidelock
