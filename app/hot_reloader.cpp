/*
 * Shows the target URL in the window on each reload signal and reacts to the outcome. A successful
 * load adds the shortcut object and, the first time, runs the start callback; a failed one shows
 * the fallback page. The target must be set before reload is emitted, since an empty URL is
 * ignored.
 */
#include "hot_reloader.h"

#include <QQmlEngine>

#include "app_constants.h"

HotReloader::HotReloader(QQuickView* window, std::function<void()> first_load)
    : fallback_url_(repair::QmlRootPrefix() + "qml/debug/HotReloadDef.qml"),
      shortcut_url_(repair::QmlRootPrefix() + "qml/debug/ShortcutComponent.qml"),
      shortcut_(window->engine(), shortcut_url_),
      window_(window),
      first_load_(std::move(first_load)) {
  connect(window_, &QQuickView::statusChanged, this, &HotReloader::onStatusChanged);
  connect(this, &HotReloader::reload, this, [this]() {
    qDebug("trigger reload");
    LoadUrl(target_url_);
  });
}

void HotReloader::LoadUrl(const QUrl& url) {
  if (url.isEmpty()) {
    qDebug("url is invalid!");
    return;
  }
  // Without this the engine would reuse its compiled components and edited QML files would not
  // show.
  window_->engine()->clearComponentCache();
  window_->setSource(url);
}

void HotReloader::onStatusChanged(QQuickView::Status status) {
  if (status == QQuickView::Ready) {
    // A view with no source can also report Ready; that must not use up the first load.
    if (window_->source().isEmpty()) return;
    if (QObject* shortcut = shortcut_.create()) shortcut->setParent(window_);
    if (first_load_pending_) {
      first_load_pending_ = false;
      if (first_load_) first_load_();
    }
  } else if (status == QQuickView::Error) {
    LoadUrl(fallback_url_);
  }
}
