// Reader of one metadata block version over a byte source and a header it does not own.
#pragma once

#include <cstdint>
#include <istream>

#include "extra_info/extra_info_header.h"
#include "extra_info/io_source.h"

namespace extra_info {

class IReader {
 public:
  IReader(IOSource* source, ExtraInfoHeader* header) : source_(source), header_(header) {}
  virtual ~IReader() = default;
  IReader(const IReader&) = delete;
  IReader& operator=(const IReader&) = delete;

  virtual int Version() const = 0;
  // Fills the header's offset, size and frames from the source's tail.
  virtual int Parse() = 0;
  // Seeks the stream to the payload of the last frame of the type.
  virtual int ReadFrame(uint8_t type, std::istream* stream) = 0;
  virtual int ReadFrame(const FrameInfo& frame, void* buffer, int32_t length, int32_t offset) = 0;
  // Reads from the last frame of the type.
  virtual int ReadFrame(uint8_t type, void* buffer, int32_t length, int32_t offset) = 0;
  // The first `length` bytes of the block.
  virtual int ReadHead(void* buffer, uint8_t length);

 protected:
  // The last frame of the type, or null.
  const FrameInfo* LastFrameOfType(uint8_t type) const;
  // Range-checked payload read; `operation` names the caller in the log.
  int ReadPayload(const FrameInfo& frame, void* buffer, int32_t length, int32_t offset,
                  const char* operation);

  IOSource* source_;
  ExtraInfoHeader* header_;
};

}  // namespace extra_info
