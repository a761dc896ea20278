/*
 * Turns frames into one-packet cache files and copies a scene's audio packets into a cache file of
 * their own. For video, Encode picks the size, converts the frame, queues its file name, range and
 * colour space in pending_, and pairs each packet the encoder returns with the oldest entry. A
 * packet may come out in a later call or only in CloseEncoder, so a cache file can appear well
 * after its Encode call. The audio writer takes samples until Close. Both write under a ".temp"
 * name and rename at the end, and both keep their first error and refuse further samples.
 */
#include "editor2/preview2/cutscenes/CutscenesEncoder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "FPSLogger.h"
#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/frame_util.h"
#include "awl/file_util.h"
#include "editor2/preview2/cutscenes/CutsceneCacheHead.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <libyuv.h>

namespace cvn {
namespace {

// Compared with width times height: 1280x720 (921600) stays as it is, 1920x1080 (2073600) is
// scaled.
constexpr int64_t kMaxKeptPixels = 1036800;
constexpr int kScaledLongSide = 1440;
constexpr int kFrameAlign = 32;

// How a frame reaches the MJPEG encoder's input.
enum class Conversion { kPlanarScale, kSwsSameFormat, kNv12, kRgb, kAnyOther };

struct ConversionRow {
  Conversion conversion;
  AVPixelFormat output;
  int isFullRange;  // 0, 1, or -1: the frame's colour range decides
};

// Planar 4:2:2 and 4:4:4 stay in their layout under the full-range codes; a
// layout the MJPEG encoder cannot take (4:1:1, 4:4:0) goes to 4:2:0.
ConversionRow MjpegConversion(int source) {
  // The last value is what the cache head will report about the samples, not what the output code
  // says: the outputs are all YUVJ codes, even for limited-range samples. RGB gets 0 because its
  // conversion to I420 produces limited range.
  switch (source) {
    case AV_PIX_FMT_YUV420P: return {Conversion::kPlanarScale, AV_PIX_FMT_YUVJ420P, 0};
    case AV_PIX_FMT_YUVJ420P: return {Conversion::kPlanarScale, AV_PIX_FMT_YUVJ420P, 1};
    case AV_PIX_FMT_YUV422P: return {Conversion::kSwsSameFormat, AV_PIX_FMT_YUVJ422P, 0};
    case AV_PIX_FMT_YUV444P: return {Conversion::kSwsSameFormat, AV_PIX_FMT_YUVJ444P, 0};
    case AV_PIX_FMT_YUVJ422P: return {Conversion::kSwsSameFormat, AV_PIX_FMT_YUVJ422P, 1};
    case AV_PIX_FMT_YUVJ444P: return {Conversion::kSwsSameFormat, AV_PIX_FMT_YUVJ444P, 1};
    case AV_PIX_FMT_NV12: return {Conversion::kNv12, AV_PIX_FMT_YUVJ420P, -1};
    case AV_PIX_FMT_RGBA:
    case AV_PIX_FMT_BGRA: return {Conversion::kRgb, AV_PIX_FMT_YUVJ420P, 0};
    // Full-range samples whatever the frame's range flag says: swscale keeps them.
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P: return {Conversion::kAnyOther, AV_PIX_FMT_YUVJ420P, 1};
    default: return {Conversion::kAnyOther, AV_PIX_FMT_YUVJ420P, -1};
  }
}

bool IsFullRangeCode(int format) {
  return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
         format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
}

// The limited-range code of the same layout (swscale then leaves the range alone).
AVPixelFormat PlainFormat(int format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default: return static_cast<AVPixelFormat>(format);
  }
}

FPSLogger& EncodeRateLogger() {
  // One logger shared by every encoder in the process, created on first use.
  static FPSLogger logger("encode", 1.0);
  return logger;
}

// Both frames must hold three 4:2:0 planes. The format code is not looked at and the filter picks
// nearest samples, so sample values pass through unchanged, whatever their range. True means
// libyuv reported success.
bool ScalePlanes420(const AVFrame& source, AVFrame* out) {
  return libyuv::I420Scale(source.data[0], source.linesize[0], source.data[1], source.linesize[1], source.data[2],
                           source.linesize[2], source.width, source.height, out->data[0], out->linesize[0],
                           out->data[1], out->linesize[1], out->data[2], out->linesize[2], out->width, out->height,
                           libyuv::kFilterNone) == 0;
}

std::shared_ptr<AVFrame> NewI420(int width, int height) {
  return NewVideoAVFrame(width, height, AV_PIX_FMT_YUV420P, kFrameAlign);
}

}  // namespace

