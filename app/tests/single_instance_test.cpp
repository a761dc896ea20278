// The single-instance guard's parts: locked files, the per-user names and the
// message protocol of the local peers.
#include <gtest/gtest.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <atomic>
#include <thread>

#include "app_test_support.h"
#include "single_application/qt_local_peer.h"
#include "single_application/qt_locked_file.h"
#include "util/testing/test_env.h"

namespace loft {
namespace {

TEST(QtLockedFile, AnExclusiveLockWaitsForEveryOtherHolder) {
  const QString path = salvora_test::FreshDir("locked_file") + "/lock";
  QtLockedFile shared(path);
  ASSERT_TRUE(shared.open(QIODevice::ReadWrite));
  ASSERT_TRUE(shared.lock(QtLockedFile::ReadLock, false));
  QtLockedFile exclusive(path);
  ASSERT_TRUE(exclusive.open(QIODevice::ReadWrite));
  EXPECT_FALSE(exclusive.lock(QtLockedFile::WriteLock, false));
  EXPECT_FALSE(exclusive.holdsLock());
  // A second shared holder is fine; the file stays while shared holders go.
  QtLockedFile another(path);
  ASSERT_TRUE(another.open(QIODevice::ReadWrite));
  EXPECT_TRUE(another.lock(QtLockedFile::ReadLock, false));
  EXPECT_TRUE(another.unlock());
  EXPECT_TRUE(shared.unlock());
  EXPECT_TRUE(QFile::exists(path));
  EXPECT_TRUE(exclusive.lock(QtLockedFile::WriteLock, false));
  EXPECT_TRUE(exclusive.unlock());
  EXPECT_FALSE(QFile::exists(path));  // an exclusive holder deletes the file when it lets go
}

TEST(QtLockedFile, ALockTakenOnADeletedFileMovesToTheNewFile) {
  const QString path = salvora_test::FreshDir("locked_file_deleted") + "/lock";
  QtLockedFile late(path);
  ASSERT_TRUE(late.open(QIODevice::ReadWrite));  // opened before the holder lets go
  {
    QtLockedFile holder(path);
    ASSERT_TRUE(holder.open(QIODevice::ReadWrite));
    ASSERT_TRUE(holder.lock(QtLockedFile::WriteLock, false));
  }  // unlocks and deletes the path
  ASSERT_TRUE(late.lock(QtLockedFile::WriteLock, false));
  EXPECT_TRUE(QFile::exists(path));
  QtLockedFile newcomer(path);
  ASSERT_TRUE(newcomer.open(QIODevice::ReadWrite));
  EXPECT_FALSE(newcomer.lock(QtLockedFile::WriteLock, false));
}

TEST(QtLocalPeer, NamesArePerUserAndCarryTheIdChecksum) {
  const QString name = QtLocalPeer::sessionName("1.0.0");
  EXPECT_TRUE(name.startsWith("qtsingleapplication-3ffd-")) << name.toStdString();
  const QString dir = QtLocalPeer::privateDir();
  ASSERT_FALSE(dir.isEmpty());
  EXPECT_EQ(QFile::permissions(dir) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
            QFile::Permissions());
}

TEST(QtLocalPeer, TheFirstPeerHoldsTheIdAndReceivesMessages) {
  QtLocalPeer owner(nullptr, "peer-test-1");
  ASSERT_FALSE(owner.isClient());
  QSignalSpy received(&owner, &QtLocalPeer::messageReceived);
  const QString text = QString::fromUtf8("öffne \xe7\x89\x87 VID_1.mp4");
  std::atomic<bool> sent{false};
  std::atomic<bool> done{false};
  std::thread sender([&]() {
    QtLocalPeer client(nullptr, "peer-test-1");
    sent = client.isClient() && client.sendText(text, 3000, false);
    done = true;
  });
  ASSERT_TRUE(repair::testing::WaitFor([&]() { return done.load(); }, 10000));
  sender.join();
  EXPECT_TRUE(sent);
  ASSERT_EQ(received.count(), 1);
  EXPECT_EQ(received.at(0).at(0).toString(), text);
  delete received.at(0).at(1).value<QObject*>();
}

TEST(QtLocalPeer, AnOversizedMessageIsRefusedBeforeAllocation) {
  QtLocalPeer owner(nullptr, "peer-test-2");
  ASSERT_FALSE(owner.isClient());
  QSignalSpy received(&owner, &QtLocalPeer::messageReceived);
  std::atomic<bool> acknowledged{true};
  std::atomic<bool> done{false};
  std::thread sender([&]() {
    QLocalSocket socket;
    socket.connectToServer(owner.socketName());
    if (socket.waitForConnected(3000)) {
      QDataStream stream(&socket);
      stream << quint32(0x7fffffff);  // claims 2 GiB and sends nothing more
      socket.waitForBytesWritten(3000);
      acknowledged = socket.waitForReadyRead(1500) && socket.read(3) == "ack";
    }
    done = true;
  });
  ASSERT_TRUE(repair::testing::WaitFor([&]() { return done.load(); }, 10000));
  sender.join();
  EXPECT_FALSE(acknowledged);
  EXPECT_EQ(received.count(), 0);
}

}  // namespace
}  // namespace loft
