// Binding the driver and runtime tables from the fake libraries the tests build.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Util/cuda_functions.h"

namespace olmrender {
namespace {

// Reads the table as a row of pointer-sized words, so a newly added entry is checked without being
// named here. The library handle is one of the words and must be set too.
template <typename Table>
bool EveryEntryBound(const Table& table) {
  constexpr size_t kSlots = sizeof(Table) / sizeof(void*);
  uintptr_t slots[kSlots];
  std::memcpy(slots, &table, sizeof(Table));
  for (uintptr_t slot : slots) {
    if (slot == 0) return false;
  }
  return true;
}

// A table that gains or loses an entry stops the build here, and the exact multiple keeps the slot
// count in EveryEntryBound whole.
static_assert(sizeof(CudaDriverFunctions) == 19 * sizeof(void*), "18 entries and the library");
static_assert(sizeof(CudaRuntimeFunctions) == 14 * sizeof(void*), "13 entries and the library");

class CudaBindingTest : public testing::Test {
 protected:
  // The names outlive a single test, so they are put back for DefaultLibraryNames and whatever
  // runs next.
  void TearDown() override {
    SetCudaLibraryNamesForTesting("libcuda.so.1", "libcudart.so");
  }
};

TEST_F(CudaBindingTest, DefaultLibraryNames) {
  EXPECT_EQ(CudaDriverLibraryName(), "libcuda.so.1");
  EXPECT_EQ(CudaRuntimeLibraryName(), "libcudart.so");
}

TEST_F(CudaBindingTest, TablesBindOrReportTheFirstMissingName) {
  struct Case {
    const char* what;
    std::string driver;
    std::string runtime;
    int driverResult;
    int runtimeResult;
    std::string stderrText;
  };
  const std::string missing = "/nonexistent/libcuda.so.1";
  // The last row opens the driver fake as the runtime: the library loads, none of the runtime
  // names are in it, and still just the first one is reported.
  const Case cases[] = {
      {"both fakes", FAKE_CUDA_DRIVER, FAKE_CUDA_RUNTIME, 0, 0, ""},
      {"driver lacking cuCtxGetDevice", FAKE_CUDA_DRIVER_PARTIAL, FAKE_CUDA_RUNTIME, -1, 0,
       "Cannot load cuCtxGetDevice\n"},
      {"no driver library", missing, FAKE_CUDA_RUNTIME, -1, 0, "Cannot load " + missing + "\n"},
      {"runtime name on the driver", FAKE_CUDA_DRIVER, FAKE_CUDA_DRIVER, 0, -1,
       "Cannot load cudaGraphicsUnregisterResource\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetCudaLibraryNamesForTesting(c.driver, c.runtime);
    CudaDriverFunctions* driver = nullptr;
    CudaRuntimeFunctions* runtime = nullptr;
    // One capture spans both loads, and the text is compared whole, so a successful load must
    // print nothing.
    testing::internal::CaptureStderr();
    const int driverResult = LoadCudaDriverFunctions(&driver);
    const int runtimeResult = LoadCudaRuntimeFunctions(&runtime);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderrText);
    EXPECT_EQ(driverResult, c.driverResult);
    EXPECT_EQ(runtimeResult, c.runtimeResult);
    EXPECT_EQ(driver != nullptr, c.driverResult == 0);
    EXPECT_EQ(runtime != nullptr, c.runtimeResult == 0);
    if (driver != nullptr) EXPECT_TRUE(EveryEntryBound(*driver));
    if (runtime != nullptr) EXPECT_TRUE(EveryEntryBound(*runtime));
    // Runs after failed loads as well, so freeing a table pointer that is already null has to
    // work.
    FreeCudaFunctions(&driver);
    FreeCudaFunctions(&runtime);
    EXPECT_EQ(driver, nullptr);
    EXPECT_EQ(runtime, nullptr);
  }
}

TEST_F(CudaBindingTest, RebindingReplacesTheTableAndAFailureClearsIt) {
  SetCudaLibraryNamesForTesting(FAKE_CUDA_DRIVER, FAKE_CUDA_RUNTIME);
  CudaDriverFunctions* driver = nullptr;
  ASSERT_EQ(LoadCudaDriverFunctions(&driver), 0);
  // The second load starts from a pointer that already holds a table; the call below shows that
  // the replacement works, with the fake reporting one device.
  ASSERT_EQ(LoadCudaDriverFunctions(&driver), 0);
  int count = 0;
  EXPECT_EQ(driver->cuDeviceGetCount(&count), CUDA_SUCCESS);
  EXPECT_EQ(count, 1);

  // The pointer still holds a good table when this load fails, so the null afterwards shows that
  // no stale table stays behind.
  SetCudaLibraryNamesForTesting(FAKE_CUDA_DRIVER_PARTIAL, FAKE_CUDA_RUNTIME);
  testing::internal::CaptureStderr();
  EXPECT_EQ(LoadCudaDriverFunctions(&driver), -1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(driver, nullptr);

  EXPECT_EQ(LoadCudaDriverFunctions(nullptr), -1);
  // The cast names the table type, which a bare nullptr would leave undecided.
  FreeCudaFunctions(static_cast<CudaDriverFunctions**>(nullptr));
}

}  // namespace
}  // namespace olmrender
