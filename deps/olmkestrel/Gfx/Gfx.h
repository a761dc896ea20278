// The graphics module of one application context: the only way the program
// touches OpenGL through the engine. Everything but WaitCommitFrame and
// SetCommitPending runs on the thread that called Setup.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Gfx/GfxEvent.h"
#include "Gfx/Setup/GfxSetup.h"
#include "Gfx/Setup/MeshSetup.h"
#include "Gfx/Setup/PassSetup.h"
#include "Gfx/Setup/PipelineSetup.h"
#include "Gfx/Setup/ShaderSetup.h"
#include "Gfx/Setup/TextureSetup.h"
#include "Resource/ResourceInfo.h"
#include "Resource/ResourceLabel.h"

namespace Kestrel {

// Forward declarations are enough here because these types appear only behind pointers and
// references, or as a template argument.
class AppContext;
class ResourceLoader;

namespace _priv {
class glFence;
struct gfxState;
}  // namespace _priv

struct GfxFrameInfo {
  int32_t NumPasses = 0;
  int32_t NumApplyViewPort = 0;
  int32_t NumApplyScissorRect = 0;
  int32_t NumApplyDrawState = 0;
  int32_t NumApplyUniformBlock = 0;
  int32_t NumUpdateVertices = 0;
  int32_t NumUpdateIndices = 0;
  int32_t NumUpdateTextures = 0;
  int32_t NumDraw = 0;
};

// A default record carries NumResourceTypes, which is a count and not a real type, so it can be
// told from a filled one.
struct ResourceNativeInfo {
  GfxResourceType::Code Type = GfxResourceType::NumResourceTypes;
  // OpenGL never generates the texture name 0, so a zero Texture entry means that no texture is
  // recorded there.
  struct {
    uint32_t Texture = 0;
    uint32_t ResolveFramebuffer = 0;
  } Attachments[GfxConfig::MaxNumColorAttachments];
  uint32_t Framebuffer = 0;
  int32_t NumAttachments = 0;
  bool IsMSAA = false;
  uint32_t Texture = 0;
};

class Gfx {
 public:
  Gfx();
  ~Gfx();
  // Copying is ruled out because two objects would share the raw state pointer; the mutex and
  // condition variable cannot be copied either.
  Gfx(const Gfx&) = delete;
  Gfx& operator=(const Gfx&) = delete;

  // Only the address is kept: the Gfx neither owns the context nor prolongs its life.
  void SetAppContext(AppContext* ctx) { appContext = ctx; }
  void Setup(const Kestrel::GfxSetup& setup);
  void Discard();
  // Validity has no flag of its own; it follows from the state pointer, which is null from
  // construction on.
  bool IsValid() const { return state != nullptr; }
  // Within this class the plain names GfxSetup and DisplayAttrs mean the methods, so the types
  // need the Kestrel:: prefix.
  const Kestrel::GfxSetup& GfxSetup() const;
  const Kestrel::DisplayAttrs& DisplayAttrs() const;
  const Kestrel::DisplayAttrs& PassAttrs() const;
  // A default std::thread::id matches no running thread, so comparing it with the current thread
  // fails until renderThread is assigned.
  std::thread::id RenderThreadId() const { return renderThread; }
  const GfxFrameInfo& FrameInfo() const;

  Id CreateMeshResource(const MeshSetup& setup, const void* data = nullptr, int32_t size = 0);
  Id CreateTextureResource(const TextureSetup& setup, const void* data = nullptr, int32_t size = 0);
  Id CreateShaderResource(const ShaderSetup& setup);
  Id CreatePipelineResource(const PipelineSetup& setup);
  Id CreatePassResource(const PassSetup& setup);
  Id CreateCachedShader(const ShaderSetup& setup);
  Id CreateCachedPipeline(const PipelineSetup& setup);
  Id LoadResource(const Ptr<ResourceLoader>& loader);
  Id LookupResource(const Locator& loc);
  ResourceLabel PushResourceLabel();
  void PushResourceLabel(ResourceLabel label);
  ResourceLabel PopResourceLabel();
  void DestroyResources(ResourceLabel label);
  void GarbageCollect();
  ResourceInfo QueryResourceInfo(const Id& id);
  ResourcePoolInfo QueryPoolInfo(GfxResourceType::Code type);
  int32_t QueryFreeSlots(GfxResourceType::Code type);
  TextureSetup QueryTextureSetup(const Id& id);
  PassSetup QueryPassSetup(const Id& id);
  ResourceNativeInfo QueryResourceNativeInfo(const Id& id);

