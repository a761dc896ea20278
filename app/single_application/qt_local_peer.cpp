/*
 * Decides which process owns a named peer and carries short texts to that owner. Ownership is an
 * exclusive lock on a file next to the socket, and a process listens only after it has taken that
 * lock. A sender first finds out that it is a client, then writes a length and UTF-8 bytes and
 * waits for "ack", which the owner sends from its newConnection handler. Socket and lock file lie
 * in a folder checked to be private to the user.
 */
#include "single_application/qt_local_peer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QThread>

#include "llog/llog.h"

namespace loft {
namespace {

// Empty when dir is a folder of this user's that nobody else may enter; else
// why not.
QString NotPrivateReason(const QByteArray& dir) {
  struct stat st {};
  const QString name = QFile::decodeName(dir);
  // lstat does not follow a symbolic link, so a link is refused as not being a folder, even when
  // it points to one.
  if (lstat(dir.constData(), &st) != 0) return name + " cannot be read: " + QString::fromLocal8Bit(strerror(errno));
  if (!S_ISDIR(st.st_mode)) return name + " is not a folder";
  if (st.st_uid != getuid()) return name + " belongs to another user";
  // The mask covers the group's and others' bits: 0700 leaves 0 and passes, 0750 leaves 050 and is
  // refused.
  if ((st.st_mode & 077) != 0) return name + " is open to other users";
  return QString();
}

// The folder, created 0700 when missing; empty with the reason when it is
// missing and cannot be made, or is not private.
QString UsePrivateFolder(const QByteArray& dir, QString* error) {
  // EEXIST only says that something has this name; whether it is a private folder is checked next.
  if (mkdir(dir.constData(), 0700) != 0 && errno != EEXIST) {
    *error = QFile::decodeName(dir) + " cannot be created: " + QString::fromLocal8Bit(strerror(errno));
    return QString();
  }
  *error = NotPrivateReason(dir);
  return error->isEmpty() ? QFile::decodeName(dir) : QString();
}

}  // namespace

QString QtLocalPeer::sessionName(const QString& id) {
  const QByteArray utf8 = id.toUtf8();
  const quint16 crc = qChecksum(utf8.constData(), static_cast<uint>(utf8.size()));
  return QStringLiteral("qtsingleapplication-") + QString::number(crc, 16) + "-" +
         QString::number(static_cast<qulonglong>(getuid()), 16);
}

QString QtLocalPeer::privateDir(QString* error) {
  QString reason;
  // A variable that is set but empty counts as unset.
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  const QByteArray dir = !runtime.isEmpty()
                             ? runtime
                             : QFile::encodeName(QDir::tempPath() + QStringLiteral("/salvora-%1")
                                                                      .arg(static_cast<qulonglong>(getuid())));
  const QString used = UsePrivateFolder(dir, &reason);
  if (!reason.isEmpty()) LLOG(ERROR) << "no private folder for the single-instance guard: " << reason.toUtf8().constData();
  if (error) *error = reason;
  return used;
}

QtLocalPeer::QtLocalPeer(QObject* parent, const QString& peer_id) : QObject(parent), id_(peer_id) {
  // Without an id the program's path stands in, so processes started from the same path share one
  // peer.
  if (id_.isEmpty()) id_ = QCoreApplication::applicationFilePath();
  const QString dir = privateDir();
  // Without a folder the name stays empty and the lock file closed, which isClient answers with
  // true.
  if (!dir.isEmpty()) socket_name_ = dir + "/" + sessionName(id_);
  server_ = new QLocalServer(this);
  // Has to be set before listen, which applies it when it creates the socket.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!socket_name_.isEmpty()) {
    lock_file_.setFileName(socket_name_ + "-lockfile");
    lock_file_.open(QIODevice::ReadWrite);
  }
}

QtLocalPeer::~QtLocalPeer() {
  // The lock file member is destroyed after this body, so the socket closes while the lock is
  // still held and no successor can be listening on that name yet.
  if (server_->isListening()) server_->close();
}

