// The footage model: construction, rows and roles, the two views, properties
// and the small invokables.
#include "footage_view_model.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QTime>

#include "cover_service.h"
#include "file_analyzer/file_analyzer.h"
#include "file_repair/file_repair.h"
#include "file_repair_debug_info.h"
#include "llog/llog.h"
#include "model/dual_file_video_repair_unit.h"
#include "model/global_settings.h"
#include "model/repair_error.h"
#include "model/repair_unit_list.h"
#include "object_standard_item.h"
#include "save_file/save_file.h"
#include "repair_success_proxy_model.h"
#include "un_repair_success_proxy_model.h"
#include "util/path_util.h"

namespace repair {

QString FootageViewModel::tmp_dir_;

FootageViewModel::FootageViewModel(std::shared_ptr<RepairUnitList> unit_list, std::shared_ptr<Report> report,
                                   GlobalSettings* settings)
    : repair_unit_list_(std::move(unit_list)), report_(std::move(report)), settings_(settings) {
  CHECK(repair_unit_list_ != nullptr);
  CHECK(report_ != nullptr);
  file_analyzer_ = std::make_shared<FileAnalyzer>();

  connect(repair_unit_list_.get(), &RepairUnitList::unitAdded, this, &FootageViewModel::onUnitAdded);
  connect(repair_unit_list_.get(), &RepairUnitList::beforeUnitRemove, this,
          &FootageViewModel::onBeforeUnitRemove);
  connect(file_analyzer_.get(), &FileAnalyzer::LoadingComplete, this, &FootageViewModel::onLoadingComplete);
  connect(file_analyzer_.get(), &FileAnalyzer::LoadingCompleteBurialPoint, this,
          &FootageViewModel::onLoadingCompleteBurialPoint);

  // unitAdded reports units that join from now on, so those already in the list get their rows
  // here.
  for (const auto& unit : repair_unit_list_->Units()) {
    ObjectStandardItem* item = CreateUnitItem(unit);
    if (!item) {
      LLOG(ERROR) << "create item failed";
      continue;
    }
    appendRow(item);
  }

  // Both views filter this one model, so their row numbers differ from the source rows;
  // SourceRowOfPending and SourceRowOfRepaired translate them. Passing this as parent ties their
  // lifetime to the model.
  success_proxy_ = new RepairSuccessProxyModel(this);
  success_proxy_->setSourceModel(this);
  // The sort key of this view is kRepairCompleteTimeRole, so descending order puts the highest
  // completion time on top.
  success_proxy_->sort(0, Qt::DescendingOrder);
  un_success_proxy_ = new UnRepairSuccessProxyModel(this);
  un_success_proxy_->setSourceModel(this);
  un_success_proxy_->sort(0, Qt::AscendingOrder);
}

FootageViewModel::~FootageViewModel() {
  // Comes before the deletes below, because a job that is winding down may still report to the
  // debug objects and rows.
  Shutdown();
  // The debug objects are made without a parent, so the entries of the map are deleted by hand. An
  // entry is null for a unit added with debug mode off, and deleting null does nothing.
  for (auto& entry : debug_infos_) delete entry.second;
}

// May run more than once, as the destructor calls it again: unless new work was started in
// between, the second pass finds both job lists empty. It blocks the calling thread until the
// loading task and the jobs have ended.
void FootageViewModel::Shutdown() {
  shutting_down_ = true;
  if (batch_) batch_->keep_going = false;
  // A future that was never given a task is not valid, and waiting on it would be undefined
  // behaviour.
  if (loading_task_.valid()) loading_task_.wait();
  // Emptied before the jobs are stopped, so that no queued unit is left to take the place of a
  // repair that ends.
  wait_repair_units_.clear();
  for (const auto& unit : repair_unit_list_->Units()) {
    if (!unit) continue;
    // A waiting unit has just lost its place in the queue; without this step it would stay in
    // WaitRepair with nothing left to start it.
    if (unit->GetStatus() == BaseRepairUnit::Status::WaitRepair) unit->SetStatus(BaseRepairUnit::Status::UnRepair);
    // The stop signals go out to all units before the first job is deleted, so the jobs can wind
    // down side by side instead of one after the other.
    if (unit->GetStatus() == BaseRepairUnit::Status::Repairing) emit unit->stopRepairThread();
    if (unit->GetSaveStatus() == BaseRepairUnit::SaveStatus::Saving) emit unit->stopSaveThread();
  }
  // Each job's destructor waits for its tasks.
  for (const auto& job : repair_jobs_) delete job.data();
  // An entry whose job was destroyed earlier is null by now, since QPointer clears itself, and its
  // delete did nothing.
  repair_jobs_.clear();
  for (const auto& job : save_jobs_) delete job.data();
  save_jobs_.clear();
}

// The names are what QML delegates bind to, so renaming one breaks its users without a compile
// error. The table replaces the base class's names instead of adding to them.
QHash<int, QByteArray> FootageViewModel::roleNames() const {
  static const QHash<int, QByteArray> names = {
      {kNameRole, "name"},
      {kIdRole, "id"},
      {kWidthRole, "width"},
      {kHeightRole, "height"},
      {kDurationRole, "duration"},
      {kSizeRole, "size"},
      {kPathRole, "path"},
      {kReferPathRole, "referPath"},
      {kThumbnailPathRole, "thumbnailPath"},
      {kDualSupportRole, "dualSupport"},
      {kDualNameRole, "dualName"},
      {kDualWidthRole, "dualWidth"},
      {kDualHeightRole, "dualHeight"},
      {kDualDurationRole, "dualDuration"},
      {kDualSizeRole, "dualSize"},
      {kDualPathRole, "dualPath"},
      {kDualReferPathRole, "dualReferPath"},
      {kSelectedRole, "selected"},
      {kEnableStabRole, "enableStab"},
      {kProgressRole, "progress"},
      {kStatusRole, "status"},
      {kRepairErrorRole, "repairError"},
      {kAfterRepairFileSizeRole, "afterRepairFileSize"},
      {kAfterRepairFileWidthRole, "afterRepairFileWidth"},
      {kAfterRepairFileHeightRole, "afterRepairFileHeight"},
      {kAfterRepairFileDurationRole, "afterRepairFileDuration"},
      {kSaveProgressRole, "saveProgress"},
      {kSaveStatusRole, "saveStatus"},
      {kSaveErrorRole, "saveError"},
      {kIsUnknownVideoRole, "isUnknownVideo"},
      {kDebugInfoRole, "debugInfo"},
      {kSavedFilesRole, "savedFiles"},
      {kSaveFailureReasonRole, "saveFailureReason"},
      {kRepairFailureReasonRole, "repairFailureReason"},
      {kStabLeftOutReasonRole, "stabLeftOutReason"},
      {kStabOfferedRole, "stabOffered"},
      {kRepairStepRole, "repairStep"},
  };
  return names;
}

void FootageViewModel::SetTmpDir(const QString& dir) { tmp_dir_ = dir; }

void FootageViewModel::SetCoverService(CoverService* service) { cover_service_ = service; }

// Builds the row of a unit in two steps: first it copies the present values into roles, then it
// connects the unit's signals so that later changes reach the same roles. The caller owns the
// returned item until it puts it into the model. A null unit gives null.
ObjectStandardItem* FootageViewModel::CreateUnitItem(const std::shared_ptr<BaseRepairUnit>& unit) {
  if (!unit) return nullptr;
  const auto dual = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(unit);
  auto* item = new ObjectStandardItem();
  SetItemFileInfo(unit->GetRepairInfo(), 0, item);
  // A unit of another type has no second lens file, and passing null fills the second set of roles
  // with empty values.
  SetItemFileInfo(dual ? dual->GetDualRepairInfo() : nullptr, 1, item);

  item->setData(dual != nullptr, kDualSupportRole);
  item->setData(false, kSelectedRole);
  item->setData(unit->GetEnableStab(), kEnableStabRole);
  item->setData(unit->GetRepairProgress(), kProgressRole);
  item->setData(unit->GetRepairCompleteTime(), kRepairCompleteTimeRole);
  // Enum values are stored as int, here and in the connections below, so that a role holds the
  // same kind of number whichever path wrote it.
  item->setData(static_cast<int>(unit->GetStatus()), kStatusRole);
  item->setData(static_cast<int>(unit->GetRepairError()), kRepairErrorRole);
  item->setData(unit->GetSaveProgress(), kSaveProgressRole);
  item->setData(static_cast<int>(unit->GetSaveStatus()), kSaveStatusRole);
  item->setData(static_cast<int>(unit->GetSaveError()), kSaveErrorRole);
  item->setData(unit->GetSavedFiles(), kSavedFilesRole);
  item->setData(unit->GetSaveFailureReason(), kSaveFailureReasonRole);
  item->setData(unit->GetRepairFailureReason(), kRepairFailureReasonRole);
  item->setData(static_cast<int>(unit->GetStabLeftOutReason()), kStabLeftOutReasonRole);
  item->setData(FileRepair::StabMayApply(unit), kStabOfferedRole);
  item->setData(static_cast<int>(unit->GetRepairStep()), kRepairStepRole);
  // Applies to dual units alone: the row counts as unknown when the main file's name is not
  // recognised as a camera recording.
  item->setData(dual != nullptr && !GetIsFisheyeVideo(unit), kIsUnknownVideoRole);
  // The mode is read when the row is made, so switching it later does not give this row a debug
  // object. The role holds a plain pointer and does not own the object.
  if (settings_->GetDebugMode()) {
    item->setData(QVariant::fromValue<QObject*>(new FileRepairDebugInfo()), kDebugInfoRole);
  }

  // The item is the context object of each connection below. Removing the row destroys the item
  // and with it the connections, so no lambda runs with a dangling item pointer. The lambdas that
  // write a single role do not keep the unit alive.
  BaseRepairUnit* raw = unit.get();
  connect(raw, &BaseRepairUnit::repairCompleteTimeChanged, item,
          [item](QString value) { item->setData(value, kRepairCompleteTimeRole); });
  connect(raw, &BaseRepairUnit::outputFileSizeChanged, item,
          [item](qulonglong value) { item->setData(value, kAfterRepairFileSizeRole); });
  connect(raw, &BaseRepairUnit::outputFileWidthChanged, item,
          [item](int value) { item->setData(value, kAfterRepairFileWidthRole); });
  connect(raw, &BaseRepairUnit::outputFileHeightChanged, item,
          [item](int value) { item->setData(value, kAfterRepairFileHeightRole); });
  connect(raw, &BaseRepairUnit::outputFileDurationChanged, item,
          [item](double value) { item->setData(FormatDuration(value), kAfterRepairFileDurationRole); });
  connect(raw, &BaseRepairUnit::enableStabChanged, item,
          [item](bool value) { item->setData(value, kEnableStabRole); });
  connect(raw, &BaseRepairUnit::repairProgressChanged, item,
          [item](int value) { item->setData(value, kProgressRole); });
  connect(raw, &BaseRepairUnit::statusChanged, item,
          [item](BaseRepairUnit::Status value) { item->setData(static_cast<int>(value), kStatusRole); });
  connect(raw, &BaseRepairUnit::repairErrorChanged, item,
          [item](RepairError value) { item->setData(static_cast<int>(value), kRepairErrorRole); });
  connect(raw, &BaseRepairUnit::saveProgressChanged, item,
          [item](int value) { item->setData(value, kSaveProgressRole); });
  connect(raw, &BaseRepairUnit::saveStatusChanged, item,
          [item](BaseRepairUnit::SaveStatus value) { item->setData(static_cast<int>(value), kSaveStatusRole); });
  connect(raw, &BaseRepairUnit::saveErrorChanged, item,
          [item](SaveError value) { item->setData(static_cast<int>(value), kSaveErrorRole); });
  connect(raw, &BaseRepairUnit::savedFilesChanged, item,
          [item](QStringList value) { item->setData(value, kSavedFilesRole); });
  connect(raw, &BaseRepairUnit::saveFailureReasonChanged, item,
          [item](QString value) { item->setData(value, kSaveFailureReasonRole); });
  connect(raw, &BaseRepairUnit::repairFailureReasonChanged, item,
          [item](QString value) { item->setData(value, kRepairFailureReasonRole); });
  connect(raw, &BaseRepairUnit::stabLeftOutReasonChanged, item,
          [item](RepairError value) { item->setData(static_cast<int>(value), kStabLeftOutReasonRole); });
  connect(raw, &BaseRepairUnit::repairStepChanged, item,
          [item](BaseRepairUnit::RepairStep value) { item->setData(static_cast<int>(value), kRepairStepRole); });

  if (cover_service_) {
    // Each row hears of each finished cover and takes the one whose id matches its own. The id
    // role comes from the main file's record, so a cover made under another id is ignored.
    connect(cover_service_, &CoverService::coverReady, item, [item](QString file_path, QString thumbnail_id) {
      if (item->data(kIdRole).toString() == thumbnail_id) item->setData(file_path, kThumbnailPathRole);
    });
  }
  if (dual) {
    DualFileVideoRepairUnit* dual_raw = dual.get();
    // Whether stabilisation may apply is judged from the whole unit, so it is worked out again
    // when the second lens file changes. The captured shared pointer keeps the unit alive until
    // the item is destroyed and the connection goes.
    connect(dual_raw, &DualFileVideoRepairUnit::dualRepairInfoChanged, item, [this, item, unit, dual_raw]() {
      SetItemFileInfo(dual_raw->GetDualRepairInfo(), 1, item);
      item->setData(FileRepair::StabMayApply(unit), kStabOfferedRole);
    });
  }
  // Connected last, so the values filled in above are not announced as changes of a row that is
  // not yet in the model.
  connect(item, &ObjectStandardItem::dataChanged, this, &QAbstractItemModel::dataChanged);
  return item;
}

// Fills the roles of one file of the row: which is 0 for the main file and 1 for the second lens
// file, and other values change nothing. Null info resets the roles it would have filled.
void FootageViewModel::SetItemFileInfo(const std::shared_ptr<RepairFileInfo>& info, int which,
                                       ObjectStandardItem* item) {
  if (!item) return;
  if (which == 0) {
    if (info) {
      item->setData(info->GetFileName(), kNameRole);
      item->setData(info->GetWidth(), kWidthRole);
      item->setData(info->GetHeight(), kHeightRole);
      item->setData(FormatDuration(info->GetDuration()), kDurationRole);
      item->setData(info->GetFileSize(), kSizeRole);
      item->setData(info->GetFilePath(), kPathRole);
      item->setData(info->GetReferFile(), kReferPathRole);
      // This id is what the coverReady handler compares, so it must be in place before a cover for
      // the row arrives. The second lens file has no such role.
      item->setData(info->GetThumbnailId(), kIdRole);
      // The reference can be changed after the row is made, so its role follows the record and not
      // just the value read above.
      connect(info.get(), &RepairFileInfo::referFileChanged, item,
              [item](QString path) { item->setData(path, kReferPathRole); });
    } else {
      item->setData(QString(), kNameRole);
      item->setData(0, kWidthRole);
      item->setData(0, kHeightRole);
      item->setData(0, kDurationRole);
      item->setData(0, kSizeRole);
      item->setData(QString(), kPathRole);
      item->setData(QString(), kReferPathRole);
      item->setData(QString(), kIdRole);
    }
  } else if (which == 1) {
    if (info) {
      item->setData(info->GetFileName(), kDualNameRole);
      item->setData(info->GetWidth(), kDualWidthRole);
      item->setData(info->GetHeight(), kDualHeightRole);
      item->setData(FormatDuration(info->GetDuration()), kDualDurationRole);
      item->setData(info->GetFileSize(), kDualSizeRole);
      item->setData(info->GetFilePath(), kDualPathRole);
      item->setData(info->GetReferFile(), kDualReferPathRole);
      connect(info.get(), &RepairFileInfo::referFileChanged, item,
              [item](QString path) { item->setData(path, kDualReferPathRole); });
    } else {
      // Reached as well when a second lens file is taken away again: without the reset the row
      // would go on showing the old file.
      item->setData(QString(), kDualNameRole);
      item->setData(0, kDualWidthRole);
      item->setData(0, kDualHeightRole);
      item->setData(0, kDualDurationRole);
      item->setData(0, kDualSizeRole);
      item->setData(QString(), kDualPathRole);
      item->setData(QString(), kDualReferPathRole);
    }
  }
}

void FootageViewModel::onUnitAdded(int index) {
  const auto unit = repair_unit_list_->GetUnit(index);
  ObjectStandardItem* item = CreateUnitItem(unit);
  if (!item) return;
  // The row goes in at the unit's own index, because source rows are used directly as indexes into
  // the unit list.
  insertRow(index, item);
  // With debug mode off the role is unset, so the cast gives null and null is what the map stores.
  auto* debug = qobject_cast<FileRepairDebugInfo*>(item->data(kDebugInfoRole).value<QObject*>());
  auto found = debug_infos_.find(unit.get());
  // The map is keyed by the unit's address. If that key is already present, its former debug
  // object is deleted before the entry is overwritten, as nothing else would free it.
  if (found != debug_infos_.end()) delete found->second;
  debug_infos_[unit.get()] = debug;
}

void FootageViewModel::onBeforeUnitRemove(int index) {
  // The row goes before its debug object, so that no row is left pointing at a deleted one.
  removeRow(index);
  // Relies on the list still holding the unit at this index, which is why the slot is tied to
  // beforeUnitRemove.
  const auto unit = repair_unit_list_->GetUnit(index);
  auto found = debug_infos_.find(unit.get());
  if (found != debug_infos_.end()) {
    delete found->second;
    debug_infos_.erase(found);
  }
}

// Judged by the main file's name alone; the file is not opened. A null unit, a unit of another
// type or one without a main record gives false.
bool FootageViewModel::GetIsFisheyeVideo(std::shared_ptr<BaseRepairUnit> repair_unit) {
  if (!repair_unit || repair_unit->GetType() != BaseRepairUnit::Type::DualFileVideo) return false;
  const auto info = repair_unit->GetRepairInfo();
  return info && PathUtil::IsCameraVideoFile(info->GetFileName());
}

// Turns a row of the pending view into a source row. If the list holds a repaired unit followed by
// a pending one, pending row 0 becomes source row 1. An index outside the view gives -1.
int FootageViewModel::SourceRowOfPending(int index) const {
  return un_success_proxy_->mapToSource(un_success_proxy_->index(index, 0)).row();
}

int FootageViewModel::SourceRowOfRepaired(int index) const {
  return success_proxy_->mapToSource(success_proxy_->index(index, 0)).row();
}

std::shared_ptr<BaseRepairUnit> FootageViewModel::UnitOfPendingRow(int index) const {
  return repair_unit_list_->GetUnit(SourceRowOfPending(index));
}

// The index counts rows of the repaired view; the same number passed to UnitOfPendingRow means a
// different unit.
std::shared_ptr<BaseRepairUnit> FootageViewModel::UnitOfRepairedRow(int index) const {
  return repair_unit_list_->GetUnit(SourceRowOfRepaired(index));
}

// Takes a source row, not a row of either view, so a view index has to be translated first.
std::shared_ptr<RepairFileInfo> FootageViewModel::GetRepairFileInfo(int source_row) const {
  const auto unit = repair_unit_list_->GetUnit(source_row);
  return unit ? unit->GetRepairInfo() : nullptr;
}

std::shared_ptr<RepairFileInfo> FootageViewModel::GetDualRepairFileInfo(int source_row) const {
  const auto unit = repair_unit_list_->GetUnit(source_row);
  if (!unit) {
    LLOG(ERROR) << "unit is null";
    return nullptr;
  }
  const auto dual = std::dynamic_pointer_cast<DualFileVideoRepairUnit>(unit);
  // Null has two ordinary meanings here: the unit is not a dual one, or it has no second lens file
  // yet. Neither is logged.
  return dual ? dual->GetDualRepairInfo() : nullptr;
}

// Collects paths without checking that the files exist, and the same path may appear twice, for
// instance when a unit and its record name the same output.
QStringList FootageViewModel::FilesInUse() const {
  QStringList files;
  auto add = [&files](const QString& path) {
    // Absolute paths give the entries one form, whatever way the unit stored them. An empty path
    // is skipped, as it would otherwise resolve to the current folder.
    if (!path.isEmpty()) files.append(QFileInfo(path).absoluteFilePath());
  };
  bool repairing = false;
  for (const auto& unit : repair_unit_list_->Units()) {
    if (!unit) continue;
    // Once set, the flag stays set for the rest of the loop, so one running repair among many
    // units is enough.
    repairing = repairing || unit->GetStatus() == BaseRepairUnit::Status::Repairing;
    add(unit->GetOutputFile());
    for (const auto& info : unit->GetRepairFileInfos()) {
      if (!info) continue;
      add(info->GetOutputFile());
      // Without an id the path below would point at the base folder itself and not at a folder of
      // this record.
      if (info->GetThumbnailId().isEmpty()) continue;
      const QString covers = ThumbnailBaseDir() + "/" + info->GetThumbnailId();
      add(covers + "/simple_cover.jpg");
      add(covers + "/simple_repair_cover.jpg");
    }
  }
  // A running repair's working files are known only to its job: all that
  // lies in the repair folder now stays.
  if (repairing) PathUtil::FindFiles(FileRepair::GetRepairDir(), files, QString());
  return files;
}

// With no folder set, covers go to FileRepair below the system's temporary folder. FilesInUse
// builds its cover paths from this same base, so the two must keep agreeing.
QString FootageViewModel::ThumbnailBaseDir() {
  return tmp_dir_.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::TempLocation) + "/FileRepair"
                            : tmp_dir_;
}

