// Resource creation and destruction through a Gfx: refusals of bad input,
// the caches, labels, and a random script against a model.
#include <map>
#include <random>
#include <set>

#include "Gfx/private/gfxState.h"
#include "gl_fixture.h"

using namespace Kestrel;
using namespace kestrel_test;

namespace {

// Makes a 1x1 RGBA8 texture without pixel data, enough to occupy one pool slot. With the default
// locator nothing is shared. A named locator may be answered with a texture that already exists,
// so callers that need a new slot must pass a fresh name.
Id Tiny(Gfx& gfx, const Locator& loc = Locator::NonShared()) {
  TextureSetup s = TextureSetup::Empty2D(1, 1, 1, PixelFormat::RGBA8, Usage::Immutable, TextureSetup());
  s.Locator = loc;
  return gfx.CreateTextureResource(s);
}

const char* kVs =
    "#version 330 core\nin vec3 position;\nin vec2 texcoord0;\nout vec2 uv;\n"
    "void main() { gl_Position = vec4(position, 1.0); uv = texcoord0; }\n";

}  // namespace

TEST_F(GfxTest, TextureSizesAndLevelDataAreChecked) {
  const std::vector<uint8_t> data(16 * 16 * 4, 7);
  // In the last three rows an 8x8 RGBA8 level needs 8 * 8 * 4 = 256 bytes. Offset 64 plus 256 ends
  // at 320, past the 256 handed over. A size of 255 is one byte short although the data itself is
  // long enough.
  struct Case {
    const char* name;
    int width, height, offset, size, handed;
    const char* warning;
  } cases[] = {
      {"zero width", 0, 4, 0, 0, 0, "outside 1 to"},
      {"too high", 4, 1 << 20, 0, 0, 0, "outside 1 to"},
      {"level past the data", 8, 8, 64, 256, 256, "outside the 256 bytes handed over"},
      {"level smaller than its image", 8, 8, 0, 255, 1024, "outside the 1024 bytes"},
      {"negative offset", 8, 8, -4, 256, 1024, "outside the 1024 bytes"},
  };
  for (const Case& c : cases) {
    TextureSetup s = TextureSetup::FromPixelData2D(c.width, c.height, 1, PixelFormat::RGBA8, TextureSetup());
    s.ImageData.Offsets[0][0] = c.offset;
    s.ImageData.Sizes[0][0] = c.size;
    LogCapture log;
    // A count of 0 also passes a null pointer, so the two size cases are refused without any data
    // involved. The largest count, 1024, is exactly the length of the vector, so the claimed
    // length stays within real memory.
    const Id id = gfx().CreateTextureResource(s, c.handed ? data.data() : nullptr, c.handed);
    // A refused creation still returns an id that can be queried. The failure shows in its state,
    // not in the id.
    EXPECT_EQ(gfx().QueryResourceInfo(id).State, ResourceState::Failed) << c.name;
    EXPECT_NE(log.Text().find(c.warning), std::string::npos) << c.name << ": " << log.Text();
  }
  // The counterpart of the refusals: 256 bytes at offset 0 of 256 fill the range to its last byte
  // and must pass.
  TextureSetup good = TextureSetup::FromPixelData2D(8, 8, 1, PixelFormat::RGBA8, TextureSetup());
  good.ImageData.Sizes[0][0] = 256;
  EXPECT_EQ(gfx().QueryResourceInfo(gfx().CreateTextureResource(good, data.data(), 256)).State, ResourceState::Valid);
}

