// The point-of-view layer over a fisheye sphere object: the sphere is drawn
// through the object's own drawing into an offscreen pass sized from the
// viewport and the 4:3 camera, and the scene's pass shows that picture
// through the fixed point-of-view compression ("Remap").
#pragma once

#include <array>
#include <memory>
#include <string>

#include "Engine/Render/RenderPassPool.h"
#include "RenderObject/Fisheye/DynamicStatichDoubleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/DynamicVertexSingleFisheyeRenderObject.h"

namespace olmrender {

// The pass a viewport of W x H gets for a camera aspect a: as wide as the
// viewport and W / a high (a = 4:3 being the one accepted).
std::array<int, 2> PovPassSize(float viewportWidth, float viewportHeight, float aspect);

template <class Sphere>
class PovFisheyeRenderObject : public Sphere {
 public:
  using Sphere::Sphere;
  ~PovFisheyeRenderObject() override;

  // The sphere's set-up, then the pass pool and the remap pipeline: 0, or
  // -1 (logged) when the remap program cannot be made.
  int32_t InitRenderResource() override;
  // Draws the sphere into the offscreen pass; refused (logged, the previous
  // pass kept) for a camera that is not a 4:3 perspective camera or a POV
  // mode other than 1.
  void OnBeforeRenderPass(void* camera, const float* viewport) override;
  // The remap quad in the scene's pass.
  int32_t OnRender(void* camera) override;

 private:
  std::unique_ptr<Kestrel::RenderPassPool> passPool_;
  Kestrel::RenderPassItem passItem_;
  std::array<float, 16> remapVsParam_{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::array<float, 4> remapFsParams_{};
  Kestrel::DrawState remapDrawState_;
  std::array<float, 2> lastPassSize_{0.0f, 0.0f};
};

class PovDynamicVertexSingleFisheyeRenderObject
    : public PovFisheyeRenderObject<DynamicVertexSingleFisheyeRenderObject> {
 public:
  PovDynamicVertexSingleFisheyeRenderObject(const Setup& setup, int32_t fisheyeIndex)
      : PovFisheyeRenderObject(setup, fisheyeIndex, "DynamicVertexSingleFisheyeRenderObject") {}
};

class PovDynamicStitchSingleFisheyeRenderObject
    : public PovFisheyeRenderObject<DynamicStatichDoubleFisheyeRenderObject> {
 public:
  PovDynamicStitchSingleFisheyeRenderObject(const Setup& setup, const std::string& name)
      : PovFisheyeRenderObject(setup, name) {}
};

}  // namespace olmrender
