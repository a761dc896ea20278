#include "av_toolbox/mov_box_tree.h"

#include <cstring>

namespace cvn {
namespace {

bool IsContainer(uint32_t type) {
  switch (type) {
    case FourCC("moov"): case FourCC("trak"): case FourCC("mdia"): case FourCC("minf"):
    case FourCC("stbl"): case FourCC("edts"): case FourCC("dinf"): case FourCC("mvex"):
    case FourCC("gmhd"): case FourCC("udta"): case FourCC("mfra"): case FourCC("tapt"):
      return true;
    default:
      return false;
  }
}

// Bytes of fixed fields before the child boxes of a sample entry, by the
// handler of its track; -1 when the entry is kept whole.
int64_t EntryPrefix(uint32_t handler, const uint8_t* payload, size_t size) {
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
    if (Parse(payload, size, *handler, &children)) {
      box->children = std::move(children);
      return true;
    }
    if (box->type != FourCC("udta")) return false;
    box->container = false;
  } else if (box->type == FourCC("stsd") && size >= 8) {
    box->container = true;
    box->data.assign(payload, payload + 8);
    uint32_t entryHandler = *handler;
    std::vector<MovBox> entries;
    if (!Parse(payload + 8, size - 8, entryHandler, &entries)) return false;
    for (MovBox& entry : entries) {
      if (entry.container || entry.children.size() > 0) continue;
      const int64_t prefix = EntryPrefix(*handler, entry.data.data(), entry.data.size());
      if (prefix < 0) continue;
      std::vector<MovBox> inner;
      if (!Parse(entry.data.data() + prefix, entry.data.size() - prefix, *handler, &inner)) continue;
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
  size_t at = 0;
  uint32_t currentHandler = handler;
  while (at < size) {
    if (size - at < 8) return false;
    uint64_t boxSize = ReadBE32(data + at);
    size_t header = 8;
    MovBox box;
    box.type = ReadBE32(data + at + 4);
    if (boxSize == 1) {
      if (size - at < 16) return false;
      boxSize = ReadBE64(data + at + 8);
      header = 16;
    } else if (boxSize == 0) {
      boxSize = size - at;
    }
    if (box.type == FourCC("uuid")) {
      if (size - at < header + 16) return false;
      box.extendedType.assign(data + at + header, data + at + header + 16);
      header += 16;
    }
    if (boxSize < header || boxSize > size - at) return false;
    if (!ParseBox(&box, data + at + header, static_cast<size_t>(boxSize - header), &currentHandler)) {
      return false;
    }
    boxes->push_back(std::move(box));
    at += static_cast<size_t>(boxSize);
  }
  return true;
}

void Write(const MovBox& box, std::vector<uint8_t>* out) {
  const uint64_t size = box.Size();
  const bool large = size > 0xFFFFFFFFULL;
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
  if (size > 0xFFFFFFFFULL) size += 8;
  return size;
}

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
