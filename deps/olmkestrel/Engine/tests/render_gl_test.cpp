// Scenes drawn for real on llvmpipe: render objects with one mesh each under
// an orthographic camera, into passes from a render-pass pool.
#include <gtest/gtest.h>

#include <array>
#include <map>

#include "Assets/Gfx/MeshBuilder.h"
#include "Assets/Gfx/VertexWriter.h"
#include "Engine/Base/OrthographicCamera.h"
#include "Engine/Render/RenderObjectGroup.h"
#include "Engine/Render/RenderPassPool.h"
#include "Gfx/tests/gl_fixture.h"

using namespace Kestrel;
using kestrel_test::GfxTest;
using kestrel_test::LogCapture;

namespace {

// Two-dimensional position and a colour with components in 0..1; BuildMesh fills in z as 0.
struct Vertex {
  glm::vec2 p;
  glm::vec4 c;
};

// A mesh of triangles with a colour per vertex, built through the builder.
SetupAndData<MeshSetup> BuildMesh(const std::vector<Vertex>& vertices) {
  MeshBuilder mb;
  // One index per vertex and no sharing, so a list of six vertices gives six indices. Counts,
  // layout and primitive group are filled in before Begin, and the data pointers are used after
  // it.
  mb.NumVertices = static_cast<uint32_t>(vertices.size());
  mb.NumIndices = static_cast<int32_t>(vertices.size());
  mb.Layout.Add(VertexAttr::Position, VertexFormat::Float3).Add(VertexAttr::Color0, VertexFormat::UByte4N);
  // A single group spans the whole mesh, which is why OnRender can draw everything as group 0.
  mb.PrimitiveGroups.Add(PrimitiveGroup(0, static_cast<int32_t>(vertices.size())));
  mb.Begin();
  // Offsets are asked of the layout, so the writes below keep working if the attributes are
  // reordered. As declared, the position takes 12 bytes and the colour 4, giving offsets 0 and 12.
  const int32_t pos = mb.Layout.ComponentByteOffset(mb.Layout.ComponentIndexByVertexAttr(VertexAttr::Position));
  const int32_t col = mb.Layout.ComponentByteOffset(mb.Layout.ComponentIndexByVertexAttr(VertexAttr::Color0));
  for (size_t i = 0; i < vertices.size(); ++i) {
    uint8_t* v = mb.VertexPointer() + i * mb.Layout.ByteSize();
    VertexWriter::Write(v + pos, VertexFormat::Float3, vertices[i].p.x, vertices[i].p.y, 0.0f);
    const glm::vec4& c = vertices[i].c;
    VertexWriter::Write(v + col, VertexFormat::UByte4N, c.r, c.g, c.b, c.a);
    // Indices are written as 16-bit values, so a mesh built here must not exceed 65536 vertices.
    reinterpret_cast<uint16_t*>(mb.IndexPointer())[i] = static_cast<uint16_t>(i);
  }
  return mb.Build();
}

// Call counts per stage, kept outside the object so that a test can still read them when a stage
// was skipped.
struct Hooks {
  int init = 0, before = 0, render = 0, after = 0;
};

// Draws its mesh with the camera's projection and view and its world matrix.
class MeshObject : public RenderObject {
 public:
  // The camera and hooks are borrowed, not owned, and must stay alive for as long as the object is
  // initialised or rendered through them.
  MeshObject(const std::string& name, std::vector<Vertex> vertices, Camera* camera, Hooks* hooks)
      : RenderObject(name, {0, 1, 0}), vertices(std::move(vertices)), camera(camera), hooks(hooks) {}