CutscenesEncoder::CutscenesEncoder(const std::string& codecName, bool keepSize, bool hwaccel)
    : codecName_(codecName), keepSize_(keepSize), hwaccel_(hwaccel) {
  codec_ = avcodec_find_encoder_by_name(codecName_.c_str());
  if (codec_ == nullptr) {
    error_ = NewError(-57020003, kPreview2Domain, "CutscenesEncoder: no codec " + codecName_);
  } else if (hwaccel_) {
    // A request for hardware encoding is refused even when the codec exists: error_ is set here
    // and Encode returns it before any encoder is opened.
    LLOG(ERROR) << "codecName " << codecName_ << " dont support hwaccel";
    error_ = NewError(-57020003, kPreview2Domain, "CutscenesEncoder: no hwaccel codec found. " + codecName_);
  }
}

CutscenesEncoder::~CutscenesEncoder() {
  // Closing drains the encoder, so destruction can still write cache files. An error at this point
  // reaches the caller no more; call CloseEncoder first where it matters.
  CloseEncoder();
  sws_freeContext(scaler_);
  pending_.clear();
}

// Encode compares the result with the open encoder's format, so it must name the same format that
// ConvertSample later produces. Codecs other than mjpeg take the source format as it is.
AVPixelFormat CutscenesEncoder::TargetFormat(int sourceFormat) const {
  if (codecName_ == "mjpeg") return MjpegConversion(sourceFormat).output;
  return static_cast<AVPixelFormat>(sourceFormat);
}

ErrorPtr CutscenesEncoder::Encode(const std::shared_ptr<MediaSample>& sample, const std::string& cacheFile) {
  if (error_) return error_;
  const std::shared_ptr<AVFrame> frame = sample ? sample->GetFrame() : nullptr;
  if (!frame) {
    LLOG(ERROR) << "failed to convert sample";
    error_ = NewError(-57020006, kPreview2Domain, "failed to convert sample, format may not supported");
    return error_;
  }
  int width = frame->width;
  int height = frame->height;
  // The product is taken in 64 bits so that large sizes cannot overflow an int.
  if (!keepSize_ && int64_t{width} * height > kMaxKeptPixels) {
    if (width >= height) {
      // The short side is computed first, while width still holds the source value. The division
      // rounds down: 1920x1080 gives 1080 * 1440 / 1920 = 810, so 1440x810, and 1080x1920 gives
      // 810x1440.
      height = height * kScaledLongSide / width;
      width = kScaledLongSide;
    } else {
      width = width * kScaledLongSide / height;
      height = kScaledLongSide;
    }
  }
  const AVPixelFormat format = TargetFormat(frame->format);
  // An open encoder is tied to one size and format; a change of either needs a new one.
  if (!encoder_ || width != width_ || height != height_ || format != pixelFormat_) {
    // The old encoder is drained before the new one sets width_ and height_, because the heads of
    // its remaining files take their size from those fields.
    if (ErrorPtr closed = CloseEncoder()) return error_ = closed;
    if (ErrorPtr created = CreateEncoder(width, height, format)) return error_ = created;
  }
  bool isFullRange = false;
  int colorSpace = AVCOL_SPC_UNSPECIFIED;
  std::shared_ptr<MediaSample> converted = ConvertSample(sample, width, height, format, &isFullRange, &colorSpace);
  if (!converted) {
    LLOG(ERROR) << "failed to convert sample";
    error_ = NewError(-57020006, kPreview2Domain, "failed to convert sample, format may not supported");
    return error_;
  }
  const std::shared_ptr<AVFrame>& input = converted->GetFrame();
  // Synthetic times in milliseconds at 30 frames a second, not the source's own: frames 0, 1, 2, 3
  // get 0, 33, 66, 100. They rise strictly within one encoder and start at 0 again with the next.
  const int64_t pts = frameCount_ * 1000 / 30;
  input->pts = pts;
  input->time_base = AVRational{1, 1000};
  // Queued before encoding, since the packet may come back from this very call.
  pending_.push_back({pts, cacheFile, isFullRange, colorSpace});
  std::vector<std::shared_ptr<AVPacket>> packets;
  if (ErrorPtr encoded = encoder_->EncodeFrame(input, packets)) {
    LLOG(ERROR) << "failed encode frame: " << *encoded;
    return error_ = encoded;
  }
  ++frameCount_;
  // The list may be empty when the encoder holds the frame back, or carry packets of earlier
  // frames. That is why the file name comes from the queue and not from cacheFile.
  for (const auto& packet : packets) {
    EncodeRateLogger().Inc();
    const Pending entry = pending_.front();
    pending_.pop_front();
    packet->pts = entry.pts;
    const AVCodecContext* context = encoder_->GetCodecContext().get();
    if (ErrorPtr written = WritePacketToFile(packet, context->extradata, context->extradata_size, entry.file,
                                             entry.isFullRange, entry.colorSpace)) {
      return error_ = written;
    }
  }
  return nullptr;
}

