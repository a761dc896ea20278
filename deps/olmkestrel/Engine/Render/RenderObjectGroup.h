// A render object whose render-object children take part in every step of
// the frame protocol, in child order; hidden children are skipped.
#pragma once

#include "Engine/Render/RenderObject.h"

namespace Kestrel {

class RenderObjectGroup : public RenderObject {
 public:
  RenderObjectGroup(const std::string& name, const glm::vec3& upAxis) : RenderObject(name, upAxis) {}

  int32_t Init(AppContext* context) override;
  void OnBeforeRenderPass(void* renderContext, const float* viewport) override;
  void OnAfterRenderPass(void* renderContext) override;
  int32_t OnRender(void* renderContext) override;
  int32_t InitRenderResource() override { return 0; }

 private:
  template <typename F>
  void forEachVisible(F&& f);
};

// The root group of a render model: applies its viewport before drawing.
class Scene : public RenderObjectGroup {
 public:
  Scene(const std::string& name, const glm::vec3& upAxis) : RenderObjectGroup(name, upAxis) {}

  int32_t OnRender(void* renderContext) override;
  bool IsScene() override { return true; }

  int32_t viewport[4] = {0, 0, 0, 0};
};

}  // namespace Kestrel
