/*
 * Builds a dynamic stitcher from a render-model type and tells whether a stitcher built for one
 * type may go on serving another. The two functions have to be kept in step: CreateDynamicStitcher
 * copies settings out of the type, and StitcherSettingsChanged compares such settings between two
 * types. A setting that is copied but not compared does not by itself lead to a new stitcher.
 * Neither function keeps state, so the caller holds the stitcher and acts on the answer.
 */
#include "RenderModel/dynamic_stitcher_setup.h"

#include <cmath>
#include <string>
#include <utility>

#include "Algo/DynamicStitcher.h"
#include "RenderModel/render_model_type.h"
#include "llog/llog.h"

namespace olmrender {

std::shared_ptr<DynamicStitcher> CreateDynamicStitcher(const RenderModelType& type, Kestrel::AppContext* appContext) {
  const int level = type.GetAccuracyLevel();
  // Checked before anything is built, so a refused level leaves nothing half configured; callers
  // must be ready for the null pointer.
  if (level != 0 && level != 1) {
    LLOG(ERROR) << "dynamic stitch accuracy level must be 0 or 1, got: " << level;
    return nullptr;
  }
  // Type 0 is replaced by 3 and other values pass through: 0 gives 3, 1 stays 1.
  const int stitchType = type.GetDynamicStitchType() == 0 ? 3 : type.GetDynamicStitchType();
  const std::pair<uint32_t, uint32_t> mapSize = type.GetGlidelockMapSize();
  auto stitcher = std::make_shared<DynamicStitcher>(type.GetOffset(), static_cast<int>(mapSize.first),
                                                    static_cast<int>(mapSize.second),
                                                    static_cast<double>(type.GetDynamicStitchBlendAngle()),
                                                    type.GetHwaccelFlags());
  stitcher->SetDynamicStitchType(stitchType);
  // The render models' bullet-time switch is their blend-angle optimisation.
  stitcher->SetBulletTimeDynamicStitchOptimize(type.IsBlenderAngleOptimize());
  stitcher->SetDynamicVertex(type.IsDynamicVertex());
  stitcher->SetAppContext(appContext);
  stitcher->SetDrone(type.IsDrone());
  stitcher->SetDynamicStitchAccuracyLevel(level);
  stitcher->SetAsyncStitch(type.IsAsyncStitch());
  stitcher->SetUpdateInterval(type.GetStitchInterval());
  stitcher->SetColdshoeMode(type.GetColdshoeMode());
  stitcher->SetBlenderSwitchA(type.GetBlenderSwitch1());
  stitcher->SetBlenderSwitchB(type.GetBlenderSwitch2());
  stitcher->SetBlenderSwitchC(type.GetBlenderSwitch3());
  stitcher->SetStitchModeOfDIS(type.GetStitchModeOfDIS());
  stitcher->SetBlenderSwitchD(type.GetBlenderSwitch4());
  stitcher->SetOptFlowType(type.GetOpticalFlowType());
  stitcher->SetSpeed(type.GetOpticalFlowResolutionLevel());
  stitcher->SetAnglePresetA(type.IsStitchPresetA());
  stitcher->SetAnglePresetB(type.IsStitchPresetB());
  stitcher->SetBlenderSwitchE(type.IsStitchPresetC());
  std::string tag;
  // GetTrace returns the number and fills tag, so it needs its own statement ahead of the setter.
  // Inside the argument list the evaluation order would be unspecified, and tag could be read
  // while still empty.
  const int trace = type.GetTrace(&tag);
  stitcher->SetPerformanceTrace(trace, tag);
  return stitcher;
}

bool StitcherSettingsChanged(const RenderModelType& a, const RenderModelType& b) {
  // The raw stitch types are compared, before the replacement of 0 by 3. The blend angle is a
  // float and gets a tolerance: 10.0 against 10.5 is a change, a difference of 1e-7 is not.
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
