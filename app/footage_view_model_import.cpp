// The footage model: importing and removing footage, the loading task and
// its callbacks, the imported-footage set and the covers.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app_constants.h"
#include "cover_service.h"
#include "file_analyzer/file_analyzer.h"
#include "file_repair/file_repair.h"
#include "footage_view_model.h"
#include "llog/llog.h"
#include "model/dual_file_video_repair_unit.h"
#include "model/global_settings.h"
#include "model/meta_data_helper.h"
#include "model/repair_unit_list.h"
#include "un_repair_success_proxy_model.h"
#include "repair_success_proxy_model.h"
#include "util/path_util.h"
#include "util/qt_log.h"

namespace repair {

namespace {

// The footage the window takes: an existing file that the analyser takes
// (.mp4, .cvnv, .mov and .lrv in any letter case).
bool IsSupportedFootage(const QString& path) {
  return FileAnalyzer::IsAcceptedVideoFile(path) && QFileInfo(path).isFile();
}

}  // namespace

// Splits the given paths into refused, repeated and fresh ones, reports each kind by signal, and
// hands only the fresh ones to a background LoadingTask. The units reach the list later, through
// LoadingCallBackFunction, so the list is unchanged when this returns.
void FootageViewModel::addUnits(QStringList given) {
  emit settings_->letMainWindowOnTop();
  // A file the window does not take (another type, one typed into the file
  // dialog, a folder, a file gone since it was chosen) is never dropped in
  // silence: the window says so, whatever else comes with it.
  QStringList paths;
  for (const QString& path : given) {
    if (IsSupportedFootage(path)) {
      paths.append(path);
    } else {
      LLOG(ERROR) << (QFileInfo(path).isFile() ? "file type not supported : " : "no such file : ") << path;
    }
  }
  // One signal covers the whole call, however many files were refused; the log lines above name
  // each of them.
  if (paths.size() != given.size()) emit openUnSuppourTypeEndPopupSignal();
  QStringList fresh = paths;
  int repeated = 0;
  // Walking from the back keeps the lower indexes of fresh equal to those of paths while entries
  // are taken out. With A, B, C given and A and C already in footage_set_, i=2 removes C, i=0
  // removes A, B is left and repeated is 2.
  for (int i = paths.size() - 1; i >= 0; --i) {
    if (footage_set_.count(paths[i])) {
      fresh.removeAt(i);
      ++repeated;
    }
  }
  emit repeatUnitCount(repeated);
  if (!fresh.isEmpty()) {
    auto batch = std::make_shared<LoadingBatch>();
    // The link to the previous batch has to be stored before batch_ is replaced, since
    // stopLoadingUnits finds older imports only through this chain. The link does not own the
    // batch: it lives on in the closure of its own task.
    batch->earlier = batch_;
    batch_ = batch;
    SetLoadingProgress(0);
    SetLoadingTotal(fresh.size());
    emit openLoadingProgressPopupSignal();
    // One loading task at a time, without blocking the window: the new one
    // starts its files when the earlier one has ended.
    loading_task_ = std::async(std::launch::async,
                               [this, fresh, batch = batch_, earlier = std::move(loading_task_)]() mutable {
                                 // Assigning over a running std::async future would wait for its
                                 // task on this thread. Moving the old future into the new closure
                                 // first leaves loading_task_ empty, so the wait happens on the
                                 // worker instead. On the first import there is no earlier task
                                 // and valid() is false.
                                 if (earlier.valid()) {
                                   earlier.wait();
                                   // Its task, paths and flag are no longer needed.
                                   earlier = std::future<void>();
                                 }
                                 LoadingTask(fresh, batch);
                               });
  }
  emit settings_->cancelMainWindowOnTop();
}

// Runs on the worker thread. It takes the paths by value because it removes partners from the list
// as it groups them, and it touches the model only through queued calls and signals.
void FootageViewModel::LoadingTask(QStringList paths, const std::shared_ptr<LoadingBatch>& batch) {
  std::vector<std::shared_ptr<BaseRepairUnit>> units;
  auto finish = [this, &units]() {
    // The inner lambda copies the vector, because the queued call runs when this task and its
    // local units may be gone. The copied shared pointers keep the units alive until then.
    QMetaObject::invokeMethod(this, [this, units]() { LoadingCallBackFunction(units); },
                              Qt::QueuedConnection);
    // Emitted after the units are posted, so a receiver on the model's thread with Qt's default
    // connection gets it once LoadingCallBackFunction has run. It comes even when no unit was
    // made.
    emit loadingFinish();
  };
  for (int i = 0; i < paths.size(); ++i) {
    QStringList group{paths[i]};
    const QString partner = PathUtil::GetMatchDualFilePath(paths[i]);
    if (!partner.isEmpty()) {
      // A partner in the same import joins this group and leaves the list, so it is not loaded
      // twice. With A, B, C where A and B match, i=0 loads A with B, the list becomes A, C, and
      // i=1 takes C. The total stays 3, as B was already counted.
      const int at = paths.indexOf(partner);
      if (at >= 0) {
        group.append(partner);
        paths.removeAt(at);
      } else if (QFile::exists(partner)) {
        group.append(partner);
        // The partner found beside the dropped file is one more file to load.
        QMetaObject::invokeMethod(this, [this]() { SetLoadingTotal(loading_total_ + 1); },
                                  Qt::QueuedConnection);
      }
    }
    // Every unit of the group is kept: two lens files that each pass the
    // single-file rule become two units, and neither may be dropped silently.
    bool yielded = false;
    for (const auto& unit : file_analyzer_->CreateRepairUnits(group)) {
      if (!unit) continue;
      // Qt lets an object be moved only from the thread it lives in, so the units built here must
      // be moved by this worker before the model's thread gets them.
      unit->MoveAllToThread(QCoreApplication::instance()->thread());
      units.push_back(unit);
      yielded = true;
    }
    // A stop ends the loop but does not discard the import: units built so far still reach the
    // list through finish().
    if (yielded && (!batch->keep_going || shutting_down_)) break;
  }
  finish();
}

// Lowers the flags and returns without waiting. LoadingTask looks at its flag between groups, so
// the group in hand is finished first. The walk ends at the first batch that is gone; nothing
// older can still run, because each task starts its files after the one before it has ended.
void FootageViewModel::stopLoadingUnits() {
  // An import still running ahead of the current one stops too.
  for (auto batch = batch_; batch; batch = batch->earlier.lock()) batch->keep_going = false;
}

// The counter goes up before the text is made, so the first of three files shows as "a.mp4[1/3]".
void FootageViewModel::onLoadingComplete(QString path) {
  loading_progress_ += 1;
  emit loadingProgressChanged(loading_progress_);
  SetLoadingInfo(path + "[" + QString::number(loading_progress_) + "/" + QString::number(loading_total_) + "]");
}

// Runs on the model's thread, queued by LoadingTask, with all units of one import together; that
// is what lets it ask a single question at the end.
void FootageViewModel::LoadingCallBackFunction(const std::vector<std::shared_ptr<BaseRepairUnit>>& units) {
  if (units.empty()) return;
  bool unrecognised = false;
  bool lone_lens = false;
  for (const auto& unit : units) {
    // Stays false for units of other types, so their switch is set to off whatever the default
    // setting says.
    bool stab = false;
    if (unit->GetType() == BaseRepairUnit::Type::DualFileVideo) {
      // The switch is not offered where the footage's own camera data rules
      // its stabilisation out, nor for a file that cannot serve a repair.
      stab = settings_->GetEnableStabDefault() && FileRepair::StabMayApply(unit) &&
             !IsRepairFileUnusable(static_cast<int>(unit->GetRepairError()));
      unrecognised = unrecognised || IsUnrecognisedVideo(unit);
      lone_lens = lone_lens || IsLoneLens(unit);
    }
    unit->SetEnableStab(stab);
    report_->toolButton(button::kAdd);
    // The paths enter footage_set_ only when AddUnit returns true; otherwise addUnits will not
    // count these files as repeated because of this unit.
    if (repair_unit_list_->AddUnit(unit, -1)) AddFootageRepeat(unit);
    if (settings_->GetEnableThumbnail()) {
      AddRepairThumbTask(unit);
    } else {
      LLOG(INFO) << "Thumbnail service shutdown";
    }
  }
  // One question per import: what a video not known as a camera recording
  // is comes before the other lens of a camera's recording.
  if (!settings_->GetNotRemindMissPopup()) return;
  if (unrecognised) {
    emit openUnknownFileSignal();
  } else if (lone_lens) {
    emit openLoneLensPopupSignal();
  }
}

// This and IsLoneLens exclude each other through GetIsFisheyeVideo, and both are false for a file
// that cannot serve a repair, so such a file raises no question.
bool FootageViewModel::IsUnrecognisedVideo(const std::shared_ptr<BaseRepairUnit>& unit) {
  return unit && unit->GetType() == BaseRepairUnit::Type::DualFileVideo && !GetIsFisheyeVideo(unit) &&
         !IsRepairFileUnusable(static_cast<int>(unit->GetRepairError()));
}

bool FootageViewModel::IsLoneLens(const std::shared_ptr<BaseRepairUnit>& unit) {
  const auto dual = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(unit);
  if (!dual || !GetIsFisheyeVideo(unit) || IsRepairFileUnusable(static_cast<int>(unit->GetRepairError())))
    return false;
  const auto second = dual->GetDualRepairInfo();
  // A second info may exist without a file: dualFileEmpty and changeDualReferFile create one that
  // carries only a reference. A null check alone would miss that case.
  return !second || second->GetFileName().isEmpty();
}

void FootageViewModel::AddFootageRepeat(const std::shared_ptr<BaseRepairUnit>& unit) {
  if (!unit) {
    LLOG(ERROR) << "unit is null";
    return;
  }
  for (const auto& info : unit->GetRepairFileInfos()) {
    if (info) footage_set_.insert(info->GetFilePath());
  }
}

// Call this after the unit has left the list or has become RepairSuccess; before that the unit
// counts itself and its paths stay. If two rows hold the same file, removing one leaves a count of
// 1 and the path is kept; removing the other gives 0 and it is erased.
void FootageViewModel::RemoveFootageSet(const std::shared_ptr<BaseRepairUnit>& unit) {
  if (!unit) {
    LLOG(ERROR) << "unit is null";
    return;
  }
  for (const auto& info : unit->GetRepairFileInfos()) {
    if (info && CountUnrepairedUnitsWithFile(info->GetFilePath()) < 1) footage_set_.erase(info->GetFilePath());
  }
}

int FootageViewModel::CountUnrepairedUnitsWithFile(const QString& path) const {
  int count = 0;
  const auto units = repair_unit_list_->Units();
  for (const auto& unit : units) {
    if (!unit || unit->GetStatus() == BaseRepairUnit::Status::RepairSuccess) continue;
    for (const auto& info : unit->GetRepairFileInfos()) {
      // Counts file infos, not units, so a row that holds the same file twice adds 2.
      if (info && info->GetFilePath() == path) ++count;
    }
  }
  return count;
}

QString FootageViewModel::GetThumbnailDir(const QString& thumbnail_id) {
  // The returned folder has no slash at its end, which is why the file names passed to
  // MakeCoverTask begin with one.
  const QString dir = ThumbnailBaseDir() + "/" + thumbnail_id;
  if (!QDir(dir).exists()) QDir().mkpath(dir);
  return dir;
}

std::shared_ptr<CoverTask> FootageViewModel::MakeCoverTask(const std::shared_ptr<BaseRepairUnit>& unit,
                                                           const char* file_name) {
  const auto info = unit->GetRepairInfo();
  if (!info) return nullptr;
  auto task = std::make_shared<CoverTask>();
  const QString id = info->GetThumbnailId();
  task->output_path = PathUtil::ToStdString(GetThumbnailDir(id) + file_name);
  task->thumbnail_id = id;
  return task;
}

// Type 1 is used for the cover made at import and 2 for the one made after a repair. Without a
// cover service the task is simply let go.
void FootageViewModel::QueueCoverTask(const std::shared_ptr<CoverTask>& task,
                                      const std::shared_ptr<BaseRepairUnit>& unit, int type) {
  task->unit = unit;
  task->width = 720;
  task->height = 720;
  task->type = type;
  if (cover_service_) cover_service_->AddTask(task);
}

void FootageViewModel::AddRepairThumbTask(const std::shared_ptr<BaseRepairUnit>& unit) {
  if (!unit) {
    LLOG(ERROR) << "unit is null";
    return;
  }
  const auto task = MakeCoverTask(unit, "/simple_cover.jpg");
  if (!task) return;
  const auto meta = unit->GetRepairInfo()->GetRepairMeta();
  // Only metadata that exists and reports itself invalid stops the cover; a unit without metadata
  // still gets its task.
  if (meta && !meta->IsValid()) {
    LLOG(ERROR) << "asset is invalid";
    return;
  }
  QueueCoverTask(task, unit, 1);
}

void FootageViewModel::AddRepairFinishThumbTask(const std::shared_ptr<BaseRepairUnit>& unit) {
  if (!unit) {
    LLOG(ERROR) << "unit is null";
    return;
  }
  // Both covers lie in the folder of the same thumbnail id, so the different file name keeps this
  // one from replacing the import cover.
  if (const auto task = MakeCoverTask(unit, "/simple_repair_cover.jpg")) QueueCoverTask(task, unit, 2);
}

void FootageViewModel::SetRepairFinishMeta(const std::shared_ptr<BaseRepairUnit>& unit) {
  if (!unit) {
    LLOG(ERROR) << "unit is null";
    return;
  }
  // Without an exported result each file info has its own output and gets its own metadata; an
  // exported result is one file, described on the unit itself.
  if (!unit->GetResultExported()) {
    for (const auto& info : unit->GetRepairFileInfos()) {
      if (info) info->SetRepairFinishMeta(MetaDataHelper::CreateMetaData(info->GetOutputFile()));
    }
  } else {
    unit->SetRepairFinishstableMeta(MetaDataHelper::CreateMetaData(unit->GetOutputFile()));
  }
}

void FootageViewModel::removeUnRepairSuccessUnit(int index) {
  report_->toolButton(button::kDelete);
  // Must come while the row still exists, because closeRepair finds the unit by its row. It takes
  // a waiting unit out of the queue or tells a running job to stop.
  closeRepair(index);
  const int source_row = SourceRowOfPending(index);
  const auto unit = repair_unit_list_->GetUnit(source_row);
  if (!unit) return;
  RemoveReportImport(false, unit);
  report_->toolButton(button::kDelete);
  repair_unit_list_->RemoveUnit(source_row);
  RemoveFootageSet(unit);
}

void FootageViewModel::removeAllUnRepairSuccessUnits() {
  report_->toolButton(button::kDeleteAll);
  // Row 0 is taken each time because a removal moves the next row up. The break on a missing unit
  // matters: the row count would not fall and the loop would not end.
  while (un_success_proxy_->rowCount() > 0) {
    closeRepair(0);
    const int source_row = SourceRowOfPending(0);
    const auto unit = repair_unit_list_->GetUnit(source_row);
    if (!unit) break;
    RemoveReportImport(true, unit);
    report_->toolButton(button::kDelete);
    repair_unit_list_->RemoveUnit(source_row);
    RemoveFootageSet(unit);
  }
}

void FootageViewModel::removeRepairSuccessUnit(int index) {
  report_->toolButton(button::kDelete);
  const int source_row = SourceRowOfRepaired(index);
  const auto unit = repair_unit_list_->GetUnit(source_row);
  if (!unit) return;
  auto remove_file = [](const QString& path) {
    if (!path.isEmpty() && QFile::exists(path)) QFile::remove(path);
  };
  // The repaired output is deleted from disk along with the row; the damaged source files are left
  // alone.
  remove_file(unit->GetOutputFile());
  if (!unit->GetResultExported() && unit->GetType() == BaseRepairUnit::Type::DualFileVideo) {
    for (const auto& info : unit->GetRepairFileInfos()) {
      if (info) remove_file(info->GetOutputFile());
    }
  }
  RemoveReportImport(false, unit);
  report_->toolButton(button::kDelete);
  // footage_set_ needs no update here, since OnRepairFinished already called RemoveFootageSet when
  // the repair succeeded.
  repair_unit_list_->RemoveUnit(source_row);
}

// Clears the rows only; unlike removeRepairSuccessUnit, this loop deletes no output file itself.
void FootageViewModel::removeAllRepairSuccessUnits() {
  report_->toolButton(button::kDeleteAll);
  while (success_proxy_->rowCount() > 0) {
    const int source_row = SourceRowOfRepaired(0);
    const auto unit = repair_unit_list_->GetUnit(source_row);
    if (!unit) break;
    RemoveReportImport(true, unit);
    report_->toolButton(button::kDelete);
    repair_unit_list_->RemoveUnit(source_row);
  }
}

}  // namespace repair
