// The process-wide entry point for usage events. Reporting serialises the
// event and stores it; the sender on its own thread posts it later.
#pragma once

#include <QString>
#include <memory>
#include <string>

#include "data_report/event_properties.h"
#include "data_report/track_event.h"
#include "data_report/user_event.h"

class QThread;

namespace repair {

class EventSender;

class DataReporter {
 public:
  // Takes effect only before the first Instance() call.
  static void SetDatabasePath(const QString& path);
  static DataReporter* Instance();

  void ReportTrackEvent(TrackEventName::Type type);
  void ReportTrackEvent(const std::shared_ptr<EventProperties>& properties,
                        TrackEventName::Type type);
  void ReportTrackEvent(const std::shared_ptr<EventProperties>& properties,
                        const std::shared_ptr<EventProperties>& extra_properties,
                        TrackEventName::Type type);
  void ReportUserEvent(const std::string& key, int value);
  void ReportUserEvent(const std::string& key, const std::string& value, UserEvent::Type type);

  // Stops the sender, ends its thread and waits at most 500 ms for it;
  // events reported afterwards are dropped.
  void Stop();

 private:
  static constexpr unsigned long kStopWaitMs = 500;

  DataReporter();
  void Push(const std::shared_ptr<AbstractEvent>& event);

  EventSender* sender_ = nullptr;
  QThread* thread_ = nullptr;
};

}  // namespace repair
