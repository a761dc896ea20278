// Finds, reads and rewrites the metadata block at the end of a byte source.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "extra_info/extra_info_header.h"
#include "extra_info/io_source.h"
#include "extra_info/reader/ireader.h"
#include "extra_info/writer/iwriter.h"

namespace extra_info {

// Results: 0, -1 (frame missing, read out of range, write refused), -5000 (no block),
// -50000 (unacceptable tail) or the byte source's own code.
class IOTool {
 public:
  // The source is borrowed and must outlive the tool.
  explicit IOTool(IOSource* source);
  virtual ~IOTool();
  IOTool(const IOTool&) = delete;
  IOTool& operator=(const IOTool&) = delete;

  // Looks for a version-3, then a version-2 block and parses it. On failure the tool is
  // left without block (-5000 keeps a block opened before).
  int Open();
  // Starts an empty block of the version (2 or 3) at the end of the source.
  int CreateExtraInfo(int version);

  // 0 without block.
  int Version() const;
  int64_t Offset() const;
  uint32_t TotalSize() const;

  // The last frame of the type; -1 when there is none.
  int GetFrameInfo(uint8_t type, FrameInfo& info) const;
  // Appends every frame of the type in block order.
  int GetFrameInfos(uint8_t type, std::vector<FrameInfo>* infos) const;

  int ReadFrame(uint8_t type, void* buffer, int32_t length, int32_t offset);
  int ReadFrame(const FrameInfo& frame, void* buffer, int32_t length, int32_t offset);

  // Refused by both block versions: -1.
  int UpdateFrame(const FrameInfo& frame, const uint8_t* data, int32_t length);
  // Makes one frame of frame.type (with frame.version) the only one of its type. The
  // new frame is written before the older ones are removed, so a failed write keeps
  // them. Fills frame.offset and frame.size.
  int WriteFrame(FrameInfo& frame, const uint8_t* data, int32_t length);
  // Adds a frame of the type (frame version 1) beside those there are; 0 for length 0.
  int AppendFrame(uint8_t type, const uint8_t* data, int32_t length);
  int RemoveFrame(uint8_t type);
  int RemoveFrames(uint8_t type);

  // The whole block. The allocating form hands out an array the caller frees with
  // delete[] (none and length 0 for an empty block or on failure).
  int ReadExtraInfo(uint8_t** data, uint32_t* length);
  int ReadExtraInfo(std::vector<uint8_t>* bytes);
  // The buffer must be exactly TotalSize() bytes.
  int ReadExtraInfo(void* buffer, uint32_t size);
  // Puts the bytes in place of the source's block (appends them when the tool holds
  // no block) and opens the result.
  int WriteExtraInfo(const uint8_t* data, int32_t length);

  void SetupReader(int version);
  void SetupWriter(int version);

 private:
  void Close();

  IOSource* source_;
  std::unique_ptr<IReader> reader_;
  std::unique_ptr<IWriter> writer_;
  std::unique_ptr<ExtraInfoHeader> header_;
};

}  // namespace extra_info
