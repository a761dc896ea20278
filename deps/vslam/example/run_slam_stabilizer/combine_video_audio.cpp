#include "combine_video_audio.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include "av_toolbox/muxer.h"
#include "extra_info/file_source.h"
#include "extra_info/io_tool.h"
#include "llog/llog.h"
#include "llog/stage_times.h"
#include "util/useful_tool.h"

namespace slam_stabilizer {
namespace {

// The output goes through the program's muxer, as every MP4 the program
// writes: its movie time scale and its boxes are those of the other files.
struct Inputs {
  AVFormatContext* clip = nullptr;
  AVFormatContext* video = nullptr;
  std::unique_ptr<cvn::Muxer> output;

  ~Inputs() { Close(); }
  // Both inputs closed, the output closed when open and released.
  void Close() {
    avformat_close_input(&clip);
    avformat_close_input(&video);
    output.reset();
  }
};

bool RemoveTemp(const std::string& path) {
  if (std::remove(path.c_str()) == 0) return true;
  LLOG(INFO) << "Error deleting temp stabilized video without audio";
  std::cerr << "\nError deleting temp stabilized video without audio: " << std::strerror(errno) << '\n';
  return false;
}

int FirstStream(const AVFormatContext* ctx, AVMediaType type) {
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    if (ctx->streams[i]->codecpar->codec_type == type) return static_cast<int>(i);
  }
  return -1;
}

// Copies the stream side data (spherical mapping, stereo mode, display
// matrix ...) that the output stream does not hold yet.
void CopySideData(const AVStream* from, AVStream* to) {
  for (int i = 0; i < from->nb_side_data; ++i) {
    const AVPacketSideData& sd = from->side_data[i];
    size_t present = 0;
    if (av_stream_get_side_data(to, sd.type, &present)) continue;
    uint8_t* dst = av_stream_new_side_data(to, sd.type, sd.size);
    if (dst) std::memcpy(dst, sd.data, sd.size);
  }
}

// The panorama labels the muxer writes its boxes from (projection, stereo
// mode), read back from a stream's spherical and stereo side data; an empty
// projection when the stream is no panorama the muxer knows.
std::pair<std::string, std::string> PanoramaLabels(const AVStream* stream) {
  const auto* mapping = reinterpret_cast<const AVSphericalMapping*>(
      av_stream_get_side_data(stream, AV_PKT_DATA_SPHERICAL, nullptr));
  if (!mapping) return {};
  std::string projection;
  switch (mapping->projection) {
    case AV_SPHERICAL_EQUIRECTANGULAR: projection = "equirectangular"; break;
    case AV_SPHERICAL_CUBEMAP: projection = "cubemap"; break;
    case AV_SPHERICAL_EQUIRECTANGULAR_TILE: projection = "tiled equirectangular"; break;
    default: return {};
  }
  const auto* stereo = reinterpret_cast<const AVStereo3D*>(
      av_stream_get_side_data(stream, AV_PKT_DATA_STEREO3D, nullptr));
  if (!stereo || stereo->type == AV_STEREO3D_2D) return {projection, "mono"};
  if (stereo->type == AV_STEREO3D_SIDEBYSIDE) return {projection, "left-right"};
  if (stereo->type == AV_STEREO3D_TOPBOTTOM) return {projection, "top-bottom"};
  return {projection, av_stereo3d_type_name(stereo->type)};
}

// The re-rendered video's stream, labelled as the panorama it or the clip
// is, with their other side data (display matrix ...).
std::shared_ptr<AVStream> AddVideoStream(cvn::Muxer& output, const AVStream* rendered, const AVStream* clipVideo) {
  std::shared_ptr<AVStream> out = cvn::NewCopyStream(output, rendered->codecpar, rendered->time_base);
  if (!out) return nullptr;
  std::pair<std::string, std::string> labels = PanoramaLabels(rendered);
  if (labels.first.empty() && clipVideo) labels = PanoramaLabels(clipVideo);
  if (!labels.first.empty()) output.set_panorama_video_metadata(out, labels.first, labels.second);
  CopySideData(rendered, out.get());
  if (clipVideo) CopySideData(clipVideo, out.get());
  return out;
}

// Copies one input's packets of one stream into the output in the order they
// lie in the input, without interleaving; the pass ends at the input's end or
// at a failed read. Suspension is tested before every packet.
int CopyPass(StageContext& context, AVFormatContext* input, int index, const std::shared_ptr<AVStream>& out,
             cvn::Muxer& output, const std::shared_ptr<AVPacket>& packet_ref, const char* failText, int64_t total,
             int64_t& count) {
  AVPacket* packet = packet_ref.get();
  const int64_t interval = MessageInterval(total);
  while (av_read_frame(input, packet) >= 0) {
    if (count % interval == 0) LLOG(INFO) << "Combining Process " << context.combine_progress_.load() << " %";
    if (context.suspended_) {
      av_packet_unref(packet);
      repair::UsefulTool::DumpDiskInfo();
      return kCombineSuspended;
    }
    if (packet->stream_index == index) {
      // The muxer moves the times to the output stream's time base; unset
      // times stay unset.
      packet->stream_index = out->index;
      packet->pos = -1;
      const int code = output.WritePacket(packet_ref, input->streams[index]->time_base);
      if (code < 0) {
        av_packet_unref(packet);
        repair::UsefulTool::DumpDiskInfo();
        char text[64] = {};
        av_strerror(code, text, sizeof text);
        LLOG(INFO) << failText << text;
        return kCombineFailed;
      }
      ++count;
      context.combine_progress_ = Percent(count, total);
    }
    av_packet_unref(packet);
  }
  return kCombineDone;
}

// The clip's camera trailer appended to the output by the metadata writer.
bool AppendTrailer(const std::string& source, const std::string& output) {
  extra_info::FileSource in(source);
  extra_info::IOTool reader(&in);
  if (reader.Open() != 0) return true;  // the clip carries none
  std::vector<uint8_t> block;
  if (reader.ReadExtraInfo(&block) != 0 || block.empty()) return false;
  extra_info::FileSource out(output);
  extra_info::IOTool writer(&out);
  return writer.WriteExtraInfo(block.data(), static_cast<int32_t>(block.size())) == 0;
}

}  // namespace

