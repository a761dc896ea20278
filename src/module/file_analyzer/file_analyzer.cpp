/*
 * Turns a list of paths into repair units in two passes. The first makes a record for a path, lets
 * the record's name and size choose the unit kind, and gives a dual unit its partner when that is
 * in the same list. The second runs once pairing is over, predicting render types and checking
 * input files. Measuring a finished repair is a separate entry that applies the same size rule to
 * the output.
 */
#include "file_analyzer/file_analyzer.h"

#include <QFileInfo>
#include <QRegExp>
#include <QSet>

#include "Source/video_asset.h"
#include "file_analyzer/input_check.h"
#include "llog/llog.h"
#include "model/dual_file_video_repair_unit.h"
#include "model/meta_data_helper.h"
#include "model/single_file_video_repair_unit.h"
#include "render/render_model/render_model_helper.h"
#include "util/path_util.h"

namespace repair {

namespace {

using olmrender::AssetInfo;

constexpr int kParseFlags = 0x1021D;


// A width or height of 0 means unknown; CreatePreferRepairUnit relies on that.
struct Size3 {
  int width;
  int height;
  double duration;
};

// Starts from the stream size and, unless the name is a proxy's, lets the recorded resolution
// override it, one dimension at a time. A 736x368 stream with a recorded 5888x2944 gives
// 5888x2944; with a recorded width of 0 it gives 736x2944.
Size3 SizeOf(const AssetInfo& desc, const QString& file_name) {
  Size3 size{desc.width.value_or(0), desc.height.value_or(0), desc.durationS.value_or(0)};
  if (!PathUtil::IsProxyVideoFile(file_name)) {
    if (desc.resolutionWidth.value_or(0) != 0) size.width = *desc.resolutionWidth;
    if (desc.resolutionHeight.value_or(0) != 0) size.height = *desc.resolutionHeight;
  }
  return size;
}

}  // namespace

bool FileAnalyzer::IsAcceptedVideoFile(const QString& path) {
  return QRegExp(R"(.*\.(mp4|cvnv|mov|lrv)$)", Qt::CaseInsensitive).exactMatch(path);
}

std::shared_ptr<RepairFileInfo> FileAnalyzer::CreateRepairFileInfo(const QString& path) {
  if (!IsAcceptedVideoFile(path)) {
    LLOG(ERROR) << "only support cvnv, mp4 now";
    return nullptr;
  }
  olmrender::VideoAsset asset(PathUtil::ToStdString(path), olmrender::kNoNetworkId);
  auto info = std::make_shared<RepairFileInfo>();
  info->SetType(RepairFileInfo::Type::Video);
  info->SetDir(PathUtil::GetDirPath(path));
  info->SetFileName(PathUtil::GetFileName(path));
  info->SetFileSize(static_cast<qulonglong>(QFileInfo(path).size()));
  info->SetRepairMeta(MetaDataHelper::CreateMetaData(path));
  // A file that does not parse still yields a record, only without size and duration, so a damaged
  // video can go on to become a unit.
  if (asset.Parse(kParseFlags)) {
    auto desc = std::make_shared<AssetInfo>();
    asset.GetDescMetadata(*desc);
    FillVideoInfo(desc, info);
  }
  return info;
}

std::vector<std::shared_ptr<RepairFileInfo>> FileAnalyzer::CreateRepairFileInfos(const QStringList& paths) {
  std::vector<std::shared_ptr<RepairFileInfo>> infos;
  for (const QString& path : paths) {
    if (auto info = CreateRepairFileInfo(path)) infos.push_back(std::move(info));
  }
  return infos;
}

void FileAnalyzer::FillVideoInfo(const std::shared_ptr<AssetInfo>& desc,
                                 const std::shared_ptr<RepairFileInfo>& info) {
  if (!desc || !info) return;
  const Size3 size = SizeOf(*desc, info->GetFileName());
  info->SetDuration(size.duration);
  info->SetWidth(size.width);
  info->SetHeight(size.height);
}

std::shared_ptr<BaseRepairUnit> FileAnalyzer::CreatePreferRepairUnit(
    const std::shared_ptr<RepairFileInfo>& info) {
  if (!info) return nullptr;
  if (info->GetType() != RepairFileInfo::Type::Video) {
    LLOG(ERROR) << "only support video yet";
    return nullptr;
  }
  const QString name = info->GetFileName();
  // The name is tested before the size, so a name that passes gives a single-file unit even at
  // 3840x1920 or with no known size.
  if (PathUtil::IsMp4VideoFile(name)) return std::make_shared<SingleFileVideoRepairUnit>(info);
  const int w = info->GetWidth();
  const int h = info->GetHeight();
  // An unknown size, a 2:1 or square picture and 2944x2880 give a dual unit with the partner still
  // open. For example 3840 == 2 * 1920 matches, while 1920x1080 goes on to the camera-name test.
  if (w == 0 || h == 0 || w == 2 * h || w == h || (w == 2944 && h == 2880)) {
    return std::make_shared<DualFileVideoRepairUnit>(info, nullptr);
  }
  if (PathUtil::IsCameraVideoFile(name)) return std::make_shared<DualFileVideoRepairUnit>(info, nullptr);
  return std::make_shared<SingleFileVideoRepairUnit>(info);
}

std::vector<std::shared_ptr<BaseRepairUnit>> FileAnalyzer::CreateRepairUnits(const QStringList& paths) {
  std::vector<std::shared_ptr<BaseRepairUnit>> units;
  QSet<QString> handled;
  for (const QString& path : paths) {
    // Sent before any skip below, so the number of ticks equals the length of the list, duplicates
    // and empty entries included.
    emit LoadingComplete(PathUtil::GetFileName(path));
    if (path.isEmpty() || handled.contains(path)) continue;
    handled.insert(path);
    const std::shared_ptr<RepairFileInfo> info = CreateRepairFileInfo(path);
    if (!info) continue;
    const std::shared_ptr<BaseRepairUnit> unit = CreatePreferRepairUnit(info);
    if (!unit) continue;
    units.push_back(unit);
    emit LoadingCompleteBurialPoint(info);

    auto dual = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(unit);
    if (!dual) continue;
    const QString partner = PathUtil::GetMatchDualFilePath(path);
    if (partner.isEmpty() || !paths.contains(partner, Qt::CaseSensitive)) continue;
    // Marked before its record is made, so the partner gets no unit of its own when the loop
    // reaches it.
    handled.insert(partner);
    if (const std::shared_ptr<RepairFileInfo> partner_info = CreateRepairFileInfo(partner)) {
      dual->SetDualRepairInfo(partner_info);
      emit LoadingCompleteBurialPoint(partner_info);
    }
  }
  // Runs after pairing, so that the render type and the input check see a dual unit with its
  // partner attached.
  for (const auto& unit : units) {
    unit->SetPredictRenderType(RenderModelHelper::ResolveRenderType(unit));
    // A file that cannot be read or holds no recording says so on its card
    // at once, not only when a repair is tried.
    if (const InputProblem problem = CheckUnitInputs(unit)) {
      unit->SetRepairError(problem.error);
      unit->SetRepairFailureReason(problem.reason);
    }
  }
  return units;
}

void FileAnalyzer::AnalyzeRepairedOutput(const std::shared_ptr<BaseRepairUnit>& unit) {
  if (!unit || !unit->GetRepairInfo()) return;
  const std::shared_ptr<RepairFileInfo> main = unit->GetRepairInfo();
  const bool exported = unit->GetResultExported();
  const QString output = exported ? unit->GetOutputFile() : main->GetOutputFile();

  olmrender::VideoAsset asset(PathUtil::ToStdString(output), olmrender::kNoNetworkId);
  // If the output does not parse, the unit keeps the width, height and duration it had.
  if (asset.Parse(kParseFlags)) {
    auto desc = std::make_shared<AssetInfo>();
    asset.GetDescMetadata(*desc);
    // The proxy test uses the source file's name, not the output's.
    const Size3 size = SizeOf(*desc, main->GetFileName());
    unit->SetOutputFileWidth(size.width);
    unit->SetOutputFileHeight(size.height);
    unit->SetOutputFileDuration(size.duration);
  }
  qulonglong bytes = 0;
  if (exported) {
    bytes = static_cast<qulonglong>(QFileInfo(unit->GetOutputFile()).size());
  } else {
    // Without an export the result is the set of rebuilt files, so their sizes are added up; an
    // absent record is skipped and a file that does not exist counts as 0.
    for (const auto& info : unit->GetRepairFileInfos()) {
      if (info) bytes += static_cast<qulonglong>(QFileInfo(info->GetOutputFile()).size());
    }
  }
  unit->SetOutputFileSize(bytes);
}

}  // namespace repair
