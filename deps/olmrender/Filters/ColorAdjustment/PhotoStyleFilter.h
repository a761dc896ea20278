// The shape of every fixed photo-style look: at attachment it loads its own
// pictures of the filter asset folder into fragment slots 1 and up (slot 0
// holds the input) under the filter's label, then draws the input through
// its program. The looks take no parameters and upload no uniforms.
#pragma once

#include <vector>

#include "Filters/FilterObject.h"

namespace olmrender {

struct PhotoLook {
  const char* className;
  const char* nickName;
  Kestrel::ShaderSetup (*program)();
  std::vector<const char*> images;  // slot 1 first
};

// Every picture of the look into its slot; one that cannot be loaded leaves
// the invalid Id there.
void LoadPhotoLookImages(const PhotoLook& look, Kestrel::AppContext* appContext, Kestrel::DrawState& drawState);

// One look a class (PhotoStyleFilters.h names them): the look is the class's
// template argument, so each filter holds nothing beyond the base.
template <const PhotoLook& look>
class PhotoStyleFilter : public FilterObject {
 public:
  const char* GetClassName() const override { return look.className; }
  const char* GetNickName() const override { return look.nickName; }
  void SetInputTexture(const Kestrel::Id& texture) override { drawState_.FSTexture[0] = texture; }

 protected:
  void InitResources() override {
    LoadPhotoLookImages(look, appContext_, drawState_);
    FilterObject::InitResources();
  }
  Kestrel::ShaderSetup GetShaderSetup() override { return look.program(); }
};

}  // namespace olmrender
