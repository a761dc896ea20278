/*
 * Opens a url or a byte source with FFmpeg and hands out its packets, with length-prefixed H.264
 * and HEVC video turned into Annex B. Open prepares options, whitelists and the byte context, then
 * AnalyseOpenedInput picks the streams and sets up the filter and the intra refresh state. Packets
 * pass from ReadNextPacket through NextPacketInternal, which filters them, to NextPacket, which
 * adds what an intra refresh seek needs. Interrupt sets a flag that FFmpeg's callback polls, while
 * sourceMutex_ guards the source pointer shared with it.
 */
#include "av_toolbox/av_demuxer.h"

#include <cstring>
#include <stdexcept>

#include "av_toolbox/codecutils.h"
#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/iosource/FormatCacheManager.h"
#include "av_toolbox/mov_head_recorder.h"
#include "av_toolbox/network_options.h"
#include "av_toolbox/stream_util.h"
#include "awl/string_util.h"
#include "awl/uri.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

namespace cvn {
namespace {

constexpr int kIOBufferSize = 32768;
// In microseconds, so 8 seconds; ArmDeadline scales it to the nanoseconds of the steady clock.
constexpr int64_t kRtmpTimeoutUs = 8000000;
// FFmpeg's full name for its MP4 demuxer, compared as a whole string and not as a list.
const char kMovFormatName[] = "mov,mp4,m4a,3gp,3g2,mj2";

bool HasPrefix(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The steady clock does not follow changes of the system time, which would otherwise stretch or
// cut a running deadline.
int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool IsRtmpUrl(const std::string& url) {
  if (!HasPrefix(url, "rtmp")) return false;
  for (const char* scheme : {"rtmp://", "rtmps://", "rtmpt://", "rtmpte://", "rtmpts://"}) {
    if (HasPrefix(url, scheme)) return true;
  }
  return false;
}

bool IsRtspUrl(const std::string& url) { return HasPrefix(url, "rtsp://") || HasPrefix(url, "rtp://"); }

// The query is cut off so that its parameters stay out of the log. A path without a scheme is
// returned whole, as a question mark can be part of a file name; a url without a query also stays
// whole, since substr then runs to the end.
std::string UrlForLog(const std::string& url) {
  const awl::Uri uri(url);
  if (uri.scheme.empty()) return url;
  return url.substr(0, url.find('?'));
}

// FFmpeg checks nested protocols against this list as well, so each entry names a protocol
// together with those it runs on. With a custom source the bytes come through our own context, and
// "file" is enough.
std::string ProtocolWhitelistFor(const std::string& url, bool customSource) {
  const awl::Uri uri(url);
  if (customSource || uri.scheme.empty() || uri.scheme == "file") return "file";
  static const std::map<std::string, std::string> kStacks = {
      // A plain start may be redirected to TLS; a TLS start never leaves it.
      {"http", "http,tcp,https,tls"},
      {"https", "https,tls,tcp"},
      {"rtmp", "rtmp,tcp"},
      {"rtmps", "rtmps,tls,tcp"},
      {"rtmpt", "rtmpt,http,tcp"},
      {"rtmpts", "rtmpts,https,tls,tcp"},
      {"rtmpte", "rtmpte,rtmpe,ffrtmpcrypt,ffrtmphttp,http,tcp"},
      {"rtsp", "rtsp,rtp,udp,tcp"},
      {"rtp", "rtp,udp"},
      {"udp", "udp"},
      {"tcp", "tcp"},
  };
  auto it = kStacks.find(uri.scheme);
  // An unlisted scheme is allowed by itself, without any protocol beneath it.
  return it != kStacks.end() ? it->second : uri.scheme;
}

// Names the decoders the stream analysis may open. Video decoders are left out, so fast parsing
// spends no time decoding pictures; an audio track whose decoder is called ac3 adds ",ac3" to the
// fixed start.
std::string FastParseCodecWhitelist(const AVFormatContext* context) {
  std::string list = "mov_text,aac,mp3";
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    const AVCodecParameters* par = context->streams[i]->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    if (const AVCodec* decoder = avcodec_find_decoder(par->codec_id)) {
      list += ",";
      list += decoder->name;
    }
  }
  return list;
}

void AnalyseStreams(AVFormatContext* context, bool fastParse) {
  // In microseconds: FFmpeg analyses at most about one second of media.
  context->max_analyze_duration = 1000000;
  if (!fastParse || std::strcmp(context->iformat->name, kMovFormatName) != 0) {
    avformat_find_stream_info(context, nullptr);
    return;
  }
  LLOG(VERBOSE) << "enable fast parse for mp4";
  // The context frees this string with av_free, so it must be a copy from FFmpeg's allocator.
  context->codec_whitelist = av_strdup(FastParseCodecWhitelist(context).c_str());
  {
    ScopedExpectedDecoderRefusals refusals;
    avformat_find_stream_info(context, nullptr);
  }
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    AVCodecParameters* par = context->streams[i]->codecpar;
    // With no video decoder run, the pixel format can still be unset (negative); it is then read
    // from the codec's extradata.
    if (par->codec_type != AVMEDIA_TYPE_VIDEO || par->format >= 0) continue;
    par->format = codecutils::PixelFormatFromExtraData(par->extradata, par->extradata_size, par->codec_id);
  }
}

// Joins the names of the registered demuxers, leaving out those such as hls, concat and dash that
// follow lists to further inputs. The static is built at the first call and shared afterwards.
const std::string& DemuxerWhitelist() {
  static const std::string list = [] {
    std::string names;
    void* opaque = nullptr;
    while (const AVInputFormat* format = av_demuxer_iterate(&opaque)) {
      const std::string name = format->name;
      if (name == "hls" || name == "concat" || name == "dash" || name == "webm_dash_manifest") {
        continue;
      }
      if (!names.empty()) names += ",";
      names += name;
    }
    return names;
  }();
  return list;
}

std::map<std::string, std::string> DemuxerOpenOptions(
    const std::string& url, const std::map<std::string, std::string>* options,
    const IOSourceParam& param, double frameRate) {
  std::map<std::string, std::string> dict;
  // The caller's options go in first, so the entries set below replace any of the same name.
  if (options != nullptr) dict = *options;
  char rate[64];
  std::snprintf(rate, sizeof(rate), "%f", frameRate);
  // Printed with six decimals, so 25 becomes "25.000000". A demuxer without this option leaves it
  // unused in the dictionary.
  dict["framerate"] = rate;
  std::string timeout = "8000000";
  if (param.enableReconnect) {
    dict["reconnect"] = "1";
    dict["reconnect_delay_max"] = "1";
    // Microseconds again: 5 seconds instead of 8 when reconnecting is on. The RTMP and RTSP
    // branches below keep 8 seconds either way.
    timeout = "5000000";
  }
  if (IsRtmpUrl(url)) {
    // FFmpeg 5.1's RTMP has no such option; for a plain rtmp url the
    // deadline in our interrupt callback bounds the connection and its reads
    // instead.
    dict["rtmp_tcp_timeout"] = "8000000";
  } else if (IsRtspUrl(url)) {
    // FFmpeg 5.1's RTSP names its socket time-out "timeout" ("stimeout" before).
    dict["timeout"] = "8000000";
  } else {
    dict["timeout"] = timeout;
  }
  if (param.networkId != -2147483648LL) dict["network_id"] = std::to_string(param.networkId);
  // Makes the TLS layer check the server's certificate.
  if (awl::StartsWithIgnoreCase(url, "https://")) dict["tls_verify"] = "1";
  return dict;
}

AVDemuxer::AVDemuxer(const std::string& url) : url_(url) { InitFFmpeg(); }

AVDemuxer::~AVDemuxer() {
  if (!closed_) CloseInput();
  ResetIntraRefresh();
}

// FFmpeg polls this during blocking input, and a nonzero result aborts the operation. A deadline
// of 0 means no limit; it is copied once so that both tests see the same value.
int AVDemuxer::InterruptCallback(void* opaque) {
  auto* self = static_cast<AVDemuxer*>(opaque);
  if (self->interrupted_) return 1;
  const int64_t deadline = self->deadline_;
  return deadline != 0 && SteadyNowNs() > deadline ? 1 : 0;
}

// ReadNextPacket arms it afresh for each read, so it limits a single wait and not the whole
// playback.
void AVDemuxer::ArmDeadline() {
  if (rtmpSocketTimeout_) deadline_ = SteadyNowNs() + kRtmpTimeoutUs * 1000;
}

void AVDemuxer::DisarmDeadline() {
  if (rtmpSocketTimeout_) deadline_ = 0;
}

void AVDemuxer::EnableBuffering(int bufferSize, int backSize) {
  ioParam_.EnableBuffering(bufferSize, backSize);
}

void AVDemuxer::DisposeSource() {
  std::shared_ptr<IOSource> source;
  {
    std::lock_guard<std::mutex> lock(sourceMutex_);
    // The copied pointer keeps the source alive even if CloseInput drops source_ meanwhile.
    source = source_;
  }
  // Outside the lock: a dispose waits for a running read, which Interrupt
  // must still reach.
  if (source) source->Dispose();
}

IOCacheInfo AVDemuxer::GetCacheInfo() {
  std::lock_guard<std::mutex> lock(sourceMutex_);
  return source_ ? source_->GetCacheInfo() : IOCacheInfo{};
}

// Returns 0 or an error code. What a failed open leaves allocated is released by CloseInput,
// through Close or the destructor.
int AVDemuxer::Open(const std::map<std::string, std::string>* options,
                    std::shared_ptr<IOSource> source) {
  LLOG(INFO) << "open file: " << UrlForLog(url_);
  if (ioParam_.networkId != -2147483648LL) LLOG(INFO) << "AVDemuxer set network_id " << ioParam_.networkId;
  AVDictionary* dict = nullptr;
  const std::map<std::string, std::string> openOptions = DemuxerOpenOptions(url_, options, ioParam_, frameRate_);
  // av_dict_set copies key and value, so the dictionary does not depend on the map.
  for (const auto& [key, value] : openOptions) av_dict_set(&dict, key.c_str(), value.c_str(), 0);
  // The RTMP protocol gives its socket time-out to the TCP connection of a
  // plain rtmp url that does not listen; the others keep FFmpeg's waits.
  rtmpSocketTimeout_ = TakesRtmpTcpTimeout(url_) && !RtmpListens(openOptions);

  // Allocated here and not by avformat_open_input, so that the interrupt callback is in place
  // before the first byte is read.
  formatContext_ = avformat_alloc_context();
  formatContext_->interrupt_callback.callback = &AVDemuxer::InterruptCallback;
  formatContext_->interrupt_callback.opaque = this;

  const bool isHttp =
      awl::StartsWithIgnoreCase(url_, "http://") || awl::StartsWithIgnoreCase(url_, "https://");
  // The format cache serves http and https alone. The flag is cleared in ioParam_ itself, because
  // the wrap test and the source creation below read the same parameters.
  if (!isHttp && ioParam_.enableFormatCache) ioParam_.enableFormatCache = false;
  FormatCacheManager* cacheManager = nullptr;
  std::shared_ptr<FormatMemcache> record;
  std::shared_ptr<MemcacheProxy> proxy;
  if (isHttp && ioParam_.enableFormatCache) {
    cacheManager = FormatCacheManager::ForRoot(ioParam_.cacheLocation.rootDir);
    record = cacheManager->GetOrCreate(url_);
    // A record found wrong by a read after the open goes at once, from the
    // manager and from disk: every later open, in this process or the next,
    // then reads the file as it now is.
    proxy = std::make_shared<MemcacheProxy>(record, [cacheManager, url = url_] {
      LLOG(ERROR) << "format parse cache met source error after the open, record dropped: " << UrlForLog(url);
      cacheManager->Remove(url, "");
    });
  }
  // Every way out of the open ends the recording.
  struct ProxyOff {
    std::shared_ptr<MemcacheProxy>& proxy;
    ~ProxyOff() {
      // FinishFormatCache may have disabled the proxy already; the early returns that skip it rely
      // on this call.
      if (proxy) proxy->Disable();
    }
  } proxyOff{proxy};

  // A needed wrap takes precedence over a source passed in by the caller, which is then replaced.
  if (ioParam_.IsWrapNeeded()) {
    ioParam_.uri = url_;
    // A copy for the log, so the query is cut there while ioParam_ keeps the full url.
    IOSourceParam logged = ioParam_;
    logged.uri = UrlForLog(url_);
    LLOG(INFO) << "use custom source. param: " << logged.ToString();
    source = CreateIOSourceWithCache(ioParam_, proxy);
  } else if (source) {
    LLOG(INFO) << "use custom iosource demux.";
  }
  if (source) {
    {
      std::lock_guard<std::mutex> lock(sourceMutex_);
      source_ = source;
    }
    // Tested after source_ is published. Interrupt sets its flag and looks at source_ under the
    // same lock, so either it found the source and interrupted it, or the flag is visible here.
    if (interrupted_) {
      LLOG(INFO) << "cancel open, interrupted";
      av_dict_free(&dict);
      return AVERROR_EXIT;
    }
    customIO_ = NewSourceReadContext(source.get(), kIOBufferSize);
    // With pb already set, FFmpeg reads through it and does not open the url itself.
    formatContext_->pb = customIO_;
  }
  formatContext_->protocol_whitelist = av_strdup(ProtocolWhitelistFor(url_, source != nullptr).c_str());
  formatContext_->format_whitelist = av_strdup(DemuxerWhitelist().c_str());

  // A byte source of ours opens the url itself and says so there.
  if (!source) LogTcpNetworkId(url_, ioParam_.networkId);
  // This one span covers both the header and the stream analysis; AnalyseOpenedInput clears it
  // after the latter.
  ArmDeadline();
  // Keeps the boxes that the open reads, for inputs that cannot seek back to them afterwards.
  MovHeadRecording head(formatContext_);
  int ret = avformat_open_input(&formatContext_, url_.c_str(), nullptr, &dict);
  head.Finish(formatContext_);
  av_dict_free(&dict);
  if (ret != 0) {
    // avformat_open_input freed the context but never a custom byte context.
    LLOG(ERROR) << "avformat open input error:" << AVErrorToString(ret)
                << " path: " << UrlForLog(url_);
    // FFmpeg has also set formatContext_ to null, so a later read or seek returns an error instead
    // of using it.
    deadline_ = 0;
    FinishFormatCache(ret, cacheManager, record, proxy);
    return ret;
  }
  // A failure of the steps after the header leaves the record as it is
  // (neither stored nor removed); the proxy goes off all the same. A header
  // our box pass cannot read fails as one FFmpeg cannot read.
  bool headerFailed = false;
  ret = AnalyseOpenedInput(head.Recorder(), &headerFailed);
  if (headerFailed) {
    LLOG(ERROR) << "avformat open input error:" << AVErrorToString(ret)
                << " path: " << UrlForLog(url_);
    FinishFormatCache(ret, cacheManager, record, proxy);
  }
  if (ret != 0) return ret;
  FinishFormatCache(0, cacheManager, record, proxy);
  return 0;
}

// The proxy goes off first, so the record is judged after recording has ended. A source error
// removes the record even when the open succeeded; otherwise success stores it and failure removes
// it. The last branch looks the manager up again because it also runs with the cache off, when
// manager is null. Where record is set, manager is set too.
void AVDemuxer::FinishFormatCache(int result, FormatCacheManager* manager,
                                  const std::shared_ptr<FormatMemcache>& record,
                                  const std::shared_ptr<MemcacheProxy>& proxy) {
  if (proxy) proxy->Disable();
  if (record && record->GetSourceError() != 0) {
    LLOG(ERROR) << this << " format parse cache met source error: " << 1;
    manager->Remove(url_, "");
  } else if (result == 0) {
    if (record) manager->AsyncUpdate(record);
  } else {
    FormatCacheManager::ForRoot(ioParam_.cacheLocation.rootDir)->Remove(url_, "");
  }
}

// The order matters: the box pass adjusts the streams before the best ones are chosen, and the
// filter changes the video parameters that later steps read. headerFailed is set for a failed box
// pass alone, which lets Open tell it from later errors.
int AVDemuxer::AnalyseOpenedInput(MovHeadRecorder* head, bool* headerFailed) {
  AnalyseStreams(formatContext_, fastParse_);
  deadline_ = 0;

  if (IsMovFormat(formatContext_) && formatContext_->pb != nullptr &&
      ((formatContext_->pb->seekable & AVIO_SEEKABLE_NORMAL) || head != nullptr)) {
    MovReaderPassResult pass;
    if (formatContext_->pb->seekable & AVIO_SEEKABLE_NORMAL) {
      AvioBoxSource boxes(formatContext_->pb);
      pass = RunMovReaderPass(boxes, metaCallback_);
    } else {
      // An input that cannot seek back: the boxes as the open read them.
      pass = RunMovReaderPass(*head, metaCallback_);
    }
    // Kept even when the pass fails just below.
    foundCvnt_ = pass.foundCvnt;
    if (pass.result < 0) {
      *headerFailed = true;
      return pass.result;
    }
    ApplyMovReaderPass(formatContext_, pass);
  }

  // A missing type gives a negative index. StreamAt turns that into null, and no packet's
  // stream_index equals it.
  videoIndex_ = av_find_best_stream(formatContext_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  audioIndex_ = av_find_best_stream(formatContext_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  subtitleIndex_ = av_find_best_stream(formatContext_, AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
  dataIndex_ = av_find_best_stream(formatContext_, AVMEDIA_TYPE_DATA, -1, -1, nullptr, 0);

  bool isH264 = false;
  if (AVStream* video = GetVideoStream()) {
    const int ret = OpenVideoFilter(&isH264);
    if (ret < 0) return ret;
    // Bare JPEG pictures play at the fixed rate; a container's MJPEG track
    // keeps the rate of its own index.
    if (video->codecpar->codec_id == AV_CODEC_ID_MJPEG && IsBareJpegInput(formatContext_)) {
      formatContext_->streams[0]->avg_frame_rate = av_d2q(frameRate_, 100000);
      formatContext_->streams[0]->r_frame_rate = av_d2q(frameRate_, 100000);
    }
  }
  // A bare H.264 stream has no container times: ReadNextPacket then numbers the video packets
  // itself and Seek does not move.
  if (std::strcmp(formatContext_->iformat->name, "h264") == 0) rawStream_ = true;
  AVStream* video = GetVideoStream();
  if (fastParse_ && video != nullptr && video->codecpar != nullptr) {
    // No decoder ran: the SPS is the only source of the colour fields.
    codecutils::ColorInfo color{AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED, AVCOL_PRI_UNSPECIFIED,
                                AVCOL_TRC_UNSPECIFIED};
    AVCodecParameters* par = video->codecpar;
    if (codecutils::RetriveColorInfoFromExtraData(par->extradata, par->extradata_size, par->codec_id,
                                                  &color)) {
      LLOG(INFO) << "retrieve color info from sps data " << color.colorSpace << " " << color.range;
      par->color_range = static_cast<AVColorRange>(color.range);
      par->color_primaries = static_cast<AVColorPrimaries>(color.primaries);
      par->color_trc = static_cast<AVColorTransferCharacteristic>(color.transfer);
      par->color_space = static_cast<AVColorSpace>(color.colorSpace);
    }
  }
  if (annexbFilter_ && isH264) {
    const int ret = ReadIntraRefreshMetadata();
    if (ret < 0) return ret;
  }
  return 0;
}

int AVDemuxer::OpenVideoFilter(bool* isH264) {
  AVStream* video = GetVideoStream();
  const AVCodecParameters* par = video->codecpar;
  const bool annexbCodec = par->codec_id == AV_CODEC_ID_H264 || par->codec_id == AV_CODEC_ID_HEVC;
  // A first byte of 1 is the version of an avcC or hvcC record, which means length-prefixed units;
  // Annex B data starts with the zeros of a start code. Without such a record no filter is made
  // and packets pass unchanged.
  if (!annexbCodec || par->extradata_size <= 0 || par->extradata[0] != 1) return 0;
  LLOG(VERBOSE) << "check is mp4 format, need filter to annexb";
  *isH264 = par->codec_id == AV_CODEC_ID_H264;
  annexbFilter_ = std::make_shared<BSFFilter>();
  const int ret = annexbFilter_->Open(*isH264 ? "h264_mp4toannexb" : "hevc_mp4toannexb", video);
  if (ret < 0) return ret;
  // The stream now describes the filter's output, so a decoder set up from it matches the packets
  // handed out.
  avcodec_parameters_copy(video->codecpar, annexbFilter_->context()->par_out);
  video->time_base = annexbFilter_->context()->time_base_out;
  return 0;
}

int AVDemuxer::ReadIntraRefreshMetadata() {
  std::string cycle;
  std::string gop;
  // Both entries must be present; a file lacking either is an ordinary one, and refreshCount_
  // keeps its value.
  if (!GetMetadata("cycle", &cycle) || !GetMetadata("gop", &gop)) return 0;
  LLOG(INFO) << "intra_refresh file, fresh count: " << cycle << " gop size: " << gop;
  // std::stoi throws on text without a leading number and on values beyond int, and this turns
  // into a failed open.
  try {
    refreshCount_ = std::stoi(cycle, nullptr, 10);
    gopSize_ = std::stoi(gop, nullptr, 10);
  } catch (const std::exception& e) {
    LLOG(ERROR) << "convert fresh count and gop size to int type failed, " << e.what();
    return AVERROR_DEMUXER_NOT_FOUND;
  }
  // One refresh cycle has to fill the whole group: 30 and 30 are accepted, 30 and 60 are refused.
  // The positive refreshCount_ then switches on the special paths in NextPacket and Seek.
  if (gopSize_ == refreshCount_ && gopSize_ > 0) {
    av_dict_set(&GetVideoStream()->metadata, "cycle", cycle.c_str(), 0);
    return 0;
  }
  LLOG(ERROR) << "invalid refresh count and gop size, " << refreshCount_ << " " << gopSize_;
  return AVERROR_DEMUXER_NOT_FOUND;
}

// The negative test comes first, since the cast would turn -1 into a huge unsigned index.
AVStream* AVDemuxer::StreamAt(int index) {
  if (formatContext_ == nullptr || index < 0 || static_cast<unsigned>(index) >= formatContext_->nb_streams) {
    return nullptr;
  }
  return formatContext_->streams[index];
}

// An unknown duration is AV_NOPTS_VALUE, which is negative and so gives -1 as well. A duration of
// 90000 in a base of 1/90000 gives 1000.
int64_t AVDemuxer::StreamDurationMs(AVStream* stream) {
  if (formatContext_ == nullptr || stream == nullptr || stream->duration < 0) return -1;
  return av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000});
}

bool AVDemuxer::GetMetadata(const std::string& key, std::string* value) {
  return GetContainerMetadata(formatContext_, key, value);
}

std::map<std::string, std::string> AVDemuxer::GetAllMetadata() { return GetAllContainerMetadata(formatContext_); }

AVStream* AVDemuxer::GetStream(unsigned index) {
  if (formatContext_ == nullptr || index >= formatContext_->nb_streams) return nullptr;
  return formatContext_->streams[index];
}

AVStream* AVDemuxer::FindBestStream(AVMediaType type) {
  return StreamAt(av_find_best_stream(formatContext_, type, -1, -1, nullptr, 0));
}

int64_t AVDemuxer::GetDurationMs() {
  if (formatContext_ == nullptr) return -1;
  // The container's duration is in microseconds, so 2500000 gives 2500.
  return av_rescale_q(formatContext_->duration, AVRational{1, 1000000}, AVRational{1, 1000});
}

int64_t AVDemuxer::GetBitRate() { return formatContext_ != nullptr ? formatContext_->bit_rate : -1; }

// A null projection just asks whether the mapping is present. The side data belongs to the stream
// and is not freed here.
bool AVDemuxer::GetSphericalProjection(int* projection) {
  AVStream* video = GetVideoStream();
  if (video == nullptr) return false;
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(video, AV_PKT_DATA_SPHERICAL, &size);
  if (data == nullptr) return false;
  if (projection != nullptr) *projection = reinterpret_cast<const AVSphericalMapping*>(data)->projection;
  return true;
}

bool AVDemuxer::GetStereo3DType(int* type) {
  AVStream* video = GetVideoStream();
  if (video == nullptr) return false;
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(video, AV_PKT_DATA_STEREO3D, &size);
  if (data == nullptr) return false;
  if (type != nullptr) *type = reinterpret_cast<const AVStereo3D*>(data)->type;
  return true;
}

unsigned AVDemuxer::GetStreamCount() { return formatContext_ != nullptr ? formatContext_->nb_streams : 0; }

int AVDemuxer::ReadNextPacket(std::shared_ptr<OLMPacket>* out) {
  if (formatContext_ == nullptr) return interrupted_ ? AVERROR_EXIT : AVERROR(EINVAL);
  // Read straight into the packet handed out: no second packet per read.
  std::shared_ptr<OLMPacket> read = NewPacket();
  AVPacket* local = read.get();
  ArmDeadline();
  const int ret = av_read_frame(formatContext_, local);
  DisarmDeadline();
  // Tested before the result, so an interrupted read reports AVERROR_EXIT even if a packet
  // arrived; that packet is dropped.
  if (interrupted_) return AVERROR_EXIT;
  if (ret < 0) {
    out->reset();
    return ret;
  }
  if (local->flags & AV_PKT_FLAG_CORRUPT) {
    LLOG(WARNING) << this << " url: " << UrlForLog(url_) << " got corrupted packet. ";
    int error = 0;
    {
      // CloseInput resets source_ under this lock.
      std::lock_guard<std::mutex> lock(sourceMutex_);
      if (source_) {
        error = source_->GetError();
      } else if (formatContext_->pb != nullptr) {
        error = formatContext_->pb->error;
      }
    }
    // A source error explains the corruption and is returned in place of the packet. Without one
    // the packet goes on with its corrupt flag.
    if (error < 0) {
      LLOG(ERROR) << this << " read corrupt reason: " << AVErrorToString(error);
      return error;
    }
  }
  *out = std::move(read);
  AVPacket* packet = out->get();
  if (packet->stream_index != videoIndex_) return 0;
  if (rawStream_) {
    const AVRational base = formatContext_->streams[packet->stream_index]->time_base;
    // Times come from the packet count at 30000/1001 frames per second. In a base of 1/1200000
    // each packet adds 40040 ticks, so the third gets 80080. The count rises in reading order,
    // which is why pts and dts are equal.
    packet->pts = packet->dts = av_rescale_q(rawPacketCount_++, AVRational{1001, 30000}, base);
  }
  if (std::strcmp(formatContext_->iformat->name, "dshow") == 0 &&
      formatContext_->video_codec_id == AV_CODEC_ID_H264 && packet->data != nullptr &&
      packet->size >= 5) {
    const uint8_t* d = packet->data;
    int header = -1;
    if (d[0] == 0 && d[1] == 0 && d[2] == 1) header = 3;
    if (d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1) header = 4;
    // The low five bits of the byte after the start code are the NAL unit type, and 7 is a
    // sequence parameter set. A packet starting 00 00 00 01 67 qualifies, as 0x67 & 0x1F is 7; the
    // size test above keeps that fifth byte in range.
    if (header > 0 && (d[header] & 0x1F) == 7) packet->flags |= AV_PKT_FLAG_KEY;
  }
  return 0;
}

int AVDemuxer::NextPacketInternal(std::shared_ptr<OLMPacket>* out) {
  int ret = ReadNextPacket(out);
  // The end of input goes on, because the filter must be told of it and may still hold a packet.
  if (ret < 0 && ret != AVERROR_EOF) return ret;
  if (interrupted_) return AVERROR_EXIT;
  if (!annexbFilter_) return ret;
  // Kept to be handed out as it is when the filter refuses it.
  std::shared_ptr<OLMPacket> original;
  if (ret == AVERROR_EOF) {
    // The filter takes its end signal once; later reads at the end stop here until Seek clears the
    // flag.
    if (bsfEofSent_) return AVERROR_EOF;
    bsfEofSent_ = true;
    LLOG(VERBOSE) << "ReadPacket eof.";
    annexbFilter_->SendPacket(nullptr);
  } else {
    // Audio and other packets bypass the filter.
    if ((*out)->stream_index != videoIndex_) return 0;
    original = CloneOLMPacket(*out);
    const int sent = annexbFilter_->SendPacket(*out);
    if (sent < 0) LLOG(WARNING) << "bsf_filter, send pkt err:" << AVErrorToString(sent);
  }
  // The packet read is ours alone: it takes the filtered one.
  if (*out) {
    av_packet_unref(out->get());
  } else {
    *out = NewPacket();
  }
  ret = annexbFilter_->ReceivePacket(*out);
  if (ret == 0) return 0;
  out->reset();
  if (ret == AVERROR_EOF) {
    LLOG(VERBOSE) << "filter receive pkt eof";
    return ret;
  }
  // Once the end was signalled, any other filter error counts as the end too.
  if (bsfEofSent_) return AVERROR_EOF;
  LLOG(ERROR) << "filter receive pkt err, code:" << ret << ", " << AVErrorToString(ret);
  // Data the filter cannot parse does not stop playback: the packet goes on unconverted and
  // marked. Other errors go back to the caller.
  if (ret == AVERROR_INVALIDDATA && original) {
    *out = std::move(original);
    MarkDamaged(out->get());
    return 0;
  }
  return ret;
}

// A packet of the file that fails the conversion is damaged media, not a
// failing source: it goes on, marked, for its own stream's decoder to count.
void AVDemuxer::MarkDamaged(OLMPacket* packet) {
  packet->flags |= kPacketFlagDamaged | AV_PKT_FLAG_CORRUPT;
  LLOG(WARNING) << "damaged video packet passed on, pts: " << packet->pts << " size: " << packet->size;
}

// Without intra refresh this just forwards. Otherwise the packet Seek left pending is handed out
// before anything is read.
int AVDemuxer::NextPacket(std::shared_ptr<OLMPacket>* out) {
  if (refreshCount_ <= 0) return NextPacketInternal(out);
  if (pendingPacket_) {
    *out = std::move(pendingPacket_);
    pendingPacket_.reset();
    return 0;
  }
  const int ret = NextPacketInternal(out);
  if (ret != 0 || !*out) return ret;
  AVPacket* packet = out->get();
  if (packet->stream_index != videoIndex_) return 0;
  if (!firstIdrVPkt_ && (packet->flags & AV_PKT_FLAG_KEY)) {
    LLOG(INFO) << "get firstIdrVPkt";
    // A clone, since the caller owns the packet handed out; Seek places copies of this one ahead
    // of the position it jumps to.
    firstIdrVPkt_ = CloneOLMPacket(*out);
  }
  // Packets before the target are needed to build up the picture, so they are delivered but marked
  // as decode-only.
  if (packet->pts < seekTargetPts_) packet->flags |= kPacketFlagDecodeOnly;
  return 0;
}

int AVDemuxer::Seek(int streamIndex, int64_t timestamp, int flags) {
  // Cleared even if the seek is refused below, so that the next end of input is signalled to the
  // filter again.
  bsfEofSent_ = false;
  if (formatContext_ == nullptr) return AVERROR(EINVAL);
  // FFmpeg indexes its stream table with the index unchecked; -1 asks it to
  // choose the default stream.
  if (streamIndex < -1 || streamIndex >= static_cast<int>(formatContext_->nb_streams)) {
    LLOG(ERROR) << "seek refused, no stream " << streamIndex << " of " << formatContext_->nb_streams;
    return AVERROR(EINVAL);
  }
  if (rawStream_) return 0;
  // The filter may have seen the end of the input: it starts afresh.
  if (annexbFilter_) annexbFilter_->Flush();
  // Here a picture builds up over a refresh cycle instead of coming whole from a key frame, so the
  // read has to start well before the target and may land on any frame.
  if (refreshCount_ > 0 && streamIndex == videoIndex_) {
    AVStream* vst = GetVideoStream();
    CHECK(vst != nullptr) << "fatal, get null vst ptr, should not happen";
    flags = AVSEEK_FLAG_ANY;
    // Without the backward flag this finds the first entry at or after the timestamp, and a time
    // past the last entry gives a negative result. Such a time is moved to the last entry; an
    // empty index still fails.
    int c = av_index_search_timestamp(vst, timestamp, AVSEEK_FLAG_ANY);
    const int n = AVStreamIndexEntriesCount(vst);
    if (c < 0 && n > 0) {
      if (timestamp < AVStreamIndexEntry(vst, 0)->timestamp) {
        LLOG(WARNING) << "seek video stream out of range, adjust to begin";
        c = 0;
      } else if (AVStreamIndexEntry(vst, n - 1)->timestamp < timestamp) {
        LLOG(WARNING) << "seek video stream out of range, adjust to end";
        c = n - 1;
      }
    }
    if (c < 0) {
      LLOG(ERROR) << "can not find a packet index for timestamp: " << timestamp;
      return AVERROR_INVALIDDATA;
    }
    // Three cycles of lead-in: with a cycle of 30, target entry 200 starts reading at entry 110,
    // and target entry 50 starts at 0.
    const int e = std::max(0, c - 3 * refreshCount_);
    timestamp = AVStreamIndexEntry(vst, e)->timestamp;
    seekTargetPts_ = AVStreamIndexEntry(vst, c)->timestamp;
    // The packets read while searching are dropped, as the seek at the end sets the read position
    // anew. Reaching the end without a key packet fails the seek with that error.
    if (!firstIdrVPkt_) {
      LLOG(INFO) << "get firstIdrVPkt";
      for (;;) {
        std::shared_ptr<OLMPacket> packet;
        const int ret = NextPacketInternal(&packet);
        if (ret < 0) {
          LLOG(ERROR) << "read until first video idr frame failed, " << AVErrorToString(ret);
          return ret;
        }
        if (packet && packet->stream_index == videoIndex_ && (packet->flags & AV_PKT_FLAG_KEY)) {
          firstIdrVPkt_ = CloneOLMPacket(packet);
          break;
        }
      }
      if (!firstIdrVPkt_) return av_seek_frame(formatContext_, streamIndex, timestamp, flags);
    }
    // A start at timestamp 0 gets no extra packet. For other starts the decoder receives the first
    // key packet ahead of the frames in the middle of the stream.
    if (timestamp != 0) {
      pendingPacket_ = CloneOLMPacket(firstIdrVPkt_);
      if (pendingPacket_->pts < seekTargetPts_) pendingPacket_->flags |= kPacketFlagDecodeOnly;
    }
  }
  return av_seek_frame(formatContext_, streamIndex, timestamp, flags);
}

void AVDemuxer::Interrupt() {
  LLOG(VERBOSE) << this << " Interrupt";
  std::lock_guard<std::mutex> lock(sourceMutex_);
  interrupted_.exchange(true);
  // A read blocked inside a custom source does not poll FFmpeg's callback, so the source is told
  // directly.
  if (source_) source_->Interrupt();
}

// Drops data FFmpeg has buffered without seeking; the Annex B filter and the pending packet are
// left alone.
void AVDemuxer::Flush() {
  if (formatContext_ == nullptr) return;
  if (formatContext_->pb != nullptr) avio_flush(formatContext_->pb);
  avformat_flush(formatContext_);
}

// The box pass is forgotten while the context pointer still exists, since closing sets it to null.
// FFmpeg leaves a custom byte context alone, so it is freed next, its buffer through the context
// because FFmpeg may have replaced the first one. The source goes last, as that context reads from
// it.
void AVDemuxer::CloseInput() {
  ForgetMovReaderPass(formatContext_);
  if (formatContext_ != nullptr) avformat_close_input(&formatContext_);
  if (customIO_ != nullptr) {
    av_freep(&customIO_->buffer);
    avio_context_free(&customIO_);
  }
  std::lock_guard<std::mutex> lock(sourceMutex_);
  source_.reset();
}

// A second call finds closed_ set and does not close again; the destructor makes the same test.
void AVDemuxer::Close() {
  if (!closed_) {
    CloseInput();
    closed_ = true;
  }
  ResetIntraRefresh();
}

// A refreshCount_ of 0 returns NextPacket and Seek to their ordinary paths.
void AVDemuxer::ResetIntraRefresh() {
  gopSize_ = 0;
  refreshCount_ = 0;
  seekTargetPts_ = -1;
  pendingPacket_.reset();
  firstIdrVPkt_.reset();
}

}  // namespace cvn
