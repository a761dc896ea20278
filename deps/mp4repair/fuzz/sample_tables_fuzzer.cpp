// Any bytes as the sample tables of one reference track: the tables are
// expanded and rewritten, and what the track holds never grows beyond what
// the file (here: the input) can hold, so the fuzzer's peak memory is bounded
// by its input, not by the counts the tables claim.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "atom.h"
#include "codec.h"
#include "llog/llog.h"
#include "track.h"

namespace {

using Bytes = std::vector<uint8_t>;
using cvn::mp4repair::Atom;

std::shared_ptr<Atom> Box(const char* type, Bytes content = {}) {
  auto box = std::make_shared<Atom>();
  box->SetName(type);
  box->content = std::move(content);
  return box;
}

std::shared_ptr<Atom> Container(const char* type,
                                std::vector<std::shared_ptr<Atom>> children) {
  auto box = Box(type);
  box->children = std::move(children);
  return box;
}

Bytes Words(std::initializer_list<uint32_t> words) {
  Bytes b;
  for (uint32_t w : words) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(w >> s));
  }
  return b;
}

// Splits the input into table contents: a leading byte per table gives how
// many of the following 16-byte blocks it takes.
class Tables {
 public:
  Tables(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  Bytes Next() {
    if (at_ >= size_) return {};
    const size_t blocks = data_[at_++];
    const size_t n = std::min(blocks * 16 + 8, size_ - at_);
    Bytes table(data_ + at_, data_ + at_ + n);
    at_ += n;
    return table;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  llog::GetLogOptions()->minLevel = llog::kSeverityERROR + 1;
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // A PCM entry (a constant frame size) or an unknown one.
  const char* fourcc = data[0] & 1 ? "sowt" : "xxxx";
  Bytes entry = Words({36, 0, 0, 1, 0, 0, 0x00020010, 0, 0xbb800000});
  std::copy(fourcc, fourcc + 4, entry.begin() + 4);
  Tables tables(data + 1, size - 1);
  auto stbl = Container("stbl", {Box("stsd", [&] {
                                   Bytes b = Words({0, 1});
                                   b.insert(b.end(), entry.begin(), entry.end());
                                   return b;
                                 }())});
  for (const char* type : {"stts", "stss", "stsz", "stsc", "stco", "co64", "ctts"}) {
    Bytes table = tables.Next();
    if (!table.empty()) stbl->children.push_back(Box(type, std::move(table)));
  }
  auto trak = Container(
      "trak", {Box("tkhd", Words({0, 0, 0, 1, 0, 100, 0})),
               Container("edts", {Box("elst", Words({0, 1, 100, 0, 0x10000}))}),
               Container("mdia", {Box("mdhd", Words({0, 0, 0, 1000, 5000})),
                                  Box("hdlr", Words({0, 0, 0x736f756e, 0, 0, 0})),
                                  Container("minf", {stbl})})});
  // The file the samples lie in is as large as the input.
  const int64_t file_bytes = int64_t(size);
  cvn::mp4repair::Track track;
  track.codec = cvn::mp4repair::Codec::Parse(*trak);
  if (!track.codec) return 0;
  AVCodecContext* context = avcodec_alloc_context3(nullptr);
  track.codec->context = context;
  try {
    track.Parse(trak, file_bytes);
  } catch (const std::string&) {
  }
  // Every expanded table holds at most one entry per byte of the file.
  const size_t most = size_t(file_bytes) + size;
  if (track.times.size() > most || track.sizes.size() > most || track.offsets.size() > most ||
      track.chunk_sizes.size() > most || track.keyframes.size() > most ||
      track.chunks.size() > most) {
    std::abort();
  }
  try {
    track.ClearSamples();
    track.offsets.assign(track.chunks.size() % 7, 0);
    track.chunk_sizes.assign(track.offsets.size(), 4);
    track.FixTimes();
    track.WriteToAtoms(1000);
  } catch (const std::string&) {
  }
  track.codec->context = nullptr;
  avcodec_free_context(&context);
  return 0;
}
