// The CUDA back-end's worker, run on the device stand-in: what the worker
// launches for the packages it was handed.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <opencv2/core.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// A host frame whose input copy to the device fails still puts its own grey
// into the full-size grey texture (the stand-in's number for it is the grey
// level of a flat frame): the kernel never reads the grey of an earlier frame.
TEST(HdrCudaWorker, AFailedInputCopyStillUploadsTheFramesGrey) {
  ulv::SingleImageHdrCuda cuda;
  cuda.device_index_ = 0;
  ASSERT_EQ(cuda.init(64, 48).code, 0);
  const size_t before = cuda_stand_in::HdrLaunches().size();
  cv::Mat out;
  ASSERT_EQ(cuda.hdrImage(cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(77)), out).code, 0);
  cuda_stand_in::FailNextBufferCopy();
  EXPECT_EQ(cuda.hdrImage(cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(150)), out).code, -70);

  const std::vector<cuda_stand_in::HdrLaunch> launches = cuda_stand_in::HdrLaunches();
  ASSERT_EQ(launches.size(), before + 2);
  EXPECT_EQ(launches[before].grey, 77);
  EXPECT_EQ(launches[before + 1].grey, 150);
}

// Two shared sources named 11 and 22 and a destination named 33: the
// stand-in's pictures are the textures' names, so each enhancement launch
// tells which source and which grey it used. A frame refused before the
// enhancement of the frame still pending (its source not registered, its
// conversion failed on the device, or the destination not registered) leaves
// the pending frame its own source texture and grey slot, for the next call
// or the flush; the refused frame still takes its source's turn.
TEST(HdrCudaWorker, AFrameRefusedOnTwoSourcesLeavesThePendingFrameItsOwnInputs) {
  constexpr uint32_t kFirst = 11, kSecond = 22, kDestination = 33;
  struct Refusal {
    const char* name;
    std::function<void()> arm;
  };
  const Refusal refusals[] = {
      {"source registration", [] { cuda_stand_in::FailNextRegistrationOf(kSecond); }},
      {"conversion", [] { cuda_stand_in::FailNextScaleArea(); }},
      {"destination registration", [] { cuda_stand_in::FailNextRegistrationOf(kDestination); }},
  };
  using Launch = std::pair<int, int>;  // source, grey
  // After the refused second frame: the calls (true for a flush), their
  // answers, and the enhancements they launch.
  struct FollowUp {
    std::vector<bool> flushes;
    std::vector<int> codes;
    std::vector<Launch> launches;
  };
  const FollowUp follow_ups[] = {
      // The flush enhances the first frame.
      {{true, true}, {0, -21}, {{11, 11}}},
      // The third frame (source 11: the refused frame took 22's turn)
      // enhances the first, the fourth the third, the flush the fourth.
      {{false, false, true, true}, {0, 0, 0, -21}, {{11, 11}, {11, 11}, {22, 22}}},
  };
  const auto texture = [](uint32_t name) {
    ulv::GpuMem mem;
    mem.gl_texture = name;
    mem.gl_target = GL_TEXTURE_2D;
    mem.width = 64;
    mem.height = 48;
    return mem;
  };
  for (const Refusal& refusal : refusals) {
    for (const FollowUp& follow_up : follow_ups) {
      SCOPED_TRACE(std::string(refusal.name) + ", " + std::to_string(follow_up.flushes.size()) + " calls after it");
      ulv::SingleImageHdrCuda cuda;
      ASSERT_EQ(cuda.SetSharedResource({texture(kFirst), texture(kSecond)}, texture(kDestination)).code, 0);
      ASSERT_EQ(cuda.init(0, 0).code, 0);
      const size_t before = cuda_stand_in::SurfaceLaunches().size();
      EXPECT_EQ(cuda.UpdateSharedResouce(false).code, -20);
      refusal.arm();
      EXPECT_EQ(cuda.UpdateSharedResouce(false).code, -70);
      EXPECT_EQ(cuda_stand_in::SurfaceLaunches().size(), before);

      std::vector<int> codes;
      for (bool flush : follow_up.flushes) codes.push_back(cuda.UpdateSharedResouce(flush).code);
      EXPECT_EQ(codes, follow_up.codes);
      const std::vector<cuda_stand_in::SurfaceLaunch> all = cuda_stand_in::SurfaceLaunches();
      std::vector<Launch> launched;
      for (size_t i = before; i < all.size(); ++i) launched.emplace_back(all[i].source, all[i].grey);
      EXPECT_EQ(launched, follow_up.launches);
    }
  }
}

}  // namespace
