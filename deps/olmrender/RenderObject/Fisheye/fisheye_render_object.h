// The base of the objects that sample one or two fisheye lens images: the
// set-up taken from the render-model type, per-lens image models and angle
// ranges, the widest angle the lenses recorded, and the stitcher and fusion
// slots of the stitching kinds. The factory makes the object that draws a
// lens type: dynamic-stitch or dynamic-vertex, plane or sphere, and the
// point-of-view spheres.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "RenderModel/fisheye_model.h"
#include "RenderObject/spherical_render_object.h"
#include "Source/image_layout.h"

namespace olmrender {

class DynamicStitcher;
class StitchFusion;
class RenderModelType;

// The half-angle in degrees that a lens circle of radius R, cut at distance d
// from its centre, records for lens type t. Where the lens polynomial has no
// root in range, half the lens's field of view.
float FisheyeContentHalfAngle(float radius, float distance, int32_t lensType);

class FisheyeRenderObject : public SphericalRenderObject {
 public:
  struct Setup {
    float radius = 1.0f;
    uint8_t useIcoSphere = 0;
    int32_t slices = 100;
    uint8_t stacks = 50;
    int32_t icoSphereKind = 1;
    ImageLayout imageLayout{};
    std::shared_ptr<FisheyeModel> fisheyeModel;
    std::string offset;
    bool dynamicVertex = true;
    std::array<int32_t, 2> mapSize{200, 100};
    bool stabilizerEnabled = true;
    bool bulletTimeOptimize = false;
    float blendAngle = 0.10472f;
    int32_t hwaccelFlags = 15;
    int32_t povMode = 0;
    // The type's point-of-view output size; also the size of the fisheye
    // alpha map of the dynamic-stitch sphere.
    std::array<int32_t, 2> stitchSize{800, 800};
    bool stitchOptimize = false;
    float occlusionRate = 0.0f;
    bool useRotationMeta = false;
    int32_t extraNumber = 0;  // the type's trace level
    std::string extraText;    // and trace tag
    // The type's first fisheye-object switch: the content angle is measured
    // on one side of the lens centre, as for image layout 1.
    uint8_t finalFlag = 0;
  };

  FisheyeRenderObject(const Setup& setup, const std::string& name);
  ~FisheyeRenderObject() override;

  // The object that draws the type, or none (logged): no fisheye model, an
  // offset or a model with fewer lenses than the type needs, a lens model
  // that maps no picture (image circle, picture size or field of view not
  // above 0), a fisheye index past the model's lenses, a stream index other
  // than 0 and 1, or a type no lens object draws.
  static std::unique_ptr<FisheyeRenderObject> CreateObject(const RenderModelType& type, bool stabilizerEnabled,
                                                           int streamIndex);
  // The set-up the factory gives an object of the type's stream.
  static Setup SetupFrom(const RenderModelType& type, bool stabilizerEnabled, int streamIndex);
  // Whether the factory can make an object for the type.
  static bool CanCreate(const RenderModelType& type);

  const Setup& GetSetup() const { return setup_; }
  // Lens `index` in its own half of a side-by-side image; past the lens list
  // std::out_of_range.
  FisheyeImageModel GetLensImageModel(size_t index) const;
  // The polar-angle range (radians) the lens covers on the sphere.
  std::pair<float, float> GetLensAngleRange(size_t index) const;

  bool IsFisheyeObject() const override { return true; }
  float GetContentMaxAngle() const override;
  // False (logged) for a frame the stabiliser turns by rotations that are
  // not numbers: nothing it drew would show the picture.
  bool UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame,
                           const cvn::MediaSampleTime& frameInfo) override;
  // Whether the owning model hands the object a dynamic stitcher and a
  // stitch fusion.
  virtual bool NeedDynamicStitcher() const { return false; }
  virtual bool NeedStitchFusion() const { return false; }

 protected:
  // Whether the stabiliser's rotations of the frame taken last are numbers;
  // logged when they are not. True without a stabiliser.
  bool StabilizerRotationsFinite();

  Setup setup_;

 public:
  std::shared_ptr<DynamicStitcher> dynamicStitcher_;
  std::shared_ptr<StitchFusion> stitchFusion_;
};

}  // namespace olmrender
