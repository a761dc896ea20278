/*
 * Looks up key frames in a demuxer's stream index. The search moves to the first indexed video
 * stream when there is one and otherwise stays on the stream asked about.
 */
#include "editor2/IndexSearch.h"

#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/stream_util.h"

namespace cvn {

AVStream* FirstIndexedVideoStream(Demuxer& demuxer) {
  for (unsigned i = 0; i < demuxer.GetStreamCount(); ++i) {
    AVStream* stream = demuxer.GetStream(i);
    if (stream && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        AVStreamIndexEntriesCount(stream) > 0) {
      return stream;
    }
  }
  return nullptr;
}

IdxTimestamp FindKeyframeEntryBackward(Demuxer& demuxer, int streamIndex, int64_t ts) {
  const IdxTimestamp none(-1, AV_NOPTS_VALUE);
  if (streamIndex < 0 || streamIndex >= static_cast<int>(demuxer.GetStreamCount())) return none;
  AVStream* asked = demuxer.GetStream(streamIndex);
  // The asked stream needs an index of its own, even when the search then runs on the video
  // stream.
  if (AVStreamIndexEntriesCount(asked) <= 0) return none;
  AVStream* search = FirstIndexedVideoStream(demuxer);
  if (search && search != asked) {
    // Index entries are in their own stream's ticks: 48000 at 1/48000 becomes 90000 at 1/90000.
    ts = av_rescale_q(ts, asked->time_base, search->time_base);
  } else {
    search = asked;
  }
  const int count = AVStreamIndexEntriesCount(search);
  const int k = AVIndexSearchTimestamp(AVStreamIndexEntry(search, 0), count, ts, AVSEEK_FLAG_BACKWARD);
  if (k < 0 || k >= count) return none;
  return IdxTimestamp(search->index, AVStreamIndexEntry(search, k)->timestamp);
}

}  // namespace cvn
