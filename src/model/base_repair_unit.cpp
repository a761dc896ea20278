/*
 * Keeps the state of one unit and announces its changes. A setter hands its field and the new
 * value to AssignIfChanged and emits the change signal only when that returns true, so listeners
 * are not told again of a value that stays the same. The setters are also the WRITE side of the Qt
 * properties, so loading JSON through BaseModel runs them and emits the same signals, in the order
 * the properties are declared. GetReferMeta and MoveAllToThread work over the virtual
 * GetRepairFileInfos, so a derived unit with more records needs to override only that.
 */
#include "model/base_repair_unit.h"

#include <QThread>

#include "model/model_util.h"

namespace repair {

// Runs before the body of a derived unit's constructor, so the registration is done before that
// unit sets its own fields.
BaseRepairUnit::BaseRepairUnit() { RegisterModelMetaTypes(); }

void BaseRepairUnit::SetType(Type type) {
  if (AssignIfChanged(type_, type)) emit typeChanged(type);
}

void BaseRepairUnit::SetStatus(Status status) {
  if (AssignIfChanged(status_, status)) emit statusChanged(status);
}

void BaseRepairUnit::SetEnableStab(bool enable) {
  if (AssignIfChanged(enable_stab_, enable)) emit enableStabChanged(enable);
}

void BaseRepairUnit::SetRepairError(RepairError error) {
  if (AssignIfChanged(repair_error_, error)) emit repairErrorChanged(error);
}

// The number is kept as given, with no clamping here, so its range is up to the caller.
void BaseRepairUnit::SetRepairProgress(int progress) {
  if (AssignIfChanged(repair_progress_, progress)) emit repairProgressChanged(progress);
}

void BaseRepairUnit::SetRepairCompleteTime(const QString& time) {
  if (AssignIfChanged(repair_complete_time_, time)) emit repairCompleteTimeChanged(time);
}

void BaseRepairUnit::SetSaveStatus(SaveStatus status) {
  if (AssignIfChanged(save_status_, status)) emit saveStatusChanged(status);
}

void BaseRepairUnit::SetSaveProgress(int progress) {
  if (AssignIfChanged(save_progress_, progress)) emit saveProgressChanged(progress);
}

void BaseRepairUnit::SetSaveError(SaveError error) {
  if (AssignIfChanged(save_error_, error)) emit saveErrorChanged(error);
}

void BaseRepairUnit::SetPredictRenderType(RenderType type) {
  if (AssignIfChanged(predict_render_type_, type)) emit predictRenderTypeChanged(type);
}

void BaseRepairUnit::SetRealRenderType(RenderType type) {
  if (AssignIfChanged(real_render_type_, type)) emit realRenderTypeChanged(type);
}

// The record is shared, not copied: the unit and the receivers of the signal hold the same object.
// Null is accepted, and the methods below test for it.
void BaseRepairUnit::SetRepairInfo(const std::shared_ptr<RepairFileInfo>& info) {
  if (AssignIfChanged(repair_info_, info)) emit repairInfoChanged(info);
}

void BaseRepairUnit::SetOutputFile(const QString& path) {
  if (AssignIfChanged(output_file_, path)) emit outputFileChanged(path);
}

void BaseRepairUnit::SetSavedFiles(const QStringList& files) {
  if (AssignIfChanged(saved_files_, files)) emit savedFilesChanged(files);
}

void BaseRepairUnit::SetSaveFailureReason(const QString& reason) {
  if (AssignIfChanged(save_failure_reason_, reason)) emit saveFailureReasonChanged(reason);
}

void BaseRepairUnit::SetRepairFailureReason(const QString& reason) {
  if (AssignIfChanged(repair_failure_reason_, reason)) emit repairFailureReasonChanged(reason);
}

void BaseRepairUnit::SetStabLeftOutReason(RepairError reason) {
  if (AssignIfChanged(stab_left_out_reason_, reason)) emit stabLeftOutReasonChanged(reason);
}

void BaseRepairUnit::SetRepairStep(RepairStep step) {
  if (AssignIfChanged(repair_step_, step)) emit repairStepChanged(step);
}

void BaseRepairUnit::SetResultExported(bool exported) {
  if (AssignIfChanged(result_exported_, exported)) emit resultExportedChanged(exported);
}

void BaseRepairUnit::SetRepairFinishstableMeta(const std::shared_ptr<BaseMetaData>& meta) {
  if (AssignIfChanged(repair_finishstable_meta_, meta)) emit repairFinishstableMetaChanged(meta);
}

void BaseRepairUnit::SetOutputFileSize(qulonglong size) {
  if (AssignIfChanged(output_file_size_, size)) emit outputFileSizeChanged(size);
}

void BaseRepairUnit::SetOutputFileWidth(int width) {
  if (AssignIfChanged(output_file_width_, width)) emit outputFileWidthChanged(width);
}

void BaseRepairUnit::SetOutputFileHeight(int height) {
  if (AssignIfChanged(output_file_height_, height)) emit outputFileHeightChanged(height);
}

void BaseRepairUnit::SetOutputFileDuration(double duration) {
  if (AssignIfChanged(output_file_duration_, duration)) emit outputFileDurationChanged(duration);
}

// Gives one element even when repair_info_ is null, so callers must test an entry before they use
// it.
std::vector<std::shared_ptr<RepairFileInfo>> BaseRepairUnit::GetRepairFileInfos() {
  return {repair_info_};
}

std::shared_ptr<BaseMetaData> BaseRepairUnit::GetReferMeta() {
  for (const std::shared_ptr<RepairFileInfo>& info : GetRepairFileInfos()) {
    if (!info || info->GetFileName().isEmpty()) continue;
    std::shared_ptr<BaseMetaData> meta = info->GetRepairReferMeta();
    // A record without metadata or without a camera does not end the search: when the first file
    // of a pair names no camera, the metadata of the second can still be returned.
    if (meta && meta->GetCameraModel()) return meta;
  }
  return nullptr;
}

void BaseRepairUnit::MoveAllToThread(QThread* thread) {
  for (const std::shared_ptr<RepairFileInfo>& info : GetRepairFileInfos()) {
    // Qt lets an object be pushed to another thread only from the thread it lives in, so a record
    // that already lives elsewhere is left alone.
    if (info && info->thread() == QThread::currentThread()) info->MoveAllToThread(thread);
  }
  if (repair_finishstable_meta_ && repair_finishstable_meta_->thread() == QThread::currentThread()) {
    repair_finishstable_meta_->moveToThread(thread);
  }
  // The unit goes last: once moved it belongs to the other thread, and reading its fields here
  // would race with the work there.
  moveToThread(thread);
}

}  // namespace repair