  // Creates the mesh first because its layout feeds both the shader and the pipeline. Returns 0
  // when mesh and pipeline are valid and 1 otherwise.
  int32_t InitRenderResource() override {
    ++hooks->init;
    auto built = BuildMesh(vertices);
    mesh = gfx().CreateMeshResource(built.Setup, built.Data.Data(), built.Data.Size());
    // The matrix arrives as four vec4 columns. GLSL's mat4 constructor takes columns and glm
    // stores them one after another, so the matrix can be uploaded without a transpose.
    const char* vs =
        "#version 330 core\nin vec3 position;\nin vec4 color0;\nuniform vec4 VSParam[4];\nout vec4 colour;\n"
        "void main() { mat4 mvp = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]);\n"
        "  gl_Position = mvp * vec4(position, 1.0); colour = color0; }\n";
    const char* fs =
        "#version 330 core\nin vec4 colour;\nout vec4 fragColor;\nvoid main() { fragColor = colour; }\n";
    ShaderSetup ss(Locator::NonShared());
    ss.SetProgramFromSources(ShaderLang::GLSL330, vs, fs);
    ss.SetInputLayout(built.Setup.Layout);
    // Slot 0, the value 2 and the size 64 must agree with the ApplyUniformBlock call in OnRender;
    // 64 bytes are four vec4 of 16 bytes.
    ss.AddUniformBlock("VSParam", "_vs", 2, 64, ShaderStage::VS, 0);
    const Id shader = gfx().CreateShaderResource(ss);
    pipeline = gfx().CreatePipelineResource(PipelineSetup::FromLayoutAndShader(built.Setup.Layout, shader));
    return mesh.IsValid() && pipeline.IsValid() ? 0 : 1;
  }
  void OnBeforeRenderPass(void* ctx, const float* viewport) override {
    ++hooks->before;
    // The base class records the viewport here, so dropping this call would leave RenderViewport
    // unset during the pass.
    RenderObject::OnBeforeRenderPass(ctx, viewport);
  }
  void OnAfterRenderPass(void* ctx) override {
    ++hooks->after;
    // The base class clears the recorded viewport again, which the coverage test checks.
    RenderObject::OnAfterRenderPass(ctx);
  }
  int32_t OnRender(void*) override {
    ++hooks->render;
    // Read right to left: object to world, world to camera, camera to clip space. The inverse of
    // the camera's world matrix serves as the view matrix.
    const glm::mat4 mvp = camera->GetProjectionMatrix() * camera->GetInverseWorldMatrix() * GetWorldMatrix();
    DrawState ds;
    ds.Pipeline = pipeline;
    // One mesh is enough, as ApplyDrawState stops at the first slot without a valid id.
    ds.Mesh[0] = mesh;
    gfx().ApplyDrawState(ds);
    gfx().ApplyUniformBlock(ShaderStage::VS, 0, 2, &mvp[0][0], 64);
    gfx().Draw(0, 1);
    return result;
  }

