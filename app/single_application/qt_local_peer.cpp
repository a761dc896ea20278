#include "single_application/qt_local_peer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QThread>

#include "llog/llog.h"

namespace loft {
namespace {

bool IsPrivateDir(const QByteArray& dir) {
  struct stat st {};
  return !dir.isEmpty() && lstat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

QString QtLocalPeer::sessionName(const QString& id) {
  const QByteArray utf8 = id.toUtf8();
  const quint16 crc = qChecksum(utf8.constData(), static_cast<uint>(utf8.size()));
  return QStringLiteral("qtsingleapplication-") + QString::number(crc, 16) + "-" +
         QString::number(static_cast<qulonglong>(getuid()), 16);
}

QString QtLocalPeer::privateDir() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (IsPrivateDir(runtime)) return QFile::decodeName(runtime);
  const QByteArray own = QFile::encodeName(
      QDir::tempPath() + QStringLiteral("/salvora-%1").arg(static_cast<qulonglong>(getuid())));
  mkdir(own.constData(), 0700);
  if (IsPrivateDir(own)) return QFile::decodeName(own);
  LLOG(ERROR) << "no private folder for the single-instance guard";
  return QString();
}

QtLocalPeer::QtLocalPeer(QObject* parent, const QString& peer_id) : QObject(parent), id_(peer_id) {
  if (id_.isEmpty()) id_ = QCoreApplication::applicationFilePath();
  const QString dir = privateDir();
  if (!dir.isEmpty()) socket_name_ = dir + "/" + sessionName(id_);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!socket_name_.isEmpty()) {
    lock_file_.setFileName(socket_name_ + "-lockfile");
    lock_file_.open(QIODevice::ReadWrite);
  }
}

QtLocalPeer::~QtLocalPeer() {
  if (server_->isListening()) server_->close();
}

bool QtLocalPeer::isClient() {
  if (lock_file_.holdsLock()) return false;
  if (!lock_file_.isOpen()) return false;
  if (!lock_file_.lock(QtLockedFile::WriteLock, false)) return true;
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
  if (!isClient()) return false;
  QLocalSocket socket;
  bool connected = false;
  for (int attempt = 0; attempt < 2 && !connected; ++attempt) {
    socket.connectToServer(socket_name_);
    connected = socket.waitForConnected(timeout / 2);
    if (!connected && attempt == 0) QThread::msleep(250);
  }
  if (!connected) return false;

  const QByteArray utf8 = message.toUtf8();
  QDataStream stream(&socket);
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
    if (socket->bytesAvailable() == 0 && !socket->waitForReadyRead(2000)) break;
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
  emit messageReceived(message, socket);
}

}  // namespace loft
