// Compute on lavapipe against a CPU reference: run-time GLSL with a uniform
// buffer, push constants, sampled and storage textures.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "vulkan_layer/vulkan_command_buffer.h"
#include "vulkan_layer/vulkan_compute_pipeline.h"
#include "vulkan_layer/vulkan_sampler.h"
#include "vulkan_layer/vulkan_texture.h"
#include "vulkan_test_support.h"

namespace {

using ComputeOnLavapipe = ulv_test::VulkanDeviceTest;

// The three local size ids are specialisation constants, so the workgroup size is chosen when the
// pipeline is built and not in this text. The early return is needed because a dispatch runs whole
// groups: 97x61 pixels in groups of 16x8 take 7 by 8 groups, which is 112x64 invocations, and the
// surplus ones must not touch the images.
constexpr const char* kGainShader = R"(#version 450
layout(local_size_x_id = 1, local_size_y_id = 2, local_size_z_id = 3) in;
layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1) uniform sampler samp;
layout(set = 0, binding = 2) uniform Params { vec4 gain; } params;
layout(set = 0, binding = 3, rgba8) uniform writeonly image2D dst;
layout(push_constant) uniform Push { uint width; uint height; float bias; } pc;
void main() {
  uvec2 p = gl_GlobalInvocationID.xy;
  if (p.x >= pc.width || p.y >= pc.height) return;
  vec4 c = texelFetch(sampler2D(src, samp), ivec2(p), 0);
  imageStore(dst, ivec2(p), clamp(c * params.gain + vec4(pc.bias), 0.0, 1.0));
}
)";

// Must match the push_constant block of kGainShader member for member: three 4-byte scalars at
// offsets 0, 4 and 8. Reordering one side alone would hand the shader wrong bounds.
struct Push {
  uint32_t width;
  uint32_t height;
  float bias;
};

// The fixed seed gives the same pixels on each run. The upper bound of fill is exclusive, so 256
// lets bytes reach 255.
cv::Mat GeneratedImage(int rows, int cols) {
  cv::Mat image(rows, cols, CV_8UC4);
  cv::RNG rng(17);
  rng.fill(image, cv::RNG::UNIFORM, 0, 256);
  return image;
}

