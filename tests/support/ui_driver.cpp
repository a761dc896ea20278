/*
 * Finds items of a Qt Quick scene by object name, sends them mouse and drag events, and runs the
 * event loop so that the window can react. Waiting goes through WaitFor, directly or by way of
 * Settle, on the calling thread, which has to be the GUI thread.
 */
#include "support/ui_driver.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>
#include <functional>

namespace salvora_test {
namespace {

// Opacity is not passed down to a child's own value: an item at 1 inside a parent at 0 cannot be
// seen, so every ancestor is checked.
bool ShownInScene(QQuickItem* item) {
  for (QQuickItem* at = item; at; at = at->parentItem()) {
    if (!at->isVisible() || at->opacity() <= 0) return false;
  }
  return true;
}

// Depth first, parent before children; a hidden item of the same name is passed over and the
// search goes on.
QQuickItem* FindVisible(QQuickItem* root, const QString& name) {
  if (!root) return nullptr;
  if (root->objectName() == name && ShownInScene(root)) return root;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* found = FindVisible(child, name)) return found;
  }
  return nullptr;
}

}  // namespace

UiDriver::UiDriver(QQuickWindow* window, const QString& shot_dir) : window_(window), shot_dir_(shot_dir) {
  QDir().mkpath(shot_dir_);
}

// The condition is tested before the clock, so it is tried at least once even with 0 ms. Events
// are handled between tries; without that, nothing in the window would change.
bool UiDriver::WaitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qSleep(10);
  }
  return true;
}

// The condition never holds, so this handles events for the full time.
void UiDriver::Settle(int ms) { WaitFor([]() { return false; }, ms); }

QQuickItem* UiDriver::Item(const QString& name, QQuickItem* within) const {
  return FindVisible(within ? within : window_->contentItem(), name);
}

QQuickItem* UiDriver::WaitItem(const QString& name, QQuickItem* within, int ms) const {
  QQuickItem* found = nullptr;
  WaitFor([&]() { return (found = Item(name, within)) != nullptr; }, ms);
  return found;
}

bool UiDriver::Click(QQuickItem* item) const {
  // Accepts the null of a WaitItem that timed out; true means only that the click was sent.
  if (!item) return false;
  const QPoint center = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
  QTest::mouseMove(window_, center);
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, center);
  Settle(100);
  return true;
}

namespace {

// The events carry just a pointer, so the data is static and outlives the call; each call replaces
// the URLs.
QMimeData* FileList(const QStringList& paths) {
  static QMimeData mime;
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  mime.setUrls(urls);
  return &mime;
}

}  // namespace

void UiDriver::DragOver(const QStringList& paths, QPoint scene_pos) const {
  QMimeData* mime = FileList(paths);
  QDragEnterEvent enter(scene_pos, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window_, &enter);
  QDragMoveEvent move(scene_pos + QPoint(2, 2), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window_, &move);
  Settle(100);
}

bool UiDriver::DropFiles(const QStringList& paths, QPoint scene_pos) const {
  // Qt Quick delivers a drop to items that accepted the drag beforehand, so enter and move come
  // first.
  DragOver(paths, scene_pos);
  QMimeData& mime = *FileList(paths);
  QDropEvent drop(scene_pos + QPoint(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window_, &drop);
  Settle(100);
  return drop.isAccepted();
}

QFileDialog* UiDriver::WaitFileDialog(const QString& title, int ms) const {
  QFileDialog* dialog = nullptr;
  WaitFor(
      [&]() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          auto* candidate = qobject_cast<QFileDialog*>(widget);
          if (candidate && candidate->isVisible() && candidate->windowTitle() == title) dialog = candidate;
        }
        return dialog != nullptr;
      },
      ms);
  return dialog;
}

void UiDriver::Choose(QFileDialog* dialog, const QString& path) {
  dialog->setDirectory(QFileInfo(path).absolutePath());
  Settle(300);
  // Typed as a user types it, which does not depend on the folder view having loaded.
  if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit")) {
    edit->setText(path);
  } else {
    dialog->selectFile(path);
  }
  Settle(200);
  // accept is protected in QFileDialog, so it is invoked by name as a slot.
  QMetaObject::invokeMethod(dialog, "accept");
  Settle(300);
}

QString UiDriver::Shot(const QString& name) const {
  Settle(300);
  const QString path = shot_dir_ + "/" + name + ".png";
  window_->grabWindow().save(path);
  return path;
}

}  // namespace salvora_test
