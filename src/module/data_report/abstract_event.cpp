#include "data_report/abstract_event.h"

#include "model/global_settings.h"
#include "util/useful_tool.h"

namespace repair {

#ifndef SALVORA_ANALYTICS_APP_ID
#define SALVORA_ANALYTICS_APP_ID "5e0c7b2f94d13a86c0f57e2b9d4a1c63"
#endif
const char kAnalyticsAppId[] = SALVORA_ANALYTICS_APP_ID;

AbstractEvent::AbstractEvent()
    : dataProperties_(std::make_shared<EventProperties>()),
      headerProperties_(std::make_shared<EventProperties>()) {
  dataProperties_->addProperty("#distinct_id", GlobalSettings::Instance()->GetHostId().toStdString());
  dataProperties_->addProperty("#uuid", UsefulTool::CreateUuid().toStdString());
  dataProperties_->addProperty("#time", UsefulTool::CurrentTimeString().toStdString());
  headerProperties_->addProperty("appid", std::string(kAnalyticsAppId));
}

AbstractEvent::~AbstractEvent() = default;

}  // namespace repair
