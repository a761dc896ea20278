/*
 * Binds drawing nodes of the scene tree to an application context and carries them through
 * initialisation and the per-frame hooks. Init collects the GPU resources a node creates under one
 * label, and the destructor releases them through that label. A node added below an initialised
 * ancestor takes over its context. Groups pass the hooks on to their children: Init reaches hidden
 * ones too, while the frame hooks skip them together with everything below.
 */
#include "Engine/Render/RenderObject.h"

#include <cstdlib>

#include "Core/Log.h"
#include "Engine/Render/RenderObjectGroup.h"

namespace Kestrel {

void RenderObject::checkAlive(const char* hook) const {
  if (destructed) {
    Log::Error(
        "FATAL ERROR: RenderObject %s: after destructing. Maybe object destruct without removing from object "
        "group?\n",
        hook);
    std::abort();
  }
}

RenderObject::~RenderObject() {
  if (inited && label.IsValid()) {
    o_assert(this->appContext_);
    // The label can be released only while the context's gfx is still valid, so render objects
    // have to be destroyed before gfx is discarded. Otherwise nothing is released and a warning
    // names the object.
    if (appContext_->gfx()->IsValid()) {
      appContext_->gfx()->DestroyResources(label);
      label = ResourceLabel();
      inited = false;
      destructed = true;
    } else {
      Log::Warn("RenderObject destruct after gfx discarded! (RenderObject: %p, name: %s)\n",
                static_cast<void*>(this), name.c_str());
    }
  }
}

bool RenderObject::IsCamera() {
  checkAlive("IsCamera");
  return false;
}

bool RenderObject::IsRenderObject() {
  checkAlive("IsRenderObject");
  return true;
}

int32_t RenderObject::Init(AppContext* context) {
  checkAlive("Init");
  // The stored result is returned even when it was a failure, so calling again with the same
  // context neither creates resources twice nor retries.
  if (inited && appContext_ == context) return initResult;
  inited = true;
  appContext_ = context;
  gfx().PushResourceLabel();
  initResult = InitRenderResource();
  label = gfx().PopResourceLabel();
  return initResult;
}

void RenderObject::OnObjectAdded() {
  checkAlive("OnObjectAdded");
  o_assert(Parent() != nullptr);
  // Ancestors that are not render objects or not yet initialised are passed over. If none
  // qualifies, the node stays uninitialised until someone calls Init.
  for (Object3D* p = Parent(); p; p = p->Parent()) {
    if (!p->IsRenderObject()) continue;
    auto* ancestor = static_cast<RenderObject*>(p);
    if (!ancestor->inited) continue;
    Log::Info("RenderObject(%s) OnObjectAdded: Init\n", name.c_str());
    Init(ancestor->appContext_);
    return;
  }
}

void RenderObject::OnBeforeRenderPass(void*, const float* viewport) {
  checkAlive("OnBeforeRenderPass");
  if (!inited) {
    Log::Warn(
        "RenderObject not init, can't render RenderObject: %p, name: %s). You must call Init() after Render Object "
        "constructed\n",
        static_cast<void*>(this), name.c_str());
    return;
  }
  if (visible)
    for (int i = 0; i < 4; ++i) renderViewport[i] = viewport[i];
}

void RenderObject::OnAfterRenderPass(void*) {
  checkAlive("OnAfterRenderPass");
  if (visible)
    for (float& v : renderViewport) v = 0;
}

RenderObject* RenderObject::FindScene() {
  for (Object3D* p = Parent(); p; p = p->Parent())
    if (p->IsRenderObject() && static_cast<RenderObject*>(p)->IsScene()) return static_cast<RenderObject*>(p);
  return nullptr;
}

template <typename F>
void RenderObjectGroup::forEachVisible(F&& f) {
  // A copy: hooks may add or remove children of this group.
  const auto list = children;
  // Visibility is read just before each call, so a child hidden by an earlier sibling's hook is
  // skipped in the same walk.
  for (const auto& child : list) {
    if (!child->IsRenderObject()) continue;
    auto* ro = static_cast<RenderObject*>(child.get());
    if (ro->IsVisible()) f(*ro);
  }
}

// A failure of the group itself stops before the children. A failing child does not stop its
// siblings, and the last non-zero result wins: 0, 3, 0, 5 returns 5.
int32_t RenderObjectGroup::Init(AppContext* context) {
  const int32_t own = RenderObject::Init(context);
  if (own != 0) return own;
  int32_t result = 0;
  const auto list = children;
  for (const auto& child : list) {
    if (!child->IsRenderObject()) continue;
    const int32_t r = static_cast<RenderObject*>(child.get())->Init(context);
    if (r != 0) result = r;
  }
  return result;
}

void RenderObjectGroup::OnBeforeRenderPass(void* renderContext, const float* viewport) {
  if (!visible) return;
  forEachVisible([&](RenderObject& ro) { ro.OnBeforeRenderPass(renderContext, viewport); });
  RenderObject::OnBeforeRenderPass(renderContext, viewport);
}

int32_t RenderObjectGroup::OnRender(void* renderContext) {
  if (!visible) return 0;
  int32_t result = 0;
  forEachVisible([&](RenderObject& ro) {
    const int32_t r = ro.OnRender(renderContext);
    if (r != 0) result = r;
  });
  return result;
}

void RenderObjectGroup::OnAfterRenderPass(void* renderContext) {
  if (!visible) return;
  forEachVisible([&](RenderObject& ro) { ro.OnAfterRenderPass(renderContext); });
  RenderObject::OnAfterRenderPass(renderContext);
}

int32_t Scene::OnRender(void* renderContext) {
  if (!visible) return 0;
  // Set before the children draw, because the viewport affects only later draw calls.
  gfx().ApplyViewPort(viewport[0], viewport[1], viewport[2], viewport[3], false);
  return RenderObjectGroup::OnRender(renderContext);
}

}  // namespace Kestrel
