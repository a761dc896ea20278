// A scene-graph node that draws: bound to one application context, it
// creates its GPU resources under a label of its own and takes part in the
// frame protocol (OnBeforeRenderPass, OnRender inside the pass,
// OnAfterRenderPass). The render context pointer belongs to the caller.
#pragma once

#include <cstdint>

#include "Core/Assertion.h"
#include "Engine/Base/Object3D.h"
#include "Engine/Render/AppContext.h"
#include "Resource/ResourceLabel.h"

namespace Kestrel {

class RenderObject : public Object3D {
 public:
  RenderObject(const std::string& name, const glm::vec3& upAxis) : Object3D(name, upAxis) {}
  ~RenderObject() override;

  void OnObjectAdded() override;
  bool IsCamera() override;
  bool IsRenderObject() override;

  virtual int32_t Init(AppContext* context);
  virtual void OnBeforeRenderPass(void* renderContext, const float* viewport);
  virtual void OnAfterRenderPass(void* renderContext);
  virtual int32_t OnRender(void* renderContext) = 0;
  virtual bool IsScene() { return false; }
  virtual int32_t InitRenderResource() = 0;

  Kestrel::Gfx& gfx() {
    o_assert(this->appContext_);
    return *appContext_->gfx();
  }
  // The nearest ancestor that is a scene, starting at the parent.
  RenderObject* FindScene();

  bool IsVisible() const { return visible; }
  void SetVisible(bool v) { visible = v; }
  bool IsInited() const { return inited; }
  ResourceLabel Label() const { return label; }
  AppContext* Context() const { return appContext_; }
  const float* RenderViewport() const { return renderViewport; }

 protected:
  AppContext* appContext_ = nullptr;
  float renderViewport[4] = {0, 0, 0, 0};
  bool inited = false;
  int32_t initResult = 0;
  ResourceLabel label;
  bool visible = true;
  bool destructed = false;

 private:
  void checkAlive(const char* hook) const;
};

}  // namespace Kestrel
