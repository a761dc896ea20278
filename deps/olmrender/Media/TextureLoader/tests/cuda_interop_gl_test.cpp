// The CUDA NV12 loader's GPU path, run on Mesa under an NVIDIA vendor
// string (Mesa's force_gl_vendor option) over the fake CUDA driver and a
// fake interop runtime whose "device" memory is host memory: registration,
// the per-plane copies, their failures, and the CUDA context around each call.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Base/ColorFormat.h"
#include "Gfx/private/gl/gl.h"
#include "Media/TextureFrame.h"
#include "Media/TextureLoader/CudaNV12TextureLoader.h"
#include "Media/TextureLoader/RgbTextureLoader.h"
#include "Util/cuda_functions.h"
#include "editor2/MediaSample.h"
#include "frame_fixture.h"
#include "gl_fixture.h"

extern "C" {
#include <libavutil/hwcontext_cuda.h>
#include <libavutil/pixdesc.h>
}

namespace olmrender {
namespace {

// Before any GL context exists: Mesa reads its options when the first opens.
const int kForceVendor = setenv("force_gl_vendor", "NVIDIA Corporation", 1);

// The fake libraries' own entry points, from the instances the loader binds.
struct Fakes {
  // Opening a library that is already loaded returns the same instance, so these functions see the
  // state changed by the loader's calls. That holds while SetUp gives the loader the same two
  // paths.
  Fakes() {
    driver = dlopen(FAKE_CUDA_DRIVER, RTLD_NOW);
    runtime = dlopen(FAKE_CUDA_INTEROP_RUNTIME, RTLD_NOW);
    // dlsym returns an untyped pointer: the signatures written in these casts must match the fake
    // libraries by hand, as the compiler cannot check them.
    reset = reinterpret_cast<void (*)()>(dlsym(runtime, "fake_interop_reset"));
    fail = reinterpret_cast<void (*)(const char*, int)>(dlsym(runtime, "fake_interop_fail"));
    calls = reinterpret_cast<int (*)(const char*)>(dlsym(runtime, "fake_interop_calls"));
    contextOf = reinterpret_cast<void* (*)(const char*)>(dlsym(runtime, "fake_interop_context"));
    live = reinterpret_cast<int (*)()>(dlsym(runtime, "fake_interop_live_resources"));
    mapped = reinterpret_cast<int (*)()>(dlsym(runtime, "fake_interop_mapped"));
    copy = reinterpret_cast<const unsigned char* (*)(int, size_t*, size_t*, size_t*, int*, unsigned*)>(
        dlsym(runtime, "fake_interop_copy"));
    getCurrent = reinterpret_cast<int (*)(void**)>(dlsym(driver, "cuCtxGetCurrent"));
    // The exported name carries the _v2 suffix. The CUDA header adds it by macro, which does not
    // reach into a string.
    push = reinterpret_cast<int (*)(void*)>(dlsym(driver, "cuCtxPushCurrent_v2"));
    pop = reinterpret_cast<int (*)(void**)>(dlsym(driver, "cuCtxPopCurrent_v2"));
  }
  void* Current() const {
    // Stays null when the driver reports no current context.
    void* context = nullptr;
    getCurrent(&context);
    return context;
  }

