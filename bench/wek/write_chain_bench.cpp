// write_chain_bench [work folder] [pairs]
// Makes (once) ten seconds of 1080p30 H.264 + AAC with the ffmpeg tool and
// times, as paired whole-process runs with the file in the page cache, the
// export chain (reader → audio stage → media write filter, x264 veryfast,
// zerolatency, baseline, 20 Mbit/s, AAC 128 kbit/s) against
//   ffmpeg -i F -c:v libx264 -preset veryfast -tune zerolatency
//          -profile:v baseline -b:v 20M -c:a aac -b:a 128k
// Prints the medians and their ratio.
//
// write_chain_bench --chain input output: one chain run, its result as the
// exit code (the process the pairs time).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Media/RenderExport/Audio/audio_export.h"
#include "Media/RenderExport/Filter/media_write_filter.h"
#include "Media/RenderExport/Reader/media_frame_reader.h"
#include "Media/RenderExport/render_output_base.h"
#include "Media/RenderExport/sample_meta_util.h"
#include "llog/llog.h"
#include "process_time.h"

namespace {


// Each failing step has its own exit code: 2 for opening, seeking or a missing audio track, 3 for
// starting the audio clip, 4 for a read, 5 for filtering, mixing or flushing, 6 for ending the
// write filter. 0 means the whole file went through.
int RunChain(const std::string& input, const std::string& output) {
  auto video = std::make_shared<wek::VideoEncodeOption>();
  video->videoFormat = AV_PIX_FMT_YUV420P;
  video->width = 1920;
  video->height = 1080;
  // Bitrate, preset, profile and tune repeat the ffmpeg arguments in main; changing one side alone
  // would make the ratio compare different work.
  video->bitrate = 20000000;
  video->fps = 30;
  video->x264EncodeOption = std::make_shared<wek::X264EncodeOption>();
  video->x264EncodeOption->x264Preset = "veryfast";
  video->x264EncodeOption->videoEncoderProfile = "baseline";
  video->x264EncodeOption->videoEncodeTune = "zerolatency";
  video->x264EncodeOption->videoLevel = 41;
  auto audio = std::make_shared<wek::AudioEncodeOption>();
  audio->audioBitrate = 128000;
  audio->sampleRate = 48000;
  audio->nbSample = 1024;
  audio->channelLayout = 2;

  wek::MediaFrameReader reader({input}, 0);
  // Keeps decoding on the CPU, as the ffmpeg command does without a -hwaccel option.
  reader.SetConfigurationVideoDecodeSettingCallBack([](cvn::OutputSettings& settings) {
    settings[cvn::OutputSettingKey::kEnableVideoHwaccel] = false;
  });
  // Non-zero means failure, and || skips the seek when Prepare has failed.
  if (reader.Prepare(false, true, false) || reader.Seek(0, true)) return 2;
  reader.StartAsync();
  const auto audioTrack = reader.GetAudioTrack();
  if (!audioTrack) return 2;

  wek::AudioExport stage(2, 3);
  stage.InitMixers({}, 0.5, {});
  // 10,000 s in milliseconds, so the clip's range ends far beyond the ten-second input.
  const double durationMs = 1e7;
  if (stage.StartClip(0, 1.0, 0, 0, durationMs, 0, 0, audioTrack->timeBase,
                      {wek::ExporterTimeScale2(1.0, 0, durationMs)}, true, 0, false, 0, 0)) {
    return 3;
  }

  auto writer = std::make_shared<wek::MediaFrameWriter>(output, video, audio);
  wek::MediaWriteFilter filter(writer, 1);
  filter.Start();
  filter.FilterClipStart(0);
  // Moves whatever audio the stage has finished into the filter and returns false at the first
  // sample the filter refuses. It must run after each sent sample and once more after the flush.
  auto writeFinished = [&]() -> bool {
    std::vector<cvn::MediaSamplePtr> finished;
    stage.TakeOutputSamples(finished);
    for (const cvn::MediaSamplePtr& sample : finished) {
      if (filter.Filter(std::make_shared<wek::OutputUnit>(sample, false))) return false;
    }
    return true;
  };
  while (true) {
    std::vector<cvn::MediaSamplePtr> samples;
    if (reader.NextSample(samples)) return 4;
    // An empty batch without an error is the end of the input.
    if (samples.empty()) break;
    const cvn::MediaSamplePtr& sample = samples.front();
    if (wek::IsVideoSample(sample)) {
      // Video bypasses the audio stage, so its media time is set here, before filtering. Source
      // time serves unchanged because the clip starts at 0 and runs at speed 1.0.
      wek::SetMediaTimeMs(sample, wek::GetSrcTimeMs(sample));
      if (filter.Filter(std::make_shared<wek::OutputUnit>(sample, false))) return 5;
    } else {
      if (stage.SendSample(sample) || !writeFinished()) return 5;
    }
  }
  // The order matters: ending the clip and flushing the mixers can release the last audio, which
  // the final drain must pass on before the filter's clip and the filter itself end.
  if (stage.EndClip(0) || stage.FlushMixers() || !writeFinished()) return 5;
  filter.FilterClipEnd(0);
  return filter.End() ? 6 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--chain") {
    llog::GetLogOptions()->minLevel = llog::kSeverityWARNING;
    return RunChain(argv[2], argv[3]);
  }
  const std::string dir = argc > 1 ? argv[1] : "/tmp/write_chain_bench";
  const int pairs = argc > 2 ? std::atoi(argv[2]) : 5;
  std::filesystem::create_directories(dir);
  const std::string input = dir + "/input_1080p30.mp4";
  // Only the file's existence is checked, so delete the old input after changing the command
  // below.
  if (!std::filesystem::exists(input)) {
    const std::string make =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=10 -f "
        "lavfi -i sine=frequency=1000:sample_rate=48000:duration=10 -c:v libx264 -preset fast "
        "-pix_fmt yuv420p -c:a aac -ac 2 -b:a 128k '" + input + "'";
    if (std::system(make.c_str()) != 0) return 1;
  }
  std::vector<double> chain;
  std::vector<double> ffmpeg;
  // Both commands run in every pass, so a slow drift in machine load falls on both lists alike.
  for (int i = 0; i < pairs; ++i) {
    // Starts this same program in its --chain mode, so process start-up counts on both sides.
    chain.push_back(bench::TimedRun({argv[0], "--chain", input, dir + "/chain.mp4"}));
    ffmpeg.push_back(bench::TimedRun({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", input, "-c:v",
                               "libx264", "-preset", "veryfast", "-tune", "zerolatency",
                               "-profile:v", "baseline", "-b:v", "20M", "-c:a", "aac", "-b:a",
                               "128k", dir + "/ffmpeg.mp4"}));
  }
  const double c = bench::Median(chain);
  const double f = bench::Median(ffmpeg);
  // A ratio above 1 means the chain is slower: 3 s against 2 s prints 1.500.
  std::printf("chain median %.3f s, ffmpeg median %.3f s, ratio %.3f (%d pairs)\n", c, f, c / f, pairs);
  return 0;
}
