#include "RenderModel/dynamic_stitcher_setup.h"

#include <cmath>

#include "Algo/DynamicStitcher.h"
#include "RenderModel/render_model_type.h"
#include "llog/llog.h"

namespace olmrender {

namespace {

// The stitcher of the type's map settings, with the setters both callers
// share; none for an accuracy level other than 0 and 1. The render models
// hand it the blend-angle optimisation as the bullet-time switch, the export
// renderer the type's bullet-time optimisation itself.
std::shared_ptr<DynamicStitcher> NewStitcher(const RenderModelType& type, int stitchType, bool bulletTimeOptimize) {
  const int level = type.GetAccuracyLevel();
  if (level != 0 && level != 1) {
    LLOG(ERROR) << "dynamic stitch accuracy level must be 0 or 1, got: " << level;
    return nullptr;
  }
  const auto [mapWidth, mapHeight] = type.GetGlidelockMapSize();
  auto stitcher = std::make_shared<DynamicStitcher>(type.GetOffset(), static_cast<int>(mapWidth),
                                                    static_cast<int>(mapHeight),
                                                    static_cast<double>(type.GetDynamicStitchBlendAngle()),
                                                    type.GetHwaccelFlags());
  stitcher->SetDynamicStitchType(stitchType);
  stitcher->SetBulletTimeDynamicStitchOptimize(bulletTimeOptimize);
  stitcher->SetDynamicVertex(type.IsDynamicVertex());
  stitcher->SetDrone(type.IsDrone());
  stitcher->SetDynamicStitchAccuracyLevel(level);
  stitcher->SetAsyncStitch(type.IsAsyncStitch());
  stitcher->SetUpdateInterval(type.GetStitchInterval());
  stitcher->SetColdshoeMode(type.GetColdshoeMode());
  stitcher->SetBlenderSwitchA(type.GetBlenderSwitch1());
  stitcher->SetStitchModeOfDIS(type.GetStitchModeOfDIS());
  stitcher->SetBlenderSwitchD(type.GetBlenderSwitch4());
  stitcher->SetOptFlowType(type.GetOpticalFlowType());
  stitcher->SetSpeed(type.GetOpticalFlowResolutionLevel());
  stitcher->SetAnglePresetA(type.IsStitchPresetA());
  stitcher->SetAnglePresetB(type.IsStitchPresetB());
  return stitcher;
}

}  // namespace

std::shared_ptr<DynamicStitcher> CreateDynamicStitcher(const RenderModelType& type, Kestrel::AppContext* appContext) {
  auto stitcher = NewStitcher(type, type.GetDynamicStitchType() == 0 ? 3 : type.GetDynamicStitchType(),
                              type.IsBlenderAngleOptimize());
  if (!stitcher) return nullptr;
  stitcher->SetAppContext(appContext);
  stitcher->SetBlenderSwitchB(type.GetBlenderSwitch2());
  stitcher->SetBlenderSwitchC(type.GetBlenderSwitch3());
  stitcher->SetBlenderSwitchE(type.IsStitchPresetC());
  std::string tag;
  const int trace = type.GetTrace(&tag);
  stitcher->SetPerformanceTrace(trace, tag);
  return stitcher;
}

std::shared_ptr<DynamicStitcher> CreateExportDynamicStitcher(const RenderModelType& type) {
  return NewStitcher(type, type.GetDynamicStitchType(), type.IsBulletTimeDynamicStitchOptimize());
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