TEST_F(ComputeOnLavapipe, GlslWithUniformPushConstantsAndTextures) {
  // Neither side is a multiple of the group size set below, so the last column and row of groups
  // hang over the image edge.
  const int w = 97, h = 61;
  const cv::Mat input = GeneratedImage(h, w);
  // All factors are exact in binary floating point. The first channel saturates: input 255 gives
  // 1.5 + 0.0625, clamped to 1. The last stays low: 255 gives 0.3125, stored as 80.
  const float gain[4] = {1.5f, 0.5f, 1.0f, 0.25f};
  const float bias = 0.0625f;

  auto src = std::make_shared<ulv::VulkanTexture>(device_);
  // The host writes straight into this linear image. PREINITIALIZED lets those pixels survive the
  // first layout transition, whereas UNDEFINED would allow the driver to drop them.
  ASSERT_TRUE(src->CreateTexture2D(VK_FORMAT_R8G8B8A8_UNORM, w, h, VK_IMAGE_USAGE_SAMPLED_BIT,
                                   VK_IMAGE_TILING_LINEAR, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                                   VK_IMAGE_LAYOUT_PREINITIALIZED, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
                                   false, VK_FORMAT_UNDEFINED).ok());
  ASSERT_TRUE(src->Upload(input, false, true).ok());
  auto sampler = std::make_shared<ulv::VulkanSampler>(device_);
  // texelFetch reads by integer coordinate without filtering, so these settings do not affect the
  // expected values.
  ASSERT_TRUE(sampler->Create(VK_FILTER_NEAREST, VK_FILTER_NEAREST,
                              VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_FALSE).ok());
  auto params = std::make_shared<ulv::VulkanBuffer>(device_);
  // Four floats are 16 bytes, exactly the one vec4 of the Params block, so no padding is involved.
  ASSERT_TRUE(params->Create(sizeof(gain), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                             VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER).ok());
  ASSERT_TRUE(params->Upload(gain, sizeof(gain)).ok());
  auto dst = std::make_shared<ulv::VulkanTexture>(device_);
  // Device-local memory with optimal tiling is not meant for direct host reads. The result
  // therefore leaves through a stage buffer, which is why TRANSFER_SRC is needed beside STORAGE.
  ASSERT_TRUE(dst->CreateTexture2D(VK_FORMAT_R8G8B8A8_UNORM, w, h,
                                   VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                   VK_IMAGE_TILING_OPTIMAL, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                                   VK_IMAGE_LAYOUT_UNDEFINED, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, false,
                                   VK_FORMAT_UNDEFINED).ok());
  dst->CreateDownloadStageBuffer(VK_IMAGE_LAYOUT_GENERAL);

  auto pipeline = std::make_shared<ulv::VulkanComputePipeline>(device_);
  pipeline->SetBinding(3, dst);
  pipeline->SetBinding(1, sampler);
  pipeline->SetBinding(0, src);
  pipeline->SetBinding(2, params);
  pipeline->SetBinding(3, dst);  // declared again: moves to the end
  // Five calls leave four records, because a repeated binding number replaces its earlier record.
  // The calls need not follow the numeric order of the bindings.
  ASSERT_EQ(4u, pipeline->Bindings().size());
  EXPECT_EQ(3, pipeline->Bindings().back().binding);
  // Vulkan fixes the push constant range and specialised group size at pipeline creation, so these
  // settings have to precede Create.
  pipeline->SetPushConstantRange(sizeof(Push), 0);
  pipeline->local_size_x_ = 16;
  pipeline->local_size_y_ = 8;
  ASSERT_TRUE(pipeline->Create(kGainShader).ok());

  auto command = std::make_shared<ulv::VulkanCommandBuffer>(device_);
  ASSERT_TRUE(command->Create().ok());
  ASSERT_TRUE(command->Begin().ok());
  command->BindPipeline(pipeline);
  const Push push{static_cast<uint32_t>(w), static_cast<uint32_t>(h), bias};
  command->PushConstants(&push, sizeof(push), 0);
  // Makes the host's upload visible to the shader and moves the image to the layout it is sampled
  // in. The old layout must be the one the texture was created with.
  command->ImageBarrier(src, {VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                              VK_ACCESS_HOST_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                              VK_IMAGE_LAYOUT_PREINITIALIZED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
  // The old content is not needed, since the shader writes each pixel, so UNDEFINED and an empty
  // source access are enough.
  command->ImageBarrier(dst, {VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0,
                              VK_ACCESS_SHADER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL});
  command->DispatchForSize(w, h);
  // Recorded after the dispatch and before End, so the copy belongs to the same submission. The
  // image is still in GENERAL, the layout given to CreateDownloadStageBuffer.
  dst->CopyToStageBuffer(command->Handle());
  command->End();
  ASSERT_TRUE(command->Submit(true).ok());

  // Zero is a value the shader cannot produce here: even input 0 gives 0.0625 * 255, rounded to
  // 16. A download that wrote nothing would therefore fail the comparison.
  cv::Mat output(h, w, CV_8UC4, cv::Scalar::all(0));
  ASSERT_TRUE(dst->Download(output).ok());
  int worst = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 4; ++c) {
        // The same formula as the shader, on the CPU. Input 100 in the first channel gives 100 /
        // 255 * 1.5 + 0.0625, about 0.651, and so 166.
        const float v = std::min(1.0f, std::max(0.0f, input.at<cv::Vec4b>(y, x)[c] / 255.0f * gain[c] + bias));
        const int expected = static_cast<int>(std::lround(v * 255.0f));
        worst = std::max(worst, std::abs(expected - output.at<cv::Vec4b>(y, x)[c]));
      }
    }
  }
  // One step of tolerance allows for a driver that rounds differently when it converts a float to
  // an 8-bit channel.
  EXPECT_LE(worst, 1);
}

