#include "RenderModel/dynamic_stitcher_setup.h"

#include <cmath>

#include "RenderModel/render_model_type.h"
#include "llog/llog.h"

namespace olmrender {

std::shared_ptr<DynamicStitcher> CreateDynamicStitcher(const RenderModelType& type, Kestrel::AppContext*) {
  LLOG(ERROR) << "dynamic stitcher not available in this build, type: " << type.ToString();
  return nullptr;
}

bool StitcherSettingsChanged(const RenderModelType& a, const RenderModelType& b) {
  return a.GetDynamicStitchType() != b.GetDynamicStitchType() || a.GetOffset() != b.GetOffset() ||
         a.GetGlidelockMapSize().first != b.GetGlidelockMapSize().first ||
         a.GetGlidelockMapSize().second != b.GetGlidelockMapSize().second ||
         std::fabs(a.GetDynamicStitchBlendAngle() - b.GetDynamicStitchBlendAngle()) > 1e-6f ||
         a.GetHwaccelFlags() != b.GetHwaccelFlags() || a.IsBlenderAngleOptimize() != b.IsBlenderAngleOptimize() ||
         a.IsDynamicVertex() != b.IsDynamicVertex() || a.IsDrone() != b.IsDrone() ||
         a.GetAccuracyLevel() != b.GetAccuracyLevel() || a.IsAsyncStitch() != b.IsAsyncStitch() ||
         a.GetStitchInterval() != b.GetStitchInterval() || a.GetColdshoeMode() != b.GetColdshoeMode() ||
         a.GetBlenderSwitch1() != b.GetBlenderSwitch1() || a.GetBlenderSwitch2() != b.GetBlenderSwitch2() ||
         a.GetBlenderSwitch3() != b.GetBlenderSwitch3() || a.GetStitchModeOfDIS() != b.GetStitchModeOfDIS() ||
         a.GetBlenderSwitch4() != b.GetBlenderSwitch4() || a.GetOpticalFlowType() != b.GetOpticalFlowType() ||
         a.GetOpticalFlowResolutionLevel() != b.GetOpticalFlowResolutionLevel() ||
         a.IsStitchPresetA() != b.IsStitchPresetA() || a.IsStitchPresetB() != b.IsStitchPresetB();
}

}  // namespace olmrender
