// Queues usage events in the event store and, on a thread of its own, posts
// the stored events one per request to the usage-event collector, deleting
// each one the collector accepted.
#pragma once

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <memory>
#include <vector>

#include "data_report/abstract_event.h"
#include "data_report/event_storage.h"

namespace repair {

// The usage-event collector; the "service/event_host" setting may move its
// origin, the path stays.
constexpr char kEventCollectorUrl[] = "https://events.corvana.example/sync_json";

class EventSender : public QObject {
  Q_OBJECT

 public:
  static constexpr int kFirstInterval = 2000;
  static constexpr int kRaisedInterval = 30000;
  static constexpr int kFailuresBeforeRaise = 10;
  static constexpr int kRowsPerBatch = 20;

  explicit EventSender(const QString& database_path);
  ~EventSender() override;

  // On the reporting thread: serialises the event and stores it.
  void pushEvent(const std::shared_ptr<AbstractEvent>& event);
  // On the sender's thread: runs the timer until stop().
  void start();
  // From any thread.
  void stop();

  int tickInterval() const { return timer_->interval(); }
  int failedCount() const { return failedCount_; }
  int requestsInFlight() const { return sendingIds_.size(); }
  EventStorage* storage() const { return storage_.get(); }

 public slots:
  void onRequestFinished(QNetworkReply* reply);
  void onTimeout();

 private:
  std::vector<EventRecord> filterRecordsToSend(const std::vector<EventRecord>* records);
  QNetworkRequest createRequest() const;

  QEventLoop* loop_ = nullptr;
  QNetworkAccessManager* manager_ = nullptr;
  QSet<quint64> sendingIds_;
  std::shared_ptr<EventStorage> storage_;
  QTimer* timer_ = nullptr;
  int failedCount_ = 0;
  bool refused_logged_ = false;
};

}  // namespace repair
