/*
 * Reads and writes parts of the text form of a crash report and makes the uuids that name reports.
 * FormatAnnotations escapes values so that each stays on one line, and ReadReportFile undoes that
 * after splitting at the first equals sign. Reading ends at the backtrace line, so the frames are
 * left unparsed.
 */
#include "report_file.h"

#include <sys/random.h>

#include <cstdio>
#include <fstream>

namespace crash_kit {
namespace {

constexpr char kAnnotation[] = "annotation.";

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The backslash is escaped too: a value holding a backslash and an n is written as two
    // backslashes and an n, so it does not come back as a line break.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

bool ReadReportFile(const std::string& path, ReportFile* report) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line) || line != "crash report") return false;
  while (std::getline(in, line) && line != "backtrace:") {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "uuid") {
      report->uuid = value;
    } else if (key == "time") {
      report->time = std::strtoll(value.c_str(), nullptr, 10);
    } else if (key == "signal") {
      report->signal = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
    } else if (key.compare(0, sizeof(kAnnotation) - 1, kAnnotation) == 0) {
      // sizeof counts the closing zero, so minus one leaves the prefix's 11 characters:
      // "annotation.ver=a=b" stores ver with the value a=b.
      report->annotations[key.substr(sizeof(kAnnotation) - 1)] = Unescape(value);
    }
  }
  return IsUuidText(report->uuid);
}

std::string FormatAnnotations(const std::map<std::string, std::string>& annotations) {
  std::string text;
  for (const auto& [key, value] : annotations) {
    // Such a key would move the split or break the line, so its annotation is left out.
    if (key.empty() || key.find_first_of("=\n\r") != std::string::npos) continue;
    text += kAnnotation + key + "=" + Escape(value) + "\n";
  }
  return text;
}

bool IsUuidText(const std::string& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = text[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string NewUuid() {
  unsigned char bytes[16] = {};
  size_t got = 0;
  while (got < sizeof(bytes)) {
    // getrandom may return fewer bytes than asked or be interrupted, so the loop goes on from
    // where it stopped.
    const ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  // Sets the version 4 and variant bits of a random UUID: 0xab would become 0x4b here, and 0xff
  // would become 0xbf below.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  char text[37];
  std::snprintf(text, sizeof(text),
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

}  // namespace crash_kit
