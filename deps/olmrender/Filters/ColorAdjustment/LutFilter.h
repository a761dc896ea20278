// Recolours the input through a 3D colour table on the GPU: the source
// colour is the table's texture coordinate, read with the hardware's
// trilinear filtering (a channel value v lands at texel v n - 0.5 of an axis
// of n entries, clamped to its end entries), and blended with the source by
// the intensity (1.0 at first); alpha stays the source's.
//
// Normal mode samples the input texture. In-pass mode draws inside the pass
// its caller has begun and recolours what that pass already holds
// (framebuffer fetch; where the driver lacks it the program does not build
// and nothing is drawn).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Filters/FilterObject.h"
#include "Filters/OwnedTexture.h"

namespace olmrender {

class LutFilter : public FilterObject {
 public:
  using Size = std::array<int32_t, 3>;  // width (red), height (green), depth (blue)

  explicit LutFilter(bool inPass);
  // RGBA texels, four bytes each, taken as they are; a table whose byte
  // count is not width x height x depth x 4 is refused (logged).
  LutFilter(const Size& size, std::vector<uint8_t>&& rgba, bool inPass);
  ~LutFilter() override;

  bool IsInPassFilter() const override { return inPass_; }
  const char* GetClassName() const override { return "LutFilter"; }
  const char* GetNickName() const override { return "Lut"; }
  // Normal mode only.
  void SetInputTexture(const Kestrel::Id& texture) override;

  // RGB byte triplets (red fastest, then green, then blue), as a table file
  // holds them. False, the filter unchanged, when a side is not positive or
  // the byte count is not width x height x depth x 3. On an attached filter
  // the texture is rebuilt at once; the CPU copy is dropped after upload.
  bool SetLutData(const Size& size, const std::vector<uint8_t>& rgb);
  void SetIntensity(float intensity);
  float GetIntensity() const { return (*params_)[inPass_ ? 4 : 0]; }
  // The program is chosen at attachment: set the mode before it.
  void SetInPassFilter(bool inPass) { inPass_ = inPass; }

 protected:
  void InitResources() override;
  void ApplyUniforms() override;
  Kestrel::ShaderSetup GetShaderSetup() override;

 private:
  void CreateLutTexture();

  // [0] the normal program's block, [1] the in-pass program's; x the intensity.
  std::unique_ptr<std::array<float, 8>> params_;
  Size size_{0, 0, 0};
  std::vector<uint8_t> data_;
  bool inPass_;
  OwnedTexture lut_;
};

}  // namespace olmrender
