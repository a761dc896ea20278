// The daily log file and the routing of Qt messages into the logger.
#include "log_file.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QFileInfo>
#include <QStandardPaths>

#include "util/testing/test_env.h"

namespace repair {
namespace {

// Opening the log must also create it: the returned path is checked against the date-based name
// and then against the disk.
TEST(LogFile, TheDaysFileLiesInTheLogFolder) {
  const QString path = OpenDailyLogFile();
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/log";
  EXPECT_EQ(path, folder + "/" + QDate::currentDate().toString("yyyy_MM_dd") + ".log");
  EXPECT_TRUE(QFileInfo(path).isFile());
}

TEST(LogFile, QtMessagesKeepTheirSourceAndMapToSeverities) {
  // Each letter carries a space on both sides, so it matches a separate field and not a letter
  // inside the message text.
  const struct {
    QtMsgType type;
    const char* letter;
  } cases[] = {{QtDebugMsg, " I "}, {QtInfoMsg, " I "}, {QtWarningMsg, " W "}, {QtCriticalMsg, " E "}};
  for (const auto& c : cases) {
    // A new capture for each case keeps an earlier message from satisfying this check.
    repair::testing::LogCapture log;
    const QMessageLogContext context("/src/qml/Main.qml", 12, "onClicked", "qml");
    QtMessageToLog(c.type, context, "text of the message");
    EXPECT_TRUE(log.Contains(c.letter)) << log.Text();
    // Only the last part of the source path is kept: /src/qml/Main.qml becomes Main.qml.
    EXPECT_TRUE(log.Contains("[Qt] : Main.qml:12:onClicked: text of the message")) << log.Text();
  }
  repair::testing::LogCapture log;
  QtMessageToLog(QtWarningMsg, QMessageLogContext(), "bare");
  EXPECT_TRUE(log.Contains("[Qt] : :0:: bare")) << log.Text();
}

}  // namespace
}  // namespace repair
