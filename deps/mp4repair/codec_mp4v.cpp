#include "codec_mp4v.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "av_toolbox/packet_util.h"

namespace cvn::mp4repair {

namespace {

constexpr float kChance = 1048576.0f;
constexpr uint8_t kGroupOfVop = 0xB3;
constexpr uint8_t kVop = 0xB6;

bool IsStartCode(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }

bool IsSampleStart(const uint8_t* p) {
  return IsStartCode(p) && (p[3] == kGroupOfVop || p[3] == kVop);
}

// First position in [from, size - 4] holding a start code whose fourth byte
// satisfies `accept`; -1 when none.
template <typename Accept>
int32_t FindStartCode(const uint8_t* data, int32_t from, int32_t size, Accept accept) {
  for (int32_t p = from; p + 4 <= size; ++p) {
    const void* hit = std::memchr(data + p, 0, size_t(size - 3 - p));
    if (hit == nullptr) return -1;
    p = int32_t(static_cast<const uint8_t*>(hit) - data);
    if (IsStartCode(data + p) && accept(data[p + 3])) return p;
  }
  return -1;
}

// Where the search for the next sample may begin: after the VOP start code
// that belongs to a group-of-VOP header at `data`, else after offset 0.
int32_t NextSearchFrom(const uint8_t* data, int32_t size) {
  if (size >= 4 && IsStartCode(data) && data[3] == kGroupOfVop) {
    const int32_t vop = FindStartCode(data, 4, size, [](uint8_t c) { return c == kVop; });
    return vop < 0 ? size : vop + 1;
  }
  return 1;
}

}  // namespace

int32_t MP4VCodec::SampleEnd(const uint8_t* data, int32_t size) {
  const int32_t from = NextSearchFrom(data, size);
  const int32_t end = FindStartCode(data, from, size, [](uint8_t) { return true; });
  return end < 0 ? 0 : end;
}

MatchResult MP4VCodec::Match(const uint8_t* data, int32_t max_length) {
  MatchResult result;
  if (context == nullptr || max_length < 4 || !IsSampleStart(data)) return result;
  // A group-of-VOP header is no sample without the picture after it.
  if (data[3] == kGroupOfVop && NextSearchFrom(data, max_length) >= max_length) return result;
  // The decoder gets the sample up to the next start code, if there is one.
  const int32_t end = SampleEnd(data, max_length);
  if (Decode(data, end > 0 ? end : max_length, false) < 0) return result;
  result.chance = kChance;
  return result;
}

bool MP4VCodec::IsWholeSample(const uint8_t* data, int32_t length) {
  if (context == nullptr || length < 4 || !IsSampleStart(data)) return false;
  if (data[3] == kGroupOfVop && NextSearchFrom(data, length) >= length) return false;
  // A picture cut short is an error then, not a picture with concealed blocks.
  return Decode(data, length, true) >= 0;
}

int MP4VCodec::Decode(const uint8_t* data, int32_t size, bool strict) {
  FFmpegLogLevel quiet(AV_LOG_PANIC);
  const std::shared_ptr<AVFrame> frame = olmmedia::MakeAVFrame();
  if (!frame) return AVERROR(ENOMEM);
  const std::shared_ptr<AVPacket> packet = cvn::NewPacket();
  packet->data = padded_.Assign(data, size_t(size));
  packet->size = size;
  const int recognition = context->err_recognition;
  if (strict) context->err_recognition |= AV_EF_EXPLODE;
  const int ret = decode(context, packet, frame);
  context->err_recognition = recognition;
  packet->data = nullptr;
  packet->size = 0;
  return ret;
}

MatchResult MP4VCodec::Search(const uint8_t* data, int32_t window_length, int32_t limit) {
  MatchResult result;
  const int32_t end = limit < window_length ? limit + 3 : window_length;
  const int32_t from = NextSearchFrom(data, window_length);
  const int32_t found = FindStartCode(data, from, end, [](uint8_t c) {
    return c == kGroupOfVop || c == kVop;
  });
  if (found < 0) return result;
  result.offset = found;
  result.chance = kChance;
  return result;
}

}  // namespace cvn::mp4repair
