// The model behind the footage lists and the object through which QML acts on
// the footage: one row per repair unit of the unit list, shown through two
// filtered views (units not yet repaired, and repaired units).
#pragma once

#include <QHash>
#include <QPointer>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>
#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "data_report/report.h"
#include "model/base_repair_unit.h"
#include "model/repair_file_info.h"

namespace repair {

class BaseMetaData;
class CoverService;
struct CoverTask;
class FileAnalyzer;
class FileRepair;
class FileRepairDebugInfo;
class GlobalSettings;
class ObjectStandardItem;
class RepairSuccessProxyModel;
class RepairUnitList;
class SaveFile;
class UnRepairSuccessProxyModel;

struct QStringHash {
  size_t operator()(const QString& text) const { return qHash(text); }
};

class FootageViewModel : public QStandardItemModel {
  Q_OBJECT
  Q_PROPERTY(int repairingNum READ GetRepairingNum WRITE SetRepairingNum NOTIFY repairingNumChanged)
  Q_PROPERTY(int savingNum READ GetSavingNum WRITE SetSavingNum NOTIFY savingNumChanged)
  Q_PROPERTY(int loadingTotal READ GetLoadingTotal WRITE SetLoadingTotal NOTIFY loadingTotalChanged)
  Q_PROPERTY(int loadingProgress READ GetLoadingProgress WRITE SetLoadingProgress NOTIFY loadingProgressChanged)
  Q_PROPERTY(QString loadingInfo READ GetLoadingInfo WRITE SetLoadingInfo NOTIFY loadingInfoChanged)
  Q_PROPERTY(QAbstractItemModel* successRepairFileList READ GetSuccessRepairFileList CONSTANT)
  Q_PROPERTY(QAbstractItemModel* unSuccessRepairFileList READ GetUnSuccessRepairFileList CONSTANT)
  Q_PROPERTY(bool crashBtnVisible READ GetCrashBtnVisible CONSTANT)

 public:
  // Data roles of a row.
  enum Role {
    kNameRole = Qt::UserRole + 1,  // 257
    kIdRole,
    kWidthRole,
    kHeightRole,
    kDurationRole,
    kSizeRole,
    kPathRole,
    kReferPathRole,
    kThumbnailPathRole,
    kDualSupportRole,
    kDualNameRole,
    kDualWidthRole,
    kDualHeightRole,
    kDualDurationRole,
    kDualSizeRole,
    kDualPathRole,
    kDualReferPathRole,
    kSelectedRole,
    kEnableStabRole,
    kProgressRole,
    kStatusRole,
    kRepairErrorRole,
    kAfterRepairFileSizeRole,
    kAfterRepairFileWidthRole,
    kAfterRepairFileHeightRole,
    kAfterRepairFileDurationRole,
    kSaveProgressRole,
    kSaveStatusRole,
    kSaveErrorRole,
    kIsUnknownVideoRole,
    kDebugInfoRole,           // 287
    kRepairCompleteTimeRole,  // 288, no name: the sort key of the repaired view
    kSavedFilesRole,          // 289
    kSaveFailureReasonRole,   // 290
    kRepairFailureReasonRole, // 291
    kStabLeftOutReasonRole,   // 292
    kStabOfferedRole,         // 293: the footage's own camera data does not rule its stabilisation out
    kRepairStepRole,          // 294
  };

  FootageViewModel(std::shared_ptr<RepairUnitList> unit_list, std::shared_ptr<Report> report,
                   GlobalSettings* settings);
  ~FootageViewModel() override;

  QHash<int, QByteArray> roleNames() const override;

  // The folder below which covers are written; set once at start-up.
  static void SetTmpDir(const QString& dir);
  // The maker of cover thumbnails; without one no cover is made. Set before units are added.
  void SetCoverService(CoverService* service);
  // Stops the import, cancels every repair and save and waits for all of them to end.
  void Shutdown();

  int GetRepairingNum() const { return repairing_num_; }
  void SetRepairingNum(int value);
  int GetSavingNum() const { return saving_num_; }
  void SetSavingNum(int value);
  int GetLoadingTotal() const { return loading_total_; }
  void SetLoadingTotal(int value);
  int GetLoadingProgress() const { return loading_progress_; }
  void SetLoadingProgress(int value);
  QString GetLoadingInfo() const { return loading_info_; }
  void SetLoadingInfo(const QString& value);
  QAbstractItemModel* GetSuccessRepairFileList() const;
  QAbstractItemModel* GetUnSuccessRepairFileList() const;
  bool GetCrashBtnVisible() const;

