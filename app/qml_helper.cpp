/*
 * Answers QML's requests to close or restart by looking for running work first and unsaved results
 * second, and then emits either a popup signal or the closing step. The footage model is held
 * weakly: each check locks it, and a model that is gone counts as idle with nothing unsaved. The
 * path, text and dialog helpers use none of this state.
 */
#include "qml_helper.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QFontMetrics>
#include <QFontMetricsF>

#include "app_constants.h"
#include "footage_view_model.h"
#include "model_manager.h"
#include "util/path_util.h"

namespace repair {

void QmlHelper::SetFootageViewModel(const std::shared_ptr<FootageViewModel>& footage) {
  footage_ = footage;
}

void QmlHelper::SetOpenDebugInfo(bool value) {
  if (open_debug_info_ == value) return;
  open_debug_info_ = value;
  emit openDebugInfoChanged(value);
}

bool QmlHelper::canShutdown() { return ModelManager::Instance().CanShutdown(); }

// A running save is tested before repairs, so when both run only the save popup appears.
bool QmlHelper::CheckIdle() {
  const auto footage = footage_.lock();
  if (!footage) return true;
  if (footage->isSaving()) {
    emit showSavePopup();
    return false;
  }
  if (footage->GetRepairingNum() < 1) return true;
  emit showRepairPopup();
  return false;
}

bool QmlHelper::HasUnsavedResults() const {
  const auto footage = footage_.lock();
  return footage && footage->CountUnsavedResults() > 0;
}

bool QmlHelper::tryCloseApp() {
  if (!CheckIdle()) return false;
  if (HasUnsavedResults()) {
    emit showUnsavedPopup(false);
    return false;
  }
  emit closeApp();
  return true;
}

void QmlHelper::restartApp() {
  if (!CheckIdle()) return;
  if (HasUnsavedResults()) {
    emit showUnsavedPopup(true);
    return;
  }
  // This ends the event loop with the restart code as its result; nothing is started here.
  QCoreApplication::exit(kRestartExitCode);
}

// Skips CheckIdle because the user has already accepted that running work stops; unsaved rows are
// still asked about.
void QmlHelper::closeStoppingWork() {
  if (HasUnsavedResults()) {
    emit showUnsavedPopup(false);
    return;
  }
  emit closeApp();
}

void QmlHelper::restartAppDiscardingUnsaved() {
  if (!CheckIdle()) return;
  QCoreApplication::exit(kRestartExitCode);
}

int QmlHelper::getTextWidth(const QString& family, int font_size, const QString& text) {
  if (text.isEmpty()) return 0;
  QFont font(family);
  font.setPixelSize(font_size);
  return static_cast<int>(QFontMetricsF(font).size(Qt::TextSingleLine, text).width());
}

// An empty list gives 0, the starting width.
int QmlHelper::getMaxTextWidth(const QFont& font, const QStringList& texts) {
  int widest = 0;
  const QFontMetrics metrics(font);
  for (const QString& text : texts) widest = qMax(widest, metrics.size(Qt::TextSingleLine, text).width());
  return widest;
}

QString QmlHelper::getNormalPath(const QString& path) { return PathUtil::UrlToLocalPath(path); }

QString QmlHelper::getFileSystemPath(const QString& path) { return PathUtil::LocalPathToUrl(path); }

bool QmlHelper::isDirValid(const QString& dir_path) {
  if (dir_path.isEmpty()) return false;
  return QFileInfo(getNormalPath(dir_path)).isDir();
}

QPoint QmlHelper::globalMousePosition() { return QCursor::pos(); }

QString QmlHelper::qRes(const QString& res) { return QmlRootPrefix() + res; }

QStringList QmlHelper::typedFileNames(const QString& title) {
  QStringList paths;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // Windows that are not a file dialog with exactly this title, or that have no such name box,
    // are passed over.
    const auto* dialog = qobject_cast<QFileDialog*>(widget);
    const auto* edit = dialog && dialog->windowTitle() == title ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
    if (!edit) continue;
    // Several names come quoted, as the dialog writes them: "a.mp4" "b.jpg".
    const QString text = edit->text();
    QStringList names;
    if (text.contains('"')) {
      // Splitting at the quotes puts the names at the odd positions: "a.mp4" "b.jpg" gives an
      // empty text, a.mp4, a space, b.jpg and an empty text, so positions 1 and 3 are taken.
      const QStringList tokens = text.split('"');
      for (int i = 1; i < tokens.size(); i += 2) names << tokens[i];
    } else {
      names << text;
    }
    const QDir folder = dialog->directory();
    for (const QString& name : names) {
      // Relative names are resolved against the dialog's folder and absolute ones stay as they
      // are: with the folder /home/v, ../a.mp4 becomes /home/a.mp4.
      if (!name.trimmed().isEmpty()) paths << QDir::cleanPath(folder.absoluteFilePath(name));
    }
  }
  return paths;
}

}  // namespace repair