void FootageViewModel::SetRepairingNum(int value) {
  // An unchanged value emits nothing, which keeps bindings from being evaluated again for no
  // reason. The field is written before the signal, so a listener that reads the property sees the
  // new value.
  if (repairing_num_ == value) return;
  repairing_num_ = value;
  emit repairingNumChanged(value);
}

void FootageViewModel::SetSavingNum(int value) {
  if (saving_num_ == value) return;
  saving_num_ = value;
  emit savingNumChanged(value);
}

void FootageViewModel::SetLoadingTotal(int value) {
  if (loading_total_ == value) return;
  loading_total_ = value;
  emit loadingTotalChanged(value);
}

// Progress and total notify separately, so a listener may for a moment see a new value of one
// beside the old value of the other.
void FootageViewModel::SetLoadingProgress(int value) {
  if (loading_progress_ == value) return;
  loading_progress_ = value;
  emit loadingProgressChanged(value);
}

void FootageViewModel::SetLoadingInfo(const QString& value) {
  if (loading_info_ == value) return;
  loading_info_ = value;
  emit loadingInfoChanged(value);
}

// The property is CONSTANT, so QML gets no notice of a new pointer: the view must not be replaced
// after construction.
QAbstractItemModel* FootageViewModel::GetSuccessRepairFileList() const { return success_proxy_; }

