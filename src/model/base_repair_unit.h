// One item of the footage list: the file (or lens pair) to repair, its
// repair and save state, progress, errors and what is known of its output.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "model/base_meta_data.h"
#include "model/base_model.h"
#include "model/repair_error.h"
#include "model/repair_file_info.h"

namespace repair {

class BaseRepairUnit : public BaseModel {
  Q_OBJECT
 public:
  enum class Type { Invalid = 0, Image = 1, SingleFileVideo = 2, DualFileVideo = 3 };
  Q_ENUM(Type)
  enum class Status { UnRepair = 0, Repairing = 1, WaitRepair = 2, RepairSuccess = 3, RepairFailed = 4 };
  Q_ENUM(Status)
  enum class SaveStatus { UnSave = 0, Saving = 1, SaveSuccess = 2, SaveFailed = 3 };
  Q_ENUM(SaveStatus)
  enum class RenderType { Unknown = 0, Plain = 1, SingleFishEye = 2, Pano = 3 };
  Q_ENUM(RenderType)
  // The step a running repair is in.
  enum class RepairStep { None = 0, Rebuild = 1, Export = 2, Stabilise = 3 };
  Q_ENUM(RepairStep)

 private:
  Q_PROPERTY(Type type READ GetType WRITE SetType NOTIFY typeChanged)
  Q_PROPERTY(Status status READ GetStatus WRITE SetStatus NOTIFY statusChanged)
  Q_PROPERTY(bool enableStab READ GetEnableStab WRITE SetEnableStab NOTIFY enableStabChanged)
  Q_PROPERTY(repair::RepairError repairError READ GetRepairError WRITE SetRepairError NOTIFY repairErrorChanged)
  Q_PROPERTY(int repairProgress READ GetRepairProgress WRITE SetRepairProgress NOTIFY repairProgressChanged)
  Q_PROPERTY(QString repairCompleteTime READ GetRepairCompleteTime WRITE SetRepairCompleteTime NOTIFY repairCompleteTimeChanged)
  Q_PROPERTY(SaveStatus saveStatus READ GetSaveStatus WRITE SetSaveStatus NOTIFY saveStatusChanged)
  Q_PROPERTY(int saveProgress READ GetSaveProgress WRITE SetSaveProgress NOTIFY saveProgressChanged)
  Q_PROPERTY(repair::SaveError saveError READ GetSaveError WRITE SetSaveError NOTIFY saveErrorChanged)
  Q_PROPERTY(RenderType predictRenderType READ GetPredictRenderType WRITE SetPredictRenderType NOTIFY predictRenderTypeChanged)
  Q_PROPERTY(RenderType realRenderType READ GetRealRenderType WRITE SetRealRenderType NOTIFY realRenderTypeChanged)
  Q_PROPERTY(std::shared_ptr<RepairFileInfo> repairInfo READ GetRepairInfo WRITE SetRepairInfo NOTIFY repairInfoChanged)
  Q_PROPERTY(QString outputFile READ GetOutputFile WRITE SetOutputFile NOTIFY outputFileChanged)
  Q_PROPERTY(std::shared_ptr<BaseMetaData> repairFinishstableMeta READ GetRepairFinishstableMeta WRITE SetRepairFinishstableMeta NOTIFY repairFinishstableMetaChanged)
  Q_PROPERTY(qulonglong outputFileSize READ GetOutputFileSize WRITE SetOutputFileSize NOTIFY outputFileSizeChanged)
  Q_PROPERTY(int outputFileWidth READ GetOutputFileWidth WRITE SetOutputFileWidth NOTIFY outputFileWidthChanged)
  Q_PROPERTY(int outputFileHeight READ GetOutputFileHeight WRITE SetOutputFileHeight NOTIFY outputFileHeightChanged)
  Q_PROPERTY(double outputFileDuration READ GetOutputFileDuration WRITE SetOutputFileDuration NOTIFY outputFileDurationChanged)
  // The properties below come after those above, and their change signals
  // after the two stop signals, so that the first eighteen properties and
  // twenty signals keep their indexes.
  // Where the last successful save wrote the unit's files.
  Q_PROPERTY(QStringList savedFiles READ GetSavedFiles WRITE SetSavedFiles NOTIFY savedFilesChanged)
  // Why the last save failed: the file concerned and the system's reason.
  Q_PROPERTY(QString saveFailureReason READ GetSaveFailureReason WRITE SetSaveFailureReason NOTIFY saveFailureReasonChanged)
  // The repair rendered the footage anew (its export, or its stabilised lens
  // picture): outputFile is then its one result; otherwise the results are
  // the records' rebuilt files.
  Q_PROPERTY(bool resultExported READ GetResultExported WRITE SetResultExported NOTIFY resultExportedChanged)
  // What repairError concerns: the file and, where there is one, the system's reason.
  Q_PROPERTY(QString repairFailureReason READ GetRepairFailureReason WRITE SetRepairFailureReason NOTIFY repairFailureReasonChanged)
  // Why the last repair's result lacks the stabilisation (and its export)
  // that the unit asked for: the error of the step that failed, or why the
  // step could not run at all; NoError when nothing was left out.
  Q_PROPERTY(repair::RepairError stabLeftOutReason READ GetStabLeftOutReason WRITE SetStabLeftOutReason NOTIFY stabLeftOutReasonChanged)
  Q_PROPERTY(RepairStep repairStep READ GetRepairStep WRITE SetRepairStep NOTIFY repairStepChanged)

