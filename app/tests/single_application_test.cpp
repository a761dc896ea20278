// The single-instance application object itself: a message from another
// instance raises the window it was given, and a file-open event becomes its
// signal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileOpenEvent>
#include <QSharedMemory>
#include <QSignalSpy>
#include <QWidget>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "single_application/qt_local_peer.h"
#include "single_application/qt_locked_file.h"
#include "single_application/qt_single_application.h"
#include "util/testing/test_env.h"

namespace loft {
namespace {

constexpr char kAppId[] = "single-application-test";

QtSingleApplication& App() { return *static_cast<QtSingleApplication*>(QCoreApplication::instance()); }

// Before the application object starts, its instance list is already full:
// 126 ids of instances that crashed (nobody holds their peers) and one of an
// instance that still runs (its peer's lock file is held here).
constexpr qint64 kRunningPid = 424242;
constexpr qint64 kFirstCrashedPid = 1000001;
constexpr int kCrashedCount = 126;

struct FullInstanceList {
  QSharedMemory memory;
  QtLockedFile running_lock;
};

FullInstanceList* full_list = nullptr;

void FillTheInstanceList() {
  const QString dir = QtLocalPeer::privateDir();
  // Detached after main has returned, which frees the segment.
  static FullInstanceList list;
  full_list = &list;
  full_list->memory.setNativeKey(dir + "/" + QtLocalPeer::sessionName(kAppId) + "-instances-memory");
  // A run that was killed may have left its segment behind.
  if (!full_list->memory.create(QtSingleApplication::kInstanceListBytes) && !full_list->memory.attach()) return;
  auto* pids = static_cast<qint64*>(full_list->memory.data());
  for (int i = 0; i < kCrashedCount / 2; ++i) pids[i] = kFirstCrashedPid + i;
  pids[kCrashedCount / 2] = kRunningPid;
  for (int i = kCrashedCount / 2; i < kCrashedCount; ++i) pids[i + 1] = kFirstCrashedPid + i;
  pids[kCrashedCount + 1] = 0;
  full_list->running_lock.setFileName(
      dir + "/" + QtLocalPeer::sessionName(QString(kAppId) + "-" + QString::number(kRunningPid)) + "-lockfile");
  if (full_list->running_lock.open(QIODevice::ReadWrite)) full_list->running_lock.lock(QtLockedFile::WriteLock, false);
}

TEST(QtSingleApplication, AFullListOfCrashedInstancesMakesRoomForThisOne) {
  ASSERT_TRUE(full_list->memory.isAttached());
  ASSERT_TRUE(full_list->running_lock.holdsLock());
  EXPECT_EQ(full_list->memory.nativeKey(), App().instancesKeyPath());
  EXPECT_TRUE(App().otherInstanceRunning());
  std::vector<qint64> listed;
  const auto* pids = static_cast<const qint64*>(full_list->memory.constData());
  for (int i = 0; i < QtSingleApplication::kInstanceListBytes / 8 && pids[i] != 0; ++i) listed.push_back(pids[i]);
  EXPECT_EQ(listed, (std::vector<qint64>{kRunningPid, QCoreApplication::applicationPid()}));
}

// Sends a message to this instance's own peer from another thread, as a second
// instance would; true when it was acknowledged.
bool SendFromAnotherInstance(const QString& text) {
  std::atomic<bool> sent{false};
  std::atomic<bool> done{false};
  std::thread sender([&]() {
    QtLocalPeer client(nullptr, App().instanceAppId() + "-" + QString::number(QCoreApplication::applicationPid()));
    sent = client.isClient() && client.sendText(text, 3000, false);
    done = true;
  });
  const bool finished = repair::testing::WaitFor([&]() { return done.load(); }, 10000);
  sender.join();
  return finished && sent;
}

TEST(QtSingleApplication, AMessageRaisesTheWindowOnlyWhileAskedTo) {
  ASSERT_TRUE(App().guardError().isEmpty()) << App().guardError().toStdString();
  QWidget window;
  window.showMinimized();
  EXPECT_EQ(App().windowToRaise(), nullptr);
  App().setWindowToRaise(&window, false);
  EXPECT_EQ(App().windowToRaise(), &window);
  ASSERT_TRUE(SendFromAnotherInstance("first"));
  repair::testing::WaitFor([]() { return false; }, 100);
  EXPECT_TRUE(window.windowState() & Qt::WindowMinimized);

  App().setWindowToRaise(&window, true);
  ASSERT_TRUE(SendFromAnotherInstance("second"));
  EXPECT_TRUE(repair::testing::WaitFor([&]() { return !(window.windowState() & Qt::WindowMinimized); }, 3000));
}

TEST(QtSingleApplication, AFileOpenEventBecomesTheSignal) {
  QSignalSpy requests(&App(), &QtSingleApplication::fileOpenRequest);
  QFileOpenEvent event(QStringLiteral("/media/VID_20230101_120000_00_001.mp4"));
  EXPECT_TRUE(QCoreApplication::sendEvent(&App(), &event));
  ASSERT_EQ(requests.count(), 1);
  EXPECT_EQ(requests.at(0).at(0).toString(), "/media/VID_20230101_120000_00_001.mp4");
}

}  // namespace
}  // namespace loft

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  static repair::testing::ScopedTestEnv env;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  loft::FillTheInstanceList();
  loft::QtSingleApplication app(loft::kAppId, argc, argv);
  return RUN_ALL_TESTS();
}
