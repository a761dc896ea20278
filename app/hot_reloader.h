// Debug mode: loads the QML interface from the source folder and reloads it on request.
#pragma once

#include <QObject>
#include <QQmlComponent>
#include <QQuickView>
#include <QUrl>
#include <functional>

class HotReloader : public QObject {
  Q_OBJECT
 public:
  // first_load runs once, after the first successful load (the silent update check).
  HotReloader(QQuickView* window, std::function<void()> first_load);

  void SetTargetUrl(const QUrl& url) { target_url_ = url; }

 signals:
  void reload();

 protected slots:
  void LoadUrl(const QUrl& url);
  void onStatusChanged(QQuickView::Status status);

 private:
  QUrl fallback_url_;
  QUrl shortcut_url_;
  QQmlComponent shortcut_;
  QQuickView* window_;
  bool first_load_pending_ = true;
  std::function<void()> first_load_;
  QUrl target_url_;
};
