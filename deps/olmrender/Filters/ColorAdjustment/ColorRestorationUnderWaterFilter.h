// Restores the colours of underwater footage: every frame goes through the
// colour restoration handle at a working size the correction accepts (sides
// of at least 32, otherwise multiples of 8, reached by padding), and the
// handle's output is drawn with the padding cropped away.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Algo/AlgoUtil.h"
#include "Filters/FilterObject.h"

namespace olmrender {

class ColorRestorationUnderWaterHandle;

class ColorRestorationUnderWaterFilter : public FilterObject {
 public:
  ColorRestorationUnderWaterFilter();
  ColorRestorationUnderWaterFilter(CopyMode copyMode, ImageTransferType transferType, AlgoAccelType accelType,
                                   const std::string& lutPath);
  ~ColorRestorationUnderWaterFilter() override;

  const char* GetClassName() const override { return "ColorRestorationUnderWaterFilter"; }
  const char* GetNickName() const override { return "ColorRestorationUnderWater"; }
  void Render(const std::array<float, 4>& viewport, const std::vector<Kestrel::RenderPassItem*>& targets,
              const Kestrel::PassAction& action) override;
  // The handle's output once a frame was processed, else the texture given.
  void SetInputTexture(const Kestrel::Id& texture) override;
  void UpdateTextures(const std::vector<Kestrel::Id>& textures,
                      const std::vector<Kestrel::RenderPassItem>& passes) override;
  using FilterObject::UpdateTextures;

  void SetPanoramaTexture(bool panorama);
  bool IsPanoramaTexture() const { return isPanoramaTexture_; }
  void SetCopyMode(CopyMode mode);
  CopyMode GetCopyMode() const;
  ImageTransferType GetImageTransferType() const;
  AlgoAccelType GetAlgoAccelType() const;
  void SetCorrectionStrength(float value);
  void SetCorrectionOffset(float value);
  // Scalar first, then the three vector members.
  std::array<float, 4> GetCorrectionState() const;
  void SetCorrectionState(const std::array<float, 4>& state);

  // The sizes and padding of the last frame: source w, h, working W, H, padding type.
  std::array<int, 5> LastLayout() const;

  // The working size and padding for a source of width x height.
  static std::array<int, 3> WorkingLayout(int width, int height, bool panorama);

 protected:
  Kestrel::ShaderSetup GetShaderSetup() override;

 private:
  // What the constructor allocates: the handle, the table path, and the
  // sizes and padding that each UpdateTextures stores for Render.
  struct Record {
    std::shared_ptr<ColorRestorationUnderWaterHandle> handle;
    std::string lutPath;
    int srcWidth = 0;
    int srcHeight = 0;
    int workWidth = 0;
    int workHeight = 0;
    int paddingType = 0;
  };
  std::unique_ptr<Record> record_;
  bool isPanoramaTexture_ = false;
};

}  // namespace olmrender
