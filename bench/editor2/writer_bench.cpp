// editor2_writer_bench [work folder]
// Makes (once) a 1080p H.264 + AAC recording with the ffmpeg tool and prints
// medians of five runs each:
//  - remuxing to MP4 through the asset writer's packet inputs (our demuxer
//    feeding them) against `ffmpeg -i F -map 0 -c copy`;
//  - cut-scene cache files of 1080p YUV420P frames (MJPEG, quality scale 2)
//    against `ffmpeg -f rawvideo ... -c:v mjpeg -q:v 2` on the same pictures.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "av_toolbox/av_demuxer.h"
#include "av_toolbox/frame_util.h"
#include "bench_recording.h"
#include "editor2/preview2/cutscenes/CutscenesEncoder.h"
#include "editor2/writer/MediaAssetWriter.h"
#include "editor2/writer/MediaAssetWriterInput.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

// Pictures written to pictures.yuv and encoded in each run. A pictures.yuv from an earlier run is
// reused as it is, so delete it after raising this, or ReadPicture hits a short read and exits.
constexpr int kCutsceneFrames = 60;

// Describes a demuxed stream to a writer input from its codec parameters alone; Remux then passes
// the packets on without decoding them.
cvn::InputSettings StreamSettings(const AVStream& stream) {
  const AVCodecParameters* par = stream.codecpar;
  cvn::InputSettings settings;
  settings[cvn::InputSettingKey::kCodecID] = par->codec_id;
  settings[cvn::InputSettingKey::kTimebase] = stream.time_base;
  settings[cvn::InputSettingKey::kOutStreamTimebase] = stream.time_base;
  settings[cvn::InputSettingKey::kExtradata] = cvn::Extradata(par->extradata, par->extradata_size);
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    settings[cvn::InputSettingKey::kVideoWidth] = par->width;
    settings[cvn::InputSettingKey::kVideoHeight] = par->height;
    settings[cvn::InputSettingKey::kVideoPixelFormat] = static_cast<AVPixelFormat>(par->format);
  } else {
    // Every stream that is not video is described as audio, which suits a recording of one H.264
    // and one AAC track.
    settings[cvn::InputSettingKey::kAudioSampleFormat] = static_cast<AVSampleFormat>(par->format);
    settings[cvn::InputSettingKey::kAudioSampleRate] = par->sample_rate;
    settings[cvn::InputSettingKey::kAudioChannels] = par->ch_layout.nb_channels;
  }
  return settings;
}

// One whole remux, with opening and finishing inside the time measured. Any error that is checked
// ends the program, so no median is printed from such a run.
void Remux(const std::string& in, const std::string& out) {
  cvn::AVDemuxer demuxer(in);
  if (demuxer.Open(nullptr, nullptr) != 0) std::exit(1);
  cvn::MediaAssetWriter writer(out, "mp4", {});
  std::vector<std::shared_ptr<cvn::MediaAssetWriterInput>> inputs;
  for (unsigned i = 0; i < demuxer.GetStreamCount(); ++i) {
    // Inputs are created in stream order, one for each stream and none skipped, because the packet
    // loop uses stream_index directly as the index into this vector.
    inputs.push_back(std::make_shared<cvn::MediaAssetWriterInput>(StreamSettings(*demuxer.GetStream(i))));
    writer.AddInput(inputs.back());
  }
  if (writer.StartWriting()) std::exit(1);
  std::shared_ptr<cvn::OLMPacket> packet;
  while (demuxer.NextPacket(&packet) == 0) {
    inputs[packet->stream_index]->AppendSample(std::make_shared<cvn::MediaSample>(packet));
  }
  if (writer.FinishWriting()) std::exit(1);
}