  static QString FormatDuration(double seconds);
  static QString GetRepairErrorType(int code);
  static QString GetSaveErrorType(int code);
  static QString GetMediaType(int type);
  static QString GetShootType(int type);

  // The unit of a row of unSuccessRepairFileList (or of successRepairFileList).
  std::shared_ptr<BaseRepairUnit> UnitOfPendingRow(int index) const;
  std::shared_ptr<BaseRepairUnit> UnitOfRepairedRow(int index) const;
  std::shared_ptr<RepairFileInfo> GetRepairFileInfo(int source_row) const;
  std::shared_ptr<RepairFileInfo> GetDualRepairFileInfo(int source_row) const;
  int CountUnrepairedUnitsWithFile(const QString& path) const;
  // Repaired rows none of whose saved files is on disk, and that are not being saved.
  int CountUnsavedResults() const;
  // Files that clearing the cache must spare: the repaired results and covers
  // of the listed footage and, while repairs run, every file of the repair folder.
  QStringList FilesInUse() const;
  bool IsInFootageSet(const QString& path) const { return footage_set_.count(path) > 0; }

  // QML interface.
  Q_INVOKABLE bool getIsLoading() const { return !batch_ || batch_->keep_going; }
  Q_INVOKABLE void addUnits(QStringList paths);
  Q_INVOKABLE void stopLoadingUnits();
  Q_INVOKABLE void removeAllUnRepairSuccessUnits();
  Q_INVOKABLE void removeAllRepairSuccessUnits();
  Q_INVOKABLE void removeUnRepairSuccessUnit(int index);
  Q_INVOKABLE void removeRepairSuccessUnit(int index);
  Q_INVOKABLE void removeSelectedUnits() {}
  Q_INVOKABLE void addDualFile(int index, QString path);
  Q_INVOKABLE void addReferFile(int index, QString path);
  Q_INVOKABLE void removeReferFile(int index, QString path);
  Q_INVOKABLE void removeDualReferFile(int index, QString path);
  Q_INVOKABLE void dualFileEmpty(int index);
  Q_INVOKABLE void changeReferFile(int index, QString path);
  Q_INVOKABLE void changeDualReferFile(int index, QString path);
  Q_INVOKABLE void changedEnableStab(int index, bool enable);
  Q_INVOKABLE void startRepair(int index);
  Q_INVOKABLE void startAllRepair();
  Q_INVOKABLE void closeRepair(int index);
  Q_INVOKABLE void closeRepairAll();
  Q_INVOKABLE QString getRepairErrorText(int error_index);
  Q_INVOKABLE QString getSaveErrorText(int error_index);
  Q_INVOKABLE bool checkRepairErrorCancel(int error_index);
  Q_INVOKABLE bool isSaving();
  Q_INVOKABLE void saveRes(int index, QString output_dir);
  Q_INVOKABLE void saveAll(QString output_folder);
  Q_INVOKABLE QString saveDefaultName(int index, QString output);
  Q_INVOKABLE void closeSaveAll();
  Q_INVOKABLE void closeSaveRes(int index);
  Q_INVOKABLE bool checkWriteAuthority(QString file_path);
  Q_INVOKABLE void openAnotherFileTipPopup() { emit openAnotherFileTipPopupSignal(); }
  Q_INVOKABLE void openPlaneFileTipPopup() { emit openPlaneFileTipPopupSignal(); }
  Q_INVOKABLE void openFileTipPopup() { emit openFileTipPopupSignal(); }
  Q_INVOKABLE void openUnknownFilePopup();
  Q_INVOKABLE void openUnSuppourTypeEndPopup() { emit openUnSuppourTypeEndPopupSignal(); }
  Q_INVOKABLE void openRemoveAllUnRepairPopup() { emit openRemoveAllUnRepairPopupSignal(); }
  // Asks before cancelling all repairs; until the answer no waiting repair starts.
  Q_INVOKABLE void openCloseAllRepairPopup();
  Q_INVOKABLE void openMissingNecessaryFilePopup() { emit openMissingNecessaryFilePopupSignal(); }
  Q_INVOKABLE void openSingleMissNecessaryFilePopup(int index) {
    emit openSingleMissNecessaryFilePopupSignal(index);
  }
  Q_INVOKABLE void openRemoveAllRepairComPopup() { emit openRemoveAllRepairComPopupSignal(); }
  Q_INVOKABLE void openCloseAllSavePopup() { emit openCloseAllSavePopupSignal(); }
  Q_INVOKABLE int checkRepairNecessaryFile();
  Q_INVOKABLE void remindMissingFileEndPopup();
  Q_INVOKABLE void notRemindMissingFileEndPopup();
  Q_INVOKABLE void testCrashEscalation();
  // Beyond the interface above; after it, so that its order stays.
  // The answer was no: the waiting repairs start again as room allows.
  Q_INVOKABLE void keepRepairing();
  // What a pending row lacks for its repair, as the kind of file row whose
  // dialog adds it (0 reference, 1 second lens file, 2 second lens
  // reference); -1 when it lacks nothing.
  Q_INVOKABLE int missingFileRow(int index);
  // The first pending row that lacks a file its repair needs; -1 when none does.
  Q_INVOKABLE int firstRowLackingFiles();
  // True for the repair errors that say the footage file itself cannot serve
  // a repair (unreadable, empty, no recording in it).
  Q_INVOKABLE bool checkRepairFileUnusable(int error_index);
  // True for the repair errors found before anything was tried: a missing or
  // unusable input, a video that is not damaged.
  Q_INVOKABLE bool checkRepairNotStarted(int error_index);

