/*
 * Joins the pictures of one file with the first audio stream of another by copying packets,
 * without decoding them. Both files are read twice: the first pass collects the sorted picture
 * times from which FrameTimeMap is built, the second merges the packets in decode order into the
 * muxer. Only the video times are rewritten, from the stabilised file's time base to the source's;
 * audio times pass through in their own base. A failing step fills error and returns false.
 */
#include "vstab_fisheye/source_sound_remux.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include "av_toolbox/muxer.h"

namespace vstab_fisheye {

namespace {

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct Input {
  AVFormatContext* context = nullptr;
  // Closing a null context does nothing, so an Input that was never opened, or whose opening
  // failed, can be destroyed as well.
  ~Input() { avformat_close_input(&context); }

  bool Open(const std::string& path, std::string& error) {
    // A failed open frees the context and sets it to null, so the second call is reached only with
    // a valid one.
    int code = avformat_open_input(&context, path.c_str(), nullptr, nullptr);
    if (code >= 0) code = avformat_find_stream_info(context, nullptr);
    if (code < 0) error = "cannot read " + path + ": " + ErrorText(code);
    return code >= 0;
  }
  // The first stream of the type, as the frame reader takes it.
  int Stream(AVMediaType type) const {
    for (unsigned i = 0; i < context->nb_streams; ++i) {
      if (context->streams[i]->codecpar->codec_type == type) return static_cast<int>(i);
    }
    return -1;
  }
};

struct Packet {
  // The packet is shared because WritePacket() takes the owner. The raw pointer below it is
  // initialised from owner, so the two members must stay in this order.
  std::shared_ptr<AVPacket> owner{av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); }};
  AVPacket* packet = owner.get();
};

int64_t TimeOf(const AVPacket* packet) { return packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts; }

// The presentation times of one stream's packets, in increasing order.
bool PresentationTimes(const std::string& path, bool video, std::vector<int64_t>& times, std::string& error) {
  Input input;
  if (!input.Open(path, error)) return false;
  const int stream = input.Stream(video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO);
  // A file without such a stream is no error: the list stays empty and FrameTimeMap falls back to
  // the ratio of the time bases.
  if (stream < 0) return true;
  Packet p;
  while (av_read_frame(input.context, p.packet) >= 0) {
    if (p.packet->stream_index == stream && TimeOf(p.packet) != AV_NOPTS_VALUE) times.push_back(TimeOf(p.packet));
    av_packet_unref(p.packet);
  }
  // Packets come in decode order, so with B-frames the times may read 0, 3, 1, 2. Sorting makes
  // the k-th entry the k-th picture shown.
  std::sort(times.begin(), times.end());
  return true;
}

// Times of the stabilised pictures (their own time base) to the source
// frames' times (the source's time base): exact at every picture, linear
// between pictures and beyond the ends.
class FrameTimeMap {
 public:
  FrameTimeMap(std::vector<int64_t> pictures, std::vector<int64_t> frames, double unitRatio)
      : pictures_(std::move(pictures)), frames_(std::move(frames)) {
    // Pictures and frames are paired by position, so whatever the longer list has beyond the
    // shorter one is dropped.
    const size_t n = std::min(pictures_.size(), frames_.size());
    pictures_.resize(n);
    frames_.resize(n);
    // The average slope serves times outside the list. Pictures 0, 512, 1024 against frames 36000,
    // 39000, 42000 give 6000 / 1024 = 5.859375. One picture, or pictures that all share one time,
    // give no slope, and the ratio of the time bases is used.
    slope_ = n > 1 && pictures_[n - 1] > pictures_[0] ? static_cast<double>(frames_[n - 1] - frames_[0]) /
                                                            static_cast<double>(pictures_[n - 1] - pictures_[0])
                                                      : unitRatio;
    unit_ = unitRatio;
  }

  int64_t operator()(int64_t time) const {
    // The missing-time marker is an ordinary integer to the arithmetic below and would come out as
    // a real time.
    if (time == AV_NOPTS_VALUE) return time;
    if (pictures_.empty()) return std::llround(time * unit_);
    const auto after = std::upper_bound(pictures_.begin(), pictures_.end(), time);
    // Decode times can lie before the first picture. With the example of the constructor, -512
    // maps to 36000 - 3000 = 33000, and 1536, past the end, maps to 45000.
    if (after == pictures_.begin()) return frames_.front() + std::llround((time - pictures_.front()) * slope_);
    if (after == pictures_.end()) return frames_.back() + std::llround((time - pictures_.back()) * slope_);
    // upper_bound gives the first picture strictly later than time, so the divisor below is above
    // zero even when times repeat. In the same example 768 lies between 512 and 1024 and maps to
    // 39000 + 1500 = 40500.
    const size_t i = static_cast<size_t>(after - pictures_.begin()) - 1;
    const double within = static_cast<double>(frames_[i + 1] - frames_[i]) / (pictures_[i + 1] - pictures_[i]);
    return frames_[i] + std::llround((time - pictures_[i]) * within);
  }

 private:
  std::vector<int64_t> pictures_;
  std::vector<int64_t> frames_;
  double slope_ = 1;
  double unit_ = 1;
};

}  // namespace

