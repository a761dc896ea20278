// The application object that knows whether another instance of the program
// runs for the same user: every instance lists its process id in a small shared
// memory and holds a local peer of its own.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QSharedMemory>
#include <QString>
#include <QWidget>

#include "single_application/qt_local_peer.h"

namespace loft {

class QtSingleApplication : public QApplication {
  Q_OBJECT
 public:
  // 1024 bytes of 64-bit process ids ended by a 0: at most 127 instances.
  static constexpr int kInstanceListBytes = 1024;

  QtSingleApplication(const QString& app_id, int& argc, char** argv);
  ~QtSingleApplication() override;

  // pid -1 asks about the first other instance found when this one started.
  bool otherInstanceRunning(qint64 pid = -1);
  bool sendToInstance(const QString& message, int timeout, qint64 pid = -1);
  QString instanceAppId() const { return app_id_; }
  void setWaitForDisconnect(bool wait) { wait_for_disconnect_ = wait; }
  // The lock file that guards the instance list, and the list's key file.
  QString instancesLockPath() const;
  QString instancesKeyPath() const;
  // Empty when this instance is guarded; else why no guard could be set up,
  // in which case otherInstanceRunning cannot be trusted.
  QString guardError() const { return guard_error_; }

  // A message from another instance raises and activates the window when
  // raiseOnMessage is set. The window is not owned.
  void setWindowToRaise(QWidget* window, bool raiseOnMessage = true);
  QWidget* windowToRaise() const { return window_to_raise_; }

 signals:
  void fileOpenRequest(const QString& file);

 public slots:
  void raiseWindow();

 protected:
  bool event(QEvent* event) override;

 protected slots:
  void onMessageReceived(const QString& message, QObject* socket);

 private:
  QString PeerId(qint64 pid) const;

  qint64 first_peer_ = -1;
  QSharedMemory* instances_ = nullptr;
  QtLocalPeer* peer_ = nullptr;
  QPointer<QWidget> window_to_raise_;
  QString app_id_;
  bool wait_for_disconnect_ = false;
  QString guard_error_;
};

}  // namespace loft