// The size, format and frame count are taken over only after a successful open, so a failed one
// leaves the previous values in place.
ErrorPtr CutscenesEncoder::CreateEncoder(int width, int height, AVPixelFormat format) {
  InputSettings settings;
  settings[InputSettingKey::kCodecID] = codec_->id;
  settings[InputSettingKey::kVideoWidth] = width;
  settings[InputSettingKey::kVideoHeight] = height;
  settings[InputSettingKey::kVideoBitrate] = 60000000;
  settings[InputSettingKey::kEnableVideoHwaccel] = hwaccel_;
  // Must match the millisecond pts that Encode computes.
  settings[InputSettingKey::kTimebase] = AVRational{1, 1000};
  settings[InputSettingKey::kVideoFramerate] = AVRational{30, 1};
  settings[InputSettingKey::kVideoPixelFormat] = format;
  settings[InputSettingKey::kVideoProfile] = std::string("baseline");
  // In FFmpeg a GOP size of 0 asks for intra frames only. Each cache file holds a single packet
  // and has to decode without its neighbours.
  settings[InputSettingKey::kVideoGopSize] = 0;
  settings[InputSettingKey::kVideoPreset] = std::string("ultrafast");
  settings[InputSettingKey::kVideoThreads] = 4;
  // A negative qscale_ means none was chosen, and the setting is left out.
  if (qscale_ >= 0) settings[InputSettingKey::kVideoQscale] = qscale_;
  auto encoder = std::make_shared<FFmpegEncoder>();
  if (ErrorPtr opened = encoder->Open(settings)) {
    LLOG(ERROR) << "encoder open failed: " << *opened;
    return NewError(-57020003, kPreview2Domain,
                    llog::StringPrintf("CutscenesEncoder, failed open codec %s, size: %dx%d, enable hwaccel %s",
                                       codecName_.c_str(), width, height, hwaccel_ ? "true" : "false"));
  }
  encoder_ = encoder;
  width_ = width;
  height_ = height;
  pixelFormat_ = format;
  frameCount_ = 0;
  return nullptr;
}

