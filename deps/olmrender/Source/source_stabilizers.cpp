/*
 * Builds stabilisers from an asset's motion data. The sequence overloads only pack options and
 * forward to Stabilizer. The single-sample path does its work here: it copies one record out of
 * the gyro metadata, constructs the stabiliser, and sets ranges, lens type and orientation before
 * LoadData runs. A load that does not succeed gives an empty pointer.
 */
#include <cstring>

#include "Source/source.h"
#include "Stabilization/resolve_gyro_options.h"
#include "Stabilization/sequence_stabilizer.h"
#include "Stabilization/single_gyro_stabilizer.h"
#include "extra_info/serializer/metadata_keys.h"

namespace olmrender {

std::shared_ptr<SequenceStabilizer> Source::ResolveSequenceStabilizer(Asset* asset, bool gyroFileBacked) {
  ResolveGyroOptions options;
  options.readInStreamMode = gyroFileBacked;
  return Stabilizer::ResolveSequenceStabilizer(asset, options);
}

std::shared_ptr<SequenceStabilizer> Source::ResolveSequenceStabilizer(Asset* asset,
                                                                     const ResolveGyroOptions& options) {
  return Stabilizer::ResolveSequenceStabilizer(asset, options);
}

// The asset is used at once, so it must not be null, unlike in the render model and offset
// lookups, which accept null.
std::shared_ptr<SingleGyroStabilizer> Source::ResolveSingleGyroStabilizer(Asset* asset,
                                                                         const ResolveGyroOptions& options) {
  if (!asset->HasMetadata(extra_info::kKeyGyro, MetadataOption::ExtraInfo)) return nullptr;
  const extra_info::MetadataValue& value = asset->GetExtraMetadata(extra_info::kKeyGyro);
  AssetInfo info;
  std::string offset;
  if (asset->GetDescMetadata(info)) {
    offset = OffsetUtil::ResolveRenderOffsetByPriority(info, {3, 2, 1}, options.offsetShellFlags);
  }
  std::shared_ptr<SingleGyroStabilizer> stabilizer;
  if (asset->IsRawGyro()) {
    extra_info::RawGyroRecord record{};
    if (value.Length() >= sizeof record) std::memcpy(&record, value.Data(), sizeof record);
    stabilizer = std::make_shared<SingleGyroStabilizer>(record, asset->GetCameraName(), offset);
  } else {
    extra_info::GyroRecord record{};
    // A value too short for a whole record is not copied; the record stays zero and the next check
    // rejects it.
    if (value.Length() >= sizeof record) std::memcpy(&record, value.Data(), sizeof record);
    // Acceleration this close to zero gives no usable direction. With 0.0001 on each axis the sum
    // is 3e-8 and the result is empty; 0.001 on one axis gives 1e-6 and passes.
    if (record.ax * record.ax + record.ay * record.ay + record.az * record.az <= 1e-7) return nullptr;
    stabilizer = std::make_shared<SingleGyroStabilizer>(record, asset->GetCameraName(), offset);
  }
  // Only this camera takes its sensor ranges from the description; for others the stabiliser keeps
  // the ranges it was constructed with.
  if (asset->GetCameraName() == kCameraNameApex3) {
    stabilizer->accRange_ = info.accRange.value_or(8);
    stabilizer->gyroRange_ = info.gyroRange.value_or(2000);
  }
  stabilizer->gyroType_ = OffsetUtil::ResolveLensConfigTypeFromAsset(asset);
  // A selfie, or an Apex3 bullet-time clip, is held with the lens looking down.
  stabilizer->freeFootageForwardDown_ =
      info.isVideoSelfie.value_or(false) ||
      (info.isBulletTime.value_or(false) && info.cameraName.value_or("") == kCameraNameApex3.text());
  if (!options.autoResolveStabType) stabilizer->SetStabType(options.stabType);
  if (stabilizer->LoadData() != SingleGyroStabilizer::kLoaded) return nullptr;
  return stabilizer;
}

}  // namespace olmrender
