/*
 * Turns a clip's render-model type into a configured dynamic stitcher. NewExportStitcher checks
 * the accuracy level, constructs the stitcher from the type's lens offset, map size, blend angle
 * and hardware flags, then passes the other settings through setters. It keeps no state, and the
 * caller shares ownership of the result.
 */
#include "Render/DyrRender/RenderExport2/export_stitcher.h"

#include <string>
#include <utility>

#include "Algo/DynamicStitcher.h"
#include "RenderModel/render_model_type.h"
#include "llog/llog.h"

namespace wek {
namespace frender {

std::shared_ptr<olmrender::DynamicStitcher> NewExportStitcher(
    const olmrender::RenderModelType& type, const std::shared_ptr<olmrender::Stabilizer>& stabilizer, bool trace) {
  const int level = type.GetAccuracyLevel();
  // Checked before anything is built, so a refused type costs nothing; the caller has to test the
  // result for null.
  if (level != 0 && level != 1) {
    LLOG(ERROR) << "dynamic stitch accuracy level must be 0 or 1, got: " << level;
    return nullptr;
  }
  const std::pair<uint32_t, uint32_t> mapSize = type.GetGlidelockMapSize();
  auto stitcher = std::make_shared<olmrender::DynamicStitcher>(
      type.GetOffset(), static_cast<int>(mapSize.first), static_cast<int>(mapSize.second),
      static_cast<double>(type.GetDynamicStitchBlendAngle()), type.GetHwaccelFlags());
  stitcher->SetDynamicStitchType(type.GetDynamicStitchType());
  stitcher->SetBulletTimeDynamicStitchOptimize(type.IsBulletTimeDynamicStitchOptimize());
  stitcher->SetDynamicVertex(type.IsDynamicVertex());
  stitcher->SetDrone(type.IsDrone());
  stitcher->SetDynamicStitchAccuracyLevel(level);
  stitcher->SetAsyncStitch(type.IsAsyncStitch());
  stitcher->SetUpdateInterval(type.GetStitchInterval());
  stitcher->SetColdshoeMode(type.GetColdshoeMode());
  stitcher->SetStabilizer(stabilizer);
  stitcher->SetStitchModeOfDIS(type.GetStitchModeOfDIS());
  // The setters' letters match the getters' numbers: D takes switch 4, and A below takes switch 1.
  stitcher->SetBlenderSwitchD(type.GetBlenderSwitch4());
  stitcher->SetOptFlowType(type.GetOpticalFlowType());
  stitcher->SetBlenderSwitchA(type.GetBlenderSwitch1());
  // Despite the setter's name, the value passed is the type's optical flow resolution level.
  stitcher->SetSpeed(type.GetOpticalFlowResolutionLevel());
  stitcher->SetAnglePresetA(type.IsStitchPresetA());
  stitcher->SetAnglePresetB(type.IsStitchPresetB());
  if (trace) stitcher->SetPerformanceTrace(10, std::string());
  return stitcher;
}

}  // namespace frender
}  // namespace wek
