// Enumeration texts and pixel-format arithmetic.
#include <gtest/gtest.h>

#include "../../Core/tests/kestrel_death.h"
#include "Gfx/GfxTypes.h"

using namespace Kestrel;

// One row of the pitch table: width and height in pixels, rowPitch and imagePitch in bytes.
struct PitchCase {
  PixelFormat::Code format;
  int32_t width, height;
  int32_t rowPitch, imagePitch;
};

TEST(KestrelPixelFormat, Pitches) {
  // Block formats round up to whole 4 by 4 blocks: DXT5 at 5 by 8 takes two 16-byte blocks per
  // row, 32 bytes, and two block rows, 64. Plain formats are not padded, so three RGB8 pixels take
  // 9 bytes. A height of 0 still counts as one row: RGBA8 at width 10 expects 40 for both pitches.
  const PitchCase cases[] = {
      {PixelFormat::DXT1, 1, 1, 8, 8},       {PixelFormat::DXT1, 4, 1, 8, 8},
      {PixelFormat::DXT5, 5, 8, 32, 64},     {PixelFormat::PVRTC4_RGBA, 4, 4, 16, 16},
      {PixelFormat::RGBA8, 10, 0, 40, 40},   {PixelFormat::RGB8, 3, 2, 9, 18},
      {PixelFormat::RGBA16F, 1920, 1080, 15360, 15360 * 1080},
      {PixelFormat::ETC2_RGB8, 16, 16, 32, 128},
  };
  for (const PitchCase& c : cases) {
    EXPECT_EQ(PixelFormat::RowPitch(c.format, c.width), c.rowPitch) << c.format;
    EXPECT_EQ(PixelFormat::ImagePitch(c.format, c.width, c.height), c.imagePitch) << c.format;
  }
}

TEST(KestrelPixelFormat, SizesBitsAndPredicates) {
  EXPECT_EQ(PixelFormat::ByteSize(PixelFormat::RG16), 4);
  EXPECT_EQ(PixelFormat::ByteSize(PixelFormat::RG8), 2);
  EXPECT_EQ(PixelFormat::NumBits(PixelFormat::RG16, PixelChannel::Red), 0);
  EXPECT_EQ(PixelFormat::NumBits(PixelFormat::R5G6B5, PixelChannel::Green), 6);
  EXPECT_EQ(PixelFormat::NumBits(PixelFormat::DEPTHSTENCIL, PixelChannel::Stencil), 8);
  EXPECT_EQ(PixelFormat::NumBits(PixelFormat::B10G10R10A2, PixelChannel::Alpha), 2);
  // A combined depth-stencil format is not a depth format to IsDepthFormat, yet it passes as the
  // depth format of a texture, so the two predicates cannot stand in for each other.
  EXPECT_FALSE(PixelFormat::IsDepthFormat(PixelFormat::DEPTHSTENCIL));
  EXPECT_TRUE(PixelFormat::IsValidTextureDepthFormat(PixelFormat::DEPTHSTENCIL));
  EXPECT_TRUE(PixelFormat::IsValidRenderTargetColorFormat(PixelFormat::BGRA16F));
  EXPECT_FALSE(PixelFormat::IsValidRenderTargetColorFormat(PixelFormat::R8));
  EXPECT_EQ(IndexType::ByteSize(IndexType::None), 0);
  // The expected text is a regular expression, hence the escaped parentheses.
  EXPECT_KESTREL_DEATH(PixelFormat::ByteSize(PixelFormat::DXT1),
                       "PixelFormat::ByteSize\\(\\): cannot get byte size for compressed format!");
  // RowPitch ends with the byte-size message for the invalid format too, not with a pitch of 0.
  EXPECT_KESTREL_DEATH(PixelFormat::RowPitch(PixelFormat::InvalidPixelFormat, 4),
                       "cannot get byte size for compressed format");
}

TEST(KestrelVertexAttr, TextForms) {
  EXPECT_EQ(VertexAttr::FromString("normal"), VertexAttr::Normal);
  EXPECT_EQ(VertexAttr::FromString(nullptr), VertexAttr::InvalidVertexAttr);
  // Names match by exact case, and null or unknown text gives the invalid value instead of ending
  // the process as ToString does below.
  EXPECT_EQ(VertexAttr::FromString("NORMAL"), VertexAttr::InvalidVertexAttr);
  EXPECT_EQ(VertexAttr::FromString("texcoord4"), VertexAttr::InvalidVertexAttr);
  EXPECT_STREQ(VertexFormat::ToString(VertexFormat::UByte4N), "Ubyte4N");
  EXPECT_STREQ(PrimitiveType::ToString(PrimitiveType::TriangleStrip), "TriangleStrip");
  EXPECT_KESTREL_DEATH(VertexAttr::ToString(16), "VertexAttr::ToString\\(\\): invalid value!");
  EXPECT_KESTREL_DEATH(VertexFormat::ByteSize(13), "VertexFormat::ByteSize\\(\\) called with invalid format!");
}
