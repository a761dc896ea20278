#include "extra_info/reader/ireader.h"

#include "extra_info/result_code.h"
#include "llog/llog.h"

namespace extra_info {

int IReader::ReadHead(void* buffer, uint8_t length) {
  return source_->Read(buffer, length, static_cast<uint64_t>(header_->offset));
}

const FrameInfo* IReader::LastFrameOfType(uint8_t type) const {
  const FrameInfo* found = nullptr;
  for (const FrameInfo& frame : header_->frames) {
    if (frame.type == type) found = &frame;
  }
  return found;
}

int IReader::ReadPayload(const FrameInfo& frame, void* buffer, int32_t length, int32_t offset,
                         const char* operation) {
  if (length < 0 || offset < 0 || frame.offset < 0 ||
      static_cast<int64_t>(offset) + length > frame.size) {
    // Logged under the reader operation that asked for the payload.
    llog::LogMessage(LLOG_FILE, operation, __LINE__, llog::kSeverityERROR).stream() << "read frame out of range.";
    return kResultFrameError;
  }
  const int64_t position = header_->offset + static_cast<int64_t>(frame.offset) + offset;
  return source_->Read(buffer, length, static_cast<uint64_t>(position));
}

}  // namespace extra_info