  std::vector<Vertex> vertices;
  Camera* camera;
  Hooks* hooks;
  Id mesh, pipeline;
  // Handed back by OnRender; it has to stay 0 for the check inside Frame to pass.
  int32_t result = 0;
};

// Two triangles that share the diagonal from (0,0) to (1,1), in one flat colour. Since the quad
// has side 1, an object's scale is its size in world units.
std::vector<Vertex> UnitQuad(const glm::vec4& c) {
  return {{{0, 0}, c}, {{1, 0}, c}, {{1, 1}, c}, {{0, 0}, c}, {{1, 1}, c}, {{0, 1}, c}};
}

// Runs scenes through a whole frame and reads the result back as bytes, on top of the GL
// environment from GfxTest.
class RenderTest : public GfxTest {
 protected:
  // One frame of the protocol into the pass.
  void Frame(Scene& scene, const Id& pass, int w, int h) {
    scene.viewport[0] = scene.viewport[1] = 0;
    scene.viewport[2] = w;
    scene.viewport[3] = h;
    const float rect[4] = {0, 0, float(w), float(h)};
    // The before hooks run ahead of BeginPass and the after hooks follow EndPass, so neither runs
    // inside the pass. Rendering sits between them because objects take their viewport from the
    // before hook.
    scene.OnBeforeRenderPass(nullptr, rect);
    // Clearing to zero in all channels lets the tests recognise a pixel that nothing covered.
    gfx().BeginPassWithAction(pass, PassAction::Clear(Color{0, 0, 0, 0}));
    EXPECT_EQ(scene.OnRender(nullptr), 0);
    gfx().EndPass();
    scene.OnAfterRenderPass(nullptr);
  }
  std::vector<uint8_t> ReadPass(const Id& pass, int w, int h) {
    // Four bytes per pixel without row padding, so pixel (x, y) starts at (y * w + x) * 4.
    std::vector<uint8_t> out(static_cast<size_t>(w * h * 4));
    gfx().ReadFrame(0, 0, w, h, PixelFormat::RGBA8, out.data(), pass, 0);
    return out;
  }
};

// Pixels whose centres lie inside the projected rectangle of the unit quad.
std::array<int, 4> ProjectedPixels(Camera& cam, Object3D& node, int w, int h) {
  const glm::mat4 m = cam.GetProjectionMatrix() * cam.GetInverseWorldMatrix() * node.GetWorldMatrix();
  // Inverted extremes, so the first corner replaces all four. Taking the minimum and maximum over
  // the corners keeps the rectangle right when a rotation swaps or mirrors them.
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (glm::vec2 corner : {glm::vec2(0, 0), glm::vec2(1, 0), glm::vec2(0, 1), glm::vec2(1, 1)}) {
    const glm::vec4 clip = m * glm::vec4(corner, 0, 1);
    // Maps clip space from -1..1 to 0..w and 0..h. With w = 96, a clip x of -0.5 becomes (-0.5 +
    // 1) / 2 * 96 = 24.
    const float px = (clip.x / clip.w + 1) / 2 * w, py = (clip.y / clip.w + 1) / 2 * h;
    x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
  }
  // Gives the first pixel whose centre is at or beyond a. For 54.4 it is ceil(53.9) = 54, since
  // the centre of pixel 54 is 54.5; for 54.6 it is ceil(54.1) = 55. Used for the upper edge too,
  // it yields an exclusive bound.
  const auto first = [](float a) { return static_cast<int>(std::ceil(a - 0.5f)); };
  return {first(x0), first(y0), first(x1), first(y1)};  // [x0, x1) x [y0, y1)
}

}  // namespace

