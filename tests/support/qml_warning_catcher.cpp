/*
 * Routes Qt's messages through a handler for the life of the object, keeping those above debug and
 * info. Qt calls a plain function, so the list is shared by the whole process and outlives each
 * catcher: call Clear before a check.
 */
#include "support/qml_warning_catcher.h"

#include <QMutex>
#include <QMutexLocker>

#include "log_file.h"

namespace salvora_test {
namespace {

QMutex& Mutex() {
  static QMutex mutex;
  return mutex;
}

QStringList& Collected() {
  static QStringList list;
  return list;
}

}  // namespace

QmlWarningCatcher::QmlWarningCatcher() { previous_ = qInstallMessageHandler(&QmlWarningCatcher::Handler); }

QmlWarningCatcher::~QmlWarningCatcher() { qInstallMessageHandler(previous_); }

void QmlWarningCatcher::Handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg) {
    // Messages can come from any thread; the lock ends before the logger is called.
    QMutexLocker lock(&Mutex());
    Collected().append(message);
  }
  repair::QtMessageToLog(type, context, message);
}

QStringList QmlWarningCatcher::Warnings() const {
  QMutexLocker lock(&Mutex());
  return Collected();
}

void QmlWarningCatcher::Clear() {
  QMutexLocker lock(&Mutex());
  Collected().clear();
}

}  // namespace salvora_test
