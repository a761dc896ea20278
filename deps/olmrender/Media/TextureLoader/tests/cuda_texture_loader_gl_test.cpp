// The CUDA NV12 loader where it can run here: its tables bound once from the
// fake CUDA libraries, Mesa's vendor turning it off, and its plane texture
// unregistering under its own context.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Gfx/private/gl/gl.h"
#include "Media/TextureFrame.h"
#include "Media/TextureLoader/CudaNV12TextureLoader.h"
#include "Media/TextureLoader/CudaResBackendTex.h"
#include "Media/TextureLoader/Nv12TextureLoader.h"
#include "Util/cuda_functions.h"
#include "frame_fixture.h"
#include "gl_fixture.h"

extern "C" {
// Tells whether a name still denotes a texture object, which is how the last test sees the
// deletion.
GLAPI GLboolean APIENTRY glIsTexture(GLuint texture);
}

namespace olmrender {
namespace {

TEST(IsNvidiaVendorTest, APrefixInAnyCase) {
  struct Case {
    const char* vendor;
    bool nvidia;
  };
  // The match starts at the first character without trimming, so a leading space fails, and NVIDI
  // is one letter short. Null has to be accepted because glGetString returns it on an error.
  const Case cases[] = {{"NVIDIA Corporation", true}, {"nvidia", true},       {"NvIdIa corp", true},
                        {"Mesa/X.org", false},        {"NVIDI", false},       {" NVIDIA", false},
                        {"", false},                  {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vendor != nullptr ? c.vendor : "null");
    EXPECT_EQ(IsNvidiaVendor(c.vendor), c.nvidia);
  }
}

class CudaTextureLoaderTest : public kestrel_test::GfxTest {
 protected:
  void SetUp() override {
    // Must come before the first loader of the process: the tables are bound once, from whatever
    // names are set then.
    SetCudaLibraryNamesForTesting(FAKE_CUDA_DRIVER, FAKE_CUDA_RUNTIME);
    GfxTest::SetUp();
  }
};

TEST_F(CudaTextureLoaderTest, OnAnotherVendorTheLoaderTakesNothing) {
  const auto cudaSample = loader_test::MakeSample(loader_test::MakeHardwareFrame(
      AV_HWDEVICE_TYPE_CUDA, AV_PIX_FMT_CUDA, AV_PIX_FMT_NV12, 64, 48));
  // The capture spans both constructors, so the log shows what happens once and what happens for
  // each loader. It needs this process to have built no CUDA loader before.
  testing::internal::CaptureStdout();
  auto loader = std::make_unique<CudaNV12TextureLoader>(env->appContext, false);
  auto second = std::make_unique<CudaNV12TextureLoader>(env->appContext, false);
  const std::string log = testing::internal::GetCapturedStdout();
  // The tables are bound once per process, with the first loader.
  EXPECT_NE(log.find("load cuda result: 0"), std::string::npos) << log;
  EXPECT_NE(log.find("load cuda runtime result: 0"), std::string::npos) << log;
  // First and last match coincide, so the line was logged exactly once.
  EXPECT_EQ(log.find("load cuda result"), log.rfind("load cuda result")) << log;
  // Read from the running GL, so the expected message follows whichever Mesa driver is in use. The
  // test does need a vendor other than NVIDIA.
  const std::string vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
  const std::string disabled = "current opengl vendor is: " + vendor + ", not NVIDIA, cuda texture loader disabled";
  ASSERT_NE(log.find(disabled), std::string::npos) << log;
  EXPECT_NE(log.find(disabled, log.find(disabled) + 1), std::string::npos) << "each loader decides";

  EXPECT_FALSE(loader->CanLoad(cudaSample));
  EXPECT_EQ(loader->CreateTextureFrame(cudaSample), nullptr);
  // The NV12 loader downloads what the CUDA loader declines.
  Nv12TextureLoader nv12(env->appContext, false);
  EXPECT_TRUE(nv12.CanLoad(cudaSample));
  const auto frame = nv12.CreateTextureFrame(cudaSample);
  ASSERT_NE(frame, nullptr);
  // Compatibility is still answered for a disabled loader, so LoadFrame has to refuse on its own,
  // and it must do so without registering the planes.
  EXPECT_TRUE(loader->IsCompatible(frame, cudaSample));
  EXPECT_FALSE(loader->LoadFrame(cudaSample, frame));
  EXPECT_FALSE(frame->IsCudaRegistered());
}

// What the plane's destructor hands the runtime: the resource, and the
// context current at that moment.
struct Unregistered {
  CudaDriverFunctions* driver = nullptr;
  cudaGraphicsResource_t resource = nullptr;
  CUcontext context = nullptr;
  int calls = 0;
};
// Global because the function table holds plain function pointers, which leave no way to pass the
// recorder its state.
Unregistered g_unregistered;

cudaError_t RecordUnregister(cudaGraphicsResource_t resource) {
  g_unregistered.resource = resource;
  // The context is read during the call, since the destructor has restored the previous one by the
  // time the test can look.
  g_unregistered.driver->cuCtxGetCurrent(&g_unregistered.context);
  ++g_unregistered.calls;
  return cudaSuccess;
}

TEST_F(CudaTextureLoaderTest, APlaneTextureUnregistersUnderItsContextAndDeletesItsTexture) {
  CudaDriverFunctions* driver = nullptr;
  CudaRuntimeFunctions* runtime = nullptr;
  ASSERT_EQ(LoadCudaDriverFunctions(&driver), 0);
  ASSERT_EQ(LoadCudaRuntimeFunctions(&runtime), 0);
  // Only the copy gets the recorder, so the shared table keeps its own entry. The copy must
  // outlive the planes that point to it.
  CudaRuntimeFunctions recording = *runtime;
  recording.cudaGraphicsUnregisterResource = &RecordUnregister;
  // Sets the driver and returns the remaining members to null and 0.
  g_unregistered = Unregistered{driver};
  CUcontext own = nullptr, registering = nullptr, current = nullptr;
  // Creating a context also makes it current. The first is popped at once and the second kept, so
  // the destructor has to switch from `own` to `registering` and back.
  ASSERT_EQ(driver->cuCtxCreate_v2(&registering, 0, 0), CUDA_SUCCESS);
  driver->cuCtxPopCurrent_v2(nullptr);
  ASSERT_EQ(driver->cuCtxCreate_v2(&own, 0, 0), CUDA_SUCCESS);  // stays current

  // The call counter is not reset between the two rounds: the registered plane raises it to 1, and
  // the plane without a resource must leave it there.
  for (bool registered : {true, false}) {
    SCOPED_TRACE(registered ? "registered" : "no resource");
    GLuint name = 0;
    glGenTextures(1, &name);
    // A generated name becomes a texture object when first bound. Without this, glIsTexture would
    // be false below even if nothing had been deleted.
    glBindTexture(GL_TEXTURE_2D, name);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Its address stands in as the resource handle; the recorder stores the handle and does not
    // follow it.
    int resource = 0;
    {
      CudaResBackendTex plane(name, STex::kTexture2D,
                              registered ? reinterpret_cast<cudaGraphicsResource_t>(&resource) : nullptr,
                              registering, driver, &recording);
      EXPECT_EQ(plane.GetContext(), registering);
      // Ownership is what entitles the plane to delete the GL texture at the end of this block.
      EXPECT_EQ(plane.GetOwnership(), STex::kOwned);
    }
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_EQ(g_unregistered.calls, 1);  // only the registered plane
    if (registered) {
      EXPECT_EQ(g_unregistered.resource, reinterpret_cast<cudaGraphicsResource_t>(&resource));
      EXPECT_EQ(g_unregistered.context, registering);
    }
    driver->cuCtxGetCurrent(&current);
    EXPECT_EQ(current, own);  // pushed and popped in balance
  }
  // Takes `own` off the stack while the driver table is still there to call through; the tables
  // are released after it.
  driver->cuCtxPopCurrent_v2(nullptr);
  FreeCudaFunctions(&driver);
  FreeCudaFunctions(&runtime);
}

}  // namespace
}  // namespace olmrender
