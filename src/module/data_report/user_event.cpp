/*
 * Builds a user-profile event as JSON text. The operation goes into the data bag as "#type", and
 * the values wait in a bag of their own until serializeToJson() nests them in the data and the
 * data in the header. An empty string is the result when a needed bag is absent or the JSON step
 * throws.
 */
#include "data_report/user_event.h"

#include "llog/llog.h"

namespace repair {

std::string userEventTypeToString(UserEvent::Type type) {
  switch (type) {
    case UserEvent::UserAdd: return "user_add";
    case UserEvent::UserSet: return "user_set";
    case UserEvent::UserSetOnce: return "user_setOnce";
    case UserEvent::UserDel: return "user_del";
    case UserEvent::UserAppend: return "user_append";
    case UserEvent::UserUnset: return "user_unset";
  }
  return "unknown";
}

UserEvent::UserEvent() : userProperties_(std::make_shared<EventProperties>()) {}

UserEvent::~UserEvent() = default;

std::shared_ptr<UserEvent> UserEvent::create(Type type) {
  auto event = std::make_shared<UserEvent>();
  event->setType(type);
  return event;
}

void UserEvent::setType(Type type) {
  dataProperties_->addProperty("#type", userEventTypeToString(type));
}

// Replaces the empty bag made by the constructor; after a null, serializeToJson() logs and returns
// an empty string.
void UserEvent::setProperties(const std::shared_ptr<EventProperties>& properties) {
  userProperties_ = properties;
}

std::string UserEvent::serializeToJson() {
  if (!headerProperties_ || !headerProperties_->getJson()) return std::string();
  nlohmann::json& data = *dataProperties_->getJson();
  if (!userProperties_ || !userProperties_->getJson()) {
    // This dump runs outside the try block, so invalid UTF-8 is replaced rather than allowed to
    // throw out of the logging.
    LLOG(ERROR) << "user properties is empty: "
                << data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return std::string();
  }
  try {
    nlohmann::json& header = *headerProperties_->getJson();
    // Copies the values as they are now; a later call overwrites this key with the bag's newer
    // state.
    data["properties"] = *userProperties_->getJson();
    header["data"] = data;
    return header.dump();
  } catch (const nlohmann::json::exception& error) {
    const char* text = error.what();
    LLOG(ERROR) << "failed to merge json objects: " << (text ? text : "null");
    return std::string();
  }
}

}  // namespace repair
