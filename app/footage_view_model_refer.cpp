// The footage model: reference files, the second lens file, the stabilisation
// switch, ready rows and the missing-end reminder.
#include <QFile>

#include "data_report/report_media.h"
#include "file_analyzer/file_analyzer.h"
#include "file_analyzer/input_check.h"
#include "file_repair/file_repair.h"
#include "footage_view_model.h"
#include "llog/llog.h"
#include "model/dual_file_video_repair_unit.h"
#include "model/global_settings.h"
#include "model/meta_data_helper.h"
#include "model/repair_unit_list.h"
#include "un_repair_success_proxy_model.h"
#include "util/path_util.h"

namespace repair {

namespace {

// A row not waiting or repairing says at once when one of its files cannot
// serve the repair (its damaged files first, then their references).
void ShowInputProblem(const std::shared_ptr<BaseRepairUnit>& unit) {
  // A running or waiting unit is left alone, so this check cannot overwrite what its job reports.
  if (!unit || unit->GetStatus() == BaseRepairUnit::Status::Repairing ||
      unit->GetStatus() == BaseRepairUnit::Status::WaitRepair)
    return;
  const InputProblem problem = CheckUnitInputs(unit);
  // Both fields are written whatever the check finds, so a message from an earlier check does not
  // outlast the files it was about.
  unit->SetRepairError(problem.error);
  unit->SetRepairFailureReason(problem.reason);
}

}  // namespace

// Keeps the reference path and its metadata in step: a new path gets fresh metadata, and an empty
// path clears both. The info must not be null; the callers check it.
void FootageViewModel::SetReferFile(const std::shared_ptr<RepairFileInfo>& info, const QString& path) {
  info->SetReferFile(path);
  if (!path.isEmpty()) {
    info->SetRepairReferMeta(MetaDataHelper::CreateMetaData(path));
  } else if (info->GetRepairReferMeta()) {
    info->SetRepairReferMeta(nullptr);
  }
}

// Called before a row's files change, so that an old failure does not stay on the card. A failed
// unit goes back to UnRepair; a running or waiting one keeps its status and error.
void FootageViewModel::ForgetRepairOutcome(int index) {
  const auto unit = UnitOfPendingRow(index);
  if (!unit || unit->GetStatus() == BaseRepairUnit::Status::Repairing ||
      unit->GetStatus() == BaseRepairUnit::Status::WaitRepair)
    return;
  if (unit->GetStatus() == BaseRepairUnit::Status::RepairFailed) unit->SetStatus(BaseRepairUnit::Status::UnRepair);
  unit->SetRepairError(RepairError::NoError);
  unit->SetRepairFailureReason(QString());
}

// True means the caller must not set the path, and the reference chosen before stays. An empty
// path is a request to clear the reference, so it is never refused.
bool FootageViewModel::RefuseReference(int index, const QString& path) {
  if (path.isEmpty()) return false;
  const InputProblem problem = CheckReferenceFile(path);
  if (!problem) return false;
  const auto unit = UnitOfPendingRow(index);
  if (!unit) return true;
  // Has to come before the two setters below, because it resets the error and the reason they
  // write.
  ForgetRepairOutcome(index);
  unit->SetRepairError(problem.error);
  unit->SetRepairFailureReason(problem.reason);
  return true;
}

// Sets the first lens's reference and, for a dual unit, looks for the matching reference of the
// second lens. It and changeDualReferFile call each other, but each stores its own reference first
// and goes on only if the other side has none. Adding R1 with R2 beside it sets R1, then R2, and
// the second call stops because R1 is there.
void FootageViewModel::addReferFile(int index, QString path) {
  const int source_row = SourceRowOfPending(index);
  const auto info = GetRepairFileInfo(source_row);
  if (!info || RefuseReference(index, path)) return;
  ForgetRepairOutcome(index);
  SetReferFile(info, path);
  // Reads the metadata that SetReferFile has just made, so it has to follow that call.
  AddReportImport(info->GetRepairReferMeta(), kRoleFirstLensReference);
  const auto unit = repair_unit_list_->GetUnit(source_row);
  if (unit && unit->GetType() == BaseRepairUnit::Type::DualFileVideo) {
    const QString partner = PathUtil::GetMatchDualFilePath(path);
    const auto second = GetDualRepairFileInfo(source_row);
    if ((!second || second->GetReferFile().isEmpty()) && !partner.isEmpty() && QFile::exists(partner))
      changeDualReferFile(index, partner);
  }
  ShowInputProblem(unit);
}

void FootageViewModel::changeReferFile(int index, QString path) {
  const auto info = GetRepairFileInfo(SourceRowOfPending(index));
  // The same path again is a no-op, which keeps the row's last error and status. Unlike
  // addReferFile, a change does not go looking for the other lens's reference.
  if (!info || info->GetReferFile() == path || RefuseReference(index, path)) return;
  ForgetRepairOutcome(index);
  SetReferFile(info, path);
  ShowInputProblem(UnitOfPendingRow(index));
}

// Removal is a change to the path given: with an empty one SetReferFile clears the reference and
// its metadata.
void FootageViewModel::removeReferFile(int index, QString path) { changeReferFile(index, path); }

void FootageViewModel::addDualFile(int index, QString path) {
  const auto dual = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(UnitOfPendingRow(index));
  if (!dual) return;
  const auto infos = file_analyzer_->CreateRepairFileInfos(QStringList{path});
  if (infos.empty()) return;
  // One path was given, so only the first info is used; if the analyser returns none, the row
  // stays as it was.
  const auto fresh = infos.front();
  const auto old = dual->GetDualRepairInfo();
  if (old) {
    // The reference belongs to the lens, not to the file being replaced, so it is carried over to
    // the new info.
    fresh->SetReferFile(old->GetReferFile());
    const QString old_path = old->GetFilePath();
    if (!old_path.isEmpty()) {
      const auto main = dual->GetRepairInfo();
      const bool same = main && main->GetFilePath() == old_path;
      if (CountUnrepairedUnitsWithFile(old_path) <= (same ? 2 : 1)) footage_set_.erase(old_path);
    }
  }
  ForgetRepairOutcome(index);
  // Must be set before the stabilisation check below, which judges the unit with its new lens.
  // That check can only turn the switch off; a lens that allows stabilisation does not turn it on.
  dual->SetDualRepairInfo(fresh);
  // The second lens's camera data can rule the stabilisation out; its switch then goes.
  if (!FileRepair::StabMayApply(dual)) dual->SetEnableStab(false);
  footage_set_.insert(fresh->GetFilePath());
  AddReportImport(fresh->GetRepairMeta(), kRoleSecondLens);
  ShowInputProblem(dual);
}

void FootageViewModel::dualFileEmpty(int index) {
  const auto dual = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(UnitOfPendingRow(index));
  if (!dual) return;
  ForgetRepairOutcome(index);
  const auto second = dual->GetDualRepairInfo();
  if (second) {
    const QString path = second->GetFilePath();
    const auto main = dual->GetRepairInfo();
    const bool same = main && main->GetFilePath() == path;
    if (CountUnrepairedUnitsWithFile(path) <= (same ? 2 : 1)) footage_set_.erase(path);
  }
  if (second && !second->GetReferFile().isEmpty()) {
    // Taking the second file out keeps the reference chosen for it: a new info with an empty file
    // path holds it until addDualFile passes it on to the next file.
    auto reference_only = std::make_shared<RepairFileInfo>();
    reference_only->SetReferFile(second->GetReferFile());
    dual->SetDualRepairInfo(reference_only);
  } else {
    // Null rather than an empty info, because IsReadyForRepair accepts a video not known as a
    // camera's recording with its main reference alone only when there is no second info at all.
    dual->SetDualRepairInfo(nullptr);
  }
  ShowInputProblem(dual);
}

void FootageViewModel::changeDualReferFile(int index, QString path) {
  const int source_row = SourceRowOfPending(index);
  const auto second = GetDualRepairFileInfo(source_row);
  const auto unit = repair_unit_list_->GetUnit(source_row);
  if (RefuseReference(index, path)) return;
  ForgetRepairOutcome(index);
  if (second) {
    SetReferFile(second, path);
    AddReportImport(second->GetRepairReferMeta(), kRoleSecondLensReference);
  } else if (auto dual = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(unit)) {
    // The reference may be chosen before the second lens's file, so an info without a file is made
    // to hold it. A unit that is not dual has no place for it and is left by the return below.
    auto reference_only = std::make_shared<RepairFileInfo>();
    reference_only->SetReferFile(path);
    dual->SetDualRepairInfo(reference_only);
  } else {
    return;
  }
  const auto main = unit ? unit->GetRepairInfo() : nullptr;
  // The first lens's reference is filled in only when it is empty, so one already chosen is not
  // replaced. This also ends the mutual calls with addReferFile.
  if (main && main->GetReferFile().isEmpty()) {
    const QString partner = PathUtil::GetMatchDualFilePath(path);
    if (!partner.isEmpty() && QFile::exists(partner)) addReferFile(index, partner);
  }
  ShowInputProblem(unit);
}

void FootageViewModel::removeDualReferFile(int index, QString path) {
  const auto second = GetDualRepairFileInfo(SourceRowOfPending(index));
  // With no second info there is nothing to clear, and none is created here, unlike in
  // changeDualReferFile.
  if (!second || second->GetReferFile() == path || RefuseReference(index, path)) return;
  ForgetRepairOutcome(index);
  SetReferFile(second, path);
  ShowInputProblem(UnitOfPendingRow(index));
}

void FootageViewModel::changedEnableStab(int index, bool enable) {
  const auto unit = UnitOfPendingRow(index);
  if (unit) unit->SetEnableStab(enable);
}

// A unit that is not dual is always ready. A dual one is ready with both references, even if the
// second lens's file is not there. With the main reference alone it is ready only if it is not a
// fisheye video and has no second info, so adding a second file without a reference makes it
// unready again.
bool FootageViewModel::IsReadyForRepair(const std::shared_ptr<BaseRepairUnit>& unit) {
  const auto dual = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(unit);
  if (!dual) return true;
  const auto main = dual->GetRepairInfo();
  const bool main_refer = main && !main->GetReferFile().isEmpty();
  const auto second = dual->GetDualRepairInfo();
  if (main_refer && second && !second->GetReferFile().isEmpty()) return true;
  return !GetIsFisheyeVideo(unit) && !second && main_refer;
}

int FootageViewModel::checkRepairNecessaryFile() {
  int ready = 0;
  for (int row = 0; row < un_success_proxy_->rowCount(); ++row) {
    const auto unit = UnitOfPendingRow(row);
    if (unit && IsReadyForRepair(unit)) ++ready;
  }
  return ready;
}

void FootageViewModel::openUnknownFilePopup() {
  if (settings_->GetNotRemindMissPopup()) emit openUnknownFileSignal();
}

// Storing true allows the questions after an import and openUnknownFilePopup;
// notRemindMissingFileEndPopup stores false and silences them.
void FootageViewModel::remindMissingFileEndPopup() { settings_->SetNotRemindMissPopup(true); }

void FootageViewModel::notRemindMissingFileEndPopup() { settings_->SetNotRemindMissPopup(false); }

}  // namespace repair
