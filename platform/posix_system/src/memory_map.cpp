/*
 * Thin wrappers over mmap, munmap, msync and fsync that turn their failures into a null pointer or
 * an errno value.
 */
#include "posix_system/memory_map.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace posix {

uint64_t MapGranularity() {
  static const uint64_t granularity = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  return granularity;
}

void* MapRegion(int fd, bool writable, uint64_t alignedOffset, size_t length) {
  int protection = writable ? (PROT_READ | PROT_WRITE) : PROT_READ;
  void* base = mmap(nullptr, length, protection, MAP_SHARED, fd, static_cast<off_t>(alignedOffset));
  // mmap reports failure as MAP_FAILED, which is not null, so it is translated for callers that
  // test for null.
  return base == MAP_FAILED ? nullptr : base;
}

int UnmapRegion(void* base, size_t length) { return munmap(base, length) == 0 ? 0 : errno; }

int SyncRegion(void* base, size_t length) {
  return msync(base, length, MS_SYNC) == 0 ? 0 : errno;
}

int SyncFile(int fd) { return fsync(fd) == 0 ? 0 : errno; }

}  // namespace posix
