// A box whose content stays in a file and is read through a moving window:
// the media data of the reference and of the damaged file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "atom.h"
#include "atomfile.h"
#include "mapped_read_guard.h"

namespace cvn::mp4repair {

class BufferedAtom : public Atom {
 public:
  // Opens its own read handle on the file; throws "Could not open file".
  explicit BufferedAtom(const std::string& path);
  ~BufferedAtom() override;
  BufferedAtom(const BufferedAtom&) = delete;
  BufferedAtom& operator=(const BufferedAtom&) = delete;

  // Header, then the content copied from the file in blocks, then children.
  void Write(AtomFile& out) override;
  void UpdateLength() override;
  int64_t ContentSize() const override { return end - begin; }
  void Resize(int64_t size) override;
  uint8_t ReadUInt8(int64_t offset) override;
  uint16_t ReadUInt16(int64_t offset) override;
  int32_t ReadInt32(int64_t offset) override;
  uint32_t ReadUInt32(int64_t offset) override;
  int64_t ReadInt64(int64_t offset) override;

  // Address of `length` bytes at `offset` (from `begin`), valid until the next
  // call that moves the window. The window is twice the request (cut at the
  // end) and is followed by zeroed decoder input padding; where the file is
  // mapped, the bytes are read in place.
  const uint8_t* GetData(int64_t offset, int64_t length);
  void ReleaseWindow();
  // The content in place, from `begin` to `end`, where the file is mapped
  // and the content runs to its end (the damaged file's media); else null.
  const uint8_t* MappedContent() const;

  int64_t FileSize() const { return file.Size(); }
  bool Identify(FileId* id) const { return file.Identify(id); }

  int64_t begin = 0;
  int64_t end = 0;

 private:
  const uint8_t* Window(int64_t offset, int64_t count);
  void Map();
  void ReleaseBehind(int64_t position);
  uint64_t ReadBigEndian(int64_t offset, int count);

  AtomFile file;
  std::unique_ptr<uint8_t[]> window;
  int64_t capacity_ = 0;
  int64_t window_begin = 0;
  int64_t window_end = 0;
  uint8_t* map_ = nullptr;
  int64_t map_size_ = 0;
  // Turns a read of the mapping that the disk cannot serve into a read error.
  std::unique_ptr<MappedReadGuard> guard_;
  // Mapped pages before this file position were dropped.
  int64_t released_ = 0;
};

}  // namespace cvn::mp4repair