TEST_F(GfxTest, MeshRangesAreChecked) {
  MeshSetup s = MeshSetup::FromData(Usage::Immutable, Usage::Immutable);
  s.Layout.Add(VertexAttr::Position, VertexFormat::Float3);
  // Four Float3 vertices take 4 * 12 = 48 bytes and six 16-bit indices take 12. With the indices
  // at offset 48 the whole mesh ends at byte 60, the exact length of the data, so one byte less
  // must already fail.
  s.NumVertices = 4;
  s.NumIndices = 6;
  s.IndicesType = IndexType::Index16;
  s.AddPrimitiveGroup(PrimitiveGroup(0, 6));
  s.IndexDataOffset = 48;
  std::vector<uint8_t> data(60, 0);
  EXPECT_EQ(gfx().QueryResourceInfo(gfx().CreateMeshResource(s, data.data(), 60)).State, ResourceState::Valid);
  {
    LogCapture log;
    const Id id = gfx().CreateMeshResource(s, data.data(), 59);  // the indices end one byte past the data
    EXPECT_EQ(gfx().QueryResourceInfo(id).State, ResourceState::Failed);
    EXPECT_NE(log.Text().find("index data (offset 48, 12 bytes) outside the 59 bytes"), std::string::npos);
  }
  // The vertices now run from 20 to 68 and leave the 60 bytes, while the indices at 48 to 60 still
  // fit. The warning must therefore name the vertex data.
  s.VertexDataOffset = 20;
  LogCapture log;
  EXPECT_EQ(gfx().QueryResourceInfo(gfx().CreateMeshResource(s, data.data(), 60)).State, ResourceState::Failed);
  EXPECT_NE(log.Text().find("vertex data"), std::string::npos);
}

TEST_F(GfxTest, UpdatesRefuseDataThatDoesNotFit) {
  // The capacities follow from the setup: 4 vertices of 12 bytes give 48, 6 indices of 2 bytes
  // give 12. The updates below go one byte over each, then fill the vertex buffer exactly.
  MeshSetup s = MeshSetup::Empty(4, Usage::Dynamic, IndexType::Index16, 6, Usage::Dynamic);
  s.Layout.Add(VertexAttr::Position, VertexFormat::Float3);
  const Id mesh = gfx().CreateMeshResource(s);
  std::vector<uint8_t> bytes(100, 1);
  {
    LogCapture log;
    gfx().UpdateVertices(mesh, bytes.data(), 49);
    gfx().UpdateIndices(mesh, bytes.data(), 13);
    EXPECT_NE(log.Text().find("Update buffer data of 49 bytes refused: the buffer holds 48 bytes"), std::string::npos);
    EXPECT_NE(log.Text().find("Update buffer data of 13 bytes refused: the buffer holds 12 bytes"), std::string::npos);
  }
  {
    LogCapture log;
    gfx().UpdateVertices(mesh, bytes.data(), 48);
    // A completely full buffer is within the limit, so nothing may be logged.
    EXPECT_EQ(log.Text(), "");
  }
  const Id tex = gfx().CreateTextureResource(
      TextureSetup::Empty2D(4, 4, 1, PixelFormat::RGBA8, Usage::Dynamic, TextureSetup()));
  ImageDataAttrs img;
  img.NumFaces = 1;
  img.NumMipMaps = 1;
  // A 4x4 RGBA8 image needs 64 bytes, so 63 is the largest size that must be refused. The vector
  // holds 100 bytes, which means the refusal comes from the declared level size and not from the
  // memory behind it.
  img.Sizes[0][0] = 63;
  LogCapture log;
  gfx().UpdateTexture(tex, bytes.data(), img);
  EXPECT_NE(log.Text().find("level 0 holds 63 bytes at offset 0, the image needs 64"), std::string::npos);
}

TEST_F(GfxTest, PassAndPipelineNeedValidParts) {
  {
    LogCapture log;
    const Id pass = gfx().CreatePassResource(PassSetup::From(Id()));
    EXPECT_EQ(gfx().QueryResourceInfo(pass).State, ResourceState::Failed);
    EXPECT_NE(log.Text().find("first colour attachment is absent"), std::string::npos);
  }
  {
    // The zero width makes the texture fail. Its id can still be handed on, and the pass built on
    // it must fail in turn.
    TextureSetup bad = TextureSetup::RenderTarget2D(0, 4, PixelFormat::RGBA8, PixelFormat::InvalidPixelFormat);
    LogCapture log;
    const Id failed = gfx().CreateTextureResource(bad);
    EXPECT_EQ(gfx().QueryResourceInfo(gfx().CreatePassResource(PassSetup::From(failed))).State, ResourceState::Failed);
  }
  ShaderSetup broken(Locator("broken-program"));
  // The vertex source is the working one, so the compile error can only come from the fragment
  // stage.
  broken.SetProgramFromSources(ShaderLang::GLSL330, kVs, "#version 330 core\nvoid main() { syntax error }\n");
  LogCapture log;
  const Id shader = gfx().CreateCachedShader(broken);
  // Unlike the plain Create calls above, the cached creation reports failure through an invalid
  // id. There is no state to query, and the pipeline below has to cope with that empty id.
  EXPECT_FALSE(shader.IsValid());
  EXPECT_FALSE(gfx().CreateCachedShader(broken).IsValid());  // the failure is cached
  const Id pip = gfx().CreatePipelineResource(PipelineSetup::FromShader(shader));
  EXPECT_EQ(gfx().QueryResourceInfo(pip).State, ResourceState::Failed);
  EXPECT_NE(log.Text().find("Compile Fragment shader failed."), std::string::npos);
  EXPECT_NE(log.Text().find("pipeline's shader is absent or not valid"), std::string::npos);
}

