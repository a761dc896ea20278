// Writes encoded packets into one container through FFmpeg, with the
// cameras' 360-degree and spatial-audio metadata and timed-metadata tracks.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "av_toolbox/io_source.h"
#include "av_toolbox/mov_writer_edit.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace cvn {

class MovEditOutput;

// The options of an output the muxer opens itself: "network_id" always,
// "rtmp_tcp_timeout" when above 0, and for a network url time-outs of its
// reads and writes ("rw_timeout", and "timeout" but for RTMP, whose
// "timeout" is a listening time).
std::map<std::string, std::string> MuxerOpenOptions(const std::string& url, int64_t networkId,
                                                    int32_t rtmpTcpTimeout);

class Muxer {
 public:
  explicit Muxer(std::shared_ptr<AVFormatContext> context);
  ~Muxer();
  Muxer(const Muxer&) = delete;
  Muxer& operator=(const Muxer&) = delete;

  std::shared_ptr<AVStream> NewStream();
  std::shared_ptr<AVStream> GetStream(unsigned index);
  std::shared_ptr<AVStream> GetStreamByType(AVMediaType type);
  void set_network_id(int64_t id);
  void set_rtmp_tcp_timeout(int32_t microseconds) { rtmp_tcp_timeout_ = microseconds; }
  void set_apple_layout();
  int set_metadata(const std::string& key, const std::string& value);
  void set_panorama_video_metadata(const std::shared_ptr<AVStream>& stream,
                                   const std::string& spherical, const std::string& stereo);
  int set_spatial_audio(const std::shared_ptr<AVStream>& stream);

  int Open(std::shared_ptr<IOSource> sink);
  // Rescales the packet from `timeBase` to its stream's in place and writes it.
  int WritePacket(const std::shared_ptr<AVPacket>& packet, const AVRational& timeBase);
  int WriteNewFragmentMP4();
  int Close();
  void Interrupt() { interrupted_ = true; }

  // Set by the owner of a fragmented MP4 output: its inputs cut fragments.
  bool fragmented = false;
  // Cleared by an owner that lays its packets out itself (a remux that copies
  // one stream after the other): they reach the file in the order written.
  bool interleaved = true;

 private:
  static int InterruptCallback(void* opaque);
  static int WriteCallback(void* opaque, uint8_t* buf, int size);
  static int64_t SeekCallback(void* opaque, int64_t offset, int whence);
  int flush_audio_cache_q(bool force);
  bool IsMovOutput() const;
  void PrepareMovStreams();
  MovWriterEdit DescribeEdit() const;
  int EditedHeaderWrite(AVDictionary** options);
  void ArmDeadline(const char* url);
  // Closes or frees the byte context Open set up; the result of closing a file.
  int ReleaseOutput();

  std::vector<std::shared_ptr<AVStream>> streams_;
  std::mutex mutex_;
  std::atomic<bool> interrupted_{false};
  std::shared_ptr<AVFormatContext> format_context_;
  std::shared_ptr<IOSource> io_source_;
  bool opened_ = false;
  bool apple_layout_ = false;
  std::vector<std::shared_ptr<AVPacket>> audio_cache_q_;
  int64_t network_id_ = -2147483648LL;
  int32_t rtmp_tcp_timeout_ = -1;
  // MP4/MOV outputs: FFmpeg writes through our editing context.
  std::unique_ptr<MovEditOutput> edit_output_;
  AVIOContext* target_ = nullptr;  // what avio_open2 opened under the editing context
  std::vector<MovDataTrack> data_tracks_;
  std::atomic<int64_t> deadline_{0};
};

// A stream of the muxer that carries another stream's coded packets as they
// are: a copy of its codec parameters (without its codec tag, which the
// output format chooses) and the given time base. Null when it cannot be made.
std::shared_ptr<AVStream> NewCopyStream(Muxer& muxer, const AVCodecParameters* from, AVRational timeBase);

}  // namespace cvn
