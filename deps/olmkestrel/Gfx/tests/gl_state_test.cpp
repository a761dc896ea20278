// What the blitter restores, updates within one frame, loaders and display
// subscribers.
#include "Core/Core.h"
#include "Gfx/private/gfxState.h"
#include "gl_fixture.h"

using namespace Kestrel;
using namespace kestrel_test;

namespace {
// The part of the GL state that a blit must leave as it found it. A new field has to be added to
// the comparison and to Snapshot() as well, or it goes unchecked.
struct GLSnapshot {
  GLint viewport[4], framebuffer, program, vao, activeTexture, arrayBuffer, texture0;
  GLboolean scissor, blend, cull, stencil;
  bool operator==(const GLSnapshot& o) const {
    return std::equal(viewport, viewport + 4, o.viewport) && framebuffer == o.framebuffer && program == o.program &&
           vao == o.vao && activeTexture == o.activeTexture && arrayBuffer == o.arrayBuffer &&
           texture0 == o.texture0 && scissor == o.scissor && blend == o.blend && cull == o.cull &&
           stencil == o.stencil;
  }
};

GLSnapshot Snapshot() {
  using namespace Kestrel::_priv;
  GLSnapshot s;
  glGetIntegerv(GL_VIEWPORT, s.viewport);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &s.framebuffer);
  glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vao);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
  // The 2D binding is reported for the active unit only, so unit 0 is selected for the query. The
  // active unit was read beforehand and is put back afterwards, otherwise taking a snapshot would
  // itself change the state being compared.
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture0);
  glActiveTexture(static_cast<GLenum>(s.activeTexture));
  s.scissor = glIsEnabled(GL_SCISSOR_TEST);
  s.blend = glIsEnabled(GL_BLEND);
  s.cull = glIsEnabled(GL_CULL_FACE);
  s.stencil = glIsEnabled(GL_STENCIL_TEST);
  return s;
}

// A loader without real work: it stays pending for a set number of polls and counts how often it
// is polled and cancelled.
class CountingLoader : public ResourceLoader {
 public:
  CountingLoader(int steps, int* cancels) : steps(steps), cancels(cancels) {}
  Kestrel::Locator Locator() const override { return Kestrel::Locator("counting-loader"); }
  // A made-up id with no texture behind it. The test only compares it with what LoadResource
  // returns.
  Id Start() override { return Id(0, GfxResourceType::Texture, 1234); }
  ResourceState::Code Continue() override {
    ++calls;
    // The count drops before it is compared, so the loader finishes on call number `steps`. With
    // 2, the first call leaves 1 and is pending, the second leaves 0 and is valid.
    return --steps > 0 ? ResourceState::Pending : ResourceState::Valid;
  }
  void Cancel() override { ++*cancels; }
  int steps;
  int calls = 0;
  // Points into the test, so that cancellations can be read after the loader is gone. The counter
  // must outlive the environment that does the cancelling.
  int* cancels;
};
}  // namespace

TEST_F(GfxTest, BlitRestoresTheGLStateOnBothPaths) {
  const Target a = MakeTarget(16, 8), b = MakeTarget(8, 8);
  // An unusual viewport, unlike the size of either target, so that a blit which leaves its own
  // viewport behind shows up in the comparison.
  gfx().ApplyViewPort(1, 2, 3, 4);
  const GLSnapshot before = Snapshot();
  auto& blitter = gfx().PrivateState()->renderer.Blitter();
  for (bool fast : {true, false}) {
    blitter.SetFastPathEnabled(fast);
    // The destination runs from x 8 to 0, so this blit mirrors as well as shrinks 16x8 to 8x8. The
    // next one goes the other way and fills only a 4x4 corner.
    gfx().Blit(0, 0, 16, 8, 8, 0, 0, 8, a.pass, b.pass);
    gfx().Blit(0, 0, 8, 8, 0, 0, 4, 4, b.pass, a.pass);
    EXPECT_TRUE(Snapshot() == before) << (fast ? "framebuffer blit" : "drawn");
  }
}

