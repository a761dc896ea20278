/*
 * Runs the same three-stage pipeline with Vulkan compute for the tangent vectors, the edge blurs
 * and the flow smoothing, and the CPU for the rest. Init creates the textures and pipelines and
 * records three command buffers once; each frame then only uploads, submits, waits and downloads.
 * Analyse runs two GPU jobs side by side, Flow does CPU work while its GPU pass runs, and Compose
 * is CPU only. Each command buffer has its own textures and must have finished before it is
 * submitted again. Failures are kept in the status that travels with the frame, and RotateBuffers
 * passes images and statuses on by swapping.
 */
#include "cartoon/cartoon_style_vk.h"

#include <mutex>
#include <utility>

#include <opencv2/imgproc.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "Utils/cvt_color.h"
#include "cartoon/cartoon_kernels.h"
#include "cartoon/cartoon_pipeline.h"
#include "cartoon/cartoon_stages.h"
#include "common/vk_image_layouts.h"
#include "llog/llog.h"

// Every record of this back-end is written at severity V.
#define CARTOON_VK_LOG() \
  ::llog::LogMessage(LLOG_FILE, __func__, __LINE__, ::llog::kSeverityVERBOSE).stream() << "ulv: "

namespace ulv {

namespace {

// Held around every queue submission of this back-end, by all its objects.
std::mutex submit_mutex;

constexpr int kVectorBox = 11;
// The pipelines' work-group edge. Groups divides by the same 16, so the two must change together.
constexpr int kLocalSize = 16;

// Rounds up so that a partial group still covers the last pixels: 1080 gives 68 groups, which
// reach 1088, and 1920 gives exactly 120.
uint32_t Groups(int size) { return static_cast<uint32_t>((size + 15) / 16); }

// A 2 x 2 mean whose window ends at the pixel: itself, left, upper, upper-left.
void Box2x2(cv::Mat& image) {
  cv::boxFilter(image, image, -1, cv::Size(2, 2), cv::Point(1, 1), true, cv::BORDER_REFLECT_101);
}

aError VkFail(const char* message) { return aError(-60, message); }

}  // namespace

CartoonStyleVk::~CartoonStyleVk() = default;

aError CartoonStyleVk::Init(int width, int height) {
  // Set before the base Init, which builds the edge table from them. Values a caller put into
  // these two entries are replaced.
  params_[2] = 0.97f;
  params_[3] = 10.0f;
  output_width_ = width;
  output_height_ = height;
  // 4:2:0 colour halves both directions, so the working frame needs even sides: 1079 becomes 1080,
  // while output_height_ keeps 1079 for the final crop.
  width += width & 1;
  height += height & 1;
  CartoonStyleBase::Init(width, height);
  frame_width_ = width;
  frame_height_ = height;
  // The cast truncates: with scale 0.7 a width of 854 gives 597, not 598. The vector textures and
  // the resize in VectorFieldJob both use this size.
  working_width_ = static_cast<int>(static_cast<float>(width) * working_scale_);
  working_height_ = static_cast<int>(static_cast<float>(height) * working_scale_);
  aError status = InitVk();
  if (!status.ok()) {
    CARTOON_VK_LOG() << "InitVk failed!";
    return status;
  }
  return aError::Ok();
}

aError CartoonStyleVk::InitVk() {
  // A device that is already set is kept, so running Init again only looks for one if none was
  // found before.
  if (!device_) device_ = VulkanDevice::DefaultDevice();
  if (!device_) return VkFail("Get default device failed");
  if (InitLicVk() != 0) {
    CARTOON_VK_LOG() << "InitLicVk failed!";
    return VkFail("InitLicVk failed");
  }
  if (InitGaussianEdgeVk() != 0) {
    CARTOON_VK_LOG() << "InitGaussianEdgeVk failed!";
    return VkFail("InitGaussianEdgeVk failed");
  }
  if (InitVectorVk() != 0) {
    CARTOON_VK_LOG() << "InitVectorVk failed!";
    return VkFail("InitVectorVk failed");
  }
  return aError::Ok();
}

// Runs one init method and leaves the enclosing function with -1 at the first failure; #step puts
// the method's name into the log. The do/while form makes each use a single statement.
#define CARTOON_VK_STEP(step)                 \
  do {                                        \
    if (step() != 0) {                        \
      CARTOON_VK_LOG() << #step " failed!";   \
      return -1;                              \
    }                                         \
  } while (0)

int CartoonStyleVk::InitLicVk() {
  // The order matters: the last step binds the textures, sampler and buffer that the earlier ones
  // create.
  CARTOON_VK_STEP(InitLicTexAndSampler);
  CARTOON_VK_STEP(InitLicParamsBuffer);
  CARTOON_VK_STEP(InitLicCommandBuffer);
  return 0;
}

int CartoonStyleVk::InitGaussianEdgeVk() {
  CARTOON_VK_STEP(InitGaussianEdgeTexAndSampler);
  CARTOON_VK_STEP(InitGaussianEdgeCommandBuffer);
  return 0;
}

int CartoonStyleVk::InitVectorVk() {
  CARTOON_VK_STEP(InitVectorTexAndSampler);
  CARTOON_VK_STEP(InitVectorCommandBuffer);
  return 0;
}

#undef CARTOON_VK_STEP

namespace {

// A new texture in `field`; logs "<name>->CreateTexture2D failed!" on failure.
bool MakeTexture(const std::shared_ptr<VulkanDevice>& device, std::shared_ptr<VulkanTexture>& field,
                 const char* name, VkFormat format, int width, int height, VkImageUsageFlags usage,
                 VkImageTiling tiling, VkMemoryPropertyFlags memory, VkImageLayout layout,
                 VkDescriptorType descriptor, bool download) {
  // The field is replaced before creation is tried, so after a failure it holds a texture object
  // that was not created. A new run of Init puts a fresh one in its place.
  field = std::make_shared<VulkanTexture>(device);
  if (!field->CreateTexture2D(format, static_cast<uint32_t>(width), static_cast<uint32_t>(height), usage,
                              tiling, memory, layout, descriptor, false, VK_FORMAT_UNDEFINED)
           .ok()) {
    CARTOON_VK_LOG() << name << "->CreateTexture2D failed!";
    return false;
  }
  // Needed for textures whose pixels are read back: the recordings copy into this buffer and
  // Download follows once the fence has been waited for.
  if (download) field->CreateDownloadStageBuffer(VK_IMAGE_LAYOUT_GENERAL);
  effects_vk::BindInGeneralLayout(field);
  return true;
}

bool MakeSampler(const std::shared_ptr<VulkanDevice>& device, std::shared_ptr<VulkanSampler>& field,
                 const char* name, VkFilter filter, VkBool32 unnormalized) {
  field = std::make_shared<VulkanSampler>(device);
  // One filter serves for both minification and magnification. Vulkan demands equal filters and
  // clamped addressing when coordinates are unnormalized, as they are for vector_sampler_.
  if (!field->Create(filter, filter, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, unnormalized).ok()) {
    CARTOON_VK_LOG() << name << "->Create failed!";
    return false;
  }
  return true;
}

bool MakePipeline(std::shared_ptr<VulkanComputePipeline>& pipeline, const char* name,
                  const cartoon_kernels::SpirV& kernel) {
  // The group size is set before Create, and the callers have made their bindings by then too.
  pipeline->local_size_x_ = kLocalSize;
  pipeline->local_size_y_ = kLocalSize;
  if (!pipeline->Create(kernel.words, kernel.count).ok()) {
    CARTOON_VK_LOG() << name << "->Create failed!";
    return false;
  }
  return true;
}

// A new command buffer, created and begun; logs the status on failure.
bool BeginCommandBuffer(const std::shared_ptr<VulkanDevice>& device, std::shared_ptr<VulkanCommandBuffer>& cmd) {
  cmd = std::make_shared<VulkanCommandBuffer>(device);
  aError status = cmd->Create();
  // On success the buffer is left recording; the caller adds its commands and calls End.
  if (status.ok()) status = cmd->Begin();
  if (!status.ok()) {
    CARTOON_VK_LOG() << status;
    return false;
  }
  return true;
}

constexpr VkImageUsageFlags kSampled = VK_IMAGE_USAGE_SAMPLED_BIT;
// Storage for the shader's writes, transfer source for the copy out that follows the dispatch.
constexpr VkImageUsageFlags kStorageOut = VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
// Memory the CPU can map, used for the textures and the buffer that are filled from the host for
// each frame.
constexpr VkMemoryPropertyFlags kHost = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
constexpr VkMemoryPropertyFlags kDevice = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;

}  // namespace

int CartoonStyleVk::InitLicTexAndSampler() {
  const int w = frame_width_, h = frame_height_, ws = working_width_, hs = working_height_;
  // The chain stops at the first failure. Edges are full size, while the vector field has the
  // smaller working size; the sampler takes normalized coordinates, so one position means the same
  // place in both.
  if (!MakeTexture(device_, edge_tex_, "edge_tex_", VK_FORMAT_R8_UNORM, w, h, kSampled, VK_IMAGE_TILING_LINEAR,
                   kHost, VK_IMAGE_LAYOUT_PREINITIALIZED, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, false) ||
      !MakeTexture(device_, vfeild_tex_, "vfeild_tex_", VK_FORMAT_R16G16B16A16_SFLOAT, ws, hs, kSampled,
                   VK_IMAGE_TILING_LINEAR, kHost, VK_IMAGE_LAYOUT_PREINITIALIZED,
                   VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, false) ||
      !MakeTexture(device_, lic_tmp_out_tex_, "lic_tmp_out_tex_", VK_FORMAT_R8_UNORM, w, h,
                   VK_IMAGE_USAGE_STORAGE_BIT, VK_IMAGE_TILING_OPTIMAL, kDevice, VK_IMAGE_LAYOUT_PREINITIALIZED,
                   VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, true) ||
      !MakeTexture(device_, lic_tmp_in_tex_, "lic_tmp_in_tex_", VK_FORMAT_R8_UNORM, w, h, kSampled,
                   VK_IMAGE_TILING_OPTIMAL, kDevice, VK_IMAGE_LAYOUT_PREINITIALIZED,
                   VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, false) ||
      !MakeTexture(device_, lic_tex_, "lic_tex_", VK_FORMAT_R8_UNORM, w, h, kStorageOut, VK_IMAGE_TILING_OPTIMAL,
                   kDevice, VK_IMAGE_LAYOUT_UNDEFINED, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, true) ||
      !MakeSampler(device_, lic_sampler_, "lic_sampler_", VK_FILTER_LINEAR, VK_FALSE)) {
    return -1;
  }
  return 0;
}

int CartoonStyleVk::InitLicParamsBuffer() {
  lic_params_buffer_ = std::make_shared<VulkanBuffer>(device_);
  // Eight bytes hold the two int32 lengths that Flow uploads.
  if (!lic_params_buffer_->Create(8, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, kHost, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER)
           .ok()) {
    CARTOON_VK_LOG() << "lic_params_buffer_->Create failed!";
    return -1;
  }
  return 0;
}

int CartoonStyleVk::InitLicCommandBuffer() {
  lic_pipeline_ = std::make_shared<VulkanComputePipeline>(device_);
  // Binding numbers have to match those declared in the kernel, so they cannot be reordered here
  // alone.
  lic_pipeline_->SetBinding(0, edge_tex_);
  lic_pipeline_->SetBinding(1, vfeild_tex_);
  lic_pipeline_->SetBinding(2, lic_sampler_);
  lic_pipeline_->SetBinding(3, lic_params_buffer_);
  lic_pipeline_->SetBinding(4, lic_tex_);
  if (!MakePipeline(lic_pipeline_, "lic_pipeline_", cartoon_kernels::kFlowSmoothing)) return -1;
  lic_tail_pipeline_ = std::make_shared<VulkanComputePipeline>(device_);
  lic_tail_pipeline_->SetBinding(0, lic_tmp_in_tex_);
  lic_tail_pipeline_->SetBinding(1, vfeild_tex_);
  lic_tail_pipeline_->SetBinding(2, lic_sampler_);
  lic_tail_pipeline_->SetBinding(3, lic_params_buffer_);
  lic_tail_pipeline_->SetBinding(4, lic_tex_);
  if (!MakePipeline(lic_tail_pipeline_, "lic_tail_pipeline_", cartoon_kernels::kTailSmoothing)) return -1;
  // The move out of the initial layout is made once here, apart from the recording that runs for
  // each frame, since an image cannot be put back into the preinitialized layout.
  aError primed = effects_vk::MoveToGeneralLayout(device_, {edge_tex_, vfeild_tex_});
  if (!primed.ok()) {
    CARTOON_VK_LOG() << primed;
    return -1;
  }
  if (!BeginCommandBuffer(device_, lic_cmd_buf_)) return -1;
  VulkanCommandBuffer& cmd = *lic_cmd_buf_;
  // These barriers make the uploaded pixels visible to the shader. They are part of the recording,
  // so they take effect again on each submission.
  effects_vk::RecordHostWriteToShaderRead(cmd, edge_tex_);
  effects_vk::RecordHostWriteToShaderRead(cmd, vfeild_tex_);
  // The old contents can be dropped because the dispatch covers the whole image.
  effects_vk::RecordDiscardToStorage(cmd, lic_tex_);
  cmd.BindPipeline(lic_pipeline_);
  cmd.Dispatch(Groups(frame_width_), Groups(frame_height_));
  // Has to come after the dispatch: it puts the result where the CPU can fetch it, and Flow
  // downloads it after the wait.
  lic_tex_->CopyToStageBuffer(cmd.Handle());
  cmd.End();
  return 0;
}

int CartoonStyleVk::InitGaussianEdgeTexAndSampler() {
  const int w = frame_width_, h = frame_height_;
  // The source has one channel, the luminance. The later images have four, matching the CV_8UC4
  // image that EdgeJob downloads into.
  if (!MakeTexture(device_, gaussian_x_edge_src_, "gaussian_x_edge_src_", VK_FORMAT_R8_UNORM, w, h, kSampled,
                   VK_IMAGE_TILING_LINEAR, kHost, VK_IMAGE_LAYOUT_PREINITIALIZED,
                   VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, false) ||
      !MakeTexture(device_, gaussian_x_edge_dst_, "gaussian_x_edge_dst_", VK_FORMAT_R8G8B8A8_UNORM, w, h,
                   kStorageOut, VK_IMAGE_TILING_OPTIMAL, kDevice, VK_IMAGE_LAYOUT_UNDEFINED,
                   VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, true) ||
      !MakeTexture(device_, gaussian_y_edge_src_, "gaussian_y_edge_src_", VK_FORMAT_R8G8B8A8_UNORM, w, h,
                   kSampled | VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_IMAGE_TILING_OPTIMAL, kDevice,
                   VK_IMAGE_LAYOUT_UNDEFINED, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, false) ||
      !MakeTexture(device_, gaussian_y_edge_dst_, "gaussian_y_edge_dst_", VK_FORMAT_R8G8B8A8_UNORM, w, h,
                   kStorageOut, VK_IMAGE_TILING_OPTIMAL, kDevice, VK_IMAGE_LAYOUT_UNDEFINED,
                   VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, true) ||
      !MakeSampler(device_, gaussian_sampler_, "gaussian_sampler_", VK_FILTER_LINEAR, VK_FALSE)) {
    return -1;
  }
  return 0;
}

int CartoonStyleVk::InitGaussianEdgeCommandBuffer() {
  gaussian_x_edge_pipeline_ = std::make_shared<VulkanComputePipeline>(device_);
  gaussian_x_edge_pipeline_->SetBinding(0, gaussian_x_edge_src_);
  gaussian_x_edge_pipeline_->SetBinding(1, gaussian_sampler_);
  gaussian_x_edge_pipeline_->SetBinding(2, gaussian_x_edge_dst_);
  if (!MakePipeline(gaussian_x_edge_pipeline_, "gaussian_x_edge_pipeline_", cartoon_kernels::kHorizontalBlur))
    return -1;
  gaussian_y_edge_pipeline_ = std::make_shared<VulkanComputePipeline>(device_);
  gaussian_y_edge_pipeline_->SetBinding(0, gaussian_y_edge_src_);
  gaussian_y_edge_pipeline_->SetBinding(1, gaussian_sampler_);
  gaussian_y_edge_pipeline_->SetBinding(2, gaussian_y_edge_dst_);
  if (!MakePipeline(gaussian_y_edge_pipeline_, "gaussian_y_edge_pipeline_", cartoon_kernels::kVerticalBlur))
    return -1;
  aError primed = effects_vk::MoveToGeneralLayout(device_, {gaussian_x_edge_src_, gaussian_y_edge_src_});
  if (!primed.ok()) {
    CARTOON_VK_LOG() << primed;
    return -1;
  }
  if (!BeginCommandBuffer(device_, gaussian_edge_cmd_buf_)) return -1;
  VulkanCommandBuffer& cmd = *gaussian_edge_cmd_buf_;
  // Two passes in one recording: horizontal blur, copy, then vertical blur on the copied result.
  // Doing the directions one after the other costs far fewer samples than a full two-dimensional
  // kernel.
  cmd.BindPipeline(gaussian_x_edge_pipeline_);
  effects_vk::RecordHostWriteToShaderRead(cmd, gaussian_x_edge_src_);
  effects_vk::RecordDiscardToStorage(cmd, gaussian_x_edge_dst_);
  cmd.Dispatch(Groups(frame_width_), Groups(frame_height_));
  // The vertical pass samples a texture of its own, so the horizontal result has to be copied over
  // first.
  gaussian_x_edge_dst_->CopyToTexture(cmd.Handle(), gaussian_y_edge_src_, true);
  // Without this barrier the vertical pass could read the texture before the copy has landed.
  effects_vk::RecordTransferWriteToShaderRead(cmd, gaussian_y_edge_src_);
  cmd.BindPipeline(gaussian_y_edge_pipeline_);
  effects_vk::RecordDiscardToStorage(cmd, gaussian_y_edge_dst_);
  cmd.Dispatch(Groups(frame_width_), Groups(frame_height_));
  gaussian_y_edge_dst_->CopyToStageBuffer(cmd.Handle());
  cmd.End();
  return 0;
}

int CartoonStyleVk::InitVectorTexAndSampler() {
  const int ws = working_width_, hs = working_height_;
  // Four 32-bit floats per texel take the smoothed tensor, and four 16-bit floats return the
  // vectors. The sampler is nearest with texel coordinates, so tensor values are read as they are,
  // with no blending between neighbours.
  if (!MakeTexture(device_, vector_src_, "vector_src_", VK_FORMAT_R32G32B32A32_SFLOAT, ws, hs, kSampled,
                   VK_IMAGE_TILING_LINEAR, kHost, VK_IMAGE_LAYOUT_PREINITIALIZED,
                   VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, false) ||
      !MakeTexture(device_, vector_dst_, "vector_dst_", VK_FORMAT_R16G16B16A16_SFLOAT, ws, hs, kStorageOut,
                   VK_IMAGE_TILING_OPTIMAL, kDevice, VK_IMAGE_LAYOUT_UNDEFINED, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                   true) ||
      !MakeSampler(device_, vector_sampler_, "vector_sampler_", VK_FILTER_NEAREST, VK_TRUE)) {
    return -1;
  }
  return 0;
}

int CartoonStyleVk::InitVectorCommandBuffer() {
  vector_pipeline_ = std::make_shared<VulkanComputePipeline>(device_);
  vector_pipeline_->SetBinding(0, vector_src_);
  vector_pipeline_->SetBinding(1, vector_sampler_);
  vector_pipeline_->SetBinding(2, vector_dst_);
  if (!MakePipeline(vector_pipeline_, "vector_pipeline_", cartoon_kernels::kEigenvector)) return -1;
  aError primed = effects_vk::MoveToGeneralLayout(device_, {vector_src_});
  if (!primed.ok()) {
    CARTOON_VK_LOG() << primed;
    return -1;
  }
  if (!BeginCommandBuffer(device_, vector_cmd_buf_)) return -1;
  VulkanCommandBuffer& cmd = *vector_cmd_buf_;
  cmd.BindPipeline(vector_pipeline_);
  effects_vk::RecordHostWriteToShaderRead(cmd, vector_src_);
  effects_vk::RecordDiscardToStorage(cmd, vector_dst_);
  // This pass covers the working size, not the frame size, because both of its textures have that
  // size.
  cmd.Dispatch(Groups(working_width_), Groups(working_height_));
  vector_dst_->CopyToStageBuffer(cmd.Handle());
  cmd.End();
  return 0;
}

aError CartoonStyleVk::SubmitOnly(VulkanCommandBuffer& cmd) {
  // Vulkan requires access to a queue to be serialized, and the two analysis jobs, Flow and other
  // objects may submit at the same moment. The lock ends with the submission, so nobody waits for
  // another's GPU work.
  std::lock_guard<std::mutex> lock(submit_mutex);
  return cmd.Submit(false);
}

aError CartoonStyleVk::Finish(VulkanCommandBuffer& cmd) {
  // Call this only after a submission that succeeded; otherwise there may be no signal to wait
  // for.
  if (cmd.WaitFence() != VK_SUCCESS) return aError(-60, "WaitFence failed");
  return aError::Ok();
}

aError CartoonStyleVk::RunJob(const std::shared_ptr<VulkanTexture>& input, const cv::Mat& image,
                              VulkanCommandBuffer& cmd, const std::shared_ptr<VulkanTexture>& output,
                              cv::Mat& result) {
  // Upload, submit, wait, download: each step relies on the one before, and the first failure ends
  // the job with result not downloaded. Two jobs may overlap only because they use different
  // command buffers and textures.
  aError status = input->Upload(image, false, true);
  if (!status.ok()) return status;
  status = SubmitOnly(cmd);
  if (!status.ok()) return status;
  status = Finish(cmd);
  if (!status.ok()) return status;
  return output->Download(result);
}

aError CartoonStyleVk::ProcessFrame(cv::Mat src, cv::Mat* out) {
  const bool odd = frame_width_ != output_width_ || frame_height_ != output_height_;
  // Only a frame of the announced size is padded; an empty draining frame goes through as it is. A
  // 641-wide frame gets one more column on the right, a copy of its last, so the padding adds no
  // false outline.
  if (odd && src.cols == output_width_ && src.rows == output_height_) {
    cv::Mat even;
    cv::copyMakeBorder(src, even, 0, frame_height_ - output_height_, 0, frame_width_ - output_width_,
                       cv::BORDER_REPLICATE);
    src = even;
  }
  if (odd) {
    // Composed at the even size; the caller gets its own size back.
    aError composed = aError::Ok();
    const aError result = cartoon::PipelineStep(
        pipeline_state_, drain_counter_, std::move(src), &padded_out_, [this](const cv::Mat& frame) { Analyse(frame); },
        [this] { Flow(); }, [this, &composed](cv::Mat* image) { composed = Compose(image); },
        [this] { RotateBuffers(); });
    // Only code 0 and the final -21 come with a picture, and only if composing it worked. In other
    // cases the caller's image is left alone.
    if ((result.ok() || result.code == -21) && composed.ok()) {
      // The crop rectangle must lie inside the image, or OpenCV throws.
      if (padded_out_.cols >= output_width_ && padded_out_.rows >= output_height_ && !padded_out_.empty())
        padded_out_(cv::Rect(0, 0, output_width_, output_height_)).copyTo(*out);
    }
    return Answer(result, composed);
  }
  aError composed = aError::Ok();
  const aError result = cartoon::PipelineStep(
      pipeline_state_, drain_counter_, std::move(src), out, [this](const cv::Mat& frame) { Analyse(frame); },
      [this] { Flow(); }, [this, &composed](cv::Mat* image) { composed = Compose(image); },
      [this] { RotateBuffers(); });
  return Answer(result, composed);
}

void CartoonStyleVk::Analyse(const cv::Mat& src) {
  // The planar image carries the colour through the pipeline. The grey image below is a separate
  // one and feeds both the vector and the edge job.
  analysis_status_ = ConvertImageFormat(src, pixel_format_, YUV420, analysis_colour_, false, 1, 0);
  KeepFirstFailure(analysis_status_, ConvertImageFormat(src, pixel_format_, GRAY, analysis_luma_, false, 0, 0));
  aError jobs[2];
  // Each job writes only its own slot, so no lock is needed. The slots are merged after both have
  // ended, and if both fail the vector job's failure is the one kept.
  tbb::parallel_for(0, 2, 1, [this, &jobs](int job) { jobs[job] = job == 0 ? VectorFieldJob() : EdgeJob(); });
  KeepFirstFailure(analysis_status_, jobs[0]);
  KeepFirstFailure(analysis_status_, jobs[1]);
}

aError CartoonStyleVk::VectorFieldJob() {
  cv::Mat small;
  // Working on the reduced grid lowers the cost of the gradients, the tensor and the GPU pass.
  // Flow uploads the resulting field at this size.
  cv::resize(analysis_luma_, small, cv::Size(working_width_, working_height_), 0, 0, cv::INTER_LINEAR);
  cv::Sobel(small, grad_x_, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REFLECT_101);
  cv::Sobel(small, grad_y_, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_REFLECT_101);
  // The fourth channel fits the four-float texels of vector_src_; the CPU back-end asks for 3.
  cartoon::StructureTensor(grad_x_, grad_y_, tensor_, 4);
  cv::boxFilter(tensor_, smoothed_tensor_, -1, cv::Size(kVectorBox, kVectorBox), cv::Point(-1, -1), true,
                cv::BORDER_REFLECT_101);
  // Sized and typed to match vector_dst_, whose texels are four half floats.
  analysis_vectors_.create(working_height_, working_width_, CV_16FC4);
  return RunJob(vector_src_, smoothed_tensor_, *vector_cmd_buf_, vector_dst_, analysis_vectors_);
}

aError CartoonStyleVk::EdgeJob() {
  narrow_blur_.create(frame_height_, frame_width_, CV_8UC4);
  const aError status = RunJob(gaussian_x_edge_src_, analysis_luma_, *gaussian_edge_cmd_buf_, gaussian_y_edge_dst_,
                               narrow_blur_);
  // One image supplies both table indices here, unlike the two separate blurs of the CPU back-end.
  // The step runs even if the job failed, and the returned status then keeps the frame from being
  // composed.
  cartoon::ApplyEdgeTable(narrow_blur_, edge_table_, analysis_edges_);
  return status;
}

void CartoonStyleVk::Flow() {
  // The same lengths as the two smoothing passes of the CPU back-end.
  const int32_t lengths[2] = {10, 5};
  KeepFirstFailure(flow_status_, lic_params_buffer_->Upload(lengths, sizeof(lengths)));
  KeepFirstFailure(flow_status_, edge_tex_->Upload(flow_edges_, false, true));
  KeepFirstFailure(flow_status_, vfeild_tex_->Upload(flow_vectors_, false, true));
  const aError submission = SubmitOnly(*lic_cmd_buf_);
  KeepFirstFailure(flow_status_, submission);
  // Remembered separately from flow_status_, which may hold an earlier failure: the wait below
  // depends only on whether this pass was really submitted.
  const bool submitted = submission.ok();

  // While the GPU smooths the edges: the luminance half of the abstraction.
  // Should it throw, the pass is still waited for before the call unwinds:
  // the recording must not be pending when it is submitted or destroyed again.
  try {
    AbstractLuminance();
  } catch (...) {
    if (submitted) Finish(*lic_cmd_buf_);
    throw;
  }

  // Allocated even when nothing was submitted, so that the box filter below has an image to work
  // on.
  flow_edges_.create(frame_height_, frame_width_, CV_8UC1);
  if (submitted) {
    const aError finished = Finish(*lic_cmd_buf_);
    KeepFirstFailure(flow_status_, finished);
    // The result is fetched only after a good wait; before that the copy out of the GPU may be
    // incomplete.
    if (finished.ok()) KeepFirstFailure(flow_status_, lic_tex_->Download(flow_edges_));
  }
  Box2x2(flow_edges_);
}

// The luminance part of the colour abstraction with the levels, on the Y
// plane of the previous frame; U and V keep the frame's colour.
void CartoonStyleVk::AbstractLuminance() {
  // While the pipeline fills, this stage may have no frame yet.
  if (!flow_colour_.empty()) {
    // The Y plane is followed by U and V with half as many rows together: 1620 rows in all mean
    // 1080 of luminance.
    const int y_rows = flow_colour_.rows * 2 / 3;
    cv::Mat small, filtered;
    cartoon::ResizeByScale(flow_luma_, small, colour_scale_);
    // The bilateral filter cannot work in place, hence the second image. Running it on the reduced
    // picture keeps it cheap and flattens wider areas once enlarged.
    cv::bilateralFilter(small, filtered, 7, 9, 7, cv::BORDER_REFLECT_101);
    // A view into flow_colour_, not a copy. The resize below asks for exactly its size and type,
    // so OpenCV keeps the memory and the result lands in the frame itself.
    cv::Mat y_plane = flow_colour_.rowRange(0, y_rows);
    cv::resize(filtered, y_plane, cv::Size(flow_colour_.cols, y_rows), 0, 0, cv::INTER_LINEAR);
    cv::boxFilter(y_plane, y_plane, -1, cv::Size(5, 5), cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
    const std::vector<uint8_t>& levels = level_table_;
    tbb::parallel_for(tbb::blocked_range<int>(0, y_rows), [&](const tbb::blocked_range<int>& r) {
      for (int y = r.begin(); y < r.end(); ++y) {
        uint8_t* p = y_plane.ptr<uint8_t>(y);
        // Reduces the luminance to the six levels of the table, which gives the flat areas; the 2
        // x 2 mean afterwards softens the steps between them.
        for (int x = 0; x < y_plane.cols; ++x) p[x] = levels[p[x]];
      }
    });
    Box2x2(y_plane);
  }
}

aError CartoonStyleVk::Compose(cv::Mat* out) {
  // A frame whose analysis or flow failed has nothing whole to compose.
  if (!compose_status_.ok()) return compose_status_;
  const int y_rows = compose_colour_.rows * 2 / 3;
  if (y_rows > 0) {
    // The smaller of the two sizes keeps both row pointers in range if the images differ.
    const int cols = std::min(compose_colour_.cols, compose_edges_.cols);
    const int rows = std::min(y_rows, compose_edges_.rows);
    tbb::parallel_for(tbb::blocked_range<int>(0, rows), [&](const tbb::blocked_range<int>& r) {
      for (int y = r.begin(); y < r.end(); ++y) {
        uint8_t* p = compose_colour_.ptr<uint8_t>(y);
        const uint8_t* e = compose_edges_.ptr<uint8_t>(y);
        // Edges darken the luminance: 204 under edge 0 becomes 0, and under 255 it becomes 52020
        // >> 8 = 203. Chroma is left as it is.
        for (int x = 0; x < cols; ++x) p[x] = static_cast<uint8_t>((p[x] * e[x]) >> 8);
      }
    });
  }
  cv::cvtColor(compose_colour_, *out, cv::COLOR_YUV2BGR_I420);
  // Done while the picture is still three-channel BGR, since the look-up steps three bytes per
  // pixel; the caller's format comes last.
  ColorLookup(*out);
  return ConvertImageFormat(*out, BGR24, pixel_format_, *out, false, 0, 0);
}

void CartoonStyleVk::RotateBuffers() {
  // Swaps in place of copies. With sets A (analysis), B (flow) and C (compose), the first swaps
  // give compose B and flow C, the later ones flow A and analysis C, so the oldest memory is
  // reused for the next frame. Reversing the order would send A straight to compose and skip its
  // flow stage.
  std::swap(flow_colour_, compose_colour_);
  std::swap(flow_edges_, compose_edges_);
  std::swap(analysis_colour_, flow_colour_);
  std::swap(analysis_luma_, flow_luma_);
  std::swap(analysis_vectors_, flow_vectors_);
  std::swap(analysis_edges_, flow_edges_);
  MoveStatuses();
}

}  // namespace ulv
