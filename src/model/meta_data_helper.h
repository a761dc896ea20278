// Creation of metadata objects and the rules that read them.
#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "model/base_meta_data.h"

namespace repair {

class MetaDataHelper {
 public:
  using Meta = std::shared_ptr<BaseMetaData>;

  // Null (and a log line) for a missing file; video metadata for media files,
  // photo metadata otherwise.
  static Meta CreateMetaData(const QString& path);
  static ExportResolution GetDefaultExportResolution(const Meta& meta);

  static bool IsSensor283Lens(const Meta& meta);
  static bool IsSensor577Lens(const Meta& meta);
  static bool IsSensor586Lens(const Meta& meta);
  static bool IsSensorOV13870Lens(const Meta& meta);
  static bool IsWideAngleLens(const Meta& meta);
  static bool IsSensor283WideAngleLens(const Meta& meta);
  static bool IsSensor577WideAngleLens(const Meta& meta);
  static bool IsSensor586WideAngleLens(const Meta& meta);
  static bool IsSingleFishEye(const Meta& meta);
  static bool IsWideAngle(const Meta& meta);
  static bool IsPanorama(const Meta& meta);
  static bool IsBt709ColorSpace(const Meta& meta);
  static bool IsFullColorRange(const Meta& meta);
  // The recording's view roll is to be applied to a cover or export camera:
  // it records one other than 0. False for no metadata.
  static bool HasViewRoll(const Meta& meta);

  static bool IsFisheyeSize(int width, int height);
  static bool IsEquirectangularSize(int width, int height);
  static bool IsWideAngleLensType(int lens_type);

  // The output size of a wide-angle SoloR recording; other sizes stay.
  static ExportResolution MapSoloRWideAngleCrop(int width, int height);
  // The picture's turn for a camera posture: 1, 2, 3 give 270, 180, 90
  // degrees, or 90, 180, 270 for a selfie; no posture (or another value) 0.
  static int PostureRotation(std::optional<int> posture, bool selfie);
  // The posture angle where the rule applies: 0 when it does not, otherwise
  // 1, 2, 3 give 90, 180, 270 degrees and any other posture 0.
  static int PostureAngle(bool applies, int posture);
  // Both recorded-resolution values are present and not 0.
  static bool HasRecordedResolution(const olmrender::AssetInfo& info);
  // A one-lens video of the X or Dart cameras, not glidelock-online: its
  // output is the recorded size.
  static bool IsSingleLensActionVideo(olmrender::VideoAsset* asset);
  // The output of a glidelock-online video of the "Corvana SOLO X2",
  // "Corvana Apex3" or "Corvana Dart 2": the recorded size when both values
  // are present, else the start size, exchanged when turned. Nothing for any
  // other asset.
  static std::optional<ExportResolution> GlidelockOnlineResolution(olmrender::VideoAsset* asset,
                                                                   const olmrender::AssetInfo& info,
                                                                   ExportResolution start, bool turned);
  // A wide-angle "Corvana SoloR" recording whose firmware ("fw_version",
  // read as v<major>.<minor>.<patch>_..., missing numbers 0) is above 1.3.8.
  static bool IsSoloRWideAngleNewFirmware(const Meta& meta);
};

}  // namespace repair
