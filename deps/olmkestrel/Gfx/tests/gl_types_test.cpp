// Engine codes as GL enumerants.
#include <gtest/gtest.h>

#include "../../Core/tests/kestrel_death.h"
#include "Gfx/private/gl/glTypes.h"

using namespace Kestrel;
using Kestrel::_priv::glTypes;

// Storage format, client-side channel order and component type are three separate answers. BGRA8
// is stored as GL_RGBA8, and the swapped order shows up only in the upload format, GL_BGRA.
TEST(KestrelGLTypes, Conversions) {
  EXPECT_EQ(glTypes::asGLTexImageInternalFormat(PixelFormat::BGRA8), GLenum(GL_RGBA8));
  EXPECT_EQ(glTypes::asGLTexImageFormat(PixelFormat::BGRA8), GLenum(GL_BGRA));
  EXPECT_EQ(glTypes::asGLTexImageType(PixelFormat::BGRA8), GLenum(GL_UNSIGNED_BYTE));
  // R5G6B5 shows the same split: it is stored as GL_RGB5 while its pixels are read as packed 5_6_5
  // words.
  EXPECT_EQ(glTypes::asGLTexImageInternalFormat(PixelFormat::R5G6B5), GLenum(GL_RGB5));
  EXPECT_EQ(glTypes::asGLTexImageType(PixelFormat::R5G6B5), GLenum(GL_UNSIGNED_SHORT_5_6_5));
  EXPECT_EQ(glTypes::asGLTexImageType(PixelFormat::RGBA16F), GLenum(GL_HALF_FLOAT));
  EXPECT_EQ(glTypes::asGLTexImageFormat(PixelFormat::R8), GLenum(GL_RED));
  EXPECT_EQ(glTypes::asGLTextureTarget(TextureType::TextureExternal), GLenum(0x8D65));
  EXPECT_EQ(glTypes::asGLCubeFaceTarget(5), GLenum(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z));
  // A face index past the sixth face gives the last face instead of stopping, unlike the codes in
  // the death test.
  EXPECT_EQ(glTypes::asGLCubeFaceTarget(9), GLenum(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z));
  EXPECT_EQ(glTypes::asGLPrimitiveMode(PrimitiveType::LineStrip), GLenum(GL_LINES));
  EXPECT_EQ(glTypes::asGLVertexFormat(VertexFormat::Int10_2N).type, GLenum(GL_UNSIGNED_INT_2_10_10_10_REV));
}

// The expected messages are regular expressions, so their parentheses need escaping.
TEST(KestrelGLTypesDeathTest, CodesOutsideTheTablesStop) {
  EXPECT_KESTREL_DEATH(glTypes::asGLTexImageType(PixelFormat::DXT1), "glTypes::asGLTexImageType\\(\\): invalid param!");
  EXPECT_KESTREL_DEATH(glTypes::asGLIndexType(IndexType::None), "glTypes::asGLIndexType\\(\\): invalid param!");
  // RGBA8 has texture answers elsewhere, yet the renderbuffer table refuses it.
  EXPECT_KESTREL_DEATH(glTypes::asGLRenderbufferFormat(PixelFormat::RGBA8),
                       "glTypes::asGLRenderbufferFormat\\(\\): invalid param!");
  EXPECT_KESTREL_DEATH(glTypes::asGLTexImageInternalFormat(PixelFormat::InvalidPixelFormat),
                       "glTypes::asGLTexImageFormat\\(\\): invalid param!");
}
