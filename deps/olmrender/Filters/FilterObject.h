// The base of every GPU filter: one quad covering the filter's viewport,
// drawn with the filter's program into a render pass of its own or into the
// pass its caller has begun. Every resource of a filter lives under one
// resource label of the app context it is attached to.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

#include "Core/Assertion.h"
#include "Engine/Render/AppContext.h"
#include "Engine/Render/RenderPassPool.h"
#include "Gfx/Setup/GfxSetup.h"
#include "Gfx/Setup/MeshSetup.h"
#include "Gfx/Setup/PassSetup.h"
#include "Gfx/Setup/PipelineSetup.h"
#include "Gfx/Setup/ShaderSetup.h"

namespace olmrender {

struct AspectMode {
  enum : int32_t { EQUAL_INPUT = 0, EQUAL_SCREEN = 1 };
};

struct SizeMode {
  enum : int32_t { EQUAL_SCREEN = 0, EQUAL_INPUT = 1 };
};

class FilterObject {
 public:
  FilterObject() = default;
  virtual ~FilterObject();
  FilterObject(const FilterObject&) = delete;
  FilterObject& operator=(const FilterObject&) = delete;

  // True: draws into the pass its caller has begun, with no pass of its own.
  virtual bool IsInPassFilter() const { return false; }
  virtual const char* GetClassName() const = 0;
  virtual const char* GetNickName() const = 0;
  virtual int32_t GetPassCount() const { return 1; }
  // Binds and draws the quad into the pass currently begun.
  virtual void Draw(const std::array<float, 4>& viewport);
  // Begins the first target's pass (the default pass for null), draws, ends.
  virtual void Render(const std::array<float, 4>& viewport, const std::vector<Kestrel::RenderPassItem*>& targets,
                      const Kestrel::PassAction& action);
  virtual void SetInputTexture(const Kestrel::Id& texture) = 0;
  virtual void UpdateTextures(const std::vector<Kestrel::Id>& textures,
                              const std::vector<Kestrel::RenderPassItem>& passes);
  virtual void UpdateTextures(const std::vector<Kestrel::Id>& textures);
  virtual void SetValidRect(const std::array<float, 4>& rect) { validRect_ = rect; }

  // Attaches the filter and creates its resources; nothing when already
  // attached to that context. Another context first loses the old resources.
  void SetAppContext(Kestrel::AppContext* appContext);
  Kestrel::AppContext* GetAppContext() const { return appContext_; }
  bool IsInited() const { return inited_; }
  // A fatal check when the filter has no fixed output size.
  std::array<float, 2> GetFixedOutputSize() const;
  void SetTextureTransform(const glm::mat4& transform);

 protected:
  // Creates the quad mesh and the first pipeline (for the display).
  virtual void InitResources();
  virtual void ApplyUniforms() {}
  virtual Kestrel::ShaderSetup GetShaderSetup() = 0;
  virtual void SetupPipeline(const Kestrel::DisplayAttrs& attrs);

  Kestrel::Gfx& gfx() const {
    o_assert(appContext_);
    return *appContext_->gfx();
  }
  void UpdateQuadVertices();

  // The members in one order; those the renderers and the filter's users
  // write are public, the rest belong to the filter and its subclasses.
  Kestrel::MeshSetup meshSetup_;
  Kestrel::ShaderSetup shaderSetup_;
  Kestrel::DrawState drawState_;

 public:
  int32_t aspectMode_ = AspectMode::EQUAL_INPUT;
  int32_t resolutionMode_ = SizeMode::EQUAL_SCREEN;

 protected:
  Kestrel::ResourceLabel resourceLabel_;

 public:
  std::array<float, 2> fixedOutputSize_{0.0f, 0.0f};

 protected:
  std::array<float, 4> validRect_{0.0f, 0.0f, 0.0f, 0.0f};
  glm::mat4 texTransform_{1.0f};
  std::array<float, 20> quadVertices_{};

 public:
  bool hasFixedOutputSize_ = false;
  // Written by the renderers before each render.
  double frameTime_ = 0.0;
  double mediaTimeMs_ = 0.0;
  int32_t srcSerialId_ = 0;
  int32_t prevSrcSerialId_ = 0;
  bool frameProcessed_ = false;
  double transMediaTimeMs_ = 0.0;

 protected:
  bool inited_ = false;
  Kestrel::AppContext* appContext_ = nullptr;
};

}  // namespace olmrender
