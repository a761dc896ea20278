// Questions about lens offset texts, and the choice of the offset the
// renderer is given.
#pragma once

#include <string>
#include <vector>

#include "Source/asset.h"
#include "Source/asset_info.h"
#include "Source/camera_name.h"

namespace olmrender {

// Accessory states of a footage for which its offset is converted.
struct OffsetConvertStates {
  bool WaterProof = false;
  bool DivingWater = false;
  bool DivingAir = false;
  bool StitchOptimization = false;
  bool Protect = false;
  bool HaloProtect = false;
  bool FpvProtect = false;

  bool Any() const {
    return WaterProof || DivingWater || DivingAir || StitchOptimization || Protect ||
           HaloProtect || FpvProtect;
  }
};

namespace OffsetUtil {

bool IsValidOffset(const std::string& offset);
// 1 legacy, 2, 3; -1 when invalid.
int GetOffsetVersion(const std::string& offset);
int GetLensType(const std::string& offset);
int GetLensVersion(const std::string& offset);
int GetLensCount(const std::string& offset);
bool HasLensConfig(const std::string& offset);
bool IsDefaultOffset(const std::string& offset);
CameraName ResolveCameraNameFromOffset(const std::string& offset);
int ResolveLensConfigType(const std::string& offset, bool selfie);
int ResolveLensConfigTypeFromAssetInfo(const AssetInfo& info);
int ResolveLensConfigTypeFromAsset(Asset* asset);
int ResolveGyroTypeFromOffset(const std::string& offset, const std::string& ignored,
                              const std::string& cameraName);
int LensTypeVariant(int lensType);
std::string ResolveOffsetShell(const std::string& cameraName, const std::string& offset,
                               const OffsetConvertStates& states);
// Empty for an invalid offset; every rewrite step that yields an invalid
// text keeps the text from before it.
std::string ResolveRenderOffset(const AssetInfo& info, const std::string& offset,
                                const OffsetConvertStates& states);
std::string ResolveRenderOffsetByPriority(const AssetInfo& info, const std::vector<int>& versions,
                                          const OffsetConvertStates& states);
std::string MergeToV3Offset(const std::string& v1, const std::string& v2, const std::string& v3);

// Firmware version texts ("v1.13.1") compared by their numbers: negative,
// 0 or positive as a is below, equal to or above b.
int CompareFirmwareVersions(const std::string& a, const std::string& b);

}  // namespace OffsetUtil
}  // namespace olmrender
