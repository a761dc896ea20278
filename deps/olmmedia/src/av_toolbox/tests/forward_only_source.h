// A file read forward only, as a pipe or a stream gives it.
#pragma once

#include <string>

#include "av_toolbox/io_source.h"

extern "C" {
#include <libavutil/error.h>
}

namespace cvn {

class ForwardOnlySource : public IOSource {
 public:
  explicit ForwardOnlySource(const std::string& path)
      : inner_(path, false, 1, -2147483648LL, false) {}
  bool IsSeekable() override { return false; }
  bool IsWritable() override { return false; }
  int32_t Read(uint8_t* buf, int32_t size) override { return inner_.Read(buf, size); }
  int32_t Write(const uint8_t*, int32_t) override { return AVERROR(ENOSYS); }
  int64_t Seek(int64_t, int32_t) override { return AVERROR(ENOSYS); }
  void Interrupt() override { inner_.Interrupt(); }

 private:
  AVIOSource inner_;
};

}  // namespace cvn
