/*
 * Finds the application's folders, converts and inspects paths, works on whole folder trees and
 * sorts camera files by their names. The tree operations share ListEntries and recurse one folder
 * at a time, and GetDirectorySize builds on FindFiles. The name predicates run a regular
 * expression over the UTF-8 text and never touch the disk, whereas GetDirPath, GetFileName and
 * GetMatchDualFilePath need the path to exist. Most failures come back as false or an empty
 * string, so callers have to check the result.
 */
#include "util/path_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegExp>
#include <QStandardPaths>
#include <QUrl>
#include <regex>

#include "llog/llog.h"
#include "util/qt_log.h"
#include "util/useful_tool.h"

namespace repair {

namespace {

bool FullMatch(const std::regex& pattern, const QString& text) {
  return std::regex_match(PathUtil::ToStdString(text), pattern);
}

QFileInfoList ListEntries(const QString& dir) {
  // QDir leaves out hidden entries unless asked for them, so names starting with a dot are not
  // seen by the operations built on this list. The order is unspecified.
  return QDir(dir).entryInfoList(QDir::NoDotAndDotDot | QDir::Files | QDir::Dirs, QDir::NoSort);
}

QString FirstLocation(QStandardPaths::StandardLocation location) {
  const QStringList locations = QStandardPaths::standardLocations(location);
  return locations.isEmpty() ? QString() : locations.first();
}

}  // namespace

QString PathUtil::GetApplicationDir() {
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  // applicationDirPath needs an application object, so before one exists the folder comes from the
  // link Linux keeps to the running executable.
  return QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath();
}

QString PathUtil::GetProgramDataDir() { return GetApplicationDir() + "/data/"; }

QString PathUtil::GetLocalDataDir() { return FirstLocation(QStandardPaths::AppLocalDataLocation); }

QString PathUtil::GetEventDir() {
  const QString dir = GetLocalDataDir() + "/event";
  if (!QDir(dir).exists()) QDir().mkpath(dir);
  return dir;
}

QString PathUtil::JoinPath(const QString& dir, const QString& name) { return dir + "/" + name; }

QString PathUtil::UrlToLocalPath(const QString& url) {
  // A URL that is not a local file gives an empty string.
  return QUrl(url, QUrl::TolerantMode).toLocalFile();
}

QString PathUtil::LocalPathToUrl(const QString& path) { return QUrl::fromLocalFile(path).toString(); }

std::string PathUtil::ToStdString(const QString& text) { return text.toUtf8().toStdString(); }

QString PathUtil::GetDirPath(const QString& path) {
  const QFileInfo info(path);
  if (info.isDir()) return path;
  if (info.isFile()) return info.absolutePath();
  LLOG(ERROR) << path << " is not dir or file";
  return QString();
}

QString PathUtil::GetFileName(const QString& path) {
  const QFileInfo info(path);
  if (info.isFile()) return info.fileName();
  LLOG(ERROR) << path << " is not file";
  return QString();
}

qint64 PathUtil::GetFileSize(const QString& path) {
  const QFileInfo info(path);
  // A missing file also gives 0, so the result does not tell it from an empty one.
  return info.exists() ? info.size() : 0;
}

QString PathUtil::GetMatchDualFilePath(const QString& path) {
  const QString name = GetFileName(path);
  if (name.isEmpty()) return QString();
  // The whole name must match, in either case. The other digit groups have eight, six and three
  // digits, so "_00_" or "_10_" can only be the lens tag and the replacement below changes nothing
  // else: VID_..._00_001.mp4 looks for VID_..._10_001.mp4.
  QRegExp pattern(R"((VID|FORGE_VID)_\d{8}_\d{6}_(00|10)_\d{3}\.(mp4|cvnv))", Qt::CaseInsensitive);
  if (pattern.exactMatch(name)) {
    QString partner = name;
    if (partner.contains("_00_")) {
      partner.replace("_00_", "_10_");
    } else {
      partner.replace("_10_", "_00_");
    }
    const QString candidate = GetDirPath(path) + "/" + partner;
    if (QFileInfo::exists(candidate)) return candidate;
  }
  LLOG(VERBOSE) << "cannot found matched dual file";
  return QString();
}

bool PathUtil::IsWritableDirectory(const QString& dir) {
  if (dir.isEmpty()) return false;
  // Asking has a side effect: a missing folder is created, parents included, and stays.
  if (!QDir(dir).exists() && !QDir().mkpath(dir)) return false;
  // Creating a real file also catches what permission bits do not show, such as a read-only mount.
  // The unique name keeps the probe from overwriting an existing file.
  const QString name = UsefulTool::CreateUuid();
  const QString probe =
      (dir.endsWith('/') || dir.endsWith('\\')) ? dir + name : dir + "/" + name;
  QFile file(probe);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write("probe", 5);
  file.close();
  file.remove();
  LLOG(INFO) << "succeed to create temp file, we have permission to write file on this directory~";
  return true;
}

bool PathUtil::RemoveDirectory(const QString& dir) {
  if (dir.isEmpty()) return false;
  QDir folder(dir);
  // A folder that is already gone counts as removed.
  if (!folder.exists()) return true;
  for (const QFileInfo& entry : ListEntries(dir)) {
    // A link is removed as itself, never followed.
    if (entry.isFile() || entry.isSymLink()) {
      folder.remove(entry.fileName());
    } else {
      RemoveDirectory(entry.absoluteFilePath());
    }
  }
  // Failures inside the loop are not checked one by one; whatever remains makes rmdir fail, and
  // that gives the result.
  return QDir().rmdir(folder.absolutePath());
}

bool PathUtil::CopyDirectory(const QString& source, const QString& destination, bool overwrite) {
  QDir target(destination);
  // mkdir makes one level only, so the parent of the destination must exist.
  if (!target.exists() && !QDir().mkdir(destination)) return false;
  for (const QFileInfo& entry : ListEntries(source)) {
    const QString to = target.filePath(entry.fileName());
    if (entry.isDir()) {
      if (!CopyDirectory(entry.absoluteFilePath(), to, overwrite)) return false;
      continue;
    }
    // QFile::copy refuses to replace an existing file, so it has to go first. Without overwrite,
    // an existing file stops the copy with false, and what was copied before it stays.
    if (overwrite && target.exists(entry.fileName())) target.remove(entry.fileName());
    if (!QFile::copy(entry.absoluteFilePath(), to)) return false;
  }
  return true;
}

void PathUtil::FindFiles(const QString& dir, QStringList& out, const QString& pattern) {
  if (dir.isEmpty()) return;
  const QRegExp expression(pattern);
  for (const QFileInfo& entry : ListEntries(dir)) {
    if (entry.isDir() && !entry.isSymLink()) {
      FindFiles(entry.absoluteFilePath(), out, pattern);
    } else if (expression.indexIn(entry.absoluteFilePath()) != -1) {
      out.append(entry.absoluteFilePath());
    }
  }
}

namespace {

// Removes every file below dir that is not in keep (taking matched entries out
// of keep) and every sub-folder that ends up empty.
void ClearBelow(const QString& dir, QStringList& keep) {
  QDir folder(dir);
  for (const QFileInfo& entry : ListEntries(dir)) {
    const QString path = entry.absoluteFilePath();
    if (entry.isDir() && !entry.isSymLink()) {
      ClearBelow(path, keep);
      // rmdir removes empty folders only, so a folder still holding a kept file survives this
      // call.
      QDir().rmdir(path);
    } else if (keep.contains(path, Qt::CaseSensitive)) {
      keep.removeOne(path);
    } else {
      folder.remove(entry.fileName());
    }
  }
}

}  // namespace

void PathUtil::ClearDirectory(const QString& dir, const QStringList& keep) {
  if (dir.isEmpty()) return;
  // Entries are compared as exact text with absolute paths; a relative path in keep protects
  // nothing. The copy is needed because ClearBelow takes entries out as it meets them.
  QStringList working = keep;
  ClearBelow(dir, working);
}

qint64 PathUtil::GetDirectorySize(const QString& dir, const QStringList& exclude) {
  QStringList files;
  // The empty pattern matches every path, so all files below dir are collected, and exclude then
  // needs absolute paths to take effect.
  FindFiles(dir, files, QString());
  qint64 total = 0;
  for (const QString& file : files) {
    if (!exclude.contains(file, Qt::CaseSensitive)) total += QFileInfo(file).size();
  }
  return total;
}

bool PathUtil::IsMediaFile(const QString& text) {
  // Extensions count in all capitals or all small letters, so "a.Mp4" fails; json passes in small
  // letters only.
  static const std::regex pattern(R"(.*\.(MP4|mp4|CVNV|cvnv|MOV|mov|json|LRV|lrv)$)");
  return FullMatch(pattern, text);
}

bool PathUtil::IsDualLensMediaFile(const QString& text) {
  return IsMediaFile(text) && (HasTag00(text) || HasTag10(text));
}

bool PathUtil::HasTag00(const QString& text) {
  // Both groups need at least one character, so a text that starts with the tag does not match. In
  // a full path, a tag in a folder name counts too.
  static const std::regex pattern("(.+)_00_(.+)");
  return FullMatch(pattern, text);
}

bool PathUtil::HasTag10(const QString& text) {
  static const std::regex pattern("(.+)_10_(.+)");
  return FullMatch(pattern, text);
}

bool PathUtil::HasTag01(const QString& text) {
  static const std::regex pattern("(.+)_01_(.+)");
  return FullMatch(pattern, text);
}

bool PathUtil::HasTag11(const QString& text) {
  static const std::regex pattern("(.+)_11_(.+)");
  return FullMatch(pattern, text);
}

bool PathUtil::IsProxyVideoFile(const QString& name) {
  // The prefix is tied to the start of the text, so this takes a bare file name, not a path.
  const std::regex pattern(R"(^(FORGE_LRV|LRV).*\.(lrv|LRV|MP4|mp4|cvnv|CVNV)$)");
  return FullMatch(pattern, name);
}

bool PathUtil::IsMp4VideoFile(const QString& name) {
  const std::regex pattern(R"(^(FORGE|VID).*\.(mp4|MP4)$)");
  // Proxies pass whatever their extension, so LRV_1.lrv is accepted here as well.
  return FullMatch(pattern, name) || IsProxyVideoFile(name);
}

bool PathUtil::IsCameraVideoFile(const QString& name) {
  const std::regex pattern(R"(^VID.*\.(cvnv|CVNV)$)");
  return FullMatch(pattern, name);
}

}  // namespace repair
