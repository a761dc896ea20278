// The Qt GL bridge with a real view context (a context of the test's own on
// the GUI thread): the engine renders through the display manager's bridge
// mode and the view reads the front framebuffer's texture.
#include "bridge_fixture.h"

#include <QOpenGLContextGroup>

using namespace Kestrel;
using Kestrel::_priv::glQtBridge;

namespace bridge_test {

// The order matters: the view's context must exist before the bridge is told of it, and the bridge
// must have it before Gfx is set up to render through it. A failed ASSERT leaves only this
// function, not the calling test.
void BridgeEnv::Start(int w, int h, double ratio, int samples, int setupW, int setupH) {
  ctx.core()->Setup();
  bridge = std::make_unique<glQtBridge>(this);
  viewSurface.setFormat(QSurfaceFormat::defaultFormat());
  viewSurface.create();
  view.setFormat(QSurfaceFormat::defaultFormat());
  ASSERT_TRUE(view.create());
  bridge->notifyGLInited(&view, w, h, ratio);
  ctx.gfx()->SetAppContext(&ctx);
  // A set-up size of 0 means the view's own size.
  GfxSetup setup = GfxSetup::Window(setupW > 0 ? setupW : w, setupH > 0 ? setupH : h);
  setup.IsOffscreen = false;
  setup.SampleCount = samples;
  setup.DepthFormat = PixelFormat::DEPTHSTENCIL;
  ctx.gfx()->Setup(setup);
  ASSERT_TRUE(ctx.gfx()->IsValid());
}

// Gfx frees its GL objects here, so the bridge's context is made current first, and the bridge
// itself goes last. If Start() stopped early, Gfx is not valid and that step is skipped.
BridgeEnv::~BridgeEnv() {
  if (ctx.gfx()->IsValid()) {
    bridge->makeCurrent();
    ctx.gfx()->Discard();
  }
  ctx.core()->Discard();
  bridge.reset();
}

void BridgeEnv::Frame(const Color& c) {
  bridge->makeCurrent();
  // The pre-run loop is where a changed view size is noticed and announced.
  ctx.core()->PreRunLoop()->Run();
  ctx.gfx()->BeginDefaultPassWithAction(PassAction::Clear(c));
  ctx.gfx()->EndPass();
  ctx.gfx()->CommitFrame();
}

// Returns false, with nothing left locked and the outputs untouched, when no front framebuffer can
// be locked.
bool BridgeEnv::ReadFront(std::vector<uint8_t>* pixels, int* w, int* h) {
  glQtBridge::FrontFramebuffer front;
  if (!bridge->lockFrontFramebuffer(&front)) return false;
  // Reading in the view's context rather than the engine's proves that the texture is shared.
  // Framebuffer objects are not shared between contexts, so a temporary one is made here.
  view.makeCurrent(&viewSurface);
  QOpenGLFunctions* f = view.functions();
  GLuint fbo = 0;
  f->glGenFramebuffers(1, &fbo);
  f->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  f->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, front.texture, 0);
  // Four bytes per pixel, 12288 for 64x48. Rows are thus multiples of four bytes, and GL's default
  // pack alignment adds no padding.
  pixels->assign(static_cast<size_t>(front.width * front.height * 4), 0);
  f->glReadPixels(0, 0, front.width, front.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels->data());
  f->glBindFramebuffer(GL_FRAMEBUFFER, 0);
  f->glDeleteFramebuffers(1, &fbo);
  view.doneCurrent();
  *w = front.width;
  *h = front.height;
  // Unlocks only after the pixels have been copied out.
  bridge->unlockFrontFramebuffer();
  return true;
}

}  // namespace bridge_test

