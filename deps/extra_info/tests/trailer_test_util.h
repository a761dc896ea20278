// Hand-built metadata blocks (written from the byte tables, independent of the writers)
// and byte sources that fail on request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extra_info/extra_info_header.h"
#include "extra_info/io_source.h"
#include "extra_info/memory_source.h"

namespace extra_info::test {

using Bytes = std::vector<uint8_t>;

extern const char kBlockTag[];
extern const char kGyroTag[];

// n bytes of a recognisable pattern.
Bytes Pattern(size_t n, uint8_t seed);
void PutU32(Bytes* out, uint32_t v);
Bytes Concat(std::initializer_list<Bytes> parts);

struct TestFrame {
  uint8_t type;
  uint8_t version;
  Bytes payload;
};

// Payloads with their footers, then the 72-byte tail giving the block size.
Bytes V3Block(const std::vector<TestFrame>& frames);
// V3Block with the tail's size field replaced.
Bytes V3BlockWithSize(const std::vector<TestFrame>& frames, uint32_t size);
// Optional gyro part, then the metadata payload and the 40-byte tail.
Bytes V2Block(const Bytes& metadata, const Bytes* gyro = nullptr);
Bytes V2GyroTrailer(uint32_t gyroSize);
Bytes V2Tail(uint32_t metadataSize);

Bytes AllBytes(IOSource* source);
MemorySource MemoryOf(const Bytes& bytes);

// Reads every listed frame of the block in the source: (type, version, payload).
std::vector<TestFrame> ReadAllFrames(IOSource* source);
bool SameFrames(const std::vector<TestFrame>& a, const std::vector<TestFrame>& b);
std::string Describe(const std::vector<TestFrame>& frames);

// A memory source whose n-th Write or Truncate (counted from 1 across both) fails;
// a failing write may first store a prefix of its bytes.
class FaultySource : public IOSource {
 public:
  explicit FaultySource(const Bytes& bytes) : inner_(MemoryOf(bytes)) {}

  void FailCall(int call, int32_t writtenBeforeFailure = 0) {
    failCall_ = call;
    partial_ = writtenBeforeFailure;
  }
  int calls() const { return calls_; }
  // 'w' for a write, 't' for a cut, one per call so far.
  const std::string& kinds() const { return kinds_; }
  MemorySource* inner() { return &inner_; }

  int GetSize(uint64_t* size) override { return inner_.GetSize(size); }
  int Read(void* buffer, int32_t length, uint64_t offset) override {
    return inner_.Read(buffer, length, offset);
  }
  int Write(const void* data, int32_t length, int64_t offset) override;
  int Truncate(uint64_t length) override;

 private:
  MemorySource inner_;
  int calls_ = 0;
  std::string kinds_;
  int failCall_ = 0;
  int32_t partial_ = 0;
};

}  // namespace extra_info::test
