#include "file_repair/decodable_samples.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "av_toolbox/ffmpeg_util.h"
#include "posix_system/native_path.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace repair {

namespace {

// Read errors in a row after which the rest of the file counts as lost: the
// demuxer moves on by one sample per error, but a file could hold millions.
constexpr int kMaxReadErrorsInARow = 4096;
// Stretches per worker thread, so that threads that end early take more.
constexpr int kStretchesPerThread = 3;
// Key pictures a stretch's decoder may start before the stretch.
constexpr int kMaxEarlierKeys = 8;
// Pictures decoded past a stretch beyond the decoder's reordering depth.
constexpr int kTrailingPackets = 2;
// Key pictures past a stretch through which its decoder goes on while
// pictures of the stretch are held back: of those that decode (a key picture
// gives out what the decoder holds, one that damage took does not), and of all.
constexpr int kMaxDecodedKeysPast = 2;
constexpr int kMaxKeysPast = kMaxEarlierKeys;
constexpr auto kProgressInterval = std::chrono::milliseconds(50);
// FFmpeg messages of one count that are logged; a damaged stretch can give
// one a macroblock, so the rest are only counted.
constexpr int kLoggedFFmpegMessages = 20;
// Assumed for a picture whose size the index does not give.
constexpr double kUnknownPicturePixels = 1920.0 * 1080.0;

struct FormatCloser {
  void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct CodecFreer {
  void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;

FormatPtr OpenOwnIndex(const std::string& utf8_path) {
  const AVInputFormat* mov = av_find_input_format("mov");
  AVFormatContext* raw = nullptr;
  if (mov == nullptr || avformat_open_input(&raw, posix::NativePath(utf8_path).c_str(), mov, nullptr) < 0) {
    return nullptr;
  }
  return FormatPtr(raw);
}

bool IsCounted(const AVStream& stream) {
  const AVMediaType type = stream.codecpar->codec_type;
  return type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO;
}

// Null for a stream that is neither video nor audio, or whose decoder does not open.
CodecPtr OpenDecoder(const AVStream& stream) {
  if (!IsCounted(stream)) return nullptr;
  const AVCodec* decoder = avcodec_find_decoder(stream.codecpar->codec_id);
  if (decoder == nullptr) return nullptr;
  CodecPtr codec(avcodec_alloc_context3(decoder));
  if (!codec || avcodec_parameters_to_context(codec.get(), stream.codecpar) < 0) return nullptr;
  // One thread: FFmpeg 5.1's frame threads abort the process on an assertion
  // for damaged pictures with errors made fatal, and conceal errors otherwise.
  codec->thread_count = 1;
  // Damaged data must count as lost rather than be concealed.
  codec->err_recognition |= AV_EF_EXPLODE;
  if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return nullptr;
  return codec;
}

bool Clean(const AVFrame& frame) {
  return frame.decode_error_flags == 0 && !(frame.flags & AV_FRAME_FLAG_CORRUPT);
}

struct Shared {
  std::atomic<bool> stop{false};
  std::atomic<int64_t> done{0};  // samples read
};

// Decodes packets in file order, every counted stream with its own decoder.
class Tally {
 public:
  explicit Tally(AVFrame* frame) : frame_(frame) {}

  void Decode(AVCodecContext* codec, const AVPacket* packet) {
    if (avcodec_send_packet(codec, packet) < 0 && packet != nullptr) ++counts_.failed;
    while (avcodec_receive_frame(codec, frame_) == 0) {
      if (!Clean(*frame_)) {
        ++counts_.failed;
      } else if (codec->codec_type == AVMEDIA_TYPE_VIDEO) {
        ++counts_.video;
      } else {
        ++counts_.audio;
      }
      av_frame_unref(frame_);
    }
  }

  void Lost() { ++counts_.failed; }
  const DecodableSamples& Counts() const { return counts_; }

 private:
  AVFrame* frame_;
  DecodableSamples counts_;
};

// Counts the streams that wanted(stream) picks through one demuxer, in file order.
std::optional<DecodableSamples> CountInFileOrder(AVFormatContext* format, Shared* shared,
                                                 const std::function<bool(const AVStream&)>& wanted) {
  std::vector<CodecPtr> decoders;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    AVStream& stream = *format->streams[i];
    const bool counted = wanted(stream);
    stream.discard = counted ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    decoders.push_back(counted ? OpenDecoder(stream) : nullptr);
  }
  const PacketPtr packet(av_packet_alloc());
  const FramePtr frame(av_frame_alloc());
  if (!packet || !frame) return std::nullopt;
  Tally tally(frame.get());
  for (int errors_in_a_row = 0; errors_in_a_row < kMaxReadErrorsInARow;) {
    if (shared->stop) return std::nullopt;
    const int read = av_read_frame(format, packet.get());
    if (read == AVERROR_EOF) break;
    ++shared->done;
    if (read < 0) {
      // A sample the index places beyond the file's end, or that cannot be read.
      tally.Lost();
      ++errors_in_a_row;
      continue;
    }
    errors_in_a_row = 0;
    const int stream = packet->stream_index;
    if (stream >= 0 && stream < static_cast<int>(decoders.size()) && decoders[stream]) {
      tally.Decode(decoders[stream].get(), packet.get());
    }
    av_packet_unref(packet.get());
  }
  for (const CodecPtr& decoder : decoders) {
    if (decoder) tally.Decode(decoder.get(), nullptr);
  }
  return tally.Counts();
}

struct Sample {
  int64_t pos;
  int64_t timestamp;
  bool key;
};

// The samples [first, end) of one video stream; first is a key picture.
struct Stretch {
  int stream = 0;
  int64_t first = 0;
  int64_t end = 0;
};

// Decodes one stretch of a video stream. A decoder that starts at a key
// picture holds what one over the whole stream would hold there only when
// that picture decodes cleanly and no picture after it in decoding order is
// shown before it (such pictures refer to the stretch before). Otherwise the
// decoder starts one key picture earlier, uncounted, and so on back, a few
// key pictures at most.
class StretchCounter {
 public:
  StretchCounter(AVFormatContext* format, const std::vector<Sample>& samples, Shared* shared)
      : format_(format), samples_(samples), shared_(shared) {}

