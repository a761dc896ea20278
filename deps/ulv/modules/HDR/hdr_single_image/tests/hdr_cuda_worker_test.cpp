// The CUDA back-end's worker, run on the device stand-in: what the worker
// launches for the packages it was handed.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cuda_runtime_stand_in.h"
#include "hdr_single_image/SingleImageHdrCuda.h"

namespace {

// A second init (a new frame size) while packages are queued: the old
// worker still runs them at the size their buffers were made for, and the
// new worker runs at the new size.
TEST(HdrCudaWorker, ASecondInitRunsTheQueuedPackagesAtTheirOwnSize) {
  ulv::SingleImageHdrCuda cuda;
  cuda.device_index_ = 0;  // recorded, as the shared paths record it: no device choice
  ASSERT_EQ(cuda.init(64, 48).code, 0);
  const int32_t old_pitch = static_cast<int32_t>(cuda.host_package0_->output_device->pitch);

  // The first package waits for its stream inside the worker, the second
  // stays queued behind it.
  cuda_stand_in::HoldNextStreamWait();
  for (ulv::SingleImageHdrCuda::Package* package : {&cuda.host_package0_, &cuda.host_package1_}) {
    (*package)->task_type = 1;
    cuda.PushTask(*package);
  }
  cuda_stand_in::WaitUntilHeld();
  ulv::aError again;
  std::thread resize([&] { again = cuda.init(128, 96); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // it reaches the old worker's stop
  cuda_stand_in::Release();
  resize.join();
  ASSERT_EQ(again.code, 0);

  std::vector<cuda_stand_in::HdrLaunch> launches = cuda_stand_in::HdrLaunches();
  ASSERT_EQ(launches.size(), 2u);
  for (const cuda_stand_in::HdrLaunch& launch : launches) {
    EXPECT_EQ(launch.width, 64);
    EXPECT_EQ(launch.height, 48);
    EXPECT_EQ(launch.pitch, old_pitch);
  }

  cuda.host_package0_->task_type = 1;
  cuda.PushTask(cuda.host_package0_);
  ASSERT_TRUE(cuda.WaitTaskDone(cuda.host_package0_));
  EXPECT_TRUE(ulv::SingleImageHdrCuda::TaskResult(cuda.host_package0_).ok());
  launches = cuda_stand_in::HdrLaunches();
  ASSERT_EQ(launches.size(), 3u);
  EXPECT_EQ(launches[2].width, 128);
  EXPECT_EQ(launches[2].height, 96);
  EXPECT_EQ(launches[2].pitch, static_cast<int32_t>(cuda.host_package0_->output_device->pitch));
}

}  // namespace