 signals:
  void repairingNumChanged(int value);
  void savingNumChanged(int value);
  void loadingTotalChanged(int value);
  void loadingProgressChanged(int value);
  void loadingInfoChanged(QString value);
  void repeatUnitCount(int count);
  void openAnotherFileTipPopupSignal();
  void openPlaneFileTipPopupSignal();
  void openFileTipPopupSignal();
  void openUnknownFileSignal();
  void openUnSuppourTypeEndPopupSignal();
  void openRemoveAllUnRepairPopupSignal();
  void openCloseAllRepairPopupSignal();
  void openMissingNecessaryFilePopupSignal();
  void openRemoveAllRepairComPopupSignal();
  void openCloseAllSavePopupSignal();
  void openSingleMissNecessaryFilePopupSignal(int index);
  void openLoadingProgressPopupSignal();
  void loadingFinish();
  // An import brought one lens of a camera's dual-lens recording without the other.
  void openLoneLensPopupSignal();

 private slots:
  void onUnitAdded(int index);
  void onBeforeUnitRemove(int index);
  bool GetIsFisheyeVideo(std::shared_ptr<BaseRepairUnit> repair_unit);
  void onLoadingComplete(QString path);
  void onLoadingCompleteBurialPoint(std::shared_ptr<RepairFileInfo> fileinfo);

 private:
  // Rows and roles.
  ObjectStandardItem* CreateUnitItem(const std::shared_ptr<BaseRepairUnit>& unit);
  void SetItemFileInfo(const std::shared_ptr<RepairFileInfo>& info, int which, ObjectStandardItem* item);
  int SourceRowOfPending(int index) const;
  int SourceRowOfRepaired(int index) const;

  // Import.
  // One import: its loading task runs until its paths are done or it is stopped.
  struct LoadingBatch {
    std::atomic<bool> keep_going{true};
    // The import whose task this one's waits for; a stop ends both.
    std::weak_ptr<LoadingBatch> earlier;
  };
  void LoadingTask(QStringList paths, const std::shared_ptr<LoadingBatch>& batch);
  void LoadingCallBackFunction(const std::vector<std::shared_ptr<BaseRepairUnit>>& units);
  void AddFootageRepeat(const std::shared_ptr<BaseRepairUnit>& unit);
  void RemoveFootageSet(const std::shared_ptr<BaseRepairUnit>& unit);
  void AddRepairThumbTask(const std::shared_ptr<BaseRepairUnit>& unit);
  void AddRepairFinishThumbTask(const std::shared_ptr<BaseRepairUnit>& unit);
  // A cover task of the unit's main record: its thumbnail id and its output
  // file in the record's cover folder, which is made. Null without a main record.
  static std::shared_ptr<CoverTask> MakeCoverTask(const std::shared_ptr<BaseRepairUnit>& unit,
                                                  const char* file_name);
  void QueueCoverTask(const std::shared_ptr<CoverTask>& task, const std::shared_ptr<BaseRepairUnit>& unit,
                      int type);
  static QString GetThumbnailDir(const QString& thumbnail_id);
  // The folder below which each file record's covers have a folder of their own.
  static QString ThumbnailBaseDir();
  void SetRepairFinishMeta(const std::shared_ptr<BaseRepairUnit>& unit);

