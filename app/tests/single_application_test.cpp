// The single-instance application object itself: a message from another
// instance raises the window it was given, and a file-open event becomes its
// signal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileOpenEvent>
#include <QSignalSpy>
#include <QWidget>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "single_application/qt_local_peer.h"
#include "single_application/qt_single_application.h"
#include "util/testing/test_env.h"

namespace loft {
namespace {

QtSingleApplication& App() { return *static_cast<QtSingleApplication*>(QCoreApplication::instance()); }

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
  loft::QtSingleApplication app("single-application-test", argc, argv);
  return RUN_ALL_TESTS();
}
