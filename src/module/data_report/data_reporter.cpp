#include "data_report/data_reporter.h"

#include <QThread>

#include "data_report/event_sender.h"
#include "llog/llog.h"

namespace repair {
namespace {

QString& DatabasePath() {
  static QString path;
  return path;
}

}  // namespace

void DataReporter::SetDatabasePath(const QString& path) { DatabasePath() = path; }

DataReporter* DataReporter::Instance() {
  static DataReporter reporter;
  return &reporter;
}

DataReporter::DataReporter() {
  sender_ = new EventSender(DatabasePath());
  thread_ = new QThread();
  sender_->moveToThread(thread_);
  QObject::connect(thread_, &QThread::started, sender_, &EventSender::start);
  QObject::connect(thread_, &QThread::finished, sender_, &QObject::deleteLater);
  thread_->start(QThread::InheritPriority);
}

void DataReporter::Push(const std::shared_ptr<AbstractEvent>& event) {
  if (sender_) sender_->pushEvent(event);
}

void DataReporter::ReportTrackEvent(TrackEventName::Type type) { Push(TrackEvent::create(type)); }

void DataReporter::ReportTrackEvent(const std::shared_ptr<EventProperties>& properties,
                                    TrackEventName::Type type) {
  auto event = TrackEvent::create(type);
  event->setProperties(properties);
  Push(event);
}

void DataReporter::ReportTrackEvent(const std::shared_ptr<EventProperties>& properties,
                                    const std::shared_ptr<EventProperties>& extra_properties,
                                    TrackEventName::Type type) {
  auto event = TrackEvent::create(type);
  event->setProperties(properties);
  event->setExtraProperties(extra_properties);
  Push(event);
}

void DataReporter::ReportUserEvent(const std::string& key, int value) {
  auto properties = std::make_shared<EventProperties>();
  properties->addProperty(key, value);
  auto event = UserEvent::create(UserEvent::UserAdd);
  event->setProperties(properties);
  Push(event);
}

void DataReporter::ReportUserEvent(const std::string& key, const std::string& value,
                                   UserEvent::Type type) {
  auto properties = std::make_shared<EventProperties>();
  properties->addProperty(key, value);
  auto event = UserEvent::create(type);
  event->setProperties(properties);
  Push(event);
}

void DataReporter::Stop() {
  if (!sender_) return;
  sender_->stop();
  // Told to quit, the thread ends as soon as its current slot returns; the
  // sender goes with it (deleted at the thread's end, replies in flight
  // aborted, their rows kept for a later run), so nothing of it outlives
  // the application.
  thread_->quit();
  // Not guarded by isRunning(): that answers false while the thread is in
  // its finish, deleting the sender, and the store would close after Stop.
  if (!thread_->wait(kStopWaitMs)) {
    LLOG(WARNING) << "the usage-event sender did not end within " << kStopWaitMs << " ms";
  }
  sender_ = nullptr;
}

}  // namespace repair