bool QtLocalPeer::isClient() {
  if (lock_file_.holdsLock()) return false;
  // Without its lock file nobody can be told apart: count as a client, so
  // that a start never passes for the first instance unguarded.
  if (!lock_file_.isOpen()) return true;
  // Does not block; a lock that cannot be had, for whatever reason, makes this process a client.
  if (!lock_file_.lock(QtLockedFile::WriteLock, false)) return true;
  // A process that crashed can leave its socket behind, and listen would then fail. Removing it
  // needs the lock, or a live owner would lose its socket.
  if (!QLocalServer::removeServer(socket_name_))
    LLOG(VERBOSE) << "QtSingleCoreApplication: could not cleanup socket";
  if (!server_->listen(socket_name_))
    LLOG(VERBOSE) << "QtSingleCoreApplication: listen on local socket failed, "
                  << server_->errorString().toUtf8().constData();
  connect(server_, &QLocalServer::newConnection, this, &QtLocalPeer::receiveConnection,
          Qt::UniqueConnection);
  return false;
}

bool QtLocalPeer::sendText(const QString& message, int timeout, bool wait_for_disconnect) {
  // The question has an effect: when nobody holds the peer, this object takes it and the send
  // fails.
  if (!isClient()) return false;
  QLocalSocket socket;
  bool connected = false;
  // Two tries of half the time each, with a pause between for an owner that has its lock but does
  // not listen yet: a timeout of 5000 allows up to 2500 + 250 + 2500 ms.
  for (int attempt = 0; attempt < 2 && !connected; ++attempt) {
    socket.connectToServer(socket_name_);
    connected = socket.waitForConnected(timeout / 2);
    if (!connected && attempt == 0) QThread::msleep(250);
  }
  if (!connected) return false;

  const QByteArray utf8 = message.toUtf8();
  QDataStream stream(&socket);
  // Writes a big-endian 32-bit length before the bytes, the header the receiver reads: "hi" goes
  // out as 00 00 00 02 68 69.
  stream.writeBytes(utf8.constData(), static_cast<uint>(utf8.size()));
  bool ok = socket.waitForBytesWritten(timeout);
  ok &= socket.waitForReadyRead(timeout);
  ok &= socket.read(3) == QByteArrayLiteral("ack");
  if (wait_for_disconnect && socket.state() != QLocalSocket::UnconnectedState)
    socket.waitForDisconnected(-1);
  return ok;
}

void QtLocalPeer::receiveConnection() {
  QLocalSocket* socket = server_->nextPendingConnection();
  if (!socket) return;
  // The header: a big-endian 32-bit length. A sender that goes quiet is given up on.
  for (int waits = 0; socket->bytesAvailable() < 4; ++waits) {
    if (!socket->isValid()) return;
    // Three waits of up to one second each come before this, so a silent sender holds up the event
    // loop for about three seconds.
    if (waits >= 3) {
      LLOG(VERBOSE) << "QtLocalPeer: Message reception failed, no header";
      socket->deleteLater();
      return;
    }
    socket->waitForReadyRead(1000);
  }
  QDataStream stream(socket);
  quint32 length = 0;
  stream >> length;
  if (length > kMaxMessageBytes) {
    LLOG(VERBOSE) << "QtLocalPeer: Message reception failed, message too long: " << length;
    socket->deleteLater();
    return;
  }
  QByteArray bytes(static_cast<int>(length), Qt::Uninitialized);
  int received = 0;
  while (received < static_cast<int>(length)) {
    // Waits only when nothing is buffered, because the body may have arrived together with the
    // header and no further signal would come.
    if (socket->bytesAvailable() == 0 && !socket->waitForReadyRead(2000)) break;
    // Asks for no more than is still missing: with a length of 10 and 6 received, at most 4 bytes
    // go in at offset 6.
    const qint64 got = socket->read(bytes.data() + received, length - received);
    if (got < 0) {
      LLOG(VERBOSE) << "QtLocalPeer: Message reception failed"
                    << socket->errorString().toUtf8().constData();
      socket->deleteLater();
      return;
    }
    received += static_cast<int>(got);
  }
  bytes.truncate(received);
  const QString message = QString::fromUtf8(bytes);
  socket->write("ack", 3);
  socket->waitForBytesWritten(1000);
  // The socket is not deleted on this path; that is left to the receiver of the signal.
  emit messageReceived(message, socket);
}

}  // namespace loft
