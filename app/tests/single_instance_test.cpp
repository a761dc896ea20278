// The single-instance guard's parts: locked files, the per-user names and the
// message protocol of the local peers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "single_application/qt_local_peer.h"
#include "single_application/qt_locked_file.h"
#include "util/testing/test_env.h"

namespace loft {
namespace {

// A private home, XDG tree and temporary folder, and the Qt application the
// peers' sockets need.
class GuardTestEnvironment : public testing::Environment {
 public:
  // The private environment is set up before the application object is made, so the application
  // starts inside it.
  void SetUp() override {
    env_ = std::make_unique<repair::testing::ScopedTestEnv>();
    repair::testing::EnsureApp();
  }
  // Returns an empty folder below the home folder, removing what an earlier call with the same
  // name left. Call it only from a running test, because the home folder is the private one only
  // after SetUp.
  static QString FreshDir(const QString& name) {
    const QString dir = QDir::homePath() + "/cases/" + name;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
  }

 private:
  std::unique_ptr<repair::testing::ScopedTestEnv> env_;
};
// Registered during static initialisation, since googletest must know the environment before the
// tests run. Googletest owns the object and deletes it.
testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new GuardTestEnvironment);

TEST(QtLockedFile, AnExclusiveLockWaitsForEveryOtherHolder) {
  const QString path = GuardTestEnvironment::FreshDir("locked_file") + "/lock";
  QtLockedFile shared(path);
  ASSERT_TRUE(shared.open(QIODevice::ReadWrite));
  ASSERT_TRUE(shared.lock(QtLockedFile::ReadLock, false));
  QtLockedFile exclusive(path);
  ASSERT_TRUE(exclusive.open(QIODevice::ReadWrite));
  // The false asks for an immediate answer. Waiting would never end here, as the shared lock is
  // held by this same thread.
  EXPECT_FALSE(exclusive.lock(QtLockedFile::WriteLock, false));
  EXPECT_FALSE(exclusive.holdsLock());
  // A second shared holder is fine; the file stays while shared holders go.
  QtLockedFile another(path);
  ASSERT_TRUE(another.open(QIODevice::ReadWrite));
  EXPECT_TRUE(another.lock(QtLockedFile::ReadLock, false));
  EXPECT_TRUE(another.unlock());
  EXPECT_TRUE(shared.unlock());
  EXPECT_TRUE(QFile::exists(path));
  // The same object can try again after a refusal, and succeeds now that both shared holders have
  // let go.
  EXPECT_TRUE(exclusive.lock(QtLockedFile::WriteLock, false));
  EXPECT_TRUE(exclusive.unlock());
  EXPECT_FALSE(QFile::exists(path));  // an exclusive holder deletes the file when it lets go
}

TEST(QtLockedFile, ALockTakenOnADeletedFileMovesToTheNewFile) {
  const QString path = GuardTestEnvironment::FreshDir("locked_file_deleted") + "/lock";
  QtLockedFile late(path);
  ASSERT_TRUE(late.open(QIODevice::ReadWrite));  // opened before the holder lets go
  {
    QtLockedFile holder(path);
    ASSERT_TRUE(holder.open(QIODevice::ReadWrite));
    ASSERT_TRUE(holder.lock(QtLockedFile::WriteLock, false));
  }  // unlocks and deletes the path
  // The open handle still refers to the deleted file. Locking that one would guard nothing,
  // because others open the path and would get a different file, so the lock has to end up on a
  // file that exists at the path.
  ASSERT_TRUE(late.lock(QtLockedFile::WriteLock, false));
  EXPECT_TRUE(QFile::exists(path));
  QtLockedFile newcomer(path);
  ASSERT_TRUE(newcomer.open(QIODevice::ReadWrite));
  // The refusal proves that both objects now compete for the same file.
  EXPECT_FALSE(newcomer.lock(QtLockedFile::WriteLock, false));
}

TEST(QtLocalPeer, NamesArePerUserAndCarryTheIdChecksum) {
  const QString name = QtLocalPeer::sessionName("1.0.0");
  EXPECT_TRUE(name.startsWith("qtsingleapplication-3ffd-")) << name.toStdString();
  const QString dir = QtLocalPeer::privateDir();
  ASSERT_FALSE(dir.isEmpty());
  // The mask picks the read and write bits of group and others, and none of them may be set.
  EXPECT_EQ(QFile::permissions(dir) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
            QFile::Permissions());
}

// Sets (or with a null value unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  // Whether the variable was set is stored apart from its value, because qgetenv returns an empty
  // array both for an unset variable and for an empty one. The name is kept as a bare pointer and
  // must outlive the object; the callers pass literals.
  ScopedEnv(const char* name, const char* value) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
    old_ = qgetenv(name);
    if (value) {
      qputenv(name, value);
    } else {
      qunsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      qputenv(name_, old_);
    } else {
      qunsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

// Permission bits of the path itself: lstat does not follow a link. A path that cannot be read
// gives 0, which fails a comparison with 0700.
mode_t ModeOf(const QString& path) {
  struct stat st {};
  return lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(QtLocalPeer, AMissingRuntimeFolderIsCreatedPrivate) {
  // Only the parent exists at this point; privateDir has to create the last folder.
  const QString run = GuardTestEnvironment::FreshDir("runtime_missing") + "/run";
  ScopedEnv env("XDG_RUNTIME_DIR", run.toUtf8().constData());
  EXPECT_EQ(QtLocalPeer::privateDir().toStdString(), run.toStdString());
  EXPECT_EQ(ModeOf(run), 0700u);
  QtLocalPeer peer(nullptr, "peer-test-runtime");
  EXPECT_TRUE(peer.socketName().startsWith(run + "/")) << peer.socketName().toStdString();
  EXPECT_FALSE(peer.isClient());
}

TEST(QtLocalPeer, WithoutAPrivateFolderThereIsNoGuardAndNoFirstInstance) {
  const QString root = GuardTestEnvironment::FreshDir("runtime_not_private");
  const QString own = QString("salvora-%1").arg(getuid());
  // Returns a function that makes a folder with exactly this mode. The chmod is separate because
  // the mode of a newly made folder depends on the umask.
  auto make_dir = [](mode_t mode) {
    return [mode](const QString& d) {
      QDir().mkpath(d);
      chmod(QFile::encodeName(d), mode);
    };
  };
  // Each case prepares one folder that must be refused and names the part of the error text that
  // tells why. All other properties of the folder are kept acceptable where the case allows it, so
  // the stated reason is the one tested.
  const struct Case {
    const char* name;
    QString folder;    // below the case's own temporary folder
    bool use_runtime;  // XDG_RUNTIME_DIR names the folder; else it is the temporary folder's own
    std::function<void(const QString& dir)> make;
    const char* reason;
  } cases[] = {
      {"runtime_open", "run", true, make_dir(0755), "is open to other users"},
      {"runtime_unmakeable", "no/such/run", true, [](const QString&) {}, "cannot be created"},
      {"own_open", own, false, make_dir(0777), "is open to other users"},
      {"own_link", own, false,
       [](const QString& d) {
         QDir().mkpath(d + "-target");
         // The target is private, so the link itself is the only ground for refusal.
         chmod(QFile::encodeName(d + "-target"), 0700);
         QFile::link(d + "-target", d);
       },
       "is not a folder"},
      {"own_of_another_user", own, false,
       [](const QString& d) {
         QDir().mkpath(d);
         chmod(QFile::encodeName(d), 0700);
         if (chown(QFile::encodeName(d).constData(), 65534, 65534) != 0) QFile::remove(d);
       },
       "belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString base = root + "/" + c.name;
    const QString dir = base + "/" + c.folder;
    // The base becomes the temporary folder below, so it must exist even when the case's own
    // folder does not.
    QDir().mkpath(base);
    c.make(dir);
    if (QString(c.name) == "own_of_another_user" && !QFileInfo::exists(dir)) continue;  // needs root
    // A null value unsets the variable, which makes privateDir use its own folder below TMPDIR.
    // The temporary byte array lives until the constructor returns, long enough because the
    // environment keeps a copy.
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.use_runtime ? dir.toUtf8().constData() : nullptr);
    ScopedEnv tmp("TMPDIR", base.toUtf8().constData());
    QString error;
    // A refused runtime folder is not replaced by the temporary one: the result is empty and the
    // error names the refused folder.
    EXPECT_TRUE(QtLocalPeer::privateDir(&error).isEmpty());
    EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
    EXPECT_TRUE(error.contains(dir)) << error.toStdString();
    // A peer that cannot tell who holds it never counts as the first instance.
    QtLocalPeer peer(nullptr, "peer-test-unguarded");
    EXPECT_FALSE(peer.isUsable());
    EXPECT_TRUE(peer.isClient());
  }
}

TEST(QtLocalPeer, TheFirstPeerHoldsTheIdAndReceivesMessages) {
  QtLocalPeer owner(nullptr, "peer-test-1");
  // Settles who holds the id before the sender starts; otherwise the client could become the first
  // peer.
  ASSERT_FALSE(owner.isClient());
  QSignalSpy received(&owner, &QtLocalPeer::messageReceived);
  // Characters of two and three UTF-8 bytes show that the text arrives unchanged.
  const QString text = QString::fromUtf8("öffne \xe7\x89\x87 VID_1.mp4");
  std::atomic<bool> sent{false};
  std::atomic<bool> done{false};
  // The client needs its own thread because sendText blocks until the owner answers, and the owner
  // answers from the main thread, which WaitFor keeps serving.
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
  // The signal's second argument is an object that the receiver has to delete.
  delete received.at(0).at(1).value<QObject*>();
}

TEST(QtLocalPeer, AnOversizedMessageIsRefusedBeforeAllocation) {
  QtLocalPeer owner(nullptr, "peer-test-2");
  ASSERT_FALSE(owner.isClient());
  QSignalSpy received(&owner, &QtLocalPeer::messageReceived);
  // Starts as true so that a failed connection, which skips the assignment below, fails the test
  // instead of passing it.
  std::atomic<bool> acknowledged{true};
  std::atomic<bool> done{false};
  std::thread sender([&]() {
    // A plain socket replaces the peer class in order to send a length with no message behind it.
    QLocalSocket socket;
    socket.connectToServer(owner.socketName());
    if (socket.waitForConnected(3000)) {
      QDataStream stream(&socket);
      stream << quint32(0x7fffffff);  // claims 2 GiB and sends nothing more
      socket.waitForBytesWritten(3000);
      // False when nothing arrives within 1.5 seconds, when the owner closes the connection, or
      // when the reply is something else.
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
