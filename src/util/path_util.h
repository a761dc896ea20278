// Path, folder and camera file-name operations of the application.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

namespace repair {

class PathUtil {
 public:
  // Folders of the application.
  static QString GetApplicationDir();
  static QString GetProgramDataDir();
  static QString GetLocalDataDir();
  static QString GetEventDir();
  static QString JoinPath(const QString& dir, const QString& name);
  static QString UrlToLocalPath(const QString& url);
  static QString LocalPathToUrl(const QString& path);

  // Paths, files and text.
  static std::string ToStdString(const QString& text);
  static QString GetDirPath(const QString& path);
  static QString GetFileName(const QString& path);
  static qint64 GetFileSize(const QString& path);
  // The other lens file of a dual-lens recording when it exists beside it.
  static QString GetMatchDualFilePath(const QString& path);
  static bool IsWritableDirectory(const QString& dir);

  // Folder operations.
  static bool RemoveDirectory(const QString& dir);
  static bool CopyDirectory(const QString& source, const QString& destination, bool overwrite);
  static void FindFiles(const QString& dir, QStringList& out, const QString& pattern);
  static void ClearDirectory(const QString& dir, const QStringList& keep);
  static qint64 GetDirectorySize(const QString& dir, const QStringList& exclude);

  // File-name predicates (whole-text matches).
  static bool IsMediaFile(const QString& text);
  static bool IsDualLensMediaFile(const QString& text);
  static bool HasTag00(const QString& text);
  static bool HasTag10(const QString& text);
  static bool HasTag01(const QString& text);
  static bool HasTag11(const QString& text);
  static bool IsProxyVideoFile(const QString& name);
  static bool IsMp4VideoFile(const QString& name);
  static bool IsCameraVideoFile(const QString& name);
};

}  // namespace repair