// Scales and converts in one pass, reusing scaler_ across calls; the destructor frees the last
// one. Null means failure. The two range arguments are 1 for full and 0 for limited; equal values
// keep the range of the samples.
std::shared_ptr<AVFrame> CutscenesEncoder::SwsConvert(const AVFrame& source, int width, int height,
                                                      AVPixelFormat format, const int* coefficients, int srcRange,
                                                      int dstRange) {
  const auto sourceFormat = static_cast<AVPixelFormat>(source.format);
  SwsContext* cached = sws_getCachedContext(scaler_, source.width, source.height, sourceFormat, width, height, format,
                                            SWS_POINT, nullptr, nullptr, nullptr);
  if (cached == nullptr && scaler_ != nullptr) {
    // A context the cache cannot adapt: start from a fresh one.
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    cached = sws_getCachedContext(nullptr, source.width, source.height, sourceFormat, width, height, format,
                                  SWS_POINT, nullptr, nullptr, nullptr);
  }
  scaler_ = cached;
  if (scaler_ == nullptr) {
    LLOG(ERROR) << "failed to create convert context";
    return nullptr;
  }
  // Set on every call, because a reused context may still carry the matrix and ranges of another
  // conversion. Brightness 0 with contrast and saturation of 1 << 16, which is 1.0 in 16.16 fixed
  // point, leaves the picture unadjusted.
  sws_setColorspaceDetails(scaler_, coefficients, srcRange, coefficients, dstRange, 0, 1 << 16, 1 << 16);
  std::shared_ptr<AVFrame> out = NewVideoAVFrame(width, height, format, kFrameAlign);
  if (!out) return nullptr;
  // On success this is the number of rows written, so only a negative value is an error.
  const int ret = sws_scale(scaler_, source.data, source.linesize, 0, source.height, out->data, out->linesize);
  if (ret < 0) {
    LLOG(ERROR) << "failed to convert frame: " << source.format << " to dest format(i420) " << AVErrorToString(ret);
    return nullptr;
  }
  return out;
}