 public:
  BaseRepairUnit();
  ~BaseRepairUnit() override = default;

  Type GetType() const { return type_; }
  Status GetStatus() const { return status_; }
  bool GetEnableStab() const { return enable_stab_; }
  RepairError GetRepairError() const { return repair_error_; }
  int GetRepairProgress() const { return repair_progress_; }
  QString GetRepairCompleteTime() const { return repair_complete_time_; }
  SaveStatus GetSaveStatus() const { return save_status_; }
  int GetSaveProgress() const { return save_progress_; }
  SaveError GetSaveError() const { return save_error_; }
  QStringList GetSavedFiles() const { return saved_files_; }
  QString GetSaveFailureReason() const { return save_failure_reason_; }
  RenderType GetPredictRenderType() const { return predict_render_type_; }
  RenderType GetRealRenderType() const { return real_render_type_; }
  std::shared_ptr<RepairFileInfo> GetRepairInfo() const { return repair_info_; }
  QString GetOutputFile() const { return output_file_; }
  bool GetResultExported() const { return result_exported_; }
  std::shared_ptr<BaseMetaData> GetRepairFinishstableMeta() const { return repair_finishstable_meta_; }
  qulonglong GetOutputFileSize() const { return output_file_size_; }
  int GetOutputFileWidth() const { return output_file_width_; }
  int GetOutputFileHeight() const { return output_file_height_; }
  double GetOutputFileDuration() const { return output_file_duration_; }
  QString GetRepairFailureReason() const { return repair_failure_reason_; }
  RepairError GetStabLeftOutReason() const { return stab_left_out_reason_; }
  RepairStep GetRepairStep() const { return repair_step_; }

  void SetType(Type type);
  void SetStatus(Status status);
  void SetEnableStab(bool enable);
  void SetRepairError(RepairError error);
  void SetRepairProgress(int progress);
  void SetRepairCompleteTime(const QString& time);
  void SetSaveStatus(SaveStatus status);
  void SetSaveProgress(int progress);
  void SetSaveError(SaveError error);
  void SetSavedFiles(const QStringList& files);
  void SetSaveFailureReason(const QString& reason);
  void SetPredictRenderType(RenderType type);
  void SetRealRenderType(RenderType type);
  void SetRepairInfo(const std::shared_ptr<RepairFileInfo>& info);
  void SetOutputFile(const QString& path);
  void SetResultExported(bool exported);
  void SetRepairFinishstableMeta(const std::shared_ptr<BaseMetaData>& meta);
  void SetOutputFileSize(qulonglong size);
  void SetOutputFileWidth(int width);
  void SetOutputFileHeight(int height);
  void SetOutputFileDuration(double duration);
  void SetRepairFailureReason(const QString& reason);
  void SetStabLeftOutReason(RepairError reason);
  void SetRepairStep(RepairStep step);