  void* driver;
  void* runtime;
  void (*reset)();
  // Takes the name of a runtime call and the error code it is to return.
  void (*fail)(const char*, int);
  int (*calls)(const char*);
  void* (*contextOf)(const char*);
  int (*live)();
  int (*mapped)();
  // Takes the index of a recorded copy and returns its bytes; the out parameters receive source
  // pitch, row width in bytes, row count, copy kind and the GL texture name.
  const unsigned char* (*copy)(int, size_t*, size_t*, size_t*, int*, unsigned*);
  int (*getCurrent)(void**);
  int (*push)(void*);
  int (*pop)(void**);
};

// Just the addresses of these two serve as context handles. Being distinct, they show whether a
// call ran under the decoder's context or the thread's own.
int g_frameContext;  // its address is the decoder's CUDA context
int g_threadContext;  // what the calling thread has current

// A CUDA frame whose planes are those of a software picture.
std::shared_ptr<cvn::MediaSample> CudaSample(AVPixelFormat swFormat, int width, int height,
                                             std::shared_ptr<AVFrame>* picture) {
  *picture = loader_test::MakePicture(swFormat, width, height, loader_test::Lines::kAligned64);
  // The hardware frame borrows its plane pointers from `*picture`, so the caller must keep that
  // picture alive while the sample is loaded.
  std::shared_ptr<AVFrame> frame =
      loader_test::MakeHardwareFrame(AV_HWDEVICE_TYPE_CUDA, AV_PIX_FMT_CUDA, swFormat, width, height);
  // FFmpeg keeps the CUDA context in the device context behind the frames context. The tests
  // expect the loader's runtime calls to run under this one.
  auto* frames = reinterpret_cast<AVHWFramesContext*>(frame->hw_frames_ctx->data);
  static_cast<AVCUDADeviceContext*>(frames->device_ctx->hwctx)->cuda_ctx =
      reinterpret_cast<CUcontext>(&g_frameContext);
  // Two planes are enough for NV12 and P010. The planar formats are used just to ask CanLoad.
  for (int p = 0; p < 2; ++p) {
    frame->data[p] = (*picture)->data[p];
    frame->linesize[p] = (*picture)->linesize[p];
  }
  // BT.709 is what makes the expected colour space 1, and the 90 degrees below come back as the
  // texture frame's rotation.
  frame->colorspace = AVCOL_SPC_BT709;
  return loader_test::MakeSample(frame, 90.0);
}

class CudaInteropTest : public kestrel_test::GfxTest {
 protected:
  void SetUp() override {
    // The library names have to be in place before the loader is built, because its constructor
    // binds the function tables.
    SetCudaLibraryNamesForTesting(FAKE_CUDA_DRIVER, FAKE_CUDA_INTEROP_RUNTIME);
    GfxTest::SetUp();
    loader = std::make_unique<CudaNV12TextureLoader>(env->appContext, false);
    // Clears what building the loader may have recorded. The thread's context is pushed last, so
    // it is the one current when the test body starts.
    fakes.reset();
    fakes.push(&g_threadContext);
  }
  void TearDown() override {
    // Catches a push without its pop, or the reverse, anywhere in the test body.
    EXPECT_EQ(fakes.Current(), &g_threadContext) << "the thread's context is as it was";
    fakes.pop(nullptr);
    // The loader was built on the fixture's app context, so it goes before the base fixture is
    // torn down.
    loader.reset();
    GfxTest::TearDown();
  }

