/*
 * Reads a tree of MP4 boxes from a file into memory, lets callers search and edit it, and writes
 * it back. Parsing gives a node either child boxes or raw content, while media data is passed over
 * and only its place and length are kept. Resizing content or replacing a child leaves the stored
 * lengths as they were, so UpdateLength has to run before Write, whose headers carry those
 * lengths.
 */
#include "atom.h"

#include <cstring>

#include "av_toolbox/atomdefinition.h"
#include "atomerror.h"
#include "llog/llog.h"

namespace cvn::mp4repair {

namespace {

// Deeper trees than this are not MP4 files but crafted or random bytes.
constexpr int kMaxDepth = 64;
// Content above this size is never a box the engine needs in memory.
constexpr int64_t kMaxContent = int64_t(256) << 20;

// Asked only about content above kMaxContent: an mdat may be that large at any depth, and at the
// top level so may everything but ftyp and moov, which must be read.
bool SkipsContent(const char* type, int depth) {
  if (std::strncmp(type, "mdat", 4) == 0) return true;
  return depth == 0 && std::strncmp(type, "ftyp", 4) != 0 && std::strncmp(type, "moov", 4) != 0;
}

}  // namespace

Atom::Atom() = default;
Atom::~Atom() = default;

bool Atom::Is(const char* type) const { return std::strncmp(name, type, 4) == 0; }

std::string Atom::NameText() const {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 0x20 && c < 0x7f) {
      text += char(c);
    } else {
      // The byte 0xa9 comes out as the four characters \xa9.
      text += {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return text;
}

void Atom::SetName(const char* type) {
  std::memset(name, 0, sizeof(name));
  // Copies at most four characters, so the fifth byte stays the terminating zero set above.
  std::strncpy(name, type, 4);
}

void Atom::Parse(AtomFile& file) { Parse(file, 0); }

void Atom::Parse(AtomFile& file, int depth) {
  if (depth > kMaxDepth) Fail("Atoms nested too deeply");
  start = file.Tell();
  content_start = start + 8;
  length = file.ReadUInt32();
  file.ReadBytes(name, 4);
  name[4] = 0;
  // Size 1 announces a 64-bit size after the name, so content starts 16 bytes in; size 0 means
  // that the box runs to the end of the file.
  if (length == 1) {
    large = true;
    length = int64_t(file.ReadUInt64());
    content_start += 8;
  } else if (length == 0) {
    length = file.Size() - start;
  }
  // The length includes the header. This also stops a 64-bit size that turned negative in the
  // cast, and keeps `n` below from being negative.
  if (length < HeaderSize()) Fail("Failed reading atom content: " + NameText());

  const int64_t end = start + length;
  // udta is kept as raw bytes even if the definitions list it as a container.
  if (AtomDefinition::IsContainer(name) && !Is("udta")) {
    // Relies on each child leaving the file position just past itself, which is why skipped
    // content still needs a Seek.
    while (file.Tell() < end) {
      auto child = std::make_shared<Atom>();
      child->Parse(file, depth + 1);
      children.push_back(std::move(child));
    }
    return;
  }
  const int64_t n = length - HeaderSize();
  if (n > kMaxContent && SkipsContent(name, depth)) {
    file.Seek(content_start + n);
    return;
  }
  // A small mdat is skipped as well. Its `content` stays empty, so this class's ContentSize,
  // UpdateLength and Write see no media bytes.
  if (Is("mdat")) {
    file.Seek(content_start + n);
    return;
  }
  if (n > kMaxContent) Fail("Atom too large: " + NameText());
  content = file.ReadVector(n);
  // Fewer bytes than asked for mean that the file ends inside the box.
  if (int64_t(content.size()) < n) Fail("Failed reading atom content: " + NameText());
}

std::shared_ptr<Atom> Atom::Find(const char* type) const {
  for (const auto& child : children) {
    if (child->Is(type)) return child;
    // Depth first: a match inside an earlier child wins over a later direct child. The atom itself
    // is not tested.
    if (auto found = child->Find(type)) return found;
  }
  return nullptr;
}

std::vector<std::shared_ptr<Atom>> Atom::FindAll(const char* type) const {
  std::vector<std::shared_ptr<Atom>> found;
  FindAll(type, found);
  return found;
}

void Atom::FindAll(const char* type, std::vector<std::shared_ptr<Atom>>& found) const {
  for (const auto& child : children) {
    if (child->Is(type)) found.push_back(child);
    // A match is searched too, so nested boxes of the same type are listed, the outer one first.
    child->FindAll(type, found);
  }
}

void Atom::Replace(const std::shared_ptr<Atom>& old, std::shared_ptr<Atom> replacement) {
  for (auto& child : children) {
    // Compares identity, not type or content, so `old` must be the very object held here.
    if (child == old) {
      child = std::move(replacement);
      return;
    }
  }
  Fail("Atom not found");
}

void Atom::Prune(const char* type) {
  // A box without children keeps its length, which counts its content.
  if (children.empty()) return;
  // Counted anew from the header: a box of 8 + 100 + 50 bytes that loses the 50-byte child ends at
  // 108.
  length = 8;
  std::vector<std::shared_ptr<Atom>> kept;
  for (auto& child : children) {
    if (child->Is(type)) continue;
    child->Prune(type);
    length += child->length;
    kept.push_back(std::move(child));
  }
  children = std::move(kept);
}

void Atom::UpdateLength() {
  int64_t total = HeaderSize() + int64_t(content.size());
  for (const auto& child : children) {
    // Children come first, since their new lengths go into this sum.
    child->UpdateLength();
    total += child->length;
  }
  length = total;
}

int64_t Atom::ContentSize() const { return int64_t(content.size()); }

void Atom::Resize(int64_t size) {
  // Growth is filled with zeroes, and `length` stays unchanged until UpdateLength.
  if (size < 0 || size > kMaxContent) Fail("Out of buffer");
  content.resize(size_t(size), 0);
}

void Atom::CheckRange(int64_t offset, int64_t count) const {
  // Subtracting avoids an overflow of offset + count. With 10 bytes of content, offset 8 and count
  // 4 fail because 8 > 6.
  if (offset < 0 || count < 0 || offset > int64_t(content.size()) - count) Fail("Out of buffer");
}

uint8_t Atom::ReadUInt8(int64_t offset) {
  CheckRange(offset, 1);
  return content[size_t(offset)];
}

uint16_t Atom::ReadUInt16(int64_t offset) {
  CheckRange(offset, 2);
  const uint8_t* p = content.data() + offset;
  return uint16_t((p[0] << 8) | p[1]);
}

uint32_t Atom::ReadUInt32(int64_t offset) {
  CheckRange(offset, 4);
  const uint8_t* p = content.data() + offset;
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

int32_t Atom::ReadInt32(int64_t offset) { return int32_t(ReadUInt32(offset)); }

int64_t Atom::ReadInt64(int64_t offset) {
  CheckRange(offset, 8);
  const uint64_t high = ReadUInt32(offset);
  return int64_t((high << 32) | ReadUInt32(offset + 4));
}

void Atom::WriteInt32(int32_t value, int64_t offset) {
  CheckRange(offset, 4);
  uint8_t* p = content.data() + offset;
  const uint32_t v = uint32_t(value);
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

void Atom::WriteInt64(int64_t value, int64_t offset) {
  // The whole range is checked first, so a failing call does not leave one half written.
  CheckRange(offset, 8);
  WriteInt32(int32_t(uint64_t(value) >> 32), offset);
  WriteInt32(int32_t(uint64_t(value) & 0xffffffffu), offset + 4);
}

uint8_t* Atom::ContentAt(int64_t offset) {
  // Only this one byte is checked; a caller that goes further must check the rest. Resize can make
  // the pointer invalid.
  CheckRange(offset, 1);
  return content.data() + offset;
}

void Atom::ReadChars(char* destination, int64_t offset, int64_t count) {
  CheckRange(offset, count);
  std::memcpy(destination, content.data() + offset, size_t(count));
  // The destination therefore needs room for count + 1 bytes.
  destination[count] = 0;
}

void Atom::WriteHeader(AtomFile& file) const {
  if (large) {
    file.WriteUInt32(1);
    file.WriteBytes(name, 4);
    file.WriteUInt64(uint64_t(length));
  } else {
    // This form holds 32 bits only, so a box of 4 GiB or more needs `large` set before its length
    // is computed; UpdateLength does not set it.
    file.WriteUInt32(uint32_t(length));
    file.WriteBytes(name, 4);
  }
}

void Atom::Write(AtomFile& file) {
  WriteHeader(file);
  if (!content.empty()) file.WriteVector(content);
  for (const auto& child : children) child->Write(file);
}

}  // namespace cvn::mp4repair