std::shared_ptr<AVFrame> ReadPicture(const std::string& raw, int index) {
  constexpr int kWidth = 1920;
  constexpr int kHeight = 1080;
  // With alignment 1 the rows have no padding, as in ffmpeg's rawvideo output: 1920 x 1080 x 3 / 2
  // = 3110400 bytes a picture.
  const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, kWidth, kHeight, 1);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  FILE* file = std::fopen(raw.c_str(), "rb");
  if (file == nullptr) std::exit(1);
  // Picture 2 starts at byte 6220800. The index is widened before the multiplication, since an int
  // product would overflow from picture 691 on.
  std::fseek(file, long(index) * size, SEEK_SET);
  if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::exit(1);
  std::fclose(file);
  std::shared_ptr<AVFrame> frame = cvn::NewVideoAVFrame(kWidth, kHeight, AV_PIX_FMT_YUV420P, 32);
  uint8_t* planes[4] = {};
  int linesizes[4] = {};
  // Only sets pointers into bytes: Y at 0, U at 2073600, V at 2592000, with rows of 1920, 960 and
  // 960 bytes. The copy below is needed because bytes is freed on return and the frame's rows may
  // be longer.
  av_image_fill_arrays(planes, linesizes, bytes.data(), AV_PIX_FMT_YUV420P, kWidth, kHeight, 1);
  av_image_copy(frame->data, frame->linesize, const_cast<const uint8_t**>(planes), linesizes, AV_PIX_FMT_YUV420P,
                kWidth, kHeight);
  // Raw video carries no colour range, so the frame is marked as limited range here.
  frame->color_range = AVCOL_RANGE_MPEG;
  return frame;
}

}  // namespace

int main(int argc, char** argv) {
  llog::GetLogOptions()->minLevel = llog::kSeverityERROR;
  const std::string dir = argc > 1 ? argv[1] : "/tmp/editor2_writer_bench";
  std::system(("mkdir -p '" + dir + "/cache'").c_str());
  const std::string source = bench::Recording(dir);
  if (source.empty()) return 1;
  const std::string raw = dir + "/pictures.yuv";
  if (!bench::Exists(raw)) {
    const std::string make = "ffmpeg -nostdin -v error -y -i '" + source + "' -frames:v " +
                             std::to_string(kCutsceneFrames) + " -pix_fmt yuv420p -f rawvideo '" + raw + "'";
    if (std::system(make.c_str()) != 0) return 1;
  }
  Remux(source, dir + "/ours.mp4");  // into the page cache
  const double remux = bench::Median([&] { Remux(source, dir + "/ours.mp4"); });
  const double ffRemux = bench::Median([&] {
    std::system(("ffmpeg -nostdin -v error -y -i '" + source + "' -map 0 -c copy '" + dir + "/theirs.mp4'").c_str());
  });

  std::vector<std::shared_ptr<AVFrame>> pictures;
  // All pictures are loaded before timing starts, so our figure holds no reading of the raw file,
  // while ffmpeg's includes that and its process start.
  for (int i = 0; i < kCutsceneFrames; ++i) pictures.push_back(ReadPicture(raw, i));
  const double cutscenes = bench::Median([&] {
    // A new encoder for each run keeps set-up and closing inside the measured time.
    cvn::CutscenesEncoder encoder("mjpeg", true, false);
    encoder.SetQScale(2);
    for (int i = 0; i < kCutsceneFrames; ++i) {
      // Runs overwrite the same names, 0 to 59; ffmpeg's files start with ff, so the two sets do
      // not collide.
      const std::string name = dir + "/cache/" + std::to_string(i);
      if (encoder.Encode(std::make_shared<cvn::MediaSample>(pictures[i]), name)) std::exit(1);
    }
    if (encoder.CloseEncoder()) std::exit(1);
  });
  const double ffCutscenes = bench::Median([&] {
    std::system(("ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt yuv420p -s 1920x1080 -i '" + raw +
                 "' -c:v mjpeg -q:v 2 -threads 4 -f image2 '" + dir + "/cache/ff%03d.jpg'")
                    .c_str());
  });
  std::printf("recording: %s\n", source.c_str());
  // Ratios are our time over ffmpeg's, so below 1 means ours is faster: 0.5 s against 0.4 s prints
  // 1.25.
  std::printf("remux to mp4 (writer packet inputs): ours %.3f s, ffmpeg -c copy %.3f s, ratio %.2f\n", remux,
              ffRemux, remux / ffRemux);
  std::printf("cut-scene files, %d 1080p frames: ours %.3f s (%.1f fps), ffmpeg mjpeg %.3f s (%.1f fps), ratio %.2f\n",
              kCutsceneFrames, cutscenes, kCutsceneFrames / cutscenes, ffCutscenes, kCutsceneFrames / ffCutscenes,
              cutscenes / ffCutscenes);
  return 0;
}