  bool IsStabDisabled() const { return !enable_stab_; }

  // The unit's file records in order; the base unit gives exactly repairInfo.
  virtual std::vector<std::shared_ptr<RepairFileInfo>> GetRepairFileInfos();
  // The first reference metadata (of a named record) that names a known camera.
  virtual std::shared_ptr<BaseMetaData> GetReferMeta();

  // Moves the unit, its file records and their metadata to thread; call on the
  // thread they live in (a unit made on a loading task moves before it joins
  // the list).
  void MoveAllToThread(QThread* thread);

 signals:
  void typeChanged(repair::BaseRepairUnit::Type type);
  void statusChanged(repair::BaseRepairUnit::Status status);
  void enableStabChanged(bool enableStab);
  void repairErrorChanged(repair::RepairError repairError);
  void repairProgressChanged(int repairProgress);
  void repairCompleteTimeChanged(QString repairCompleteTime);
  void saveStatusChanged(repair::BaseRepairUnit::SaveStatus saveStatus);
  void saveProgressChanged(int saveProgress);
  void saveErrorChanged(repair::SaveError saveError);
  void predictRenderTypeChanged(repair::BaseRepairUnit::RenderType predictRenderType);
  void realRenderTypeChanged(repair::BaseRepairUnit::RenderType realRenderType);
  void repairInfoChanged(std::shared_ptr<RepairFileInfo> repairInfo);
  void outputFileChanged(QString outputFile);
  void repairFinishstableMetaChanged(std::shared_ptr<BaseMetaData> repairFinishstableMeta);
  void outputFileSizeChanged(qulonglong outputFileSize);
  void outputFileWidthChanged(int outputFileWidth);
  void outputFileHeightChanged(int outputFileHeight);
  void outputFileDurationChanged(double outputFileDuration);
  void stopSaveThread();
  void stopRepairThread();
  void savedFilesChanged(QStringList savedFiles);
  void saveFailureReasonChanged(QString saveFailureReason);
  void resultExportedChanged(bool resultExported);
  void repairFailureReasonChanged(QString repairFailureReason);
  void stabLeftOutReasonChanged(repair::RepairError stabLeftOutReason);
  void repairStepChanged(repair::BaseRepairUnit::RepairStep repairStep);

 protected:
  Type type_ = Type::Invalid;
  std::shared_ptr<RepairFileInfo> repair_info_;

 private:
  Status status_ = Status::UnRepair;
  bool enable_stab_ = true;
  RepairError repair_error_ = RepairError::NoError;
  int repair_progress_ = 0;
  QString repair_complete_time_{QLatin1String("")};
  SaveStatus save_status_ = SaveStatus::UnSave;
  int save_progress_ = 0;
  SaveError save_error_ = SaveError::NoError;
  QStringList saved_files_;
  QString save_failure_reason_;
  RenderType predict_render_type_ = RenderType::Unknown;
  RenderType real_render_type_ = RenderType::Unknown;
  QString output_file_;
  bool result_exported_ = false;
  std::shared_ptr<BaseMetaData> repair_finishstable_meta_;
  qulonglong output_file_size_ = 0;
  int output_file_width_ = 0;
  int output_file_height_ = 0;
  double output_file_duration_ = 0;
  QString repair_failure_reason_;
  RepairError stab_left_out_reason_ = RepairError::NoError;
  RepairStep repair_step_ = RepairStep::None;
};

}  // namespace repair

Q_DECLARE_METATYPE(std::shared_ptr<repair::BaseRepairUnit>)
