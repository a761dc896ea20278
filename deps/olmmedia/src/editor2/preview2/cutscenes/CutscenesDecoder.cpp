/*
 * Feeds cached packets to a software FFmpeg decoder and gives the frames the meta, range and
 * colour space that came with their packets. Decode queues those values in pending_ and Restore
 * takes them from the front, so frames must come out in the order the packets went in. The decoder
 * is opened on the first packet and replaced when size or extradata change. Flush drains it at the
 * end of a run. An error stays in error_ and ends every later Decode or Flush at once.
 */
#include "editor2/preview2/cutscenes/CutscenesDecoder.h"

#include "editor2/SettingKeys.h"
#include "llog/llog.h"

namespace cvn {
namespace {

constexpr int kDecodeThreads = 6;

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

// Cache packets may be named after the encoder, "libx264", but the lookup below wants a decoder's
// name. A failed lookup sets error_, so OpenDecoder never runs with a null codec_.
CutscenesDecoder::CutscenesDecoder(const std::string& codecName, const std::string& decoderName)
    : codecName_(codecName == "libx264" ? "h264" : codecName), decoderName_(decoderName) {
  codec_ = avcodec_find_decoder_by_name(codecName_.c_str());
  if (codec_ == nullptr) {
    error_ = NewError(-57020003, kPreview2Domain, "CutscenesDecoder: codec " + codecName_ + " not found");
  }
}

void CutscenesDecoder::Restore(MediaSample& sample, bool relabelRange) {
  // A frame with no queued entry gets no meta, and its full-range mark keeps the relabelling below
  // from touching it.
  const Pending entry = pending_.empty() ? Pending{nullptr, true, AVCOL_SPC_UNSPECIFIED} : pending_.front();
  if (!pending_.empty()) pending_.pop_front();
  if (entry.meta) {
    // The packet's meta, with the values the decoder gave the frame (its id)
    // where the packet carries none of that name.
    auto meta = std::make_shared<MediaSampleMeta>(*entry.meta);
    if (const std::shared_ptr<MediaSampleMeta>& decoded = sample.GetMeta()) {
      // insert skips names already present, so the packet's own values win over the decoder's.
      meta->values.insert(decoded->values.begin(), decoded->values.end());
    }
    sample.SetMeta(meta);
  }
  AVFrame* frame = sample.GetFrame().get();
  if (frame == nullptr) return;
  // Only the labels change, not the samples: a YUVJ420P frame whose head says limited range leaves
  // as YUV420P with MPEG range.
  if (relabelRange && !entry.isFullRange) {
    frame->format = LimitedRangeFormat(frame->format);
    frame->color_range = AVCOL_RANGE_MPEG;
  }
  frame->colorspace = static_cast<AVColorSpace>(entry.colorSpace);
}

// Reads width_, height_ and extradata_, so Decode must store them first. decoder_ is set only once
// Open has succeeded.
ErrorPtr CutscenesDecoder::OpenDecoder() {
  OutputSettings settings;
  settings[OutputSettingKey::kName] = decoderName_;
  settings[OutputSettingKey::kEnableVideoHwaccel] = false;
  settings[OutputSettingKey::kCodecID] = codec_->id;
  settings[OutputSettingKey::kVideoWidth] = width_;
  settings[OutputSettingKey::kVideoHeight] = height_;
  settings[OutputSettingKey::kDecodeThreads] = kDecodeThreads;
  settings[OutputSettingKey::kExtradata] = Extradata(extradata_.data(), static_cast<int>(extradata_.size()));
  auto decoder = std::make_shared<FFmpegDecoder>();
  if (ErrorPtr err = decoder->Open(settings)) return err;
  decoder_ = std::move(decoder);
  return nullptr;
}

ErrorPtr CutscenesDecoder::Decode(const std::shared_ptr<MediaSample>& sample, int width, int height, bool isFullRange,
                                  int colorSpace, const uint8_t* extradata, int extradataSize,
                                  std::vector<std::shared_ptr<MediaSample>>& out) {
  if (error_) return error_;
  const std::vector<uint8_t> bytes(extradata, extradata + (extradata != nullptr && extradataSize > 0 ? extradataSize : 0));
  // Extradata is compared by content, so the same bytes in another buffer keep the decoder open.
  if (!decoder_ || width != width_ || height != height_ || bytes != extradata_) {
    LLOG(INFO) << "cutscenes sample codec info changed: " << width_ << "x" << height_ << ", es: " << extradata_.size()
               << " -> " << width << "x" << height << ", es: " << bytes.size();
    // Must come before the new values are stored: frames still held belong to the old stream. On
    // the first call there is no decoder and this does nothing.
    if (ErrorPtr flushed = Flush(out)) return flushed;
    width_ = width;
    height_ = height;
    extradata_ = bytes;
    if (ErrorPtr opened = OpenDecoder()) {
      LLOG(ERROR) << "can't open decoder for codec: " << codecName_ << ", size: " << width << "x" << height;
      return error_ = opened;
    }
  }
  // Queued before decoding, since the frame may come back from this very call.
  pending_.push_back({sample->GetMeta(), isFullRange, colorSpace});
  std::vector<std::shared_ptr<MediaSample>> decoded;
  if (ErrorPtr err = decoder_->DecodePacket(sample->GetPacket(), decoded, 0)) return error_ = err;
  const bool mjpeg = codecName_ == "mjpeg";
  for (const std::shared_ptr<MediaSample>& frame : decoded) Restore(*frame, mjpeg);
  out.insert(out.end(), decoded.begin(), decoded.end());
  return nullptr;
}

ErrorPtr CutscenesDecoder::Flush(std::vector<std::shared_ptr<MediaSample>>& out) {
  if (error_) return error_;
  if (!decoder_) return nullptr;
  // Each SendEOF call hands out at most one held frame; an empty one means the decoder is drained.
  while (true) {
    std::shared_ptr<MediaSample> frame;
    if (ErrorPtr err = decoder_->SendEOF(frame)) return error_ = err;
    if (!frame) break;
    Restore(*frame, true);
    out.push_back(frame);
  }
  // A drained decoder takes no more packets: the next Decode opens a new one.
  decoder_.reset();
  return nullptr;
}

}  // namespace cvn
