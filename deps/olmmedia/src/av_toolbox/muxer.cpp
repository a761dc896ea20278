/*
 * Turns encoded packets into one output container through FFmpeg, writing to a caller's IOSource
 * or to a url it opens itself. Streams and metadata are set up first, Open then writes the header,
 * WritePacket takes the packets, and Close writes the trailer and drops the format context. For
 * the MP4/MOV family the header and trailer are captured by a MovEditOutput, parsed into boxes,
 * edited and written back. Open, the packet writes and Close share one mutex, while Interrupt sets
 * an atomic flag without it and so can reach a call that is blocked in FFmpeg.
 */
#include "av_toolbox/muxer.h"

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "av_toolbox/av_demuxer.h"
#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/mov_edit_output.h"
#include "av_toolbox/mov_reader_pass.h"
#include "av_toolbox/network_options.h"
#include "av_toolbox/stream_util.h"
#include "awl/uri.h"
#include "llog/llog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

namespace cvn {
namespace {

constexpr int kSinkBufferSize = 4096;
// The demuxers' bound on a network operation, in microseconds.
constexpr const char* kNetworkTimeoutUs = "8000000";

// Uses the steady clock, so a change of the system time can neither shorten nor stretch a deadline
// built from it.
int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::map<std::string, std::string> MuxerOpenOptions(const std::string& url, int64_t networkId,
                                                    int32_t rtmpTcpTimeout) {
  std::map<std::string, std::string> options = {{"network_id", std::to_string(networkId)}};
  // Zero and negative values mean no limit was asked for, so the default of -1 leaves the option
  // out.
  if (rtmpTcpTimeout > 0) options["rtmp_tcp_timeout"] = std::to_string(rtmpTcpTimeout);
  const awl::Uri uri(url);
  // A plain path has no scheme and counts as a local file, so it gets no time-outs. An https url
  // gets both time-outs at 8000000; a plain rtmp url with rtmpTcpTimeout 5000000 gets rw_timeout
  // 5000000 and no "timeout".
  if (!uri.scheme.empty() && uri.scheme != "file") {
    // A network write that makes no progress fails instead of blocking. The
    // RTMP protocol knows no socket time-out of its own: its TCP connection
    // takes the byte context's, so a plain rtmp output's time-out is that.
    options["rw_timeout"] = rtmpTcpTimeout > 0 && TakesRtmpTcpTimeout(url)
                                ? std::to_string(rtmpTcpTimeout)
                                : std::string(kNetworkTimeoutUs);
    if (!IsRtmpUrl(url)) options["timeout"] = kNetworkTimeoutUs;
  }
  return options;
}

std::shared_ptr<AVStream> NewCopyStream(Muxer& muxer, const AVCodecParameters* from, AVRational timeBase) {
  std::shared_ptr<AVStream> stream = muxer.NewStream();
  if (!stream || avcodec_parameters_copy(stream->codecpar, from) < 0) return nullptr;
  stream->codecpar->codec_tag = 0;
  // This is only a request: FFmpeg may pick another time base when the header is written, which is
  // why WritePacket reads it from the stream again.
  stream->time_base = timeBase;
  return stream;
}

Muxer::Muxer(std::shared_ptr<AVFormatContext> context) : format_context_(std::move(context)) {}

// Close does nothing unless Open succeeded, so the members are also dropped here. The trailer has
// to come first because it still writes through the sink and the format context.
Muxer::~Muxer() {
  Close();
  audio_cache_q_.clear();
  io_source_.reset();
  format_context_.reset();
}

// FFmpeg polls this during blocking network operations, and 1 makes the operation give up. A
// deadline of 0 means none is set. It is copied once so that the test for 0 and the comparison see
// the same value.
int Muxer::InterruptCallback(void* opaque) {
  auto* self = static_cast<Muxer*>(opaque);
  if (self->interrupted_) return 1;
  const int64_t deadline = self->deadline_;
  return deadline != 0 && SteadyNowNs() > deadline ? 1 : 0;
}

// The opaque pointer is the bare sink, not the muxer; io_source_ keeps the sink alive for as long
// as the byte context can call back.
int Muxer::WriteCallback(void* opaque, uint8_t* buf, int size) {
  return static_cast<IOSource*>(opaque)->Write(buf, size);
}

int64_t Muxer::SeekCallback(void* opaque, int64_t offset, int whence) {
  return static_cast<IOSource*>(opaque)->Seek(offset, whence);
}

std::shared_ptr<AVStream> Muxer::NewStream() {
  std::shared_ptr<AVStream> stream = NewOutputAVStream(format_context_);
  if (!stream) return nullptr;
  // The index equals the position in streams_, which lets WritePacket look a stream up by the
  // packet's stream_index and keeps data_tracks_ parallel to both.
  stream->index = static_cast<int>(streams_.size());
  streams_.push_back(stream);
  return stream;
}

// An index out of range throws std::out_of_range, unlike GetStreamByType, which returns null when
// nothing matches.
std::shared_ptr<AVStream> Muxer::GetStream(unsigned index) { return streams_.at(index); }

std::shared_ptr<AVStream> Muxer::GetStreamByType(AVMediaType type) {
  for (const auto& stream : streams_) {
    if (stream->codecpar->codec_type == type) return stream;
  }
  return nullptr;
}

void Muxer::set_network_id(int64_t id) {
  network_id_ = id;
  LLOG(INFO) << "set_network_id " << id;
  // The id is only read while Open builds the options of a url, so a later value is stored but has
  // no effect on the running connection.
  if (opened_) LLOG(WARNING) << "set_network_id " << id << " after open() is invalid";
}

void Muxer::set_apple_layout() {
  apple_layout_ = true;
  LLOG(VERBOSE) << "set_apple_layout ";
}

int Muxer::set_metadata(const std::string& key, const std::string& value) {
  return av_dict_set(&format_context_->metadata, key.c_str(), value.c_str(), 0);
}

// Records the layout twice: as stream metadata, from which the movie box edit takes its mapping
// and stereo mode, and as FFmpeg side data. An unknown spherical type is logged and only loses its
// side data; the stereo part still runs.
void Muxer::set_panorama_video_metadata(const std::shared_ptr<AVStream>& st,
                                        const std::string& spherical, const std::string& stereo) {
  CHECK(st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
      << "panorama video metadata must be injected into video type stream";
  LLOG(VERBOSE) << "set video stream:" << st->index << " panorama video metadata,"
                << " spherical_type:" << spherical << ", stereo_type:" << stereo;
  // FFmpeg writes its spherical and stereo boxes into MP4 only when unofficial extensions are
  // allowed.
  format_context_->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  av_dict_set(&st->metadata, "spherical_mapping",
              spherical == "tiled equirectangular" ? "half_equirectangular" : spherical.c_str(), 0);
  av_dict_set(&st->metadata, "stereo_3d", stereo.c_str(), 0);
  int projection = -1;
  if (spherical == "equirectangular" || spherical == "cubemap" || spherical == "tiled equirectangular") {
    projection = av_spherical_from_name(spherical.c_str());
  } else {
    LLOG(ERROR) << "unknown spherical type: " << spherical;
  }
  if (projection >= 0) {
    size_t size = 0;
    AVSphericalMapping* mapping = av_spherical_alloc(&size);
    if (mapping != nullptr) {
      mapping->projection = static_cast<AVSphericalProjection>(projection);
      // The bounds are fractions of the full frame in 0.32 fixed point: 0x40000000 / 2^32 is 0.25.
      // A quarter is cut off on the left and on the right, so the picture covers the middle half
      // of the sphere, matching "half_equirectangular" above.
      if (projection == AV_SPHERICAL_EQUIRECTANGULAR_TILE) {
        mapping->bound_left = 0x40000000;
        mapping->bound_right = 0x40000000;
      }
      // On success the stream owns the mapping and frees it; only a failed call leaves it to be
      // freed here. The stereo data below follows the same rule.
      if (av_stream_add_side_data(st.get(), AV_PKT_DATA_SPHERICAL, reinterpret_cast<uint8_t*>(mapping), size) < 0) {
        av_free(mapping);
      }
    }
  }
  // Translates the caller's stereo names into the ones FFmpeg's lookup knows, for example
  // "left-right" into "side by side".
  const char* name = stereo == "mono"         ? "2D"
                     : stereo == "left-right" ? "side by side"
                     : stereo == "top-bottom" ? "top and bottom"
                                              : nullptr;
  if (name == nullptr) {
    LLOG(ERROR) << "unknown stereo type:" << stereo;
    return;
  }
  AVStereo3D* stereo3d = av_stereo3d_alloc();
  if (stereo3d == nullptr) return;
  stereo3d->type = static_cast<AVStereo3DType>(av_stereo3d_from_name(name));
  if (av_stream_add_side_data(st.get(), AV_PKT_DATA_STEREO3D, reinterpret_cast<uint8_t*>(stereo3d),
                              sizeof(AVStereo3D)) < 0) {
    av_free(stereo3d);
  }
}

int Muxer::set_spatial_audio(const std::shared_ptr<AVStream>& st) {
  CHECK(st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
      << "spatial audio metadata must be injected into audio type stream";
  LLOG(VERBOSE) << "set audio stream:" << st->index;
  return av_dict_set(&st->metadata, "spatial_audio", "1", 0);
}

bool Muxer::IsMovOutput() const {
  const AVOutputFormat* format = format_context_->oformat;
  if (format == nullptr) return false;
  for (const char* name : {"mov", "mp4", "ipod", "ismv", "3gp", "3g2", "psp", "f4v"}) {
    if (std::strcmp(format->name, name) == 0) return true;
  }
  return false;
}

// camm tracks go through FFmpeg as gpmd-tagged binary data; the edit gives
// them their own entry and handler.
void Muxer::PrepareMovStreams() {
  // Sized once from the streams present at Open, and DescribeEdit later indexes it for each
  // stream, so streams have to be created before Open.
  data_tracks_.assign(streams_.size(), MovDataTrack::kNone);
  for (size_t i = 0; i < streams_.size(); ++i) {
    AVCodecParameters* par = streams_[i]->codecpar;
    if (par->codec_tag == MKTAG('c', 'a', 'm', 'm') || par->codec_id == kCammCodecId) {
      data_tracks_[i] = MovDataTrack::kCamm;
    } else if (par->codec_tag == MKTAG('g', 'p', 'm', 'd')) {
      data_tracks_[i] = MovDataTrack::kGpmd;
    } else {
      continue;
    }
    // The kind was recorded first because these lines erase it: afterwards a camm and a gpmd
    // stream look the same to FFmpeg, and only data_tracks_ tells them apart.
    par->codec_type = AVMEDIA_TYPE_DATA;
    par->codec_id = AV_CODEC_ID_BIN_DATA;
    par->codec_tag = MKTAG('g', 'p', 'm', 'd');
  }
}

MovWriterEdit Muxer::DescribeEdit() const {
  MovWriterEdit edit;
  edit.apple = apple_layout_;
  edit.movMode = std::strcmp(format_context_->oformat->name, "mov") == 0;
  edit.mode = MovWriterMode(format_context_->oformat->name);
  for (size_t i = 0; i < streams_.size(); ++i) {
    edit.tracks.push_back(DescribeTrack(streams_[i].get(), data_tracks_[i]));
  }
  return edit;
}

// The RTMP connection's TCP connect is bounded by its time-out too.
void Muxer::ArmDeadline(const char* url) {
  if (rtmp_tcp_timeout_ > 0 && TakesRtmpTcpTimeout(url)) {
    // The time-out is in microseconds and the clock in nanoseconds: 5000000 becomes 5000000000,
    // five seconds from now. The widening to 64 bits comes before the multiplication, which would
    // overflow an int32_t.
    deadline_ = SteadyNowNs() + int64_t{rtmp_tcp_timeout_} * 1000;
  }
}

int Muxer::EditedHeaderWrite(AVDictionary** options) {
  if (!edit_output_) return avformat_write_header(format_context_.get(), options);
  edit_output_->BeginCapture();
  const int ret = avformat_write_header(format_context_.get(), options);
  // Built after FFmpeg's call, so the edit sees the stream fields as the muxer left them. The
  // capture is ended even when the header failed.
  const MovWriterEdit edit = DescribeEdit();
  // Fragmented outputs carry their movie box in the header.
  const int written = edit_output_->EndCapture([&](std::vector<uint8_t>* bytes) {
    std::vector<MovBox> boxes;
    // When the bytes do not parse or hold no movie box, they are left as FFmpeg wrote them.
    if (!ParseMovBoxes(bytes->data(), bytes->size(), &boxes) || !EditMovie(&boxes, edit)) return;
    bytes->clear();
    WriteMovBoxes(boxes, bytes);
  });
  // FFmpeg's own error wins over one from writing the edited bytes, and a non-negative header
  // result is passed on unchanged.
  return ret < 0 ? ret : (written < 0 ? written : ret);
}

int Muxer::Open(std::shared_ptr<IOSource> sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  AVFormatContext* ctx = format_context_.get();
  ctx->interrupt_callback.callback = &Muxer::InterruptCallback;
  ctx->interrupt_callback.opaque = this;
  const bool mov = IsMovOutput();
  if (mov) {
    // Movie-level times count in microseconds, so 1.5 seconds is stored as 1500000.
    av_opt_set_int(ctx->priv_data, "movie_timescale", 1000000, 0);
    PrepareMovStreams();
    // Fragments locate their data from their own start, so the movie box
    // may grow in the header.
    int64_t flags = 0;
    av_opt_get_int(ctx->priv_data, "movflags", 0, &flags);
    int64_t fragmenting = 0;
    for (const char* name : {"frag_keyframe", "frag_custom", "frag_every_frame", "empty_moov", "dash", "cmaf"}) {
      const AVOption* option = av_opt_find(ctx->priv_data, name, "movflags", 0, 0);
      // Each named flag's bit is looked up in the muxer's own option table, so a name this FFmpeg
      // build lacks is skipped and no bit values are fixed here.
      if (option != nullptr) fragmenting |= option->default_val.i64;
    }
    // The plus sign adds the flag to those already set instead of replacing them.
    if (flags & fragmenting) av_opt_set(ctx->priv_data, "movflags", "+default_base_moof", 0);
  }
  if (sink) {
    LLOG(INFO) << "use custom iosource mux.";
    io_source_ = sink;
    if (mov) {
      edit_output_ = std::make_unique<MovEditOutput>(sink);
      ctx->pb = edit_output_->context();
    } else {
      auto* buffer = static_cast<uint8_t*>(av_malloc(kSinkBufferSize));
      // The callbacks a sink cannot serve are passed as null, which tells FFmpeg that the output
      // cannot be written or sought.
      ctx->pb = avio_alloc_context(buffer, kSinkBufferSize, sink->IsWritable(), sink.get(), nullptr,
                                   sink->IsWritable() ? &WriteCallback : nullptr,
                                   sink->IsSeekable() ? &SeekCallback : nullptr);
    }
  } else if (!(ctx->oformat->flags & AVFMT_NOFILE)) {
    if (rtmp_tcp_timeout_ > 0) LLOG(INFO) << "set rtmp_tcp_timeout_us " << rtmp_tcp_timeout_;
    AVDictionary* options = nullptr;
    const char* url = AVFormatContextFilename(ctx);
    for (const auto& [key, value] : MuxerOpenOptions(url, network_id_, rtmp_tcp_timeout_)) {
      av_dict_set(&options, key.c_str(), value.c_str(), 0);
    }
    AVIOContext* opened = nullptr;
    LogTcpNetworkId(url, network_id_);
    ArmDeadline(url);
    const int r = avio_open2(&opened, url, AVIO_FLAG_WRITE, &ctx->interrupt_callback, &options);
    // The deadline covers the opening only. Left set, it would make the interrupt callback abort
    // later writes once the time had passed.
    deadline_ = 0;
    av_dict_free(&options);
    if (r < 0) {
      LLOG(ERROR) << "avio open error:" << AVErrorToString(r);
      return r;
    }
    if (mov) {
      // The format context gets the editing context as its pb, so the opened one is kept in
      // target_ for ReleaseOutput to close.
      target_ = opened;
      edit_output_ = std::make_unique<MovEditOutput>(opened);
      ctx->pb = edit_output_->context();
    } else {
      ctx->pb = opened;
    }
  }
  int ret;
  if (apple_layout_) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "write_colr", 0);
    LLOG(INFO) << "avformat_write_header with the Apple QuickTime layout";
    ret = EditedHeaderWrite(&options);
    av_dict_free(&options);
  } else {
    ret = EditedHeaderWrite(nullptr);
  }
  if (ret < 0) {
    LLOG(ERROR) << "writer header error:" << AVErrorToString(ret);
    // Close will not run the trailer; the output opened above goes now.
    ReleaseOutput();
    return ret;
  }
  av_dump_format(ctx, 0, AVFormatContextFilename(ctx), 1);
  opened_ = true;
  return 0;
}

// A packet that arrives before Open or after Close is dropped with a warning and reported as 0,
// not as an error.
int Muxer::WritePacket(const std::shared_ptr<AVPacket>& packet, const AVRational& timeBase) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!opened_) {
    LLOG(WARNING) << "write frame warning: muxer closed or not open!!! ";
    return 0;
  }
  if (packet->stream_index < 0 || static_cast<size_t>(packet->stream_index) >= streams_.size()) {
    LLOG(ERROR) << "write frame err: no stream " << packet->stream_index;
    return AVERROR(EINVAL);
  }
  const std::shared_ptr<AVStream>& stream = streams_[packet->stream_index];
  // The packet itself is changed, so it must not be written twice. A pts of 33 in 1/1000 becomes
  // 2970 in a stream of 1/90000.
  av_packet_rescale_ts(packet.get(), timeBase, stream->time_base);
  int ret;
  if (apple_layout_) {
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      // The queue shares the packet with the caller, who must not reuse or alter it until the
      // flush. Holding audio back while video goes straight out makes the file alternate between
      // video and longer runs of audio.
      audio_cache_q_.push_back(packet);
      return flush_audio_cache_q(false);
    }
    ret = av_write_frame(format_context_.get(), packet.get());
  } else if (!interleaved) {
    ret = av_write_frame(format_context_.get(), packet.get());
  } else {
    // FFmpeg takes over the packet's reference and may hold it for ordering by dts, so the caller
    // finds the packet blank afterwards. av_write_frame leaves the packet's contents alone.
    ret = av_interleaved_write_frame(format_context_.get(), packet.get());
  }
  if (ret != 0) LLOG(ERROR) << "write frame err:" << AVErrorToString(ret);
  return ret;
}

