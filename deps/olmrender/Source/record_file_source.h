// The byte source the file-backed record buffers read through: the media
// byte-source chain over the file, read ahead and kept in the disk cache.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "av_toolbox/io_source.h"

namespace olmrender {

// A source over the path or url, read ahead 1 MiB with no bytes kept behind,
// with the extra-info file cache under the cache directory.
std::shared_ptr<cvn::IOSource> OpenRecordSource(const std::string& path, const std::string& cacheDir);

// True when the source now stands at the offset; a source whose size is
// known does not stand past its end.
bool SeekRecordSource(cvn::IOSource& source, uint64_t offset);

// One read of exactly `length` bytes.
bool ReadRecordBytes(cvn::IOSource& source, void* dst, uint64_t length);

// True when the source is known to hold fewer than `end` bytes.
bool SourceEndsBefore(cvn::IOSource& source, uint64_t end);

}  // namespace olmrender
