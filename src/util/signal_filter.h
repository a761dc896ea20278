// Turns a burst of notifications into one signal, 500 ms after the last.
#pragma once

#include <QObject>
#include <QTimer>

namespace repair {

class SignalFilter : public QObject {
  Q_OBJECT
 public:
  explicit SignalFilter(QObject* parent = nullptr);

 signals:
  void timeout();

 public slots:
  void onSignalSend();

 private:
  QTimer* timer_;
};

}  // namespace repair
