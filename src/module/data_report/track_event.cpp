/*
 * Builds a usage event as JSON text. The constructor and setEventName() write "#type" and
 * "#event_name" into the data bag, while the two property bags stay separate until
 * serializeToJson() runs. That call nests the merged properties in the data, the data in the
 * header, and dumps the header.
 */
#include "data_report/track_event.h"

#include "llog/llog.h"

namespace repair {

std::string trackEventNameToString(TrackEventName::Type type) {
  switch (type) {
    case TrackEventName::ToolOpen: return "tool_open";
    case TrackEventName::ToolClose: return "tool_close";
    case TrackEventName::ToolButtonClick: return "tool_button_click";
    case TrackEventName::ToolImport: return "tool_import";
    case TrackEventName::ToolRemove: return "tool_remove";
    case TrackEventName::ToolRepairStart: return "tool_repair_start";
    case TrackEventName::ToolRepairFinish: return "tool_repair_finish";
    case TrackEventName::ToolSaveStart: return "tool_save_start";
    case TrackEventName::ToolSaveFinish: return "tool_save_finish";
  }
  // The switch has no default, so an integer cast to the enum that matches no case, such as 9,
  // ends here.
  return "unknown_event";
}

TrackEvent::TrackEvent() { dataProperties_->addProperty("#type", std::string("track")); }

TrackEvent::~TrackEvent() = default;

std::shared_ptr<TrackEvent> TrackEvent::create(TrackEventName::Type type) {
  auto event = std::make_shared<TrackEvent>();
  event->setEventName(std::make_shared<TrackEventName>(type));
  return event;
}

void TrackEvent::setEventName(const std::shared_ptr<TrackEventName>& name) {
  eventName_ = name;
  // A null name clears eventName_ but leaves any "#event_name" written earlier in the data bag.
  if (name) dataProperties_->addProperty("#event_name", trackEventNameToString(name->type()));
}

void TrackEvent::setProperties(const std::shared_ptr<EventProperties>& properties) {
  properties_ = properties;
}

void TrackEvent::setExtraProperties(const std::shared_ptr<EventProperties>& properties) {
  extraProperties_ = properties;
}

std::string TrackEvent::serializeToJson() {
  try {
    nlohmann::json& header = *headerProperties_->getJson();
    nlohmann::json& data = *dataProperties_->getJson();
    // With neither bag set, this stays a JSON null and "properties" is written as null.
    nlohmann::json merged;
    if (properties_) mergeJsonObjects(merged, *properties_->getJson());
    if (extraProperties_) mergeJsonObjects(merged, *extraProperties_->getJson());
    // Works on the event's own bags, so a second call replaces "properties" and "data" instead of
    // adding to them.
    data["properties"] = merged;
    header["data"] = data;
    // dump() throws on text that is not valid UTF-8; the handler below turns that into an empty
    // string.
    return header.dump();
  } catch (const nlohmann::json::exception& error) {
    const char* text = error.what();
    LLOG(ERROR) << "failed to merge json objects: " << (text ? text : "null");
    return std::string();
  }
}

}  // namespace repair