  // Null when the demuxer does not land where the index says.
  std::optional<DecodableSamples> Count(const Stretch& stretch) {
    int64_t from = stretch.first;
    for (int earlier = 0;; ++earlier) {
      std::optional<Attempt> attempt = Decode(stretch, from);
      if (!attempt) return std::nullopt;
      if (attempt->settled || from == 0 || earlier == kMaxEarlierKeys || shared_->stop) return attempt->counts;
      from = PreviousKey(from);
    }
  }

 private:
  struct Attempt {
    DecodableSamples counts;
    bool settled = false;
  };

  int64_t PreviousKey(int64_t index) const {
    while (--index > 0 && !samples_[index].key) {
    }
    return std::max<int64_t>(index, 0);
  }

  std::optional<Attempt> Decode(const Stretch& stretch, int64_t from) {
    const AVStream& stream = *format_->streams[stretch.stream];
    CodecPtr codec = OpenDecoder(stream);
    const PacketPtr packet(av_packet_alloc());
    const FramePtr frame(av_frame_alloc());
    if (!codec || !packet || !frame) return std::nullopt;
    // The demuxer lands on a key picture at or before the one asked for
    // (it seeks by presentation time); the samples up to it are passed over.
    if (av_seek_frame(format_, stretch.stream, samples_[from].timestamp, AVSEEK_FLAG_BACKWARD) < 0) {
      return std::nullopt;
    }
    bool landed = false;
    for (int64_t passed = 0; !landed && passed <= from && !shared_->stop; ++passed) {
      const int read = av_read_frame(format_, packet.get());
      if (read == AVERROR_EOF) return std::nullopt;
      if (read < 0) continue;
      landed = packet->stream_index == stretch.stream && packet->pos == samples_[from].pos;
      if (!landed) av_packet_unref(packet.get());
    }
    if (!landed) return shared_->stop ? std::optional<Attempt>(Attempt{}) : std::nullopt;
    Attempt attempt;
    const bool warmed = from < stretch.first;
    bool start_clean = from == 0;
    int64_t start_pts = AV_NOPTS_VALUE;
    bool leading = false;
    const auto counted = [&](int64_t index) { return index >= stretch.first && index < stretch.end; };
    // Pictures of the stretch sent to the decoder and not given out yet.
    std::vector<bool> held(static_cast<size_t>(std::max<int64_t>(stretch.end - stretch.first, 0)), false);
    int64_t holding = 0;
    const auto receive = [&] {
      while (avcodec_receive_frame(codec.get(), frame.get()) == 0) {
        const int64_t index = frame->reordered_opaque;
        if (index == from) start_clean = start_clean || Clean(*frame);
        if (counted(index)) {
          if (Clean(*frame)) {
            ++attempt.counts.video;
          } else {
            ++attempt.counts.failed;
          }
          if (held[static_cast<size_t>(index - stretch.first)]) {
            held[static_cast<size_t>(index - stretch.first)] = false;
            --holding;
          }
        }
        av_frame_unref(frame.get());
      }
    };
    int errors_in_a_row = 0;
    // Past the stretch the decoder goes on, uncounted, through a few pictures
    // beyond its reordering depth that decode, and on while it holds pictures
    // of the stretch back (damage can keep one held until a later key
    // picture, or the stream's end), so that what it holds back comes out,
    // or stays held, as in a decoder of the whole stream; drained only where
    // that one would be: at the stream's end.
    int64_t trailing = 0;
    int keys_past = 0;
    int decoded_keys_past = 0;
    bool ended = true;
    const int64_t total = static_cast<int64_t>(samples_.size());
    for (int64_t index = from;; ++index) {
      if (index >= stretch.end && trailing > codec->has_b_frames + kTrailingPackets &&
          (holding == 0 || decoded_keys_past >= kMaxDecodedKeysPast || keys_past >= kMaxKeysPast)) {
        ended = false;
        break;
      }
      if (index >= total || errors_in_a_row >= kMaxReadErrorsInARow) break;
      if (shared_->stop) return attempt;
      // The first packet was read when landing.
      const int read = index == from ? 0 : av_read_frame(format_, packet.get());
      if (read == AVERROR_EOF) break;
      if (counted(index)) ++shared_->done;
      if (read < 0) {
        if (counted(index)) ++attempt.counts.failed;
        ++errors_in_a_row;
        continue;
      }
      errors_in_a_row = 0;
      const bool in_place = packet->stream_index == stretch.stream && packet->pos == samples_[index].pos;
      if (!in_place) return std::nullopt;
      if (index == stretch.first) start_pts = packet->pts;
      if (!warmed && index > stretch.first && start_pts != AV_NOPTS_VALUE && packet->pts != AV_NOPTS_VALUE &&
          packet->pts < start_pts && !samples_[index].key) {
        leading = true;
      }
      codec->reordered_opaque = index;
      const bool sent = avcodec_send_packet(codec.get(), packet.get()) >= 0;
      if (!sent && counted(index)) ++attempt.counts.failed;
      if (sent && counted(index)) {
        held[static_cast<size_t>(index - stretch.first)] = true;
        ++holding;
      }
      if (sent && index >= stretch.end) ++trailing;
      if (index >= stretch.end && samples_[index].key) {
        ++keys_past;
        if (sent) ++decoded_keys_past;
      }
      av_packet_unref(packet.get());
      receive();
      // Pictures that refer to the stretch before: start earlier.
      if (leading && from > 0) return attempt;
    }
    if (ended) {
      avcodec_send_packet(codec.get(), nullptr);
      receive();
    }
    attempt.settled = start_clean && !leading;
    return attempt;
  }