TEST_F(GfxTest, TwoUpdatesOfAStreamedBufferInOneFrameUploadBothWithOneWarning) {
  MeshSetup s = MeshSetup::Empty(3, Usage::Stream, IndexType::None, 0, Usage::Immutable);
  s.Layout.Add(VertexAttr::Position, VertexFormat::Float);
  const Id id = gfx().CreateMeshResource(s);
  const _priv::mesh* msh = gfx().PrivateState()->resourceContainer.meshPool.Lookup(id);
  // Two slots take turns as the upload target of a streamed buffer. The first update moves on to
  // slot 1, the second wraps round to slot 0. The second update is thus uploaded despite the
  // warning, not dropped.
  ASSERT_EQ(msh->buffers[_priv::mesh::vb].numSlots, 2);
  const float first[3] = {1, 2, 3}, second[3] = {4, 5, 6};
  LogCapture log;
  gfx().UpdateVertices(id, first, sizeof(first));
  EXPECT_EQ(msh->buffers[_priv::mesh::vb].activeSlot, 1);
  gfx().UpdateVertices(id, second, sizeof(second));
  EXPECT_EQ(msh->buffers[_priv::mesh::vb].activeSlot, 0);
  std::string text = log.Text();
  size_t count = 0;
  // Counts the occurrences of the message by restarting the search one character after each hit.
  // One capture covers both updates, so a warning from the first would raise the count to 2.
  for (size_t at = text.find("more than once per buffer"); at != std::string::npos;
       at = text.find("more than once per buffer", at + 1))
    ++count;
  EXPECT_EQ(count, 1u);
}

TEST_F(GfxTest, FinishedLoadersLeaveInTheSameUpdate) {
  int cancels = 0;
  auto* finishing = RefCounted::Create<CountingLoader>(2, &cancels);
  auto* lasting = RefCounted::Create<CountingLoader>(100, &cancels);
  // These references keep both loaders alive after the container has let go of them, so the raw
  // pointers can still be read below.
  Ptr<ResourceLoader> keepFinishing(finishing), keepLasting(lasting);
  EXPECT_EQ(gfx().LoadResource(keepFinishing), Id(0, GfxResourceType::Texture, 1234));
  gfx().LoadResource(keepLasting);
  for (int i = 0; i < 4; ++i) env->core()->PostRunLoop()->Run();
  // The loader finished on its second poll. Had it stayed in the list, the four runs would have
  // polled it four times, like the lasting one.
  EXPECT_EQ(finishing->calls, 2);
  EXPECT_EQ(lasting->calls, 4);
  env.reset();  // the discarded container cancels what is still pending
  // Only the lasting loader was still pending, so the finished one must not be cancelled as well.
  EXPECT_EQ(cancels, 1);
}

TEST_F(GfxTest, DisplaySubscribersHearNothingWhileTheSizeStays) {
  int events = 0;
  const uint32_t id = gfx().Subscribe([&](const GfxEvent&) { ++events; });
  for (int i = 0; i < 3; ++i) env->core()->PreRunLoop()->Run();
  EXPECT_EQ(events, 0);
  gfx().Unsubscribe(id);
  // Unsubscribing an id a second time must do no harm, and the subscription made next must not get
  // the old id again.
  gfx().Unsubscribe(id);
  EXPECT_NE(gfx().Subscribe([](const GfxEvent&) {}), id);
}

// The display attributes of an offscreen environment are the ones it was set
// up with, whatever size the pooled surface reports: its frames announce no
// change of size.
TEST(OffscreenDisplay, KeepsTheSizeItWasSetUpWith) {
  // Builds its own environment of 64 by 32 instead of using the fixture, because the size passed
  // at set-up is what is being tested.
  OffscreenEnv env(nullptr, 1, 64, 32, false, 1);
  ASSERT_TRUE(env.gfx()->IsValid());
  const DisplayAttrs& display = env.gfx()->DisplayAttrs();
  EXPECT_EQ(display.FramebufferWidth, 64);
  EXPECT_EQ(display.FramebufferHeight, 32);
  int events = 0;
  env.gfx()->Subscribe([&](const GfxEvent&) { ++events; });
  for (int i = 0; i < 3; ++i) env.core()->PreRunLoop()->Run();
  EXPECT_EQ(events, 0);
  EXPECT_EQ(display.FramebufferWidth, 64);
}

