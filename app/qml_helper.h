// Services the QML interface cannot do itself: the close and restart protocol,
// text measuring, URL and path conversions, a folder check, the mouse position
// and resource URLs.
#pragma once

#include <QFont>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <memory>

namespace repair {

class FootageViewModel;

class QmlHelper : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool openDebugInfo READ GetOpenDebugInfo WRITE SetOpenDebugInfo NOTIFY openDebugInfoChanged)

 public:
  QmlHelper() = default;

  void SetFootageViewModel(const std::shared_ptr<FootageViewModel>& footage);

  bool GetOpenDebugInfo() const { return open_debug_info_; }
  void SetOpenDebugInfo(bool value);

  // The application context's answer: no save and no repair runs.
  Q_INVOKABLE bool canShutdown();
  // Closes when nothing runs and every repaired row is saved; otherwise asks
  // QML to warn about the running save or repair, or the unsaved results.
  Q_INVOKABLE bool tryCloseApp();
  // Ends the event loop with the restart code, after the same checks as tryCloseApp.
  Q_INVOKABLE void restartApp();
  Q_INVOKABLE int getTextWidth(const QString& family, int font_size, const QString& text);
  Q_INVOKABLE int getMaxTextWidth(const QFont& font, const QStringList& texts);
  Q_INVOKABLE QString getNormalPath(const QString& path);
  Q_INVOKABLE QString getFileSystemPath(const QString& path);
  Q_INVOKABLE bool isDirValid(const QString& dir_path);
  Q_INVOKABLE QPoint globalMousePosition();
  Q_INVOKABLE QString qRes(const QString& res);
  // The restart the user confirmed although repaired rows are unsaved (their
  // working files go with the restart); still refused while work runs.
  Q_INVOKABLE void restartAppDiscardingUnsaved();
  // The exit the user confirmed although repairs or saves run: closes, unless
  // repaired rows that are not being saved would go too, which it asks about first.
  Q_INVOKABLE void closeStoppingWork();
  // The names typed into the name box of the open file dialog titled
  // `title`, as full paths. A dialog drawn by Qt's own widgets gives back,
  // of several typed names, only those its filter shows: the others must
  // reach the window too, which says that it does not take them.
  Q_INVOKABLE QStringList typedFileNames(const QString& title);

 signals:
  void openDebugInfoChanged(bool value);
  void showSavePopup();
  void showRepairPopup();
  void closeApp();
  // Repaired rows are not saved: restart tells whether a restart or the exit asks.
  void showUnsavedPopup(bool restart);

 private:
  // Emits the warning of what runs and returns false; true when nothing runs.
  bool CheckIdle();
  // Some repaired row has not been saved (the restart or exit removes it).
  bool HasUnsavedResults() const;

  std::weak_ptr<FootageViewModel> footage_;
  bool open_debug_info_ = false;
};

}  // namespace repair
