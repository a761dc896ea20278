// The state behind awl::MioFile: the open descriptor, the mapping and the
// sticky error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "awl/error.h"

namespace awl {

struct MioMapContext {
  void* viewBase = nullptr;
  uint64_t alignedOffset = 0;
  size_t mappedLength = 0;
};

// The alignment of a mapping's file offset, read once per process.
uint64_t AllocationGranularity();

// Maps length bytes of the open file from offset; the view starts at the
// offset rounded down to the granularity. Null when the system refuses.
std::shared_ptr<MioMapContext> MapFileRegion(int fd, int mode, uint64_t offset, uint64_t length);

// The system's text for errno as it is right after a failed call.
std::string LastSystemErrorText();

class MioFileImpl {
 public:
  MioFileImpl(const std::string& path, int mode, uint64_t offset, uint64_t length);
  virtual ~MioFileImpl();

  Error Open(int64_t size, int create);
  Error Map();
  Error Sync();
  Error Unmap();
  Error Close();

  uint8_t* data() const { return data_; }
  bool IsOpen() const { return fd_ >= 0; }
  bool IsMapped() const { return fd_ >= 0 && context_ != nullptr; }
  int64_t fileSize() const { return fileSize_; }

 private:
  bool ReadOnly() const { return mode_ != 0; }
  Error PrepareFile();
  Error MakeError(int32_t code, const std::string& description);

  const int mode_;
  Error lastError_;
  const std::string path_;
  int fd_ = -1;
  int64_t fileSize_ = 0;
  const uint64_t offset_;
  uint64_t length_;
  int create_ = 0;
  uint8_t* data_ = nullptr;
  std::shared_ptr<MioMapContext> context_;
};

}  // namespace awl