// Each pixel has its own counter, so a skipped pixel stays 0 and one covered twice reads 2. The
// add is atomic so that overlapping invocations could not lose a count. Without the bounds test, x
// = 1921 in row 0 would land on the first pixel of row 1.
constexpr const char* kCountShader = R"(#version 450
layout(local_size_x_id = 1, local_size_y_id = 2, local_size_z_id = 3) in;
layout(set = 0, binding = 0) buffer Counts { uint count[]; } counts;
layout(push_constant) uniform Push { uint width; uint height; } pc;
void main() {
  uvec2 p = gl_GlobalInvocationID.xy;
  if (p.x >= pc.width || p.y >= pc.height) return;
  atomicAdd(counts.count[p.y * pc.width + p.x], 1u);
}
)";

TEST_F(ComputeOnLavapipe, DispatchForSizeWritesEachPixelOnce) {
  // One past and one short of a multiple-friendly 1920x1080: groups of 16 must round up to 121 by
  // 68, covering 1936x1088.
  const uint32_t w = 1921, h = 1079;
  auto counts = std::make_shared<ulv::VulkanBuffer>(device_);
  ASSERT_TRUE(counts->Create(w * h * 4, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                             VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                             VK_DESCRIPTOR_TYPE_STORAGE_BUFFER).ok());
  // New buffer memory has undefined content, so the counters need an explicit start at zero.
  std::vector<uint32_t> zeros(w * h, 0);
  ASSERT_TRUE(counts->Upload(zeros.data(), w * h * 4).ok());
  auto pipeline = std::make_shared<ulv::VulkanComputePipeline>(device_);
  pipeline->SetBinding(0, counts);
  pipeline->SetPushConstantRange(8, 0);
  pipeline->local_size_x_ = 16;
  pipeline->local_size_y_ = 16;
  ASSERT_TRUE(pipeline->Create(kCountShader).ok());
  auto command = std::make_shared<ulv::VulkanCommandBuffer>(device_);
  ASSERT_TRUE(command->Create().ok());
  ASSERT_TRUE(command->Begin().ok());
  command->BindPipeline(pipeline);
  const uint32_t push[2] = {w, h};
  command->PushConstants(push, sizeof(push), 0);
  command->DispatchForSize(w, h);
  // Waiting on a fence does not by itself make shader writes visible to the host. This barrier
  // does, and it must follow the dispatch.
  command->BufferBarrier(counts, {VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT,
                                  VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT});
  command->End();
  ASSERT_TRUE(command->Submit(false).ok());
  EXPECT_EQ(VK_SUCCESS, command->WaitFence());
  // Filled with 7 so that a download leaving the vector untouched counts as wrong.
  std::vector<uint32_t> result(w * h, 7);
  ASSERT_TRUE(counts->Download(result.data(), w * h * 4).ok());
  size_t wrong = 0;
  for (uint32_t v : result) wrong += v != 1;
  EXPECT_EQ(0u, wrong);
}

TEST_F(ComputeOnLavapipe, PipelineCreationFailures) {
  auto pipeline = std::make_shared<ulv::VulkanComputePipeline>(device_);
  // The cast picks the SPIR-V overload, as a bare nullptr would fit both. Pointer and size are
  // both bad here, and the message shows that the pointer is checked first.
  ulv::aError status = pipeline->Create(static_cast<const uint32_t*>(nullptr), 0);
  EXPECT_EQ(-10, status.code);
  EXPECT_EQ("nullptr == spv_code", status.message);
  const uint32_t word = 0x07230203;
  EXPECT_EQ("0 == spv_size", pipeline->Create(&word, 0).message);
  EXPECT_EQ("nullptr == glsl_code", pipeline->Create(static_cast<const char*>(nullptr)).message);
  // Bad source text gets its own code, -60, apart from the -10 of a null SPIR-V pointer.
  status = pipeline->Create("#version 450\nvoid main() { syntax error }\n");
  EXPECT_EQ(-60, status.code);
  EXPECT_EQ("compile shader fail", status.message);
}

