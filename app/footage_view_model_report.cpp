// The footage model: the usage reports of imports, removals, repairs and saves.
#include "data_report/report_media.h"
#include "footage_view_model.h"
#include "llog/llog.h"
#include "model/base_meta_data.h"
#include "model/dual_file_video_repair_unit.h"

namespace repair {

QString FootageViewModel::GetMediaType(int type) { return QString::fromStdString(MediaKindText(type)); }

QString FootageViewModel::GetShootType(int type) { return QString::fromStdString(ShootModeText(type)); }

// Reports the file under the name its own metadata gives. The result goes through
// FillRepairedMediaInfo, so the label rule there holds here too.
void FootageViewModel::FillMediaInfo(ReportMediaInfo& record, const std::shared_ptr<BaseMetaData>& meta) {
  FillRepairedMediaInfo(record, meta, meta->GetFileName());
}

// Replaces the whole record with a new one and carries over only the label already in
// current_file_type. Callers must therefore set the label before the call, or the report loses the
// lens role. The metadata is read without a check and must not be null. The name is a parameter
// because a result is reported under the name of its input.
void FootageViewModel::FillRepairedMediaInfo(ReportMediaInfo& record, const std::shared_ptr<BaseMetaData>& meta,
                                             const QString& file_name) {
  record = MakeImportMedia(record.current_file_type, file_name.toUtf8().toStdString(),
                           GetMediaType(meta->GetMediaType()).toStdString(),
                           GetShootType(meta->GetImageLayout()).toStdString(), meta->GetWidth(),
                           meta->GetHeight(), meta->GetFrameRate(), meta->GetBitRate());
}

void FootageViewModel::onLoadingCompleteBurialPoint(std::shared_ptr<RepairFileInfo> fileinfo) {
  LLOG(INFO) << "AddReportImport " << kRoleFirstLens;
  if (fileinfo) AddReportImport(fileinfo->GetRepairMeta(), kRoleFirstLens);
}

// Reports one imported file. ImportSlot turns the label into the slot, and the remaining entries
// stay as ImportMedias creates them. Null metadata sends no report at all.
void FootageViewModel::AddReportImport(const std::shared_ptr<BaseMetaData>& meta, const std::string& label) {
  if (!meta) return;
  ImportMedias medias;
  ReportMediaInfo& slot = medias[ImportSlot(label)];
  slot.current_file_type = label;
  FillMediaInfo(slot, meta);
  report_->toolImport(medias);
}

// Collects the inputs of a unit in a fixed layout: slots 0 and 1 hold the first and second lens,
// slots 2 and 3 their references. A second file with a reference, for example, has i = 1 and fills
// slots 1 and 3.
ImportMedias FootageViewModel::UnitImportMedias(const std::shared_ptr<BaseRepairUnit>& unit) const {
  ImportMedias medias;
  const auto infos = unit->GetRepairFileInfos();
  const char* const main_labels[] = {kRoleFirstLens, kRoleSecondLens};
  const char* const refer_labels[] = {kRoleFirstLensReference, kRoleSecondLensReference};
  // The limit of two keeps i inside the label arrays; further files are left out of the report.
  for (size_t i = 0; i < infos.size() && i < 2; ++i) {
    // A missing file is skipped without shifting the others, so the second lens stays in slot 1
    // even when the first is null.
    if (!infos[i]) continue;
    if (const auto meta = infos[i]->GetRepairMeta()) {
      medias[i].current_file_type = main_labels[i];
      FillMediaInfo(medias[i], meta);
    }
    if (const auto meta = infos[i]->GetRepairReferMeta()) {
      medias[i + 2].current_file_type = refer_labels[i];
      FillMediaInfo(medias[i + 2], meta);
    }
  }
  return medias;
}

void FootageViewModel::RemoveReportImport(bool all, const std::shared_ptr<BaseRepairUnit>& unit) {
  if (!unit) {
    LLOG(ERROR) << "unit is null";
    return;
  }
  report_->toolRemove(all, UnitImportMedias(unit));
}

void FootageViewModel::RepairReportImport(bool all, const std::shared_ptr<BaseRepairUnit>& unit) {
  if (!unit) {
    LLOG(ERROR) << "unit is null";
    return;
  }
  report_->toolRepairStart(all, UnitImportMedias(unit));
}

// Sends the inputs and the results of a finished repair together. The inputs use the slot layout
// of UnitImportMedias, while the results have only one slot per lens.
void FootageViewModel::RepairFinishReport(const RepairedInfo& info, const std::shared_ptr<BaseRepairUnit>& unit) {
  if (!unit) {
    LLOG(ERROR) << "unit is null";
    return;
  }
  ImportMedias medias;
  RepairedMedias repaired;
  const bool exported = unit->GetResultExported();
  if (const auto main = unit->GetRepairInfo()) {
    if (const auto meta = main->GetRepairMeta()) {
      medias[0].current_file_type = kRoleFirstLens;
      FillMediaInfo(medias[0], meta);
    }
    if (const auto meta = main->GetRepairReferMeta()) {
      medias[2].current_file_type = kRoleFirstLensReference;
      FillMediaInfo(medias[2], meta);
    }
    // An exported result belongs to the unit as a whole, so its metadata comes from the unit;
    // otherwise each lens file has its own.
    const auto finished = exported ? unit->GetRepairFinishstableMeta() : main->GetRepairFinishMeta();
    if (finished) {
      repaired[0].current_file_type = kRoleFirstLens;
      FillRepairedMediaInfo(repaired[0], finished, main->GetFileName());
    }
  }
  // The cast gives null for other kinds of unit, and the second lens is then left out.
  const auto dual = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(unit);
  if (const auto second = dual ? dual->GetDualRepairInfo() : nullptr) {
    if (const auto meta = second->GetRepairMeta()) {
      medias[1].current_file_type = kRoleSecondLens;
      FillMediaInfo(medias[1], meta);
    }
    if (const auto meta = second->GetRepairReferMeta()) {
      medias[3].current_file_type = kRoleSecondLensReference;
      FillMediaInfo(medias[3], meta);
    }
    // An exported unit has a single result, already placed in slot 0, so slot 1 is filled only for
    // results that were not exported.
    if (!exported && second->GetRepairFinishMeta()) {
      repaired[1].current_file_type = kRoleSecondLens;
      FillRepairedMediaInfo(repaired[1], second->GetRepairFinishMeta(), second->GetFileName());
    }
  }
  report_->toolRepairFinish(info, medias, repaired);
}

// Gives the metadata of the files a save writes. An exported unit yields one entry, which may be
// null; otherwise there is one entry per file of the unit.
std::vector<std::shared_ptr<BaseMetaData>> FootageViewModel::GetSaveReportMeta(
    const std::shared_ptr<BaseRepairUnit>& unit) const {
  if (!unit) {
    LLOG(ERROR) << "unit is null";
    return {};
  }
  if (unit->GetResultExported()) return {unit->GetRepairFinishstableMeta()};
  std::vector<std::shared_ptr<BaseMetaData>> metas;
  // Null entries are kept so that position i here matches position i in the name list the callers
  // build.
  for (const auto& info : unit->GetRepairFileInfos()) metas.push_back(info ? info->GetRepairFinishMeta() : nullptr);
  return metas;
}

namespace {

// Pairs metadata and names by position and fills at most two result slots. The fill step comes in
// as a plain function pointer, which works because FillRepairedMediaInfo needs no object.
RepairedMedias SavedMedias(const std::vector<std::shared_ptr<BaseMetaData>>& metas, const QStringList& names,
                           void (*fill)(ReportMediaInfo&, const std::shared_ptr<BaseMetaData>&, const QString&)) {
  RepairedMedias repaired;
  const char* const labels[] = {kRoleFirstLens, kRoleSecondLens};
  for (size_t i = 0; i < 2 && i < metas.size(); ++i) {
    if (!metas[i]) continue;
    repaired[i].current_file_type = labels[i];
    // The name list may be shorter than the metadata; a missing name is reported as an empty
    // string.
    fill(repaired[i], metas[i], i < static_cast<size_t>(names.size()) ? names[static_cast<int>(i)] : QString());
  }
  return repaired;
}

}  // namespace

void FootageViewModel::SaveReportImport(bool all, const std::shared_ptr<BaseRepairUnit>& unit) {
  if (!unit) {
    LLOG(ERROR) << "unit is null";
    return;
  }
  QStringList names;
  // A null file still adds an empty name, which keeps the names in step with GetSaveReportMeta.
  // For an exported unit only the first name is used.
  for (const auto& info : unit->GetRepairFileInfos()) names << (info ? info->GetFileName() : QString());
  report_->toolSaveStart(all, SavedMedias(GetSaveReportMeta(unit), names, &FillRepairedMediaInfo));
}

void FootageViewModel::SaveFinishReport(bool success, int save_error, const QString& duration,
                                        const std::shared_ptr<BaseRepairUnit>& unit) {
  if (!unit) {
    LLOG(ERROR) << "unit is null";
    return;
  }
  // The numeric error is reported as the text key that GetSaveErrorType gives for it, on success
  // as well as on failure.
  const std::string key = GetSaveErrorType(save_error).toStdString();
  QStringList names;
  for (const auto& info : unit->GetRepairFileInfos()) names << (info ? info->GetFileName() : QString());
  report_->toolSaveFinish(success, key, duration.toStdString(),
                          SavedMedias(GetSaveReportMeta(unit), names, &FillRepairedMediaInfo));
}

}  // namespace repair