TEST_F(GfxTest, DrawStateWithADestroyedMeshDrawsNothing) {
  const Target target = MakeTarget(4, 4);
  const Id pip = MakePipeline(MakeProgram("uniform sampler2D tex;", "fragColor = vec4(1.0);"));
  const ResourceLabel label = gfx().PushResourceLabel();
  const Id mesh = gfx().CreateMeshResource(MeshSetup::FullScreenQuad(false));
  gfx().PopResourceLabel();
  gfx().DestroyResources(label);
  // Collecting right away makes the id stale before the draw. After DestroyResources alone the
  // mesh would still be alive.
  gfx().GarbageCollect();
  // Pipeline, pass and texture are all valid, which leaves the mesh as the single reason for
  // nothing being drawn.
  const std::vector<uint8_t> white(4, 255);
  TextureSetup ts = TextureSetup::FromPixelData2D(1, 1, 1, PixelFormat::RGBA8, TextureSetup());
  ts.ImageData.Sizes[0][0] = 4;
  const Id tex = gfx().CreateTextureResource(ts, white.data(), 4);
  gfx().BeginPassWithAction(target.pass, PassAction::Clear(Color{0, 0, 0, 0}));
  DrawState ds;
  ds.Pipeline = pip;
  ds.Mesh[0] = mesh;
  ds.FSTexture[0] = tex;
  gfx().ApplyDrawState(ds);
  gfx().Draw();
  gfx().EndPass();
  // The shader writes white and the pass clears to zero, so any drawn pixel would show among the 4
  // * 4 * 4 = 64 bytes.
  EXPECT_EQ(Read(target), std::vector<uint8_t>(4 * 4 * 4, 0));
  // The call still counts as a draw in the frame's statistics, even though it left no pixels.
  EXPECT_EQ(gfx().FrameInfo().NumDraw, 1);
  EXPECT_EQ(gfx().QueryPassSetup(target.pass).ColorAttachments[0].Texture, target.texture);
}

TEST_F(GfxTest, AsynchronousCreation) {
  auto& container = gfx().PrivateState()->resourceContainer;
  const TextureSetup setup = TextureSetup::Empty2D(4, 4, 1, PixelFormat::RGBA8, Usage::Immutable, TextureSetup());
  // Creation in two steps: allocAsync hands out an id in the Pending state, and initAsync later
  // builds the texture under that same id.
  const Id id = container.allocAsync(setup);
  EXPECT_EQ(gfx().QueryResourceInfo(id).State, ResourceState::Pending);
  EXPECT_EQ(container.initAsync(id, setup, nullptr, 0), ResourceState::Valid);
  EXPECT_EQ(gfx().QueryResourceInfo(id).State, ResourceState::Valid);

  const Id other = container.allocAsync(setup);
  EXPECT_EQ(container.failedAsync(other), ResourceState::Failed);
  container.destroyResource(other);
  // After the destruction the id no longer names a resource. Late calls from a loader must get
  // InvalidState back, and initAsync must not revive the slot.
  EXPECT_EQ(container.failedAsync(other), ResourceState::InvalidState);
  LogCapture log;
  EXPECT_EQ(container.initAsync(other, setup, nullptr, 0), ResourceState::InvalidState);
  EXPECT_NE(log.Text().find("resource destroyed before initAsync (type: 0"), std::string::npos);
}

// The display's framebuffer has no texture: the blit copies it into a
// transient texture first, then draws from it.
TEST_F(GfxTest, BlitFromTheDisplayGoesThroughATransientTexture) {
  const DisplayAttrs& display = gfx().DisplayAttrs();
  ASSERT_GT(display.FramebufferWidth, 0);
  ASSERT_GT(display.FramebufferHeight, 0);
  gfx().BeginDefaultPassWithAction(PassAction::Clear(Color{0.0f, 1.0f, 0.0f, 1.0f}));
  gfx().EndPass();
  const Target dest = MakeTarget(6, 4);
  // With the fast path on, a framebuffer blit could do the copy and the route through the
  // transient texture would not be taken.
  gfx().PrivateState()->renderer.Blitter().SetFastPathEnabled(false);
  LogCapture log;
  // An empty id as the source pass stands for the display. Its whole area is scaled down to 6x4.
  gfx().Blit(0, 0, display.FramebufferWidth, display.FramebufferHeight, 0, 0, 6, 4, Id(), dest.pass);
  EXPECT_EQ(log.Text(), "");
  const std::vector<uint8_t> px = Read(dest);
  int wrong = 0;
  // Adds one for each pixel that is not pure green, so a bad blit gives a single failure with a
  // count instead of up to 24 separate ones.
  for (size_t i = 0; i < px.size(); i += 4) wrong += px[i] != 0 || px[i + 1] != 255 || px[i + 2] != 0;
  EXPECT_EQ(wrong, 0);
}

