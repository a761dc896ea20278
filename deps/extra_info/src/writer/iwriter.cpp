#include "extra_info/writer/iwriter.h"

#include <cstddef>

#include "extra_info/result_code.h"

namespace extra_info {

int IWriter::UpdateFrame(const FrameInfo&, const uint8_t*, int32_t) { return kResultFrameError; }

int IWriter::RemoveFrames(uint8_t type) {
  while (FirstFrameOfType(type) >= 0) {
    if (int r = RemoveFrame(type)) return r;
  }
  return 0;
}

int IWriter::RemoveAll() { return source_->Truncate(static_cast<uint64_t>(header_->offset)); }

int IWriter::Append(const uint8_t* data, int32_t length) { return source_->Write(data, length, -1); }

int IWriter::FirstFrameOfType(uint8_t type) const {
  for (std::size_t i = 0; i < header_->frames.size(); ++i) {
    if (header_->frames[i].type == type) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace extra_info