  void BeginDefaultPass();
  void BeginDefaultPassWithAction(const PassAction& action);
  void BeginPass(const Id& pass);
  void BeginPassWithAction(const Id& pass, const PassAction& action);
  void EndPass();
  void ApplyViewPort(int32_t x, int32_t y, int32_t width, int32_t height, bool originTopLeft = false);
  void ApplyScissorRect(int32_t x, int32_t y, int32_t width, int32_t height, bool originTopLeft = false);
  void ApplyDrawState(const DrawState& drawState);
  void ApplyUniformBlock(ShaderStage::Code stage, int32_t bindSlot, uint32_t layoutHash, const void* data,
                         int32_t byteSize);
  // The uploads refuse data that does not fit (a warning, nothing uploaded).
  void UpdateVertices(const Id& mesh, const void* data, int32_t numBytes);
  void UpdateIndices(const Id& mesh, const void* data, int32_t numBytes);
  void UpdateTexture(const Id& texture, const void* data, const ImageDataAttrs& offsetsAndSizes);
  // Draw(2) picks a group by index, while Draw({0, 36}) can only match the overload below, since
  // the two-integer constructor of PrimitiveGroup is not explicit.
  void Draw(int32_t primGroupIndex = 0, int32_t numInstances = 1);
  void Draw(const PrimitiveGroup& group, int32_t numInstances = 1);
  // Rows come back bottom row first unless the read-back flip is on; each
  // pixel holds one byte per component of the format.
  void ReadFrame(int32_t x, int32_t y, int32_t width, int32_t height, PixelFormat::Code format, void* dst,
                 const Id& pass = Id(), int32_t attachmentIndex = 0);
  // Rectangles are given as two corners, unlike the origin and size of ReadFrame: an area 100 wide
  // and 50 high at 10, 20 is passed as 10, 20, 110, 70.
  void Blit(int32_t srcX0, int32_t srcY0, int32_t srcX1, int32_t srcY1, int32_t dstX0, int32_t dstY0, int32_t dstX1,
            int32_t dstY1, const Id& srcPass, const Id& dstPass);
  void ResetStateCache();
  void Finish();
  void CommitFrame();
  void CommitFrameNoPresent();
  void SetCommitPending();
  bool WaitCommitFrame(int64_t timeoutMs);
  void SetReadFrameFlip(bool flip);

  bool QueryFeature(GfxFeature::Code feature) const;
  int32_t QueryCapability(int32_t capabilityNumber);
  std::string QueryRendererName();
  int32_t QueryBackend() const { return 0; }
  int32_t QueryBackendOption() const { return 0; }
  // The vertical orientation of rendered images needs no flip on this back-end.
  int32_t QueryVerticalFlip() const { return 0; }
  // The answer is fixed, so a loop that waits for this alone to become true does not end.
  bool QuitRequested() const { return false; }
  // Keep the returned id: a std::function cannot be compared with another, so the id is what
  // Unsubscribe takes. Whatever the handler captures by reference must outlive the subscription.
  uint32_t Subscribe(std::function<void(const GfxEvent&)> handler);
  void Unsubscribe(uint32_t id);
  void SetScreenClear(int32_t value);

  // Internal parts, for the engine's own tests and tools.
  _priv::gfxState* PrivateState() const { return state; }

 private:
  // The type is incomplete in this header, so code that looks inside through PrivateState needs
  // its definition as well.
  _priv::gfxState* state = nullptr;
  AppContext* appContext = nullptr;
  std::thread::id renderThread;
  // A plain bool shared between threads has to be read and written under commitLock. Waiters must
  // test it after waking, because a condition variable can wake without a notification.
  bool commitPending = false;
  std::mutex commitLock;
  std::condition_variable commitCond;
};

class GfxFence {
 public:
  GfxFence();
  // The destructor has to be defined where glFence is a complete type, because unique_ptr deletes
  // it there; defaulting it in this class body would break users of the header.
  ~GfxFence();
  GfxFence(const GfxFence&) = delete;
  GfxFence& operator=(const GfxFence&) = delete;
  void Insert();
  void Reset();
  // The timeout is in nanoseconds, whereas WaitCommitFrame takes milliseconds: 5 ms is 5000000
  // here and 5 there. Compare the result with the named codes, as ConditionSatisfied is 0 and
  // would read as false.
  SyncWaitState::Code CpuWait(int64_t timeoutNs);
  bool IsValid() const;

 private:
  std::unique_ptr<_priv::glFence> fence;
};

}  // namespace Kestrel
