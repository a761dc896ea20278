#include "bufferedatom.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "atomerror.h"

namespace cvn::mp4repair {

namespace {

constexpr int64_t kPadding = AV_INPUT_BUFFER_PADDING_SIZE;
constexpr int64_t kWordWindow = 65536;

// Asked once: the scan takes its window thousands of times a second.
int64_t PageSize() {
  static const int64_t size = sysconf(_SC_PAGESIZE);
  return size;
}

}  // namespace

BufferedAtom::BufferedAtom(const std::string& path) {
  if (!file.OpenRead(path)) Fail("Could not open file");
  end = file.Size();
  Map();
}

BufferedAtom::~BufferedAtom() {
  guard_.reset();
  if (map_) munmap(map_, size_t(map_size_));
}

// The whole file mapped, followed by zero pages: the kernel zeroes the rest
// of the file's last page, and an anonymous page after it is the padding.
// The media is then read in place, never copied; without a mapping (a file
// that cannot be mapped) the window is read instead.
void BufferedAtom::Map() {
  const int64_t size = file.Size();
  const int64_t page = PageSize();
  if (size <= 0 || page <= 0 || kPadding > page) return;
  const int64_t reserved = (size + page - 1) / page * page + page;
  void* base = mmap(nullptr, size_t(reserved), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return;
  if (mmap(base, size_t(size), PROT_READ, MAP_SHARED | MAP_FIXED, file.Descriptor(), 0) ==
      MAP_FAILED) {
    munmap(base, size_t(reserved));
    return;
  }
  auto guard = std::make_unique<MappedReadGuard>(base, size_t(size));
  if (!guard->Active()) {
    munmap(base, size_t(reserved));
    return;
  }
  guard_ = std::move(guard);
  madvise(base, size_t(size), MADV_SEQUENTIAL);
  map_ = static_cast<uint8_t*>(base);
  map_size_ = reserved;
}

// Pages far behind the latest read are dropped from the mapping (the file
// keeps them), so that the process holds a bounded part of a long file.
void BufferedAtom::ReleaseBehind(int64_t position) {
  constexpr int64_t kKeptBehind = int64_t(64) << 20;
  if (position - kKeptBehind <= released_ + kKeptBehind) return;
  const int64_t page = PageSize();
  const int64_t until = (position - kKeptBehind) / page * page;
  if (until <= released_ + kKeptBehind) return;
  madvise(map_ + released_, size_t(until - released_), MADV_DONTNEED);
  released_ = until;
}

void BufferedAtom::Resize(int64_t size) {
  if (size > end - begin) Fail("Cannot resize buffered atom");
}

const uint8_t* BufferedAtom::GetData(int64_t offset, int64_t length) {
  if (offset < 0) Fail("Offset set before beginning of buffer");
  if (length < 0 || offset + length > end - begin) Fail("Out of buffer");
  // A page of the mapping the disk could not give was read as zeros.
  if (guard_ && guard_->Failed()) Fail("Could not read media data");
  // In place when zeros follow the data's end, as the padding of a window.
  const int64_t at = begin + offset;
  if (map_ && (end == file.Size() || at + length + kPadding <= file.Size())) {
    if (at < released_) released_ = at / PageSize() * PageSize();
    ReleaseBehind(at);
    return map_ + at;
  }
  if (window && window_begin <= offset && offset + length <= window_end) {
    return window.get() + (offset - window_begin);
  }
  const int64_t new_end = std::min(offset + 2 * length, end - begin);
  const int64_t new_size = new_end - offset;
  // Bytes of the old window that the new one starts with are moved, not reread.
  int64_t kept = 0;
  const uint8_t* old = nullptr;
  if (window && window_begin <= offset && offset < window_end) {
    old = window.get() + (offset - window_begin);
    kept = std::min(window_end, new_end) - offset;
  }
  // Grown without zeroing what the file fills anyway.
  const int64_t needed = new_size + kPadding;
  if (needed > capacity_) {
    std::unique_ptr<uint8_t[]> grown(new uint8_t[size_t(needed)]);
    if (kept > 0) std::memcpy(grown.get(), old, size_t(kept));
    window = std::move(grown);
    capacity_ = needed;
  } else if (kept > 0) {
    std::memmove(window.get(), old, size_t(kept));
  }
  window_begin = offset;
  window_end = new_end;
  std::memset(window.get() + new_size, 0, size_t(kPadding));
  if (new_size > kept) {
    file.Seek(begin + offset + kept);
    try {
      file.ReadBytes(window.get() + kept, new_size - kept);
    } catch (...) {
      ReleaseWindow();
      throw;
    }
  }
  return window.get();
}

const uint8_t* BufferedAtom::MappedContent() const {
  return map_ && end == file.Size() && begin >= 0 && begin <= end ? map_ + begin : nullptr;
}

void BufferedAtom::ReleaseWindow() {
  if (map_) {
    madvise(map_, size_t(map_size_), MADV_DONTNEED);
    released_ = 0;
  }
  window.reset();
  capacity_ = 0;
  window_begin = 0;
  window_end = 0;
}

const uint8_t* BufferedAtom::Window(int64_t offset, int64_t count) {
  if (window && window_begin <= offset && offset + count <= window_end) {
    return window.get() + (offset - window_begin);
  }
  if (offset < 0) Fail("Offset set before beginning of buffer");
  if (offset + count > end - begin) Fail("Out of buffer");
  return GetData(offset, std::max(count, std::min(kWordWindow, end - begin - offset)));
}

uint64_t BufferedAtom::ReadBigEndian(int64_t offset, int count) {
  const uint8_t* p = Window(offset, count);
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | p[i];
  return value;
}

// The media data is read in words; its narrow readers are not provided.
// Thrown as the engine's text, so the repair's handler reports it.
uint8_t BufferedAtom::ReadUInt8(int64_t) { Fail("unimplementd"); }
uint16_t BufferedAtom::ReadUInt16(int64_t) { Fail("unimplementd"); }
uint32_t BufferedAtom::ReadUInt32(int64_t offset) { return uint32_t(ReadBigEndian(offset, 4)); }
int32_t BufferedAtom::ReadInt32(int64_t offset) { return int32_t(ReadBigEndian(offset, 4)); }
int64_t BufferedAtom::ReadInt64(int64_t offset) { return int64_t(ReadBigEndian(offset, 8)); }

void BufferedAtom::UpdateLength() {
  int64_t total = (end - begin) + HeaderSize();
  for (const auto& child : children) {
    child->UpdateLength();
    total += child->length;
  }
  length = total;
}

void BufferedAtom::Write(AtomFile& out) {
  WriteHeader(out);
  if (end > begin && out.CopyFrom(file, begin, end - begin) != end - begin) return;
  for (const auto& child : children) child->Write(out);
}

}  // namespace cvn::mp4repair