namespace {

using bridge_test::BridgeEnv;

// Alpha is not compared. An empty buffer counts as a failure, so a read that gave nothing cannot
// pass.
bool Uniform(const std::vector<uint8_t>& px, uint8_t r, uint8_t g, uint8_t b) {
  for (size_t i = 0; i < px.size(); i += 4)
    if (px[i] != r || px[i + 1] != g || px[i + 2] != b) return false;
  return !px.empty();
}

// The parameter is the sample count.
class BridgeTest : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(BridgeTest, AlternatingFramesReachTheView) {
  BridgeEnv env;
  env.Start(64, 48, 1.0, GetParam());
  std::vector<uint8_t> px;
  int w = 0, h = 0;
  EXPECT_FALSE(env.ReadFront(&px, &w, &h));  // nothing presented yet, and the mutex is free again
  for (int i = 0; i < 4; ++i) {
    // Neighbouring frames differ in colour, so a stale front buffer would show. Frame 3, the last,
    // is blue.
    const bool red = i % 2 == 0;
    env.Frame(red ? Color{1, 0, 0, 1} : Color{0, 0, 1, 1});
    ASSERT_TRUE(env.ReadFront(&px, &w, &h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_TRUE(red ? Uniform(px, 255, 0, 0) : Uniform(px, 0, 0, 255)) << "frame " << i;
  }

  // A resize keeps the last frame, scaled, until the next present.
  int events = 0;
  env.ctx.gfx()->Subscribe([&](const GfxEvent&) { ++events; });
  env.bridge->setSize(32, 24, 1.0);
  env.bridge->makeCurrent();
  env.ctx.core()->PreRunLoop()->Run();
  // The second run must not announce the same size again, so the count stays at 1.
  env.ctx.core()->PreRunLoop()->Run();
  EXPECT_EQ(events, 1);
  EXPECT_EQ(env.ctx.gfx()->DisplayAttrs().FramebufferWidth, 32);
  ASSERT_TRUE(env.ReadFront(&px, &w, &h));
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 24);
  // Still the blue of frame 3, now at 32x24.
  EXPECT_TRUE(Uniform(px, 0, 0, 255));
  // Green has not been drawn before, so it can only come from this frame.
  env.Frame(Color{0, 1, 0, 1});
  ASSERT_TRUE(env.ReadFront(&px, &w, &h));
  EXPECT_TRUE(Uniform(px, 0, 255, 0));
}

// One sample and four, so that plain and multisampled rendering both reach the view.
INSTANTIATE_TEST_SUITE_P(Samples, BridgeTest, ::testing::Values(1, 4));

// The display starts at its set-up's size; the view's real size, read at
// set-up, is announced by the first frame like any later change.
TEST(Bridge, ViewSizeOtherThanTheSetUpIsAnnouncedOnce) {
  BridgeEnv env;
  // The view is 32x24, the display's set-up 64x48.
  env.Start(32, 24, 1.0, 1, 64, 48);
  int events = 0;
  env.ctx.gfx()->Subscribe([&](const GfxEvent&) { ++events; });
  testing::internal::CaptureStdout();
  env.bridge->makeCurrent();
  env.ctx.core()->PreRunLoop()->Run();
  env.ctx.core()->PreRunLoop()->Run();
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(events, 1);
  EXPECT_NE(log.find("size changed, 64x48 => 32x24"), std::string::npos) << log;
  env.Frame(Color{1, 0, 0, 1});
  std::vector<uint8_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(env.ReadFront(&px, &w, &h));
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 24);
  EXPECT_TRUE(Uniform(px, 255, 0, 0));
}

TEST(Bridge, ShareGroupAndUnlock) {
  BridgeEnv env;
  env.Start(16, 16, 1.0, 1);
  QOpenGLContext* shared = env.bridge->context();
  QOpenGLContext second;
  // Sharing takes effect only if set before create().
  second.setShareContext(&env.view);
  ASSERT_TRUE(second.create());
  testing::internal::CaptureStdout();
  env.bridge->notifyGLInited(&second, 16, 16, 1.0);
  env.bridge->unlockFrontFramebuffer();
  const std::string log = testing::internal::GetCapturedStdout();
  // The second context is in the view's share group, so the bridge keeps the context it has.
  EXPECT_EQ(env.bridge->context(), shared);
  EXPECT_NE(log.find("reuse opengl context as it share in the same context group"), std::string::npos);
  EXPECT_NE(log.find("front framebuffer not locked, no need unlock!"), std::string::npos);
}
