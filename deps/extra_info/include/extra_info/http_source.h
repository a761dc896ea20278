// Read-only byte source over a remote file, read with HTTP range requests (libcurl).
#pragma once

#include <cstdint>
#include <string>

#include "extra_info/io_source.h"

namespace extra_info {

struct HttpTimeouts {
  long sizeRequestSeconds = 7;   // whole size request
  long connectSeconds = 10;      // connection set-up of every request
  long stallSeconds = 30;        // a range read that moves no byte for this long is dropped
};

class HttpSource : public IOSource {
 public:
  // Results besides 0: a positive libcurl code for a failed transfer, the HTTP status
  // when it is outside 200-299, or one of these.
  static constexpr int kNotSupported = -1;     // Write, Truncate, bad arguments
  static constexpr int kUnexpectedBody = -2;   // range not honoured, short or long body
  static constexpr int kNoStatus = -3;         // no status or size could be obtained
  static constexpr int kUnknownSize = -4;      // the server reports no content length

  HttpSource(const std::string& url, int64_t networkId, HttpTimeouts timeouts = {});

  int GetSize(uint64_t* size) override;
  int Read(void* buffer, int32_t length, uint64_t offset) override;
  int Write(const void* data, int32_t length, int64_t offset) override;
  int Truncate(uint64_t length) override;

  int64_t NetworkId() const { return networkId_; }

 private:
  std::string url_;
  int64_t networkId_;
  HttpTimeouts timeouts_;
};

}  // namespace extra_info
