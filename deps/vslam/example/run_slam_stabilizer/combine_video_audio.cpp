#include "combine_video_audio.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "extra_info/file_source.h"
#include "extra_info/io_tool.h"
#include "llog/llog.h"
#include "llog/stage_times.h"
#include "util/useful_tool.h"

namespace slam_stabilizer {
namespace {

struct Inputs {
  AVFormatContext* clip = nullptr;
  AVFormatContext* video = nullptr;
  AVFormatContext* output = nullptr;

  ~Inputs() { Close(); }
  // Both inputs closed, the output's file closed when open, its context freed.
  void Close() {
    avformat_close_input(&clip);
    avformat_close_input(&video);
    if (output) {
      if (!(output->oformat->flags & AVFMT_NOFILE) && output->pb) avio_closep(&output->pb);
      avformat_free_context(output);
      output = nullptr;
    }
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

AVStream* AddStream(AVFormatContext* output, const AVStream* in) {
  AVStream* out = avformat_new_stream(output, nullptr);
  if (!out || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0) return nullptr;
  out->codecpar->codec_tag = 0;
  out->time_base = in->time_base;
  CopySideData(in, out);
  return out;
}

// Copies one input's packets of one stream into the output in the order they
// lie in the input, without interleaving; the pass ends at the input's end or
// at a failed read. Suspension is tested before every packet.
int CopyPass(StageContext& context, AVFormatContext* input, int index, AVStream* out, AVFormatContext* output,
             AVPacket* packet, const char* failText, int64_t total, int64_t& count) {
  const int64_t interval = MessageInterval(total);
  while (av_read_frame(input, packet) >= 0) {
    if (count % interval == 0) LLOG(INFO) << "Combining Process " << context.combine_progress_.load() << " %";
    if (context.suspended_) {
      av_packet_unref(packet);
      repair::UsefulTool::DumpDiskInfo();
      return kCombineSuspended;
    }
    if (packet->stream_index == index) {
      // Unset timestamps stay unset.
      av_packet_rescale_ts(packet, input->streams[index]->time_base, out->time_base);
      packet->stream_index = out->index;
      packet->pos = -1;
      const int code = av_write_frame(output, packet);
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
    if ((code = avformat_alloc_output_context2(&io.output, nullptr, nullptr, context.output_path_.c_str())) < 0) {
      LLOG(INFO) << "Failed to alloc output context2";
      LogError(code);
      return DoRemoveForCombineFailed(context.temp_video_path_);
    }
    // The spherical and stereo boxes are written only at this compliance.
    io.output->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    AVStream* outVideo = nullptr;
    AVStream* outAudio = nullptr;
    if (videoIndex >= 0) {
      outVideo = AddStream(io.output, io.video->streams[videoIndex]);
      if (outVideo && clipVideoIndex >= 0) CopySideData(io.clip->streams[clipVideoIndex], outVideo);
    }
    if (audioIndex >= 0) outAudio = AddStream(io.output, io.clip->streams[audioIndex]);
    if ((videoIndex >= 0 && !outVideo) || (audioIndex >= 0 && !outAudio)) {
      LLOG(INFO) << "Failed to alloc output context2";
      return DoRemoveForCombineFailed(context.temp_video_path_);
    }
    if (!(io.output->oformat->flags & AVFMT_NOFILE) &&
        (code = avio_open(&io.output->pb, context.output_path_.c_str(), AVIO_FLAG_WRITE)) < 0) {
      LLOG(INFO) << "Failed to avio open";
      LogError(code);
      return DoRemoveForCombineFailed(context.temp_video_path_);
    }
    if ((code = avformat_write_header(io.output, nullptr)) < 0) {
      LLOG(INFO) << "Failed to write header\n";
      LogError(code);
      return DoRemoveForCombineFailed(context.temp_video_path_);
    }

    AVPacket* packet = av_packet_alloc();
    const auto frames = [](const AVFormatContext* ctx, int index) {
      return index >= 0 ? static_cast<int32_t>(ctx->streams[index]->nb_frames) : 0;
    };
    const int64_t total = int64_t{frames(io.clip, audioIndex)} + frames(io.video, videoIndex);
    int64_t count = 0;
    // All audio first, then all video.
    int result = kCombineDone;
    if (outAudio) {
      result = CopyPass(context, io.clip, audioIndex, outAudio, io.output, packet, "av_write_frame audio fail ", total,
                        count);
    }
    if (result == kCombineDone && outVideo) {
      result = CopyPass(context, io.video, videoIndex, outVideo, io.output, packet, "av_write_frame video fail ",
                        total, count);
    }
    av_packet_free(&packet);
    if (result != kCombineDone) {
      io.Close();
      if (!RemoveTemp(context.temp_video_path_)) return kCombineFailed;
      if (result == kCombineSuspended) LLOG(INFO) << "Suspend!";
      return result;
    }
    repair::UsefulTool::DumpDiskInfo();
    // The first failure of the trailer and the close is the stage's.
    const int trailer = av_write_trailer(io.output);
    if (trailer < 0) {
      LLOG(INFO) << "av_write_trailer failed after combination finish !";
      LogError(trailer);
    }
    if ((code = avio_closep(&io.output->pb)) != 0) {
      LLOG(INFO) << "avoi_close failed after combination finish !";
      LogError(code);
    }
    if (trailer < 0 || code != 0) return kCombineFailed;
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