TEST_F(ComputeOnLavapipe, BindingsAndRemoval) {
  auto pipeline = std::make_shared<ulv::VulkanComputePipeline>(device_);
  // Neither buffer is ever created on the device: only the bookkeeping of shared pointers is under
  // test.
  auto a = std::make_shared<ulv::VulkanBuffer>(device_);
  auto b = std::make_shared<ulv::VulkanBuffer>(device_);
  pipeline->SetBinding(1, a);
  pipeline->SetBinding(0, b);
  pipeline->SetBinding(1, b);
  ASSERT_EQ(2u, pipeline->Bindings().size());
  EXPECT_EQ(0, pipeline->Bindings()[0].binding);
  EXPECT_EQ(1, pipeline->Bindings()[1].binding);
  // RemoveBinding hands back the number it was given, even for 5, which has no record, so the
  // return value does not tell whether something was removed.
  EXPECT_EQ(0, pipeline->RemoveBinding(0));
  EXPECT_EQ(5, pipeline->RemoveBinding(5));
  ASSERT_EQ(1u, pipeline->Bindings().size());
  EXPECT_EQ(1, pipeline->Bindings()[0].binding);
  EXPECT_EQ(1, a.use_count());  // the replaced record let its buffer go
}

// Version 2.0 is refused although it is later than 1.2, because the minor number has to pass by
// itself whatever the major is.
TEST(UpdateAfterBindDriverTest, MajorAndMinorAreTestedApart) {
  const struct {
    uint32_t driver_version;
    bool takes;
  } cases[] = {
      {VK_MAKE_VERSION(472, 48, 0), true}, {VK_MAKE_VERSION(1, 2, 0), true},
      {VK_MAKE_VERSION(2, 0, 0), false},   {VK_MAKE_VERSION(3, 1, 9), false},
      {VK_MAKE_VERSION(0, 5, 0), false},
  };
  for (const auto& c : cases) {
    // Undoes VK_MAKE_VERSION: the major starts at bit 22, the minor is the 10 bits from bit 12,
    // and the patch below is ignored.
    const int major = static_cast<int>(c.driver_version >> 22);
    const int minor = static_cast<int>((c.driver_version >> 12) & 0x3FF);
    EXPECT_EQ(c.takes, ulv::DriverTakesUpdateAfterBind(major, minor)) << major << "." << minor;
  }
}

TEST_F(ComputeOnLavapipe, UpdateAfterBindOnlyWhereEnabled) {
  auto buffer = std::make_shared<ulv::VulkanBuffer>(device_);
  ASSERT_TRUE(buffer->Create(64, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                             VK_DESCRIPTOR_TYPE_STORAGE_BUFFER).ok());
  auto pipeline = std::make_shared<ulv::VulkanComputePipeline>(device_);
  pipeline->SetBinding(0, buffer);
  pipeline->SetPushConstantRange(8, 0);
  // This flag is only a request. The layout gets the feature if the device has it enabled and the
  // driver version is accepted, so the check below computes its expectation from both.
  pipeline->update_after_bind_ = true;
  ASSERT_TRUE(pipeline->Create(kCountShader).ok());
  int major = 0, minor = 0, patch = 0;
  device_->DriverVersion(&major, &minor, &patch);
  EXPECT_EQ(device_->UpdateAfterBindEnabled() && ulv::DriverTakesUpdateAfterBind(major, minor),
            pipeline->UpdateAfterBindLayout());
}

}  // namespace
