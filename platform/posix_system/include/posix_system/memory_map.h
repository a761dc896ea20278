// Shared file mappings.
#pragma once

#include <cstddef>
#include <cstdint>

namespace posix {

// The alignment a mapping's file offset must have (the page size).
uint64_t MapGranularity();

// Maps length bytes of the open file from the aligned offset, read-write or
// read-only, shared with the file. Null on failure (errno is set).
void* MapRegion(int fd, bool writable, uint64_t alignedOffset, size_t length);

// Returns 0 or the errno value of the failure.
int UnmapRegion(void* base, size_t length);

// Writes the mapped pages back and waits for them; 0 or the errno value.
int SyncRegion(void* base, size_t length);

// Flushes the file's buffers to the device; 0 or the errno value.
int SyncFile(int fd);

}  // namespace posix
