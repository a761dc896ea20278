/*
 * Passes packets that are already encoded to the muxer without decoding them. As no encoder
 * describes the stream, Init builds its codec parameters from the settings, one key at a time.
 * AppendSample then works on its own packet reference, gives it the stream's index and writes it
 * in timeBase_ units. When forceLevelIdc50_ is set for an H.264 stream, the level is changed in
 * two places: once in the extradata during Init, and again in the key packets as they pass.
 */
#include "editor2/writer/MediaAssetWriterInput.h"

#include "av_toolbox/codec_util.h"
#include "av_toolbox/extradata_util.h"
#include "av_toolbox/packet_util.h"
#include "llog/llog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

namespace cvn {

MediaAssetWriterInput::MediaAssetWriterInput(const InputSettings& settings)
    : AbstractMediaAssetWriterInput(settings, "MediaAssetWriterInput") {}

MediaAssetWriterInput::~MediaAssetWriterInput() = default;

// Valid only after Init has created the stream and applied kCodecID, which sets both fields tested
// here.
bool MediaAssetWriterInput::IsH264Video() const {
  return stream_->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && stream_->codecpar->codec_id == AV_CODEC_ID_H264;
}

ErrorPtr MediaAssetWriterInput::Init(std::shared_ptr<Muxer> muxer) {
  muxer_ = std::move(muxer);
  stream_ = muxer_->NewStream();
  forceLevelIdc50_ = SettingOr(inputSettings_, InputSettingKey::kForceLevelIdc50, false);
  // All settings must be in before the checks below, which read the codec type, the codec id and
  // the extradata.
  for (const auto& [key, value] : inputSettings_) ParseSetting(key, value);
  if (stream_->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
    ApplyPanoramaMetadata();
    if (forceLevelIdc50_ && IsH264Video()) {
      LLOG(INFO) << "force change level idc to compatible iphone album";
      // Extradata without an SPS makes Init fail, since the level cannot be changed there.
      if (!ForceChangeLevelIDCTo50(stream_->codecpar->extradata, stream_->codecpar->extradata_size, true)) {
        return NewError(-57012201, kMediaAssetWriterDomain, "extradata not found sps");
      }
    }
  }
  DecideFragmentSize();
  return nullptr;
}

void MediaAssetWriterInput::ParseSetting(InputSettingKey key, const any& value) {
  if (ParseStreamSetting(key, value)) return;
  AVCodecParameters* par = stream_->codecpar;
  switch (key) {
    case InputSettingKey::kCodecID: {
      par->codec_id = any_cast<AVCodecID>(value);
      // The stream type is derived from the codec id: AV_CODEC_ID_H264, for instance, gives
      // AVMEDIA_TYPE_VIDEO.
      const AVCodecDescriptor* descriptor = avcodec_descriptor_get(par->codec_id);
      if (descriptor == nullptr) {
        // With an unknown type the stream counts as non-video later on: it gets no panorama
        // metadata, no level change and no fragment cuts.
        par->codec_type = AVMEDIA_TYPE_UNKNOWN;
        LLOG(WARNING) << "WriterInput set codec: no descriptor for codec id " << par->codec_id;
        break;
      }
      par->codec_type = descriptor->type;
      LLOG(VERBOSE) << "WriterInput set codec:" << descriptor->name;
      break;
    }
    case InputSettingKey::kCodecTag:
      par->codec_tag = any_cast<unsigned int>(value);
      break;
    case InputSettingKey::kExtradata: {
      const auto& extradata = any_cast<Extradata>(value);
      ReplaceExtradata(&par->extradata, &par->extradata_size, extradata.data(), extradata.size());
      CHECK(stream_->codecpar->extradata != nullptr) << "av_mallocz extradata failed.";
      LLOG(VERBOSE) << "WriterInput set extradata.";
      break;
    }
    case InputSettingKey::kOutStreamTimebase:
      stream_->time_base = any_cast<AVRational>(value);
      LLOG(VERBOSE) << "WriterInput set output timebase:" << stream_->time_base.num << "/"
                    << stream_->time_base.den;
      break;
    case InputSettingKey::kVideoPixelFormat: {
      const auto format = any_cast<AVPixelFormat>(value);
      const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
      CHECK(descriptor != nullptr);
      // FFmpeg keeps pixel and sample formats in this same field; the codec type tells which one
      // it is.
      par->format = format;
      LLOG(VERBOSE) << "WriterInput set pixel format:" << descriptor->name;
      break;
    }
    case InputSettingKey::kVideoWidth:
      par->width = any_cast<int>(value);
      LLOG(VERBOSE) << "WriterInput set width:" << par->width;
      break;
    case InputSettingKey::kVideoHeight:
      par->height = any_cast<int>(value);
      LLOG(VERBOSE) << "WriterInput set height:" << par->height;
      break;
    case InputSettingKey::kAudioSampleFormat: {
      par->format = any_cast<AVSampleFormat>(value);
      const char* name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(par->format));
      LLOG(VERBOSE) << "WriterInput set sample format:" << (name != nullptr ? name : "null");
      break;
    }
    case InputSettingKey::kAudioSampleRate:
      par->sample_rate = any_cast<int>(value);
      LLOG(VERBOSE) << "WriterInput set samplerate:" << par->sample_rate;
      break;
    case InputSettingKey::kAudioChannelLayout:
      // Releases what the old layout may own before it is overwritten. The mask then sets both the
      // channel order and the count: 0x3, front left and front right, gives two channels.
      av_channel_layout_uninit(&par->ch_layout);
      av_channel_layout_from_mask(&par->ch_layout, any_cast<uint64_t>(value));
      break;
    // Works in either order with kAudioChannelLayout. After a stereo mask, a count of 2 leaves the
    // layout alone, while 6 replaces it with the six-channel default. On a new stream the count is
    // 0, so the default is taken.
    case InputSettingKey::kAudioChannels: {
      const int channels = any_cast<int>(value);
      // A layout of another channel count gives way to the count's default.
      if (par->ch_layout.nb_channels != channels) {
        av_channel_layout_uninit(&par->ch_layout);
        av_channel_layout_default(&par->ch_layout, channels);
      }
      LLOG(VERBOSE) << "WriterInput set audio channels:" << channels;
      break;
    }
    default:
      LLOG(WARNING) << "WriteInput ignore unsupported setting: " << key;
      break;
  }
}

