// One region of one file mapped into memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "awl/error.h"

namespace awl {

class MioFileImpl;

// mode 0 maps read-write, any other mode read-only; length 0 maps the rest
// of the file from offset. Every operation reports through an Error; the
// first error Open or Map makes is kept and returned by them from then on.
class MioFile {
 public:
  MioFile(const std::string& path, int mode, uint64_t offset, uint64_t length);
  // Unmaps and closes.
  virtual ~MioFile();
  MioFile(const MioFile&) = delete;
  MioFile& operator=(const MioFile&) = delete;

  // size is the expected file size (0 or less: any); with create 1 a missing
  // file is made size zero bytes long.
  Error Open(int64_t size, int create);
  // Opens first when needed.
  Error Map();
  // The byte at offset; null while not mapped.
  uint8_t* Data();
  // Writes a read-write mapping back to the file and the file to the device.
  Error Sync();
  Error Unmap();
  Error Close();
  bool IsOpen() const;
  bool IsMapped() const;
  int64_t FileSize() const;

 private:
  std::unique_ptr<MioFileImpl> impl_;
};

}  // namespace awl
