// Defaults, packings and comparisons of the setup records.
#include <gtest/gtest.h>

#include "../../Core/tests/kestrel_death.h"
#include "Gfx/Setup/GfxSetup.h"
#include "Gfx/Setup/MeshSetup.h"
#include "Gfx/Setup/PipelineSetup.h"
#include "Gfx/Setup/ShaderSetup.h"
#include "Gfx/Setup/TextureSetup.h"

using namespace Kestrel;

// These sums pin both the default values and the bit positions of the packed fields. Changing a
// default, or moving a field within its word, changes a number here.
TEST(KestrelSetupRecords, PackedDefaults) {
  const PipelineSetup p;
  EXPECT_EQ(TextureSetup().Sampler.Packed(), 21);
  EXPECT_EQ(p.BlendState.Packed(), 0x8A8078004002ull);
  EXPECT_EQ(p.DepthStencilState.StencilFront.Packed(), 0x7000);
  EXPECT_EQ(p.DepthStencilState.StencilBack.Packed(), 0x7000);
  EXPECT_EQ(p.DepthStencilState.PackedDepth(), 0x7F87);
  EXPECT_EQ(p.RasterizerState.Packed(), 148);
  EXPECT_EQ(p.PrimType, PrimitiveType::Triangles);
  // A render target gets a sampler of its own: it packs to 16, where a plain TextureSetup packs to
  // 21.
  EXPECT_EQ(TextureSetup::RenderTarget2D(1920, 1080, PixelFormat::RGBA8, PixelFormat::DEPTH).Sampler.Packed(), 16);
  EXPECT_EQ(PassAction().Flags, 271);
  EXPECT_EQ(PassAction::Load().Flags, 752);
  // Loading colour 1 changes two bits of the default flags: bit 1 goes off and bit 5 comes on, so
  // 271 - 2 + 32 = 301.
  EXPECT_EQ(PassAction().LoadColor(1).Flags, 301);
}

// Offsets are running sums of the component sizes: Float4 takes 16 bytes, so the second component
// starts at 16, and Float2 adds 8 for a total of 24.
TEST(KestrelSetupRecords, VertexLayoutOffsetsAndBounds) {
  VertexLayout l;
  EXPECT_TRUE(l.Empty());
  EXPECT_FALSE(l.Contains(VertexAttr::Position));
  l.Add(VertexAttr::Position, VertexFormat::Float4).Add(VertexAttr::TexCoord0, VertexFormat::Float2);
  EXPECT_EQ(l.ComponentByteOffset(1), 16);
  EXPECT_EQ(l.ByteSize(), 24);
  EXPECT_EQ(l.ComponentIndexByVertexAttr(VertexAttr::TexCoord0), 1);
  // Clear has to reset the running byte size as well as the count, otherwise Normal would start at
  // 24 and not at 0.
  l.Clear();
  l.Add(VertexAttr::Normal, VertexFormat::Float3);
  EXPECT_EQ(l.ComponentByteOffset(0), 0);
  // An attribute the layout does not hold gives -1, even when the code lies far outside the
  // attribute range.
  EXPECT_EQ(l.ComponentIndexByVertexAttr(99), -1);

  // Nothing is written past the tables: a 17th component, 255 bytes, a bad attribute.
  VertexLayout full;
  for (int i = 0; i < 16; ++i) full.Add(i, VertexFormat::Float);
  // The table is full here, so this Add is dropped without stopping the program and the count
  // stays at 16.
  full.Add(VertexAttr::Position, VertexFormat::Float);
  EXPECT_EQ(full.NumComponents(), 16);
  // Here the byte limit acts before the component limit: one of the 16 slots is still free, but
  // the last Add would pass 255 bytes and is dropped whole, leaving both size and count as they
  // were.
  VertexLayout big;
  for (int i = 0; i < 15; ++i) big.Add(i, VertexFormat::Float4);  // 240 bytes
  big.Add(15, VertexFormat::Float4);                                // would be 256
  EXPECT_EQ(big.ByteSize(), 240);
  EXPECT_EQ(big.NumComponents(), 15);
  VertexLayout bad;
  bad.Add(VertexAttr::InvalidVertexAttr, VertexFormat::Float);
  EXPECT_TRUE(bad.Empty());
}

