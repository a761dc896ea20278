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

class PhotoStyleFilter : public FilterObject {
 public:
  const char* GetClassName() const override { return look_.className; }
  const char* GetNickName() const override { return look_.nickName; }
  void SetInputTexture(const Kestrel::Id& texture) override { drawState_.FSTexture[0] = texture; }

 protected:
  explicit PhotoStyleFilter(const PhotoLook& look) : look_(look) {}
  // A picture that cannot be loaded leaves the invalid Id in its slot.
  void InitResources() override;
  Kestrel::ShaderSetup GetShaderSetup() override { return look_.program(); }

 private:
  const PhotoLook& look_;
};

}  // namespace olmrender
