// Kept free of GL headers: the Qt display manager includes it beside Qt's.
// The process-wide table of GL limits and features, filled once by the
// first display that makes a context current.
#pragma once

#include <string>

#include "Gfx/GfxTypes.h"

namespace Kestrel {
namespace _priv {

class glCaps {
 public:
  enum Flavour { GL_3_3_CORE = 0 };
  enum Feature {
    TextureCompressionDXT, TextureCompressionPVRTC, TextureCompressionETC2, TextureCompressionATC, TextureFloat,
    TextureHalfFloat, InstancedArrays, DebugOutput, Feature8, MSAARenderTargets, Feature10,
    MultipleRenderTarget, Texture3D, TextureArray, MSAARenderToTexture, TextureFormatBGRA8, YUVTarget, ImageExternal,
    NumFeatures
  };

  static void setup(int flavour);
  static void discard() {}
  static bool isValid();
  static bool HasFeature(Feature f);
  static bool hasTextureFormat(PixelFormat::Code fmt);
  static int maxTextureSize();
  static std::string rendererName();

  static void vertexAttribDivisor(unsigned int index, unsigned int divisor);
  static void drawArraysInstanced(unsigned int mode, int first, int count, int instances);
  static void drawElementsInstanced(unsigned int mode, int count, unsigned int type, const void* indices, int instances);

  static void printString(unsigned int glEnum, const char* name, bool replaceSpaceWithNewLine);
  static void printInt(unsigned int glEnum, const char* name, int dim);
  static void printInfo(int flavour);

  static void enableDebugOutput(int severity);
  static void disableDebugOutput();
  static bool isDebugOutputEnabled();
};

}  // namespace _priv
}  // namespace Kestrel
