/*
 * Copies a zip archive from a stream into memory and lets minizip read that copy through a set of
 * callbacks. The constructor either opens the archive or throws. Listing and extraction then share
 * one minizip handle and its current entry; each call moves to the entry it needs, so their order
 * is free, but they must not run at the same time. Once closed, the reader gives an empty list and
 * refuses extraction.
 */
#include "config_language/zip_reader.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace repair {
namespace {

// minizip's I/O over the reader's memory copy.
struct MemoryFile {
  // Not owned: this points at the reader's bytes, which must stay unchanged while the handle is
  // open.
  const std::vector<char>* data;
  uint64_t position = 0;
};

// The file name is ignored, as the data comes through the opaque pointer. The position allocated
// here is freed by MemoryClose.
voidpf ZCALLBACK MemoryOpen(voidpf opaque, const void*, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_WRITE) != 0) return nullptr;
  return new MemoryFile{static_cast<const std::vector<char>*>(opaque)};
}

uLong ZCALLBACK MemoryRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* file = static_cast<MemoryFile*>(stream);
  const uint64_t length = file->data->size();
  if (file->position >= length) return 0;
  // Cut to what is left: with 10 bytes in all and the position at 8, a request for 4 gives 2, and
  // the next one gives 0.
  const uint64_t count = std::min<uint64_t>(size, length - file->position);
  std::memcpy(buf, file->data->data() + file->position, count);
  file->position += count;
  return static_cast<uLong>(count);
}

uLong ZCALLBACK MemoryWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK MemoryTell(voidpf, voidpf stream) {
  return static_cast<MemoryFile*>(stream)->position;
}

long ZCALLBACK MemorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* file = static_cast<MemoryFile*>(stream);
  const uint64_t length = file->data->size();
  uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = file->position; break;
    case ZLIB_FILEFUNC_SEEK_END: base = length; break;
    default: return -1;
  }
  // Compared without adding, so a huge offset can't wrap around. With length 100, base 60 and
  // offset 50, 60 exceeds 50 and the seek fails. The first test keeps the subtraction from going
  // below zero. The offset is unsigned, so from the end only 0 is accepted.
  if (offset > length || base > length - offset) return -1;
  file->position = base + offset;
  return 0;
}

int ZCALLBACK MemoryClose(voidpf, voidpf stream) {
  delete static_cast<MemoryFile*>(stream);
  return 0;
}

int ZCALLBACK MemoryError(voidpf, voidpf) { return 0; }

std::string OpenError(int code, const std::string& name) {
  return "Error " + std::to_string(code) + " opening internal file '" + name + "' in zip";
}

}  // namespace

ZipReader::ZipReader(std::istream& stream, const std::string& password)
    : stream_(stream), password_(password) {
  stream_.seekg(0, std::ios::end);
  // A stream that can't be positioned gives -1; like an empty or oversized one it leaves the
  // content empty and ends in the exception below.
  const std::streamoff size = stream_.tellg();
  stream_.seekg(0, std::ios::beg);
  if (size > 0 && static_cast<uint64_t>(size) <= kMaxArchiveBytes) {
    content_.resize(static_cast<size_t>(size));
    stream_.read(content_.data(), size);
    // A short read counts as a failure, so a partly filled buffer is never opened.
    if (stream_.gcount() != size) content_.clear();
  }
  if (!content_.empty()) {
    zlib_filefunc64_def io{};
    io.zopen64_file = MemoryOpen;
    io.zread_file = MemoryRead;
    io.zwrite_file = MemoryWrite;
    io.ztell64_file = MemoryTell;
    io.zseek64_file = MemorySeek;
    io.zclose_file = MemoryClose;
    io.zerror_file = MemoryError;
    // The callbacks use this pointer until the handle is closed, so the vector must stay where it
    // is.
    io.opaque = &content_;
    zip_ = unzOpen2_64("__notused__", &io);
  }
  if (zip_ == nullptr) {
    content_.clear();
    // The destructor doesn't run after this, and needn't: no handle was opened.
    throw std::runtime_error("Error loading zip in memory!");
  }
  open_ = true;
}

ZipReader::~ZipReader() { Close(); }

