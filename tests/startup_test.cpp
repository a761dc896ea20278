// Start-up of the real executable under a private X display: a second start
// is refused while one runs, a start by the program itself ("Restart") is not.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include "app_test_support.h"
#include "support/display_test_main.h"
#include "util/testing/test_env.h"

namespace {

const QString kProgram = QStringLiteral(SALVORA_PROGRAM);

// Waits until the process's output holds the text; keeps what it read.
bool WaitForOutput(QProcess& process, QByteArray& output, const QByteArray& text, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!output.contains(text)) {
    if (timer.elapsed() > ms || process.state() == QProcess::NotRunning) {
      output += process.readAll();
      return output.contains(text);
    }
    process.waitForReadyRead(100);
    output += process.readAll();
  }
  return true;
}

void Stop(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  process.terminate();
  if (!process.waitForFinished(5000)) {
    process.kill();
    process.waitForFinished(5000);
  }
}

TEST(Startup, ASecondStartIsRefusedButARestartIsNot) {
  QProcess first;
  first.setProcessChannelMode(QProcess::MergedChannels);
  first.start(kProgram, QStringList());
  QByteArray first_output;
  ASSERT_TRUE(WaitForOutput(first, first_output, "Started", 30000)) << first_output.toStdString();
  ASSERT_TRUE(WaitForOutput(first, first_output, "UI language", 30000)) << first_output.toStdString();
  // The CUDA context is made with the program's constants, before main: on a
  // machine without an NVIDIA adapter its answer comes before main's first line.
  const int cuda = first_output.indexOf("No compatible CUDA device.");
  if (cuda >= 0) EXPECT_LT(cuda, first_output.indexOf("start probe master")) << first_output.toStdString();

  const struct {
    QStringList arguments;
    bool refused;
  } starts[] = {{{}, true}, {{"restart"}, true}, {{"Restart", "again"}, true}, {{"Restart"}, false}};
  for (const auto& start : starts) {
    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(kProgram, start.arguments);
    QByteArray output;
    if (start.refused) {
      ASSERT_TRUE(second.waitForFinished(30000)) << start.arguments.join(" ").toStdString();
      output = second.readAll();
      EXPECT_EQ(second.exitCode(), 0);
      EXPECT_TRUE(output.contains("app is running")) << output.toStdString();
    } else {
      // Started by the program itself: it goes on to show its window.
      EXPECT_TRUE(WaitForOutput(second, output, "UI language", 30000)) << output.toStdString();
      EXPECT_FALSE(output.contains("app is running"));
      EXPECT_EQ(second.state(), QProcess::Running);
      Stop(second);
    }
  }
  EXPECT_EQ(first.state(), QProcess::Running);
  Stop(first);
}

TEST(Startup, AfterTheFirstInstanceEndsTheNextStartIsTheFirstAgain) {
  QProcess first;
  first.setProcessChannelMode(QProcess::MergedChannels);
  first.start(kProgram, QStringList());
  QByteArray output;
  ASSERT_TRUE(WaitForOutput(first, output, "UI language", 30000));
  // A killed instance leaves its id in the list; its lock went with it.
  first.kill();
  first.waitForFinished(5000);

  QProcess next;
  next.setProcessChannelMode(QProcess::MergedChannels);
  next.start(kProgram, QStringList());
  QByteArray next_output;
  EXPECT_TRUE(WaitForOutput(next, next_output, "UI language", 30000)) << next_output.toStdString();
  EXPECT_FALSE(next_output.contains("app is running"));
  Stop(next);
}

TEST(Startup, TheGuardKeepsEveryNameInTheRuntimeFolder) {
  QProcess first;
  first.setProcessChannelMode(QProcess::MergedChannels);
  first.start(kProgram, QStringList());
  QByteArray output;
  ASSERT_TRUE(WaitForOutput(first, output, "UI language", 30000)) << output.toStdString();
  const QDir runtime(qEnvironmentVariable("XDG_RUNTIME_DIR"));
  EXPECT_FALSE(runtime.entryList({"qtsingleapplication-*-instances-memory"}, QDir::Files).isEmpty())
      << runtime.entryList().join(" ").toStdString();
  EXPECT_FALSE(runtime.entryList({"qtsingleapplication-*-lockfile"}, QDir::Files).isEmpty());
  // Nothing of the guard in the shared temporary folder.
  const QDir tmp(QDir::tempPath());
  EXPECT_TRUE(tmp.entryList({"qipc_*", "qtsingleapplication-*"}, QDir::AllEntries | QDir::System).isEmpty())
      << tmp.entryList().join(" ").toStdString();
  Stop(first);
}

TEST(Startup, WithoutAPrivateRuntimeFolderTheStartIsRefused) {
  const QString open_runtime = salvora_test::FreshDir("open_runtime");
  QFile::setPermissions(open_runtime, QFile::permissions(open_runtime) | QFile::ReadOther | QFile::ExeOther);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_RUNTIME_DIR", open_runtime);
  QProcess program;
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(kProgram, QStringList());
  QByteArray output;
  EXPECT_TRUE(WaitForOutput(program, output, "start refused", 30000)) << output.toStdString();
  EXPECT_TRUE(output.contains(QFile::encodeName(open_runtime) + " is open to other users")) << output.toStdString();
  EXPECT_FALSE(output.contains("UI language"));  // no window
  Stop(program);  // the message box waits for the user
}

}  // namespace

int main(int argc, char** argv) {
  if (!salvora_test::StartDisplayTest(&argc, argv)) return 1;
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
