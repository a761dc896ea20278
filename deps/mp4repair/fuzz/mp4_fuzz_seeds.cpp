// Seeds of the reference fuzzer: small recordings made by the ffmpeg tool
// and hand-made trees with the rarer box forms.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Most significant byte first, the order MP4 boxes use: 1024 becomes 00 00 04 00.
void Put32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

// The length counts the 8-byte header too, so 8 bytes of content give a box of 16. That holds only
// for a type of exactly four characters.
Bytes Box(const std::string& type, const Bytes& content) {
  Bytes b;
  Put32(b, uint32_t(8 + content.size()));
  b.insert(b.end(), type.begin(), type.end());
  b.insert(b.end(), content.begin(), content.end());
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes Words(std::initializer_list<uint32_t> words) {
  Bytes b;
  for (uint32_t w : words) Put32(b, w);
  return b;
}

void Save(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A one-track movie with version-1 headers, an edit list, 64-bit chunk
// offsets, composition offsets and a 64-bit media box.
Bytes HandMade() {
  // Nine words make the 36 bytes that the first word states as the entry's length. The last is the
  // sample rate in 16.16 fixed point: 0xbb80 is 48000, the timescale in mdhd.
  Bytes entry = Words({36, 0x736f7774, 0, 1, 0, 0, 0x00020010, 0, 0xbb800000});
  entry.resize(36);
  Bytes hdlr = Cat({Words({0, 0, 0x736f756e, 0, 0, 0}), Bytes{0}});
  // The tables agree with one another: stts gives 3 + 1 samples, stsz four sizes, and stsc puts
  // three samples in the first chunk and one in the second. The first chunk starts at 100 and
  // holds 10 + 20 + 30 bytes, so the second starts at 160.
  Bytes stbl = Box("stbl", Cat({Box("stsd", Cat({Words({0, 1}), entry})),
                                Box("stts", Words({0, 2, 3, 1024, 1, 512})),
                                Box("ctts", Words({0, 1, 4, 0})),
                                Box("stss", Words({0, 1, 1})),
                                Box("stsz", Words({0, 0, 4, 10, 20, 30, 40})),
                                Box("stsc", Words({0, 2, 1, 3, 1, 2, 1, 1})),
                                Box("co64", Words({0, 2, 0, 100, 0, 160}))}));
  // 1u << 24 sets the version byte to 1, which makes times and durations two words each. The
  // duration is 3 * 1024 + 512 = 3584 ticks.
  Bytes mdia = Box("mdia", Cat({Box("mdhd", Words({1u << 24, 0, 0, 0, 0, 48000, 0, 3584, 0})),
                                Box("hdlr", hdlr), Box("minf", stbl)}));
  // 3584 ticks at 48000 are about 75 units of the movie's timescale of 1000. The edit starts at
  // media time 1024, past the first sample.
  Bytes trak = Box("trak", Cat({Box("tkhd", Words({1u << 24, 0, 0, 0, 0, 1, 0, 0, 75, 0})),
                                Box("edts", Box("elst", Words({1u << 24, 1, 0, 75, 0, 1024,
                                                               0x10000}))),
                                mdia}));
  Bytes moov = Box("moov", Cat({Box("mvhd", Words({1u << 24, 0, 0, 0, 0, 1000, 0, 75})), trak,
                                Box("udta", Box("name", Bytes(4, 'x')))}));
  // A length word of 1 says that the real length follows the type as 64 bits, so this header takes
  // 16 bytes.
  Bytes mdat = Words({1, 0x6d646174, 0, 16 + 200});
  mdat.resize(16 + 200, 0x5a);
  // ftyp takes 16 bytes, so the media payload spans 32 to 232 and the samples, 100 to 200, lie
  // inside it. Putting anything else before mdat moves the payload but not the co64 offsets.
  return Cat({Box("ftyp", Words({0x69736f6d, 0x200})), mdat, moov});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  Save(dir + "/handmade.mp4", HandMade());
  const char* recordings[][2] = {
      {"-c:v libx264 -bf 2 -c:a aac", "h264.mp4"},
      {"-c:v mpeg4 -c:a pcm_s16le", "mpeg4.mov"},
      {"-c:v libx264 -c:a aac -movflags +faststart", "faststart.mp4"},
  };
  for (const auto& recording : recordings) {
    const std::string command =
        std::string("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi "
                    "-i sine=sample_rate=8000 -t 0.5 -pix_fmt yuv420p ") +
        recording[0] + " -threads 1 '" + dir + "/" + recording[1] + "'";
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "could not make %s\n", recording[1]);
      return 1;
    }
  }
  return 0;
}