TEST_F(RenderTest, SceneCoverageMatchesTheProjection) {
  const int w = 96, h = 64;
  RenderPassPool pool(env->appContext, 4);
  RenderPassItem item = pool.Acquire(w, h, false, false, TextureWrapMode::ClampToEdge, TextureFilterMode::Nearest);
  ASSERT_TRUE(item.pass.IsValid());

  // The camera spans the target's size, so one world unit is one pixel and positions below can be
  // read as pixel coordinates.
  auto cam = std::make_shared<OrthographicCamera>(0.0f, float(w), float(h), 0.0f, -10.0f, 10.0f, "cam",
                                                  glm::vec3(0, 1, 0));
  auto scene = std::make_shared<Scene>("scene", glm::vec3(0, 1, 0));
  ASSERT_EQ(scene->Init(env->appContext), 0);
  Hooks ha, hb, hc, hhidden;
  auto a = std::make_shared<MeshObject>("a", UnitQuad({1, 0, 0, 1}), cam.get(), &ha);
  a->SetPosition({4, 6, 0});
  a->SetScale(10, 7, 1);
  auto group = std::make_shared<RenderObjectGroup>("g", glm::vec3(0, 1, 0));
  group->SetPosition({40, 10, 0});
  auto b = std::make_shared<MeshObject>("b", UnitQuad({0, 1, 0, 1}), cam.get(), &hb);
  b->SetPosition({2, 3, 0});
  // Fractional sizes test the pixel-centre rule. With the group's offset, x runs from 42 to 54.4
  // and ends at column 53, while y runs from 13 to 33.6 and still takes row 33, whose centre is
  // 33.5.
  b->SetScale(12.4f, 20.6f, 1);
  auto c = std::make_shared<MeshObject>("c", UnitQuad({0, 0, 1, 1}), cam.get(), &hc);
  c->SetPosition({30, 40, 0});
  c->SetScale(9, 5, 1);
  c->RotateZ(3.14159265f / 2);  // the quad now spans x 21..30
  auto hidden = std::make_shared<MeshObject>("h", UnitQuad({1, 1, 1, 1}), cam.get(), &hhidden);
  // Covers the whole target in white and is added last, so drawing it by mistake would turn the
  // pixels into '?'.
  hidden->SetScale(96, 64, 1);
  hidden->SetVisible(false);
  {
    LogCapture log;
    // The scene is already initialised, so adding a child initialises it at once, and the captured
    // log shows that.
    scene->AddChild(a);
    EXPECT_NE(log.Text().find("RenderObject(a) OnObjectAdded: Init"), std::string::npos);
  }
  group->AddChild(b);
  EXPECT_FALSE(b->IsInited());  // the group is not initialised yet
  // Adding the group initialises it together with the child it already holds.
  scene->AddChild(group);
  EXPECT_TRUE(b->IsInited());
  scene->AddChild(c);
  scene->AddChild(hidden);
  // Visibility does not hold back initialisation, just the per-frame hooks.
  EXPECT_TRUE(hidden->IsInited());
  // The lookup climbs through the group, as b is not a direct child of the scene.
  EXPECT_EQ(b->FindScene(), scene.get());

  Frame(*scene, item.pass, w, h);
  std::vector<uint8_t> px = ReadPass(item.pass, w, h);
  std::map<std::string, std::array<int, 4>> want = {{"a", ProjectedPixels(*cam, *a, w, h)},
                                                    {"b", ProjectedPixels(*cam, *b, w, h)},
                                                    {"c", ProjectedPixels(*cam, *c, w, h)}};
  // Pins the order of transforms with a fixed number. Rotating the unit quad first moves x to
  // -1..0, and scaling by 9 then gives 30 - 9 = 21. Scaling before rotating would put the edge at
  // 30 - 5 = 25.
  EXPECT_EQ(want["c"][0], 21);
  // Captures px by reference, so after the second ReadPass it looks at the new frame. The
  // comparisons are exact because each quad has one flat colour of zeros and ones; alpha is
  // ignored.
  const auto colourAt = [&](int x, int y) -> std::string {
    const uint8_t* p = &px[static_cast<size_t>((y * w + x) * 4)];
    if (p[0] == 255 && p[1] == 0 && p[2] == 0) return "a";
    if (p[0] == 0 && p[1] == 255 && p[2] == 0) return "b";
    if (p[0] == 0 && p[1] == 0 && p[2] == 255) return "c";
    if (p[0] == 0 && p[1] == 0 && p[2] == 0) return "";
    return "?";
  };
  int mismatches = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::string expect;
      // The three rectangles do not overlap, so the map's name order has no influence on the
      // result.
      for (auto& [name, r] : want)
        if (x >= r[0] && x < r[2] && y >= r[1] && y < r[3]) expect = name;
      // The counter rises on each wrong pixel, but just the first four are described, which keeps
      // a broken frame from flooding the output.
      if (colourAt(x, y) != expect && ++mismatches < 5) ADD_FAILURE() << "pixel " << x << "," << y << " is '"
                                                                         << colourAt(x, y) << "', expected '" << expect << "'";
    }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(hhidden.before + hhidden.render + hhidden.after, 0);
  EXPECT_EQ(ha.render, 1);
  EXPECT_EQ(a->RenderViewport()[2], 0);  // cleared after the pass

  // A hidden group draws nothing and skips its children's hooks.
  group->SetVisible(false);
  Frame(*scene, item.pass, w, h);
  px = ReadPass(item.pass, w, h);
  const auto& rb = want["b"];
  // The first pixel that b covered in the earlier frame is back to the clear colour.
  EXPECT_EQ(colourAt(rb[0], rb[1]), "");
  // Still the count from the first frame, whereas a, outside the group, has been drawn twice.
  EXPECT_EQ(hb.render, 1);
  EXPECT_EQ(hb.before, 1);
  EXPECT_EQ(ha.render, 2);

  // Destroying an object frees what it created under its label.
  const int32_t freeMeshes = gfx().QueryFreeSlots(GfxResourceType::Mesh);
  const int32_t freePipelines = gfx().QueryFreeSlots(GfxResourceType::Pipeline);
  scene->RemoveChild(a);
  // The scene gave up its reference above, so this drops the last one and runs the destructor.
  a.reset();
  // DestroyResources defers the release, so the slots must be collected before they are counted.
  gfx().GarbageCollect();
  EXPECT_EQ(gfx().QueryFreeSlots(GfxResourceType::Mesh), freeMeshes + 1);
  EXPECT_EQ(gfx().QueryFreeSlots(GfxResourceType::Pipeline), freePipelines + 1);
  pool.Add(item);
}

