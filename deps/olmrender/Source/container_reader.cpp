/*
 * Opens a media file through FFmpeg, describes its streams and hands out its packets. Open() has
 * to succeed first: it turns each stream into a MediaTrack, copies the container's tags and bit
 * rate, and keeps the format context from which ReadPacket() reads on. Tracks() answers from the
 * list Open() filled and does not touch the file. The reader owns the context and closes it in its
 * destructor.
 */
#include "Source/container_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include <cmath>
#include <cstdlib>

namespace olmrender {
namespace {

int MediaTypeOf(AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO: return 0;
    case AVMEDIA_TYPE_AUDIO: return 1;
    case AVMEDIA_TYPE_SUBTITLE: return 3;
    case AVMEDIA_TYPE_DATA: return 2;
    default: return -1;
  }
}

std::shared_ptr<MediaTrack> TrackOf(const AVStream* stream) {
  auto t = std::make_shared<MediaTrack>();
  const AVCodecParameters* par = stream->codecpar;
  t->mediaType = MediaTypeOf(par->codec_type);
  t->streamIndex = stream->index;
  t->width = par->width;
  t->height = par->height;
  t->timeBaseNum = stream->time_base.num;
  t->timeBaseDen = stream->time_base.den;
  // FFmpeg marks an unknown duration with a huge negative number; it becomes 0 here, so 0 means
  // unknown as well as empty.
  t->duration = stream->duration == AV_NOPTS_VALUE ? 0 : stream->duration;
  t->codecId = par->codec_id;
  t->avgFrameRateNum = stream->avg_frame_rate.num;
  t->avgFrameRateDen = stream->avg_frame_rate.den;
  t->baseFrameRateNum = stream->r_frame_rate.num;
  t->baseFrameRateDen = stream->r_frame_rate.den;
  t->bitRate = par->bit_rate;
  t->channels = par->ch_layout.nb_channels;
  t->sampleRate = par->sample_rate;
  // The mask describes the whole layout only in native order; any other order gives 0.
  t->channelLayout = par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? par->ch_layout.u.mask : 0;
  if (const AVDictionaryEntry* rotate = av_dict_get(stream->metadata, "rotate", nullptr, 0)) {
    t->rotate = std::atof(rotate->value);
  }
  size_t size = 0;
  // A nonzero rotate tag wins over the display matrix.
  if (const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
      data && size >= 9 * sizeof(int32_t) && t->rotate == 0.0) {
    // FFmpeg's angle is counterclockwise, and NaN for a degenerate matrix. Negated and wrapped it
    // is clockwise and not negative: 90 becomes -90, then 270.
    const double angle = -av_display_rotation_get(reinterpret_cast<const int32_t*>(data));
    if (std::isfinite(angle)) t->rotate = angle < 0 ? angle + 360.0 : angle;
  }
  if (const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_SPHERICAL, &size);
      data && size >= sizeof(AVSphericalMapping)) {
    t->hasProjection = true;
    switch (reinterpret_cast<const AVSphericalMapping*>(data)->projection) {
      case AV_SPHERICAL_EQUIRECTANGULAR: t->projection = 0; break;
      case AV_SPHERICAL_CUBEMAP: t->projection = 1; break;
      case AV_SPHERICAL_EQUIRECTANGULAR_TILE: t->projection = 2; break;
      default: t->projection = -1; break;
    }
  }
  if (const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_STEREO3D, &size);
      data && size >= sizeof(AVStereo3D)) {
    t->hasStereo = true;
    switch (reinterpret_cast<const AVStereo3D*>(data)->type) {
      case AV_STEREO3D_2D: t->stereo = 0; break;
      case AV_STEREO3D_SIDEBYSIDE: t->stereo = 1; break;
      case AV_STEREO3D_TOPBOTTOM: t->stereo = 2; break;
      default: t->stereo = -1; break;
    }
  }
  t->spatialAudio = t->mediaType == 1 && par->ch_layout.order == AV_CHANNEL_ORDER_AMBISONIC;
  return t;
}

}  // namespace

ContainerReader::~ContainerReader() {
  if (context_) avformat_close_input(&context_);
}

int ContainerReader::Open(const std::string& url, int64_t networkId) {
  AVDictionary* options = nullptr;
  // The lowest 32-bit integer stands for "no network"; the option is then not passed at all.
  if (networkId != -2147483648LL) av_dict_set_int(&options, "network_id", networkId, 0);
  int result = avformat_open_input(&context_, url.c_str(), nullptr, &options);
  // Opening leaves the options it did not use in the dictionary, so it is freed on success and
  // failure alike.
  av_dict_free(&options);
  if (result < 0) {
    context_ = nullptr;
    return result;
  }
  result = avformat_find_stream_info(context_, nullptr);
  // The context stays open on this path and is closed by the destructor.
  if (result < 0) return result;
  for (unsigned i = 0; i < context_->nb_streams; ++i) tracks_.push_back(TrackOf(context_->streams[i]));
  const AVDictionaryEntry* tag = nullptr;
  // The empty key with AV_DICT_IGNORE_SUFFIX matches every entry in turn; where a key repeats, the
  // last value stays.
  while ((tag = av_dict_get(context_->metadata, "", tag, AV_DICT_IGNORE_SUFFIX))) {
    metadata_[tag->key] = tag->value;
  }
  bitRate_ = context_->bit_rate;
  return 0;
}

std::vector<std::shared_ptr<MediaTrack>> ContainerReader::Tracks(int mediaType) const {
  std::vector<std::shared_ptr<MediaTrack>> out;
  for (const auto& t : tracks_) {
    if (t->mediaType == mediaType) out.push_back(t);
  }
  return out;
}

bool ContainerReader::ReadPacket(int& streamIndex, std::vector<uint8_t>& payload) {
  if (!context_) return false;
  AVPacket* packet = av_packet_alloc();
  if (!packet) return false;
  const bool ok = av_read_frame(context_, packet) >= 0;
  if (ok) {
    streamIndex = packet->stream_index;
    // Copied, because the packet's own buffer is released below. When the read fails, both outputs
    // keep their former values.
    payload.assign(packet->data, packet->data + packet->size);
  }
  av_packet_free(&packet);
  return ok;
}

std::string CodecName(int codecId) {
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(static_cast<AVCodecID>(codecId));
  return descriptor ? descriptor->name : "";
}

}  // namespace olmrender
