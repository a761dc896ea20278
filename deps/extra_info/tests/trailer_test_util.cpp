/*
 * Builds v2 and v3 blocks byte by byte and reads blocks back, so that tests can compare a whole
 * file image with one made without the writers under test. The block builders stack up from PutU32
 * and Concat, and each tail carries the sizes from which a reader works backwards. ReadAllFrames
 * goes the other way, through IOTool, and its result feeds SameFrames and Describe. FaultySource
 * passes calls to an inner memory source while logging and counting them, and makes one chosen
 * call fail.
 */
#include "trailer_test_util.h"

#include <algorithm>
#include <sstream>

#include "extra_info/io_tool.h"

namespace extra_info::test {

// Both tags are 32 characters plus the terminating zero, so the builders copy exactly 32 bytes.
// The extern declarations in the header give these const arrays external linkage.
const char kBlockTag[] = "8db42d694ccc418790edff439fe026bf";
const char kGyroTag[] = "9c792b1ac55c40418d36ffb0d1d16b58";

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes out(n);
  // The cast wraps modulo 256, and different seeds give different bytes at the same index, so
  // swapped or shifted payloads show up in a comparison.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
  return out;
}

void PutU32(Bytes* out, uint32_t v) {
  // Low byte first whatever the host order: 194 becomes C2 00 00 00.
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

static Bytes V3Body(const std::vector<TestFrame>& frames) {
  Bytes out;
  for (const TestFrame& f : frames) {
    out.insert(out.end(), f.payload.begin(), f.payload.end());
    // The 6-byte footer follows its payload, with version before type, the reverse of the field
    // order in TestFrame.
    out.push_back(f.version);
    out.push_back(f.type);
    PutU32(&out, static_cast<uint32_t>(f.payload.size()));
  }
  return out;
}

Bytes V3BlockWithSize(const std::vector<TestFrame>& frames, uint32_t size) {
  Bytes out = V3Body(frames);
  out.insert(out.end(), 32, 0);
  PutU32(&out, size);
  PutU32(&out, 3);
  out.insert(out.end(), kBlockTag, kBlockTag + 32);
  return out;
}

Bytes V3Block(const std::vector<TestFrame>& frames) {
  // The size field counts the tail too: payloads of 10 and 100 bytes give 16 + 106 + 72 = 194.
  return V3BlockWithSize(frames, static_cast<uint32_t>(V3Body(frames).size() + 72));
}

Bytes V2GyroTrailer(uint32_t gyroSize) {
  Bytes out;
  PutU32(&out, gyroSize);
  // With the size before them and the tag after, these 8 bytes make a trailer of 44 bytes.
  out.insert(out.end(), 8, 0);
  out.insert(out.end(), kGyroTag, kGyroTag + 32);
  return out;
}

Bytes V2Tail(uint32_t metadataSize) {
  Bytes out;
  PutU32(&out, metadataSize);
  PutU32(&out, 2);
  out.insert(out.end(), kBlockTag, kBlockTag + 32);
  return out;
}

Bytes V2Block(const Bytes& metadata, const Bytes* gyro) {
  Bytes out;
  // A null gyro leaves the part out, while a pointer to empty bytes still writes a trailer of size
  // 0.
  if (gyro != nullptr) {
    out = Concat({*gyro, V2GyroTrailer(static_cast<uint32_t>(gyro->size()))});
  }
  return Concat({out, metadata, V2Tail(static_cast<uint32_t>(metadata.size()))});
}

Bytes AllBytes(IOSource* source) {
  uint64_t size = 0;
  source->GetSize(&size);
  Bytes out(size);
  if (size > 0) source->Read(out.data(), static_cast<int32_t>(size), 0);
  return out;
}

MemorySource MemoryOf(const Bytes& bytes) {
  return MemorySource(bytes.data(), static_cast<int32_t>(bytes.size()));
}

std::vector<TestFrame> ReadAllFrames(IOSource* source) {
  IOTool tool(source);
  std::vector<TestFrame> out;
  // A block that does not open gives the same empty list as one without frames.
  if (tool.Open() != 0) return out;
  std::vector<FrameInfo> infos;
  // The counter is an int because a uint8_t could never reach 256 and the loop would not end. One
  // vector collects the results of all types.
  for (int type = 0; type < 256; ++type) tool.GetFrameInfos(static_cast<uint8_t>(type), &infos);
  // Collected type by type, the frames are put back into block order, which is the order
  // SameFrames compares.
  std::sort(infos.begin(), infos.end(),
            [](const FrameInfo& a, const FrameInfo& b) { return a.offset < b.offset; });
  for (const FrameInfo& info : infos) {
    Bytes payload(info.size);
    if (tool.ReadFrame(info, payload.data(), info.size, 0) != 0) payload.clear();
    out.push_back({info.type, info.version, payload});
  }
  return out;
}

bool SameFrames(const std::vector<TestFrame>& a, const std::vector<TestFrame>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].type != b[i].type || a[i].version != b[i].version || a[i].payload != b[i].payload) {
      return false;
    }
  }
  return true;
}

std::string Describe(const std::vector<TestFrame>& frames) {
  std::ostringstream out;
  for (const TestFrame& f : frames) {
    out << "{type " << int(f.type) << " v" << int(f.version) << " " << f.payload.size()
        << " bytes} ";
  }
  return out.str();
}

int FaultySource::Write(const void* data, int32_t length, int64_t offset) {
  kinds_ += 'w';
  // The count starts at 1 on the first call, so the default failCall_ of 0 never matches. Only the
  // one call fails; later ones reach the inner source again.
  if (++calls_ == failCall_) {
    if (partial_ > 0) inner_.Write(data, std::min(partial_, length), offset);
    return 1;
  }
  return inner_.Write(data, length, offset);
}

int FaultySource::Truncate(uint64_t length) {
  kinds_ += 't';
  if (++calls_ == failCall_) return -1;
  return inner_.Truncate(length);
}

}  // namespace extra_info::test