// Blend colours are compared with a tolerance, so 1.0005 in one channel still equals the default
// while 1.002 does not.
TEST(KestrelSetupRecords, PipelineEquality) {
  PipelineSetup a, b;
  b.BlendColor[2] = 1.0005f;
  EXPECT_TRUE(a.Equals(b));
  b.BlendColor[2] = 1.002f;
  EXPECT_FALSE(a.Equals(b));
  PipelineSetup c, d;
  c.Layouts[1].Add(VertexAttr::Position, VertexFormat::Float3);
  d.Layouts[1].Add(VertexAttr::Position, VertexFormat::Float3);
  // The step rate takes no part in the comparison, so c and d stay equal until the colour format
  // below differs.
  d.Layouts[1].StepRate = 4;
  EXPECT_TRUE(c.Equals(d));
  d.BlendState.ColorFormat = PixelFormat::RGBA16F;
  EXPECT_FALSE(c.Equals(d));
  // All 16 component slots count, also those a cleared layout keeps past its
  // count.
  PipelineSetup e, f;
  e.Layouts[0].Add(VertexAttr::Position, VertexFormat::Float3).Add(VertexAttr::Normal, VertexFormat::Float3);
  // Slot 1 still holds Normal after this, so e and f both count one component and yet differ in
  // slot 1.
  e.Layouts[0].Clear();
  e.Layouts[0].Add(VertexAttr::Position, VertexFormat::Float3);
  f.Layouts[0].Add(VertexAttr::Position, VertexFormat::Float3);
  EXPECT_FALSE(e.Equals(f));
}

// A block's index is its place in the order of adding, counted over both stages. The fragment
// block at slot 1 was added third, so its index is 2, and a stage and slot pair that was not added
// gives -1.
TEST(KestrelSetupRecords, ShaderSetupTables) {
  ShaderSetup s(Locator("prog"));
  s.AddUniformBlock("VSParam", "_19", 1, 16, ShaderStage::VS, 0);
  s.AddUniformBlock("FSParam", "_20", 2, 16, ShaderStage::FS, 0);
  s.AddUniformBlock("FSParam2", "_21", 3, 32, ShaderStage::FS, 1);
  EXPECT_EQ(s.UniformBlockIndexByStageAndSlot(ShaderStage::FS, 1), 2);
  EXPECT_EQ(s.UniformBlockIndexByStageAndSlot(ShaderStage::VS, 1), -1);
  // Thirty textures are offered and 24 fit; the last six are dropped without an error.
  for (int i = 0; i < 30; ++i) s.AddTexture(("t" + std::to_string(i)).c_str(), TextureType::Texture2D, ShaderStage::FS, i);
  EXPECT_EQ(s.NumTextures(), 24);
  EXPECT_EQ(s.TextureIndexByStageAndName(ShaderStage::FS, "t3"), 3);
  s.SetProgramFromSources(ShaderLang::GLSL330, "vs", "fs");
  // Sources are kept per shader language, so setting GLSL330 leaves the GLSL100 entry empty.
  EXPECT_TRUE(s.VertexShaderSource(ShaderLang::GLSL100).Empty());
  EXPECT_STREQ(s.FragmentShaderSource(ShaderLang::GLSL330).AsCStr(), "fs");
}

// Eight groups fill the table, and the ninth stops the program. The death check runs that Add in a
// child process, so m itself is unchanged afterwards.
TEST(KestrelSetupRecords, MeshAndTextureSetups) {
  MeshSetup m = MeshSetup::Empty(4, Usage::Dynamic, IndexType::Index16, 6, Usage::Dynamic);
  for (int i = 0; i < 8; ++i) m.AddPrimitiveGroup(PrimitiveGroup(i, 1));
  EXPECT_EQ(m.PrimitiveGroup(7).BaseElement, 7);
  // Building from a blueprint adds the from-data flag without taking away the empty flag, and the
  // groups come along, so both questions answer true.
  MeshSetup both = MeshSetup::FromData(m);
  EXPECT_TRUE(both.ShouldSetupEmpty() && both.ShouldSetupFromData());
  EXPECT_EQ(both.NumPrimitiveGroups(), 8);
  EXPECT_KESTREL_DEATH(m.AddPrimitiveGroup(PrimitiveGroup()),
                       "this->numPrimGroups < GfxConfig::MaxNumPrimGroups");
  MeshSetup quad = MeshSetup::FullScreenQuad(true);
  EXPECT_EQ(quad.Layout.ByteSize(), 20);
  // The full-screen quad is set up neither as empty nor from data, and the asserted condition
  // accepts groups for those two kinds alone.
  EXPECT_KESTREL_DEATH(quad.AddPrimitiveGroup(PrimitiveGroup()), "this->setupEmpty \\|\\| this->setupFromData");

  // The fields set here are ones FromPixelData2D takes no argument for, so they have to come
  // through from the blueprint.
  TextureSetup blueprint;
  blueprint.Sampler.MinFilter = TextureFilterMode::Linear;
  blueprint.TextureUsage = Usage::Stream;
  blueprint.Locator = Locator("img");
  const TextureSetup t = TextureSetup::FromPixelData2D(8, 4, 1, PixelFormat::R8, blueprint);
  EXPECT_EQ(t.Sampler.MinFilter, TextureFilterMode::Linear);
  EXPECT_EQ(t.TextureUsage, Usage::Stream);
  EXPECT_TRUE(t.ShouldSetupFromPixelData());
  EXPECT_EQ(t.ImageData.NumFaces, 1);
  EXPECT_EQ(TextureSetup::FromNativeTexture(4, 4, 11, TextureType::Texture2D, PixelFormat::RGBA8, Usage::Immutable, 5)
                .NativeHandle[0],
            5);
  // The upper bound is exclusive: 11 mip maps pass above and 12 stop here, which puts
  // MaxNumTextureMipMaps at 12.
  EXPECT_KESTREL_DEATH(
      TextureSetup::FromNativeTexture(4, 4, 12, TextureType::Texture2D, PixelFormat::RGBA8, Usage::Immutable, 5),
      "\\(numMipMaps > 0\\) && \\(numMipMaps < GfxConfig::MaxNumTextureMipMaps\\)");
}

