// Without an NVIDIA adapter, or with one but no CUDA libraries (or a build
// without CUDA support), there is no context and nothing of CUDA is called.
#include <gtest/gtest.h>

#ifdef REPAIR_TEST_CUDA_LIBRARIES
#include "Util/cuda_functions.h"
#endif
#include "av_toolbox/hwaccel_util.h"
#include "render/cuda/cuda_context.h"

namespace repair {
namespace {

TEST(CudaContext, NoContextWithoutADevice) {
  struct Case {
    const char* name;
    uint32_t vendor;
  };
#ifdef REPAIR_TEST_CUDA_LIBRARIES
  olmrender::SetCudaLibraryNamesForTesting("libcuda-absent.so.1", "libcudart-absent.so");
#endif
  for (const Case& c : {Case{"an Intel adapter only", 0x8086}, Case{"NVIDIA without libraries", 0x10DE}}) {
    SCOPED_TRACE(c.name);
    cvn::DeviceInfoManager::Get().InstallForTesting(cvn::QsvCpuPlatform{}, {cvn::GpuDeviceInfo{"gpu", c.vendor}});
    CudaContext context;
    EXPECT_EQ(context.GetContext(), nullptr);
  }
  cvn::DeviceInfoManager::Get().ResetForTesting();
}

TEST(CudaContext, TheSharedOneIsMadeOnFirstUse) {
  auto first = CudaContext::Get();
  EXPECT_EQ(first, CudaContext::Get());
  EXPECT_EQ(first->GetContext(), nullptr);  // no CUDA device on this machine
}

}  // namespace
}  // namespace repair
