// Input: one byte choosing an edit, then the bytes of a file that may end in a block.
// Parses the block, reads everything it lists, applies the edit and checks that the
// result parses again as the tool describes it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "extra_info/io_tool.h"
#include "llog/llog.h"
#include "extra_info/memory_source.h"

namespace {

using extra_info::FrameInfo;
using extra_info::IOTool;
using extra_info::MemorySource;

std::vector<FrameInfo> Listed(const IOTool& tool) {
  std::vector<FrameInfo> frames;
  for (int type = 0; type < 256; ++type) tool.GetFrameInfos(static_cast<uint8_t>(type), &frames);
  return frames;
}

void Require(bool condition) {
  if (!condition) std::abort();
}

void ReadEverything(IOTool* tool) {
  for (const FrameInfo& frame : Listed(*tool)) {
    std::vector<uint8_t> payload(static_cast<size_t>(frame.size));
    Require(tool->ReadFrame(frame, payload.data(), frame.size, 0) == 0);
    uint8_t byte;
    Require(tool->ReadFrame(frame, &byte, 1, frame.size) != 0);
  }
  std::vector<uint8_t> block;
  Require(tool->ReadExtraInfo(&block) == 0);
  Require(block.size() == tool->TotalSize());
}

// A fresh tool over the edited bytes finds the frames the edited tool lists.
void RequireSameBlock(MemorySource* source, const IOTool& edited) {
  IOTool fresh(source);
  Require(fresh.Open() == 0);
  if (edited.Version() != 3) return;  // a version-2 list may lack the empty metadata frame
  const std::vector<FrameInfo> a = Listed(edited), b = Listed(fresh);
  Require(a.size() == b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    Require(a[i].type == b[i].type && a[i].offset == b[i].offset && a[i].size == b[i].size);
  }
  Require(fresh.TotalSize() == edited.TotalSize() && fresh.Offset() == edited.Offset());
}

}  // namespace

// Refused reads log errors by design; the fuzzer runs quiet.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  llog::GetLogOptions()->minLevel = llog::kSeverityERROR + 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  const uint8_t edit = data[0];
  MemorySource source(data + 1, static_cast<int32_t>(size - 1));
  IOTool tool(&source);
  if (tool.Open() != 0) return 0;
  ReadEverything(&tool);

  const std::vector<FrameInfo> frames = Listed(tool);
  const uint8_t type = frames.empty() ? 1 : frames[edit % frames.size()].type;
  const std::vector<uint8_t> payload(edit % 97 + 1, edit);
  int result = 0;
  switch (edit % 4) {
    case 0: {
      FrameInfo frame{type, 1};
      result = tool.WriteFrame(frame, payload.data(), static_cast<int32_t>(payload.size()));
      break;
    }
    case 1:
      result = tool.RemoveFrame(type);
      break;
    case 2:
      result = tool.AppendFrame(type, payload.data(), static_cast<int32_t>(payload.size()));
      break;
    case 3: {
      std::vector<uint8_t> block;
      Require(tool.ReadExtraInfo(&block) == 0);
      result = tool.WriteExtraInfo(block.data(), static_cast<int32_t>(block.size()));
      break;
    }
  }
  if (result == 0 && tool.Version() != 0) {
    RequireSameBlock(&source, tool);
    ReadEverything(&tool);
  }
  return 0;
}
