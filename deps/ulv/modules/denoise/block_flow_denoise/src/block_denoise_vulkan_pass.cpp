// The GPU half of the Vulkan block denoiser: the block records into the flow
// textures, the pipelines of the block-merge shaders, and the one command
// buffer that merges a frame, fills the strips outside the block grid and
// brings the planes back.
#include <algorithm>
#include <cstdint>

#include "Utils/cv_reinterpret_mat.h"
#include "Utils/yuv420_panel.h"
#include "block_denoise_log.h"
#include "block_flow_denoise/block_denoise_vulkan.h"

namespace ulv {
namespace {

// SyncData and ProcessFlowVulkanAsyncFast take turns: the first puts the front record's block
// vectors into the flow textures and makes that record last_info_, the second merges the frame
// last_info_ names and downloads it. For the merge, ConfigProcessFlowCmdBuf records staging
// copies, dispatches and plane copies into one command buffer, with UpdatePipelines binding the
// textures for the current window. The source planes must already be in their upload staging
// buffers, since the pass itself copies them to the GPU. Two counters, uploaded_frame_count_ and
// uncopied_frame_count_, carry over between passes and decide how many window entries are copied.
constexpr uint32_t kLuma1[] =
#include "block_merge_luma_1.comp.inc"
    ;
constexpr uint32_t kLuma2[] =
#include "block_merge_luma_2.comp.inc"
    ;
constexpr uint32_t kLuma3[] =
#include "block_merge_luma_3.comp.inc"
    ;
constexpr uint32_t kLuma4[] =
#include "block_merge_luma_4.comp.inc"
    ;
constexpr uint32_t kLuma5[] =
#include "block_merge_luma_5.comp.inc"
    ;
constexpr uint32_t kLuma6[] =
#include "block_merge_luma_6.comp.inc"
    ;
constexpr uint32_t kChroma1[] =
#include "block_merge_chroma_1.comp.inc"
    ;
constexpr uint32_t kChroma2[] =
#include "block_merge_chroma_2.comp.inc"
    ;
constexpr uint32_t kChroma3[] =
#include "block_merge_chroma_3.comp.inc"
    ;
constexpr uint32_t kChroma4[] =
#include "block_merge_chroma_4.comp.inc"
    ;
constexpr uint32_t kChroma5[] =
#include "block_merge_chroma_5.comp.inc"
    ;
constexpr uint32_t kChroma6[] =
#include "block_merge_chroma_6.comp.inc"
    ;

// A non-owning view of one of the constant arrays above. The count is in 32-bit words, not bytes,
// and a null pointer stands for a reference count that has no variant.
struct Shader {
  const uint32_t* words;
  uint32_t count;
};

template <size_t N>
constexpr Shader Of(const uint32_t (&code)[N]) {
  return {code, static_cast<uint32_t>(N)};
}

// The variant of `references` (1..6) references; none outside.
Shader MergeShader(bool chroma, int32_t references) {
  // Both tables are indexed by references - 1, so their order matters: 3 references pick element
  // 2, which is kLuma3 or kChroma3.
  static const Shader kLuma[] = {Of(kLuma1), Of(kLuma2), Of(kLuma3), Of(kLuma4), Of(kLuma5), Of(kLuma6)};
  static const Shader kChroma[] = {Of(kChroma1), Of(kChroma2), Of(kChroma3), Of(kChroma4), Of(kChroma5), Of(kChroma6)};
  if (references < 1 || references > 6) return {nullptr, 0};
  return chroma ? kChroma[references - 1] : kLuma[references - 1];
}

// Host writes of the block records become visible to the shaders.
constexpr VulkanImageBarrierInfo kFlowWritten{VK_PIPELINE_STAGE_HOST_BIT,  VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                              VK_ACCESS_HOST_WRITE_BIT,    VK_ACCESS_SHADER_READ_BIT,
                                              VK_IMAGE_LAYOUT_GENERAL,     VK_IMAGE_LAYOUT_GENERAL};
// Every pixel of an output is rewritten by each pass.
constexpr VulkanImageBarrierInfo kOutputForShader{VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                                  0,                                 VK_ACCESS_SHADER_WRITE_BIT,
                                                  VK_IMAGE_LAYOUT_UNDEFINED,         VK_IMAGE_LAYOUT_GENERAL};
// The old layout is the real one, not UNDEFINED, because only the edge strips are copied after a
// dispatch: the merged pixels already in the output must survive the transition.
constexpr VulkanImageBarrierInfo kOutputForCopyAfterDispatch{
    VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_SHADER_WRITE_BIT,
    VK_ACCESS_TRANSFER_WRITE_BIT,       VK_IMAGE_LAYOUT_GENERAL,        VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL};
// Without a dispatch the whole plane is copied over: its old contents, left
// in the transfer-source layout by the previous download, may go.
constexpr VulkanImageBarrierInfo kOutputForCopy{VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
                                                VK_ACCESS_TRANSFER_WRITE_BIT,       VK_IMAGE_LAYOUT_UNDEFINED,
                                                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL};
// The strips or the whole plane must be written before the copy to the staging buffer reads them.
// The new layout is also the one MakeTexture names for the download staging buffer.
constexpr VulkanImageBarrierInfo kOutputCopied{VK_PIPELINE_STAGE_TRANSFER_BIT,          VK_PIPELINE_STAGE_TRANSFER_BIT,
                                               VK_ACCESS_TRANSFER_WRITE_BIT,            VK_ACCESS_TRANSFER_READ_BIT,
                                               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,    VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL};
// A source plane read by a copy, and back for the shaders.
constexpr VulkanImageBarrierInfo kSourceForCopy{
    VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
    VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT,              VK_ACCESS_TRANSFER_READ_BIT,
    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,                              VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL};
// Restores the layout that kSourceForCopy expects as its old one, so the same plane can be sampled
// or copied again in a later pass.
constexpr VulkanImageBarrierInfo kSourceCopied{VK_PIPELINE_STAGE_TRANSFER_BIT,       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                               VK_ACCESS_TRANSFER_READ_BIT,          VK_ACCESS_SHADER_READ_BIT,
                                               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
// One-sided, a downloaded output becomes a source plane of later frames.
constexpr VulkanImageBarrierInfo kOutputToSource{VK_PIPELINE_STAGE_TRANSFER_BIT,       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                                 VK_ACCESS_TRANSFER_READ_BIT,          VK_ACCESS_SHADER_READ_BIT,
                                                 VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};

}  // namespace

// Must not overlap a merge, which reads the same flow textures and last_info_; the callers run it
// once their parallel tasks have joined. An empty queue changes nothing, and a failed upload
// leaves the record at the front with last_info_ untouched.
aError BlockDenoiseVulkan::SyncData() {
  if (denoise_infos_.empty()) return aError::Ok();
  const DenoiseInfo& info = denoise_infos_.front();
  for (int32_t i = 0; i < info.valid_ref_num; ++i) {
    // Each block record is viewed as two 32-bit integers, one texel of the R32G32_SINT flow
    // textures.
    const cv::Mat records = ReinterpretCVMat<cv::Vec2i>(block_vectors_[static_cast<size_t>(i)]);
    BLOCK_DENOISE_RETURN_IF_ERROR(flow_textures_[static_cast<size_t>(i)]->Upload(records, false, true),
                                  "ulv::BlockDenoiseVulkan::SyncData");
  }
  // Copied before the pop, because info refers to the queue's front element and dangles once that
  // is removed.
  last_info_ = info;
  denoise_infos_.pop_front();
  return aError::Ok();
}

// The window is [start, end) and includes cur, so start 0, end 7 and cur 3 give 6 references. One
// pipeline per plane kind and reference count is kept and reused, but its bindings are set anew in
// each pass: the source textures rotate as frames arrive, and one-sided the outputs are swapped
// too. Callers must pass a window with 1 to 6 references.
aError BlockDenoiseVulkan::UpdatePipelines(int32_t cur, int32_t start, int32_t end) {
  constexpr const char* kFunction = "ulv::BlockDenoiseVulkan::UpdatePipelines";
  const int32_t references = end - start - 1;
  const PlaneTextures& current = source_textures_[static_cast<size_t>(cur)];
  for (const bool chroma : {false, true}) {
    auto& pipelines = chroma ? chroma_pipelines_ : luma_pipelines_;
    std::shared_ptr<VulkanComputePipeline>& pipeline = pipelines[references];
    // A pipeline whose creation failed is made anew.
    const bool fresh = pipeline == nullptr || pipeline->pipeline_ == VK_NULL_HANDLE;
    if (fresh) pipeline = std::make_shared<VulkanComputePipeline>(device_);
    // Binding numbers follow from the order of these calls and must match the shaders. With cur 1
    // in a window of 3, luma has the current plane at 0, frames 0 and 2 at 1 and 2, flows at 3 and
    // 4, the output at 5 and the sampler at 6. Chroma repeats the plane group for its second
    // plane, which moves the flows to 6 and 7, the outputs to 8 and 9 and the sampler to 10.
    int binding = 0;
    static constexpr size_t kLumaPlanes[] = {0};
    static constexpr size_t kChromaPlanes[] = {1, 2};
    const size_t* planes = chroma ? kChromaPlanes : kLumaPlanes;
    for (const size_t* plane_at = planes; plane_at != planes + (chroma ? 2 : 1); ++plane_at) {
      const size_t plane = *plane_at;
      pipeline->SetBinding(binding++, current[plane]);
      for (int32_t j = start; j < end; ++j) {
        if (j != cur) pipeline->SetBinding(binding++, source_textures_[static_cast<size_t>(j)][plane]);
      }
    }
    for (int32_t k = 0; k < references; ++k) pipeline->SetBinding(binding++, flow_textures_[static_cast<size_t>(k)]);
    if (chroma) {
      pipeline->SetBinding(binding++, output_textures_[1]);
      pipeline->SetBinding(binding++, output_textures_[2]);
    } else {
      pipeline->SetBinding(binding++, output_textures_[0]);
    }
    pipeline->SetBinding(binding, sampler_);
    BLOCK_DENOISE_RETURN_IF_ERROR(pipeline->SetPushConstantRange(sizeof(float), 0), kFunction);
    // Init makes groups 32 wide and as tall as the device's invocation limit allows: a limit of
    // 1024 gives 1024 >> 5 = 32 rows, 256 gives 8.
    pipeline->local_size_x_ = static_cast<uint32_t>(local_size_x_);
    pipeline->local_size_y_ = static_cast<uint32_t>(local_size_y_);
    if (fresh) {
      // The sets may then be rewritten while an earlier pass's commands still
      // hold them, where the device allows it.
      pipeline->update_after_bind_ = true;
      const Shader shader = MergeShader(chroma, references);
      BLOCK_DENOISE_RETURN_IF_ERROR(pipeline->Create(shader.words, shader.count), kFunction);
    } else {
      // The shader depends only on plane kind and reference count, so a pipeline that exists needs
      // just its descriptors rewritten.
      BLOCK_DENOISE_RETURN_IF_ERROR(pipeline->UpdateDescriptorSet(), kFunction);
    }
  }
  return aError::Ok();
}

// Fills the output from the current frame, either whole or only in the strips, then records its
// copy to the download staging buffer. A strips-only copy needs after_dispatch set: the other
// barrier starts from UNDEFINED and may discard the merged pixels.
aError BlockDenoiseVulkan::RecordPlaneCopy(VulkanCommandBuffer& buffer, int plane,
                                           const std::shared_ptr<VulkanTexture>& source, bool whole,
                                           bool after_dispatch) {
  constexpr const char* kFunction = "ulv::BlockDenoiseVulkan::RecordPlaneCopy";
  const std::shared_ptr<VulkanTexture>& output = output_textures_[static_cast<size_t>(plane)];
  const VkCommandBuffer commands = buffer.Handle();
  buffer.ImageBarrier(output, after_dispatch ? kOutputForCopyAfterDispatch : kOutputForCopy);
  buffer.ImageBarrier(source, kSourceForCopy);
  if (whole) {
    BLOCK_DENOISE_RETURN_IF_ERROR(source->CopyToTexture(commands, output, false), kFunction);
  } else {
    // Each strip lands at the position it was read from, so the right and bottom edges show the
    // current frame's own pixels, unmerged.
    for (const cv::Rect& strip : {side_right_rects_[static_cast<size_t>(plane)],
                                  side_bottom_rects_[static_cast<size_t>(plane)]}) {
      BLOCK_DENOISE_RETURN_IF_ERROR(source->CopyToTexture(commands, output, strip, strip.tl(), false), kFunction);
    }
  }
  buffer.ImageBarrier(source, kSourceCopied);
  buffer.ImageBarrier(output, kOutputCopied);
  output->CopyToStageBuffer(commands);
  if (ref_dir_ == 1) buffer.ImageBarrier(output, kOutputToSource);
  return aError::Ok();
}

// Only records; the caller submits. The slot is filled once Create has succeeded, so a failed
// creation is tried again by the next pass, and afterwards the same buffer is recorded anew each
// time.
aError BlockDenoiseVulkan::ConfigProcessFlowCmdBuf(int32_t cur, int32_t start, int32_t end, int32_t th_sad,
                                                   std::shared_ptr<VulkanCommandBuffer>& slot) {
  constexpr const char* kFunction = "ulv::BlockDenoiseVulkan::ConfigProcessFlowCmdBuf";
  const int32_t references = end - start - 1;
  if (slot == nullptr) {
    auto created = std::make_shared<VulkanCommandBuffer>(device_);
    BLOCK_DENOISE_RETURN_IF_ERROR(created->Create(), kFunction);
    slot = std::move(created);
  }
  VulkanCommandBuffer& buffer = *slot;
  BLOCK_DENOISE_RETURN_IF_ERROR(buffer.Begin(), kFunction);
  const VkCommandBuffer commands = buffer.Handle();
  // A recording abandoned by a failure is ended, so that the next frame can begin anew.
  auto abandon = [&](const aError& status) {
    buffer.End();
    return status;
  };

  if (uploaded_frame_count_ != 0) {
    // The newest frame, and those whose copies went with a failed pass.
    const size_t count = std::min(source_textures_.size(), static_cast<size_t>(1 + uncopied_frame_count_));
    // New frames enter at the back of the window, so the backlog is its tail: after two failed
    // passes the count is 1 + 2 = 3 and the last three entries are copied, capped at the window
    // size.
    for (size_t i = source_textures_.size() - count; i < source_textures_.size(); ++i) {
      for (const auto& texture : source_textures_[i]) texture->CopyFromStageBuffer(commands);
    }
  } else {
    for (const auto& entry : source_textures_) {
      for (const auto& texture : entry) texture->CopyFromStageBuffer(commands);
    }
    // Set while recording, before anything has run; ProcessFlowVulkanAsyncFast puts the zero back
    // if the pass fails.
    uploaded_frame_count_ = static_cast<int32_t>(source_textures_.size());
  }
  const PlaneTextures& current = source_textures_[static_cast<size_t>(cur)];

  // A window holding only the current frame has no shader variant, so its planes go through
  // unchanged.
  if (references < 1) {
    for (int p = 0; p < plane_count_; ++p) {
      aError status = RecordPlaneCopy(buffer, p, current[static_cast<size_t>(p)], true, false);
      if (!status.ok()) return abandon(status);
    }
  } else {
    aError status = UpdatePipelines(cur, start, end);
    if (!status.ok()) return abandon(status);
    for (int32_t k = 0; k < references; ++k) {
      const auto& flow = flow_textures_[static_cast<size_t>(k)];
      if (flow_tiling_.SupportLinear()) {
        buffer.ImageBarrier(flow, kFlowWritten);
      } else {
        flow->CopyFromStageBuffer(commands);
      }
    }
    for (const auto& output : output_textures_) buffer.ImageBarrier(output, kOutputForShader);
    // The factor is 1/64, so a th_sad of 400 reaches the shaders as 6.25.
    const float threshold = static_cast<float>(th_sad) * 0.015625f;
    buffer.BindPipeline(luma_pipelines_[references]);
    buffer.PushConstants(&threshold, sizeof threshold, 0);
    buffer.DispatchForSize(static_cast<uint32_t>(width_), static_cast<uint32_t>(height_));
    // No barrier is needed between the two dispatches: they write different output planes and only
    // read the flow textures they share.
    buffer.BindPipeline(chroma_pipelines_[references]);
    buffer.PushConstants(&threshold, sizeof threshold, 0);
    buffer.DispatchForSize(static_cast<uint32_t>(chroma_width_), static_cast<uint32_t>(chroma_height_));
    for (int p = 0; p < plane_count_; ++p) {
      status = RecordPlaneCopy(buffer, p, current[static_cast<size_t>(p)], false, true);
      if (!status.ok()) return abandon(status);
    }
  }
  BLOCK_DENOISE_FAIL_IF(buffer.End() != VK_SUCCESS, -60, kFunction);
  return aError::Ok();
}

// Runs in parallel with the block search for the next frame, so it works from last_info_ and
// leaves denoise_infos_ and block_vectors_ alone. With no pending record it returns Ok and does
// not touch output, which then still holds whatever it held before.
aError BlockDenoiseVulkan::ProcessFlowVulkanAsyncFast(cv::Mat& output) {
  constexpr const char* kFunction = "ulv::BlockDenoiseVulkan::ProcessFlowVulkanAsyncFast";
  if (last_info_.enabled == 0) {
    LLOG(INFO) << "last_info_ is invalid.";
    return aError::Ok();
  }
  // Read before recording, because ConfigProcessFlowCmdBuf overwrites the zero that asks for a
  // full copy.
  const bool copies_all = uploaded_frame_count_ == 0;
  aError status = ConfigProcessFlowCmdBuf(last_info_.ref_index, last_info_.ref_begin, last_info_.ref_end,
                                          last_info_.th_sad, process_flow_cmd_buf_);
  if (status.ok()) status = process_flow_cmd_buf_->Submit(true);
  if (!status.ok()) {
    // The staging copies of this pass did not run: the next pass makes them,
    // or the window's frames keep stale planes on the GPU.
    if (copies_all) {
      uploaded_frame_count_ = 0;
    } else {
      ++uncopied_frame_count_;
    }
    BLOCK_DENOISE_RETURN_IF_ERROR(status, kFunction);
  }
  // Cleared only after a successful submit, which has also carried out the copies owed by earlier
  // failed passes.
  uncopied_frame_count_ = 0;
  PlaneTextures& current = source_textures_[static_cast<size_t>(last_info_.ref_index)];
  for (int p = 0; p < plane_count_; ++p) {
    cv::Mat plane = ReinterpretCVMat<uint8_t>(GetPanelinYUV420p(output, p));
    BLOCK_DENOISE_RETURN_IF_ERROR(output_textures_[static_cast<size_t>(p)]->Download(plane), kFunction);
    if (ref_dir_ == 1) {
      // Later frames take the denoised plane as their reference.
      std::swap(output_textures_[static_cast<size_t>(p)], current[static_cast<size_t>(p)]);
      // UpdatePipelines binds these textures in their new roles in later passes, so the descriptor
      // types must change along with the swap. Init gives both textures sampled and storage usage
      // in this mode, which makes the exchange possible.
      output_textures_[static_cast<size_t>(p)]->descriptor_type_ = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
      current[static_cast<size_t>(p)]->descriptor_type_ = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    }
  }
  // The record is spent: another call before the next SyncData finds it disabled and merges
  // nothing.
  last_info_.enabled = 0;
  return aError::Ok();
}

}  // namespace ulv
