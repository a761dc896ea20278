// The frame in a cartoon style: the cartoon handle computes it off the GL
// pipeline (CPU or Vulkan compute) and the filter draws the handle's output
// with the origin program, alpha forced to 1.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "Algo/AlgoUtil.h"
#include "Filters/FilterObject.h"

namespace olmrender {

class CartoonHandle;

class CartoonFilter : public FilterObject {
 public:
  CartoonFilter();
  CartoonFilter(CopyMode copyMode, ImageTransferType transferType, AlgoAccelType accelType);
  ~CartoonFilter() override;

  const char* GetClassName() const override { return "CartoonFilter"; }
  const char* GetNickName() const override { return "Cartoon"; }
  // Binds the handle's output texture, whatever texture is given.
  void SetInputTexture(const Kestrel::Id& texture) override;
  void UpdateTextures(const std::vector<Kestrel::Id>& textures,
                      const std::vector<Kestrel::RenderPassItem>& passes) override;
  using FilterObject::UpdateTextures;

  // A fixed processing size (even, at least 4) from the next frame on.
  void SetCartoonSize(int width, int height);
  void SetCopyMode(CopyMode mode);
  CopyMode GetCopyMode() const;
  ImageTransferType GetImageTransferType() const;
  AlgoAccelType GetAlgoAccelType() const;
  // The size the last frame was processed at.
  std::array<int, 2> ProcessingSize() const { return record_->processingSize; }

 protected:
  void ApplyUniforms() override;
  Kestrel::ShaderSetup GetShaderSetup() override;

 private:
  // What the constructor allocates: the fixed size (-1 while the input's
  // size rules), the handle, the origin program's "FSParams" (alpha
  // replaced by 1), and the size the last frame was processed at.
  struct Record {
    int cartoonWidth = -1;
    int cartoonHeight = -1;
    std::unique_ptr<CartoonHandle> handle;
    std::array<float, 4> fsParams{1.0f, 1.0f, 0.0f, 0.0f};
    std::array<int, 2> processingSize{0, 0};
  };
  std::unique_ptr<Record> record_;
};

}  // namespace olmrender
