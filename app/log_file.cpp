/*
 * Sends log output to a file named after the current day and turns Qt's messages into entries of
 * the same logger. The handler depends only on the logger, not on the file being open.
 */
#include "log_file.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "llog/llog.h"

namespace repair {

QString OpenDailyLogFile() {
  const QString folder =
      QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/log";
  if (!QDir(folder).exists()) QDir().mkpath(folder);
  // The date is read once per call, so the name does not change at midnight while the program
  // runs.
  const QString path = folder + "/" + QDate::currentDate().toString("yyyy_MM_dd") + ".log";
  llog::OpenLogFile(&llog::GetLogSink()->file, path.toUtf8().toStdString(), true);
  return path;
}

void QtMessageToLog(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  llog::Severity severity;
  switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
      severity = llog::kSeverityINFO;
      break;
    case QtWarningMsg:
      severity = llog::kSeverityWARNING;
      break;
    case QtCriticalMsg:
    // Fatal messages are logged as errors; Qt itself ends the program after the handler returns.
    case QtFatalMsg:
      severity = llog::kSeverityERROR;
      break;
    default:
      return;
  }
  const QByteArray text = message.toLocal8Bit();
  // Qt leaves the file and function null when a build carries no message context, so both fall
  // back to empty text. Only the file name is logged, not its folder.
  const QByteArray file = context.file ? QFileInfo(QString::fromUtf8(context.file)).fileName().toUtf8()
                                       : QByteArray();
  const QByteArray function = context.function ? QByteArray(context.function) : QByteArray();
  llog::LogMessage(LLOG_FILE, LLOG_FUNCTION_LABEL, __LINE__, severity).stream()
      << "[Qt] : " << file.constData() << ":" << context.line << ":" << function.constData()
      << ": " << text.constData();
}

}  // namespace repair