ErrorPtr MediaAssetWriterInput::AppendSample(const std::shared_ptr<MediaSample>& sample) {
  if (ErrorPtr error = CutFragmentIfDue()) return error;
  std::shared_ptr<AVPacket> packet = CloneOLMPacket(sample->GetPacket());
  // Only key packets are searched, as in-band parameter sets normally travel with key frames.
  if (forceLevelIdc50_ && IsH264Video() && (packet->flags & AV_PKT_FLAG_KEY) != 0) {
    // The sample's buffer may be shared with other packets: only a private copy is changed.
    const int ret = av_packet_make_writable(packet.get());
    if (ret < 0) return NewAVError(ret, "MediaAssetWriterInput write packet");
    // The result is not checked, unlike in Init: a key packet need not carry an SPS, because the
    // extradata can hold it.
    ForceChangeLevelIDCTo50(packet->data, packet->size, false);
  }
  // Set on the clone, so the sample's own packet keeps its index.
  packet->stream_index = stream_->index;
  const int ret = muxer_->WritePacket(packet, timeBase_);
  if (ret != 0) return NewAVError(ret, "MediaAssetWriterInput write packet");
  return nullptr;
}

// Nothing is held back: AppendSample hands each packet to the muxer before it returns.
ErrorPtr MediaAssetWriterInput::Finish() { return nullptr; }

}  // namespace cvn
