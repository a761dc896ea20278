// The HDR-pro filter: its handle runs a grid network on a small copy of each
// frame; the filter uploads the grid of affine colour coefficients as three
// 3D textures (one per output channel) and its program looks every pixel up
// at (x, y, guide), the guide a fixed colour matrix and per-channel curves of
// the pixel's colour, and applies the coefficients.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Algo/AlgoUtil.h"
#include "Filters/FilterObject.h"

namespace olmrender {

class HDRProHandle;

class HDRProFilter : public FilterObject {
 public:
  HDRProFilter() : HDRProFilter(CopyMode::DOUBLEBUFFER_COPY) {}
  explicit HDRProFilter(CopyMode copyMode);
  ~HDRProFilter() override;

  const char* GetClassName() const override { return "HDRProFilter"; }
  const char* GetNickName() const override { return "HDRPro"; }
  void SetInputTexture(const Kestrel::Id& texture) override;
  void UpdateTextures(const std::vector<Kestrel::Id>& textures,
                      const std::vector<Kestrel::RenderPassItem>& passes) override;
  using FilterObject::UpdateTextures;

  // The grid model and the folder the six guide tables lie in (a prefix:
  // it ends with a separator); false when they cannot be loaded.
  bool SetPaths(const std::string& gridModelFile, const std::string& guideFolder);
  void SetCopyMode(CopyMode mode);
  CopyMode GetCopyMode() const;

  static constexpr uint32_t kFSParamsHash = 3952599726u;
  static constexpr int kFSParamsVectors = 38;

 protected:
  void ApplyUniforms() override;
  Kestrel::ShaderSetup GetShaderSetup() override;

 private:
  CopyMode copyMode_;
  // The three grid textures' label; invalid until they exist.
  Kestrel::ResourceLabel gridLabel_;
  Kestrel::Id red_, green_, blue_;
  std::shared_ptr<HDRProHandle> handle_;
  std::array<std::array<float, 4>, kFSParamsVectors> fsParams_{};
};

}  // namespace olmrender
