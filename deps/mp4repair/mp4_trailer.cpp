/*
 * Carries the extra data block at one file's end over to another file, and tells where such a
 * block starts. The block is read whole into memory, and the reference's reader goes out of scope
 * before the output is opened.
 */
#include "mp4_trailer.h"

#include <cstdint>
#include <memory>

#include "extra_info/file_source.h"
#include "extra_info/io_tool.h"
#include "extra_info/result_code.h"
#include "llog/llog.h"

namespace cvn::mp4repair {

RepairStatus CopyTrailer(const std::string& reference, const std::string& output) {
  std::unique_ptr<uint8_t[]> block;
  uint32_t size = 0;
  {
    extra_info::FileSource source(reference);
    extra_info::IOTool tool(&source);
    const int opened = tool.Open();
    // A reference without a block is a success: the output stays untouched.
    if (opened == extra_info::kResultNoExtraInfo) return kRepairOk;
    if (opened != 0) return kRepairTrailerReadFailed;
    uint8_t* data = nullptr;
    const int read = tool.ReadExtraInfo(&data, &size);
    // Takes ownership before the result is checked, so a buffer handed out by a failed read is
    // freed too.
    block.reset(data);
    // The writer takes a signed 32-bit size.
    if (read != 0 || size > uint32_t(INT32_MAX)) return kRepairTrailerReadFailed;
    LLOG(INFO) << "extra meta data size: " << size;
  }
  extra_info::FileSource target(output);
  extra_info::IOTool tool(&target);
  if (tool.WriteExtraInfo(block.get(), int32_t(size)) != 0) return kRepairTrailerWriteFailed;
  return kRepairOk;
}

int64_t TrailerOffset(const std::string& path) {
  extra_info::FileSource source(path);
  extra_info::IOTool tool(&source);
  // -1 stands both for a file without a block and for one that failed to open.
  return tool.Open() == 0 ? tool.Offset() : -1;
}

}  // namespace cvn::mp4repair
