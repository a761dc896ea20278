// Drives the program's window the way a user does: clicks on named items,
// drags files in with real drag-and-drop events, fills the file dialogs, and
// takes screenshots.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <functional>

class QFileDialog;
class QQuickItem;
class QQuickWindow;

namespace salvora_test {

class UiDriver {
 public:
  UiDriver(QQuickWindow* window, const QString& shot_dir);

  // The first visible item of that object name below `within` (the whole scene without it).
  QQuickItem* Item(const QString& name, QQuickItem* within = nullptr) const;
  QQuickItem* WaitItem(const QString& name, QQuickItem* within = nullptr, int ms = 10000) const;
  // A left click in the middle of the item.
  bool Click(QQuickItem* item) const;
  // Drags the files over the scene point and holds them there.
  void DragOver(const QStringList& paths, QPoint scene_pos) const;
  // Drags the files over the scene point and drops them there.
  bool DropFiles(const QStringList& paths, QPoint scene_pos) const;
  // The visible file dialog with that title, once it shows.
  QFileDialog* WaitFileDialog(const QString& title, int ms = 10000) const;
  // Chooses the path in the dialog and accepts it.
  static void Choose(QFileDialog* dialog, const QString& path);
  // Saves a screenshot of the window under the shot folder; returns its path.
  QString Shot(const QString& name) const;

  static bool WaitFor(const std::function<bool()>& done, int ms);
  static void Settle(int ms);

 private:
  QQuickWindow* window_;
  QString shot_dir_;
};

}  // namespace salvora_test
