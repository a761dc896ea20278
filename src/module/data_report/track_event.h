// A "track" usage event: what the user did, with its property bags.
#pragma once

#include <memory>
#include <string>

#include "data_report/abstract_event.h"

namespace repair {

class TrackEventName {
 public:
  enum Type : int32_t {
    ToolOpen = 0,
    ToolClose = 1,
    ToolButtonClick = 2,
    ToolImport = 3,
    ToolRemove = 4,
    ToolRepairStart = 5,
    ToolRepairFinish = 6,
    ToolSaveStart = 7,
    ToolSaveFinish = 8,
  };

  explicit TrackEventName(Type type) : type_(type) {}
  virtual ~TrackEventName() = default;
  Type type() const { return type_; }

 private:
  Type type_;
};

// "tool_open" ... "tool_save_finish"; "unknown_event" for other values.
std::string trackEventNameToString(TrackEventName::Type type);

class TrackEvent : public AbstractEvent {
 public:
  TrackEvent();
  ~TrackEvent() override;

  static std::shared_ptr<TrackEvent> create(TrackEventName::Type type);

  void setEventName(const std::shared_ptr<TrackEventName>& name);
  // The bags are shared, not copied: later additions still count.
  void setProperties(const std::shared_ptr<EventProperties>& properties);
  void setExtraProperties(const std::shared_ptr<EventProperties>& properties);

  std::string serializeToJson() override;

 private:
  std::shared_ptr<EventProperties> extraProperties_;
  std::shared_ptr<EventProperties> properties_;
  std::shared_ptr<TrackEventName> eventName_;
};

}  // namespace repair
