// Fences on Mesa's GL through the engine's offscreen environment, and the GPU
// limits this machine reports.
#include <gtest/gtest.h>

#include <QOpenGLContext>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "Engine/Render/OffscreenEnv.h"
#include "Gfx/private/gl/gl.h"
#include "Gfx/tests/gl_fixture.h"
#include "Util/GPULimits.h"
#include "Util/GPUSyncEvent.h"
#include "llog/testing/log_capture.h"

namespace olmrender {
namespace {

using Clock = std::chrono::steady_clock;
using llog::testing::LogCapture;

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The shortest of a few runs of call, in ms. A call that returns at once
// does so on nearly every run, while a loaded machine may stall any one of
// them; a call that waits, waits on each.
template <typename Call>
int64_t FastestMs(Call call) {
  int64_t fastest = INT64_MAX;
  for (int run = 0; run < 5; ++run) {
    const auto start = Clock::now();
    call();
    fastest = std::min(fastest, MsSince(start));
  }
  return fastest;
}

class GPUSyncEventTest : public kestrel_test::GfxTest {
 protected:
  void TearDown() override {
    glFinish();
    GfxTest::TearDown();
  }

  // A quick draw into a small target.
  void DrawSomething() {
    if (!quick_.pass.IsValid()) {
      quick_ = MakeTarget(8, 8);
      quickPipeline_ = MakePipeline(MakeProgram("", "fragColor = vec4(uv, 0.0, 1.0);"));
    }
    DrawQuad(quick_, quickPipeline_, Kestrel::Id());
  }

  // A draw that keeps llvmpipe busy for a good while.
  void DrawSlowly() {
    const kestrel_test::Target target = MakeTarget(512, 512);
    const Kestrel::Id pipeline = MakePipeline(MakeProgram(
        "", "float a = uv.x; for (int i = 0; i < 3000; ++i) a = sin(a * 1.0001 + uv.y); fragColor = vec4(a);"));
    DrawQuad(target, pipeline, Kestrel::Id());
  }

  kestrel_test::Target quick_;
  Kestrel::Id quickPipeline_;
};

TEST_F(GPUSyncEventTest, NewSignalledEventCompletesAtOnce) {
  GPUSyncEvent forWait(true);
  const auto start = Clock::now();
  EXPECT_TRUE(forWait.Wait(-1));
  GPUSyncEvent forSubmitted(true);
  EXPECT_TRUE(forSubmitted.WaitSubmitedDraw(0));
  EXPECT_LT(MsSince(start), 100);
}

TEST_F(GPUSyncEventTest, FenceAfterADrawSignalsAndTheCompletionIsConsumed) {
  GPUSyncEvent event(true);
  DrawSomething();
  event.SubmitDraw(&gfx());
  EXPECT_TRUE(event.IsOwnerThread());
  EXPECT_TRUE(event.Wait(-1));
  LogCapture log;
  EXPECT_LT(FastestMs([&] { EXPECT_FALSE(event.Wait(0)); }), 50);
  EXPECT_NE(log.Text().find("wait finish false"), std::string::npos);
  // Nothing pending: the submitted-draw wait has nothing to wait for.
  EXPECT_TRUE(event.WaitSubmitedDraw(0));
}

TEST_F(GPUSyncEventTest, PollBeforeTheGpuFinishedTimesOutAndDropsTheFence) {
  GPUSyncEvent event(true);
  DrawSlowly();
  event.SubmitDraw(&gfx());
  {
    LogCapture log;
    EXPECT_FALSE(event.WaitSubmitedDraw(0));
    EXPECT_NE(log.Text().find(" V GPUSyncEvent.cpp"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("wait sync time out"), std::string::npos) << log.Text();
  }
  EXPECT_TRUE(event.WaitSubmitedDraw(0));
}

TEST_F(GPUSyncEventTest, WaitForASlowDrawWithinItsTimeOut) {
  GPUSyncEvent event(false);
  DrawSlowly();
  event.SubmitDraw(&gfx());
  EXPECT_TRUE(event.WaitSubmitedDraw(-1));
  // A second submission after a signal: the signal answers first, once.
  DrawSomething();
  event.SubmitDraw(&gfx());
  event.Signal();
  EXPECT_TRUE(event.Wait(0));
}

TEST_F(GPUSyncEventTest, WaitWithoutSubmissionTimesOut) {
  GPUSyncEvent event(false);
  LogCapture log;
  EXPECT_LT(FastestMs([&] { EXPECT_FALSE(event.Wait(0)); }), 50);
  const auto start = Clock::now();
  EXPECT_FALSE(event.Wait(200));
  const int64_t waited = MsSince(start);
  EXPECT_GE(waited, 195);
  EXPECT_LT(waited, 1000);
  EXPECT_NE(log.Text().find("wait finish false"), std::string::npos);
}

TEST_F(GPUSyncEventTest, ResetDropsThePendingFenceAndTheSignal) {
  GPUSyncEvent event(true);
  DrawSomething();
  event.SubmitDraw(&gfx());
  event.Reset();
  EXPECT_FALSE(event.Wait(0));
  event.Signal();
  EXPECT_TRUE(event.Wait(0));
}

// A submission from a drawing thread whose context shares this one's objects
// ends the condition wait; the fence is then waited on here.
TEST_F(GPUSyncEventTest, SubmissionFromAnotherThreadEndsTheWait) {
  GPUSyncEvent event(false);
  QOpenGLContext* share = QOpenGLContext::currentContext();
  ASSERT_NE(share, nullptr);
  std::atomic<bool> drawerOwns{false};
  std::promise<bool> drawerReady;
  std::future<bool> ready = drawerReady.get_future();
  std::thread drawer([&] {
    Kestrel::OffscreenEnv env(share, 0, 1, 1, false, 1);
    drawerReady.set_value(env.gfx()->IsValid());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    glClear(GL_COLOR_BUFFER_BIT);
    event.SubmitDraw(env.gfx());
    drawerOwns = event.IsOwnerThread();
    glFinish();
  });
  // A loaded machine may take seconds to make the drawer's context: the
  // wait starts once it is there, and only the submission ends it well
  // before its time-out.
  const bool drawerValid = ready.get();
  const auto start = Clock::now();
  const bool done = event.Wait(60000);
  const int64_t waited = MsSince(start);
  drawer.join();
  ASSERT_TRUE(drawerValid);
  EXPECT_TRUE(done);
  EXPECT_LT(waited, 30000);
  EXPECT_TRUE(drawerOwns);
  EXPECT_FALSE(event.IsOwnerThread());
}

TEST_F(GPUSyncEventTest, GPULimitsMatchThisMachinesContext) {
  EXPECT_EQ(GPULimits::QueryGPULimit(GPULimits::kEnvironmentReady), 1);
  const int maxTexture = GPULimits::QueryGPULimit(GPULimits::kMaxTextureSize);
  EXPECT_GE(maxTexture, 4096);
  EXPECT_EQ(maxTexture, gfx().QueryCapability(Kestrel::GfxCapability::MaxTextureSize));
  EXPECT_EQ(GPULimits::QueryGPULimit(GPULimits::kReserved), 0);
  for (int feature = 0; feature < Kestrel::GfxFeature::NumFeatures; ++feature)
    EXPECT_EQ(GPULimits::IsFeatureSupport(feature), gfx().QueryFeature(feature)) << feature;
  LogCapture log;
  EXPECT_EQ(GPULimits::QueryGPULimit(0xFFFF), -1);
  EXPECT_NE(log.Text().find("QueryGPULimit, invalid query code:65535"), std::string::npos);
}

}  // namespace
}  // namespace olmrender