// Besides the converted sample this reports the range and colour space that go into the cache
// head. They describe the samples themselves, while the frame given to the MJPEG encoder is
// labelled full range in every case. Null means the conversion failed.
std::shared_ptr<MediaSample> CutscenesEncoder::ConvertSample(const std::shared_ptr<MediaSample>& sample, int width,
                                                             int height, AVPixelFormat format, bool* isFullRange,
                                                             int* colorSpace) {
  const AVFrame& source = *sample->GetFrame();
  *colorSpace = source.colorspace;
  // A frame without a stated colour space is recorded as SMPTE 170M, so the head never carries the
  // unspecified value.
  if (*colorSpace == AVCOL_SPC_UNSPECIFIED || *colorSpace == AVCOL_SPC_NB) *colorSpace = AVCOL_SPC_SMPTE170M;
  const bool sourceFull = source.color_range == AVCOL_RANGE_JPEG;
  // Other codecs get the caller's sample itself, with no copy and no conversion.
  if (codecName_ != "mjpeg") {
    *isFullRange = sourceFull;
    return sample;
  }
  // The row settles both the path below and the reported range. A row value of -1 takes the
  // frame's flag: NV12 marked JPEG is reported as full, NV12 with any other mark as limited.
  const ConversionRow row = MjpegConversion(source.format);
  // swscale keeps the source's range; the full-range codes count as full.
  const int sourceRange = sourceFull || IsFullRangeCode(source.format) ? 1 : 0;
  const int* bt601 = sws_getCoefficients(SWS_CS_DEFAULT);
  *isFullRange = row.isFullRange < 0 ? sourceFull : row.isFullRange == 1;
  std::shared_ptr<AVFrame> out;
  switch (row.conversion) {
    case Conversion::kPlanarScale:
      out = NewVideoAVFrame(width, height, format, kFrameAlign);
      if (out && !ScalePlanes420(source, out.get())) out.reset();
      break;
    case Conversion::kSwsSameFormat:
      // The samples keep their values; only the format code says full range.
      out = SwsConvert(source, width, height, PlainFormat(source.format), bt601, sourceRange, sourceRange);
      if (out) out->format = format;
      break;
    case Conversion::kNv12: {
      // The interleaved chroma is split at source size first, since ScalePlanes420 needs separate
      // U and V planes. If either step fails, out stays empty.
      std::shared_ptr<AVFrame> planar = NewI420(source.width, source.height);
      if (planar && libyuv::NV12ToI420(source.data[0], source.linesize[0], source.data[1], source.linesize[1],
                                       planar->data[0], planar->linesize[0], planar->data[1], planar->linesize[1],
                                       planar->data[2], planar->linesize[2], source.width, source.height) == 0) {
        out = NewVideoAVFrame(width, height, format, kFrameAlign);
        if (out && !ScalePlanes420(*planar, out.get())) out.reset();
      }
      break;
    }
    case Conversion::kRgb: {
      std::shared_ptr<AVFrame> planar;
      if (source.colorspace == AVCOL_SPC_BT709) {
        // This libyuv has no BT.709 conversion of RGB to I420: swscale makes it.
        planar = SwsConvert(source, source.width, source.height, AV_PIX_FMT_YUV420P,
                            sws_getCoefficients(SWS_CS_ITU709), 1, 0);
      } else {
        planar = NewI420(source.width, source.height);
        // libyuv names formats by the little-endian word, so RGBA bytes in memory are its ABGR and
        // BGRA bytes its ARGB. Swapping the two would exchange red and blue.
        const auto toI420 = source.format == AV_PIX_FMT_RGBA ? libyuv::ABGRToI420 : libyuv::ARGBToI420;
        if (planar && toI420(source.data[0], source.linesize[0], planar->data[0], planar->linesize[0],
                             planar->data[1], planar->linesize[1], planar->data[2], planar->linesize[2], source.width,
                             source.height) != 0) {
          planar.reset();
        }
      }
      if (planar) {
        out = NewVideoAVFrame(width, height, format, kFrameAlign);
        if (out && !ScalePlanes420(*planar, out.get())) out.reset();
      }
      break;
    }
    case Conversion::kAnyOther:
      // swscale reads the source layout directly and reduces it to 4:2:0, with the range kept as
      // it was; the J code is again only a label.
      out = SwsConvert(source, width, height, AV_PIX_FMT_YUV420P, bt601, sourceRange, sourceRange);
      if (out) out->format = AV_PIX_FMT_YUVJ420P;
      break;
  }
  if (!out) return nullptr;
  // Labelled as its full-range code says; the cache head keeps the real range.
  out->color_range = AVCOL_RANGE_JPEG;
  out->colorspace = static_cast<AVColorSpace>(*colorSpace);
  auto converted = std::make_shared<MediaSample>(out);
  // The new sample gets its own copy of the meta, so later changes to one do not show in the
  // other.
  if (sample->GetMeta()) converted->SetMeta(std::make_shared<MediaSampleMeta>(*sample->GetMeta()));
  return converted;
}