TEST_F(RenderTest, GroupResultsAndRepeatedInit) {
  struct Fixed : RenderObject {
    Fixed(int32_t r, int* inits) : RenderObject("f", {0, 1, 0}), r(r), inits(inits) {}
    // The comma expression counts the call and then returns 0, so this initialisation succeeds
    // each time.
    int32_t InitRenderResource() override { return ++*inits, 0; }
    int32_t OnRender(void*) override { return r; }
    int32_t r;
    int* inits;
  };
  // A later 0 does not hide an earlier failure, as {0, 3, 0} gives 3. With two failures, {2, 5}
  // gives 5 and not the first value.
  struct Case { std::vector<int32_t> results; int32_t want; } cases[] = {{{0, 3, 0}, 3}, {{2, 5}, 5}, {{0, 0}, 0}};
  for (const Case& c : cases) {
    RenderObjectGroup g("g", {0, 1, 0});
    int inits = 0;
    for (int32_t r : c.results) g.AddChild(std::make_shared<Fixed>(r, &inits));
    EXPECT_EQ(g.Init(env->appContext), 0);
    // The second Init must succeed without initialising the children again, so inits stays at one
    // per child.
    EXPECT_EQ(g.Init(env->appContext), 0);
    EXPECT_EQ(inits, static_cast<int>(c.results.size()));
    EXPECT_EQ(g.OnRender(nullptr), c.want);
  }
  // Never initialised: the destructor makes no call and logs nothing.
  LogCapture log;
  { Fixed f(0, nullptr); }
  EXPECT_EQ(log.Text(), "");
}

