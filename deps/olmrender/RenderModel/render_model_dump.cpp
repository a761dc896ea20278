/*
 * Writes a render model's settings to a stream as labelled text lines. The calls that take a path
 * open the file first, and the model one then finds the concrete class by casting. The model
 * dumpers print a short head and pass the type record to DumpRenderModelType; the sphere one goes
 * on to its camera controller. No state is kept between calls.
 */
#include "RenderModel/render_model_dump.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "RenderModel/camera_controller.h"
#include "RenderModel/plane_stitching_render_model.h"
#include "RenderModel/sphere_render_model.h"

namespace olmrender {

namespace {

// Label and value are joined without a space, so a label brings its own colon. Bools come out as 1
// or 0 under the stream's default flags; a one-byte integer would come out as a character.
template <typename T>
void Item(std::ostream& os, const char* label, const T& value) {
  os << label << value << "\n";
}

void Line(std::ostream& os, const char* label) { os << label << "\n"; }

// Old content is dropped as soon as the file opens, before dump runs. The result speaks for the
// opening alone.
template <typename Dump>
bool ToFile(const std::string& path, Dump&& dump) {
  std::ofstream file(path, std::ios::out | std::ios::trunc);
  if (!file.is_open()) return false;
  dump(file);
  file.close();
  return true;
}

}  // namespace

// Fixed notation with six decimals: 1.6580628 becomes 1.658063. The longest finite float takes a
// sign, 39 digits, the point and 6 decimals, 47 characters, which fits the buffer with its
// terminator.
std::string FloatToString(float v) {
  char text[64];
  std::snprintf(text, sizeof(text), "%f", v);
  return text;
}

std::string Vec4ToString(float x, float y, float z, float w) {
  return " " + FloatToString(x) + " " + FloatToString(y) + " " + FloatToString(z) + " " + FloatToString(w);
}

// glm indexes by column first, so the text runs column by column and a translation is found in the
// last four numbers. Vec4ToString already starts with a space, which leaves two spaces between
// columns.
std::string Mat4ToString(const glm::mat4& m) {
  std::string text;
  for (int c = 0; c < 4; ++c) text += (c ? " " : "") + Vec4ToString(m[c][0], m[c][1], m[c][2], m[c][3]);
  return text;
}

bool DumpRenderModelType(std::ostream& os, const RenderModelType& t) {
  // Read before the first line is written, so a code that fails the category check, such as 0 or
  // 10, ends the program with nothing added to the stream.
  const int32_t category = t.GetCategory();
  Line(os, "--- ---");
  Line(os, "RenderModel.");
  Line(os, "--- ---");
  Item(os, "Category:", category);
  Item(os, "RequireOffset:", t.RequireOffset());
  Item(os, "Type:", t.GetType());
  Item(os, "ImageLayout:", static_cast<int>(t.GetImageLayout().value()));
  Item(os, "DynamicVertex:", t.IsDynamicVertex());
  Item(os, "DynamicStitchType:", t.GetDynamicStitchType());
  Item(os, "HWAccelFlag:", t.GetHwaccelFlags());
  Item(os, "DynamicStitch async:", t.IsAsyncStitch());
  Item(os, "StitchInterval:", t.GetStitchInterval());
  Item(os, "DynamicStitchAcclevel:", t.GetAccuracyLevel());
  Item(os, "DynamicStitchDroneFlag:", t.IsDrone());
  Item(os, "ImageFusionEnable:", t.IsImageFusionEnable());
  Item(os, "ColorAdjustEnable:", t.IsColorAdjustEnable());
  Item(os, "BlenderAngleOpptimize:", t.IsBlenderAngleOptimize());
  Item(os, "DynamicStitch BlenderAngle:", t.GetDynamicStitchBlendAngle());
  Item(os, "ContentMode:", t.GetContentModel());
  Item(os, "Offset In Used:", t.GetOffset());
  Item(os, "Offset V1:", t.GetOffsetV1());
  Item(os, "Offset V2:", t.GetOffsetV2());
  Item(os, "Offset V3:", t.GetOffsetV3());
  if (const auto fisheye = t.GetFisheyeModel()) {
    Line(os, "FisheyeModel.");
    Item(os, "FisheyeModel Offset:", fisheye->ToString());
    Item(os, "FisheyeModel BlenderAngle:", fisheye->blendAngle_);
    Item(os, "FisheyeModel OptimizeBottomBlend:", fisheye->optimizeBottomBlend_);
    Item(os, "FisheyeModel HorizontalFlipLeft:", fisheye->horizontalFlipLeft_);
    Line(os, "FisheyeModel End.");
  }
  Item(os, "Offset OutputEquiType:", t.GetOutputEquiType());
  Item(os, "Offset InputEquiType:", t.GetInputEquiType());
  Item(os, "Offset DefaultFacing:", t.GetDefaultFacing());
  Item(os, "Offset UseIcoSphere:", static_cast<int>(t.IsUseIcoSphere()));
  Item(os, "Offset IcoSphereDivideLevel:", t.GetIcoSphereDivideLevel());
  Item(os, "Offset SphereSlices:", t.GetSphereSlices());
  // Held in a uint8_t: without the cast the default of 50 would print as the character 2.
  Item(os, "Offset SphereStacks:", static_cast<int>(t.GetSphereStacks()));
  Item(os, "Offset MaxVerticalAngle:", t.GetMaxVerticalAngle());
  Item(os, "Offset PlaneRotateAngle:", t.GetPlaneRotationDegree());
  Item(os, "Offset Glidelock Map Width:", t.GetGlidelockMapSize().first);
  Item(os, "Offset Glidelock Map Height:", t.GetGlidelockMapSize().second);
  Item(os, "Offset BoxFilteringSize:", t.GetFixedBoxFilteringSize());
  Item(os, "Offset PoxMode:", t.GetPovMode());
  Item(os, "Offset FrustomCull:", t.IsFrustomCullingEnable());
  Item(os, "Offset BulletTimeDynamicStitchOptimze:", t.IsBulletTimeDynamicStitchOptimize());
  Item(os, "Offset PreferOffsetV3:", t.IsPreferOffsetV3());
  Line(os, "RenderModelType End.");
  return true;
}

// The controller is dereferenced at once and must not be null; DumpSphereRenderModel tests it
// before calling.
bool DumpBaseCameraController(std::ostream& os, const std::shared_ptr<BaseCameraController>& c) {
  Line(os, "--- ---");
  Line(os, "--- BaseCameraController ---");
  Item(os, "Yaw:", c->GetYaw());
  Item(os, "Pitch:", c->GetPitch());
  Item(os, "Roll:", c->GetRoll());
  Item(os, "Distance:", c->GetDistance());
  Item(os, "Aspect:", c->GetAspect());
  Item(os, "Fov:", c->GetFov());
  Line(os, "--- ---");
  return true;
}

bool DumpCameraController(std::ostream& os, const std::shared_ptr<CameraController>& c) {
  // Pitch and field of view are in the first group, distance and yaw in the second; the indexes
  // below depend on that order.
  const auto [angles, ranges] = c->GetLimits();
  Line(os, "--- ---");
  Line(os, "--- CameraController ---");
  Item(os, "minPitch:", angles[0]);
  Item(os, "maxPitch:", angles[1]);
  Item(os, "minFov:", angles[2]);
  Item(os, "maxFov:", angles[3]);
  Item(os, "minDistance:", ranges[0]);
  Item(os, "maxDistance:", ranges[1]);
  Item(os, "minYaw:", ranges[2]);
  Line(os, "--- ---");
  return DumpBaseCameraController(os, c);
}

bool DumpSphereRenderModel(std::ostream& os, const std::shared_ptr<SphereRenderModel>& model) {
  Line(os, "--- ---");
  Line(os, "--- SphereRenderModel ---");
  Item(os, "DefaultFacing:", model->GetFacing());
  Line(os, "--- ---");
  DumpRenderModelType(os, RenderModelType(model->GetRenderModelType()));
  const std::shared_ptr<BaseCameraController>& controller = model->GetCameraController();
  // The derived class is tried first because a CameraController is also a BaseCameraController;
  // the other way round its limits would not be printed. A null controller fails both tests and
  // the section is left out.
  if (auto interactive = std::dynamic_pointer_cast<CameraController>(controller))
    DumpCameraController(os, interactive);
  else if (controller)
    DumpBaseCameraController(os, controller);
  return true;
}

bool DumpPlaneStitchingRenderModel(std::ostream& os, const std::shared_ptr<PlaneStitchingRenderModel>& model) {
  Line(os, "--- ---");
  Line(os, "--- PlaneStitchingRenderModel ---");
  Item(os, "DefaultFacing:", model->GetFacing());
  Item(os, "SphereRotation:", Mat4ToString(model->GetSphereRotation()));
  Line(os, "--- ---");
  return DumpRenderModelType(os, RenderModelType(model->GetRenderModelType()));
}

bool DumpRenderModelTypeToFile(const std::string& path, const RenderModelType& type) {
  return ToFile(path, [&type](std::ostream& os) { DumpRenderModelType(os, type); });
}

bool DumpRenderModelToFile(const std::string& path, const std::shared_ptr<RenderModel>& model) {
  return ToFile(path, [&model](std::ostream& os) {
    // A null model fails both casts too, which leaves an empty file and still returns true.
    if (auto sphere = std::dynamic_pointer_cast<SphereRenderModel>(model))
      DumpSphereRenderModel(os, sphere);
    else if (auto stitching = std::dynamic_pointer_cast<PlaneStitchingRenderModel>(model))
      DumpPlaneStitchingRenderModel(os, stitching);
  });
}

}  // namespace olmrender
