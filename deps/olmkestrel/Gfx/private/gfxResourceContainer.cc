/*
 * Creates, tracks and destroys GPU resources held in one slot pool per type. A creation looks for
 * a shared locator, makes room in the pool, takes a slot, lets the factory build the GL objects
 * and registers the Id under the label on top of the stack. Destruction goes the other way: the
 * registry gives up the Ids of a label, and each one is destroyed now or queued until
 * garbageCollect. Asynchronous creation splits the same path into a reservation and a later
 * completion. With an app context, update runs after each run loop pass to advance the pools and
 * the pending loaders.
 */
#include "Gfx/private/gfxResourceContainer.h"

#include <cstdlib>

#include "Core/Assertion.h"
#include "Core/Core.h"
#include "Engine/Render/AppContext.h"

namespace Kestrel {
namespace _priv {

// SetAppContext has to come before this call: the run loop callback is registered only if
// appContext is already set, and without it nothing here advances the loaders.
void gfxResourceContainer::setup(const GfxSetup& setup, const gfxPointers& ptrs) {
  o_assert(!this->IsValid());
  pointers = ptrs;
  pendingLoaders.Reserve(128);
  pendingDestroys.Reserve(128);
  meshPool.Setup(GfxResourceType::Mesh, setup.ResourcePoolSize[GfxResourceType::Mesh]);
  shaderPool.Setup(GfxResourceType::Shader, setup.ResourcePoolSize[GfxResourceType::Shader]);
  texturePool.Setup(GfxResourceType::Texture, setup.ResourcePoolSize[GfxResourceType::Texture]);
  pipelinePool.Setup(GfxResourceType::Pipeline, setup.ResourcePoolSize[GfxResourceType::Pipeline]);
  renderPassPool.Setup(GfxResourceType::RenderPass, setup.ResourcePoolSize[GfxResourceType::RenderPass]);
  factory.setup(ptrs);
  // The callback captures this, so the container must stay at its address until discard removes
  // the callback.
  if (appContext) runLoopId = appContext->core()->PostRunLoop()->Add([this] { update(); });
  labelStack.Reserve(setup.ResourceLabelStackCapacity);
  registry.Setup(setup.ResourceRegistryCapacity);
  Valid = true;
  // The bottom entry of the stack, so that PeekLabel has a label to return before any PushLabel.
  // discard pops it again.
  labelStack.Add(ResourceLabel::Default);
}

// Tears down in dependency order: first the callback, so that update can't run on discarded pools,
// then the loaders, the registry, the pools and last the factory.
void gfxResourceContainer::discard() {
  if (appContext && runLoopId != -1) appContext->core()->PostRunLoop()->Remove(runLoopId);
  runLoopId = -1;
  // Loaders are cancelled while the pools and the registry still exist, in case Cancel needs them.
  for (Ptr<ResourceLoader>& loader : pendingLoaders) loader->Cancel();
  pendingLoaders.Clear();
  // Removes the Default label added by setup, which is on top only if every PushLabel has been
  // matched by a PopLabel.
  PopLabel();
  registry.Discard();
  Valid = false;
  renderPassPool.Discard();
  pipelinePool.Discard();
  texturePool.Discard();
  shaderPool.Discard();
  meshPool.Discard();
  factory.discard();
  pointers = gfxPointers();
}

void gfxResourceContainer::update() {
  meshPool.Update();
  shaderPool.Update();
  texturePool.Update();
  pipelinePool.Update();
  renderPassPool.Update();
  // Walks backwards so that erasing entry i doesn't move an entry still to be visited. A loader
  // stays in the list as long as Continue reports Pending; any other state, failure included,
  // drops it.
  for (int32_t i = pendingLoaders.Size() - 1; i >= 0; --i) {
    if (pendingLoaders[i]->Continue() != ResourceState::Pending) pendingLoaders.Erase(i);
  }
}

// Opens a new group: resources created until the matching PopLabel are registered under this
// label, and destroy(label) later removes them together.
ResourceLabel gfxResourceContainer::PushLabel() {
  const ResourceLabel label(labelCounter++);
  labelStack.Add(label);
  return label;
}

void gfxResourceContainer::PushLabel(ResourceLabel label) { labelStack.Add(label); }

ResourceLabel gfxResourceContainer::PopLabel() { return labelStack.PopBack(); }

ResourceLabel gfxResourceContainer::PeekLabel() const { return labelStack.Back(); }

// A locator registered for another type counts as no hit, so a mesh Id is not handed to a caller
// that asked for a texture.
Id gfxResourceContainer::sharedHit(const Locator& loc, GfxResourceType::Code type) const {
  const Id hit = registry.Lookup(loc);
  return hit.IsValid() && hit.Type == type ? hit : Id::InvalidId();
}

// Tries to guarantee a free slot. Collecting helps only if resources of this type were queued by
// destroyDeferred, since queued resources keep their slots until then; the count is therefore read
// again afterwards. False means the caller must give up before allocating.
bool gfxResourceContainer::makeRoom(int numFree, GfxResourceType::Code type) {
  if (numFree > 0) return true;
  Log::Warn("Auto garbageCollect: %s pool was full, check app for performance problem\n",
            GfxResourceType::ToString(type));
  garbageCollect();
  if (QueryFreeSlots(type) > 0) return true;
  Log::Warn("%s pool is still full after garbage collection, resource not created\n", GfxResourceType::ToString(type));
  return false;
}

// Shared path for textures, meshes, pipelines and render passes. A failed init still returns a
// registered Id whose slot is in state Failed, so callers learn of it from the state; an invalid
// Id means that the pool had no room. Shaders take their own path because they handle failure
// differently.
template <class POOL, class SETUP, class INIT>
Id gfxResourceContainer::createResource(POOL& pool, GfxResourceType::Code type, const SETUP& setup, INIT init) {
  // A shared locator is reused only by a creation of its own type.
  const Id existing = sharedHit(setup.Locator, type);
  if (existing.IsValid()) return existing;
  if (registry.Lookup(setup.Locator).IsValid())
    Log::Warn("locator '%s' names a resource of another type; a new %s is created\n",
              setup.Locator.Location().AsCStr(), GfxResourceType::ToString(type));
  // Checked before AllocId, which needs a free slot.
  if (!makeRoom(pool.NumFreeSlots(), type)) return Id::InvalidId();
  const Id id = pool.AllocId();
  // The locator stays with the first resource of another type that holds it.
  registry.Add(registry.Lookup(setup.Locator).IsValid() ? Locator::NonShared(setup.Locator.Location()) : setup.Locator,
               id, PeekLabel());
  auto& slot = *pool.SlotAt(id);
  slot.Id = id;
  // The slot is filled completely before init runs, because the factory reads the setup from the
  // slot itself.
  slot.State = ResourceState::Setup;
  slot.StateFrame = pool.FrameCounter();
  slot.Setup = setup;
  const ResourceState::Code newState = init(slot);
  o_assert((newState == ResourceState::Valid) || (newState == ResourceState::Failed));
  pool.UpdateState(id, newState);
  return id;
}

Id gfxResourceContainer::Create(const TextureSetup& setup, const void* data, int32_t size) {
  return createResource(texturePool, GfxResourceType::Texture, setup,
                        [&](texture& slot) { return factory.initTexture(slot, data, size); });
}

Id gfxResourceContainer::Create(const MeshSetup& setup, const void* data, int32_t size) {
  return createResource(meshPool, GfxResourceType::Mesh, setup,
                        [&](mesh& slot) { return factory.initMesh(slot, data, size); });
}

Id gfxResourceContainer::Create(const PipelineSetup& setup) {
  return createResource(pipelinePool, GfxResourceType::Pipeline, setup,
                        [&](pipeline& slot) { return factory.initPipeline(slot); });
}

Id gfxResourceContainer::Create(const PassSetup& setup) {
  return createResource(renderPassPool, GfxResourceType::RenderPass, setup,
                        [&](renderPass& slot) { return factory.initRenderPass(slot); });
}

// Unlike createResource, a shader that fails to initialise leaves no trace: its slot is given back
// and the caller gets an invalid Id. For that reason registration waits until the factory has
// succeeded.
Id gfxResourceContainer::Create(const ShaderSetup& setup) {
  const Id existing = sharedHit(setup.Locator, GfxResourceType::Shader);
  if (existing.IsValid()) return existing;
  if (!makeRoom(shaderPool.NumFreeSlots(), GfxResourceType::Shader)) return Id::InvalidId();
  const Id id = shaderPool.AllocId();
  shader& slot = *shaderPool.SlotAt(id);
  slot.Id = id;
  slot.State = ResourceState::Setup;
  slot.StateFrame = shaderPool.FrameCounter();
  slot.Setup = setup;
  if (factory.initShader(slot) == ResourceState::Failed) {
    Log::Warn("initShader failed..");
    shaderPool.Unassign(id);
    return Id::InvalidId();
  }
  registry.Add(registry.Lookup(setup.Locator).IsValid() ? Locator::NonShared(setup.Locator.Location()) : setup.Locator,
               id, PeekLabel());
  shaderPool.UpdateState(id, ResourceState::Valid);
  return id;
}

// Takes a slot in state Pending and registers it, without creating GL objects. There is no reuse
// of an existing resource here: if the locator is already taken, the new Id is registered under a
// non-shared copy of it, so each call yields a separate resource.
template <class POOL, class SETUP>
Id gfxResourceContainer::reserveAsync(POOL& pool, const SETUP& setup) {
  // No garbage collection is attempted on this path; a full pool simply yields an invalid Id.
  if (pool.NumFreeSlots() == 0) {
    Log::Warn("%s pool is full, asynchronous resource not reserved\n",
              GfxResourceType::ToString(pool.QueryPoolInfo().ResourceType));
    return Id::InvalidId();
  }
  const Id id = pool.AllocId();
  registry.Add(registry.Lookup(setup.Locator).IsValid() ? Locator::NonShared(setup.Locator.Location()) : setup.Locator,
               id, PeekLabel());
  auto& slot = *pool.SlotAt(id);
  slot.Id = id;
  slot.State = ResourceState::Pending;
  slot.StateFrame = pool.FrameCounter();
  slot.Setup = setup;
  return id;
}

// Second half of an asynchronous creation. The reserved resource may have been destroyed while its
// data was loading, in which case Assigned finds no slot for the Id and the data is dropped with
// InvalidState.
template <class POOL, class SETUP, class INIT>
ResourceState::Code gfxResourceContainer::completeAsync(POOL& pool, const Id& id, const SETUP& setup, INIT init) {
  auto* slot = pool.Assigned(id);
  if (!slot) {
    Log::Warn("gfxResourceContainer::initAsync(): resource destroyed before initAsync (type: %d, slot: %d!)\n", id.Type,
              id.SlotIndex);
    return ResourceState::InvalidState;
  }
  pool.UpdateState(id, ResourceState::Setup);
  // Replaces the setup stored at reservation, since the final one may be known only after loading.
  slot->Setup = setup;
  const ResourceState::Code newState = init(*slot);
  o_assert((newState == ResourceState::Valid) || (newState == ResourceState::Failed));
  pool.UpdateState(id, newState);
  return newState;
}

Id gfxResourceContainer::allocAsync(const MeshSetup& setup) { return reserveAsync(meshPool, setup); }

Id gfxResourceContainer::allocAsync(const TextureSetup& setup) { return reserveAsync(texturePool, setup); }

ResourceState::Code gfxResourceContainer::initAsync(const Id& id, const MeshSetup& setup, const void* data,
                                                    int32_t size) {
  return completeAsync(meshPool, id, setup, [&](mesh& slot) { return factory.initMesh(slot, data, size); });
}

ResourceState::Code gfxResourceContainer::initAsync(const Id& id, const TextureSetup& setup, const void* data,
                                                    int32_t size) {
  return completeAsync(texturePool, id, setup, [&](texture& slot) { return factory.initTexture(slot, data, size); });
}

// Ends a reservation whose data could not be obtained. An Id that no longer holds its slot gives
// InvalidState, as in completeAsync; types other than texture and mesh have no asynchronous path
// and abort.
ResourceState::Code gfxResourceContainer::failedAsync(const Id& id) {
  if (id.Type == GfxResourceType::Texture || id.Type == GfxResourceType::Mesh) {
    const bool held = id.Type == GfxResourceType::Texture ? texturePool.Assigned(id) != nullptr
                                                          : meshPool.Assigned(id) != nullptr;
    if (!held) return ResourceState::InvalidState;
    if (id.Type == GfxResourceType::Texture)
      texturePool.UpdateState(id, ResourceState::Failed);
    else
      meshPool.UpdateState(id, ResourceState::Failed);
    return ResourceState::Failed;
  }
  Log::Error("Invalid resource type for async creation!");
  std::abort();
}

// Returns a resource already registered under the loader's locator, whatever its type, and doesn't
// start the loader then. Otherwise the loader is queued, and update drives it from the next pass
// on.
Id gfxResourceContainer::Load(const Ptr<ResourceLoader>& loader) {
  const Id existing = registry.Lookup(loader->Locator());
  if (existing.IsValid()) return existing;
  pendingLoaders.Add(loader);
  return loader->Start();
}

// Frees the GL objects and then the slot. Only a Valid slot is passed to the factory; a Pending or
// Failed one just gives its slot back. The registry isn't touched, so callers remove the Id there
// first, as destroy and destroyDeferred do.
void gfxResourceContainer::destroyResource(const Id& id) {
  switch (id.Type) {
    case GfxResourceType::Texture: {
      texture* slot = texturePool.Assigned(id);
      if (slot && slot->State == ResourceState::Valid) factory.destroyTexture(*slot);
      texturePool.Unassign(id);
      break;
    }
    case GfxResourceType::Mesh: {
      mesh* slot = meshPool.Assigned(id);
      if (slot && slot->State == ResourceState::Valid) factory.destroyMesh(*slot);
      meshPool.Unassign(id);
      break;
    }
    case GfxResourceType::Shader: {
      shader* slot = shaderPool.Assigned(id);
      if (slot && slot->State == ResourceState::Valid) factory.destroyShader(*slot);
      shaderPool.Unassign(id);
      break;
    }
    case GfxResourceType::Pipeline: {
      pipeline* slot = pipelinePool.Assigned(id);
      if (slot && slot->State == ResourceState::Valid) factory.destroyPipeline(*slot);
      pipelinePool.Unassign(id);
      break;
    }
    case GfxResourceType::RenderPass: {
      renderPass* slot = renderPassPool.Assigned(id);
      if (slot && slot->State == ResourceState::Valid) factory.destroyRenderPass(*slot);
      renderPassPool.Unassign(id);
      break;
    }
    default:
      o_assert(false);
  }
}

void gfxResourceContainer::destroy(ResourceLabel label) {
  Array<Id> ids = registry.Remove(label);
  for (const Id& id : ids) destroyResource(id);
}

// The Ids leave the registry at once, so a lookup no longer finds them, but their GL objects and
// slots live on until garbageCollect.
void gfxResourceContainer::destroyDeferred(ResourceLabel label) {
  Array<Id> ids = registry.Remove(label);
  for (const Id& id : ids) pendingDestroys.Add(id);
}

// Destroys what destroyDeferred has queued; makeRoom calls it when a pool is full.
void gfxResourceContainer::garbageCollect() {
  for (const Id& id : pendingDestroys) destroyResource(id);
  pendingDestroys.Clear();
}

// An unknown type trips the assert; where asserts are disabled it reports 0 free slots, which
// makes makeRoom refuse.
int gfxResourceContainer::QueryFreeSlots(GfxResourceType::Code type) const {
  switch (type) {
    case GfxResourceType::Texture: return texturePool.NumFreeSlots();
    case GfxResourceType::Mesh: return meshPool.NumFreeSlots();
    case GfxResourceType::Shader: return shaderPool.NumFreeSlots();
    case GfxResourceType::Pipeline: return pipelinePool.NumFreeSlots();
    case GfxResourceType::RenderPass: return renderPassPool.NumFreeSlots();
    default: o_assert(false); return 0;
  }
}

ResourceInfo gfxResourceContainer::QueryResourceInfo(const Id& id) {
  switch (id.Type) {
    case GfxResourceType::Texture: return texturePool.QueryState(id);
    case GfxResourceType::Mesh: return meshPool.QueryState(id);
    case GfxResourceType::Shader: return shaderPool.QueryState(id);
    case GfxResourceType::Pipeline: return pipelinePool.QueryState(id);
    case GfxResourceType::RenderPass: return renderPassPool.QueryState(id);
    default: o_assert(false); return ResourceInfo();
  }
}

ResourcePoolInfo gfxResourceContainer::QueryPoolInfo(GfxResourceType::Code type) const {
  switch (type) {
    case GfxResourceType::Texture: return texturePool.QueryPoolInfo();
    case GfxResourceType::Mesh: return meshPool.QueryPoolInfo();
    case GfxResourceType::Shader: return shaderPool.QueryPoolInfo();
    case GfxResourceType::Pipeline: return pipelinePool.QueryPoolInfo();
    case GfxResourceType::RenderPass: return renderPassPool.QueryPoolInfo();
    default: o_assert(false); return ResourcePoolInfo();
  }
}

}  // namespace _priv
}  // namespace Kestrel
