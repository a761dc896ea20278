// The Vulkan-OpenGL share check end to end on lavapipe and llvmpipe: OpenGL
// imports the memory of two shared textures, writes a pattern into the source,
// Vulkan copies it into the destination, OpenGL reads the destination back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <cstring>
#include <vector>

#include <GL/gl.h>
#include <GL/glext.h>

#include "support/xvfb_display.h"
#include "vulkan_layer/vulkan_feature.h"
#include "vulkan_layer/vulkan_gl_shared_texture.h"
#include "vulkan_test_support.h"

namespace {

using ulv::VulkanGlSharedTexture;
using GetTexImage = void (*)(GLenum, GLint, GLenum, GLenum, void*);

// Holds a Vulkan device from the base class and a current OpenGL context side by side. Shared()
// records the texture names, memory objects and registry handles it makes in the three lists at
// the end of the class, and TearDown releases them from there, so a case that stops half way still
// gives them back.
class GlShareCheck : public ulv_test::VulkanDeviceTest {
 protected:
  void SetUp() override {
    ulv_test::VulkanDeviceTest::SetUp();
    ulv_test::OfferSemaphoreExport();
    surface_.create();
    ASSERT_TRUE(context_.create());
    // The extension query and the function lookups below need a current context, so this comes
    // before them.
    ASSERT_TRUE(context_.makeCurrent(&surface_));
    ASSERT_TRUE(context_.hasExtension("GL_EXT_memory_object_fd")) << "OpenGL cannot import memory";
    gl_ = context_.functions();
    create_memory_ = Proc<PFNGLCREATEMEMORYOBJECTSEXTPROC>("glCreateMemoryObjectsEXT");
    import_fd_ = Proc<PFNGLIMPORTMEMORYFDEXTPROC>("glImportMemoryFdEXT");
    storage_ = Proc<PFNGLTEXSTORAGEMEM2DEXTPROC>("glTexStorageMem2DEXT");
    delete_memory_ = Proc<PFNGLDELETEMEMORYOBJECTSEXTPROC>("glDeleteMemoryObjectsEXT");
    // QOpenGLFunctions covers only the OpenGL ES 2.0 set, which has no glGetTexImage, so it is
    // looked up by name like the extension entries.
    get_image_ = Proc<GetTexImage>("glGetTexImage");
    ASSERT_TRUE(create_memory_ && import_fd_ && storage_ && delete_memory_ && get_image_);
  }
  void TearDown() override {
    // OpenGL objects go first, while their context is still current. The registry entries go
    // before the base class releases the device and expects an empty validation log.
    for (GLuint t : textures_) gl_->glDeleteTextures(1, &t);
    for (GLuint m : memories_) delete_memory_(1, &m);
    context_.doneCurrent();
    for (uint64_t handle : handles_) VulkanGlSharedTexture::Remove(handle);
    ulv_test::VulkanDeviceTest::TearDown();
  }

  // An entry that cannot be found comes back null; the assertion at the end of SetUp turns that
  // into a failure before a case calls it.
  template <typename F>
  F Proc(const char* name) {
    return reinterpret_cast<F>(context_.getProcAddress(name));
  }

  // A shared RGBA8 texture, imported into OpenGL; its texture name.
  GLuint Shared(int width, int height, int usage, uint64_t* handle) {
    int32_t external = -1;
    ulv::aError status = VulkanGlSharedTexture::Create(width, height, 2, usage, handle, &external);
    EXPECT_TRUE(status.ok()) << status.message;
    // ASSERT_ macros need a void function, so failure is reported with EXPECT_ and name 0, which
    // glGenTextures never hands out. The caller tests for it.
    if (!status.ok()) return 0;
    handles_.push_back(*handle);
    // The lookup repeats the size, format code and usage of the creation, since a mismatch yields
    // no texture. It is needed for the real allocation size, which may exceed width * height * 4.
    auto texture = VulkanGlSharedTexture::GetTexture(*handle, width, height, 2, usage);
    GLuint memory = 0;
    create_memory_(1, &memory);
    memories_.push_back(memory);
    // OpenGL takes the descriptor it imports; the registry keeps its own.
    import_fd_(memory, texture->allocation_size_, GL_HANDLE_TYPE_OPAQUE_FD_EXT,
               ::dup(static_cast<int>(*handle)));
    GLuint name = 0;
    gl_->glGenTextures(1, &name);
    textures_.push_back(name);
    gl_->glBindTexture(GL_TEXTURE_2D, name);
    // Tiling has to be set before the storage call and must agree with the tiling of the Vulkan
    // image, or the two sides would read the same bytes as different pixels.
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_TILING_EXT, GL_OPTIMAL_TILING_EXT);
    storage_(GL_TEXTURE_2D, 1, GL_RGBA8, width, height, memory, 0);
    EXPECT_EQ(GLenum(GL_NO_ERROR), gl_->glGetError());
    return name;
  }