  Fakes fakes;
  std::unique_ptr<CudaNV12TextureLoader> loader;
};

TEST_F(CudaInteropTest, PlanesAreCopiedIntoTheRegisteredTextures) {
  struct Case {
    AVPixelFormat format;
    int width, height;
    unsigned colorFormat;
    GLint lumaFormat, chromaFormat;
    // Bytes per sample: 1 for NV12, 2 for P010.
    size_t bytes;
  };
  // The odd size shows the rounding: 1921x1081 has chroma of 960x540.
  const Case cases[] = {{AV_PIX_FMT_NV12, 1921, 1081, NV12, GL_R8, GL_RG8, 1},
                        {AV_PIX_FMT_P010LE, 64, 48, P010, GL_R16, GL_RG16, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(av_get_pix_fmt_name(c.format));
    // Restarts the call counts, so that the two registrations expected below belong to this case.
    fakes.reset();
    std::shared_ptr<AVFrame> picture;
    const auto sample = CudaSample(c.format, c.width, c.height, &picture);
    ASSERT_TRUE(loader->CanLoad(sample));
    {
      // Declared in an inner block so that the texture frame is gone before the live resources are
      // counted.
      const auto frame = loader->CreateTextureFrame(sample);
      ASSERT_NE(frame, nullptr);
      EXPECT_TRUE(frame->IsCudaRegistered());
      EXPECT_EQ(frame->GetColorFormat(), c.colorFormat);
      EXPECT_EQ(frame->GetColorSpace(), 1);
      EXPECT_FALSE(frame->IsLowBitsPacked());
      EXPECT_EQ(fakes.calls("cudaGraphicsGLRegisterImage"), 2);
      // Registration must happen under the decoder's context, and the thread's own must be current
      // again once the call returns.
      EXPECT_EQ(fakes.contextOf("cudaGraphicsGLRegisterImage"), &g_frameContext);
      EXPECT_EQ(fakes.Current(), &g_threadContext);
      const auto& planes = frame->GetNativeTextures();
      ASSERT_EQ(planes.size(), 2u);
      const loader_test::TextureLevel luma = loader_test::QueryTexture(planes[0]->GetNativeId());
      const loader_test::TextureLevel chroma = loader_test::QueryTexture(planes[1]->GetNativeId());
      EXPECT_EQ(luma.width, c.width);
      EXPECT_EQ(luma.internalFormat, c.lumaFormat);
      EXPECT_EQ(chroma.width, c.width / 2);
      EXPECT_EQ(chroma.height, c.height / 2);
      EXPECT_EQ(chroma.internalFormat, c.chromaFormat);
      ASSERT_TRUE(loader->IsCompatible(frame, sample));

      // Taken just before the load, so the comparison does not depend on how many references exist
      // already.
      const long holders = sample.use_count();
      ASSERT_TRUE(loader->LoadFrame(sample, frame));
      EXPECT_EQ(sample.use_count(), holders + 1) << "the frame keeps the decoder's frame alive";
      EXPECT_EQ(frame->GetRotation(), 90.0f);
      // Zero means that whatever the load mapped has been unmapped again.
      EXPECT_EQ(fakes.mapped(), 0);
      EXPECT_EQ(fakes.contextOf("cudaMemcpy2DToArray"), &g_frameContext);
      EXPECT_EQ(fakes.contextOf("cudaGraphicsUnmapResources"), &g_frameContext);
      // For 1921x1081 NV12 the rows are 1921 and 960 * 2 = 1920 bytes, over 1081 and 540 rows. For
      // 64x48 P010 they are 128 and 32 * 2 * 2 = 128 bytes, over 48 and 24 rows.
      const size_t rowBytes[2] = {c.width * c.bytes, (c.width / 2) * 2 * c.bytes};
      const size_t rows[2] = {static_cast<size_t>(c.height), static_cast<size_t>(c.height / 2)};
      for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        size_t spitch = 0, width = 0, height = 0;
        int kind = 0;
        unsigned image = 0;
        // Copies are looked up in the order made, so luma is expected first and chroma second.
        const unsigned char* copied = fakes.copy(p, &spitch, &width, &height, &kind, &image);
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(image, planes[static_cast<size_t>(p)]->GetNativeId());
        EXPECT_EQ(spitch, static_cast<size_t>(picture->linesize[p]));
        EXPECT_EQ(width, rowBytes[p]);
        EXPECT_EQ(height, rows[p]);
        EXPECT_EQ(kind, cudaMemcpyDeviceToDevice);
        // The recorded bytes are compared as contiguous rows without padding, although the source
        // pitch is that of a 64-byte aligned picture.
        EXPECT_TRUE(std::vector<uint8_t>(copied, copied + width * height) ==
                    loader_test::PlaneRows(*picture, p, static_cast<int>(rowBytes[p]), static_cast<int>(rows[p])));
      }
    }
    EXPECT_EQ(fakes.live(), 0) << "the planes unregister with the frame";
    EXPECT_EQ(fakes.contextOf("cudaGraphicsUnregisterResource"), &g_frameContext);
  }
}

TEST_F(CudaInteropTest, OnlyNv12LayoutsInCudaMemoryAreTaken) {
  struct Case {
    AVPixelFormat swFormat;
    bool taken;
  };
  // The last two are three-plane formats, which Yuv420pTextureLoader accepts from CUDA memory by
  // downloading them.
  const Case cases[] = {{AV_PIX_FMT_NV12, true},
                        {AV_PIX_FMT_P010LE, true},
                        {AV_PIX_FMT_YUV420P, false},
                        {AV_PIX_FMT_YUV444P10LE, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(av_get_pix_fmt_name(c.swFormat));
    std::shared_ptr<AVFrame> picture;
    EXPECT_EQ(loader->CanLoad(CudaSample(c.swFormat, 64, 48, &picture)), c.taken);
  }
  // Software frames stay with the other loaders.
  EXPECT_FALSE(loader->CanLoad(
      loader_test::MakeSample(loader_test::MakePicture(AV_PIX_FMT_NV12, 64, 48, loader_test::Lines::kTight))));
}

TEST_F(CudaInteropTest, AFailedCallIsLoggedAndUndone) {
  std::shared_ptr<AVFrame> picture;
  const auto sample = CudaSample(AV_PIX_FMT_NV12, 64, 48, &picture);
  const auto frame = loader->CreateTextureFrame(sample);
  ASSERT_NE(frame, nullptr);
  struct Case {
    const char* call;
    int unmaps;  // how many resources the loader unmaps afterwards
  };
  // The counts follow how far the load got. A failed map leaves nothing to unmap, a failed array
  // lookup leaves the first plane, and a failed copy leaves both, since both planes are mapped
  // before copying starts.
  const Case cases[] = {{"cudaGraphicsMapResources", 0},
                        {"cudaGraphicsSubResourceGetMappedArray", 1},
                        {"cudaMemcpy2DToArray", 2},
                        {"cudaGraphicsUnmapResources", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // One texture frame serves the four cases, so the failure injected for the previous case and
    // its counts have to be cleared first.
    fakes.reset();
    fakes.fail(c.call, 999);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(loader->LoadFrame(sample, frame));
    // The log line has to carry both the name of the failed call and the code it returned.
    EXPECT_NE(testing::internal::GetCapturedStdout().find(std::string(c.call) + " failed 999"), std::string::npos);
    EXPECT_EQ(fakes.calls("cudaGraphicsUnmapResources"), c.unmaps);
    // When unmapping itself fails, the fake's mapped count says nothing about the loader. The
    // count of 2 above still shows that one failure does not stop the second attempt.
    if (std::string(c.call) != "cudaGraphicsUnmapResources") EXPECT_EQ(fakes.mapped(), 0);
    EXPECT_EQ(fakes.Current(), &g_threadContext);
  }
}

TEST_F(CudaInteropTest, AFailedRegistrationLeavesNoTextureFrame) {
  std::shared_ptr<AVFrame> picture;
  const auto sample = CudaSample(AV_PIX_FMT_NV12, 64, 48, &picture);
  fakes.fail("cudaGraphicsGLRegisterImage", 999);
  testing::internal::CaptureStdout();
  EXPECT_EQ(loader->CreateTextureFrame(sample), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("cudaGraphicsGLRegisterImage failed 999"), std::string::npos);
  // No registration may outlive the failed creation, as there is no texture frame to release it
  // later.
  EXPECT_EQ(fakes.live(), 0);
  EXPECT_EQ(fakes.Current(), &g_threadContext);
}

using CudaInteropDeathTest = CudaInteropTest;

// GoogleTest runs suites whose names end in DeathTest ahead of the others. The fatal check fires
// in a child process, so the context stack here stays balanced for TearDown.
TEST_F(CudaInteropDeathTest, OnlyTwoPlaneFramesAreLoaded) {
  std::shared_ptr<AVFrame> picture;
  const auto sample = CudaSample(AV_PIX_FMT_NV12, 64, 48, &picture);
  // The RGB loader serves as a source of a texture frame with one plane, which gives the 1 in the
  // expected message.
  RgbTextureLoader rgb(env->appContext, false);
  const auto onePlane =
      rgb.CreateTextureFrame(loader_test::MakeSample(loader_test::MakePicture(AV_PIX_FMT_RGB24, 64, 48,
                                                                               loader_test::Lines::kTight)));
  EXPECT_DEATH(loader->LoadFrame(sample, onePlane), R"(Check failed \(CHECK_EQ\(texs.size\(\) , 2\)\) .* \(1 , 2\))");
}

}  // namespace
}  // namespace olmrender