// A uniform block that is not in the program has no location: uploads to its
// slot change nothing (location 0 belongs to another uniform). Bind slots
// outside the tables are refused.
TEST_F(GfxTest, UniformBlocksWithoutLocationAndBadSlots) {
  ShaderSetup s(Locator("uniform-locations"));
  s.SetProgramFromSources(ShaderLang::GLSL330, kVs,
                          "#version 330 core\nuniform vec4 FSParam[1];\nout vec4 fragColor;\n"
                          "void main() { fragColor = FSParam[0]; }\n");
  s.SetInputLayout(MeshSetup::FullScreenQuad(false).Layout);
  // FSParam is the one uniform the program declares. "Unused" gets a slot inside the table but has
  // no location, whereas "OutOfTable" and "sampler9" ask for slots 4 and 8, which are refused at
  // creation.
  s.AddUniformBlock("FSParam", "_a", 1, 16, ShaderStage::FS, 0);
  s.AddUniformBlock("Unused", "_b", 2, 16, ShaderStage::FS, 1);
  s.AddUniformBlock("OutOfTable", "_c", 3, 16, ShaderStage::FS, 4);
  s.AddTexture("sampler9", TextureType::Texture2D, ShaderStage::VS, 8);
  Id shader;
  {
    LogCapture log;
    shader = gfx().CreateShaderResource(s);
    EXPECT_NE(log.Text().find("Uniform 'Unused' not found on shader, will be ignored!"), std::string::npos);
    EXPECT_NE(log.Text().find("Uniform 'OutOfTable' has stage 1 and bind slot 4 outside the tables"),
              std::string::npos);
    EXPECT_NE(log.Text().find("Sampler 'sampler9' has stage 0 and bind slot 8 outside the tables"), std::string::npos);
  }
  // The three complaints are warnings only: the shader must stay usable for the draw that follows.
  ASSERT_TRUE(shader.IsValid());
  const Target target = MakeTarget(4, 4);
  const Id pip = MakePipeline(shader);
  gfx().BeginPass(target.pass);
  DrawState ds;
  ds.Pipeline = pip;
  ds.Mesh[0] = Quad();
  gfx().ApplyDrawState(ds);
  // Green goes to the real uniform, magenta to the slot without a location and to slot 7, which
  // was never declared. Both magenta uploads come after the green one, so if either reached
  // location 0 the pixel would read 255, 0, 255 instead of 0, 255, 0.
  const float colour[4] = {0, 1, 0, 1}, other[4] = {1, 0, 1, 1};
  gfx().ApplyUniformBlock(ShaderStage::FS, 0, 1, colour, 16);
  gfx().ApplyUniformBlock(ShaderStage::FS, 1, 2, other, 16);
  gfx().ApplyUniformBlock(ShaderStage::FS, 7, 2, other, 16);
  gfx().Draw();
  gfx().EndPass();
  const std::vector<uint8_t> px = Read(target);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 255);
  EXPECT_EQ(px[2], 0);
}

