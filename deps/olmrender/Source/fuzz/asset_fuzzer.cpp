// A trailer block from bytes: parsing, every getter, description and copy
// must neither crash nor read outside the bytes; urls split without fault;
// a text taken as a lens offset gives a fisheye model and a render-model
// type whose offset is a valid text or none.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Source/extra_info_asset.h"
#include "Source/image_asset.h"
#include "Source/source.h"
#include "Source/url.h"
#include "Util/fisheye_models.h"
#include "Util/offset_util.h"
#include "Stabilization/exposure_raw_data.h"
#include "Stabilization/gyro_raw_data.h"

// The first byte steers the run, and the same input also serves as url, lens offset, maker note
// and trailer. A broken expectation calls abort, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // data[0] and data + 1 below need at least one byte.
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data), std::min<size_t>(size, 256));
  olmrender::Url url(text);
  url.GetFileName();
  url.GetBaseName();
  url.GetExtension();
  if (auto model = olmrender::CreateFisheyeModelFromOffset(text)) {
    if (model->lenses_.empty() || model->ToString().empty()) std::abort();
  }
  olmrender::AssetInfo footage;
  footage.isCameraOriginal = true;
  footage.offset = text;
  footage.lensType = olmrender::OffsetUtil::GetLensType(text);
  footage.lensCount = olmrender::OffsetUtil::GetLensCount(text);
  // The first byte picks one of the enum values 0 to 21.
  const olmrender::RenderModelType resolved =
      olmrender::Source::ResolveRenderModelType(footage, olmrender::RenderModelType(data[0] % 22));
  const std::string renderOffset = resolved.GetOffset();
  if (!renderOffset.empty() && !olmrender::OffsetUtil::IsValidOffset(renderOffset)) std::abort();
  std::unique_ptr<extra_info::MetadataContainer> note;
  // If the parsed note has a gyro entry, it must be exactly 56 bytes long, the size of one gyro
  // record that is not raw.
  if (olmrender::ParseTextMakerNote(std::string(reinterpret_cast<const char*>(data), size), note) &&
      note->Has("gyro") && note->Get("gyro").Length() != 56) {
    std::abort();
  }

  // An input of one byte leaves this empty, so the constructor is also tried with no data.
  const std::vector<uint8_t> bytes(data + 1, data + size);
  // An even first byte takes the rest as a complete trailer block, an odd one as a metadata
  // payload.
  olmrender::ExtraInfoAsset asset(bytes, (data[0] & 1) == 0);
  if (!asset.Parse(olmrender::MetadataOption::ExtraInfo)) return 0;
  olmrender::AssetInfo info;
  asset.GetDescMetadata(info);
  asset.GetOffsetV2();
  asset.GetOffsetV3();
  asset.IsPlane();
  asset.IsBulletTime();
  asset.GetFirstFrameTimeOffsetMs();
  asset.GetExtraMetadata("offset");
  asset.GetThumbnailData();
  asset.GetGyroData();
  asset.GetSecondaryGyroData();
  asset.GetTimeMapData();
  asset.GetEmPlayList();
  // The start is 0 to 6 s and the duration 0 to 25.5 s: a first byte of 15 gives 1 s and 1.5 s,
  // while 0 gives a zero duration and so asks for whole frames.
  const olmrender::TimestampRange range{static_cast<double>(data[0] % 7), data[0] * 0.1};
  for (bool fileBacked : {false, true}) {
    if (auto gyro = asset.CopyGyroRawData(fileBacked)) {
      gyro->Consume(7, [](const uint8_t*, uint64_t, uint64_t, bool&) {});
    }
  }
  if (auto gyro = asset.CopyGyroRawDataInTimestampRange(range)) gyro->Size();
  if (auto exposure = asset.CopyExposureRawDataInTimestampRange(range)) {
    exposure->GetExposureTimeAt(100);
    exposure->SystemTimestampMsFromVideoPts(cvn::MediaSampleTime(0, 500.0));
  }
  if (auto lapse = asset.CopyTimelapseRawDataInTimestampRange(range)) {
    lapse->SystemTimestampFromVideoPts(100);
    lapse->SystemTimestampToVideoPts(100);
    lapse->GetFrameIntervalSec();
  }
  if (auto a3 = asset.CopyThreeARawDataInTimestampRange(range)) a3->GetValueAt(10);
  if (auto map = asset.CopyTimeMapRawData()) map->MapTime(10);
  asset.SetExtraMetadata("serial_number", extra_info::MetadataValue("x"));
  asset.Save();
  return 0;
}
