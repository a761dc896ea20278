// Recolours the input through a 512 x 512 look-up picture: a 64-level
// colour cube as an 8 x 8 grid of 64 x 64 tiles (tile t = blue t / 63 at
// column t mod 8, row t div 8 from the top; inside it red along the columns,
// green along the rows). The intensity (1.0 at first, not clamped) blends
// between the input and the looked-up colour; alpha stays the input's.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "Filters/FilterObject.h"
#include "Filters/OwnedTexture.h"

namespace olmrender {

class LookupFilter : public FilterObject {
 public:
  LookupFilter();
  ~LookupFilter() override;

  const char* GetClassName() const override { return "LookupFilter"; }
  const char* GetNickName() const override { return "Lookup"; }
  void SetInputTexture(const Kestrel::Id& texture) override { drawState_.FSTexture[0] = texture; }

  // A picture of the filter asset folder. On an attached filter it is
  // loaded at once, also when the name is unchanged.
  void SetLookupImage(const std::string& name);
  const std::string& GetLookupImage() const { return lookupImage_; }
  void SetIntensity(float intensity) { (*intensity_)[0] = intensity; }
  float GetIntensity() const { return (*intensity_)[0]; }

 protected:
  void InitResources() override;
  void ApplyUniforms() override;
  Kestrel::ShaderSetup GetShaderSetup() override;

 private:
  void ReloadLookupTexture();

  std::unique_ptr<std::array<float, 4>> intensity_;
  std::string lookupImage_;
  OwnedTexture lookupTexture_;
};

}  // namespace olmrender
