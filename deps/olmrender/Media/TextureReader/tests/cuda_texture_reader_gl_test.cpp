// The CUDA reader's decisions on llvmpipe: under Mesa's own vendor it
// refuses at once; under an NVIDIA vendor string (Mesa's force_gl_vendor)
// over the fake CUDA driver and runtime it refuses without a context and at
// the compute-capability query, which the fake runtime fails. Each time the
// reader factory ends with the engine reader.
#include <gtest/gtest.h>

#include <cstdlib>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "Media/TextureReader/CudaTextureReader.h"
#include "Media/TextureReader/KestrelTextureReader.h"
#include "Renderer/texture_reader_factory.h"
#include "Util/cuda_functions.h"
#include "gl_fixture.h"

namespace olmrender {
namespace {

const bool kNvidia = std::getenv("SALVORA_TEST_NVIDIA_VENDOR") != nullptr &&
                     setenv("force_gl_vendor", "NVIDIA Corporation", 1) == 0;

class CudaReaderTest : public kestrel_test::GfxTest {
 protected:
  void SetUp() override {
    SetCudaLibraryNamesForTesting(FAKE_CUDA_DRIVER, FAKE_CUDA_RUNTIME);
    GfxTest::SetUp();
  }
  std::unique_ptr<TextureReader> FromFactory(void* context) {
    TextureReaderSettings settings;
    settings.appContext = env->appContext;
    settings.width = 64;
    settings.height = 32;
    settings.hwContext = context;
    return CreateTextureReader(settings);
  }
};

TEST_F(CudaReaderTest, RefusesAndTheFactoryFallsBackToTheEngineReader) {
  int fakeContext = 0;
  CudaTextureReader reader;
  EXPECT_EQ(reader.Init(env->appContext, &fakeContext, 64, 32), -1);
  if (kNvidia) {
    CudaTextureReader noContext;
    EXPECT_EQ(noContext.Init(env->appContext, nullptr, 64, 32), -1);
  }
  EXPECT_NE(dynamic_cast<KestrelTextureReader*>(FromFactory(&fakeContext).get()), nullptr);
  EXPECT_NE(dynamic_cast<KestrelTextureReader*>(FromFactory(nullptr).get()), nullptr);
  EXPECT_EQ(reader.ResolvePixelFormat({AV_PIX_FMT_CUDA}), AV_PIX_FMT_CUDA);
}

}  // namespace
}  // namespace olmrender
