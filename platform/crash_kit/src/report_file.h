// The text form of one crash report:
//   crash report
//   uuid=<uuid>
//   time=<seconds since 1970>
//   signal=<number>
//   annotation.<key>=<value>     (line breaks in values written as "\n")
//   backtrace:
//   <one frame per line>
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace crash_kit {

struct ReportFile {
  std::string uuid;
  int64_t time = 0;
  int signal = 0;
  std::map<std::string, std::string> annotations;
};

// False when the file cannot be read or is not a report.
bool ReadReportFile(const std::string& path, ReportFile* report);

// The annotation lines, ready to be written by the signal handler.
std::string FormatAnnotations(const std::map<std::string, std::string>& annotations);

// 36 lower-case hexadecimal characters in 8-4-4-4-12 groups.
bool IsUuidText(const std::string& text);
std::string NewUuid();

}  // namespace crash_kit
