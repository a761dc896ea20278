/*
 * Each onSignalSend restarts the single-shot timer, so timeout waits for a quiet interval and
 * needs a running event loop.
 */
#include "util/signal_filter.h"

namespace repair {

SignalFilter::SignalFilter(QObject* parent) : QObject(parent), timer_(new QTimer(this)) {
  timer_->setSingleShot(true);
  timer_->setInterval(500);
  connect(timer_, &QTimer::timeout, this, &SignalFilter::timeout);
}

void SignalFilter::onSignalSend() { timer_->start(); }

}  // namespace repair
