// Collects the warnings Qt reports (QML errors among them) while it lives,
// and passes every message on to the program's logger.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace salvora_test {

class QmlWarningCatcher {
 public:
  QmlWarningCatcher();
  ~QmlWarningCatcher();
  QStringList Warnings() const;
  void Clear();

 private:
  static void Handler(QtMsgType type, const QMessageLogContext& context, const QString& message);
  QtMessageHandler previous_ = nullptr;
};

}  // namespace salvora_test
