/*
 * Copies the progress signals of one repair job into three properties and emits a change signal
 * when a value differs from the stored one. SetFileRepair lets go of the former job, sets the
 * values back to 0 and then connects the new job. Once the job reports its end, the connections
 * are cut and the last values stay.
 */
#include "file_repair_debug_info.h"

#include "file_repair/file_repair.h"

namespace repair {
namespace {

// A NaN never equals, so storing one always notifies.
bool Store(double& field, double value) {
  if (field == value) return false;
  field = value;
  return true;
}

}  // namespace

FileRepairDebugInfo::FileRepairDebugInfo(QObject* parent) : QObject(parent) {}

FileRepairDebugInfo::~FileRepairDebugInfo() { Disconnect(); }

void FileRepairDebugInfo::SetMp4Progress(double value) {
  if (Store(mp4_progress_, value)) emit mp4ProgressChanged(value);
}

void FileRepairDebugInfo::SetExportProgress(double value) {
  if (Store(export_progress_, value)) emit exportProgressChanged(value);
}

void FileRepairDebugInfo::SetStabProgress(double value) {
  if (Store(stab_progress_, value)) emit stabProgressChanged(value);
}

void FileRepairDebugInfo::Disconnect() {
  // QPointer turns null when the job is destroyed, so a job that is already gone is skipped.
  if (job_) disconnect(job_, nullptr, this, nullptr);
  job_ = nullptr;
}

void FileRepairDebugInfo::SetFileRepair(FileRepair* job) {
  Disconnect();
  job_ = job;
  SetMp4Progress(0);
  SetExportProgress(0);
  SetStabProgress(0);
  if (!job) return;
  connect(job, &FileRepair::mp4ProgressChanged, this, &FileRepairDebugInfo::SetMp4Progress);
  connect(job, &FileRepair::exportProgressChanged, this, &FileRepairDebugInfo::SetExportProgress);
  connect(job, &FileRepair::stabProgressChanged, this, &FileRepairDebugInfo::SetStabProgress);
  connect(job, &FileRepair::repairFinished, this, [this]() { Disconnect(); });
}

}  // namespace repair