int Muxer::flush_audio_cache_q(bool force) {
  if (audio_cache_q_.empty()) return 0;
  const auto& first = audio_cache_q_.front();
  const AVRational base = format_context_->streams[first->stream_index]->time_base;
  // The span runs from the first pts to the last, without the last packet's duration. At 1/48000
  // with 1024 samples a packet, 29 packets span 597 ms and wait; the 30th makes it 619 ms and the
  // run is written.
  const int64_t span = av_rescale_q(audio_cache_q_.back()->pts - first->pts, base, AVRational{1, 1000});
  if (!force && span < 600) return 0;
  LLOG(INFO) << "flush audio cache " << span << "ms";
  int ret = 0;
  for (const auto& packet : audio_cache_q_) {
    ret = av_write_frame(format_context_.get(), packet.get());
    if (ret != 0) {
      LLOG(ERROR) << "write frame err:" << AVErrorToString(ret);
      break;
    }
  }
  audio_cache_q_.clear();
  return ret;
}

int Muxer::WriteNewFragmentMP4() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!opened_) {
    LLOG(WARNING) << "write frame warning: muxer closed or not open!!! ";
    return 0;
  }
  // A null packet asks the muxer to flush what it has buffered, which ends the current fragment in
  // a fragmented MP4.
  return av_write_frame(format_context_.get(), nullptr);
}

