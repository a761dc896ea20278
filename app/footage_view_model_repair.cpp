// The footage model: starting, queueing and cancelling repairs within the
// concurrency limit, and taking their results into the units.
#include <QDateTime>

#include "app_constants.h"
#include "file_analyzer/file_analyzer.h"
#include "file_repair/file_repair.h"
#include "file_repair_debug_info.h"
#include "footage_view_model.h"
#include "llog/llog.h"
#include "model/dual_file_video_repair_unit.h"
#include "model/global_settings.h"
#include "model/repair_unit_list.h"
#include "un_repair_success_proxy_model.h"
#include "data_report/report_media.h"

namespace repair {

bool FootageViewModel::IsHeavy(const std::shared_ptr<BaseRepairUnit>& unit) const {
  return unit->GetEnableStab() && (FileRepair::IsPanoRenderUnit(unit) || FileRepair::CanRepairStab(unit));
}

bool FootageViewModel::CanStartRepair(const std::shared_ptr<BaseRepairUnit>& unit) const {
  if (repairing_num_ >= settings_->GetConcurrencyCount()) return false;
  if (!IsHeavy(unit)) return true;
  for (const auto& other : repair_unit_list_->Units()) {
    if (other && other->GetStatus() == BaseRepairUnit::Status::Repairing && IsHeavy(other)) return false;
  }
  return true;
}

void FootageViewModel::StartRepair(const std::shared_ptr<BaseRepairUnit>& unit) {
  RepairReportImport(is_start_all_, unit);
  if (unit->GetStatus() == BaseRepairUnit::Status::Repairing) return;
  if (!can_start_now_ || !CanStartRepair(unit)) {
    unit->SetStatus(BaseRepairUnit::Status::WaitRepair);
    wait_repair_units_.push_back(unit);
    can_start_now_ = false;
    return;
  }
  can_start_now_ = true;
  auto* job = new FileRepair();
  const QPointer<FileRepair> guarded(job);
  repair_jobs_.erase(std::remove(repair_jobs_.begin(), repair_jobs_.end(), nullptr), repair_jobs_.end());
  repair_jobs_.push_back(guarded);

  BaseRepairUnit* raw = unit.get();
  connect(raw, &BaseRepairUnit::stopRepairThread, job, &FileRepair::StopRepair);
  // A job that fails before it starts its task (no file, no reference)
  // reports on this thread, inside Repair below: the unit has its error and
  // its status before this call returns. A running job reports from its task,
  // queued, the error ahead of the finish.
  connect(job, &FileRepair::repairError, raw, [raw](RepairError error) { raw->SetRepairError(error); });
  // The card keeps the last figure reported before a cancel: reports that
  // were on their way when it came move the bar no more.
  connect(job, &FileRepair::repairProcess, raw, [raw, guarded](int progress) {
    if (guarded && !guarded->IsStopped()) raw->SetRepairProgress(progress);
  });
  // Each step's own progress tells which step runs.
  using Step = BaseRepairUnit::RepairStep;
  connect(job, &FileRepair::mp4ProgressChanged, raw, [raw] { raw->SetRepairStep(Step::Rebuild); });
  connect(job, &FileRepair::exportProgressChanged, raw, [raw] { raw->SetRepairStep(Step::Export); });
  connect(job, &FileRepair::stabProgressChanged, raw, [raw] { raw->SetRepairStep(Step::Stabilise); });
  connect(job, &FileRepair::repairFinished, this,
          [this, unit, guarded](bool result) { OnRepairFinished(unit, guarded, result); });
  connect(job, &FileRepair::repairFinished, job, &QObject::deleteLater, Qt::QueuedConnection);

  if (settings_->GetDebugMode()) {
    const auto found = debug_infos_.find(raw);
    if (found != debug_infos_.end() && found->second) found->second->SetFileRepair(job);
  }
  unit->SetRepairProgress(0);
  unit->SetRepairStep(BaseRepairUnit::RepairStep::Rebuild);
  unit->SetStatus(BaseRepairUnit::Status::Repairing);
  // Counted before it runs: a job that fails at once is taken off again by
  // its finish inside Repair, whose walk of the queue then sees every job
  // that runs and starts no more than the limit.
  SetRepairingNum(repairing_num_ + 1);
  job->Repair(unit, static_cast<int>(settings_->GetImageAcceleration()));
}

void FootageViewModel::startRepair(int index) {
  report_->toolButton(button::kRepair);
  const auto unit = UnitOfPendingRow(index);
  if (!unit) return;
  if (!is_start_all_) can_start_now_ = true;
  StartRepair(unit);
}

void FootageViewModel::startAllRepair() {
  report_->toolButton(button::kRepairAll);
  can_start_now_ = true;
  for (int i = 0; i < un_success_proxy_->rowCount(); ++i) {
    is_start_all_ = true;
    report_->toolButton(button::kRepair);
    const auto unit = UnitOfPendingRow(i);
    if (unit) StartRepair(unit);
  }
  is_start_all_ = false;
  can_start_now_ = true;
}

void FootageViewModel::closeRepair(int index) {
  report_->toolButton(button::kCancelRepair);
  const auto unit = UnitOfPendingRow(index);
  if (!unit) return;
  if (unit->GetStatus() == BaseRepairUnit::Status::WaitRepair) {
    unit->SetStatus(BaseRepairUnit::Status::UnRepair);
    const auto found = std::find(wait_repair_units_.begin(), wait_repair_units_.end(), unit);
    if (found != wait_repair_units_.end()) wait_repair_units_.erase(found);
  } else {
    emit unit->stopRepairThread();
  }
}

void FootageViewModel::openCloseAllRepairPopup() {
  queue_held_ = true;
  emit openCloseAllRepairPopupSignal();
}

void FootageViewModel::keepRepairing() {
  queue_held_ = false;
  StartWaitingUnits();
}

void FootageViewModel::closeRepairAll() {
  report_->toolButton(button::kCancelRepairAll);
  queue_held_ = false;
  for (int index = 0; index < un_success_proxy_->rowCount(); ++index) {
    const auto unit = UnitOfPendingRow(index);
    if (!unit) continue;
    if (unit->GetStatus() == BaseRepairUnit::Status::Repairing) {
      closeRepair(index);
    } else if (unit->GetStatus() == BaseRepairUnit::Status::WaitRepair) {
      unit->SetStatus(BaseRepairUnit::Status::UnRepair);
    }
  }
  wait_repair_units_.clear();
}

void FootageViewModel::OnRepairFinished(const std::shared_ptr<BaseRepairUnit>& unit, FileRepair* job,
                                        bool result) {
  const QPointer<FileRepair> guarded(job);
  // A repair that could not start (a missing or unusable input, a video that
  // is not damaged) fails as any other; its card names the reason without
  // saying that a repair failed.
  unit->SetStatus(result ? BaseRepairUnit::Status::RepairSuccess : BaseRepairUnit::Status::RepairFailed);
  unit->SetRepairStep(BaseRepairUnit::RepairStep::None);
  SetRepairingNum(std::max(0, repairing_num_ - 1));

  RepairedInfo info;
  info.repair_status = result;
  info.reason_string = GetRepairErrorType(static_cast<int>(unit->GetRepairError())).toStdString();
  if (guarded) {
    info.repair_duration_mp4 = FixedTwo(guarded->GetMp4Duration());
    info.repair_duration_export = FixedTwo(guarded->GetExportDuration());
    info.repair_duration_stable = FixedTwo(guarded->GetStabDuration());
    info.repair_duration_total = FixedTwo(guarded->GetTotalDuration());
  }

  if (result) {
    SetRepairFinishMeta(unit);
    RemoveFootageSet(unit);
    file_analyzer_->AnalyzeRepairedOutput(unit);
    if (settings_->GetEnableThumbnail()) {
      AddRepairFinishThumbTask(unit);
    } else {
      LLOG(INFO) << "Thumbnail service shutdown";
    }
    unit->SetRepairCompleteTime(QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss"));
  }
  StartWaitingUnits();
  RepairFinishReport(info, unit);
}

int FootageViewModel::missingFileRow(int index) {
  enum RowKind { kNone = -1, kReference = 0, kSecondLensFile = 1, kSecondLensReference = 2 };
  const auto dual = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(UnitOfPendingRow(index));
  if (!dual) return kNone;
  const auto main = dual->GetRepairInfo();
  if (!main || main->GetReferFile().isEmpty()) return kReference;
  const auto second = dual->GetDualRepairInfo();
  const bool second_file = second && !second->GetFilePath().isEmpty();
  const bool second_reference = second && !second->GetReferFile().isEmpty();
  // A camera's recording needs its other lens; a video not known as one
  // needs it once a reference was chosen for it.
  if (!second_file && (GetIsFisheyeVideo(dual) || second_reference)) return kSecondLensFile;
  if (second_file && !second_reference) return kSecondLensReference;
  return kNone;
}

int FootageViewModel::firstRowLackingFiles() {
  for (int row = 0; row < un_success_proxy_->rowCount(); ++row) {
    const auto unit = UnitOfPendingRow(row);
    if (unit && !IsReadyForRepair(unit) && missingFileRow(row) >= 0) return row;
  }
  return -1;
}

bool FootageViewModel::checkRepairFileUnusable(int error_index) { return IsRepairFileUnusable(error_index); }

bool FootageViewModel::checkRepairNotStarted(int error_index) { return IsRepairNotStarted(error_index); }

void FootageViewModel::StartWaitingUnits() {
  if (queue_held_) return;
  bool started = false;
  while (!wait_repair_units_.empty()) {
    const auto unit = wait_repair_units_.front();
    // Entries whose unit no longer waits (a repeated entry of a unit that has
    // started since, or was cancelled) are dropped, not started again; the
    // start the entry stood for is reported all the same.
    if (!unit || unit->GetStatus() != BaseRepairUnit::Status::WaitRepair) {
      wait_repair_units_.erase(wait_repair_units_.begin());
      if (unit) RepairReportImport(is_start_all_, unit);
      continue;
    }
    if (!CanStartRepair(unit)) break;
    // The unit leaves the queue before it starts, so nothing that happens while
    // it starts can meet it in the queue again.
    wait_repair_units_.erase(wait_repair_units_.begin());
    if (!started) can_start_now_ = true;
    StartRepair(unit);
    started = true;
  }
}

}  // namespace repair
