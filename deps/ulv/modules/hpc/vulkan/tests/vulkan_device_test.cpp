/*
 * Checks the rules of the Vulkan layer, first as plain functions and then on a live device. The
 * plain tests feed tables of values to functions that choose a device, read a configured number,
 * format versions, fill sampler settings or count groups. The fixture tests work through device_,
 * which is the process-wide default device, and take command buffers, buffers, textures and
 * samplers through creation, use and refusal. Since that device is shared, the test that takes
 * away its queues puts them back, and the one that provokes a validation message clears it.
 */
#include <gtest/gtest.h>

#include "vulkan_layer/vulkan_buffer.h"
#include "vulkan_layer/vulkan_command_buffer.h"
#include "vulkan_layer/vulkan_compute_pipeline.h"
#include "vulkan_layer/vulkan_device.h"
#include "vulkan_layer/vulkan_feature.h"
#include "vulkan_layer/vulkan_sampler.h"
#include "vulkan_layer/vulkan_texture.h"
#include "vulkan_test_support.h"

namespace {

using ulv::PhysicalDeviceCandidate;

constexpr auto kIntegrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
constexpr auto kDiscrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
constexpr auto kCpu = VK_PHYSICAL_DEVICE_TYPE_CPU;

// The device type outranks the number beside it: a discrete 4 beats an integrated 8, and an
// integrated 4 beats a CPU 16. Within one type the higher number wins, and a tie keeps the earlier
// entry. A lone CPU is still taken, and an empty list gives -1.
TEST(PhysicalDeviceChoiceTest, Rules) {
  const struct {
    std::vector<PhysicalDeviceCandidate> devices;
    int chosen;
  } cases[] = {
      {{{kIntegrated, 8}, {kDiscrete, 4}}, 1},
      {{{kDiscrete, 4}, {kIntegrated, 8}}, 0},
      {{{kDiscrete, 4}, {kDiscrete, 4}}, 0},
      {{{kDiscrete, 4}, {kDiscrete, 6}}, 1},
      {{{kIntegrated, 4}, {kCpu, 16}}, 0},
      {{{kCpu, 1}}, 0},
      {{}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.chosen, ulv::ChoosePhysicalDevice(c.devices));
}

// With two devices, 0 and 1 are usable indices and 2 is already past the end. Negative values
// split between -8 and -9: down to -8 they are merely invalid, while from -9 on they disable.
TEST(PhysicalDeviceChoiceTest, ConfigurationValues) {
  using ulv::DeviceConfigChoice;
  const struct {
    int32_t value;
    DeviceConfigChoice choice;
  } cases[] = {{0, DeviceConfigChoice::kSelect},   {1, DeviceConfigChoice::kSelect},
               {2, DeviceConfigChoice::kInvalid},  {-1, DeviceConfigChoice::kInvalid},
               {-8, DeviceConfigChoice::kInvalid}, {-9, DeviceConfigChoice::kDisable},
               {-10, DeviceConfigChoice::kDisable}, {-100, DeviceConfigChoice::kDisable},
               {INT32_MAX, DeviceConfigChoice::kInvalid}};
  for (const auto& c : cases) EXPECT_EQ(c.choice, ulv::InterpretDeviceConfig(c.value, 2)) << c.value;
}

TEST(PhysicalDeviceChoiceTest, DriverVersionTextAndPriority) {
  VkPhysicalDeviceProperties nvidia{};
  nvidia.vendorID = 4318;
  // This vendor packs its version differently: the second number starts at bit 14, not at bit 12.
  // Read in the standard layout, the same bits would give 472.48, because 12 << 14 equals 48 <<
  // 12.
  nvidia.driverVersion = (472u << 22) | (12u << 14);
  EXPECT_EQ("472.12.0.0", ulv::VulkanDriverVersionString(nvidia));
  VkPhysicalDeviceProperties other{};
  other.vendorID = 0x1002;
  other.driverVersion = VK_MAKE_VERSION(2, 0, 233);
  EXPECT_EQ("2.0.233", ulv::VulkanDriverVersionString(other));
  EXPECT_FALSE(ulv::WantsGlobalPriority(4318));
  EXPECT_TRUE(ulv::WantsGlobalPriority(0x1002));
  EXPECT_TRUE(ulv::WantsGlobalPriority(0x10005));
  // The minimum applies only when the first argument is true, and it is inclusive. 8388841 equals
  // VK_MAKE_VERSION(2, 0, 233), so patch 232 is refused. With false even version 0 passes.
  EXPECT_FALSE(ulv::vulkan_feature::GlShareDriverAllowed(true, 8388840));
  EXPECT_TRUE(ulv::vulkan_feature::GlShareDriverAllowed(true, 8388841));
  EXPECT_TRUE(ulv::vulkan_feature::GlShareDriverAllowed(false, 0));
}

TEST(SamplerRulesTest, ValidForTheDevice) {
  // No sampler filters anisotropically (a linear one is plain bilinear, a
  // nearest one returns the texel); unnormalised coordinates take the nearest
  // mip mode.
  constexpr VkFilter kLinear = VK_FILTER_LINEAR, kNearest = VK_FILTER_NEAREST;
  // Vulkan demands equal min and mag filters for unnormalised coordinates, which is why the mixed
  // pair appears only with VK_FALSE.
  const struct {
    VkFilter min, mag;
    VkBool32 unnormalized;
    VkSamplerMipmapMode mip;
  } cases[] = {
      {kLinear, kLinear, VK_FALSE, VK_SAMPLER_MIPMAP_MODE_LINEAR},
      {kNearest, kNearest, VK_FALSE, VK_SAMPLER_MIPMAP_MODE_LINEAR},
      {kLinear, kNearest, VK_FALSE, VK_SAMPLER_MIPMAP_MODE_LINEAR},
      {kLinear, kLinear, VK_TRUE, VK_SAMPLER_MIPMAP_MODE_NEAREST},
      {kNearest, kNearest, VK_TRUE, VK_SAMPLER_MIPMAP_MODE_NEAREST},
  };
  for (const auto& c : cases) {
    VkSamplerCreateInfo info =
        ulv::MakeSamplerCreateInfo(c.min, c.mag, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, c.unnormalized);
    EXPECT_EQ(VK_FALSE, info.anisotropyEnable) << c.min << c.mag << c.unnormalized;
    EXPECT_EQ(1.0f, info.maxAnisotropy);
    EXPECT_EQ(c.mip, info.mipmapMode);
    EXPECT_EQ(c.min, info.minFilter);
    EXPECT_EQ(c.mag, info.magFilter);
    EXPECT_EQ(c.unnormalized, info.unnormalizedCoordinates);
    // Keeps sampling on the base level, and is also a Vulkan requirement for unnormalised
    // coordinates.
    EXPECT_EQ(0.0f, info.maxLod);
  }
}

// Division that rounds up, so a partly filled group still counts: 1080 / 16 is 67.5 and gives 68.
TEST(DispatchGeometryTest, GroupCounts) {
  EXPECT_EQ(120u, ulv::GroupCount(1920, 16));
  EXPECT_EQ(68u, ulv::GroupCount(1080, 16));
  EXPECT_EQ(121u, ulv::GroupCount(1921, 16));
  EXPECT_EQ(0u, ulv::GroupCount(0, 16));
  // Adding 15 before dividing would wrap to 14 in 32 bits and yield 0 groups, so the rounding has
  // to avoid that overflow.
  EXPECT_EQ(0x10000000u, ulv::GroupCount(UINT32_MAX, 16));
}

TEST(GlShareStep2Test, PatternAndComparison) {
  std::vector<uint8_t> varied(64), zeros(64, 0), flat(64);
  for (size_t i = 0; i < varied.size(); ++i) varied[i] = static_cast<uint8_t>(i * 7);
  // Repeats the single pixel 1, 2, 3, 4, so the bytes vary but the picture is one flat colour.
  for (size_t i = 0; i < flat.size(); ++i) flat[i] = static_cast<uint8_t>(i % 4 + 1);
  std::vector<uint8_t> changed = varied;
  // Flips a single bit, the smallest difference the comparison can be asked to notice.
  changed[40] ^= 1;
  using ulv::vulkan_feature::CheckVulkanGlShareStep2;
  // Equal content alone does not pass. One pixel of 4 bytes, an all-zero image and a flat colour
  // are each refused although both sides match, since they hold no pattern that would prove
  // anything.
  EXPECT_FALSE(CheckVulkanGlShareStep2(varied.data(), varied.data(), 4));
  EXPECT_FALSE(CheckVulkanGlShareStep2(zeros.data(), zeros.data(), 64));
  EXPECT_FALSE(CheckVulkanGlShareStep2(flat.data(), flat.data(), 64));
  EXPECT_TRUE(CheckVulkanGlShareStep2(varied.data(), varied.data(), 64));
  EXPECT_FALSE(CheckVulkanGlShareStep2(varied.data(), changed.data(), 64));
}

using VulkanDeviceOnLavapipe = ulv_test::VulkanDeviceTest;

TEST_F(VulkanDeviceOnLavapipe, ValidationMessagesAreCaught) {
  // A buffer without usage breaks a valid-usage rule: the layer must say so.
  auto buffer = std::make_shared<ulv::VulkanBuffer>(device_);
  // The returned status is ignored on purpose: what counts is the message from the layer, whether
  // or not the driver accepts the call.
  buffer->Create(64, 0, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
  buffer.reset();
  EXPECT_NE(std::string::npos, ulv_test::ValidationMessages().find("VUID-VkBufferCreateInfo-usage"));
  // The message was provoked, so it is removed before anyone reads the store again.
  ulv_test::ClearValidationMessages();
}

TEST_F(VulkanDeviceOnLavapipe, DefaultDeviceIsShared) {
  EXPECT_EQ(device_, ulv::VulkanDevice::DefaultDevice());
  EXPECT_EQ("default", device_->Name());
  EXPECT_EQ(VK_PHYSICAL_DEVICE_TYPE_CPU, device_->properties_.deviceType);
  EXPECT_EQ(0, device_->FindQueue(VK_QUEUE_COMPUTE_BIT));
  EXPECT_TRUE(device_->IsDeviceExtensionSupported("VK_KHR_external_memory_fd"));
  // The same name short of its last letter must not match, so names are compared whole and not by
  // prefix.
  EXPECT_FALSE(device_->IsDeviceExtensionSupported("VK_KHR_external_memory_f"));
  EXPECT_TRUE(device_->CheckFormatProperties(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_TILING_LINEAR,
                                             VK_IMAGE_USAGE_SAMPLED_BIT));
  EXPECT_TRUE(device_->CheckFormatProperties(VK_FORMAT_R8G8B8A8_UNORM,
                                             VK_IMAGE_TILING_DRM_FORMAT_MODIFIER_EXT, ~0u));
  // The first argument is a mask of allowed memory types. All bits set leaves the choice to the
  // property flags, while an empty mask allows none and gives -1.
  EXPECT_GE(device_->FindMemoryType(~0u, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT), 0);
  EXPECT_EQ(-1, device_->FindMemoryType(0, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT));
}

TEST_F(VulkanDeviceOnLavapipe, QueueIdOutOfRange) {
  VkSubmitInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  // One id past the end of the queue list and one before its start, so both bounds are checked.
  for (int id : {1, -1}) {
    ulv::aError status = device_->QueueSubmit(info, VK_NULL_HANDLE, id);
    EXPECT_EQ(-10, status.code);
    EXPECT_EQ("invalid queue id", status.message);
  }
}

TEST_F(VulkanDeviceOnLavapipe, CommandBufferLifecycle) {
  auto command = std::make_shared<ulv::VulkanCommandBuffer>(device_);
  // Begin needs the handle that Create makes, and without it reports -11 instead of recording.
  ulv::aError begin = command->Begin();
  EXPECT_EQ(-11, begin.code);
  EXPECT_EQ("!command_buffer_", begin.message);
  ASSERT_TRUE(command->Create().ok());
  VkCommandBuffer first = command->Handle();
  // A second Create succeeds and keeps the existing handle, so repeated calls do not replace the
  // command buffer.
  ASSERT_TRUE(command->Create().ok());
  EXPECT_EQ(first, command->Handle());
  EXPECT_EQ(VK_SUCCESS, command->WaitFence());  // starts signalled
  ASSERT_TRUE(command->Begin().ok());
  command->DispatchForSize(64, 64);  // no pipeline: logged, nothing recorded
  command->PushConstants("abcd", 4, 0);
  EXPECT_EQ(VK_SUCCESS, command->End());
  ASSERT_TRUE(command->Submit(false).ok());
  EXPECT_EQ(VK_SUCCESS, command->WaitFence());
  // The same recording can be submitted again without a new Begin, but only once the first run has
  // finished, hence the wait before it.
  ASSERT_TRUE(command->Submit(true).ok());
}

TEST_F(VulkanDeviceOnLavapipe, WaitAfterAFailedSubmissionReturnsAtOnce) {
  auto command = std::make_shared<ulv::VulkanCommandBuffer>(device_);
  ASSERT_TRUE(command->Create().ok());
  ASSERT_TRUE(command->Begin().ok());
  command->End();
  // Without a queue the submission fails after the fence was reset.
  std::vector<VkQueue> queues;
  // Taking the queue list away makes the submission fail inside the device, after the command
  // buffer has already reset its fence.
  queues.swap(device_->queues_);
  ulv::aError status = command->Submit(false);
  // Restored before the first check, so that no failing assertion can leave the shared device
  // without queues.
  device_->queues_.swap(queues);
  EXPECT_EQ(-10, status.code);
  EXPECT_EQ(VK_ERROR_UNKNOWN, command->WaitFence());  // would otherwise wait for ever
  // The failure does not stick: with the queues back, the same recording is submitted and waited
  // for normally.
  ASSERT_TRUE(command->Submit(true).ok());
  EXPECT_EQ(VK_SUCCESS, command->WaitFence());
}

TEST_F(VulkanDeviceOnLavapipe, RecordersOnACommandBufferNeverCreated) {
  // Create is left out on purpose. The buffer, texture and event below are created properly, so
  // the calls that take them are refused for want of a command buffer and not because of a bad
  // argument.
  auto command = std::make_shared<ulv::VulkanCommandBuffer>(device_);
  auto pipeline = std::make_shared<ulv::VulkanComputePipeline>(device_);
  auto buffer = std::make_shared<ulv::VulkanBuffer>(device_);
  ASSERT_TRUE(buffer->Create(16, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                             VK_DESCRIPTOR_TYPE_STORAGE_BUFFER).ok());
  auto texture = std::make_shared<ulv::VulkanTexture>(device_);
  ASSERT_TRUE(texture->CreateTexture2D(VK_FORMAT_R8G8B8A8_UNORM, 4, 4, VK_IMAGE_USAGE_STORAGE_BIT,
                                       VK_IMAGE_TILING_OPTIMAL, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                                       VK_IMAGE_LAYOUT_UNDEFINED, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                                       false, VK_FORMAT_UNDEFINED).ok());
  auto event = std::make_shared<ulv::VulkanEvent>(device_);
  ASSERT_TRUE(event->Create().ok());
  // Each records nothing and says so in the log.
  command->BindPipeline(pipeline);
  command->PushConstants("abcd", 4, 0);
  command->Dispatch(1, 1);
  command->DispatchForSize(64, 64);
  command->ExecutionBarrier(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
  command->GlobalMemoryBarrier({VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                                VK_ACCESS_MEMORY_WRITE_BIT, VK_ACCESS_MEMORY_READ_BIT});
  command->BufferBarrier(buffer, {VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                                  VK_ACCESS_MEMORY_WRITE_BIT, VK_ACCESS_MEMORY_READ_BIT});
  command->ImageBarrier(texture, {VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                  0, VK_ACCESS_SHADER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                                  VK_IMAGE_LAYOUT_GENERAL});
  command->SetEvent(event, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
  command->ResetEvent(event, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
  command->WaitEvent(event, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
  // End and WaitFence return a plain VkResult and use VK_ERROR_INITIALIZATION_FAILED, while Submit
  // returns an aError with the same -11 as Begin.
  EXPECT_EQ(VK_ERROR_INITIALIZATION_FAILED, command->End());
  EXPECT_EQ(VK_ERROR_INITIALIZATION_FAILED, command->WaitFence());
  EXPECT_EQ(-11, command->Submit(true).code);
}

TEST_F(VulkanDeviceOnLavapipe, CreationsThatCannotBeMadeAreRefused) {
  auto empty = std::make_shared<ulv::VulkanBuffer>(device_);
  ulv::aError status = empty->Create(0, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                                     VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
  EXPECT_EQ(-10, status.code);
  EXPECT_EQ("size == 0", status.message);
  // A refused buffer keeps a null handle, so there is nothing to destroy later.
  EXPECT_EQ(VK_NULL_HANDLE, empty->buffer_);

  // A view in another format: of the same texel size through a mutable-format
  // image (the validation layer sees every view), of another size refused.
  const struct {
    VkFormat format, view;
    int code;
  } views[] = {
      {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UINT, 0},
      {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R32_SFLOAT, 0},
      {VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32_SINT, 0},
      {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, 0},
      {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8_UNORM, -10},
      {VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT, -10},
  };
  for (const auto& v : views) {
    auto texture = std::make_shared<ulv::VulkanTexture>(device_);
    status = texture->CreateTexture2D(v.format, 8, 8, VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_TILING_OPTIMAL,
                                      VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                                      VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, false, v.view);
    EXPECT_EQ(v.code, status.code) << v.format << " viewed as " << v.view;
    // The flag has to agree with the status, so a refused view leaves no texture that claims to be
    // allocated.
    EXPECT_EQ(v.code == 0, texture->allocated_);
  }
}

TEST_F(VulkanDeviceOnLavapipe, SamplerCreation) {
  for (VkBool32 unnormalized : {VK_FALSE, VK_TRUE}) {
    auto sampler = std::make_shared<ulv::VulkanSampler>(device_);
    ASSERT_TRUE(sampler->Create(VK_FILTER_LINEAR, VK_FILTER_LINEAR,
                                VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, unnormalized,
                                VK_DESCRIPTOR_TYPE_SAMPLER).ok());
    EXPECT_NE(VK_NULL_HANDLE, sampler->descriptor_image_info_.sampler);
    // A separate sampler descriptor carries no image, so its view stays null.
    EXPECT_EQ(VK_NULL_HANDLE, sampler->descriptor_image_info_.imageView);
    // VK_DESCRIPTOR_TYPE_SAMPLER has the value 0, so this checks that the type passed to Create
    // was stored.
    EXPECT_EQ(0u, sampler->descriptor_type_);
  }
}

TEST_F(VulkanDeviceOnLavapipe, SelfTestPasses) {
  EXPECT_TRUE(ulv::vulkan_feature::VulkanTest().ok());
}

// A self-test whose wait runs out keeps its objects while the GPU may still
// use them (the validation layer reports any destroyed in use).
TEST_F(VulkanDeviceOnLavapipe, TimedOutSelfTestKeepsItsObjectsUntilIdle) {
  int timeouts = 0;
  // A wait of 0 ns times out only if the GPU is still busy at that moment, which is a race. Up to
  // 20 tries are made, and the loop stops at the first timeout.
  for (int i = 0; i < 20 && timeouts == 0; ++i) {
    ulv::aError status = ulv::vulkan_feature::VulkanTestWithin(0);
    if (!status.ok()) {
      EXPECT_EQ("WaitFence() != VK_SUCCESS", status.message);
      ++timeouts;
    }
  }
  if (timeouts == 0) GTEST_SKIP() << "the GPU never outran a wait of 0 ns";
  // The test's own reference goes first, so that it does not keep the device alive through
  // ReleaseVulkan. Objects destroyed while still in use would then show up as validation messages.
  device_.reset();
  ulv::vulkan_feature::ReleaseVulkan();
  EXPECT_EQ("", ulv_test::ValidationMessages());
}

}  // namespace
