/*
 * Holds what is known of one file in a repair job and announces changes by signal. The setters
 * share one pattern: AssignIfChanged stores the value, and the signal follows only if it did, so
 * setting an equal value stays silent and listeners that write back do not loop. Creating an
 * object also registers the model types that queued signals carry.
 */
#include "model/repair_file_info.h"

#include <QThread>

#include "model/base_repair_unit.h"
#include "model/model_util.h"
#include "util/useful_tool.h"

namespace repair {

void RegisterModelMetaTypes() {
  // Queued signals look their argument types up by name at run time.
  static const int once = [] {
    // The shared pointer types are registered under the written name and under the type itself, so
    // lookups by either find them.
    qRegisterMetaType<std::shared_ptr<RepairFileInfo>>("std::shared_ptr<RepairFileInfo>");
    qRegisterMetaType<std::shared_ptr<RepairFileInfo>>();
    qRegisterMetaType<std::shared_ptr<BaseRepairUnit>>("std::shared_ptr<BaseRepairUnit>");
    qRegisterMetaType<std::shared_ptr<BaseRepairUnit>>();
    // Qt matches a queued argument by the text in the signal's declaration, so the names carry the
    // full repair:: prefix, as in imageAccelerationChanged.
    qRegisterMetaType<RepairError>("repair::RepairError");
    qRegisterMetaType<SaveError>("repair::SaveError");
    qRegisterMetaType<ImageAcceleration>("repair::ImageAcceleration");
    qRegisterMetaType<BaseRepairUnit::Type>("repair::BaseRepairUnit::Type");
    qRegisterMetaType<BaseRepairUnit::Status>("repair::BaseRepairUnit::Status");
    qRegisterMetaType<BaseRepairUnit::SaveStatus>("repair::BaseRepairUnit::SaveStatus");
    qRegisterMetaType<BaseRepairUnit::RenderType>("repair::BaseRepairUnit::RenderType");
    qRegisterMetaType<BaseRepairUnit::RepairStep>("repair::BaseRepairUnit::RepairStep");
    qRegisterMetaType<RepairFileInfo::Type>("repair::RepairFileInfo::Type");
    return 0;
  }();
  (void)once;
}

// Registration happens in the constructor, before this object can emit anything; the static inside
// makes later calls cost next to nothing.
RepairFileInfo::RepairFileInfo() : thumbnail_id_(UsefulTool::CreateUuid()) { RegisterModelMetaTypes(); }

void RepairFileInfo::SetType(Type type) {
  if (AssignIfChanged(type_, type)) emit typeChanged(type);
}

void RepairFileInfo::SetDir(const QString& dir) {
  if (AssignIfChanged(dir_, dir)) emit dirChanged(dir);
}

void RepairFileInfo::SetFileName(const QString& file_name) {
  if (AssignIfChanged(file_name_, file_name)) emit fileNameChanged(file_name);
}

void RepairFileInfo::SetWidth(int width) {
  if (AssignIfChanged(width_, width)) emit widthChanged(width);
}

void RepairFileInfo::SetHeight(int height) {
  if (AssignIfChanged(height_, height)) emit heightChanged(height);
}

void RepairFileInfo::SetFileSize(qulonglong file_size) {
  if (AssignIfChanged(file_size_, file_size)) emit fileSizeChanged(file_size);
}

void RepairFileInfo::SetDuration(double duration) {
  if (AssignIfChanged(duration_, duration)) emit durationChanged(duration);
}

void RepairFileInfo::SetReferFile(const QString& refer_file) {
  if (AssignIfChanged(refer_file_, refer_file)) emit referFileChanged(refer_file);
}

void RepairFileInfo::SetOutputFile(const QString& output_file) {
  if (AssignIfChanged(output_file_, output_file)) emit outputFileChanged(output_file);
}

// Shared pointers compare by address: a new object with equal contents emits, while a change
// inside the same object does not.
void RepairFileInfo::SetRepairMeta(const std::shared_ptr<BaseMetaData>& meta) {
  if (AssignIfChanged(repair_meta_, meta)) emit repairMetaChanged(meta);
}

void RepairFileInfo::SetRepairReferMeta(const std::shared_ptr<BaseMetaData>& meta) {
  if (AssignIfChanged(repair_refer_meta_, meta)) emit repairReferMetaChanged(meta);
}

void RepairFileInfo::SetRepairFinishMeta(const std::shared_ptr<BaseMetaData>& meta) {
  if (AssignIfChanged(repair_finish_meta_, meta)) emit repairFinishMetaChanged(meta);
}

void RepairFileInfo::SetThumbnailId(const QString& id) {
  if (AssignIfChanged(thumbnail_id_, id)) emit thumbnailIdChanged(id);
}

QString RepairFileInfo::GetFilePath() const {
  // Only when both parts are empty is the path empty; RenderTypeResolver uses that to skip a
  // record.
  if (dir_.isEmpty() && file_name_.isEmpty()) return QString();
  return dir_ + "/" + file_name_;
}

// Must be called from the thread this object lives in, because Qt lets an object be pushed to
// another thread but not pulled from one. Metadata living elsewhere is left where it is for the
// same reason. If two fields share one metadata object, the second pass finds it already moved and
// skips it.
void RepairFileInfo::MoveAllToThread(QThread* thread) {
  moveToThread(thread);
  for (const auto& meta : {repair_meta_, repair_refer_meta_, repair_finish_meta_}) {
    if (meta && meta->thread() == QThread::currentThread()) meta->moveToThread(thread);
  }
}

}  // namespace repair