  AVFormatContext* format_;
  const std::vector<Sample>& samples_;
  Shared* shared_;
};

std::vector<Sample> Samples(const AVStream& stream) {
  std::vector<Sample> samples;
  const int count = avformat_index_get_entries_count(&stream);
  samples.reserve(std::max(count, 0));
  for (int i = 0; i < count; ++i) {
    const AVIndexEntry* entry = avformat_index_get_entry(const_cast<AVStream*>(&stream), i);
    samples.push_back({entry->pos, entry->timestamp, (entry->flags & AVINDEX_KEYFRAME) != 0});
  }
  return samples;
}

// Stretches of about equal length that begin at key pictures. A stream whose
// every other picture is a key picture (or that lists none) is one stretch.
std::vector<Stretch> Split(int stream, const std::vector<Sample>& samples, int pieces) {
  const int64_t total = static_cast<int64_t>(samples.size());
  const int64_t keys = std::count_if(samples.begin(), samples.end(), [](const Sample& s) { return s.key; });
  if (total == 0) return {};
  if (keys * 2 > total || pieces <= 1) return {{stream, 0, total}};
  const int64_t length = std::max<int64_t>(1, total / pieces);
  std::vector<Stretch> stretches{{stream, 0, total}};
  for (int64_t i = 1; i < total; ++i) {
    if (samples[i].key && i - stretches.back().first >= length) {
      stretches.back().end = i;
      stretches.push_back({stream, i, total});
    }
  }
  return stretches;
}

void Add(DecodableSamples* sum, const DecodableSamples& part) {
  sum->video += part.video;
  sum->audio += part.audio;
  sum->failed += part.failed;
}

// The work of one count: the audio streams in file order, then every stretch
// of every video stream, taken by worker threads each over a demuxer of its own.
class ParallelCount {
 public:
  ParallelCount(std::string path, AVFormatContext* format, Shared* shared) : path_(std::move(path)), shared_(shared) {
    const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 32u));
    threads_ = threads;
    samples_.resize(format->nb_streams);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      const AVStream& stream = *format->streams[i];
      // A video stream without a decoder counts nothing, as in file order.
      if (stream.codecpar->codec_type != AVMEDIA_TYPE_VIDEO || !avcodec_find_decoder(stream.codecpar->codec_id)) {
        continue;
      }
      samples_[i] = Samples(stream);
      for (const Stretch& s : Split(static_cast<int>(i), samples_[i], threads * kStretchesPerThread)) {
        stretches_.push_back(s);
      }
    }
  }

  int Threads() const { return std::min<int>(threads_, static_cast<int>(stretches_.size()) + 1); }

  // Null when stopped or when a demuxer did not land where the index says.
  std::optional<DecodableSamples> Result() const {
    if (shared_->stop || failed_) return std::nullopt;
    return sum_;
  }

  void Work() {
    FormatPtr format;
    for (;;) {
      const int task = next_++;
      if (task > static_cast<int>(stretches_.size()) || shared_->stop || failed_) break;
      if (!format) format = OpenOwnIndex(path_);
      std::optional<DecodableSamples> part;
      if (format && task == 0) {
        part = CountInFileOrder(format.get(), shared_,
                                [](const AVStream& s) { return s.codecpar->codec_type == AVMEDIA_TYPE_AUDIO; });
      } else if (format) {
        const Stretch& stretch = stretches_[task - 1];
        for (unsigned i = 0; i < format->nb_streams; ++i) {
          format->streams[i]->discard = static_cast<int>(i) == stretch.stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        }
        part = StretchCounter(format.get(), samples_[stretch.stream], shared_).Count(stretch);
      }
      std::lock_guard<std::mutex> lock(mutex_);
      if (part) {
        Add(&sum_, *part);
      } else if (!shared_->stop) {
        failed_ = true;
      }
    }
  }

 private:
  std::string path_;
  Shared* shared_;
  int threads_ = 1;
  std::vector<std::vector<Sample>> samples_;
  std::vector<Stretch> stretches_;
  std::atomic<int> next_{0};
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  DecodableSamples sum_;
};

