// A "user" usage event: a change of a user-profile value.
#pragma once

#include <memory>
#include <string>

#include "data_report/abstract_event.h"

namespace repair {

class UserEvent : public AbstractEvent {
 public:
  enum Type : int32_t {
    UserAdd = 0,
    UserSet = 1,
    UserSetOnce = 2,
    UserDel = 3,
    UserAppend = 4,
    UserUnset = 5,
  };

  UserEvent();
  ~UserEvent() override;

  static std::shared_ptr<UserEvent> create(Type type);

  void setType(Type type);
  void setProperties(const std::shared_ptr<EventProperties>& properties);

  std::string serializeToJson() override;

 private:
  std::shared_ptr<EventProperties> userProperties_;
};

// "user_add" ... "user_unset"; "unknown" for other values.
std::string userEventTypeToString(UserEvent::Type type);

}  // namespace repair
