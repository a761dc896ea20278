// A ready-made look: a LookupFilter over "lookup_miss_etikate.png" of the
// filter asset folder at full intensity. Drawing, rendering and the input
// go to that inner filter.
#pragma once

#include <memory>

#include "Filters/ColorAdjustment/LookupFilter.h"

namespace olmrender {

class MissEtikateFilter : public FilterObject {
 public:
  MissEtikateFilter() : lookup_(std::make_unique<LookupFilter>()) {}
  ~MissEtikateFilter() override { lookup_.reset(); }

  const char* GetClassName() const override { return "MissEtikateFilter"; }
  const char* GetNickName() const override { return "MissEti"; }
  void Draw(const std::array<float, 4>& viewport) override { lookup_->Draw(viewport); }
  void Render(const std::array<float, 4>& viewport, const std::vector<Kestrel::RenderPassItem*>& targets,
              const Kestrel::PassAction& action) override {
    lookup_->Render(viewport, targets, action);
  }
  void SetInputTexture(const Kestrel::Id& texture) override { lookup_->SetInputTexture(texture); }
  void UpdateTextures(const std::vector<Kestrel::Id>& textures) override { lookup_->UpdateTextures(textures); }
  using FilterObject::UpdateTextures;

 protected:
  // The inner filter's resources only: the wrapper draws nothing itself.
  void InitResources() override {
    lookup_->SetLookupImage("lookup_miss_etikate.png");
    lookup_->SetAppContext(appContext_);
  }
  Kestrel::ShaderSetup GetShaderSetup() override { return Kestrel::ShaderSetup(); }

 private:
  std::unique_ptr<LookupFilter> lookup_;
};

}  // namespace olmrender
