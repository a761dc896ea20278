// One named local socket of the single-instance guard, owned by whichever
// process holds its lock file; carries one text message per connection.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include "single_application/qt_locked_file.h"

namespace loft {

class QtLocalPeer : public QObject {
  Q_OBJECT
 public:
  // Messages longer than this are refused before anything is allocated for them.
  static constexpr quint32 kMaxMessageBytes = 64 * 1024;

  QtLocalPeer(QObject* parent, const QString& peer_id);
  ~QtLocalPeer() override;

  // True when another process holds this peer; otherwise this process takes it
  // and listens.
  bool isClient();
  // Sends message to the process that holds the peer; true when it acknowledged.
  bool sendText(const QString& message, int timeout, bool wait_for_disconnect);
  QString socketName() const { return socket_name_; }

  // "qtsingleapplication-" + CRC-16 of id in hexadecimal + "-" + the user id in
  // hexadecimal: one name space per user.
  static QString sessionName(const QString& id);
  // The user's private folder for every name of the guard: XDG_RUNTIME_DIR,
  // or without it "salvora-<uid>" in the temporary folder; created 0700 when
  // missing. Empty when it cannot be made or is not private to this user, with
  // the reason in error.
  static QString privateDir(QString* error = nullptr);
  // Whether the peer's lock file is open, so that it can tell who holds it.
  bool isUsable() const { return lock_file_.isOpen(); }
  bool holdsLock() const { return lock_file_.holdsLock(); }

 signals:
  void messageReceived(const QString& message, QObject* socket);

 public slots:
  void receiveConnection();

 private:
  QString id_;
  QString socket_name_;
  QLocalServer* server_ = nullptr;
  QtLockedFile lock_file_;
};

}  // namespace loft
