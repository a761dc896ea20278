// The shared-texture registry of textures in memory exported for OpenGL.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "vulkan_layer/vulkan_feature.h"
#include "vulkan_layer/vulkan_gl_shared_texture.h"
#include "vulkan_test_support.h"

namespace {

using ulv::VulkanGlSharedTexture;
using SharedTextureOnLavapipe = ulv_test::VulkanDeviceTest;

// The registry handle is itself a descriptor number. F_GETFD changes nothing and fails once the
// number is closed.
bool FdOpen(uint64_t fd) { return ::fcntl(static_cast<int>(fd), F_GETFD) != -1; }

TEST_F(SharedTextureOnLavapipe, Registry) {
  uint64_t handle = 0;
  int32_t external = 7;
  // Format codes 0 and 3 map to no Vulkan format; the error message is the text of the failed
  // condition.
  for (int code : {0, 3}) {
    ulv::aError status = VulkanGlSharedTexture::Create(64, 64, code, VK_IMAGE_USAGE_SAMPLED_BIT, &handle, &external);
    EXPECT_EQ(-10, status.code);
    EXPECT_EQ("VK_FORMAT_UNDEFINED == vk_fmt", status.message);
  }
  // A refused creation leaves the output as it was; a successful one, below, writes 0.
  EXPECT_EQ(7, external);
  // The third row sets both usage bits and shows that storage wins over sampled.
  const struct {
    int usage;
    VkDescriptorType type;
  } usages[] = {{VK_IMAGE_USAGE_SAMPLED_BIT, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE},
                {VK_IMAGE_USAGE_STORAGE_BIT, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE},
                {VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE}};
  for (const auto& u : usages) {
    ASSERT_TRUE(VulkanGlSharedTexture::Create(32, 16, 2, u.usage, &handle, &external).ok());
    EXPECT_EQ(0, external);
    EXPECT_TRUE(FdOpen(handle));
    // Width and height 0 leave the size unchecked, while nonzero values must match exactly, as the
    // lookups with 31 and 17 show.
    auto texture = VulkanGlSharedTexture::GetTexture(handle, 0, 0, 2, u.usage);
    ASSERT_TRUE(texture);
    EXPECT_EQ(u.type, texture->descriptor_type_);
    EXPECT_EQ(VK_IMAGE_TILING_OPTIMAL, texture->tiling_);
    // 32 * 16 * 4 = 2048 bytes is the lower bound only, as the driver may pad the allocation.
    EXPECT_GE(texture->allocation_size_, 32u * 16u * 4u);
    EXPECT_TRUE(VulkanGlSharedTexture::GetTexture(handle, 32, 16, 2, u.usage));
    EXPECT_FALSE(VulkanGlSharedTexture::GetTexture(handle, 31, 16, 2, u.usage));
    EXPECT_FALSE(VulkanGlSharedTexture::GetTexture(handle, 32, 17, 2, u.usage));
    EXPECT_FALSE(VulkanGlSharedTexture::GetTexture(handle, 32, 16, 1, u.usage));
    EXPECT_FALSE(VulkanGlSharedTexture::GetTexture(handle, 32, 16, 2, 0));
    // Without this reset the local reference would keep the texture alive after Remove, and its
    // descriptor would still be open.
    texture.reset();
    VulkanGlSharedTexture::Remove(handle);
    EXPECT_FALSE(VulkanGlSharedTexture::GetTexture(handle, 0, 0, 2, u.usage));
    EXPECT_FALSE(FdOpen(handle));  // the last holder closed the descriptor
  }
  // Tiling is chosen from the device name: linear for this AMD name, optimal for llvmpipe.
  EXPECT_EQ(VK_IMAGE_TILING_LINEAR, VulkanGlSharedTexture::TilingFor("AMD Radeon"));
  EXPECT_EQ(VK_IMAGE_TILING_OPTIMAL, VulkanGlSharedTexture::TilingFor("llvmpipe"));
  ulv_test::OfferSemaphoreExport();
  // Handles are descriptor numbers and therefore small, so 1073741824 stands for one that was
  // never registered.
  ulv::aError missing = ulv::vulkan_feature::CheckVulkanGlShareStep1(1u << 30, 1u << 30);
  EXPECT_EQ("!src_tex", missing.message);
}

}  // namespace
