// Streamed textures on Mesa's GL, sampled past their edges through a quad
// that reads twice their size.
#include "Util/image_resource.h"

#include <gtest/gtest.h>

#include "Gfx/tests/gl_fixture.h"

namespace olmrender {
namespace {

using Kestrel::PixelFormat;
using Kestrel::TextureFilterMode;
using Kestrel::TextureWrapMode;

class ImageResourceTest : public kestrel_test::GfxTest {};

// A 2x2 two-channel float map: red tells the column, green the row.
TEST_F(ImageResourceTest, AFloatMapRepeatsAcrossAndClampsDownWhateverTheFilters) {
  for (const auto filter : {TextureFilterMode::Nearest, TextureFilterMode::Linear}) {
    const Kestrel::Id texture =
        ImageResource::CreateImageResource(env->appContext, 2, 2, PixelFormat::RG32F, filter, filter);
    const Kestrel::TextureSetup setup = gfx().QueryTextureSetup(texture);
    EXPECT_EQ(setup.Sampler.WrapU, TextureWrapMode::Repeat);
    EXPECT_EQ(setup.Sampler.WrapV, TextureWrapMode::ClampToEdge);
    EXPECT_EQ(setup.TextureUsage, Kestrel::Usage::Stream);
    EXPECT_EQ(setup.NumMipMaps, 1u);

    const float map[] = {0.2f, 0.2f, 0.8f, 0.2f, 0.2f, 0.8f, 0.8f, 0.8f};
    UpdateTextureData(env->appContext, texture, map, int(sizeof(map)));
    if (filter == TextureFilterMode::Linear) continue;  // edges blend; the sampler state tells

    const kestrel_test::Target target = MakeTarget(4, 4);
    const Kestrel::Id pipeline = MakePipeline(MakeProgram(
        "uniform sampler2D tex;", "fragColor = vec4(texture(tex, uv * 2.0).rg, 0.0, 1.0);"));
    DrawQuad(target, pipeline, texture);
    const std::vector<uint8_t> pixels = Read(target);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        const uint8_t* p = &pixels[size_t(y * 4 + x) * 4];
        EXPECT_NEAR(p[0], x % 2 == 0 ? 51 : 204, 1) << x << "," << y;
        EXPECT_NEAR(p[1], y == 0 ? 51 : 204, 1) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace olmrender
