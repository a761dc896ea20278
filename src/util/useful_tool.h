// Small shared helpers: disk report, UUIDs, time text, fuzzy comparison.
#pragma once

#include <QString>
#include <memory>

namespace repair {

class UsefulTool {
 public:
  // Writes one block per mounted, ready volume to the log.
  static void DumpDiskInfo();
  // 36 lower-case hexadecimal characters in 8-4-4-4-12 groups, no braces.
  static QString CreateUuid();
  // abs(a - b) < epsilon, strictly.
  static bool FuzzyEqual(double a, double b, double epsilon);
  // Local time as "yyyy-MM-dd HH:mm:ss".
  static QString CurrentTimeString();
  // Text after the last dot of the file name; the file need not exist.
  static QString GetFileSuffix(const QString& path);
  // UTF-8 converted by the current C locale; empty (terminated) when it cannot be.
  static std::unique_ptr<wchar_t[]> ToWideCharArray(const QString& text);
};

}  // namespace repair
