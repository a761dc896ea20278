/*
 * Keeps a list of process ids in shared memory, through which a new instance finds an earlier one
 * to send messages to. Construction gets the private folder, the segment and then the list's lock
 * file; under that lock it picks the first running entry, adds its own id and takes its own peer.
 * The destructor rewrites the list under the same lock. Whether a listed instance runs is judged
 * by its peer's lock file, not by the process id. When the set-up fails, the reason stays in
 * guard_error_.
 */
#include "single_application/qt_single_application.h"

#include <QFileOpenEvent>

#include "llog/llog.h"
#include "single_application/qt_locked_file.h"

namespace loft {
namespace {

// Entries of the list: 64-bit process ids up to the first 0.
qint64* Entries(QSharedMemory* memory) { return static_cast<qint64*>(memory->data()); }
// One slot is kept for the 0 that ends the list, so at most kMaxEntries - 1 ids fit.
constexpr int kMaxEntries = QtSingleApplication::kInstanceListBytes / static_cast<int>(sizeof(qint64));

}  // namespace

QtSingleApplication::QtSingleApplication(const QString& app_id, int& argc, char** argv)
    : QApplication(argc, argv), app_id_(app_id) {
  LLOG(INFO) << "initialize application instance...";
  const QString session = QtLocalPeer::sessionName(app_id_);
  LLOG(INFO) << "app id: " << app_id_.toUtf8().constData()
             << ", session id: " << session.toUtf8().constData();

  const QString dir = QtLocalPeer::privateDir(&guard_error_);
  // Leaves instances_ and peer_ null, which the destructor and setWindowToRaise check for.
  if (dir.isEmpty()) return;
  // The list's key file lies in the private folder too, out of other users'
  // reach. A new segment is zero-filled: an empty list.
  instances_ = new QSharedMemory(this);
  instances_->setNativeKey(instancesKeyPath());
  LLOG(INFO) << "create shared memory...";
  const bool created = instances_->create(kInstanceListBytes, QSharedMemory::ReadWrite);
  if (!created) {
    // A failed create leaves its error on the object's lock, which would fail
    // the attach: attach through a fresh object.
    delete instances_;
    instances_ = new QSharedMemory(this);
    instances_->setNativeKey(instancesKeyPath());
  }
  if (!created && !instances_->attach(QSharedMemory::ReadWrite)) {
    LLOG(ERROR) << "Failed to initialize instances shared memory: "
                << instances_->errorString().toUtf8().constData();
    guard_error_ = "the instance list cannot be set up: " + instances_->errorString();
    delete instances_;
    instances_ = nullptr;
    return;
  }
  LLOG(INFO) << "shared memory created...";

  QtLockedFile lock(instancesLockPath());
  lock.open(QIODevice::ReadWrite);
  LLOG(INFO) << "start to create lockfile...";
  // Blocks until the lock is free, so instances that start together go through the list one after
  // the other.
  if (!lock.lock(QtLockedFile::WriteLock, true)) {
    guard_error_ = instancesLockPath() + " cannot be locked: " + lock.errorString();
    LLOG(ERROR) << guard_error_.toUtf8().constData();
    delete instances_;
    instances_ = nullptr;
    return;
  }

  qint64* pids = Entries(instances_);
  int count = 0;
  // The bound ends the loop even when no 0 is found. A segment just created holds no earlier
  // instance, so nothing is probed then.
  for (; count < kMaxEntries && pids[count] != 0; ++count) {
    if (!created && first_peer_ == -1 && otherInstanceRunning(pids[count])) first_peer_ = pids[count];
  }

  if (count >= kMaxEntries - 1) {
    // Instances that ended without their clean-up (a crash) stay listed until
    // some instance exits cleanly. A full list would leave this instance out,
    // and the next start would not find it and run beside it: the ids that no
    // longer run make room.
    int kept = 0;
    for (int i = 0; i < count; ++i) {
      // Running ids move to the front in their order: 11, 12, 13 with 12 gone becomes 11, 13, and
      // the third slot is cleared below. The write position never passes the read position, so no
      // unread id is overwritten.
      if (otherInstanceRunning(pids[i])) pids[kept++] = pids[i];
    }
    for (int i = kept; i < count; ++i) pids[i] = 0;
    count = kept;
  }

  LLOG(INFO) << "start to create socket connection...";
  const qint64 own_pid = QCoreApplication::applicationPid();
  // Tested again because clearing out may have freed nothing; both the id and the 0 after it need
  // a slot.
  if (count < kMaxEntries - 1) {
    pids[count] = own_pid;
    pids[count + 1] = 0;
  } else {
    LLOG(ERROR) << "the instance list is full; this instance is not listed";
  }

  // The process id is part of the peer's name, so every instance holds a peer of its own that
  // others can probe and write to.
  peer_ = new QtLocalPeer(this, PeerId(own_pid));
  connect(peer_, &QtLocalPeer::messageReceived, this, &QtSingleApplication::onMessageReceived);
  // Called for its effect: it takes the peer's lock file and starts listening.
  peer_->isClient();
  if (!peer_->holdsLock()) guard_error_ = "this instance's lock file cannot be taken in " + dir;

  // Given up only after the peer is held. Earlier, another starting instance could read this id,
  // find its lock free and take this instance for one that has ended.
  lock.unlock();
  LLOG(INFO) << "single application initialized...";
}

QtSingleApplication::~QtSingleApplication() {
  if (!instances_) return;
  QtLockedFile lock(instancesLockPath());
  lock.open(QIODevice::ReadWrite);
  lock.lock(QtLockedFile::WriteLock, true);
  const qint64 own_pid = QCoreApplication::applicationPid();
  qint64* pids = Entries(instances_);
  int kept = 0;
  for (int i = 0; i < kMaxEntries && pids[i] != 0; ++i) {
    // The own id is compared first because this instance's peer still holds its lock here, so a
    // probe would report it as running. Ids of instances that crashed are dropped on the way.
    if (pids[i] != own_pid && otherInstanceRunning(pids[i])) pids[kept++] = pids[i];
  }
  if (kept < kMaxEntries) pids[kept] = 0;
  lock.unlock();
}

QString QtSingleApplication::instancesLockPath() const {
  return QtLocalPeer::privateDir() + "/" + QtLocalPeer::sessionName(app_id_) + "-instances";
}

QString QtSingleApplication::instancesKeyPath() const {
  return QtLocalPeer::privateDir() + "/" + QtLocalPeer::sessionName(app_id_) + "-instances-memory";
}

QString QtSingleApplication::PeerId(qint64 pid) const { return app_id_ + "-" + QString::number(pid); }

// Probes with a temporary peer: if it cannot take the lock, the instance runs. If it can, it holds
// the peer briefly and gives it up on return. An id of -1 means the first peer found at start, and
// without one the answer is false.
bool QtSingleApplication::otherInstanceRunning(qint64 pid) {
  if (pid == -1) pid = first_peer_;
  if (pid == -1) return false;
  QtLocalPeer peer(nullptr, PeerId(pid));
  return peer.isClient();
}

// True only when the other instance acknowledged the message; -1 again selects the first peer.
bool QtSingleApplication::sendToInstance(const QString& message, int timeout, qint64 pid) {
  if (pid == -1) pid = first_peer_;
  if (pid == -1) return false;
  QtLocalPeer peer(nullptr, PeerId(pid));
  return peer.sendText(message, timeout, wait_for_disconnect_);
}

void QtSingleApplication::setWindowToRaise(QWidget* window, bool raiseOnMessage) {
  window_to_raise_ = window;
  if (!peer_) return;
  if (raiseOnMessage) {
    // The unique connection keeps repeated calls from raising the window several times per
    // message.
    connect(peer_, &QtLocalPeer::messageReceived, this, &QtSingleApplication::raiseWindow, Qt::UniqueConnection);
  } else {
    disconnect(peer_, &QtLocalPeer::messageReceived, this, &QtSingleApplication::raiseWindow);
  }
}

void QtSingleApplication::raiseWindow() {
  if (!window_to_raise_) return;
  // Clears only the minimized flag, so a maximized window comes back maximized.
  window_to_raise_->setWindowState(window_to_raise_->windowState() & ~Qt::WindowMinimized);
  window_to_raise_->raise();
  window_to_raise_->activateWindow();
}

bool QtSingleApplication::event(QEvent* event) {
  if (event->type() == QEvent::FileOpen) {
    emit fileOpenRequest(static_cast<QFileOpenEvent*>(event)->file());
    return true;
  }
  return QApplication::event(event);
}

void QtSingleApplication::onMessageReceived(const QString& /*message*/, QObject* socket) {
  // Deletion waits for the event loop, so other slots connected to the same signal still get a
  // live socket. It also closes the connection, which a sender may be waiting for.
  socket->deleteLater();
}

}  // namespace loft
