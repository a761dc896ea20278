// The footage model: saving repaired units, their default names, cancelling
// and the folder check.
#include <QFile>
#include <QFileInfo>
#include <QRegExp>
#include <set>

#include "app_constants.h"
#include "footage_view_model.h"
#include "llog/llog.h"
#include "model/dual_file_video_repair_unit.h"
#include "model/repair_unit_list.h"
#include "repair_success_proxy_model.h"
#include "save_file/save_file.h"
#include "util/path_util.h"

namespace repair {
namespace {

// Matches names such as VID_11111111_222222_00_333.mp4, in upper or lower case. The pattern is
// built on the first call and reused.
const QRegExp& CameraNamePattern() {
  static const QRegExp pattern("(VID|FORGE_VID)_\\d{8}_\\d{6}_(00|10)_\\d{3}\\.(mp4|cvnv)", Qt::CaseInsensitive);
  return pattern;
}

// The whole name must match, so a camera name with an added " (1)" or "-repaired" no longer counts
// as one.
bool IsCameraName(const QString& name) { return CameraNamePattern().exactMatch(name); }

// Only the last dot starts the extension: "a.b.mp4" with "-repaired" becomes "a.b-repaired.mp4". A
// name without a dot gets the text at its end.
QString InsertBeforeExtension(const QString& name, const QString& text) {
  const int dot = name.lastIndexOf('.');
  return dot < 0 ? name + text : name.left(dot) + text + name.mid(dot);
}

// What a save of the unit copies: one file, or the two lens files with their lens codes.
struct SavePlan {
  // False means the unit is of a kind with nothing to copy. True does not promise a path: first
  // can still be empty when the repaired file is missing.
  bool has_files = false;
  bool two_files = false;
  QString first;
  QString second;
  // Set only for two files whose partner has a camera name; otherwise it stays empty.
  QString lens_codes;
};

// Decides what a save copies. StartSave and SaveDestinations both rely on it, so the files written
// and the destinations recorded follow the same decision.
SavePlan PlanSave(const std::shared_ptr<BaseRepairUnit>& unit) {
  SavePlan plan;
  // This comes before the checks on the type, because an exported result is one file even when the
  // unit has two inputs.
  if (unit->GetResultExported()) {
    plan.has_files = true;
    plan.first = unit->GetOutputFile();
    return plan;
  }
  if (unit->GetType() == BaseRepairUnit::Type::SingleFileVideo) {
    const auto main = unit->GetRepairInfo();
    plan.has_files = true;
    plan.first = main ? main->GetOutputFile() : QString();
    return plan;
  }
  const auto dual = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(unit);
  if (!dual) return plan;
  plan.has_files = true;
  const auto main = dual->GetRepairInfo();
  const auto partner = dual->GetDualRepairInfo();
  const QString m = main ? main->GetOutputFile() : QString();
  const QString p = partner ? partner->GetOutputFile() : QString();
  // With only one lens output present, the save falls back to a single file. If both are empty,
  // first is empty too.
  if (!partner || p.isEmpty()) {
    plan.first = m;
  } else if (m.isEmpty()) {
    plan.first = p;
  } else {
    plan.two_files = true;
    plan.first = m;
    plan.second = p;
    const QString partner_name = partner->GetFileName();
    // A camera name carries either _00_ or _10_, so the partner's name alone decides: _00_ gives
    // "1000" and _10_ gives "0010".
    if (IsCameraName(partner_name)) plan.lens_codes = partner_name.contains("_00_") ? "1000" : "0010";
  }
  return plan;
}

// The files of a card's good saves that are still on disk.
QStringList FilesOnDisk(const QStringList& files) {
  QStringList present;
  for (const QString& file : files) {
    if (QFileInfo(file).isFile()) present.append(file);
  }
  return present;
}

}  // namespace

// Counts repaired units with no saved file left on disk. A unit whose saved files were all deleted
// counts again, one with at least one file left does not, and a running save is passed over.
int FootageViewModel::CountUnsavedResults() const {
  int unsaved = 0;
  for (int i = 0; i < success_proxy_->rowCount(); ++i) {
    const auto unit = UnitOfRepairedRow(i);
    if (!unit || unit->GetSaveStatus() == BaseRepairUnit::SaveStatus::Saving) continue;
    if (FilesOnDisk(unit->GetSavedFiles()).isEmpty()) ++unsaved;
  }
  return unsaved;
}

// Walks the rows of this model itself, not those of the success proxy, and reads the status
// through the item role.
bool FootageViewModel::isSaving() {
  for (int row = 0; row < rowCount(); ++row) {
    if (item(row)->data(kSaveStatusRole).toInt() == static_cast<int>(BaseRepairUnit::SaveStatus::Saving))
      return true;
  }
  return false;
}

// The index is a row of the repaired list, as UnitOfRepairedRow expects; a row without a unit is
// ignored.
void FootageViewModel::saveRes(int index, QString output_dir) {
  const auto unit = UnitOfRepairedRow(index);
  if (!unit) return;
  StartSave(unit, output_dir);
}

// Starts one save job and wires its signals to the unit. The unit's state then follows the job:
// progress and errors while it runs, and files, reason and status when it ends.
void FootageViewModel::StartSave(const std::shared_ptr<BaseRepairUnit>& unit, const QString& destination) {
  // The report reads is_save_all_, so saveAll has to set the flag before it gets here.
  SaveReportImport(is_save_all_, unit);
  const SavePlan plan = PlanSave(unit);
  if (!plan.has_files) {
    // A kind of unit that has no repaired file to copy fails at once instead of saving forever.
    unit->SetSaveError(SaveError::SourceFileExistError);
    unit->SetSaveStatus(BaseRepairUnit::SaveStatus::SaveFailed);
    return;
  }
  auto* job = new SaveFile();
  // Null entries are dropped first, so they do not pile up in the list from save to save.
  save_jobs_.erase(std::remove(save_jobs_.begin(), save_jobs_.end(), nullptr), save_jobs_.end());
  save_jobs_.push_back(job);
  // The finish handler reads the job through this guard; if the job is already gone, it reports an
  // empty reason and a duration of 0.00.
  const QPointer<SaveFile> guarded(job);
  // Using the unit as the receiver ends these connections when it is destroyed. The finish handler
  // captures the shared pointer instead, which keeps the unit alive until that connection goes.
  BaseRepairUnit* raw = unit.get();
  connect(raw, &BaseRepairUnit::stopSaveThread, job, &SaveFile::Stop);
  connect(job, &SaveFile::saveProcess, raw, [raw](int progress) { raw->SetSaveProgress(progress); });
  // Worked out now and captured, so the finish handler records the paths this save was given even
  // if the unit changes meanwhile.
  const QStringList destinations = SaveDestinations(unit, destination);
  connect(job, &SaveFile::saveFinished, this, [this, unit, guarded, destinations](bool result) {
    // A failed or cancelled attempt leaves what earlier saves put on disk.
    QStringList saved = FilesOnDisk(unit->GetSavedFiles());
    if (result) {
      for (const QString& file : destinations) {
        // Saving again to the same path must not list the file twice.
        if (!saved.contains(file)) saved.append(file);
      }
    }
    unit->SetSavedFiles(saved);
    unit->SetSaveFailureReason(guarded ? guarded->GetFailureReason() : QString());
    unit->SetSaveStatus(result ? BaseRepairUnit::SaveStatus::SaveSuccess : BaseRepairUnit::SaveStatus::SaveFailed);
    SetSavingNum(std::max(0, saving_num_ - 1));
    const QString duration = QString::number(guarded ? guarded->GetSaveDuration() : 0.0, 'f', 2);
    SaveFinishReport(result, static_cast<int>(unit->GetSaveError()), duration, unit);
  });
  // The finish report reads the unit's error, so an error shows up there only if it arrives before
  // saveFinished.
  connect(job, &SaveFile::saveError, raw, [raw](SaveError error) { raw->SetSaveError(error); });
  // The job has no parent and is deleted here, once control is back in the event loop, so the
  // handlers of saveFinished can still use it.
  connect(job, &SaveFile::saveFinished, job, &QObject::deleteLater);

  // Progress and status are set before the job starts, so they cannot overwrite what the job
  // reports.
  unit->SetSaveProgress(0);
  unit->SetSaveStatus(BaseRepairUnit::SaveStatus::Saving);
  if (plan.two_files) {
    job->SaveFileMethod(plan.first, plan.second, destination, plan.lens_codes);
  } else {
    job->SaveFileMethod(plan.first, destination);
  }
  SetSavingNum(saving_num_ + 1);
}

// Lists the paths a save to this destination writes: the destination itself for one file, or the
// names SaveFile derives from it for two.
QStringList FootageViewModel::SaveDestinations(const std::shared_ptr<BaseRepairUnit>& unit,
                                               const QString& destination) const {
  const SavePlan plan = PlanSave(unit);
  if (plan.two_files) return SaveFile::DualDestinations(destination, plan.lens_codes);
  return QStringList{destination};
}

void FootageViewModel::saveAll(QString output_folder) {
  report_->toolButton(button::kSaveAll);
  // Destinations handed out in this pass: no two units may write one file, and
  // no file of another is replaced without asking; a clash takes the next free
  // numbered name instead. A unit's own earlier save there is saved again in
  // its place, not copied a second time.
  std::set<QString> claimed;
  for (int i = 0; i < success_proxy_->rowCount(); ++i) {
    const auto unit = UnitOfRepairedRow(i);
    if (!unit || unit->GetSaveStatus() == BaseRepairUnit::SaveStatus::Saving) continue;
    QStringList own;
    // Absolute paths are used here and in the check below, so that the same file compares equal
    // however its path was given.
    for (const QString& file : FilesOnDisk(unit->GetSavedFiles())) own.append(QFileInfo(file).absoluteFilePath());
    auto is_free = [&claimed, &own](const QStringList& files) {
      for (const QString& file : files) {
        const QString absolute = QFileInfo(file).absoluteFilePath();
        // A path claimed in this pass is refused even if it is the unit's own; a file on disk is
        // refused only if the unit did not save it earlier.
        if (claimed.count(absolute) || (QFileInfo::exists(absolute) && !own.contains(absolute))) return false;
      }
      return true;
    };
    is_save_all_ = true;
    const auto main = unit->GetRepairInfo();
    const QString name = saveDefaultName(i, main ? main->GetFileName() : QString());
    QString destination = output_folder + "/" + name;
    // Tries "clip-repaired.mp4", then "clip-repaired (1).mp4" and so on up to 9999. The test
    // covers the real destinations, so for two lens files both must be free.
    for (int n = 1; !is_free(SaveDestinations(unit, destination)) && n < 10000; ++n)
      destination = output_folder + "/" + InsertBeforeExtension(name, QString(" (%1)").arg(n));
    // Claimed before the save starts, because the file may not be on disk yet when the next unit
    // looks for a name.
    for (const QString& file : SaveDestinations(unit, destination)) claimed.insert(QFileInfo(file).absoluteFilePath());
    saveRes(i, destination);
  }
  is_save_all_ = false;
}

// Builds the suggested name from the input name in three steps: extension, lens code, suffix. An
// exported dual unit turns VID_11111111_222222_00_333.cvnv into
// VID_11111111_222222_333-repaired.mp4, while a result that was not exported only gains the
// suffix.
QString FootageViewModel::saveDefaultName(int index, QString output) {
  const auto unit = UnitOfRepairedRow(index);
  if (!unit) return output;
  // A result rendered anew (an export, a stabilised lens picture) is one
  // MP4; the rebuilt files keep the input's form.
  const bool keep = !unit->GetResultExported();
  QString name = output;
  if (!keep) {
    const int dot = name.lastIndexOf('.');
    name = (dot < 0 ? name : name.left(dot)) + ".mp4";
  }
  // The exported picture of a dual unit no longer belongs to one lens, so the lens code is
  // dropped. The suffix must come after this test, since a name with it would not match the camera
  // pattern.
  if (unit->GetType() == BaseRepairUnit::Type::DualFileVideo && !keep && IsCameraName(name)) {
    if (name.contains("_00_")) {
      name.replace("_00_", "_");
    } else {
      name.replace("_10_", "_");
    }
  }
  return InsertBeforeExtension(name, "-repaired");
}

// Reports the button once, then one cancel for each unit still saving. The jobs stop through the
// signal that StartSave connected.
void FootageViewModel::closeSaveAll() {
  report_->toolButton(button::kCancelSaveAll);
  for (int i = 0; i < success_proxy_->rowCount(); ++i) {
    const auto unit = UnitOfRepairedRow(i);
    if (unit && unit->GetSaveStatus() == BaseRepairUnit::SaveStatus::Saving) {
      report_->toolButton(button::kCancelSave);
      emit unit->stopSaveThread();
    }
  }
}

void FootageViewModel::closeSaveRes(int index) {
  report_->toolButton(button::kCancelSave);
  const auto unit = UnitOfRepairedRow(index);
  if (unit) emit unit->stopSaveThread();
}

// On failure the units of the repaired list are marked as failed, with the folder path as their
// reason, so the rows themselves show why nothing was saved.
bool FootageViewModel::checkWriteAuthority(QString file_path) {
  if (PathUtil::IsWritableDirectory(file_path)) return true;
  for (int i = 0; i < success_proxy_->rowCount(); ++i) {
    const auto unit = UnitOfRepairedRow(i);
    if (!unit) continue;
    unit->SetSaveError(SaveError::DirectoryIsReadOnly);
    unit->SetSaveFailureReason(file_path);
    unit->SetSaveStatus(BaseRepairUnit::SaveStatus::SaveFailed);
  }
  LLOG(ERROR) << "The directory is read-only, please select another writable directory.";
  return false;
}

}  // namespace repair