// Runs work on that many threads while the calling thread reports progress
// and forwards a stop.
void RunPolled(int threads, const std::function<void()>& work, Shared* shared, int64_t total,
               const CountProgress& keep_going) {
  std::mutex mutex;
  std::condition_variable ended;
  int running = threads;
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) {
    pool.emplace_back([&] {
      work();
      std::lock_guard<std::mutex> lock(mutex);
      --running;
      ended.notify_all();
    });
  }
  std::unique_lock<std::mutex> lock(mutex);
  while (!ended.wait_for(lock, kProgressInterval, [&] { return running == 0; })) {
    lock.unlock();
    const double fraction = total > 0 ? std::min(1.0, static_cast<double>(shared->done) / total) : 0.0;
    if (keep_going && !keep_going(fraction)) shared->stop = true;
    lock.lock();
  }
  lock.unlock();
  for (std::thread& thread : pool) thread.join();
}

}  // namespace

std::optional<IndexedSamples> ReadIndexedSamples(const std::string& utf8_path) {
  const FormatPtr format = OpenOwnIndex(utf8_path);
  if (!format) return std::nullopt;
  IndexedSamples indexed;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream& stream = *format->streams[i];
    const int64_t count = std::max(avformat_index_get_entries_count(&stream), 0);
    if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      indexed.video += count;
      // The sample entry may leave the size to the stream's headers.
      const double pixels = static_cast<double>(stream.codecpar->width) * stream.codecpar->height;
      indexed.video_pixels += count * (pixels > 0 ? pixels : kUnknownPicturePixels);
      for (int k = 0; k < count; ++k) {
        indexed.video_bytes += avformat_index_get_entry(const_cast<AVStream*>(&stream), k)->size;
      }
    } else if (stream.codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      indexed.audio += count;
    }
  }
  return indexed;
}

std::optional<DecodableSamples> CountDecodableSamples(const std::string& utf8_path, const CountProgress& keep_going) {
  const FormatPtr format = OpenOwnIndex(utf8_path);
  if (!format) return std::nullopt;
  int64_t total = 0;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (IsCounted(*format->streams[i])) total += std::max(avformat_index_get_entries_count(format->streams[i]), 0);
  }
  if (keep_going && !keep_going(0)) return std::nullopt;
  Shared shared;
  cvn::FFmpegMessageLimit limit(utf8_path, kLoggedFFmpegMessages);
  ParallelCount parallel(utf8_path, format.get(), &shared);
  RunPolled(
      parallel.Threads(),
      [&] {
        const cvn::FFmpegMessageLimit::Watch watch(limit);
        parallel.Work();
      },
      &shared, total, keep_going);
  std::optional<DecodableSamples> counts = parallel.Result();
  if (counts || shared.stop) return counts;
  // A demuxer that did not seek where the index says: all in file order.
  shared.done = 0;
  RunPolled(
      1,
      [&] {
        const cvn::FFmpegMessageLimit::Watch watch(limit);
        counts = CountInFileOrder(format.get(), &shared, IsCounted);
      },
      &shared, total, keep_going);
  return shared.stop ? std::nullopt : counts;
}

}  // namespace repair
