// Reads a zip archive held in memory: lists its entries and extracts one entry
// into a stream. Errors of the archive are thrown as std::runtime_error.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace repair {

struct ZipEntry {
  std::string name;
  std::string timestamp;  // "year-month-day hour:minute:second" as stored
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
  uint32_t dosdate = 0;
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

class ZipReader {
 public:
  // Archives and entries above this size are refused.
  static constexpr uint64_t kMaxArchiveBytes = 64ull * 1024 * 1024;
  static constexpr uint64_t kMaxEntryBytes = 64ull * 1024 * 1024;
  static constexpr size_t kMaxEntries = 65536;

  ZipReader(std::istream& stream, const std::string& password);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // Throws when the archive holds more than max_entries entries.
  std::vector<ZipEntry> GetEntries(size_t max_entries = kMaxEntries);
  // False when the entry is missing, its name is empty, it unpacks to more
  // than max_bytes (at most kMaxEntryBytes), reading fails or the output
  // stream fails.
  bool ExtractEntryToStream(const std::string& name, std::ostream& out,
                            uint64_t max_bytes = kMaxEntryBytes);
  void Close();

 private:
  ZipEntry CurrentEntry();

  std::istream& stream_;
  std::string password_;
  std::vector<char> content_;
  void* zip_ = nullptr;  // minizip's unzFile
  bool open_ = false;
};

}  // namespace repair
