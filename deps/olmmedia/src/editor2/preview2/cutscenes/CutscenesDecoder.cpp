#include "editor2/preview2/cutscenes/CutscenesDecoder.h"

#include "av_toolbox/extradata_util.h"
#include "llog/llog.h"

namespace cvn {
namespace {

// The limited-range code a full-range code stands for.
int LimitedRangeFormat(int format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    default: return format;
  }
}

}  // namespace

CutscenesDecoder::CutscenesDecoder(const std::string& codecName, const std::string& decoderName)
    : codecName_(codecName == "libx264" ? "h264" : codecName), decoderName_(decoderName) {
  codec_ = avcodec_find_decoder_by_name(codecName_.c_str());
  if (codec_ == nullptr) {
    error_ = NewError(-57020003, kPreview2Domain, "CutscenesDecoder: codec " + codecName_ + " not found");
  }
}

void CutscenesDecoder::Restore(MediaSample& sample, bool relabelRange) {
  const Pending entry = pending_.empty() ? Pending{nullptr, true, AVCOL_SPC_UNSPECIFIED} : pending_.front();
  if (!pending_.empty()) pending_.pop_front();
  if (entry.meta) sample.SetMeta(std::make_shared<MediaSampleMeta>(*entry.meta));
  AVFrame* frame = sample.GetFrame().get();
  if (frame == nullptr) return;
  if (relabelRange && !entry.isFullRange) {
    frame->format = LimitedRangeFormat(frame->format);
    frame->color_range = AVCOL_RANGE_MPEG;
  }
  frame->colorspace = static_cast<AVColorSpace>(entry.colorSpace);
}

ErrorPtr CutscenesDecoder::OpenDecoder() {
  const AVCodec* codec = decoderName_.empty() ? codec_ : avcodec_find_decoder_by_name(decoderName_.c_str());
  if (codec == nullptr) codec = codec_;
  std::shared_ptr<AVCodecContext> context(avcodec_alloc_context3(codec),
                                          [](AVCodecContext* c) { avcodec_free_context(&c); });
  if (!context) return NewAVDecoderError(AVERROR(ENOMEM), "alloc decoder context");
  context->width = width_;
  context->height = height_;
  context->thread_count = 6;
  if (!extradata_.empty()) {
    if (!ReplaceExtradata(&context->extradata, &context->extradata_size, extradata_.data(), extradata_.size())) {
      return NewAVDecoderError(AVERROR(ENOMEM), "alloc extradata");
    }
  }
  auto decoder = std::make_unique<Decoder>(context);
  const int ret = decoder->Open();
  if (ret < 0) return NewAVDecoderError(ret, "open decoder");
  decoder_ = std::move(decoder);
  return nullptr;
}

ErrorPtr CutscenesDecoder::ReceiveFrames(std::vector<std::shared_ptr<MediaSample>>& out, bool relabelRange) {
  while (true) {
    std::shared_ptr<AVFrame> frame;
    const int ret = decoder_->ReceiveFrame(frame);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return nullptr;
    if (ret < 0) return NewAVDecoderError(ret, "receive frame");
    auto sample = std::make_shared<MediaSample>(frame);
    Restore(*sample, relabelRange);
    out.push_back(sample);
  }
}

ErrorPtr CutscenesDecoder::Decode(const std::shared_ptr<MediaSample>& sample, int width, int height, bool isFullRange,
                                  int colorSpace, const uint8_t* extradata, int extradataSize,
                                  std::vector<std::shared_ptr<MediaSample>>& out) {
  if (error_) return error_;
  const std::vector<uint8_t> bytes(extradata, extradata + (extradata != nullptr && extradataSize > 0 ? extradataSize : 0));
  if (!decoder_ || width != width_ || height != height_ || bytes != extradata_) {
    LLOG(INFO) << "cutscenes sample codec info changed: " << width_ << "x" << height_ << ", es: " << extradata_.size()
               << " -> " << width << "x" << height << ", es: " << bytes.size();
    if (ErrorPtr flushed = Flush(out)) return flushed;
    width_ = width;
    height_ = height;
    extradata_ = bytes;
    if (ErrorPtr opened = OpenDecoder()) {
      LLOG(ERROR) << "can't open decoder for codec: " << codecName_ << ", size: " << width << "x" << height;
      return error_ = opened;
    }
  }
  pending_.push_back({sample->GetMeta(), isFullRange, colorSpace});
  const bool mjpeg = codecName_ == "mjpeg";
  while (true) {
    const int ret = decoder_->SendPacket(sample->GetPacket());
    if (ret == 0) break;
    // A full engine gives its frames first and then takes the packet.
    if (ret != AVERROR(EAGAIN)) return error_ = NewAVDecoderError(ret, "send packet");
    if (ErrorPtr received = ReceiveFrames(out, mjpeg)) return error_ = received;
  }
  if (ErrorPtr received = ReceiveFrames(out, mjpeg)) return error_ = received;
  return nullptr;
}

ErrorPtr CutscenesDecoder::Flush(std::vector<std::shared_ptr<MediaSample>>& out) {
  if (error_) return error_;
  if (!decoder_) return nullptr;
  const int ret = decoder_->SendEOF();
  if (ret < 0 && ret != AVERROR_EOF) return error_ = NewAVDecoderError(ret, "send eof");
  if (ErrorPtr received = ReceiveFrames(out, true)) return error_ = received;
  // A drained engine takes no more packets: the next Decode opens a new one.
  decoder_.reset();
  return nullptr;
}

}  // namespace cvn