// Writes the head and then the payload to a temporary file, and renames it once both are complete,
// so a reader never finds a half-written file under the final name. width_ and height_ must still
// be those of the encoder that made the packet.
ErrorPtr CutscenesEncoder::WritePacketToFile(const std::shared_ptr<AVPacket>& packet, const uint8_t* extradata,
                                             int extradataSize, const std::string& file, bool isFullRange,
                                             int colorSpace) {
  if (file.empty()) return NewError(-57020006, kPreview2Domain, "cache filename empty");
  CutsceneCacheHead head;
  // The head has a fixed array of 1024 bytes for extradata; this bound protects the memcpy below.
  // Shorter extradata leaves the rest of the array zero.
  CHECK_OP(extradataSize , static_cast<int>(sizeof(head.extradata)), <=);
  head.width = width_;
  head.height = height_;
  head.isFullRange = isFullRange ? 1 : 0;
  // Counts head and payload: a 5000-byte packet gives 1049 + 5000 = 6049.
  head.fileLength = static_cast<int32_t>(sizeof(head)) + packet->size;
  if (extradata != nullptr && extradataSize > 0) std::memcpy(head.extradata, extradata, extradataSize);
  head.extradataSize = extradataSize;
  head.colorSpace = colorSpace;
  const std::string temp = file + ".temp";
  FILE* out = std::fopen(temp.c_str(), "wb");
  if (out == nullptr) {
    return NewError(-57020004, kPreview2Domain, "can't open file for writing: " + file + " " + std::strerror(errno));
  }
  // An empty packet skips the second fwrite, which would return 0 for a zero size and look like a
  // failure.
  const bool written = std::fwrite(&head, sizeof(head), 1, out) == 1 &&
                       (packet->size == 0 || std::fwrite(packet->data, packet->size, 1, out) == 1);
  // Closed even after a failed write, so the handle is not leaked. fclose also flushes buffered
  // bytes, so its failure counts as a failed write.
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed) {
    awl::RemovePath(temp, false);
    return NewError(-57020004, kPreview2Domain, "error write file: " + file);
  }
  if (std::rename(temp.c_str(), file.c_str()) != 0) {
    // Saved first, since removing the file may overwrite errno.
    const int code = errno;
    awl::RemovePath(temp, false);
    return NewError(-57020004, kPreview2Domain, "error rename file: " + file + " " + std::strerror(code));
  }
  return nullptr;
}

// Drains the encoder, writes what it still held and releases it. Every path past the first check
// resets encoder_, so a second call, such as the destructor's, does nothing. Without an encoder
// the result is null even if error_ is set.
ErrorPtr CutscenesEncoder::CloseEncoder() {
  if (!encoder_) return nullptr;
  LLOG(INFO) << "send eof";
  std::vector<std::shared_ptr<AVPacket>> packets;
  if (ErrorPtr flushed = encoder_->SendEOF(packets)) {
    LLOG(ERROR) << "failed SendEOF: " << *flushed;
    error_ = flushed;
    encoder_.reset();
    return error_;
  }
  // After an earlier error the drained packets are dropped and no more cache files are written.
  if (!error_) {
    const AVCodecContext* context = encoder_->GetCodecContext().get();
    for (const auto& pkt : packets) {
      LLOG(VERBOSE) << "output packet pts: " << pkt->pts;
      const Pending meta = pending_.front();
      pending_.pop_front();
      // Confirms that queue and encoder are still in step: a packet paired with the wrong entry
      // would land in another frame's file.
      CHECK_EQ(meta.pts , pkt->pts);
      if (ErrorPtr written = WritePacketToFile(pkt, context->extradata, context->extradata_size, meta.file,
                                               meta.isFullRange, meta.colorSpace)) {
        LLOG(ERROR) << "write cache file failed: " << *written;
        error_ = written;
        encoder_.reset();
        return error_;
      }
    }
  }
  encoder_.reset();
  return error_;
}

}  // namespace cvn

