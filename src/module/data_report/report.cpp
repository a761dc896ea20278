#include "data_report/report.h"

#include <memory>

#include "data_report/data_reporter.h"
#include "data_report/event_properties.h"
#include "model/global_settings.h"

namespace repair {
namespace {

// The array of media objects of `records`, in order.
template <size_t N>
nlohmann::json MediaArray(const std::array<ImportMedia, N>& records) {
  EventProperties array;
  EventProperties media;
  for (const ImportMedia& record : records) {
    media.addProperty("current_file_type", record.current_file_type);
    media.addProperty("file_name", record.file_name);
    media.addProperty("file_type", record.file_type);
    media.addProperty("shoot_mode", record.shoot_mode);
    media.addProperty("old_resolution_ratio", record.old_resolution_ratio);
    media.addProperty("fps", record.fps);
    media.addProperty("bitrate", record.bitrate);
    array.getJson()->push_back(*media.getJson());
  }
  return *array.getJson();
}

bool Collecting() { return GlobalSettings::Instance()->GetEnableCollectUserData(); }

void Send(const std::shared_ptr<EventProperties>& properties, TrackEventName::Type type) {
  DataReporter::Instance()->ReportTrackEvent(properties, type);
}

}  // namespace

Report::Report(QObject* parent) : QObject(parent) {}

void Report::toolButton(QString value) {
  if (!Collecting()) return;
  auto properties = std::make_shared<EventProperties>();
  properties->addProperty("button_name", value.toUtf8().toStdString());
  Send(properties, TrackEventName::ToolButtonClick);
}

void Report::toolImport(ImportMedias import_media) {
  if (!Collecting()) return;
  auto properties = std::make_shared<EventProperties>();
  properties->addProperty("import_media", MediaArray(import_media));
  Send(properties, TrackEventName::ToolImport);
}

void Report::toolRemove(bool is_remove_all, ImportMedias import_media) {
  if (!Collecting()) return;
  auto properties = std::make_shared<EventProperties>();
  properties->addProperty("all_status", is_remove_all);
  properties->addProperty("import_media", MediaArray(import_media));
  Send(properties, TrackEventName::ToolRemove);
}

void Report::toolRepairStart(bool is_repair_all, ImportMedias import_media) {
  if (!Collecting()) return;
  auto properties = std::make_shared<EventProperties>();
  properties->addProperty("all_status", is_repair_all);
  properties->addProperty("import_media", MediaArray(import_media));
  Send(properties, TrackEventName::ToolRepairStart);
}

void Report::toolRepairFinish(RepairedInfo repaired_info, ImportMedias import_media,
                              RepairedMedias repaired_media) {
  if (!Collecting()) return;
  auto properties = std::make_shared<EventProperties>();
  properties->addProperty("repair_status", repaired_info.repair_status);
  properties->addProperty("reason_string", repaired_info.reason_string);
  properties->addProperty("repair_duration_mp4", repaired_info.repair_duration_mp4);
  properties->addProperty("repair_duration_eof", repaired_info.repair_duration_eof);
  properties->addProperty("repair_duration_export", repaired_info.repair_duration_export);
  properties->addProperty("repair_duration_stable", repaired_info.repair_duration_stable);
  properties->addProperty("repair_duration_total", repaired_info.repair_duration_total);
  properties->addProperty("import_media", MediaArray(import_media));
  properties->addProperty("repaired_media", repaired_info.repair_status
                                                ? MediaArray(repaired_media)
                                                : nlohmann::json());
  Send(properties, TrackEventName::ToolRepairFinish);
}

void Report::toolSaveStart(bool is_save_all, RepairedMedias repaired_media) {
  if (!Collecting()) return;
  auto properties = std::make_shared<EventProperties>();
  properties->addProperty("all_status", is_save_all);
  properties->addProperty("repaired_media", MediaArray(repaired_media));
  Send(properties, TrackEventName::ToolSaveStart);
}

void Report::toolSaveFinish(bool is_save_status, std::string reason_string,
                            std::string save_duration_total, RepairedMedias repaired_media) {
  if (!Collecting()) return;
  auto properties = std::make_shared<EventProperties>();
  properties->addProperty("save_status", is_save_status);
  properties->addProperty("reason_string", reason_string);
  properties->addProperty("save_duration_total", save_duration_total);
  properties->addProperty("repaired_media", MediaArray(repaired_media));
  Send(properties, TrackEventName::ToolSaveFinish);
}

}  // namespace repair