void ZipReader::Close() {
  if (!open_) return;
  // The handle is closed while the bytes it reads from still exist; they are released after it.
  unzClose(zip_);
  zip_ = nullptr;
  open_ = false;
  content_.clear();
  // Clearing alone would keep the archive's memory allocated.
  content_.shrink_to_fit();
}

ZipEntry ZipReader::CurrentEntry() {
  unz_file_info64 info{};
  char name[256] = {};
  if (unzGetCurrentFileInfo64(zip_, &info, name, sizeof(name), nullptr, 0, nullptr, 0) !=
      UNZ_OK) {
    throw std::runtime_error("Error, couln't get the current entry info");
  }
  // minizip doesn't terminate a name that fills the buffer, so longer names are cut to 255
  // characters.
  name[sizeof(name) - 1] = '\0';
  ZipEntry entry;
  entry.name = name;
  entry.compressed_size = info.compressed_size;
  entry.uncompressed_size = info.uncompressed_size;
  entry.dosdate = static_cast<uint32_t>(info.dosDate);
  entry.year = static_cast<int>(info.tmu_date.tm_year);
  entry.month = static_cast<int>(info.tmu_date.tm_mon);
  entry.day = static_cast<int>(info.tmu_date.tm_mday);
  entry.hour = static_cast<int>(info.tmu_date.tm_hour);
  entry.minute = static_cast<int>(info.tmu_date.tm_min);
  entry.second = static_cast<int>(info.tmu_date.tm_sec);
  // The parts aren't padded and the month starts at 0: the second of January 2024 at 03:04:06
  // gives "2024-0-2 3:4:6".
  entry.timestamp = std::to_string(entry.year) + "-" + std::to_string(entry.month) + "-" +
                    std::to_string(entry.day) + " " + std::to_string(entry.hour) + ":" +
                    std::to_string(entry.minute) + ":" + std::to_string(entry.second);
  return entry;
}

std::vector<ZipEntry> ZipReader::GetEntries(size_t max_entries) {
  std::vector<ZipEntry> entries;
  if (!open_ || unzGoToFirstFile(zip_) != UNZ_OK) return entries;
  do {
    ZipEntry entry = CurrentEntry();
    if (entry.name.empty()) break;
    // Tested before adding, so exactly the allowed number passes and only one more throws.
    if (entries.size() == max_entries) {
      throw std::runtime_error("Error, the zip holds more than " + std::to_string(max_entries) + " entries");
    }
    entries.push_back(std::move(entry));
  } while (unzGoToNextFile(zip_) == UNZ_OK);
  return entries;
}

bool ZipReader::ExtractEntryToStream(const std::string& name, std::ostream& out, uint64_t max_bytes) {
  // A caller can lower the limit for one entry but not raise it.
  max_bytes = std::min(max_bytes, kMaxEntryBytes);
  if (!open_ || name.empty() || unzLocateFile(zip_, name.c_str(), 0) != UNZ_OK) return false;
  const ZipEntry entry = CurrentEntry();
  // This size is only what the archive states, so the loop below also counts the bytes that really
  // come out.
  if (entry.name.empty() || entry.uncompressed_size > max_bytes) return false;
  const int opened =
      unzOpenCurrentFilePassword(zip_, password_.empty() ? nullptr : password_.c_str());
  if (opened != UNZ_OK) throw std::runtime_error(OpenError(opened, name));

  std::vector<char> chunk(8192);
  uint64_t total = 0;
  bool complete = false;
  for (;;) {
    const int count = unzReadCurrentFile(zip_, chunk.data(), static_cast<unsigned>(chunk.size()));
    if (count == 0) {
      complete = true;
      break;
    }
    total += count > 0 ? static_cast<uint64_t>(count) : 0;
    // Tested before writing, so the output never gets more than the limit. A negative count is a
    // read error.
    if (count < 0 || total > max_bytes) break;
    out.write(chunk.data(), count);
    if (!out) break;
  }
  out.flush();
  // Closed on every way out of the loop, so that the handle is ready for another entry. After a
  // full read the result also reports a checksum mismatch, which throws; an incomplete read
  // returns false first.
  const int closed = unzCloseCurrentFile(zip_);
  if (!complete) return false;
  if (closed != UNZ_OK) throw std::runtime_error(OpenError(closed, name));
  return static_cast<bool>(out);
}

}  // namespace repair