// After a draw that leaves unit 1 active, an update of the texture cached on
// unit 0 still lands in that texture.
TEST_F(GfxTest, TextureUpdateLandsInTheTextureOfUnitZero) {
  ShaderSetup s(Locator("two-samplers"));
  s.SetProgramFromSources(ShaderLang::GLSL330,
                          "#version 330 core\nin vec3 position;\nin vec2 texcoord0;\nout vec2 uv;\n"
                          "void main() { gl_Position = vec4(position, 1.0); uv = texcoord0; }\n",
                          "#version 330 core\nuniform sampler2D first;\nuniform sampler2D second;\nuniform vec4 FSParam[1];\n"
                          "in vec2 uv;\nout vec4 c;\n"
                          "void main() { c = FSParam[0].x > 0.5 ? texture(second, uv) : texture(first, uv); }\n");
  s.SetInputLayout(MeshSetup::FullScreenQuad(false).Layout);
  s.AddUniformBlock("FSParam", "_fs", 1, 16, ShaderStage::FS, 0);
  s.AddTexture("first", TextureType::Texture2D, ShaderStage::FS, 0);
  s.AddTexture("second", TextureType::Texture2D, ShaderStage::FS, 1);
  const Id pip = MakePipeline(gfx().CreateShaderResource(s));
  const std::vector<uint8_t> red{255, 0, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
  auto make = [&](const std::vector<uint8_t>& px) {
    TextureSetup t = TextureSetup::FromPixelData2D(1, 1, 1, PixelFormat::RGBA8, TextureSetup());
    // The texture is updated after its creation, so it is made with dynamic usage.
    t.TextureUsage = Usage::Dynamic;
    t.ImageData.Sizes[0][0] = 4;
    return gfx().CreateTextureResource(t, px.data(), 4);
  };
  const Id first = make(red), second = make(blue);
  const Target target = MakeTarget(2, 2);
  // Both textures are bound in every draw, the first on unit 0 and the second on unit 1. The
  // parameter only selects which one is shown: 0 fails the test against 0.5 and shows the first, 1
  // shows the second.
  auto draw = [&](float which) {
    gfx().BeginPassWithAction(target.pass, PassAction::Clear(Color{0, 0, 0, 0}));
    DrawState ds;
    ds.Pipeline = pip;
    ds.Mesh[0] = Quad();
    ds.FSTexture[0] = first;
    ds.FSTexture[1] = second;
    gfx().ApplyDrawState(ds);
    const float param[4] = {which, 0, 0, 0};
    gfx().ApplyUniformBlock(ShaderStage::FS, 0, 1, param, 16);
    gfx().Draw();
    gfx().EndPass();
    return Read(target);
  };
  EXPECT_EQ(draw(0)[0], 255);
  ImageDataAttrs img;
  img.NumFaces = 1;
  img.NumMipMaps = 1;
  img.Sizes[0][0] = 4;
  // If the upload went to whatever unit 1 holds, the blue texture would turn white and the first
  // would stay red. Reading both afterwards tells that apart from a correct update.
  gfx().UpdateTexture(first, white.data(), img);
  const std::vector<uint8_t> a = draw(0), b = draw(1);
  EXPECT_EQ(std::vector<uint8_t>(a.begin(), a.begin() + 4), white);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 4), blue);
}

// Finish needs no set-up state of its own Gfx: it waits for the GL of the
// context current on the thread, here the fixture's, busy with a slow draw.
TEST_F(GfxTest, FinishWithoutSetUpWaitsForTheCurrentContext) {
  using namespace Kestrel::_priv;
  // The load is about 512 * 512 * 400, or 105 million texture reads, meant to keep the GL busy
  // beyond the call that issues the draw. The factor 0.0025 is 1/400 and turns the sum into an
  // average.
  const Target source = MakeTarget(64, 64), target = MakeTarget(512, 512);
  const Id slow = MakePipeline(MakeProgram("uniform sampler2D tex;",
                                           "vec4 c = vec4(0.0);\n"
                                           "for (int i = 0; i < 400; ++i) c += texture(tex, uv + float(i) * 1e-3);\n"
                                           "fragColor = c * 0.0025;"));
  DrawQuad(target, slow, source.texture);
  // The fence is placed behind the draw, so it is signalled once the draw has completed.
  GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  Gfx idle;
  ASSERT_FALSE(idle.IsValid());
  idle.Finish();
  // A timeout of 0 only polls. GL_ALREADY_SIGNALED means the draw was done before this call. Had
  // Finish returned without waiting, an unfinished draw would give GL_TIMEOUT_EXPIRED.
  EXPECT_EQ(glClientWaitSync(fence, 0, 0), static_cast<GLenum>(GL_ALREADY_SIGNALED));
  glDeleteSync(fence);
}
