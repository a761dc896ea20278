/*
 * Stateless helpers built mostly on Qt; the disk report writes to the log, and the others return
 * their result to the caller.
 */
#include "util/useful_tool.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>
#include <QUuid>
#include <cmath>
#include <cstdlib>

#include "llog/llog.h"
#include "util/qt_log.h"

namespace repair {

namespace {
constexpr const char* kSeparator = "------------------------";
constexpr qint64 kMiB = 1048576;
}  // namespace

void UsefulTool::DumpDiskInfo() {
  const QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
  if (volumes.isEmpty()) return;
  LLOG(INFO) << kSeparator;
  for (const QStorageInfo& volume : volumes) {
    // Skipped volumes print no separator either, so each separator after the first closes a
    // complete block.
    if (!volume.isValid() || !volume.isReady()) continue;
    LLOG(INFO) << "Device:" << volume.rootPath();
    LLOG(INFO) << "File system type:" << QString::fromUtf8(volume.fileSystemType());
    // Integer division drops the remainder: 1572864 bytes are reported as 1 MB.
    LLOG(INFO) << "Total size:" << volume.bytesTotal() / kMiB << "MB";
    LLOG(INFO) << "Available size:" << volume.bytesAvailable() / kMiB << "MB";
    LLOG(INFO) << kSeparator;
  }
}

QString UsefulTool::CreateUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Equal values still give false when epsilon is 0, and so does a NaN on either side.
bool UsefulTool::FuzzyEqual(double a, double b, double epsilon) { return std::abs(a - b) < epsilon; }

QString UsefulTool::CurrentTimeString() {
  // The fixed English locale keeps the digits independent of the user's system locale.
  return QLocale(QLocale::English).toString(QDateTime::currentDateTime(), "yyyy-MM-dd HH:mm:ss");
}

QString UsefulTool::GetFileSuffix(const QString& path) { return QFileInfo(path).suffix(); }

std::unique_ptr<wchar_t[]> UsefulTool::ToWideCharArray(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  // This first pass only counts, without the terminator: "abc" gives 3, so 4 wide characters are
  // allocated below. The error value must be caught before 1 is added, because it would wrap to 0.
  const size_t needed = std::mbstowcs(nullptr, utf8.constData(), 0);
  if (needed == static_cast<size_t>(-1)) {
    auto empty = std::make_unique<wchar_t[]>(1);
    empty[0] = L'\0';
    return empty;
  }
  auto wide = std::make_unique<wchar_t[]>(needed + 1);
  std::mbstowcs(wide.get(), utf8.constData(), needed + 1);
  wide[needed] = L'\0';
  return wide;
}

}  // namespace repair
