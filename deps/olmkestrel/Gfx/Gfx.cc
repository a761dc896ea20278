/*
 * Puts the display, the GL renderer and the resource pools behind one interface that is usable
 * between a successful Setup and Discard. Calls take resource ids, look them up in the pools and
 * hand the objects found to the renderer, while counters in frameInfo tally the work. A frame is a
 * series of passes closed by CommitFrame or CommitFrameNoPresent, which reset the counters and
 * collect resources whose destruction was deferred. The forwarding methods use the state without a
 * check, so Setup must come first. Waiting for a commit relies on a separate mutex and condition,
 * so another thread can do it.
 */
#include "Gfx/Gfx.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "Core/Assertion.h"
#include "Core/Core.h"
#include "Engine/Render/AppContext.h"
#include "Gfx/private/gfxState.h"
#include "Gfx/private/gl/glCaps.h"
#include "Gfx/private/gl/glFence.h"

namespace Kestrel {

using namespace _priv;

Gfx::Gfx() = default;

// Whoever set the Gfx up discards it first.
Gfx::~Gfx() = default;

// Builds the state in order of dependency: the pointer table, the display, the renderer, then the
// resources. A failed display leaves the object as if Setup had not been called, so callers have
// to check IsValid afterwards.
void Gfx::Setup(const Kestrel::GfxSetup& setup) {
  o_assert(!IsValid());
  state = new gfxState();
  state->gfxSetup = setup;
  state->displayManager.SetAppContext(appContext);
  state->resourceContainer.SetAppContext(appContext);
  // The table points at members of the state itself, so it is good for exactly as long as the
  // state is. It is filled before SetupDisplay, which already receives it.
  gfxPointers& p = state->pointers;
  p.renderer = &state->renderer;
  p.displayMgr = &state->displayManager;
  p.resContainer = &state->resourceContainer;
  p.meshPool = &state->resourceContainer.meshPool;
  p.shaderPool = &state->resourceContainer.shaderPool;
  p.texturePool = &state->resourceContainer.texturePool;
  p.pipelinePool = &state->resourceContainer.pipelinePool;
  p.renderPassPool = &state->resourceContainer.renderPassPool;

  // The display comes first because GL calls need a current context.
  state->displayManager.SetupDisplay(setup, p);
  if (!state->displayManager.IsDisplayValid()) {
    // Neither the renderer nor the container has been set up yet, so deleting the state is enough
    // and no discard calls are needed.
    delete state;
    state = nullptr;
    Log::Info("Gfx::Setup failed. DisplayManager is invalid.\n");
    return;
  }
  state->renderer.setup(setup, p);
  state->resourceContainer.setup(setup, p);
  // The application context is optional; without it nothing is hooked into the run loop.
  if (appContext) {
    qtDisplayMgr* display = &state->displayManager;
    // The callback holds a pointer into the state, so Discard must remove it before deleting the
    // state.
    state->runLoopId = appContext->core()->PreRunLoop()->Add([display] { display->CheckFramebufferSize(); });
  }
  state->frameInfo = GfxFrameInfo();
  // Remembers the thread that ran Setup as the render thread.
  renderThread = std::this_thread::get_id();
}

void Gfx::Discard() {
  // Makes a second Discard, or one after a failed Setup, harmless.
  if (!IsValid()) return;
  // GL objects can be deleted only with their context current, so this precedes all releases.
  state->displayManager.MakeCurrentForDiscard();
  gfxResourceContainer& res = state->resourceContainer;
  // Cached pipelines and shaders sit under labels of their own. They are queued here and released
  // by the collection below.
  if (state->pipelineCacheLabel.IsValid()) {
    res.destroyDeferred(state->pipelineCacheLabel);
    state->pipelineCacheLabel = ResourceLabel();
    state->pipelineCacheCount = 0;
  }
  if (state->shaderCacheLabel.IsValid()) {
    res.destroyDeferred(state->shaderCacheLabel);
    state->shaderCacheLabel = ResourceLabel();
    state->shaderCacheCount = 0;
  }
  res.garbageCollect();
  // Takes whatever is left after the queue was emptied, whichever label it was created under.
  res.destroy(ResourceLabel::All);
  // The value -1 marks that no callback was registered.
  if (appContext && state->runLoopId != -1) appContext->core()->PreRunLoop()->Remove(state->runLoopId);
  // The display goes last, since the renderer and the container may still need the context while
  // they shut down.
  state->renderer.discard();
  res.discard();
  state->displayManager.DiscardDisplay();
  delete state;
  state = nullptr;
}

const Kestrel::GfxSetup& Gfx::GfxSetup() const { return state->gfxSetup; }
const Kestrel::DisplayAttrs& Gfx::DisplayAttrs() const { return state->displayManager.GetDisplayAttrs(); }
const Kestrel::DisplayAttrs& Gfx::PassAttrs() const { return state->renderer.renderPassAttrs(); }
const GfxFrameInfo& Gfx::FrameInfo() const { return state->frameInfo; }

Id Gfx::CreateMeshResource(const MeshSetup& setup, const void* data, int32_t size) {
  return state->resourceContainer.Create(setup, data, size);
}
Id Gfx::CreateTextureResource(const TextureSetup& setup, const void* data, int32_t size) {
  return state->resourceContainer.Create(setup, data, size);
}
Id Gfx::CreateShaderResource(const ShaderSetup& setup) { return state->resourceContainer.Create(setup); }
Id Gfx::CreatePipelineResource(const PipelineSetup& setup) { return state->resourceContainer.Create(setup); }
Id Gfx::CreatePassResource(const PassSetup& setup) { return state->resourceContainer.Create(setup); }
Id Gfx::LoadResource(const Ptr<ResourceLoader>& loader) { return state->resourceContainer.Load(loader); }
Id Gfx::LookupResource(const Locator& loc) { return state->resourceContainer.Lookup(loc); }

// Looks the shader up by locator alone. Two setups with equal locators and different sources
// therefore share the shader that was created first.
Id Gfx::CreateCachedShader(const ShaderSetup& setup) {
  for (int i = 0; i < state->shaderCacheCount; ++i)
    if (state->shaderCache[i].locator == setup.Locator) return state->shaderCache[i].id;
  // A full cache evicts nothing. The new shader is created under the caller's current label, so
  // its lifetime is the caller's concern, and asking again creates another one.
  if (state->shaderCacheCount == gfxState::kCacheSize) {
    Log::Warn("Gfx: shader cache full, '%s' created uncached\n", setup.Locator.Location().AsCStr());
    return CreateShaderResource(setup);
  }
  // The first entry makes a new label and later entries push the same one again. Cached shaders
  // are thus kept apart from the caller's label and survive when that label is destroyed.
  if (!state->shaderCacheLabel.IsValid())
    state->shaderCacheLabel = PushResourceLabel();
  else
    PushResourceLabel(state->shaderCacheLabel);
  const Id id = CreateShaderResource(setup);
  state->shaderCache[state->shaderCacheCount++] = {setup.Locator, id};
  // Must balance the push above, or the caller's next resources would land under the cache's
  // label.
  PopResourceLabel();
  return id;
}

// Works like the shader cache, but compares the whole setup, so pipelines that differ in any field
// Equals looks at get separate entries.
Id Gfx::CreateCachedPipeline(const PipelineSetup& setup) {
  for (int i = 0; i < state->pipelineCacheCount; ++i)
    if (state->pipelineCache[i].setup.Equals(setup)) return state->pipelineCache[i].id;
  // The same fallback as for shaders: the pipeline belongs to the caller's label and is not
  // remembered.
  if (state->pipelineCacheCount == gfxState::kCacheSize) {
    Log::Warn("Gfx: pipeline cache full, pipeline created uncached\n");
    return CreatePipelineResource(setup);
  }
  if (!state->pipelineCacheLabel.IsValid())
    state->pipelineCacheLabel = PushResourceLabel();
  else
    PushResourceLabel(state->pipelineCacheLabel);
  const Id id = CreatePipelineResource(setup);
  state->pipelineCache[state->pipelineCacheCount++] = {setup, id};
  PopResourceLabel();
  return id;
}

ResourceLabel Gfx::PushResourceLabel() { return state->resourceContainer.PushLabel(); }
void Gfx::PushResourceLabel(ResourceLabel label) { state->resourceContainer.PushLabel(label); }
ResourceLabel Gfx::PopResourceLabel() { return state->resourceContainer.PopLabel(); }
// Only queues the release; the slots come free at the next GarbageCollect or frame commit.
void Gfx::DestroyResources(ResourceLabel label) { state->resourceContainer.destroyDeferred(label); }
void Gfx::GarbageCollect() { state->resourceContainer.garbageCollect(); }
ResourceInfo Gfx::QueryResourceInfo(const Id& id) { return state->resourceContainer.QueryResourceInfo(id); }
ResourcePoolInfo Gfx::QueryPoolInfo(GfxResourceType::Code type) { return state->resourceContainer.QueryPoolInfo(type); }
int32_t Gfx::QueryFreeSlots(GfxResourceType::Code type) { return state->resourceContainer.QueryFreeSlots(type); }

// An id of another type is a programming error and asserts, while a texture that is no longer in
// the pool yields a default setup.
TextureSetup Gfx::QueryTextureSetup(const Id& id) {
  o_assert(id.Type == GfxResourceType::Texture);
  const texture* tex = state->resourceContainer.texturePool.Lookup(id);
  return tex ? tex->Setup : TextureSetup();
}

PassSetup Gfx::QueryPassSetup(const Id& id) {
  o_assert(id.Type == GfxResourceType::RenderPass);
  const renderPass* pass = state->resourceContainer.renderPassPool.Lookup(id);
  return pass ? pass->Setup : PassSetup();
}

// Stricter than the setup queries: the id must be valid and its resource must still exist.
ResourceNativeInfo Gfx::QueryResourceNativeInfo(const Id& id) {
  o_assert(id.IsValid());
  o_assert(id.Type == GfxResourceType::Texture || id.Type == GfxResourceType::RenderPass);
  ResourceNativeInfo info;
  if (id.Type == GfxResourceType::Texture) {
    const texture* tex = state->resourceContainer.texturePool.Lookup(id);
    o_assert(tex != nullptr);
    info.Type = GfxResourceType::Texture;
    // A texture can hold several GL textures, and the one in the active slot is reported.
    info.Texture = tex->glTextures[tex->activeSlot];
    return info;
  }
  const renderPass* pass = state->resourceContainer.renderPassPool.Lookup(id);
  o_assert(pass != nullptr);
  info.Type = GfxResourceType::RenderPass;
  info.Framebuffer = pass->glFramebuffer;
  // The first colour attachment decides for the whole pass, so a pass without colour attachments
  // reports false.
  info.IsMSAA = pass->colorTextures[0] && pass->colorTextures[0]->glMSAARenderbuffer != 0;
  // Stops at the first empty slot, so attachments have to be packed from index 0.
  for (int i = 0; i < GfxConfig::MaxNumColorAttachments && pass->colorTextures[i]; ++i) {
    const texture* tex = pass->colorTextures[i];
    info.Attachments[i].Texture = tex->glTextures[tex->activeSlot];
    // With multisampling, each attachment has its own framebuffer into which the samples are
    // resolved.
    if (info.IsMSAA) info.Attachments[i].ResolveFramebuffer = pass->glMSAAResolveFramebuffers[i];
    ++info.NumAttachments;
  }
  return info;
}

void Gfx::BeginDefaultPass() { BeginDefaultPassWithAction(state->gfxSetup.DefaultPassAction); }

void Gfx::BeginDefaultPassWithAction(const PassAction& action) {
  state->inPass = true;
  ++state->frameInfo.NumPasses;
  // A null pass stands for the default framebuffer.
  state->renderer.beginPass(nullptr, action);
}

void Gfx::BeginPass(const Id& pass) {
  renderPass* rp = pass.IsValid() ? state->resourceContainer.renderPassPool.Lookup(pass) : nullptr;
  // The pass's own default action is preferred. If the id finds no pass, the action from the Gfx
  // setup is used.
  BeginPassWithAction(pass, rp ? rp->Setup.DefaultAction : state->gfxSetup.DefaultPassAction);
}

void Gfx::BeginPassWithAction(const Id& pass, const PassAction& action) {
  // A lookup that finds nothing gives null, the same value that begins the default pass.
  renderPass* rp = pass.IsValid() ? state->resourceContainer.renderPassPool.Lookup(pass) : nullptr;
  state->inPass = true;
  ++state->frameInfo.NumPasses;
  state->renderer.beginPass(rp, action);
}

void Gfx::EndPass() {
  // Ends the stretch in which Blit is forbidden.
  state->inPass = false;
  state->renderer.endPass();
}

void Gfx::ApplyViewPort(int32_t x, int32_t y, int32_t width, int32_t height, bool originTopLeft) {
  ++state->frameInfo.NumApplyViewPort;
  state->renderer.applyViewPort(x, y, width, height, originTopLeft);
}

void Gfx::ApplyScissorRect(int32_t x, int32_t y, int32_t width, int32_t height, bool originTopLeft) {
  ++state->frameInfo.NumApplyScissorRect;
  state->renderer.applyScissorRect(x, y, width, height, originTopLeft);
}

// Resolves the ids into plain pointers and applies pipeline and meshes first, then vertex
// textures, then fragment textures.
void Gfx::ApplyDrawState(const DrawState& ds) {
  ++state->frameInfo.NumApplyDrawState;
  gfxResourceContainer& res = state->resourceContainer;
  pipeline* pip = ds.Pipeline.IsValid() ? res.pipelinePool.Lookup(ds.Pipeline) : nullptr;
  mesh* meshes[GfxConfig::MaxNumInputMeshes] = {};
  int numMeshes = 0;
  // The first invalid id ends the list. If slots 0 and 2 are set and slot 1 is empty, just slot 0
  // is used.
  for (; numMeshes < GfxConfig::MaxNumInputMeshes && ds.Mesh[numMeshes].IsValid(); ++numMeshes)
    meshes[numMeshes] = res.meshPool.Lookup(ds.Mesh[numMeshes]);
  state->renderer.applyDrawState(pip, meshes, numMeshes);
  // Shared by both stages and sized for the fragment stage, so MaxNumVertexTextures must not
  // exceed MaxNumFragmentTextures.
  texture* textures[GfxConfig::MaxNumFragmentTextures] = {};
  int numTextures = 0;
  for (; numTextures < GfxConfig::MaxNumVertexTextures && ds.VSTexture[numTextures].IsValid(); ++numTextures)
    textures[numTextures] = res.texturePool.Lookup(ds.VSTexture[numTextures]);
  // With no textures given, the renderer is not called for this stage.
  if (numTextures > 0) state->renderer.applyTextures(ShaderStage::VS, textures, numTextures);
  // Restarting at 0 overwrites the vertex entries; any left beyond the new count are not passed
  // on, because the count goes with the array.
  numTextures = 0;
  for (; numTextures < GfxConfig::MaxNumFragmentTextures && ds.FSTexture[numTextures].IsValid(); ++numTextures)
    textures[numTextures] = res.texturePool.Lookup(ds.FSTexture[numTextures]);
  if (numTextures > 0) state->renderer.applyTextures(ShaderStage::FS, textures, numTextures);
}

// The third argument is ignored: stage and slot alone select the block, and byteSize says how much
// data is handed over.
void Gfx::ApplyUniformBlock(ShaderStage::Code stage, int32_t bindSlot, uint32_t, const void* data, int32_t byteSize) {
  ++state->frameInfo.NumApplyUniformBlock;
  state->renderer.applyUniformBlock(stage, bindSlot, data, byteSize);
}

void Gfx::UpdateVertices(const Id& id, const void* data, int32_t numBytes) {
  ++state->frameInfo.NumUpdateVertices;
  // An id without a mesh is skipped silently, though the call has already been counted. Index and
  // texture updates behave the same way.
  if (mesh* msh = state->resourceContainer.meshPool.Lookup(id)) state->renderer.updateVertices(msh, data, numBytes);
}

void Gfx::UpdateIndices(const Id& id, const void* data, int32_t numBytes) {
  ++state->frameInfo.NumUpdateIndices;
  if (mesh* msh = state->resourceContainer.meshPool.Lookup(id)) state->renderer.updateIndices(msh, data, numBytes);
}

void Gfx::UpdateTexture(const Id& id, const void* data, const ImageDataAttrs& offsetsAndSizes) {
  ++state->frameInfo.NumUpdateTextures;
  if (texture* tex = state->resourceContainer.texturePool.Lookup(id))
    state->renderer.updateTexture(tex, data, offsetsAndSizes);
}

// Takes neither mesh nor pipeline, so it depends on the ApplyDrawState call made before it. The
// index picks one of the mesh's primitive groups.
void Gfx::Draw(int32_t primGroupIndex, int32_t numInstances) {
  ++state->frameInfo.NumDraw;
  state->renderer.draw(primGroupIndex, numInstances);
}

void Gfx::Draw(const PrimitiveGroup& group, int32_t numInstances) {
  ++state->frameInfo.NumDraw;
  state->renderer.draw(group, numInstances);
}

void Gfx::ReadFrame(int32_t x, int32_t y, int32_t width, int32_t height, PixelFormat::Code format, void* dst,
                    const Id& pass, int32_t attachmentIndex) {
  renderPass* rp = pass.IsValid() ? state->resourceContainer.renderPassPool.Lookup(pass) : nullptr;
  state->renderer.readPixels(x, y, width, height, format, dst, rp, attachmentIndex);
  // The rest runs only when flipping was switched on through SetReadFrameFlip; otherwise the rows
  // keep the order in which they were read.
  if (!state->readFrameFlip) return;
  // The rows as glReadPixels wrote them: one byte per component.
  const int32_t byteSize = glRenderer::readBackBytesPerPixel(format);
  o_assert_msg(byteSize > 0, "upside flip data format not support");
  // Rows are taken as tightly packed, so dst must hold width * height * byteSize bytes. A row of
  // 96 RGBA8 pixels is 384 bytes.
  const size_t rowLength = static_cast<size_t>(width) * static_cast<size_t>(byteSize);
  std::vector<uint8_t> row(rowLength);
  uint8_t* bytes = static_cast<uint8_t*>(dst);
  // Swaps row i with row height - 1 - i through one spare row. With height 5 it swaps 0 with 4 and
  // 1 with 3, and the middle row stays where it is.
  for (int32_t i = 0; i < height / 2; ++i) {
    uint8_t* top = bytes + rowLength * static_cast<size_t>(i);
    uint8_t* bottom = bytes + rowLength * static_cast<size_t>(height - 1 - i);
    std::memcpy(row.data(), top, rowLength);
    std::memcpy(top, bottom, rowLength);
    std::memcpy(bottom, row.data(), rowLength);
  }
}

void Gfx::Blit(int32_t srcX0, int32_t srcY0, int32_t srcX1, int32_t srcY1, int32_t dstX0, int32_t dstY0,
               int32_t dstX1, int32_t dstY1, const Id& srcPass, const Id& dstPass) {
  // Copies between framebuffers must happen outside BeginPass and EndPass.
  o_assert(!state->inPass);
  renderPass* src = srcPass.IsValid() ? state->resourceContainer.renderPassPool.Lookup(srcPass) : nullptr;
  renderPass* dst = dstPass.IsValid() ? state->resourceContainer.renderPassPool.Lookup(dstPass) : nullptr;
  state->renderer.blit(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, src, dst);
}

void Gfx::ResetStateCache() { state->renderer.resetStateCache(); }

// Needs no set-up state: waits for the GL of the context current on the thread.
void Gfx::Finish() { glFinish(); }

// Waiting threads are released before the renderer commits, so WaitCommitFrame returning true
// means that the commit has started, not that the frame is on screen.
void Gfx::CommitFrame() {
  {
    std::lock_guard<std::mutex> guard(commitLock);
    commitPending = false;
  }
  // Notified after the lock is given up, so a woken thread does not block on it at once.
  commitCond.notify_all();
  state->renderer.commitFrame();
  state->displayManager.Present();
  // Collected after presenting, so resources destroyed during the frame last until its commands
  // have been handed over.
  state->resourceContainer.garbageCollect();
  state->frameInfo = GfxFrameInfo();
}

// Leaves commitPending alone, so a thread in WaitCommitFrame is not released by this variant.
void Gfx::CommitFrameNoPresent() {
  state->renderer.commitFrame();
  state->resourceContainer.garbageCollect();
  state->frameInfo = GfxFrameInfo();
}

// Call this before WaitCommitFrame; without a pending commit the wait returns true immediately.
void Gfx::SetCommitPending() {
  {
    std::lock_guard<std::mutex> guard(commitLock);
    commitPending = true;
  }
  commitCond.notify_all();
}

bool Gfx::WaitCommitFrame(int64_t timeoutMs) {
  // A negative timeout means a very long wait, not an endless one: 36000000 ms are ten hours.
  if (timeoutMs < 0) timeoutMs = 36000000;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> guard(commitLock);
  // The predicate guards against spurious wake-ups, and the fixed deadline keeps repeated wake-ups
  // from extending the wait.
  commitCond.wait_until(guard, deadline, [this] { return !commitPending; });
  // False means that the time ran out with the commit still pending.
  return !commitPending;
}

void Gfx::SetReadFrameFlip(bool flip) { state->readFrameFlip = flip; }

// Maps the public feature codes to the capabilities glCaps knows. The reserved codes 7, 8 and 14
// have fixed answers, and an unknown code counts as unsupported.
bool Gfx::QueryFeature(GfxFeature::Code feature) const {
  switch (feature) {
    case GfxFeature::TextureCompressionDXT: return glCaps::HasFeature(glCaps::TextureCompressionDXT);
    case GfxFeature::TextureCompressionPVRTC: return glCaps::HasFeature(glCaps::TextureCompressionPVRTC);
    case GfxFeature::TextureCompressionATC: return glCaps::HasFeature(glCaps::TextureCompressionATC);
    case GfxFeature::TextureCompressionETC2: return glCaps::HasFeature(glCaps::TextureCompressionETC2);
    case GfxFeature::TextureFloat: return glCaps::HasFeature(glCaps::TextureFloat);
    case GfxFeature::TextureHalfFloat: return glCaps::HasFeature(glCaps::TextureHalfFloat);
    case GfxFeature::Instancing: return glCaps::HasFeature(glCaps::InstancedArrays);
    case GfxFeature::Reserved7: return true;
    case GfxFeature::Reserved8: return false;
    case GfxFeature::MSAARenderTargets: return glCaps::HasFeature(glCaps::MSAARenderTargets);
    case GfxFeature::Reserved10: return glCaps::HasFeature(glCaps::Feature10);
    case GfxFeature::MultipleRenderTarget: return glCaps::HasFeature(glCaps::MultipleRenderTarget);
    case GfxFeature::Texture3D: return glCaps::HasFeature(glCaps::Texture3D);
    case GfxFeature::TextureArray: return glCaps::HasFeature(glCaps::TextureArray);
    case GfxFeature::Reserved14: return true;
    case GfxFeature::TextureFormatBGRA8: return glCaps::HasFeature(glCaps::TextureFormatBGRA8);
    case GfxFeature::YUVTarget: return glCaps::HasFeature(glCaps::YUVTarget);
    case GfxFeature::ImageExternal: return glCaps::HasFeature(glCaps::ImageExternal);
    default: return false;
  }
}

int32_t Gfx::QueryCapability(int32_t capabilityNumber) { return state->renderer.queryIntCapability(capabilityNumber); }

std::string Gfx::QueryRendererName() { return state->renderer.queryRendererName(); }

// The returned number is what Unsubscribe expects. Subscriptions live in the display manager, so
// they end with Discard.
uint32_t Gfx::Subscribe(std::function<void(const GfxEvent&)> handler) {
  return state->displayManager.Subscribe(std::move(handler));
}

void Gfx::Unsubscribe(uint32_t id) { state->displayManager.Unsubscribe(id); }

void Gfx::SetScreenClear(int32_t value) { state->displayManager.ClearScreen(value); }

// A thin wrapper that creates its GL fence object on construction; nothing is inserted until
// Insert is called.
GfxFence::GfxFence() : fence(new glFence()) {}
GfxFence::~GfxFence() = default;
void GfxFence::Insert() { fence->Insert(); }
void GfxFence::Reset() { fence->Clear(); }
// The timeout is in nanoseconds, unlike WaitCommitFrame, which takes milliseconds.
SyncWaitState::Code GfxFence::CpuWait(int64_t timeoutNs) { return fence->CpuWait(timeoutNs); }
bool GfxFence::IsValid() const { return fence->IsValid(); }

}  // namespace Kestrel