// A blueprint form sets only what it names: the 2D and cube forms keep the
// blueprint's depth, the 3D and array forms set their own.
TEST(KestrelSetupRecords, BlueprintFormsSetOnlyTheirOwnFields) {
  // The depth of 4 differs from the 3 and 5 passed below, so each row shows whether its depth was
  // inherited or set.
  TextureSetup blueprint = TextureSetup::Empty3D(2, 2, 4, 1, PixelFormat::RGBA8, Usage::Immutable, TextureSetup());
  blueprint.SampleCount = 2;
  // One row per factory: the name for failure output, the finished setup, and the type and depth
  // expected of it.
  struct Case {
    const char* name;
    TextureSetup setup;
    TextureType::Code type;
    uint32_t depth;
  };
  const Case cases[] = {
      {"FromPixelData2D", TextureSetup::FromPixelData2D(8, 4, 1, PixelFormat::R8, blueprint), TextureType::Texture2D, 4},
      {"FromPixelDataCube", TextureSetup::FromPixelDataCube(8, 8, 1, PixelFormat::R8, blueprint),
       TextureType::TextureCube, 4},
      {"FromPixelData3D", TextureSetup::FromPixelData3D(8, 4, 3, 1, PixelFormat::R8, blueprint),
       TextureType::Texture3D, 3},
      {"FromPixelDataArray", TextureSetup::FromPixelDataArray(8, 4, 5, 1, PixelFormat::R8, blueprint),
       TextureType::TextureArray, 5},
      {"Empty2D", TextureSetup::Empty2D(8, 4, 1, PixelFormat::R8, Usage::Dynamic, blueprint), TextureType::Texture2D, 4},
      {"EmptyCube", TextureSetup::EmptyCube(8, 8, 1, PixelFormat::R8, Usage::Dynamic, blueprint),
       TextureType::TextureCube, 4},
      {"Empty3D", TextureSetup::Empty3D(8, 4, 3, 1, PixelFormat::R8, Usage::Dynamic, blueprint),
       TextureType::Texture3D, 3},
      {"EmptyArray", TextureSetup::EmptyArray(8, 4, 5, 1, PixelFormat::R8, Usage::Dynamic, blueprint),
       TextureType::TextureArray, 5},
  };
  // The trace adds the row's name to a failure, since the rows share the same expectations.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.setup.Type, c.type);
    EXPECT_EQ(c.setup.Depth, c.depth);
    EXPECT_EQ(c.setup.Width, 8);
    // None of the factories takes a sample count, so 2 can only have come from the blueprint.
    EXPECT_EQ(c.setup.SampleCount, 2u);
  }
}

TEST(KestrelSetupRecords, GfxSetupDefaults) {
  const GfxSetup s;
  EXPECT_EQ(s.Width, 640);
  EXPECT_EQ(s.Height, 400);
  EXPECT_EQ(s.DepthFormat, PixelFormat::DEPTH);
  EXPECT_STREQ(s.Title.AsCStr(), "Kestrel");
  EXPECT_EQ(s.ResourcePoolSize[GfxResourceType::RenderPass], 128);
  // An offscreen setup reports a framebuffer one pixel wide, not the default width of 640.
  const GfxSetup o = GfxSetup::Offscreen(nullptr);
  EXPECT_TRUE(o.IsOffscreen);
  EXPECT_EQ(o.GetDisplayAttrs().FramebufferWidth, 1);
}