QAbstractItemModel* FootageViewModel::GetUnSuccessRepairFileList() const { return un_success_proxy_; }

bool FootageViewModel::GetCrashBtnVisible() const { return GlobalSettings::Instance()->GetCrash(); }

QString FootageViewModel::FormatDuration(double seconds) {
  // The cast drops fractions of a second: 3725.9 becomes 3725 seconds, shown as 01:02:05.
  return QTime(0, 0, 0).addSecs(static_cast<int>(seconds)).toString("hh:mm:ss");
}

// The namespace prefix is needed: without it the name would find this member function, which would
// then call itself without end.
QString FootageViewModel::GetRepairErrorType(int code) { return repair::GetRepairErrorType(code); }

QString FootageViewModel::GetSaveErrorType(int code) { return repair::GetSaveErrorType(code); }

// Gives QML an invokable way to the static function, which is not marked Q_INVOKABLE itself.
QString FootageViewModel::getRepairErrorText(int error_index) { return GetRepairErrorType(error_index); }

QString FootageViewModel::getSaveErrorText(int error_index) { return GetSaveErrorType(error_index); }

bool FootageViewModel::checkRepairErrorCancel(int error_index) { return IsRepairErrorCancel(error_index); }

void FootageViewModel::testCrashEscalation() {
  // Writes through a null pointer on purpose: the crash handler must capture the fault.
  int* volatile target = nullptr;
  *target = 1;
}

}  // namespace repair