namespace cvn {

// INT64_MIN in the two pts fields means that no sample has come yet. The stream's parameters are
// passed on with its extradata and time base, so the packets can be stored without being encoded
// again. A constructor cannot return an error: a failed start stays in error_, and WriteSample and
// Close hand it out.
CutscenesAudioWriter::CutscenesAudioWriter(const std::string& url, const std::string& cachePath,
                                           const std::shared_ptr<AVStream>& audioStream)
    : firstPts_(INT64_MIN), lastPts_(INT64_MIN), url_(url), cachePath_(cachePath), audioStream_(audioStream) {
  const AVCodecParameters* par = audioStream_->codecpar;
  const std::string container = par->codec_id == AV_CODEC_ID_PCM_S16LE ? "mov" : "mp4";
  writer_ = std::make_shared<MediaAssetWriter>(cachePath_ + ".temp", container, InputSettings{});
  InputSettings settings;
  settings[InputSettingKey::kCodecID] = par->codec_id;
  settings[InputSettingKey::kAudioSampleFormat] = static_cast<AVSampleFormat>(par->format);
  settings[InputSettingKey::kAudioSampleRate] = par->sample_rate;
  // The mask is valid only for the native channel order; otherwise 0 is passed and the channel
  // count alone describes the layout.
  settings[InputSettingKey::kAudioChannelLayout] =
      par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? par->ch_layout.u.mask : uint64_t{0};
  settings[InputSettingKey::kAudioChannels] = par->ch_layout.nb_channels;
  settings[InputSettingKey::kTimebase] = audioStream_->time_base;
  settings[InputSettingKey::kExtradata] = Extradata(par->extradata, par->extradata_size);
  input_ = std::make_shared<MediaAssetWriterInput>(settings);
  writer_->AddInput(input_);
  if (ErrorPtr failed = writer_->StartWriting()) {
    LLOG(ERROR) << "StartWriting failed. " << *failed;
    error_ = failed;
    return;
  }
  // Tells Close that there is a file to finish; it stays false after a failed start.
  started_ = true;
}

// Nothing is finished or renamed here: the cache gets its final name only through Close.
CutscenesAudioWriter::~CutscenesAudioWriter() = default;

// The sample must be present and carry a packet. The first and last pts follow the order of the
// calls, not the smallest and largest time, and serve the log line in Dump.
ErrorPtr CutscenesAudioWriter::WriteSample(const std::shared_ptr<MediaSample>& sample) {
  if (error_) return error_;
  CHECK(sample != nullptr);
  const std::shared_ptr<AVPacket>& packet = sample->GetPacket();
  if (firstPts_ == INT64_MIN) firstPts_ = packet->pts;
  lastPts_ = packet->pts;
  if (ErrorPtr failed = input_->AppendSample(sample)) {
    LLOG(ERROR) << "WriteSample failed. " << *failed;
    return error_ = failed;
  }
  return nullptr;
}

ErrorPtr CutscenesAudioWriter::Close() {
  if (!started_) return error_;
  // Cleared first, so a second Close just returns the kept result and does not finish or rename
  // again.
  started_ = false;
  const std::string temp = cachePath_ + ".temp";
  // Runs even after a failed WriteSample, so that the writer is ended before its file is removed.
  // The earlier error is kept over one raised here.
  if (ErrorPtr failed = writer_->FinishWriting()) {
    LLOG(ERROR) << "FinishWriting failed. " << *failed;
    if (!error_) error_ = failed;
  }
  // A file that a packet or its ending never reached leaves no cache: under
  // its name it would be read back as the scene's whole audio.
  if (error_) {
    std::remove(temp.c_str());
    return error_;
  }
  if (std::rename(temp.c_str(), cachePath_.c_str()) != 0) {
    // Saved before logging, which may change errno.
    const int code = errno;
    LLOG(ERROR) << "rename temp audio cache file failed, ret: " << code << " filepath:" << cachePath_;
    error_ = NewError(-57020004, kPreview2Domain, "rename audio cache file: " + cachePath_);
  }
  return error_;
}

void CutscenesAudioWriter::Dump() {
  if (firstPts_ == INT64_MIN || lastPts_ == INT64_MIN) {
    LLOG(INFO) << "no sample written";
    return;
  }
  // Pts times time base gives seconds, and times 1000 milliseconds: with a base of 1/48000, a pts
  // of 96000 is logged as 2000 ms.
  const AVRational base = audioStream_->time_base;
  LLOG(INFO) << std::fixed << "make audio disk cache for url: " << url_ << ", path:" << cachePath_
             << ", start time: " << firstPts_ * av_q2d(base) * 1000.0
             << " ms, end sample time: " << lastPts_ * av_q2d(base) * 1000.0;
}

}  // namespace cvn