  // Reference and second-lens files.
  void SetReferFile(const std::shared_ptr<RepairFileInfo>& info, const QString& path);
  // A changed input makes the row's last repair outcome stale: it becomes
  // unrepaired again and its message goes.
  void ForgetRepairOutcome(int index);
  // A reference that cannot serve is not taken: its row keeps what it had,
  // and the card names the refused file and why. True when refused.
  bool RefuseReference(int index, const QString& path);
  bool IsReadyForRepair(const std::shared_ptr<BaseRepairUnit>& unit);
  // A dual unit whose file is not known as a camera recording: it may be one
  // lens of a pair or a whole recording. Not asked of a file that cannot serve.
  bool IsUnrecognisedVideo(const std::shared_ptr<BaseRepairUnit>& unit);
  // One lens of a camera's dual-lens recording without its other lens file.
  bool IsLoneLens(const std::shared_ptr<BaseRepairUnit>& unit);

  // Repair control.
  bool IsHeavy(const std::shared_ptr<BaseRepairUnit>& unit) const;
  bool CanStartRepair(const std::shared_ptr<BaseRepairUnit>& unit) const;
  void StartRepair(const std::shared_ptr<BaseRepairUnit>& unit);
  void OnRepairFinished(const std::shared_ptr<BaseRepairUnit>& unit, FileRepair* job, bool result);
  void StartWaitingUnits();

  // Saving.
  void StartSave(const std::shared_ptr<BaseRepairUnit>& unit, const QString& destination);
  QStringList SaveDestinations(const std::shared_ptr<BaseRepairUnit>& unit, const QString& destination) const;

  // Usage reports.
  void AddReportImport(const std::shared_ptr<BaseMetaData>& meta, const std::string& label);
  void RemoveReportImport(bool all, const std::shared_ptr<BaseRepairUnit>& unit);
  void RepairReportImport(bool all, const std::shared_ptr<BaseRepairUnit>& unit);
  void RepairFinishReport(const RepairedInfo& info, const std::shared_ptr<BaseRepairUnit>& unit);
  void SaveReportImport(bool all, const std::shared_ptr<BaseRepairUnit>& unit);
  void SaveFinishReport(bool success, int save_error, const QString& duration,
                        const std::shared_ptr<BaseRepairUnit>& unit);
  ImportMedias UnitImportMedias(const std::shared_ptr<BaseRepairUnit>& unit) const;
  std::vector<std::shared_ptr<BaseMetaData>> GetSaveReportMeta(const std::shared_ptr<BaseRepairUnit>& unit) const;
  static void FillMediaInfo(ReportMediaInfo& record, const std::shared_ptr<BaseMetaData>& meta);
  static void FillRepairedMediaInfo(ReportMediaInfo& record, const std::shared_ptr<BaseMetaData>& meta,
                                    const QString& file_name);

  int repairing_num_ = 0;
  int saving_num_ = 0;
  int loading_total_ = 0;
  int loading_progress_ = 0;
  QString loading_info_;
  bool is_start_all_ = false;
  bool is_save_all_ = false;
  bool can_start_now_ = true;
  // Set while the question before cancelling all repairs is open.
  bool queue_held_ = false;
  std::shared_ptr<RepairUnitList> repair_unit_list_;
  std::vector<std::shared_ptr<BaseRepairUnit>> wait_repair_units_;
  std::shared_ptr<FileAnalyzer> file_analyzer_;
  RepairSuccessProxyModel* success_proxy_ = nullptr;
  UnRepairSuccessProxyModel* un_success_proxy_ = nullptr;
  std::unordered_set<QString, QStringHash> footage_set_;
  std::shared_ptr<Report> report_;
  GlobalSettings* settings_ = nullptr;
  std::map<BaseRepairUnit*, FileRepairDebugInfo*> debug_infos_;
  // The loading task hands its units over with its last queued call, so no
  // other thread ever touches the list of an import in progress. An import
  // started while an earlier one still runs queues behind it.
  std::future<void> loading_task_;
  std::shared_ptr<LoadingBatch> batch_;
  std::atomic<bool> shutting_down_{false};
  CoverService* cover_service_ = nullptr;
  // Running jobs, cancelled and joined at shutdown.
  std::vector<QPointer<FileRepair>> repair_jobs_;
  std::vector<QPointer<SaveFile>> save_jobs_;

  static QString tmp_dir_;
};

}  // namespace repair
