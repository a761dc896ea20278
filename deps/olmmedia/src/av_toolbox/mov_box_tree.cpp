/*
 * Turns a byte buffer into a tree of boxes and the tree back into bytes. Parse walks sibling boxes
 * and hands each to ParseBox, which makes its payload into child boxes, fixed bytes followed by
 * children, or one leaf kept whole; the two call each other for every nested level. The handler
 * found in an hdlr box applies to the siblings after it and to their children, but not to the
 * parent level, so one track's handler cannot reach the next track. Writing takes sizes from the
 * current contents, so an edit never has to correct a size field.
 */
#include "av_toolbox/mov_box_tree.h"

#include <cstring>

#include "av_toolbox/atomdefinition.h"

extern "C" {
#include <libavutil/error.h>
}

namespace cvn {
namespace {

// The box table's containers, and gmhd, whose children the edit rewrites.
bool IsContainer(uint32_t type) {
  return type == FourCC("gmhd") || AtomDefinition::IsContainer(FourCCText(type).c_str());
}

// Bytes of fixed fields before the child boxes of a sample entry, by the
// handler of its track; -1 when the entry is kept whole.
int64_t EntryPrefix(uint32_t handler, const uint8_t* payload, size_t size) {
  // A video entry has 8 bytes common to all sample entries and 70 of picture fields. A sound entry
  // has 8 and 20, and its version field at byte 8 may lengthen it: version 1 gives 28 + 16 = 44,
  // version 2 gives 28 + 36 = 64.
  if (handler == FourCC("vide")) return size >= 78 ? 78 : -1;
  if (handler == FourCC("soun")) {
    if (size < 28) return -1;
    const uint16_t version = ReadBE16(payload + 8);
    const int64_t prefix = 28 + (version == 1 ? 16 : version == 2 ? 36 : 0);
    return static_cast<int64_t>(size) >= prefix ? prefix : -1;
  }
  return -1;
}

bool Parse(const uint8_t* data, size_t size, uint32_t handler, std::vector<MovBox>* boxes);

bool ParseBox(MovBox* box, const uint8_t* payload, size_t size, uint32_t* handler) {
  // The media handler; QuickTime's data handler ("dhlr") names no media.
  if (box->type == FourCC("hdlr") && size >= 12 && ReadBE32(payload + 4) != FourCC("dhlr")) {
    *handler = ReadBE32(payload + 8);
  }
  if (IsContainer(box->type)) {
    box->container = true;
    // A metadata udta may hold a full box; keep it whole when it does not parse.
    std::vector<MovBox> children;
    // Children go into a local list first, so a failed parse leaves the box untouched and a udta
    // can fall through to be stored as a leaf. A failure in another container fails the whole
    // parse.
    if (Parse(payload, size, *handler, &children)) {
      box->children = std::move(children);
      return true;
    }
    if (box->type != FourCC("udta")) return false;
    box->container = false;
  } else if (box->type == FourCC("stsd") && size >= 8) {
    box->container = true;
    // The first 8 bytes are version, flags and entry count. They stay in data, so whoever adds or
    // removes an entry must also change the count there.
    box->data.assign(payload, payload + 8);
    uint32_t entryHandler = *handler;
    std::vector<MovBox> entries;
    // Entries are first read as plain boxes, each with its whole payload in data. The loop below
    // then splits those whose layout is known.
    if (!Parse(payload + 8, size - 8, entryHandler, &entries)) return false;
    for (MovBox& entry : entries) {
      if (entry.container || entry.children.size() > 0) continue;
      const int64_t prefix = EntryPrefix(*handler, entry.data.data(), entry.data.size());
      if (prefix < 0) continue;
      std::vector<MovBox> inner;
      // What follows the fixed fields must parse as whole boxes. For a 100-byte video payload, 78
      // bytes stay in data and the other 22 become children; if they do not parse, the entry
      // remains a leaf with all 100.
      if (!Parse(entry.data.data() + prefix, entry.data.size() - prefix, *handler, &inner)) continue;
      // The inner boxes hold copies of their bytes, so the tail can be cut off here, and must be,
      // or it would be written twice.
      entry.data.resize(static_cast<size_t>(prefix));
      entry.children = std::move(inner);
      entry.container = true;
    }
    box->children = std::move(entries);
    return true;
  }
  box->data.assign(payload, payload + size);
  return true;
}

bool Parse(const uint8_t* data, size_t size, uint32_t handler, std::vector<MovBox>* boxes) {
  MemoryBoxSource source(data, static_cast<int64_t>(size));
  uint32_t currentHandler = handler;
  int64_t covered = 0;
  const int ret = WalkBoxes(source, 0, source.Size(), [&](const BoxHeader& header) -> int {
    if (header.truncated) return AVERROR_INVALIDDATA;
    MovBox box;
    box.type = header.type;
    // A uuid box's header also counts its 16-byte extended type, so that is taken off before
    // testing for the 16-byte header of a 64-bit size: 24 means a plain size, 32 a large one.
    box.large = header.headerSize - (header.type == FourCC("uuid") ? 16 : 0) == 16;
    const uint8_t* payload = data + header.payloadOffset();
    if (box.type == FourCC("uuid")) box.extendedType.assign(payload - 16, payload);
    if (!ParseBox(&box, payload, static_cast<size_t>(header.payloadSize()), &currentHandler)) {
      return AVERROR_INVALIDDATA;
    }
    boxes->push_back(std::move(box));
    covered = header.end();
    return 0;
  });
  // Every byte must belong to a box.
  return ret == 0 && covered == static_cast<int64_t>(size);
}

// Appends the box and everything below it. A 32-bit size of 1 announces that the real size follows
// the type as 64 bits.
void Write(const MovBox& box, std::vector<uint8_t>* out) {
  const uint64_t size = box.Size();
  const bool large = box.large || size > 0xFFFFFFFFULL;
  uint8_t head[16];
  WriteBE32(head, large ? 1 : static_cast<uint32_t>(size));
  WriteBE32(head + 4, box.type);
  out->insert(out->end(), head, head + 8);
  if (large) {
    WriteBE64(head + 8, size);
    out->insert(out->end(), head + 8, head + 16);
  }
  out->insert(out->end(), box.extendedType.begin(), box.extendedType.end());
  out->insert(out->end(), box.data.begin(), box.data.end());
  for (const MovBox& child : box.children) Write(child, out);
}

}  // namespace

// Looks at direct children only and returns the first match, or null. The pointer goes into the
// children vector, so adding or removing children invalidates it.
MovBox* MovBox::Child(uint32_t childType) {
  for (MovBox& child : children) {
    if (child.type == childType) return &child;
  }
  return nullptr;
}

const MovBox* MovBox::Child(uint32_t childType) const {
  for (const MovBox& child : children) {
    if (child.type == childType) return &child;
  }
  return nullptr;
}

uint64_t MovBox::Size() const {
  uint64_t size = 8 + extendedType.size() + data.size();
  for (const MovBox& child : children) size += child.Size();
  // The longer header counts towards the size: a large box with 100 payload bytes has 8 + 100 + 8
  // = 116. Write tests for the large form in the same way, so both must change together.
  if (large || size > 0xFFFFFFFFULL) size += 8;
  return size;
}

// Starts without a handler, so sample entries stay whole unless an hdlr came before them. On
// false, the list may already hold the boxes parsed before the bad one.
bool ParseMovBoxes(const uint8_t* data, size_t size, std::vector<MovBox>* boxes) {
  return Parse(data, size, 0, boxes);
}

void WriteMovBoxes(const std::vector<MovBox>& boxes, std::vector<uint8_t>* out) {
  for (const MovBox& box : boxes) Write(box, out);
}

MovBox MakeLeafBox(uint32_t type, std::vector<uint8_t> payload) {
  MovBox box;
  box.type = type;
  box.data = std::move(payload);
  return box;
}

}  // namespace cvn