TEST_F(RenderTest, PerVertexColoursAreInterpolated) {
  const int w = 64, h = 64;
  RenderPassPool pool(env->appContext, 2);
  RenderPassItem item = pool.Acquire(w, h, true, false, TextureWrapMode::ClampToEdge, TextureFilterMode::Linear);
  auto cam = std::make_shared<OrthographicCamera>(0.0f, float(w), float(h), 0.0f, -10.0f, 10.0f, "cam",
                                                  glm::vec3(0, 1, 0));
  auto scene = std::make_shared<Scene>("scene", glm::vec3(0, 1, 0));
  scene->Init(env->appContext);
  // The triangle object has no transform, so its corners are pixel coordinates.
  const glm::vec2 p0(3, 2), p1(60, 10), p2(20, 61);
  const glm::vec4 c0(1, 0, 0, 1), c1(0, 1, 0, 1), c2(0, 0, 1, 1);
  Hooks hooks;
  auto tri = std::make_shared<MeshObject>("tri", std::vector<Vertex>{{p0, c0}, {p1, c1}, {p2, c2}}, cam.get(), &hooks);
  scene->AddChild(tri);
  Frame(*scene, item.pass, w, h);
  const std::vector<uint8_t> px = ReadPass(item.pass, w, h);
  const auto cross = [](glm::vec2 a, glm::vec2 b) { return a.x * b.y - a.y * b.x; };
  // Twice the signed area, here 57 * 59 - 8 * 17 = 3227. Its sign cancels in the divisions below,
  // so the winding does not matter.
  const float area = cross(p1 - p0, p2 - p0);
  int checked = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const glm::vec2 q(x + 0.5f, y + 0.5f);
      // Barycentric weights of the pixel centre: l1 is 1 at p1 and 0 at p0 and p2, l2 does the
      // same for p2, and l0 is the remainder.
      const float l1 = cross(q - p0, p2 - p0) / area, l2 = cross(p1 - p0, q - p0) / area, l0 = 1 - l1 - l2;
      // Also drops pixels outside the triangle, where at least one weight is negative.
      if (std::min({l0, l1, l2}) < 0.02f) continue;  // away from the edges
      const glm::vec4 want = l0 * c0 + l1 * c1 + l2 * c2;
      const uint8_t* p = &px[static_cast<size_t>((y * w + x) * 4)];
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], want[k] * 255, 1.0) << x << "," << y << " channel " << k;
      ++checked;
    }
  // Keeps the loop from passing with nothing compared. The triangle covers about 1613 pixels, and
  // the margin leaves roughly 1426 of them.
  EXPECT_GT(checked, 1000);
  pool.Add(item);
}

// The pool against its tables: reuse, order, eviction, the fallback and
// the filter.
TEST_F(RenderTest, RenderPassPool) {
  RenderPassPool pool(env->appContext, 3);
  const auto clamp = TextureWrapMode::ClampToEdge;
  RenderPassItem a = pool.Acquire(1920, 1080, false, false, clamp, TextureFilterMode::Linear);
  // Counted after the first pass exists, so an unchanged number below proves that no second one
  // was made.
  const int32_t freePasses = gfx().QueryFreeSlots(GfxResourceType::RenderPass);
  pool.Add(a);
  RenderPassItem again = pool.Acquire(1920, 1080, false, false, clamp, TextureFilterMode::Linear);
  EXPECT_EQ(again.pass, a.pass);
  EXPECT_EQ(gfx().QueryFreeSlots(GfxResourceType::RenderPass), freePasses);
  pool.Add(again);

  // The filter decides too: nearest gets a nearest target, linear the idle one.
  RenderPassItem nearest = pool.Acquire(1920, 1080, false, false, clamp, TextureFilterMode::Nearest);
  EXPECT_FALSE(nearest.pass == a.pass);
  EXPECT_EQ(nearest.textureSetup.Sampler.MagFilter, TextureFilterMode::Nearest);
  // Asks the texture itself, not just the setup copied into the item.
  EXPECT_EQ(gfx().QueryTextureSetup(nearest.Texture()).Sampler.MinFilter, TextureFilterMode::Nearest);
  // Only a is idle: the nearest request did not match it and must not have taken or evicted it.
  EXPECT_EQ(pool.IdleCount(), 1u);
  // Wrap and depth decide as well.
  RenderPassItem repeat = pool.Acquire(1920, 1080, false, false, TextureWrapMode::Repeat, TextureFilterMode::Linear);
  EXPECT_FALSE(repeat.pass == a.pass);
  RenderPassItem depth = pool.Acquire(1920, 1080, true, false, clamp, TextureFilterMode::Linear);
  EXPECT_FALSE(depth.pass == a.pass);
  EXPECT_EQ(depth.textureSetup.DepthFormat, PixelFormat::DEPTH);
  // The same texture id serves as colour target and depth source.
  EXPECT_EQ(depth.passSetup.DepthStencilTexture, depth.Texture());

  // First returned, first taken.
  pool.Add(nearest);
  RenderPassItem n2 = pool.Acquire(1920, 1080, false, false, clamp, TextureFilterMode::Nearest);
  pool.Add(n2);
  pool.Add(pool.Acquire(1920, 1080, false, false, clamp, TextureFilterMode::Nearest));
  EXPECT_EQ(pool.Acquire(1920, 1080, false, false, clamp, TextureFilterMode::Nearest).pass, nearest.pass);
  pool.Clear();

  // Multisampling where the renderer has it, one sample otherwise; such an
  // item then serves single-sample requests.
  RenderPassItem ms = pool.Acquire(64, 64, false, true, clamp, TextureFilterMode::Linear);
  const bool msaa = gfx().QueryFeature(GfxFeature::MSAARenderTargets);
  EXPECT_EQ(ms.textureSetup.SampleCount, msaa ? 4u : 1u);
  pool.Add(ms);
  RenderPassItem single = pool.Acquire(64, 64, false, false, clamp, TextureFilterMode::Linear);
  EXPECT_EQ(single.pass == ms.pass, !msaa);
  // These items are still checked out, so they are released through their own labels and not
  // through the pool.
  gfx().DestroyResources(single.label);
  gfx().DestroyResources(repeat.label);
  gfx().DestroyResources(depth.label);
  pool.Clear();

  // Eviction at capacity only when a pass must be created; Add is unlimited.
  RenderPassPool small(env->appContext, 1);
  RenderPassItem big = small.Acquire(640, 480, false, false, clamp, TextureFilterMode::Linear);
  small.Add(big);
  // Flushes the deferred destruction from the steps above, which would otherwise blur the slot
  // count taken next.
  gfx().GarbageCollect();
  const int32_t before = gfx().QueryFreeSlots(GfxResourceType::Texture);
  // No idle item has this size and the single place is taken, so big is evicted to make room.
  RenderPassItem little = small.Acquire(320, 240, false, false, clamp, TextureFilterMode::Linear);
  gfx().GarbageCollect();
  EXPECT_EQ(small.IdleCount(), 0u);
  EXPECT_EQ(gfx().QueryFreeSlots(GfxResourceType::Texture), before);  // one freed, one made
  EXPECT_FALSE(gfx().QueryResourceInfo(big.Texture()).State == ResourceState::Valid);
  RenderPassItem other = small.Acquire(100, 100, false, false, clamp, TextureFilterMode::Linear);
  small.Add(little);
  small.Add(other);
  // Both returned items are kept although the capacity is 1.
  EXPECT_EQ(small.IdleCount(), 2u);
}

