// Restarting: the loop's restart code starts the program again with
// "Restart", and the exiting instance has removed its temporary folder before
// the new one exists, so it never takes away what the new one uses.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <cstring>

#include "app_test_support.h"
#include "application.h"
#include "frame_less_view.h"
#include "model_manager.h"
#include "qml_helper.h"
#include "support/display_test_main.h"
#include "util/testing/test_env.h"

namespace {

QString TmpFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/tmp"; }

QString MarkerPath() { return QDir::homePath() + "/restarted.txt"; }

// The restarted program, in this test the test binary itself: notes what it found.
int RunAsRestartedProgram() {
  salvora_test::SetApplicationNames();
  QFile marker(MarkerPath());
  if (!marker.open(QIODevice::WriteOnly)) return 1;
  marker.write(QDir(TmpFolder()).exists() ? "tmp-present" : "tmp-absent");
  return 0;
}

TEST(Restart, TheRestartCodeStartsTheProgramAgainAfterTheTemporaryFolderIsGone) {
  QFile::remove(MarkerPath());
  static char name[] = "Salvora";
  char* argv[] = {name, nullptr};
  repair::StartupHooks hooks;
  hooks.on_window_shown = [](FrameLessView&) {
    QTimer::singleShot(500, []() {
      ASSERT_TRUE(salvora_test::WriteBytes(TmpFolder() + "/work/rebuilt.mp4", "working file"));
      repair::ModelManager::Instance().GetQmlHelper()->restartApp();
    });
  };
  EXPECT_EQ(repair::RunApplication(1, argv, hooks), 711);
  EXPECT_FALSE(QDir(TmpFolder()).exists());
  QElapsedTimer timer;
  timer.start();
  while (!QFile::exists(MarkerPath()) && timer.elapsed() < 20000) QThread::msleep(50);
  QThread::msleep(100);
  QFile marker(MarkerPath());
  ASSERT_TRUE(marker.open(QIODevice::ReadOnly)) << "the program was not started again";
  EXPECT_EQ(marker.readAll(), "tmp-absent");
}

}  // namespace

int main(int argc, char** argv) {
  // The hardware probe's worker is this executable too.
  if (argc > 1 && std::strcmp(argv[1], "HwaccelProbe") == 0) return repair::RunApplication(argc, argv);
  if (argc == 2 && std::strcmp(argv[1], "Restart") == 0) return RunAsRestartedProgram();
  if (!salvora_test::StartDisplayTest(&argc, argv)) return 1;
  return RUN_ALL_TESTS();
}
