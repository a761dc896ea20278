// Offscreen environments on the pooled surfaces, and the Gfx queries.
#include <gtest/gtest.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "Core/private/qt/glPlatform.h"
#include "Engine/Render/OffscreenEnv.h"
#include "Gfx/private/gfxState.h"
#include "Gfx/private/gl/glCaps.h"
#include "gl_fixture.h"

using namespace Kestrel;
using kestrel_test::LogCapture;

TEST(KestrelOffscreenEnv, FifteenConsecutiveEnvironmentsAllSucceed) {
  // Each environment is gone before the next is made, so one is alive at a time. i = 0, 3, 6, 9
  // and 12 ask for multisampling and report 4 samples; the other ten report 1.
  for (int i = 0; i < 15; ++i) {
    OffscreenEnv env(i % 3 == 0);
    ASSERT_TRUE(env.gfx()->IsValid()) << i;
    EXPECT_EQ(env.gfx()->GfxSetup().SampleCount, i % 3 == 0 ? 4 : 1);
    EXPECT_EQ(env.gfx()->GfxSetup().DepthFormat, PixelFormat::DEPTH);
  }
}

// Ten single-sample surfaces exist: ten environments alive at once on their
// own threads all come up, an eleventh tolerant one does not, and leaves the
// five multisample surfaces alone.
TEST(KestrelOffscreenEnv, ElevenConcurrentSingleSampleEnvironments) {
  // The mutex guards ready, release and the entries of valid. An entry starts at -1 so that a
  // thread that never reported differs from one whose environment was invalid, which stores 0.
  std::mutex m;
  std::condition_variable cv;
  int ready = 0;
  bool release = false;
  std::vector<int> valid(10, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < 10; ++i) {
    // i is captured by value because the loop changes it while the threads run; the rest is
    // captured by reference and outlives the threads, which are joined before the test ends.
    threads.emplace_back([&, i] {
      // Made on the thread that will hold it, and declared before the lock: the lock is destroyed
      // first, so the environment is torn down without holding the mutex.
      OffscreenEnv env(false);
      std::unique_lock<std::mutex> lock(m);
      valid[size_t(i)] = env.gfx()->IsValid();
      ++ready;
      cv.notify_all();
      // The wait gives up the mutex while it sleeps, which lets the other threads report. It keeps
      // the environment, and with it the surface, alive until release is set.
      cv.wait(lock, [&] { return release; });
    });
  }
  {
    std::unique_lock<std::mutex> lock(m);
    // Past this point ten surfaces are in use at once, and no thread writes to valid again, so the
    // loop below can read it without the lock.
    cv.wait(lock, [&] { return ready == 10; });
  }
  for (int v : valid) EXPECT_EQ(v, 1);
  {
    // The capture begins before the environment is made, since the expected messages are printed
    // during its setup.
    LogCapture log;
    OffscreenEnv eleventh(false, nullptr, true);
    EXPECT_FALSE(eleventh.gfx()->IsValid());
    EXPECT_NE(log.Text().find("Offscreen surface resource insufficient!"), std::string::npos);
    EXPECT_NE(log.Text().find("Gfx::Setup failed. DisplayManager is invalid."), std::string::npos);
  }
  QOffscreenSurface* multisample[5];
  // Getting five multisample surfaces while the ten threads still hold theirs shows that the
  // failed environment did not fall back to one of these.
  for (auto& s : multisample) {
    s = _priv::OffscreenSurfacePoolAcquire(true);
    EXPECT_NE(s, nullptr);
  }
  // No environment owns these surfaces, so they go back to the pool by hand for later tests to
  // use.
  for (auto* s : multisample) _priv::OffscreenSurfacePoolRelease(s);
  {
    // Set under the mutex, so that a thread cannot check the condition, miss the notification and
    // then sleep forever.
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  for (auto& t : threads) t.join();
  // The joined threads have destroyed their environments, so a single-sample surface must be free
  // again.
  OffscreenEnv again(false);
  EXPECT_TRUE(again.gfx()->IsValid());
}

TEST(KestrelOffscreenEnv, SecondFormKeepsOneByOneWithoutHandle) {
  // Asks for 640 by 480 with a null first argument. The setup still reports a width of 1, and no
  // depth format, where the other constructor reports DEPTH.
  OffscreenEnv env(nullptr, 0, 640, 480, false, 1);
  ASSERT_TRUE(env.gfx()->IsValid());
  EXPECT_EQ(env.gfx()->GfxSetup().Width, 1);
  EXPECT_EQ(env.gfx()->GfxSetup().DepthFormat, PixelFormat::InvalidPixelFormat);
}

TEST(KestrelOffscreenEnv, SetPlatformDataWithTheSameRecordKeepsTheCount) {
  AppContext ctx;
  Ptr<PlatformData> data(RefCounted::Create<PlatformData>());
  ctx.SetPlatformData(data);
  EXPECT_EQ(data->GetRefCount(), 2);
  ctx.SetPlatformData(data);
  // One count belongs to data and one to the context. Setting the same record again must leave
  // both as they are: an extra count would keep the record alive after its owners are gone.
  EXPECT_EQ(data->GetRefCount(), 2);
  EXPECT_FALSE(ctx.input()->IsValid());
}

TEST(KestrelGfx, QueriesFencesAndCommitWaits) {
  OffscreenEnv env(false);
  Gfx& gfx = *env.gfx();
  ASSERT_TRUE(gfx.IsValid());
  EXPECT_GE(gfx.QueryCapability(0), 2048);
  // Ties the test to Mesa's software rasterizer; on another renderer this check fails.
  EXPECT_NE(gfx.QueryRendererName().find("llvmpipe"), std::string::npos);
  EXPECT_TRUE(gfx.QueryFeature(GfxFeature::MSAARenderTargets));
  EXPECT_TRUE(gfx.QueryFeature(GfxFeature::TextureFormatBGRA8));
  EXPECT_FALSE(gfx.QueryFeature(GfxFeature::YUVTarget));
  EXPECT_FALSE(gfx.QueryFeature(18));
  EXPECT_EQ(gfx.QueryVerticalFlip(), 0);
  EXPECT_EQ(gfx.QueryBackend(), 0);

  GfxFence fence;
  EXPECT_FALSE(fence.IsValid());
  fence.Insert();
  // Finish waits until the GL work issued so far is complete, the fence included, so the wait that
  // follows finds it signaled. Either of the two results counts as success, and the wait uses the
  // fence up: it is invalid afterwards until another Insert.
  gfx.Finish();
  const SyncWaitState::Code result = fence.CpuWait(0);
  EXPECT_TRUE(result == SyncWaitState::AlreadySignaled || result == SyncWaitState::ConditionSatisfied);
  EXPECT_FALSE(fence.IsValid());

  // With no commit pending the wait succeeds at once. Once one is pending, it returns false, and
  // not before its 100 milliseconds have passed.
  EXPECT_TRUE(gfx.WaitCommitFrame(1000));
  gfx.SetCommitPending();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(gfx.WaitCommitFrame(100));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  std::thread waiter([&] { EXPECT_TRUE(gfx.WaitCommitFrame(5000)); });
  // Gives the waiter time to block, so that CommitFrame has a sleeping thread to wake. Should the
  // thread start later than that, nothing is pending any more and its wait still returns true.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  gfx.CommitFrame();
  waiter.join();
}

// Two environments on one thread: the second is current once made, and the
// first going away leaves it current and drawing.
TEST(KestrelOffscreenEnv, DiscardingOneEnvironmentLeavesTheOtherCurrent) {
  // Held by pointer so that it can be destroyed while the later one lives; two locals would go in
  // the reverse order.
  auto first = std::make_unique<OffscreenEnv>(false);
  OffscreenEnv second(false);
  ASSERT_TRUE(first->gfx()->IsValid());
  ASSERT_TRUE(second.gfx()->IsValid());
  QOpenGLContext* context = second.gfx()->PrivateState()->displayManager.Context();
  ASSERT_EQ(QOpenGLContext::currentContext(), context);
  first.reset();
  EXPECT_EQ(QOpenGLContext::currentContext(), context);
  // Calls into GL as well, since Qt naming the context as current does not show that it still
  // answers.
  EXPECT_NE(context->functions()->glGetString(GL_VERSION), nullptr);
}

// The two contexts number their objects alike: the first going away deletes
// its own texture, not the one of the same name that the second draws with.
TEST(KestrelOffscreenEnv, DiscardingOneEnvironmentKeepsTheOthersObjects) {
  // 4 by 4 pixels of 4 bytes are 64 bytes, the size given in the setup and in both create calls.
  const std::vector<uint8_t> pixels(4 * 4 * 4, 200);
  TextureSetup setup = TextureSetup::FromPixelData2D(4, 4, 1, PixelFormat::RGBA8, TextureSetup());
  setup.ImageData.NumFaces = 1;
  setup.ImageData.NumMipMaps = 1;
  setup.ImageData.Sizes[0][0] = 64;
  auto first = std::make_unique<OffscreenEnv>(false);
  // Created before the second environment exists, so the texture lands in the first context. The
  // order matters: creation goes to whichever context is current.
  const Id mine = first->gfx()->CreateTextureResource(setup, pixels.data(), 64);
  OffscreenEnv second(false);
  const Id theirs = second.gfx()->CreateTextureResource(setup, pixels.data(), 64);
  const uint32_t name = second.gfx()->QueryResourceNativeInfo(theirs).Texture;
  // Equal names are the precondition of the test. With different names, a delete issued in the
  // wrong context would hit nothing and go unnoticed.
  ASSERT_EQ(first->gfx()->QueryResourceNativeInfo(mine).Texture, name);
  QOpenGLContext* context = second.gfx()->PrivateState()->displayManager.Context();
  first.reset();
  ASSERT_EQ(QOpenGLContext::currentContext(), context);
  EXPECT_EQ(context->functions()->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // GL answers false for a deleted name, so this fails if the discard ran its deletes in the
  // second context.
  EXPECT_TRUE(context->functions()->glIsTexture(name));
}

// The table is filled once per process: when an earlier test of this run
// already made a context, neither environment prints anything.
TEST(KestrelOffscreenEnv, GLInformationIsPrintedOnce) {
  // Has to be read before the first environment is made, because making it fills the table.
  const bool filledBefore = _priv::glCaps::isValid();
  LogCapture log;
  { OffscreenEnv first(false); }
  { OffscreenEnv second(false); }
  const std::string text = log.Text();
  size_t count = 0;
  // Counts the matches; searching on from at + 1 steps past the one just found.
  for (size_t at = text.find("GL_VERSION: "); at != std::string::npos; at = text.find("GL_VERSION: ", at + 1)) ++count;
  EXPECT_EQ(count, filledBefore ? 0u : 1u);
  EXPECT_TRUE(_priv::glCaps::isValid());
  // The checks below look for printed lines, and there are none when the table was filled earlier.
  if (filledBefore) return;
  EXPECT_TRUE(std::regex_search(text, std::regex("GL_MAX_VIEWPORT_DIMS: [0-9]+ [0-9]+\n"))) << text;
  EXPECT_NE(text.find("has gl_multisampled_render_to_texture feature ? no"), std::string::npos);
}

// Desktop GL: the fixed feature answers decide the pixel formats.
TEST(KestrelGLCaps, TextureFormatsFollowTheDesktopFeatures) {
  OffscreenEnv env(false);
  // hasTextureFormat reads the table, so an environment has to have been made first.
  ASSERT_TRUE(_priv::glCaps::isValid());
  const struct {
    PixelFormat::Code format;
    bool supported;
  } cases[] = {
      {PixelFormat::RGBA8, true},       {PixelFormat::R8, true},          {PixelFormat::DEPTH, true},
      {PixelFormat::BGRA8, true},       {PixelFormat::DXT1, true},        {PixelFormat::DXT3, true},
      {PixelFormat::DXT5, true},        {PixelFormat::PVRTC2_RGB, false}, {PixelFormat::PVRTC4_RGB, false},
      {PixelFormat::PVRTC2_RGBA, false}, {PixelFormat::PVRTC4_RGBA, false}, {PixelFormat::ETC2_RGB8, false},
      {PixelFormat::ETC2_SRGB8, false},
  };
  for (const auto& c : cases) EXPECT_EQ(_priv::glCaps::hasTextureFormat(c.format), c.supported) << c.format;
}

// Lines of the information print: values on one line per name, the split
// form one word per line, nothing for dimension 0.
TEST(KestrelGLCaps, PrintLines) {
  OffscreenEnv env(false);
  ASSERT_TRUE(env.gfx()->IsValid());
  // Begins after the environment is up, so the information printed while making it cannot mix with
  // the lines checked here.
  LogCapture log;
  _priv::glCaps::printInt(GL_MAX_VIEWPORT_DIMS, "dims", 2);
  _priv::glCaps::printInt(GL_MAX_TEXTURE_SIZE, "none", 0);
  _priv::glCaps::printString(GL_RENDERER, "split", true);
  const std::string text = log.Text();
  GLint dims[2] = {0, 0};
  // The expected numbers are read straight from GL, so the check holds whatever limits the driver
  // has.
  env.gfx()->PrivateState()->displayManager.Context()->functions()->glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
  EXPECT_NE(text.find("dims: " + std::to_string(dims[0]) + " " + std::to_string(dims[1]) + "\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("none"), std::string::npos);
  const std::string renderer = _priv::glCaps::rendererName();
  std::string split = renderer;
  // Builds the expected split form: a renderer called "A B" is printed as "split: A" with "B" on
  // the next line.
  for (char& ch : split)
    if (ch == ' ') ch = '\n';
  // Without a space in the name, split and unsplit output would look the same and the next check
  // would prove nothing.
  ASSERT_NE(renderer.find(' '), std::string::npos);
  EXPECT_NE(text.find("split: " + split + "\n"), std::string::npos) << text;
}

// The debug logger reports an OpenGL error as it happens and dumps the
// messages it holds when the display goes.
TEST(KestrelDebugLogger, ReportsErrorsOfTheContext) {
  // Outlives the environment in the inner block, because the dump is printed while that
  // environment is destroyed.
  LogCapture log;
  {
    OffscreenEnv env(false);
    ASSERT_TRUE(env.gfx()->IsValid());
    _priv::qtDisplayMgr& display = env.gfx()->PrivateState()->displayManager;
    display.SetupDebugLogger();
    // The log is read here only when the check fails. Reading it ends the capture, so a read on
    // success would lose the messages expected later.
    ASSERT_TRUE(display.HasDebugLogger()) << log.Text();
    display.Context()->functions()->glBindTexture(0x1234, 0);  // GL_INVALID_ENUM
  }
  const std::string text = log.Text();
  EXPECT_NE(text.find("opengl api issue, error: "), std::string::npos) << text;
  EXPECT_NE(text.find("==== start dump gl message ==="), std::string::npos);
  EXPECT_NE(text.find("==== end dump gl message finish ==="), std::string::npos);
}
