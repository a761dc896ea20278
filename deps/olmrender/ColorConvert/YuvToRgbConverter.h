// YUV planes in 2-D textures to RGBA: luma and interleaved chroma (two-plane,
// the NV12 layout) or luma, U and V.
#pragma once

#include <array>

#include "ColorConvert/ColorConverter.h"
#include "Gfx/Setup/PipelineSetup.h"

namespace olmrender {

class YuvToRgbConverter : public ColorConverter {
 public:
  YuvToRgbConverter(int outputFormat, int inputTextureType, bool twoPlane, const glm::mat4& colorMatrix,
                    float chromaOffset);

  // Ids 0 and 1 when two-plane, else 0, 1 and 2; the size is not used.
  void SetInputTextures(const std::vector<Kestrel::Id>& textures, int width, int height) override;
  void Convert() override;

 protected:
  void CreateResources() override;

 private:
  // The vertex and fragment blocks of the two-plane program, then those of
  // the three-plane one (64 + 80 + 64 + 80 bytes); only the pair of this
  // converter's variant is filled and uploaded.
  static constexpr int kBlockFloats = (64 + 80) / 4;
  std::array<float, 2 * kBlockFloats> uniforms_{};
  Kestrel::DrawState drawState_;
};

}  // namespace olmrender