void LogError(int code) {
  char text[1024] = {};
  av_strerror(code, text, sizeof text);
  LLOG(INFO) << text;
}

int DoRemoveForCombineFailed(std::string path) {
  repair::UsefulTool::DumpDiskInfo();
  if (std::remove(path.c_str()) != 0) {
    LLOG(INFO) << "Error deleting existing temp stabilized video without audio file.";
    std::cerr << "Error deleting existing temp stabilized video without audio file.: " << std::strerror(errno)
              << '\n';
  } else {
    LLOG(INFO) << "Successfully deleting existing temp stabilized video without audio file.";
  }
  return kCombineFailed;
}

int CombineVideoAudio(StageContext& context) {
  CVN_STAGE_SCOPE("sound");
  LLOG(INFO) << "Starting Combine Video and Audio";
  if (context.suspended_) {
    repair::UsefulTool::DumpDiskInfo();
    if (!RemoveTemp(context.temp_video_path_)) return kCombineFailed;
    LLOG(INFO) << "Suspend!";
    return kCombineSuspended;
  }
  int code = 0;
  {
    Inputs io;
    if ((code = avformat_open_input(&io.clip, context.source_video_path_.c_str(), nullptr, nullptr)) < 0) {
      LLOG(INFO) << "Failed to open input original file: " << context.source_video_path_;
      LogError(code);
      return kCombineFailed;
    }
    if ((code = avformat_open_input(&io.video, context.temp_video_path_.c_str(), nullptr, nullptr)) < 0) {
      LLOG(INFO) << "Failed to open input tmp stabilized file: " << context.temp_video_path_;
      LogError(code);
      return DoRemoveForCombineFailed(context.temp_video_path_);
    }
    if ((code = avformat_find_stream_info(io.clip, nullptr)) < 0 ||
        (code = avformat_find_stream_info(io.video, nullptr)) < 0) {
      LLOG(INFO) << "Failed to find stream info";
      LogError(code);
      return DoRemoveForCombineFailed(context.temp_video_path_);
    }
    const int audioIndex = FirstStream(io.clip, AVMEDIA_TYPE_AUDIO);
    const int videoIndex = FirstStream(io.video, AVMEDIA_TYPE_VIDEO);
    const int clipVideoIndex = FirstStream(io.clip, AVMEDIA_TYPE_VIDEO);
    AVFormatContext* output = nullptr;
    if ((code = avformat_alloc_output_context2(&output, nullptr, nullptr, context.output_path_.c_str())) < 0) {
      LLOG(INFO) << "Failed to alloc output context2";
      LogError(code);
      return DoRemoveForCombineFailed(context.temp_video_path_);
    }
    // The spherical and stereo boxes are written only at this compliance.
    output->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    io.output = std::make_unique<cvn::Muxer>(
        std::shared_ptr<AVFormatContext>(output, [](AVFormatContext* c) { avformat_free_context(c); }));
    // All audio, then all video, each in its input's order.
    io.output->interleaved = false;
    std::shared_ptr<AVStream> outVideo;
    std::shared_ptr<AVStream> outAudio;
    if (videoIndex >= 0) {
      outVideo = AddVideoStream(*io.output, io.video->streams[videoIndex],
                                clipVideoIndex >= 0 ? io.clip->streams[clipVideoIndex] : nullptr);
    }
    if (audioIndex >= 0) {
      const AVStream* sound = io.clip->streams[audioIndex];
      outAudio = cvn::NewCopyStream(*io.output, sound->codecpar, sound->time_base);
    }
    if ((videoIndex >= 0 && !outVideo) || (audioIndex >= 0 && !outAudio)) {
      LLOG(INFO) << "Failed to alloc output context2";
      return DoRemoveForCombineFailed(context.temp_video_path_);
    }
    // The muxer opens the file and writes the header; its own line says which failed.
    if ((code = io.output->Open(nullptr)) < 0) {
      LLOG(INFO) << "Failed to write header\n";
      LogError(code);
      return DoRemoveForCombineFailed(context.temp_video_path_);
    }

    const std::shared_ptr<AVPacket> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    const auto frames = [](const AVFormatContext* ctx, int index) {
      return index >= 0 ? static_cast<int32_t>(ctx->streams[index]->nb_frames) : 0;
    };
    const int64_t total = int64_t{frames(io.clip, audioIndex)} + frames(io.video, videoIndex);
    int64_t count = 0;
    // All audio first, then all video.
    int result = kCombineDone;
    if (outAudio) {
      result = CopyPass(context, io.clip, audioIndex, outAudio, *io.output, packet, "av_write_frame audio fail ", total,
                        count);
    }
    if (result == kCombineDone && outVideo) {
      result = CopyPass(context, io.video, videoIndex, outVideo, *io.output, packet, "av_write_frame video fail ",
                        total, count);
    }
    if (result != kCombineDone) {
      io.Close();
      if (!RemoveTemp(context.temp_video_path_)) return kCombineFailed;
      if (result == kCombineSuspended) LLOG(INFO) << "Suspend!";
      return result;
    }
    repair::UsefulTool::DumpDiskInfo();
    // The trailer and the close are one step of the muxer; its own line says
    // which failed.
    if ((code = io.output->Close()) != 0) {
      LLOG(INFO) << "avoi_close failed after combination finish !";
      LogError(code);
      return kCombineFailed;
    }
  }
  if (!AppendTrailer(context.source_video_path_, context.output_path_)) {
    LLOG(INFO) << "Failed to append the camera trailer to " << context.output_path_;
    return kCombineFailed;
  }
  if (!RemoveTemp(context.temp_video_path_)) return kCombineFailed;
  std::cout << "temp stabilized video without audio successfully deleted" << std::endl;
  LLOG(INFO) << "temp stabilized video without audio successfully deleted";
  LLOG(INFO) << "Finishing Combine Video and Audio";
  return kCombineDone;
}

}  // namespace slam_stabilizer