int Muxer::ReleaseOutput() {
  AVFormatContext* ctx = format_context_.get();
  int result = 0;
  if (edit_output_) {
    // pb points at the editing context, so it is cleared before that object goes; the null also
    // keeps the next branch from freeing it as a plain sink context.
    ctx->pb = nullptr;
    edit_output_.reset();
  }
  if (io_source_ && ctx->pb != nullptr) {
    // The buffer is freed through the context because FFmpeg may have replaced the one allocated
    // in Open, and avio_context_free does not free it.
    av_freep(&ctx->pb->buffer);
    avio_context_free(&ctx->pb);
  } else if (!(ctx->oformat->flags & AVFMT_NOFILE)) {
    AVIOContext* file = target_ != nullptr ? target_ : ctx->pb;
    result = avio_closep(&file);
    ctx->pb = nullptr;
    target_ = nullptr;
  }
  io_source_.reset();
  return result;
}

int Muxer::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  int result = 0;
  if (opened_) {
    // Held audio that cannot be written leaves the file short of its end:
    // the trailer's or the output's own failure goes first, then this one.
    int flushed = 0;
    if (apple_layout_) {
      flushed = flush_audio_cache_q(true);
      if (flushed != 0) LLOG(ERROR) << "flush_audio_cache_q error: " << AVErrorToString(flushed);
    }
    opened_ = false;
    AVFormatContext* ctx = format_context_.get();
    int r1;
    if (edit_output_) {
      const MovWriterEdit edit = DescribeEdit();
      // Read before the trailer is captured: the fragment index in the trailer has to be moved by
      // the shift that already applies to the fragments in the output.
      const int64_t delta = edit_output_->delta();
      // Queued packets go out first, so that what the trailer writes is boxes.
      if (!apple_layout_) av_interleaved_write_frame(ctx, nullptr);
      edit_output_->BeginCapture();
      r1 = av_write_trailer(ctx);
      const int written = edit_output_->EndCapture([&](std::vector<uint8_t>* bytes) {
        std::vector<MovBox> boxes;
        if (!ParseMovBoxes(bytes->data(), bytes->size(), &boxes)) return;
        const bool edited = EditMovie(&boxes, edit);
        if (delta != 0) ShiftFragmentIndex(&boxes, delta);
        // With nothing edited and nothing shifted, the captured bytes go out untouched instead of
        // being rebuilt.
        if (!edited && delta == 0) return;
        bytes->clear();
        WriteMovBoxes(boxes, bytes);
      });
      if (r1 >= 0 && written < 0) r1 = written;
    } else {
      r1 = av_write_trailer(ctx);
    }
    if (r1 < 0) {
      LLOG(ERROR) << "write trailer error:" << AVErrorToString(r1);
      result = r1;
    }
    const int r2 = ReleaseOutput();
    if (r2 < 0) {
      LLOG(ERROR) << "close failed: " << AVErrorToString(r2);
      result = r1 < 0 ? r1 : r2;
    }
    if (result == 0) result = flushed;
    // The muxer cannot be opened again after this. A second Close, such as the destructor's, finds
    // opened_ false and returns 0.
    format_context_.reset();
    LLOG(VERBOSE) << "muxer close.";
  }
  return result;
}

}  // namespace cvn
