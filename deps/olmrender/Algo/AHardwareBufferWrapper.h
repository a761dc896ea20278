// The hardware-buffer kind of other platforms: it builds, and refuses to
// initialise or move data here.
#pragma once

#include "Algo/BufferWrapperBase.h"

namespace olmrender {

class AHardwareBufferWrapper : public BufferWrapperBase {
 public:
  using BufferWrapperBase::BufferWrapperBase;
  static bool IsSupported() { return false; }
  bool Init(Kestrel::AppContext*) override { return false; }
  bool DownloadData(void*, int) override { return false; }
  bool UploadData(const void*, int) override { return false; }
};

}  // namespace olmrender
