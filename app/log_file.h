// The daily log file and the routing of Qt's messages into the logger.
#pragma once

#include <QString>
#include <QtGlobal>

namespace repair {

// Opens "<app data>/log/yyyy_MM_dd.log" for appending in the logger's file sink,
// creating the folder; returns the path whether or not the file opened.
QString OpenDailyLogFile();

// Qt message handler: writes "[Qt] : file:line:function: text" at the mapped severity.
void QtMessageToLog(QtMsgType type, const QMessageLogContext& context, const QString& message);

}  // namespace repair
