/*
 * Makes test signals, packs them into audio frames and unpacks them again, and obtains reference
 * audio from the ffmpeg tool through raw float files. Everything passes between these functions as
 * two planes, left then right, at 48 kHz where a rate is set. The measuring functions then compare
 * such planes by level, by difference or by time shift. They do not check their ranges, apart from
 * the shifted window in BestLag, so callers must keep offsets and counts within the planes.
 */
#include "audio_signal.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "test_media.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

namespace wek::testing {

Planes Sine(double frequency, double amplitude, size_t count) {
  Planes planes(2, std::vector<float>(count));
  for (size_t i = 0; i < count; ++i) {
    planes[0][i] = static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * i / 48000));
    planes[1][i] = static_cast<float>(amplitude * std::cos(2 * M_PI * frequency * i / 48000));
  }
  return planes;
}

// `offset` picks the samples and `pts` only labels them, so a test can place the same audio at
// another time.
cvn::MediaSamplePtr Frame(const Planes& planes, size_t offset, int count, int64_t pts) {
  std::shared_ptr<AVFrame> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  frame->format = AV_SAMPLE_FMT_FLTP;
  frame->sample_rate = 48000;
  av_channel_layout_from_mask(&frame->ch_layout, AV_CH_LAYOUT_STEREO);
  frame->nb_samples = count;
  frame->pts = pts;
  av_frame_get_buffer(frame.get(), 0);
  for (size_t c = 0; c < 2; ++c) {
    std::memcpy(frame->extended_data[c], planes[c].data() + offset, size_t(count) * sizeof(float));
  }
  return std::make_shared<cvn::MediaSample>(frame);
}

Planes Collect(const std::vector<cvn::MediaSamplePtr>& samples) {
  Planes planes(2);
  for (const cvn::MediaSamplePtr& sample : samples) {
    const AVFrame& f = *sample->GetFrame();
    for (size_t c = 0; c < 2; ++c) {
      // A mono frame has one plane, which is read for both sides so that the result is still
      // stereo.
      const auto* data = reinterpret_cast<const float*>(f.extended_data[f.ch_layout.nb_channels > 1 ? c : 0]);
      planes[c].insert(planes[c].end(), data, data + f.nb_samples);
    }
  }
  return planes;
}

// Writes every input to its own raw file, in the order that gives it its [k:a] label. If ffmpeg
// fails, the result is two empty planes, not an empty vector, so planes[0] can still be read.
Planes FfmpegFilter(const std::vector<Planes>& inputs, const std::string& filter) {
  const std::string base = cvn::mp4repair::testing::ScratchPath("ffmpeg_filter", "");
  std::string command = "ffmpeg -nostdin -v error -y";
  for (size_t k = 0; k < inputs.size(); ++k) {
    const std::string path = base + "_in" + std::to_string(k) + ".raw";
    std::ofstream out(path, std::ios::binary);
    // The left plane sets the length, so the right one must be at least as long.
    for (size_t i = 0; i < inputs[k][0].size(); ++i) {
      for (size_t c = 0; c < 2; ++c) out.write(reinterpret_cast<const char*>(&inputs[k][c][i]), 4);
    }
    command += " -f f32le -ar 48000 -ac 2 -i " + path;
  }
  command += " -filter_complex '" + filter + "' -map '[out]' -c:a pcm_f32le -f f32le " + base + "_out.raw";
  Planes planes(2);
  if (cvn::mp4repair::testing::Run(command) != 0) return planes;
  std::ifstream in(base + "_out.raw", std::ios::binary);
  float pair[2];
  // Reads a left and right value together; a cut-off pair at the end fails the read and is
  // dropped.
  while (in.read(reinterpret_cast<char*>(pair), sizeof pair)) {
    planes[0].push_back(pair[0]);
    planes[1].push_back(pair[1]);
  }
  return planes;
}

// The two starts are separate so that a known delay can be skipped on one side. Both channels go
// into one mean, hence 2 * count, and a constant difference of 0.1 gives 0.1. `count` must be
// above zero.
double RmsDifference(const Planes& a, size_t aFrom, const Planes& b, size_t bFrom, size_t count) {
  double sum = 0;
  for (size_t c = 0; c < 2; ++c) {
    for (size_t i = 0; i < count; ++i) {
      const double d = double(a[c][aFrom + i]) - double(b[c][bFrom + i]);
      sum += d * d;
    }
  }
  return std::sqrt(sum / double(2 * count));
}

// Over whole periods, a sine of amplitude 0.5 gives about 0.354.
double Rms(const std::vector<float>& plane, size_t from, size_t count) {
  double sum = 0;
  for (size_t i = 0; i < count; ++i) sum += double(plane[from + i]) * plane[from + i];
  return std::sqrt(sum / double(count));
}

// Stereo samples that `ffmpeg -i path <filter>` decodes, planar.
Planes DecodeWithFfmpeg(const std::string& path, const std::string& filter) {
  const std::string raw = cvn::mp4repair::testing::ScratchPath("chain_audio", "raw");
  Planes planes(2);
  if (cvn::mp4repair::testing::Run("ffmpeg -nostdin -v error -y -i '" + path + "' -map 0:a:0 " + filter +
                                   " -ac 2 -f f32le " + raw) != 0) {
    return planes;
  }
  std::ifstream in(raw, std::ios::binary);
  float pair[2];
  while (in.read(reinterpret_cast<char*>(pair), sizeof pair)) {
    planes[0].push_back(pair[0]);
    planes[1].push_back(pair[1]);
  }
  std::filesystem::remove(raw);
  return planes;
}

// Tries each shift and keeps the one with the largest sum of products. If `b` is `a` delayed by
// 100 samples, the result is 100. The sums are not scaled by level, so a loud stretch of `b`
// weighs more. Equal scores keep the lowest shift, and 0 comes back if no shift fits.
int BestLag(const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t window, int range) {
  int best = 0;
  double bestScore = -1e300;
  for (int lag = -range; lag <= range; ++lag) {
    // Skips shifts whose window would leave `b`. The signed test comes first because from + lag is
    // unsigned in the second and would wrap below zero.
    if (static_cast<long>(from) + lag < 0 || from + lag + window > b.size()) continue;
    double score = 0;
    for (size_t i = 0; i < window; ++i) score += double(a[from + i]) * b[from + lag + i];
    if (score > bestScore) {
      bestScore = score;
      best = lag;
    }
  }
  return best;
}

}  // namespace wek::testing
