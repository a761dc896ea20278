/*
 * Decides how a unit's footage is rendered by choosing one metadata object, mapping its image
 * layout to a type code, and that code to a render type. The metadata comes from the first paired
 * record whose reference names a camera, else from the first record's own file.
 */
#include "model/render_type_resolver.h"

#include <QStringList>

#include "llog/llog.h"

namespace repair {

int RenderTypeResolver::RenderModelTypeCode(const std::shared_ptr<BaseMetaData>& meta) {
  if (!meta) return 20;
  const bool dart = meta->GetCameraModel() == olmrender::kCameraNameDart;
  const bool slow = meta->IsSlowMotion();
  // Slow motion acts in opposite ways on layouts 3 and 5: on the Dart it moves layout 3 from 4 to
  // 20, on other cameras it moves layout 5 from 20 to 4.
  switch (meta->GetImageLayout()) {
    case 2: return 11;
    case 3: return dart && slow ? 20 : 4;
    case 4: return 12;
    case 5: return !dart && slow ? 4 : 20;
    case 6: return 2;
    default: return 20;
  }
}

int RenderTypeResolver::RenderModelImageLayout(const std::shared_ptr<BaseMetaData>& meta) {
  return meta ? meta->GetRenderImageLayout() : 0;
}

BaseRepairUnit::RenderType RenderTypeResolver::ResolveRenderType(
    const std::shared_ptr<BaseRepairUnit>& unit) {
  using RenderType = BaseRepairUnit::RenderType;
  if (!unit) {
    LLOG(ERROR) << "unit is null";
    return RenderType::Unknown;
  }
  const auto infos = unit->GetRepairFileInfos();
  if (infos.empty()) {
    LLOG(ERROR) << "repair info is empty";
    return RenderType::Unknown;
  }
  QStringList paired;
  std::shared_ptr<BaseMetaData> chosen;
  for (const auto& info : infos) {
    if (!info || info->GetFilePath().isEmpty() || info->GetReferFile().isEmpty()) continue;
    paired.append(info->GetFilePath());
    const auto refer = info->GetRepairReferMeta();
    // Camera model 0 counts as no camera, so the search goes on to the next record.
    if (!chosen && refer && refer->GetCameraModel()) chosen = refer;
  }
  if (!chosen && infos.front()) chosen = infos.front()->GetRepairMeta();
  const RenderType fallback = unit->GetReferMeta() ? RenderType::Plain : RenderType::Unknown;
  if (!chosen || !chosen->GetCameraModel()) return fallback;

  switch (RenderModelTypeCode(chosen)) {
    case 2:
    case 4:
      return RenderType::SingleFishEye;
    case 11:
      // With render layout 2 a panorama needs both lens files, so exactly two paired records give
      // Pano, and one or three give Plain.
      return RenderModelImageLayout(chosen) == 2 && paired.size() != 2 ? RenderType::Plain
                                                                        : RenderType::Pano;
    case 12:
    case 20:
      return RenderType::Plain;
    default:
      return fallback;
  }
}

}  // namespace repair
