#include "data_report/event_sender.h"

#include <QUrl>
#include <atomic>

#include "config_language/network_manager.h"
#include "config_language/service_hosts.h"
#include "llog/llog.h"
#include "model/global_settings.h"

namespace repair {
namespace {

// Set once the interval was raised, for every sender of the process.
std::atomic<bool> interval_raised{false};

constexpr char kIdProperty[] = "id";
// Replies longer than this are aborted while they arrive.
constexpr qint64 kMaxReplyBytes = 64 * 1024;

}  // namespace

EventSender::EventSender(const QString& database_path)
    : QObject(nullptr), storage_(std::make_shared<EventStorage>(database_path)) {
  manager_ = new QNetworkAccessManager(this);
  loop_ = new QEventLoop(this);
  timer_ = new QTimer(this);
  timer_->setInterval(kFirstInterval);
  timer_->setSingleShot(false);
  connect(manager_, &QNetworkAccessManager::finished, this, &EventSender::onRequestFinished);
  connect(timer_, &QTimer::timeout, this, &EventSender::onTimeout);
}

EventSender::~EventSender() = default;

void EventSender::pushEvent(const std::shared_ptr<AbstractEvent>& event) {
  if (!event || !GlobalSettings::Instance()->GetEnableCollectUserData()) return;
  storage_->insertRecord(std::make_shared<EventPayload>(event->serializeToJson()));
}

void EventSender::start() {
  timer_->start();
  loop_->exec();
  timer_->stop();
}

void EventSender::stop() {
  disconnect(this, nullptr, nullptr, nullptr);
  QMetaObject::invokeMethod(loop_, [loop = loop_] { loop->exit(0); }, Qt::QueuedConnection);
}

void EventSender::onTimeout() {
  if (!GlobalSettings::Instance()->GetEnableCollectUserData() || !sendingIds_.isEmpty()) return;
  if (!interval_raised && failedCount_ > kFailuresBeforeRaise) {
    interval_raised = true;
    LLOG(ERROR) << "set events sender interval as 30 seconds";
    if (timer_->isActive()) timer_->setInterval(kRaisedInterval);
  }
  const QNetworkRequest prepared = createRequest();
  if (!ServiceHosts::IsSecureOrLoopback(prepared.url())) {
    LLOG_IF(ERROR, !refused_logged_) << "events are not sent, the collector address is neither https nor on a loopback host: "
                                    << prepared.url().toString().toStdString();
    refused_logged_ = true;
    return;
  }
  std::vector<EventRecord> records;
  storage_->selectRecordsWithLimit(&records, kRowsPerBatch);
  for (const EventRecord& record : filterRecordsToSend(&records)) {
    const QByteArray body = QString::fromUtf8(record.data.data(), int(record.data.size())).toUtf8();
    QNetworkRequest request = prepared;
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setRawHeader("client", QByteArray::number(1));
    QNetworkReply* reply = manager_->post(request, body);
    NetworkManager::LimitReplySize(reply, kMaxReplyBytes);
    reply->setProperty(kIdProperty, static_cast<quint64>(record.id));
    sendingIds_.insert(static_cast<quint64>(record.id));
  }
}

std::vector<EventRecord> EventSender::filterRecordsToSend(
    const std::vector<EventRecord>* records) {
  std::vector<EventRecord> result;
  if (records == nullptr) return result;
  for (const EventRecord& record : *records) {
    if (record.data.empty()) {
      storage_->deleteRecordWithId(static_cast<uint64_t>(record.id));
      continue;
    }
    if (sendingIds_.contains(static_cast<quint64>(record.id))) continue;
    result.push_back(record);
  }
  return result;
}

QNetworkRequest EventSender::createRequest() const {
  QNetworkRequest request;
  NetworkManager::ConfigureRequest(request);
  const QUrl collector(QString::fromLatin1(kEventCollectorUrl), QUrl::TolerantMode);
  const QString origin = ServiceHosts::EventHost(collector.adjusted(QUrl::RemovePath).toString());
  request.setUrl(QUrl(origin + collector.path(), QUrl::TolerantMode));
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  return request;
}

void EventSender::onRequestFinished(QNetworkReply* reply) {
  const quint64 id = reply->property(kIdProperty).toULongLong();
  // An aborted oversized reply may already have ended without an error.
  if (reply->error() != QNetworkReply::NoError || NetworkManager::IsTooLarge(reply)) {
    LLOG(ERROR) << "send event(id=" << id << ") failed: " << static_cast<int>(reply->error())
                << ", desc: "
                << (NetworkManager::IsTooLarge(reply) ? std::string("reply is too large")
                                                      : reply->errorString().toStdString());
    ++failedCount_;
  } else {
    storage_->deleteRecordWithId(id);
    const QByteArray body = reply->readAll();
    LLOG(INFO) << "peer side replied id: " << id
               << ", response: " << body.toStdString();
  }
  sendingIds_.remove(id);
  reply->deleteLater();
}

}  // namespace repair
