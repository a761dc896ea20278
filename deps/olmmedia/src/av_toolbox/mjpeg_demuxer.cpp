#include "av_toolbox/mjpeg_demuxer.h"

#include <vector>

#include "av_toolbox/av_demuxer.h"
#include "av_toolbox/codec_parser.h"
#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/network_options.h"
#include "av_toolbox/stream_util.h"
#include "llog/llog.h"

namespace cvn {
namespace {

constexpr int kIOBufferSize = 32768;
constexpr int kScanChunk = 10240;

}  // namespace

MjpegDemuxer::MjpegDemuxer(const std::string& url, int64_t scanLimit)
    : url_(url), scanLimit_(scanLimit) {}

MjpegDemuxer::~MjpegDemuxer() { Close(); }

int MjpegDemuxer::InterruptCallback(void* opaque) {
  return static_cast<MjpegDemuxer*>(opaque)->interrupted_ ? 1 : 0;
}

void MjpegDemuxer::EnableBuffering(int bufferSize, int backSize) {
  ioParam_.EnableBuffering(bufferSize, backSize);
}

void MjpegDemuxer::DisposeSource() {
  std::shared_ptr<IOSource> source;
  {
    std::lock_guard<std::mutex> lock(sourceMutex_);
    source = currentSource_;
  }
  // Outside the lock: a dispose waits for a running read, which Interrupt
  // must still reach.
  if (source) source->Dispose();
}

IOCacheInfo MjpegDemuxer::GetCacheInfo() {
  std::lock_guard<std::mutex> lock(sourceMutex_);
  return currentSource_ ? currentSource_->GetCacheInfo() : IOCacheInfo{};
}

AVStream* MjpegDemuxer::GetVideoStream() {
  return formatContext_ != nullptr && formatContext_->nb_streams > 0 ? formatContext_->streams[0]
                                                                      : nullptr;
}

bool MjpegDemuxer::GetMetadata(const std::string& key, std::string* value) {
  return GetContainerMetadata(formatContext_, key, value);
}

std::map<std::string, std::string> MjpegDemuxer::GetAllMetadata() { return GetAllContainerMetadata(formatContext_); }

int64_t MjpegDemuxer::GetVideoDurationMs() {
  AVStream* video = GetVideoStream();
  if (video == nullptr) return -1;
  return av_rescale_q(video->duration, video->time_base, AVRational{1, 1000});
}

std::map<std::string, std::string> MjpegOpenOptions(
    const std::string& url, const std::map<std::string, std::string>* options,
    const IOSourceParam& param, int32_t frameRate) {
  // The FFmpeg demuxer's options, its network time-outs among them.
  std::map<std::string, std::string> dict = DemuxerOpenOptions(url, options, param, frameRate);
  dict["framerate"] = std::to_string(frameRate);
  return dict;
}

int MjpegDemuxer::Open(const std::map<std::string, std::string>* options,
                       std::shared_ptr<IOSource> source) {
  customSource_ = source;
  AVDictionary* dict = nullptr;
  for (const auto& [key, value] : MjpegOpenOptions(url_, options, ioParam_, frameRate_)) {
    av_dict_set(&dict, key.c_str(), value.c_str(), 0);
  }
  if (ioParam_.networkId != -2147483648LL) LLOG(INFO) << "MjpegDemuxer set network_id " << ioParam_.networkId;
  formatContext_ = avformat_alloc_context();
  formatContext_->interrupt_callback.callback = &MjpegDemuxer::InterruptCallback;
  formatContext_->interrupt_callback.opaque = this;
  if (source) {
    LLOG(INFO) << "use custom iosource demux.";
    {
      std::lock_guard<std::mutex> lock(sourceMutex_);
      currentSource_ = source;
    }
    if (interrupted_) {
      LLOG(INFO) << "cancel open, interrupted";
      av_dict_free(&dict);
      return AVERROR_EXIT;
    }
    customIO_ = NewSourceReadContext(source.get(), kIOBufferSize);
    formatContext_->pb = customIO_;
  }
  formatContext_->protocol_whitelist = av_strdup(ProtocolWhitelistFor(url_, source != nullptr).c_str());
  formatContext_->format_whitelist = av_strdup(DemuxerWhitelist().c_str());
  if (!source) LogTcpNetworkId(url_, ioParam_.networkId);
  int r = avformat_open_input(&formatContext_, url_.c_str(), nullptr, &dict);
  av_dict_free(&dict);
  if (r != 0) {
    LLOG(ERROR) << "avformat open input error:" << AVErrorToString(r);
  } else {
    AnalyseStreams(formatContext_, fastParse_);
    if (formatContext_->nb_streams == 0) {
      LLOG(ERROR) << "no video stream";
      r = AVERROR_INVALIDDATA;
    } else {
      formatContext_->streams[0]->avg_frame_rate = av_d2q(frameRate_, 100000);
      formatContext_->streams[0]->r_frame_rate = av_d2q(frameRate_, 100000);
      if (formatContext_->pb != nullptr) avio_flush(formatContext_->pb);
      avformat_flush(formatContext_);
      if (!fastParse_) r = ScanAllFrames();
    }
  }
  openResult_ = r;
  return r;
}

int MjpegDemuxer::ScanAllFrames() {
  scanned_ = true;
  std::shared_ptr<IOSource> source =
      std::make_shared<AVIOSource>(url_, true, 1, ioParam_.networkId, false);
  {
    std::lock_guard<std::mutex> lock(scanMutex_);
    scanSource_ = source;
  }
  // An Interrupt that came before the source was published still counts.
  if (interrupted_) source->Interrupt();
  CodecParser parser(AV_CODEC_ID_MJPEG);
  if (!parser.IsValid()) {
    LLOG(ERROR) << "failed open mjpeg parser to parse frame count";
    return 0;
  }
  std::vector<uint8_t> buffer(kScanChunk + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  int64_t consumed = 0;
  for (;;) {
    if (interrupted_) return AVERROR_EXIT;
    int64_t chunk = kScanChunk;
    if (scanLimit_ > 0) chunk = std::min<int64_t>(scanLimit_ - consumed, kScanChunk);
    bool end = chunk <= 0;
    int n = 0;
    if (!end) {
      n = source->Read(buffer.data(), static_cast<int32_t>(chunk));
      if (n == AVERROR_EOF || n == 0) {
        end = true;
      } else if (n < 0) {
        // A failed read or an interrupt is the scan's result: the pictures
        // found so far are not the whole input.
        LLOG(ERROR) << "mjpeg scan read failed: " << AVErrorToString(n);
        return interrupted_ ? AVERROR_EXIT : n;
      }
    }
    std::vector<std::shared_ptr<AVPacket>> pictures;
    const int r = end ? parser.Parse(nullptr, 0, &pictures) : parser.Parse(buffer.data(), n, &pictures);
    if (!end) consumed += n;
    if (r < 0) {
      LLOG(ERROR) << "failed parse mjpeg file: " << AVErrorToString(r);
      return r;
    }
    for (const auto& picture : pictures) frames_.push_back({picture->pos, picture->size});
    if (end) {
      std::lock_guard<std::mutex> lock(scanMutex_);
      scanSource_.reset();
      return 0;
    }
  }
}

int MjpegDemuxer::OpenReadIO() {
  if (customSource_) {
    if (!customSource_->IsSeekable()) {
      LLOG(ERROR) << "seek not support, can't resume position";
      return -5;
    }
    customSource_->Seek(readPos_, SEEK_SET);
  }
  std::shared_ptr<IOSource> reader;
  if (ioParam_.IsWrapNeeded()) {
    ioParam_.uri = url_;
    IOSourceParam logged = ioParam_;
    logged.uri = UrlForLog(url_);
    LLOG(INFO) << "use custom source. param: " << logged.ToString();
    reader = CreateIOSource(ioParam_);
  } else if (customSource_) {
    LLOG(INFO) << "use custom iosource demux.";
    reader = customSource_;
  } else {
    reader = std::make_shared<AVIOSource>(url_, false, 1, ioParam_.networkId, false);
  }
  std::lock_guard<std::mutex> lock(readerMutex_);
  reader_ = reader;
  if (interrupted_) reader_->Interrupt();
  return 0;
}

bool MjpegDemuxer::Reposition(int64_t position) {
  std::shared_ptr<IOSource> reader;
  {
    std::lock_guard<std::mutex> lock(readerMutex_);
    reader = reader_;
  }
  if (reader->Seek(position, SEEK_SET) != position) {
    openResult_ = -5;
    return false;
  }
  readPos_ = position;
  return true;
}

int MjpegDemuxer::PrepareReading() {
  if (openResult_ != 0) return openResult_;
  if (!scanned_) {
    openResult_ = ScanAllFrames();
    if (openResult_ != 0) return openResult_;
  }
  if (!reader_) openResult_ = OpenReadIO();
  return openResult_;
}

int MjpegDemuxer::NextPacket(std::shared_ptr<OLMPacket>* out) {
  const int ready = PrepareReading();
  if (ready != 0) return ready;
  if (index_ >= frames_.size()) return AVERROR_EOF;
  const Frame entry = frames_[index_];
  if (entry.position != readPos_) {
    LLOG(WARNING) << "mjpeg packet not continious, pkt index: " << index_
                  << ", real pos: " << entry.position << ", read pos: " << readPos_;
    if (!Reposition(entry.position)) return -5;
  }
  std::shared_ptr<OLMPacket> packet = NewPacketWithSize(entry.size);
  int32_t got = 0;
  int32_t last = 0;
  while (got < entry.size) {
    last = reader_->Read(packet->data + got, entry.size - got);
    if (last == AVERROR_EOF) {
      if (got == 0) last = AVERROR_EOF;
      break;
    }
    if (last <= 0) break;
    got += last;
  }
  if (got == entry.size) {
    AVStream* video = GetVideoStream();
    const AVRational base = video != nullptr ? video->time_base : AVRational{1, frameRate_};
    packet->pos = entry.position;
    packet->pts = packet->dts =
        av_rescale_q(static_cast<int64_t>(index_), AVRational{1, frameRate_}, base);
    packet->duration = av_rescale_q(1, AVRational{1, frameRate_}, base);
    packet->flags = AV_PKT_FLAG_KEY;
    packet->stream_index = 0;
    *out = packet;
    readPos_ += entry.size;
    ++index_;
    return 0;
  }
  if (last < 0 && !(last == AVERROR_EOF && got > 0)) {
    // The reader moved by what it read: put it back so the retry starts at
    // the picture's first byte.
    if (got > 0 && !Reposition(entry.position)) return -5;
    return last;
  }
  LLOG(ERROR) << "expect size: " << entry.size << ", got: " << got;
  readPos_ += got;
  openResult_ = AVERROR_INVALIDDATA;
  ++index_;
  return AVERROR_INVALIDDATA;
}

int MjpegDemuxer::Seek(int, int64_t timestamp, int) {
  const int ready = PrepareReading();
  if (ready != 0) return ready;
  if (frames_.empty()) return 0;
  AVStream* video = GetVideoStream();
  const AVRational base = video != nullptr ? video->time_base : AVRational{1, frameRate_};
  int64_t i = av_rescale_q(timestamp, base, AVRational{1, frameRate_});
  if (i < 0) i = 0;
  if (i >= static_cast<int64_t>(frames_.size())) i = static_cast<int64_t>(frames_.size()) - 1;
  if (!Reposition(frames_[i].position)) return -5;
  index_ = static_cast<uint64_t>(i);
  return 0;
}

void MjpegDemuxer::Interrupt() {
  interrupted_ = true;
  std::shared_ptr<IOSource> sources[3];
  {
    std::lock_guard<std::mutex> lock(scanMutex_);
    sources[0] = scanSource_;
  }
  {
    std::lock_guard<std::mutex> lock(sourceMutex_);
    sources[1] = currentSource_;
  }
  {
    std::lock_guard<std::mutex> lock(readerMutex_);
    sources[2] = reader_;
  }
  for (auto& source : sources) {
    if (source) source->Interrupt();
  }
}

void MjpegDemuxer::Close() {
  if (closed_) return;
  if (formatContext_ != nullptr) avformat_close_input(&formatContext_);
  if (customIO_ != nullptr) {
    av_freep(&customIO_->buffer);
    avio_context_free(&customIO_);
  }
  {
    std::lock_guard<std::mutex> lock(sourceMutex_);
    currentSource_.reset();
  }
  {
    std::lock_guard<std::mutex> lock(readerMutex_);
    reader_.reset();
  }
  {
    std::lock_guard<std::mutex> lock(scanMutex_);
    scanSource_.reset();
  }
  closed_ = true;
}

}  // namespace cvn
