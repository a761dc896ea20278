#include "av_toolbox/ffmpeg_util.h"

#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <utility>

#include "av_toolbox/mov_stream_times.h"
#include "av_toolbox/stream_util.h"
#include "llog/llog.h"
#include "llog/st_log.h"

extern "C" {
#include <libavutil/bprint.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace cvn {
namespace {

std::atomic<int> g_threshold{4};
// FFmpeg's level as SetFFmpegLogLevel left it; a lower one is a caller's
// quietening of FFmpeg, which the callback honours.
std::atomic<int> g_ownLevel{AV_LOG_WARNING};
std::once_flag g_initOnce;
thread_local int t_expectedRefusals = 0;
thread_local FFmpegMessageLimit* t_messageLimit = nullptr;

bool IsDecoderRefusal(const char* format) {
  return format != nullptr && (std::strstr(format, "not on whitelist") != nullptr ||
                               std::strcmp(format, "Failed to open codec in %s\n") == 0);
}

const std::array<const char*, 6> kThresholdNames = {"TRACE", "DEBUG", "VERBOSE",
                                                    "INFO",  "WARN",  "ERROR"};

// Rank of a known FFmpeg level, 0 for any other value.
int LevelRank(int level) {
  switch (level) {
    case AV_LOG_ERROR: return 6;
    case AV_LOG_WARNING: return 5;
    case AV_LOG_INFO: return 4;
    case AV_LOG_VERBOSE: return 3;
    case AV_LOG_DEBUG: return 2;
    case AV_LOG_TRACE: return 1;
    default: return 0;
  }
}

// FFmpeg's own level that lets through what the threshold passes (the
// callback also honours FFmpeg's level): thresholds 0 and 1 pass every level.
int FFmpegLevelFor(int threshold) {
  static const std::array<int, 6> kLevels = {INT_MAX, INT_MAX, AV_LOG_DEBUG, AV_LOG_VERBOSE, AV_LOG_INFO,
                                             AV_LOG_WARNING};
  return kLevels.at(static_cast<size_t>(threshold));
}

// False for a message beyond what this thread's limit keeps.
bool Kept() { return t_messageLimit == nullptr || t_messageLimit->Take(); }

int SeverityOf(int level) {
  switch (level) {
    case AV_LOG_FATAL:
    case AV_LOG_ERROR: return llog::kSeverityERROR;
    case AV_LOG_WARNING: return llog::kSeverityWARNING;
    case AV_LOG_VERBOSE:
    case AV_LOG_DEBUG:
    case AV_LOG_TRACE: return llog::kSeverityVERBOSE;
    default: return llog::kSeverityINFO;
  }
}

}  // namespace

std::string AVErrorToString(int error) {
  char text[64] = {};
  av_strerror(error, text, sizeof(text));
  return text;
}

void InitFFmpeg() {
  std::call_once(g_initOnce, [] {
    LLOG(INFO) << "ffmpeg init";
    avformat_network_init();
    SetFFmpegLogLevel(4);
  });
}

void SetFFmpegLogLevel(int threshold) {
  const char* name = kThresholdNames.at(static_cast<size_t>(threshold));
  LLOG(INFO) << "set ffmpeg lovel: " << name;
  g_threshold = threshold;
  g_ownLevel = FFmpegLevelFor(threshold);
  av_log_set_level(g_ownLevel);
  av_log_set_callback(&FFmpegLogCallback);
}

int FFmpegLogThreshold() { return g_threshold; }

ScopedExpectedDecoderRefusals::ScopedExpectedDecoderRefusals() { ++t_expectedRefusals; }
ScopedExpectedDecoderRefusals::~ScopedExpectedDecoderRefusals() { --t_expectedRefusals; }

FFmpegMessageLimit::FFmpegMessageLimit(std::string subject, int kept)
    : subject_(std::move(subject)), kept_(kept) {}

FFmpegMessageLimit::~FFmpegMessageLimit() {
  const int64_t left_out = seen_ - kept_;
  if (left_out > 0) {
    LLOG(WARNING) << "ffmpeg: " << left_out << " more messages not logged for " << subject_;
  }
}

FFmpegMessageLimit::Watch::Watch(FFmpegMessageLimit& limit) : previous_(t_messageLimit) {
  t_messageLimit = &limit;
}

FFmpegMessageLimit::Watch::~Watch() { t_messageLimit = previous_; }

void FFmpegLogCallback(void* context, int level, const char* format, va_list args) {
  if (t_expectedRefusals > 0 && level <= AV_LOG_WARNING && IsDecoderRefusal(format)) level = AV_LOG_VERBOSE;
  // Only a level lowered below ours filters here: at our own the threshold
  // decides, unknown levels between the steps included.
  const int ffmpegLevel = av_log_get_level();
  if (ffmpegLevel < g_ownLevel && level > ffmpegLevel) return;
  const int threshold = g_threshold;
  if (level == AV_LOG_FATAL) {
    Output(context, level, "ffmpeg", format, args);
    return;
  }
  const int rank = LevelRank(level);
  if (rank > 0) {
    if (rank > threshold && Kept()) Output(context, level, "ffmpeg", format, args);
    return;
  }
  if (level <= 64 || threshold <= 1) {
    llog::STLog::Global().W("ffmpeg", "unknown ffmpeg log level: %d", level);
    Output(context, level, "ffmpeg", format, args);
  }
}

void Output(void* context, int level, const char* tag, const char* format, va_list args) {
  const char* itemName = "null";
  if (context != nullptr) {
    const AVClass* avClass = *static_cast<AVClass**>(context);
    itemName = (avClass != nullptr && avClass->class_name != nullptr &&
                avClass->item_name != nullptr)
                   ? avClass->item_name(context)
                   : "null2";
  }
  AVBPrint prefix;
  AVBPrint message;
  av_bprint_init(&prefix, 0, 128);
  av_bprint_init(&message, 0, 1024);
  av_bprintf(&prefix, "%s @ %p", itemName, context);
  va_list copy;
  va_copy(copy, args);
  av_vbprintf(&message, format, copy);
  va_end(copy);
  const char* prefixText = prefix.len > 0 ? prefix.str : "null";
  const char* messageText = message.len > 0 ? message.str : "null";
  std::string text(messageText);
  // FFmpeg ends most messages with a line feed; the logger adds its own.
  while (!text.empty() && text.back() == '\n') text.pop_back();
  llog::LogMessage(tag, LLOG_FUNCTION_LABEL, 0, SeverityOf(level)).stream()
      << prefixText << " " << text;
  av_bprint_finalize(&prefix, nullptr);
  av_bprint_finalize(&message, nullptr);
}

int AVStreamIndexEntriesCount(AVStream* stream) { return avformat_index_get_entries_count(stream); }

const AVIndexEntry* AVStreamIndexEntry(AVStream* stream, int index) {
  return avformat_index_get_entry(stream, index);
}

int64_t AVStreamFirstDts(AVStream* stream) {
  const AVIndexEntry* first = avformat_index_get_entry(stream, 0);
  return first != nullptr ? first->timestamp : AV_NOPTS_VALUE;
}

const char* AVFormatContextFilename(const AVFormatContext* context) {
  return context != nullptr ? context->url : nullptr;
}

int64_t AVStreamFindNextVideoPacketPts(AVStream* stream, int64_t dts, int64_t pts, int hint) {
  if (stream == nullptr) return AV_NOPTS_VALUE;
  const int count = avformat_index_get_entries_count(stream);
  const AVIndexEntry* entries = avformat_index_get_entry(stream, 0);
  const int i = AVIndexUpperBound(entries, count, dts, hint);
  const AVCodecID codec = stream->codecpar->codec_id;
  if (codec != AV_CODEC_ID_H264 && codec != AV_CODEC_ID_HEVC) {
    return (i < 0 || i == count) ? AV_NOPTS_VALUE : entries[i].timestamp;
  }
  if (i < 0) return AV_NOPTS_VALUE;
  const MovEntryTimes times(stream);
  if (!times.HasOffsets()) return i < count ? entries[i].timestamp : AV_NOPTS_VALUE;
  const MovIndexPts& table = times.IndexPts(entries, count);
  int64_t best = AV_NOPTS_VALUE;
  auto consider = [&](int64_t value) {
    if (value > pts && (best == AV_NOPTS_VALUE || best > value)) best = value;
  };
  // With the table bounded, entry k shows no earlier than its dts +
  // minShift and no later than its dts + maxShift, and dts only grow with k:
  // once those bounds say that no further entry can beat best, the rest of
  // the scan would change nothing.
  auto laterCannotBeat = [&](int k) {
    int64_t earliest = 0;
    return table.bounded && best != AV_NOPTS_VALUE &&
           !__builtin_add_overflow(entries[k].timestamp, table.minShift, &earliest) && earliest >= best;
  };
  auto earlierCannotBeat = [&](int k) {
    int64_t latest = 0;
    return table.bounded && !__builtin_add_overflow(entries[k].timestamp, table.maxShift, &latest) &&
           latest <= pts;
  };
  // After a key frame come its leading pictures (shown before it, decoded
  // after it, as in open GOPs); the first picture shown after the key frame
  // ends them, and every later one is shown later still.
  int64_t keyPts = AV_NOPTS_VALUE;
  for (int k = i; k < count; ++k) {
    if (laterCannotBeat(k)) break;
    const int64_t value = table.pts[k];
    if (!table.mapped[k]) {
      LLOG(WARNING) << "failed to convert dts to pts, timestamp: " << entries[k].timestamp;
      return entries[k].timestamp;
    }
    if (keyPts != AV_NOPTS_VALUE && value > keyPts) break;
    consider(value);
    if (entries[k].flags & AVINDEX_KEYFRAME) {
      // A key frame shown before the packet leads nothing the packet needs.
      if (value <= pts) break;
      keyPts = value;
    }
  }
  for (int k = i - 2; k >= 0; --k) {
    if (earlierCannotBeat(k)) break;
    const int64_t value = table.pts[k];
    if (!table.mapped[k]) {
      LLOG(WARNING) << "failed to convert dts to pts, timestamp: " << entries[k].timestamp;
      return AV_NOPTS_VALUE;
    }
    consider(value);
    if (entries[k].flags & AVINDEX_KEYFRAME) break;
  }
  return best;
}

}  // namespace cvn
