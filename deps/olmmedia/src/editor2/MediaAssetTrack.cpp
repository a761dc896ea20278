/*
 * Copies what an asset needs from an AVStream into a track that keeps no pointer to the stream.
 * The constructor takes the plain parameters first, then the metadata, because rotation, cycle and
 * spatial audio are read from its tags. Side data supplies rotation, spherical and stereo
 * information, and the stream index supplies video key-frame times and a GOP estimate.
 */
#include "editor2/MediaAssetTrack.h"

#include <cmath>
#include <stdexcept>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/mov_stream_times.h"
#include "editor2/MediaSampleTime.h"
#include "llog/llog.h"

namespace cvn {

namespace {

// The display matrix turns the picture clockwise by the negated angle.
bool DisplayRotation(AVStream* stream, double* degrees) {
  size_t size = 0;
  const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  // The matrix is nine 32-bit integers, and anything shorter would be read past its end.
  if (!matrix || size < 9 * sizeof(int32_t)) return false;
  const double angle = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
  if (std::isnan(angle)) return false;
  // An angle of 90 becomes -90 and then 270, which keeps the result within 0 to 360.
  double value = std::fmod(-angle, 360.0);
  if (value < 0) value += 360.0;
  // -0 and rounding just below a full turn read as 0.
  if (value >= 360.0 - 1e-9 || value == 0.0) value = 0.0;
  *degrees = value;
  return true;
}

template <typename Convert>
bool TryConvert(const std::string& text, Convert convert) {
  // std::stod throws on text that is no number or is out of range; here that becomes a plain
  // false.
  try {
    convert(text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

MediaAssetTrack::MediaAssetTrack(AVStream* stream) {
  const AVCodecParameters* par = stream->codecpar;
  mediaType = par->codec_type;
  streamIndex = stream->index;
  width = par->width;
  height = par->height;
  timeBase = stream->time_base;
  // An unknown duration counts as 0, so that it is never converted to milliseconds as if it were a
  // real time.
  duration = stream->duration == AV_NOPTS_VALUE ? 0 : stream->duration;
  codecId = par->codec_id;
  frameRate = stream->avg_frame_rate;
  realFrameRate = stream->r_frame_rate;
  if (par->extradata && par->extradata_size > 0) {
    extradata.assign(par->extradata, par->extradata + par->extradata_size);
  }
  format = par->format;
  sampleRate = par->sample_rate;
  channels = par->ch_layout.nb_channels;
  // The mask shares a union with other data and is only meaningful in native channel order.
  channelLayout = par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? par->ch_layout.u.mask : 0;
  bitsPerCodedSample = par->bits_per_coded_sample;
  // A deep copy with its own deleter, so the parameters outlive the demuxer's stream.
  codecParameters.reset(avcodec_parameters_alloc(),
                        [](AVCodecParameters* p) { avcodec_parameters_free(&p); });
  avcodec_parameters_copy(codecParameters.get(), par);
  frameCount = stream->nb_frames;
  colorRange = par->color_range;
  colorSpace = par->color_space;
  colorPrimaries = par->color_primaries;
  colorTransfer = par->color_trc;
  bitRate = par->bit_rate;
  profile = par->profile;
  level = par->level;
  const int64_t first = AVStreamFirstDts(stream);
  firstDts = first == AV_NOPTS_VALUE ? 0 : first;
  startTime = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;

  const AVDictionaryEntry* entry = nullptr;
  // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, which makes this a walk over the
  // whole dictionary.
  while ((entry = av_dict_get(stream->metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
    metadata[entry->key] = entry->value;
  }

  // The display matrix wins; the "rotate" tag is only read without a usable one, and text that
  // doesn't parse gives 0.
  if (!DisplayRotation(stream, &rotate)) {
    if (auto it = metadata.find("rotate"); it != metadata.end()) {
      if (!TryConvert(it->second, [&](const std::string& t) { rotate = std::stod(t); })) rotate = 0.0;
    }
  }

  size_t size = 0;
  // Only the leading enum of the structure is read, which is why four bytes are enough.
  if (const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_SPHERICAL, &size);
      data && size >= sizeof(int32_t)) {
    hasSphericalMapping = true;
    sphericalProjection = reinterpret_cast<const AVSphericalMapping*>(data)->projection;
  }
  if (const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_STEREO3D, &size);
      data && size >= sizeof(int32_t)) {
    hasStereo3d = true;
    stereo3dType = reinterpret_cast<const AVStereo3D*>(data)->type;
  }

  if (mediaType == AVMEDIA_TYPE_VIDEO) {
    const int count = AVStreamIndexEntriesCount(stream);
    const bool composition = codecId == AV_CODEC_ID_H264 || codecId == AV_CODEC_ID_HEVC;
    for (int i = 0; i < count; ++i) {
      const AVIndexEntry* index = AVStreamIndexEntry(stream, i);
      if (!(index->flags & AVINDEX_KEYFRAME)) continue;
      int64_t ts = index->timestamp;
      if (composition) {
        int64_t pts = ts;
        int found = 0;
        // With frame reordering a key frame's pts can differ from the dts in the index; if the
        // conversion fails, the index time is kept.
        if (av_mov_stream_dts_to_pts(stream, ts, &pts, &found) == 0) ts = pts;
        keyframePtsFromCompositionOffsets = found != 0;
      }
      keyframePts.push_back(ts);
    }
    // Averages the first four gaps: key frames at 0, 2000, 4000, 6000 and 8000 in 1/1000 give 8000
    // * 0.25 = 2000 ms.
    if (keyframePts.size() >= 6) {
      gopDurationMs = TimestampToMs(keyframePts[4] - keyframePts[0], timeBase) * 0.25;
    }
    if (auto it = metadata.find("cycle"); it != metadata.end()) {
      try {
        cycle = std::stoi(it->second, nullptr, 10);
      } catch (const std::exception& e) {
        // The failed conversion assigned nothing, so cycle keeps its default of 0.
        LLOG(ERROR) << "convert fresh count to int type failed, " << e.what();
      }
    }
  }
  if (mediaType == AVMEDIA_TYPE_AUDIO) {
    if (auto it = metadata.find("spatial_audio"); it != metadata.end()) {
      double value = 0.0;
      // The order matters: the tag is parsed only with at least four channels, and value is
      // compared only once parsing has set it.
      spatialAudio = channels >= 4 &&
                     TryConvert(it->second, [&](const std::string& t) { value = std::stod(t); }) &&
                     value > 0;
    }
  }
}

}  // namespace cvn