bool CombineWithSourceSound(const std::string& videoOnly, const std::string& source, const std::string& output,
                            std::string& error) {
  std::vector<int64_t> pictureTimes, frameTimes;
  if (!PresentationTimes(videoOnly, true, pictureTimes, error) || !PresentationTimes(source, true, frameTimes, error)) {
    return false;
  }
  Input pictures, sound;
  // The files are opened again because the first pass has read its own contexts to the end.
  if (!pictures.Open(videoOnly, error) || !sound.Open(source, error)) return false;
  const int pictureStream = pictures.Stream(AVMEDIA_TYPE_VIDEO);
  if (pictureStream < 0) {
    error = "no pictures in " + videoOnly;
    return false;
  }
  const int soundStream = sound.Stream(AVMEDIA_TYPE_AUDIO);
  const int sourceVideo = sound.Stream(AVMEDIA_TYPE_VIDEO);
  const AVStream* pictureIn = pictures.context->streams[pictureStream];
  // The pictures keep the source video's time base when it has one.
  const AVRational videoBase = sourceVideo >= 0 ? sound.context->streams[sourceVideo]->time_base : pictureIn->time_base;
  // The ratio says how many source ticks one picture tick lasts: a base of 1/15360 against 1/90000
  // gives 5.859375.
  const FrameTimeMap toSource(std::move(pictureTimes), std::move(frameTimes),
                              av_q2d(pictureIn->time_base) / av_q2d(videoBase));

  // Written through the program's muxer, as every MP4 the program writes:
  // its movie time scale and its boxes are those of the other files.
  AVFormatContext* context = nullptr;
  int code = avformat_alloc_output_context2(&context, nullptr, "mp4", output.c_str());
  if (code < 0) {
    error = "cannot make " + output + ": " + ErrorText(code);
    return false;
  }
  // The shared pointer frees the context on every return from here on.
  cvn::Muxer out(std::shared_ptr<AVFormatContext>(context, [](AVFormatContext* c) { avformat_free_context(c); }));
  const std::shared_ptr<AVStream> videoOut = cvn::NewCopyStream(out, pictureIn->codecpar, videoBase);
  std::shared_ptr<AVStream> audioOut;
  const AVStream* audioIn = soundStream >= 0 ? sound.context->streams[soundStream] : nullptr;
  if (audioIn) audioOut = cvn::NewCopyStream(out, audioIn->codecpar, audioIn->time_base);
  // A source without sound is accepted, and the output then holds the pictures alone. Sound that
  // is there but gets no output stream is a failure.
  if (!videoOut || (audioIn && !audioOut)) {
    error = "cannot add the streams of " + output;
    return false;
  }
  if ((code = out.Open(nullptr)) < 0) {
    error = "cannot write " + output + ": " + ErrorText(code);
    return false;
  }

  // Each source's next packet; the one that decodes first is written next.
  struct Source {
    AVFormatContext* context;
    int stream;
    Packet next;
    bool pending = false;
    void Read() {
      pending = false;
      // Stream -1 stands for a source with nothing to give. Its pending flag stays false and the
      // merge loop runs on the other source alone.
      if (stream < 0) return;
      while (av_read_frame(context, next.packet) >= 0) {
        if (next.packet->stream_index == stream) {
          pending = true;
          return;
        }
        av_packet_unref(next.packet);
      }
    }
  } video{pictures.context, pictureStream}, audio{sound.context, audioOut ? soundStream : -1};
  video.Read();
  audio.Read();
  // The muxer moves the times on to the output streams' time bases.
  const auto mapVideo = [&](AVPacket* p) {
    const int64_t pts = toSource(p->pts), dts = toSource(p->dts);
    // The duration is the distance between the mapped start and the mapped end, so it follows
    // uneven frame timing. It needs the old pts and therefore comes before the assignment below.
    if (p->duration > 0 && p->pts != AV_NOPTS_VALUE) p->duration = toSource(p->pts + p->duration) - pts;
    p->pts = pts;
    p->dts = dts;
    p->stream_index = videoOut->index;
  };
  const auto mapAudio = [&](AVPacket* p) { p->stream_index = audioOut->index; };
  // A picture can wait through several rounds while audio is written. Mapping it again in each
  // round would move its time every time, so the flag is cleared only after the picture has been
  // written.
  bool mapped = false;  // video.next holds the source's times already
  while (video.pending || audio.pending) {
    if (video.pending && !mapped) {
      mapVideo(video.next.packet);
      mapped = true;
    }
    bool takeAudio = audio.pending;
    if (audio.pending && video.pending) {
      const AVPacket* a = audio.next.packet;
      const AVPacket* v = video.next.packet;
      // Each side is compared in its own time base, the video in the source's because it has been
      // mapped by now. On a tie the audio goes first.
      takeAudio = av_compare_ts(a->dts != AV_NOPTS_VALUE ? a->dts : a->pts, audioIn->time_base,
                                v->dts != AV_NOPTS_VALUE ? v->dts : v->pts, videoBase) <= 0;
    }
    Source& from = takeAudio ? audio : video;
    if (takeAudio) mapAudio(audio.next.packet);
    // The byte position belongs to the input file; -1 marks it as unknown for the output.
    from.next.packet->pos = -1;
    if ((code = out.WritePacket(from.next.owner, takeAudio ? audioIn->time_base : videoBase)) < 0) {
      error = "cannot write a packet of " + output + ": " + ErrorText(code);
      return false;
    }
    if (!takeAudio) mapped = false;
    from.Read();
  }
  // An MP4 gets its index when it is finished, so an error at this point leaves the file unusable
  // and counts as a failure.
  if ((code = out.Close()) < 0) {
    error = "cannot finish " + output + ": " + ErrorText(code);
    return false;
  }
  return true;
}

}  // namespace vstab_fisheye
