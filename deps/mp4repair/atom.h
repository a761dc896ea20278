// One box of an MP4/MOV file with its content or its child boxes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "atomfile.h"

namespace cvn::mp4repair {

class Atom {
 public:
  Atom();
  virtual ~Atom();
  Atom(const Atom&) = delete;
  Atom& operator=(const Atom&) = delete;

  // Writes header, content and children.
  virtual void Write(AtomFile& file);
  // Recomputes this box's length and every descendant's, bottom-up.
  virtual void UpdateLength();
  virtual int64_t ContentSize() const;
  virtual void Resize(int64_t size);
  // Big-endian readers of content bytes; throw "Out of buffer" outside it.
  virtual uint8_t ReadUInt8(int64_t offset);
  virtual uint16_t ReadUInt16(int64_t offset);
  virtual int32_t ReadInt32(int64_t offset);
  virtual uint32_t ReadUInt32(int64_t offset);
  virtual int64_t ReadInt64(int64_t offset);

  // Reads one box, with its descendants, at the file's position.
  void Parse(AtomFile& file);

  std::shared_ptr<Atom> Find(const char* type) const;
  std::vector<std::shared_ptr<Atom>> FindAll(const char* type) const;
  // Puts `replacement` in the place of the direct child `old`.
  void Replace(const std::shared_ptr<Atom>& old, std::shared_ptr<Atom> replacement);
  // Removes every descendant of the type, fixing the lengths of the boxes passed.
  void Prune(const char* type);

  void WriteInt32(int32_t value, int64_t offset);
  void WriteUInt32(uint32_t value, int64_t offset) { WriteInt32(int32_t(value), offset); }
  void WriteInt64(int64_t value, int64_t offset);
  uint64_t ReadUInt64(int64_t offset) { return uint64_t(ReadInt64(offset)); }
  uint8_t* ContentAt(int64_t offset);
  // Copies `count` content bytes and a terminating zero.
  void ReadChars(char* destination, int64_t offset, int64_t count);

  // Debug dump through the log, one record per line.
  void Print(int depth) const;

  bool Is(const char* type) const;
  void SetName(const char* type);
  // The four characters of the type, a byte outside printable ASCII as \xNN
  // (the bytes of a damaged file's trailer read as a box).
  std::string NameText() const;

  int64_t start = 0;
  int64_t content_start = 0;
  int64_t length = 0;
  char name[5] = {0, 0, 0, 0, 0};
  std::vector<uint8_t> content;
  std::vector<std::shared_ptr<Atom>> children;
  bool large = false;
  int64_t HeaderSize() const { return large ? 16 : 8; }
  // Writes the header alone, as Write begins.
  void WriteHeader(AtomFile& file) const;

 protected:
  void CheckRange(int64_t offset, int64_t count) const;

 private:
  void Parse(AtomFile& file, int depth);
  void FindAll(const char* type, std::vector<std::shared_ptr<Atom>>& found) const;
  void PrintDetails(int depth) const;
};

}  // namespace cvn::mp4repair