TEST_F(GfxTest, PoolStillFullAfterCollectionFailsTheCreation) {
  // The fixture's environment goes first, because this test sets up a context of its own with a
  // texture pool of two slots.
  env.reset();
  AppContext ctx;
  ctx.core()->Setup();
  ctx.gfx()->SetAppContext(&ctx);
  GfxSetup setup = GfxSetup::Offscreen(nullptr);
  setup.ResourcePoolSize[GfxResourceType::Texture] = 2;
  ctx.gfx()->Setup(setup);
  ASSERT_TRUE(ctx.gfx()->IsValid());
  Gfx& g = *ctx.gfx();
  // Only the first texture is created under this label. The second is made after the pop, so
  // destroying the label queues one of the two.
  const ResourceLabel label = g.PushResourceLabel();
  EXPECT_TRUE(Tiny(g).IsValid());
  g.PopResourceLabel();
  EXPECT_TRUE(Tiny(g).IsValid());
  // The queued texture keeps its slot until a collection, so the pool still counts as full when
  // the third creation arrives.
  g.DestroyResources(label);
  {
    LogCapture log;
    EXPECT_TRUE(Tiny(g).IsValid());  // the forced collection freed the queued one
    EXPECT_NE(log.Text().find("Auto garbageCollect: Texture pool was full"), std::string::npos);
  }
  LogCapture log;
  // Both slots now hold live textures, so a forced collection finds nothing to free. Here the
  // returned id itself is invalid, since no slot could be had to carry a failed state.
  EXPECT_FALSE(Tiny(g).IsValid());
  EXPECT_NE(log.Text().find("Texture pool is still full after garbage collection"), std::string::npos);
  // Tear-down runs in the reverse order of the set-up: the Gfx first, then the core.
  g.Discard();
  ctx.core()->Discard();
}

TEST_F(GfxTest, SharedLocatorHitsOnlyOfTheRequestedType) {
  MeshSetup quadSetup = MeshSetup::FullScreenQuad(false);
  quadSetup.Locator = Locator("shared-name");
  const Id mesh = gfx().CreateMeshResource(quadSetup);
  LogCapture log;
  // The name already belongs to a mesh. A creation must not return an id of another type, so a
  // texture is made although the locator is known.
  const Id tex = Tiny(gfx(), Locator("shared-name"));
  EXPECT_EQ(tex.Type, GfxResourceType::Texture);
  EXPECT_NE(tex, mesh);
  EXPECT_EQ(gfx().LookupResource(Locator("shared-name")), mesh);  // lookups stay type-blind
  EXPECT_EQ(Tiny(gfx(), Locator("shared-name")).Type, GfxResourceType::Texture);
  // The texture of the same name has not displaced the mesh: repeating the mesh creation still
  // finds the first one.
  EXPECT_EQ(gfx().CreateMeshResource(quadSetup), mesh);
}

TEST_F(GfxTest, CachesShareByLocatorAndSetupAndOutliveLabels) {
  const Id a = MakeProgram("uniform sampler2D tex;", "fragColor = vec4(1.0);");
  ShaderSetup one(Locator("cached-program"));
  one.SetProgramFromSources(ShaderLang::GLSL330, kVs, "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n");
  one.SetInputLayout(MeshSetup::FullScreenQuad(false).Layout);
  // The same locator with different fragment source. The cache goes by the locator, so the second
  // request returns the first shader and just one slot is used up.
  ShaderSetup two = one;
  two.SetProgramFromSources(ShaderLang::GLSL330, kVs, "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(0.0); }\n");
  const int freeBefore = gfx().QueryFreeSlots(GfxResourceType::Shader);
  const Id s1 = gfx().CreateCachedShader(one);
  EXPECT_EQ(gfx().CreateCachedShader(two), s1);
  EXPECT_EQ(gfx().QueryFreeSlots(GfxResourceType::Shader), freeBefore - 1);

  PipelineSetup p = PipelineSetup::FromLayoutAndShader(MeshSetup::FullScreenQuad(false).Layout, s1);
  const ResourceLabel label = gfx().PushResourceLabel();
  const Id cached = gfx().CreateCachedPipeline(p);
  gfx().PopResourceLabel();
  // A difference this small in the blend colour does not make a new pipeline: the lookup still
  // returns the first id.
  p.BlendColor[0] = 1.0005f;
  EXPECT_EQ(gfx().CreateCachedPipeline(p), cached);
  // The pipeline was first made while this label was pushed, yet it must survive its destruction.
  // Queued resources keep reporting Valid until they are collected, so the state is read only
  // after the frame is committed.
  gfx().DestroyResources(label);
  gfx().CommitFrame();
  EXPECT_EQ(gfx().QueryResourceInfo(cached).State, ResourceState::Valid);
  EXPECT_EQ(gfx().QueryResourceInfo(a).State, ResourceState::Valid);
}