  QOffscreenSurface surface_;
  QOpenGLContext context_;
  QOpenGLFunctions* gl_ = nullptr;
  PFNGLCREATEMEMORYOBJECTSEXTPROC create_memory_ = nullptr;
  PFNGLIMPORTMEMORYFDEXTPROC import_fd_ = nullptr;
  PFNGLTEXSTORAGEMEM2DEXTPROC storage_ = nullptr;
  PFNGLDELETEMEMORYOBJECTSEXTPROC delete_memory_ = nullptr;
  GetTexImage get_image_ = nullptr;
  std::vector<GLuint> textures_, memories_;
  std::vector<uint64_t> handles_;
};

TEST_F(GlShareCheck, PassesOnAWorkingShare) {
  ASSERT_TRUE(ulv::vulkan_feature::VulkanSupportGlShare());
  const int width = 80, height = 48;
  uint64_t src = 0, dst = 0;
  // Usage decides the descriptor type: the source gets a sampled image, the destination a storage
  // image.
  const GLuint src_name = Shared(width, height, VK_IMAGE_USAGE_SAMPLED_BIT, &src);
  const GLuint dst_name = Shared(width, height, VK_IMAGE_USAGE_STORAGE_BIT, &dst);
  ASSERT_TRUE(src_name != 0 && dst_name != 0);

  std::vector<uint8_t> pattern(width * height * 4);
  // A row is 80 * 4 = 320 bytes, and 320 * 7 is 192 modulo 256, so i * 7 alone would repeat every
  // four rows. Adding the row number makes the step 193: rows 0, 1 and 4 start with 0, 193 and 4,
  // and a copy shifted by whole rows shows.
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7 + i / 320);
  gl_->glBindTexture(GL_TEXTURE_2D, src_name);
  gl_->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl_->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pattern.data());
  // No semaphore orders the two APIs here, so the OpenGL write must be complete before Vulkan
  // reads the memory.
  gl_->glFinish();

  ulv::aError status = ulv::vulkan_feature::CheckVulkanGlShareStep1(src, dst);
  ASSERT_TRUE(status.ok()) << status.message;

  std::vector<uint8_t> readback(pattern.size(), 0);
  gl_->glBindTexture(GL_TEXTURE_2D, dst_name);
  gl_->glPixelStorei(GL_PACK_ALIGNMENT, 1);
  get_image_(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, readback.data());
  ASSERT_EQ(GLenum(GL_NO_ERROR), gl_->glGetError());
  size_t differing = 0;
  // Counting instead of stopping at the first mismatch tells a few wrong pixels from a copy that
  // never happened.
  for (size_t i = 0; i < pattern.size(); ++i) differing += pattern[i] != readback[i];
  EXPECT_EQ(0u, differing) << "of " << pattern.size() << " bytes";
  EXPECT_TRUE(ulv::vulkan_feature::CheckVulkanGlShareStep2(pattern.data(), readback.data(),
                                                           static_cast<int32_t>(pattern.size())));
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i)
    if (std::strstr(argv[i], "gtest_list_tests")) return RUN_ALL_TESTS();
  // Declared before the application object, so it is destroyed after it and the display outlasts
  // its client.
  salvora_test::XvfbDisplay display;
  if (!display.ok()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
