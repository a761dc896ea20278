// Writer of one metadata block version over a byte source and a header it does not own.
// Writers change the header only after the bytes are written.
#pragma once

#include <cstdint>

#include "extra_info/extra_info_header.h"
#include "extra_info/io_source.h"

namespace extra_info {

class IWriter {
 public:
  IWriter(IOSource* source, ExtraInfoHeader* header) : source_(source), header_(header) {}
  virtual ~IWriter() = default;
  IWriter(const IWriter&) = delete;
  IWriter& operator=(const IWriter&) = delete;

  virtual int Version() const = 0;
  // Writes an empty block at the header's offset (the caller set it to the source end).
  virtual int Init() = 0;
  // Refused: -1.
  virtual int UpdateFrame(const FrameInfo& frame, const uint8_t* data, int32_t length);
  // Adds a frame of frame.type and frame.version; fills frame.offset and frame.size.
  virtual int WriteFrame(FrameInfo* frame, const uint8_t* data, int32_t length) = 0;
  // Removes the first frame of the type in list order; 0 when there is none.
  virtual int RemoveFrame(uint8_t type) = 0;
  // Removes frames of the type until none is left; the first failure is returned.
  virtual int RemoveFrames(uint8_t type);

  // Cuts the source at the block start.
  int RemoveAll();
  int Append(const uint8_t* data, int32_t length);

 protected:
  // Index of the first frame of the type, or -1.
  int FirstFrameOfType(uint8_t type) const;

  IOSource* source_;
  ExtraInfoHeader* header_;
};

}  // namespace extra_info
