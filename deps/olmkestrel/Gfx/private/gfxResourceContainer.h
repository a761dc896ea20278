// The one place where a Gfx's GPU resources are created and destroyed: the
// five slot pools, the registry with its label stack, the GL factory, the
// pending loaders and the deferred destroys.
#pragma once

#include "Core/Containers/Array.h"
#include "Gfx/Setup/GfxSetup.h"
#include "Gfx/private/gfxResources.h"
#include "Gfx/private/gl/glFactory.h"
#include "Resource/ResourceInfo.h"
#include "Resource/ResourceRegistry.h"

namespace Kestrel {

class AppContext;

// A resource produced over several frames.
class ResourceLoader : public RefCounted {
 public:
  virtual Kestrel::Locator Locator() const = 0;
  virtual Id Start() = 0;
  virtual ResourceState::Code Continue() = 0;
  virtual void Cancel() = 0;
};

namespace _priv {

class gfxResourceContainer {
 public:
  void setup(const GfxSetup& setup, const gfxPointers& ptrs);
  void discard();
  bool IsValid() const { return Valid; }
  void SetAppContext(AppContext* ctx) { appContext = ctx; }

  ResourceLabel PushLabel();
  void PushLabel(ResourceLabel label);
  ResourceLabel PopLabel();
  ResourceLabel PeekLabel() const;

  Id Create(const TextureSetup& setup, const void* data, int32_t size);
  Id Create(const MeshSetup& setup, const void* data, int32_t size);
  Id Create(const ShaderSetup& setup);
  Id Create(const PipelineSetup& setup);
  Id Create(const PassSetup& setup);
  Id Load(const Ptr<ResourceLoader>& loader);
  Id Lookup(const Locator& loc) const { return registry.Lookup(loc); }

  // Asynchronous creation of meshes and textures: an Id reserved now, the GL
  // objects made by initAsync later (or the resource marked failed).
  Id allocAsync(const MeshSetup& setup);
  Id allocAsync(const TextureSetup& setup);
  ResourceState::Code initAsync(const Id& id, const MeshSetup& setup, const void* data, int32_t size);
  ResourceState::Code initAsync(const Id& id, const TextureSetup& setup, const void* data, int32_t size);
  ResourceState::Code failedAsync(const Id& id);

  void destroy(ResourceLabel label);
  void destroyDeferred(ResourceLabel label);
  void garbageCollect();
  void destroyResource(const Id& id);

  int QueryFreeSlots(GfxResourceType::Code type) const;
  ResourceInfo QueryResourceInfo(const Id& id);
  ResourcePoolInfo QueryPoolInfo(GfxResourceType::Code type) const;

 private:
  template <class POOL, class SETUP, class INIT>
  Id createResource(POOL& pool, GfxResourceType::Code type, const SETUP& setup, INIT init);
  template <class POOL, class SETUP>
  Id reserveAsync(POOL& pool, const SETUP& setup);
  template <class POOL, class SETUP, class INIT>
  ResourceState::Code completeAsync(POOL& pool, const Id& id, const SETUP& setup, INIT init);
  // A registered resource of that type, or the invalid Id.
  Id sharedHit(const Locator& loc, GfxResourceType::Code type) const;
  bool makeRoom(int numFree, GfxResourceType::Code type);
  void update();

  Array<ResourceLabel> labelStack;
  ResourceRegistry registry;
  uint32_t labelCounter = 0;
  bool Valid = false;
  gfxPointers pointers;
  glFactory factory;

 public:
  // Read by the renderer and the factory through the Gfx's pointer record.
  ResourcePool<mesh> meshPool;
  ResourcePool<shader> shaderPool;
  ResourcePool<texture> texturePool;
  ResourcePool<pipeline> pipelinePool;
  ResourcePool<renderPass> renderPassPool;

 private:
  int runLoopId = -1;
  Array<Ptr<ResourceLoader>> pendingLoaders;
  Array<Id> pendingDestroys;
  AppContext* appContext = nullptr;
};

}  // namespace _priv
}  // namespace Kestrel