// Random creations, label destructions (at once through the container or
// deferred through the Gfx) and collections against a map of live resources.
TEST_F(GfxTest, ResourcesMatchModel) {
  // The seed is fixed and the values are reduced with a plain remainder, so each run plays the
  // same script and a failing step can be repeated.
  std::mt19937 rng(17);
  struct Live {
    uint32_t label;
    std::string name;
  };
  std::map<uint64_t, Live> model;     // findable and alive
  std::set<uint64_t> deferred;        // removed from the registry, alive until collected
  std::vector<ResourceLabel> labels;
  // Each label is pushed and popped at once. It is only obtained here and gets its resources
  // later, when the script pushes it again.
  for (int i = 0; i < 4; ++i) labels.push_back(gfx().PushResourceLabel()), gfx().PopResourceLabel();
  auto& container = gfx().PrivateState()->resourceContainer;
  // Unpacks the model's 64-bit key: slot in the low 16 bits, type in the next 16, stamp in the
  // upper 32. The key 0x0000000500010003 gives slot 3, type 1, stamp 5. This must mirror the
  // packing of Id::Value().
  auto idOf = [](uint64_t v) {
    Id id;
    id.SlotIndex = uint16_t(v & 0xFFFF);
    id.Type = uint16_t((v >> 16) & 0xFFFF);
    id.UniqueStamp = uint32_t(v >> 32);
    return id;
  };
  int names = 0;
  for (int step = 0; step < 600; ++step) {
    const int op = int(rng() % 10);
    const ResourceLabel label = labels[rng() % labels.size()];
    // Operations 0 to 5 create. With a full pool they fall through to the deferred destruction
    // below, which takes every op under 8. Creating into a full pool would force a collection and
    // empty the deferred set behind the model's back.
    if (op < 6 && gfx().QueryFreeSlots(GfxResourceType::Texture) > 0) {
      const bool shared = rng() % 2;
      // The counter never repeats a name, so a shared locator cannot hit an older texture and each
      // creation adds exactly one entry.
      const std::string name = "model-" + std::to_string(names++);
      gfx().PushResourceLabel(label);
      const Id id = Tiny(gfx(), shared ? Locator(name.c_str()) : Locator::NonShared());
      gfx().PopResourceLabel();
      ASSERT_TRUE(id.IsValid());
      model[id.Value()] = Live{uint32_t(label), shared ? name : ""};
    } else if (op < 8) {
      // The textures leave the registry but keep their slots, so their ids move from one set to
      // the other.
      gfx().DestroyResources(label);
      for (auto it = model.begin(); it != model.end();) {
        if (it->second.label == uint32_t(label)) {
          deferred.insert(it->first);
          it = model.erase(it);
        } else {
          ++it;
        }
      }
    } else if (op == 8) {
      // Destroys at once, without the queue, so the ids vanish from the model and do not enter the
      // deferred set. Textures of this label that were deferred earlier stay there until the next
      // collection.
      container.destroy(label);
      for (auto it = model.begin(); it != model.end();)
        it = it->second.label == uint32_t(label) ? model.erase(it) : std::next(it);
    } else {
      gfx().GarbageCollect();
      deferred.clear();
    }
    for (const auto& kv : model) {
      ASSERT_EQ(gfx().QueryResourceInfo(idOf(kv.first)).State, ResourceState::Valid);
      if (!kv.second.name.empty()) ASSERT_EQ(gfx().LookupResource(Locator(kv.second.name.c_str())).Value(), kv.first);
    }
    for (uint64_t v : deferred) ASSERT_EQ(gfx().QueryResourceInfo(idOf(v)).State, ResourceState::Valid);
    // The slots in use, out of 128, must equal the live and the deferred textures together. This
    // catches a leaked slot as well as one freed too early, and it relies on no other texture
    // being alive in the fixture.
    ASSERT_EQ(128 - gfx().QueryFreeSlots(GfxResourceType::Texture), int(model.size() + deferred.size()));
  }
}
