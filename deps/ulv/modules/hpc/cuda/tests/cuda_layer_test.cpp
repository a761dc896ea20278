// The CUDA layer where the runtime has no driver: every device call answers
// "insufficient driver" (35), which each entry reports as -70.
#include <gtest/gtest.h>

#include <cuda_runtime_api.h>

#include "cuda_layer/cud_buffer_1d.h"
#include "cuda_layer/cud_buffer_2d.h"
#include "cuda_layer/cud_buffer_3d.h"
#include "cuda_layer/cud_device.h"
#include "cuda_layer/cud_graphic_resource.h"
#include "cuda_layer/cud_kernel_helper.h"
#include "cuda_layer/cud_stream.h"
#include "cuda_layer/cud_texture.h"
#include "hpc/backend_support.h"
#include "llog/testing/log_capture.h"

namespace {

using namespace ulv::cud;

// A failed count may come back as zero or less, so only a positive count means a device; a runtime
// without a driver reads as no device.
bool HasDevice() { return CudDevice::DeviceCount() > 0; }

// The message of a runtime failure: the runtime's text, a blank, the call.
std::string RuntimeFailure(const char* description) {
  // The runtime is asked again here so that the expected text comes from its present error, not
  // from a string fixed in the test. With no driver, cudaGetDeviceCount fails with the same error
  // the tested call met.
  int count = 0;
  cudaError_t error = cudaGetDeviceCount(&count);
  return CudaErrorString(error) + " " + description;
}

TEST(CudaNoDeviceTest, SupportAndDevice) {
  if (HasDevice()) GTEST_SKIP() << "a CUDA device is present";
  EXPECT_FALSE(ulv::CudaSupport());
  EXPECT_FALSE(ulv::OpenCLSupport());
  EXPECT_LE(CudDevice::DeviceCount(), 0);
  EXPECT_EQ(-1, CudDevice::CurrentDevice());
  EXPECT_EQ(0.0f, CudDevice::ComputeCapability());
  int runtime = 0;
  EXPECT_EQ(cudaSuccess, cudaRuntimeGetVersion(&runtime));  // version queries work
  EXPECT_GT(runtime, 0);
  // Every index is refused alike, in range or not, and with the layer's own message instead of the
  // runtime's text.
  for (int index : {-1, 0, 3}) {
    ulv::aError status = CudDevice::ChooseDevice(index);
    EXPECT_EQ(-70, status.code);
    EXPECT_EQ("no cuda device", status.message);
  }
  // ResetDevice is called for its return alone: without a device it must still come back.
  CudDevice::ResetDevice();
}

TEST(CudaNoDeviceTest, EveryEntryAnswersTheRuntimeText) {
  if (HasDevice()) GTEST_SKIP() << "a CUDA device is present";
  CudStream stream;
  ulv::aError status = stream.Create(-1, 0);
  EXPECT_EQ(-70, status.code);
  EXPECT_EQ(RuntimeFailure("cudaStreamCreate"), status.message);
  // A second Create on the same object must ask the runtime again and fail the same way, with the
  // stream handle still null.
  EXPECT_EQ(RuntimeFailure("cudaStreamCreate"), stream.Create(0, 1).message);
  EXPECT_EQ(nullptr, stream.stream);
  int greatest = 0, least = 0;
  EXPECT_EQ(RuntimeFailure("cudaDeviceGetStreamPriorityRange"),
            CudStream::PriorityRange(&greatest, &least).message);

  // The statuses are gathered while the table is built, each from a temporary object, so the loop
  // below only compares values. In the 1-D and 2-D rows the bool argument chooses the runtime
  // call: true goes to cudaMallocHost, false to the device allocation.
  const struct {
    const char* description;
    ulv::aError status;
  } cases[] = {
      {"cudaMalloc", CudBuffer1D().Create(64, false, 0)},
      {"cudaMallocHost", CudBuffer1D().Create(64, true, 0)},
      {"cudaMallocPitch", CudBuffer2D().Create(1920, 1080, 1, false, 0)},
      {"cudaMallocHost", CudBuffer2D().Create(1920, 1080, 1, true, 0)},
      {"cudaMalloc3D", CudBuffer3D().Create(64, 32, 4, 4, false, 0)},
      {"cudaMallocArray", CudTexture().Create(64, 32, 0, 1, 1)},
      {"cudaMalloc3DArray", CudTexture().Create(64, 32, 5, 1, 5)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(-70, c.status.code) << c.description;
    EXPECT_EQ(RuntimeFailure(c.description), c.status.message);
  }
  // Format 2 gets the layer's own message where the two texture rows above got the runtime's text,
  // so the format is refused before an allocation is tried.
  ulv::aError format = CudTexture().Create(64, 32, 2, 1, 1);
  EXPECT_EQ(-70, format.code);
  EXPECT_EQ("unsupport cuda texture format", format.message);

  // A failed sizing is said at verbose level, and the same size asked again
  // queries again rather than answering success with an empty grid.
  CudKernelHelper helper;
  // Init needs only an address to ask the runtime about. The attribute query fails, so nothing is
  // ever launched through it.
  int kernel_stand_in = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The capture lives for one attempt, so the second failure has to log by itself and cannot
    // pass on the first one's lines.
    llog::testing::LogCapture log;
    ulv::aError sized = helper.Init(&kernel_stand_in, 1920, 1080);
    EXPECT_EQ(-70, sized.code) << attempt;
    EXPECT_EQ(RuntimeFailure("cudaFuncGetAttributes"), sized.message);
    EXPECT_TRUE(log.Contains(" V cud_kernel_helper.h:")) << log.Text();
    EXPECT_TRUE(log.Contains("ulv: cuda error ")) << log.Text();
  }
  // A failed Init must not keep the size. If width were left at 1920, the next Init with the same
  // size could pass for already done while the grid is still zero.
  EXPECT_EQ(0u, helper.gridSize.x);
  EXPECT_EQ(0, helper.width);
  // A fresh helper for the Init that takes the kernel alone: its failure must leave both stored
  // limits at zero, since SetSize works from them.
  CudKernelHelper limits;
  EXPECT_EQ(RuntimeFailure("cudaFuncGetAttributes"), limits.Init(&kernel_stand_in).message);
  EXPECT_EQ(0, limits.warpSize);
  EXPECT_EQ(0, limits.maxThreads);

  // Unmapping what was never mapped gives -11 with no text, unlike the ULV_FAIL_IF form, which
  // puts the condition into the message.
  CudGraphicResource resource;
  ulv::aError unmap = resource.UnmapResource();
  EXPECT_EQ(-11, unmap.code);
  EXPECT_EQ("", unmap.message);
}

// Checks that a refused registration or mapping leaves the resource as if untouched, so that
// neither an explicit unmap nor the destructor hands the runtime a handle it never gave out.
TEST(CudaNoDeviceTest, RefusedRegistrationLeavesNothingToUnmapOrUnregister) {
  if (HasDevice()) GTEST_SKIP() << "a CUDA device is present";
  enum Step { kTexture, kBuffer, kArray, kPointer };
  const struct {
    Step step;
    const char* description;
  } cases[] = {
      {kTexture, "cudaGraphicsGLRegisterImage"},
      {kBuffer, "cudaGraphicsGLRegisterBuffer"},
      {kArray, "cudaGraphicsMapResources"},  // mapping what was never registered
      {kPointer, "cudaGraphicsMapResources"},
  };
  for (const auto& c : cases) {
    // This capture is opened outside the inner block so that it outlives the resource and also
    // holds whatever its destructor logs. The last expectation of the loop depends on that order.
    llog::testing::LogCapture log;
    {
      CudGraphicResource resource;
      cudaArray_t array = nullptr;
      void* pointer = nullptr;
      size_t size = 0;
      // Exactly one call runs per row. The two mapping rows start from a resource that was never
      // registered, and the failure has to come from the map call itself.
      ulv::aError status = c.step == kTexture  ? resource.RegisterGlTexture(7, 0x0DE1, 0)
                           : c.step == kBuffer ? resource.RegisterGlBuffer(7, 2)
                           : c.step == kArray  ? resource.MappedArray(&array)
                                               : resource.MappedPoint(&pointer, &size);
      EXPECT_EQ(-70, status.code) << c.description;
      EXPECT_EQ(RuntimeFailure(c.description), status.message);
      EXPECT_TRUE(log.Contains("ulv: cuda error ")) << log.Text();
      // Neither registered nor mapped: the unmap answers -11 quietly.
      llog::testing::LogCapture quiet;
      // The quiet capture is opened after the failure was logged, so its text can only come from
      // this unmap, and it must stay empty.
      ulv::aError unmap = resource.UnmapResource();
      EXPECT_EQ(-11, unmap.code) << c.description;
      EXPECT_EQ("", unmap.message);
      EXPECT_EQ("", quiet.Text()) << c.description;
    }
    EXPECT_FALSE(log.Contains("cudaGraphicsUnregisterResource")) << "nothing was registered: " << log.Text();
  }
}

// Replacing owned device memory by a view must free the old block. Each buffer takes 4096 * 4096 *
// 4 bytes = 64 MiB, so eight lost blocks would cost 512 MiB, far beyond the 64 MiB of slack
// allowed at the end.
TEST(CudaDeviceTest, SetOverOwnedMemoryFreesItFirst) {
  if (!HasDevice()) GTEST_SKIP() << "no CUDA device";
  size_t freeBefore = 0, total = 0;
  cudaMemGetInfo(&freeBefore, &total);
  // Static, so that the memory outlives each buffer that views it.
  static uint8_t storage[16 * 8];
  for (int i = 0; i < 8; ++i) {
    CudBuffer2D buffer;
    // ASSERT ends the test here on failure, since without an owned block the steps below would
    // prove nothing.
    ASSERT_EQ(0, buffer.Create(4096, 4096, 4, false, 0).code);
    llog::testing::LogCapture log;
    buffer.Set(storage, 16, 8, 1, 16, true);
    EXPECT_FALSE(buffer.owns_memory);
    EXPECT_EQ(static_cast<void*>(storage), buffer.data);
    EXPECT_TRUE(log.Contains(" E cud_buffer_2d.h:")) << log.Text();
    EXPECT_TRUE(log.Contains("Error: this will lead to a memory leak"));
    // A view replaced by another view owned nothing: nothing to say.
    llog::testing::LogCapture again;
    buffer.Set(storage, 8, 8, 1, 16, true);
    EXPECT_EQ("", again.Text());
  }
  size_t freeAfter = 0;
  cudaMemGetInfo(&freeAfter, &total);
  EXPECT_GE(freeAfter + (64u << 20), freeBefore) << "eight 64 MiB buffers replaced by views must not stay allocated";
}

// Tells by the status code which check answered: -10 for a size or index, -11 for missing memory,
// -70 for the runtime. Without a driver, a check that ran too late would show up as -70.
TEST(CudaNoDeviceTest, SizeChecksComeFirst) {
  if (HasDevice()) GTEST_SKIP() << "a CUDA device is present";
  // A view of memory the buffer does not own: nothing is freed, nothing is read
  // unless the runtime copies.
  static uint8_t storage[16 * 8];
  CudBuffer2D buffer;
  {
    llog::testing::LogCapture log;
    buffer.Set(storage, 16, 8, 1, 16, false);
    EXPECT_EQ("", log.Text()) << "a fresh buffer holds nothing to lose";
  }
  EXPECT_FALSE(buffer.owns_memory);
  // cv::Mat takes rows first: small is one row short of the 16 x 8 view, narrow one column short,
  // and fits matches it exactly.
  cv::Mat small(7, 16, CV_8UC1), narrow(8, 15, CV_8UC1), fits(8, 16, CV_8UC1);
  EXPECT_EQ(-10, buffer.Upload(small, true, nullptr).code);
  EXPECT_EQ(-10, buffer.Download(narrow, true, nullptr).code);
  // The matching image passes the size check and fails only in the runtime, which shows that the
  // two -10 answers above came before any copy was tried.
  EXPECT_EQ(-70, buffer.Upload(fits, true, nullptr).code);
  EXPECT_EQ(RuntimeFailure("cudaMemcpy2DAsync"), buffer.Download(fits, false, nullptr).message);

  CudBuffer2D host;
  // The same memory viewed as host memory: the size fits, so the refusal can only come from the
  // host flag.
  host.Set(storage, 16, 8, 1, 16, true);
  EXPECT_EQ("cuda host memeor needn't upload", host.Upload(fits, true, nullptr).message);
  EXPECT_EQ("cuda host memeor needn't download", host.Download(fits, true, nullptr).message);

  // After a failed Create the buffer has no memory: copies are refused, and
  // a row too long for its 32-bit row bytes is refused before any allocation.
  CudBuffer2D failed;
  EXPECT_EQ(-70, failed.Create(16, 8, 1, false, 0).code);
  for (ulv::aError status : {failed.Upload(fits, true, nullptr), failed.Download(fits, false, nullptr)}) {
    EXPECT_EQ(-11, status.code);
    EXPECT_EQ("data == nullptr", status.message);
  }
  CudBuffer2D wide;
  // One row would take 2^20 * 4096 = 4294967296 bytes, above the int limit of 2147483647.
  // Multiplied in 32 bits it would wrap to 0 and look valid, so the product has to be formed in a
  // wider type.
  ulv::aError too_wide = wide.Create(1 << 20, 2, 4096, false, 0);
  EXPECT_EQ(-10, too_wide.code);
  EXPECT_EQ("row > std::numeric_limits<int>::max()", too_wide.message);
  EXPECT_EQ(0, wide.row_bytes);

  // The fields are set by hand because Create cannot succeed without a device. Slices 0 to 2
  // exist; -1 and 3 lie just outside, and they give -10 although data is null, so the index is
  // checked before the memory.
  CudBuffer3D volume;
  volume.width = 16;
  volume.height = 8;
  volume.depth = 3;
  volume.rowBytes = 16;
  volume.pitch = 16;
  volume.data = nullptr;
  for (int slice : {-1, 3}) EXPECT_EQ(-10, volume.Upload(fits, slice, true, nullptr).code);

  CudTexture texture;
  texture.width = 16;
  texture.height = 8;
  texture.format = CV_8UC1;
  texture.depth = 2;
  EXPECT_EQ(-10, texture.Upload(small, true, nullptr).code);
  for (int layer : {-1, 2}) EXPECT_EQ(-10, texture.Upload(fits, layer, true, nullptr).code);
  // Layer 1 is the last valid one of two, so the call passes the size and layer checks and stops
  // at the missing array.
  EXPECT_EQ(-11, texture.Upload(fits, 1, true, nullptr).code);  // no array
}

// In these rows a block is one warp wide and max_threads / warp rows high, and the grid is rounded
// up to cover the image. For 1920 x 1080 with 1024 threads: 1024 / 32 = 32 rows, 1920 / 32 = 60
// blocks across, 1080 / 32 = 33.75, so 34 down. An empty image gives an empty grid.
TEST(CudaLaunchGeometryTest, Table) {
  const struct {
    uint32_t max_threads, warp, width, height;
    uint32_t bx, by, gx, gy;
  } cases[] = {
      {1024, 32, 1920, 1080, 32, 32, 60, 34},
      {1024, 32, 1921, 1081, 32, 32, 61, 34},
      {256, 32, 100, 10, 32, 8, 4, 2},
      {16, 32, 64, 64, 32, 1, 2, 64},  // limit below one warp: one row per block
      {1024, 32, 0, 0, 32, 32, 0, 0},
  };
  for (const auto& c : cases) {
    LaunchGeometry g = ComputeGeometry(c.max_threads, c.warp, c.width, c.height);
    EXPECT_EQ(c.bx, g.block.x);
    EXPECT_EQ(c.by, g.block.y);
    EXPECT_EQ(1u, g.block.z);
    EXPECT_EQ(c.gx, g.grid.x);
    EXPECT_EQ(c.gy, g.grid.y);
    EXPECT_EQ(1u, g.grid.z);
  }
}

// SetSize needs no runtime call, only the two limits stored beforehand, so it can be checked
// without a device: 640 / 32 = 20 rows per block, and 1080 / 20 = 54 blocks down.
TEST(CudaLaunchGeometryTest, SetSizeSizesFromTheStoredLimits) {
  CudKernelHelper helper;
  helper.warpSize = 32;  // what the kernel-only Init stores for a kernel limited to 640 threads
  helper.maxThreads = 640;
  helper.SetSize(1920, 1080);
  EXPECT_EQ(1920, helper.width);
  EXPECT_EQ(1080, helper.height);
  EXPECT_EQ(32u, helper.blockSize.x);
  EXPECT_EQ(20u, helper.blockSize.y);
  EXPECT_EQ(60u, helper.gridSize.x);
  EXPECT_EQ(54u, helper.gridSize.y);
}

TEST(CudaDeviceRuleTest, DefaultDeviceAndTexts) {
  // The highest capability wins and a tie goes to the lower index. An empty list also answers 0,
  // so the result alone does not prove that a device exists.
  EXPECT_EQ(1, CudDevice::PickDefault({6.1f, 7.5f}));
  EXPECT_EQ(0, CudDevice::PickDefault({7.5f, 7.5f}));
  EXPECT_EQ(0, CudDevice::PickDefault({}));
  EXPECT_EQ(0, CudDevice::PickDefault({0.0f, 0.0f}));
  EXPECT_EQ("cache prefer none", CacheConfigToString(0));
  EXPECT_EQ("cache prefer equal", CacheConfigToString(3));
  EXPECT_EQ("invalid value", CacheConfigToString(4));
  cudaChannelFormatDesc desc{};
  EXPECT_TRUE(CudTexture::FormatToChannelDesc(CV_8UC4, &desc).ok());
  EXPECT_EQ(8, desc.w);
  EXPECT_TRUE(CudTexture::FormatToChannelDesc(CV_32FC1, &desc).ok());
  EXPECT_EQ(cudaChannelFormatKindFloat, desc.f);
  // A refused format carries the same -70 as a runtime failure; callers can tell the two apart
  // only by the message.
  for (int refused : {2, 3, 6, 28, 32, -1}) {
    EXPECT_EQ(-70, CudTexture::FormatToChannelDesc(refused, &desc).code) << refused;
  }
}

}  // namespace