TEST_F(RenderTest, WarningsBeforeInitAndAfterGfxDiscard) {
  struct Plain : RenderObject {
    Plain() : RenderObject("plain", {0, 1, 0}) {}
    int32_t InitRenderResource() override {
      mesh = gfx().CreateMeshResource(MeshSetup::FullScreenQuad(false));
      return 0;
    }
    int32_t OnRender(void*) override { return 0; }
    Id mesh;
  };
  const float rect[4] = {0, 0, 8, 8};
  {
    Plain p;
    LogCapture log;
    // Without Init the object just warns, and the viewport stays unset.
    p.OnBeforeRenderPass(nullptr, rect);
    EXPECT_NE(log.Text().find("RenderObject not init, can't render RenderObject"), std::string::npos);
    EXPECT_EQ(p.RenderViewport()[2], 0);
  }
  auto p = std::make_unique<Plain>();
  ASSERT_EQ(p->Init(env->appContext), 0);
  p->OnBeforeRenderPass(nullptr, rect);
  EXPECT_EQ(p->RenderViewport()[2], 8);
  // Tears down the graphics state while p still owns a mesh, so the destructor has to notice and
  // log instead of releasing it.
  env->gfx()->Discard();
  // Starts after Discard, so the log holds what the destructor writes and nothing from the
  // teardown.
  LogCapture log;
  p.reset();
  EXPECT_NE(log.Text().find("RenderObject destruct after gfx discarded!"), std::string::npos);
}
