// Seeds of the box-pass fuzzer: hand-made files with camera marks, a camm
// track, spatial audio and composition offsets.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "box_bytes.h"

namespace {

using cvn::mp4repair::testing::Bytes;
using cvn::mp4repair::testing::Put32;
using cvn::mp4repair::testing::Words;

Bytes Box(const std::string& type, const Bytes& content) { return cvn::mp4repair::testing::MakeBox(type, content); }
Bytes Cat(std::initializer_list<Bytes> parts) { return cvn::mp4repair::testing::Concat(parts); }

// The version sits in byte 32, right behind the 32 characters of the mark; the other bytes stay
// zero.
Bytes Cvnt(uint32_t version) {
  Bytes payload(44, 0);
  std::memcpy(payload.data(), "8db42d694ccc418790edff439fe026bf", 32);
  payload[32] = uint8_t(version);
  return Box("cvnt", payload);
}

// The sample tables agree on four samples. The first chunk, at 100, holds three of sizes 10, 20
// and 30, and the second, at 400, holds one, so the positions are 100, 110, 130 and 400. The
// composition offsets are 1024, 0, 0 and -512, which covers the negative case.
Bytes Trak(uint32_t id, const char* handler, const Bytes& entry) {
  Bytes hdlr = Words({0, 0, 0, 0, 0, 0});
  // The handler type follows two 32-bit words, hence byte 8.
  std::memcpy(hdlr.data() + 8, handler, 4);
  Bytes stbl = Box("stbl", Cat({Box("stsd", Cat({Words({0, 1}), entry})),
                                Box("stts", Words({0, 1, 4, 512})),
                                Box("ctts", Words({0, 3, 1, 1024, 2, 0, 1, static_cast<uint32_t>(-512)})),
                                Box("stsz", Words({0, 0, 4, 10, 20, 30, 40})),
                                Box("stsc", Words({0, 2, 1, 3, 1, 2, 1, 1})),
                                Box("stco", Words({0, 2, 100, 400}))}));
  return Box("trak", Cat({Box("tkhd", Words({0, 0, 0, id, 0, 0})),
                          Box("mdia", Cat({Box("hdlr", hdlr), Box("minf", stbl)}))}));
}

Bytes Mp4aWithSa3d() {
  Bytes entry = Words({0, 1, 0, 0, 0x00020010, 0, 0xbb800000});
  Bytes sa3d = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 4};
  // The fixed part ends in a channel count of 4, so four map entries, 0 to 3, must follow.
  for (uint32_t i = 0; i < 4; ++i) Put32(sa3d, i);
  return Box("mp4a", Cat({entry, Box("esds", Words({0, 0})), Box("SA3D", sa3d)}));
}

void Save(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string dir = argv[1];
  const Bytes moov = Box("moov", Cat({Trak(1, "soun", Mp4aWithSa3d()),
                                      Trak(2, "camm", Box("camm", Words({0, 1})))}));
  Save(dir + "/marks.mp4", Cat({Box("ftyp", Words({0x69736f6d, 0})), Cvnt(3), moov,
                                Box("free", Bytes(64, 7))}));
  Save(dir + "/old_version.mp4", Cat({Cvnt(2), moov}));
  // A 32-bit size of 1 means that a 64-bit size follows the type. Here it is 24: 8 bytes of
  // header, 8 of size and 8 of payload, so moov starts at offset 24.
  Save(dir + "/large_box.mp4", Cat({Words({1}), Bytes{'m', 'd', 'a', 't'}, Words({0, 24}),
                                    Words({0, 0}), moov}));
  return 0;
}
