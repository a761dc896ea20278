/*
 * Checks three things about AudioMixer2: the filter graph text it builds, the samples it mixes,
 * and the error it keeps after a failed Init. Inputs and fades are added to a StereoMixer before
 * Init runs. For the mix, two sines are sent frame by frame, and the joined output is compared
 * with what the ffmpeg tool makes of the mixer's own graph text. A wrong text would alter both
 * sides of that comparison alike, so the texts are also pinned as literal strings.
 */
#include "Media/RenderExport/Audio/audio_mixer2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "test_media.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

namespace wek {
namespace {

using cvn::mp4repair::testing::TestDir;

// One tick is one sample at 48 kHz, so a pts in these tests is also a sample offset.
constexpr AVRational kTimeBase{1, 48000};

std::unique_ptr<AudioMixer2> StereoMixer() {
  auto mixer = std::make_unique<AudioMixer2>("testMixer");
  mixer->SetOutputFormat(48000, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO);
  mixer->SetFrameSize(1024);
  mixer->SetOutputTimeBase(kTimeBase);
  return mixer;
}

TEST(AudioMixer2, GraphTexts) {
  struct Case {
    const char* name;
    // A volume of -1 leaves the volume filter out of the graph, while 0 and 1 are both written, as
    // volume=0 and volume=1.
    std::vector<std::pair<float, double>> inputs;  // weight, volume
    // The first field is the index of the input to fade. The second picks t=out over t=in, the
    // third picks sample units (ss, ns) over seconds (st, d). Sample values lose their fraction,
    // so 9.9 and 100.7 become 9 and 100, while seconds keep it, as in st=1.5.
    std::vector<AfadeValue> inputFades;
    std::shared_ptr<AfadeValue> outputFade;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"background music",
       {{0.7f, -1.0}, {0.3f, 1.0}},
       {{1, false, true, 480000, 96000}},
       std::make_shared<AfadeValue>(AfadeValue{0, true, false, 37, 3}),
       "[in1]volume=volume=1, afade=t=in:ss=480000:ns=96000:curve=tri[in1Volume];[in0][in1Volume]"
       "amix=inputs=2:duration=longest:weights=0.7 0.3, afade=t=out:st=37:d=3:curve=tri[out]"},
      {"one input with volume", {{1.0f, 0.8}}, {}, nullptr,
       "[in0]volume=volume=0.8[in0Volume];[in0Volume]amix=inputs=1:duration=longest:weights=1[out]"},
      {"one input, nothing else", {{1.0f, -1.0}}, {}, nullptr,
       "[in0]amix=inputs=1:duration=longest:weights=1[out]"},
      {"silenced input", {{1.0f, 0.0}}, {}, nullptr,
       "[in0]volume=volume=0[in0Volume];[in0Volume]amix=inputs=1:duration=longest:weights=1[out]"},
      {"first fade of an input wins",
       {{1.0f, -1.0}},
       {{0, false, true, 9.9, 100.7}, {0, true, false, 1, 2}},
       nullptr,
       "[in0]afade=t=in:ss=9:ns=100:curve=tri[in0Volume];[in0Volume]amix=inputs=1:duration=longest:"
       "weights=1[out]"},
      {"output fade only", {{1.0f, -1.0}}, {},
       std::make_shared<AfadeValue>(AfadeValue{0, true, false, 1.5, 0.5}),
       "[in0]amix=inputs=1:duration=longest:weights=1, afade=t=out:st=1.5:d=0.5:curve=tri[out]"},
  };
  for (const Case& c : cases) {
    auto mixer = StereoMixer();
    for (auto [weight, volume] : c.inputs) {
      mixer->AddInput(kTimeBase, 48000, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, weight, volume);
    }
    mixer->SetInputFades(c.inputFades);
    mixer->SetOutputFade(c.outputFade);
    // The text is built without Init, so these cases need no working graph.
    EXPECT_EQ(mixer->BuildFilterDesc(), c.expected) << c.name;
  }
}

// Two seconds of a stereo sine, planar floats.
std::vector<std::vector<float>> Sine(double frequency, double amplitude) {
  std::vector<std::vector<float>> planes(2, std::vector<float>(96000));
  for (size_t i = 0; i < 96000; ++i) {
    planes[0][i] = static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * i / 48000));
    planes[1][i] = static_cast<float>(amplitude * std::cos(2 * M_PI * frequency * i / 48000));
  }
  return planes;
}

// Copies `count` samples per channel from `offset`, which must leave that many in both planes. The
// deleter frees the frame once the last owner lets go.
cvn::MediaSamplePtr Frame(const std::vector<std::vector<float>>& planes, size_t offset, int count) {
  std::shared_ptr<AVFrame> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  frame->format = AV_SAMPLE_FMT_FLTP;
  frame->sample_rate = 48000;
  av_channel_layout_from_mask(&frame->ch_layout, AV_CH_LAYOUT_STEREO);
  frame->nb_samples = count;
  frame->pts = static_cast<int64_t>(offset);
  // The buffer size follows from the format, channel layout and sample count, so these must be set
  // before this call.
  av_frame_get_buffer(frame.get(), 0);
  for (int c = 0; c < 2; ++c) {
    memcpy(frame->extended_data[c], planes[static_cast<size_t>(c)].data() + offset, count * sizeof(float));
  }
  return std::make_shared<cvn::MediaSample>(frame);
}

// Writes left and right in turn as raw 4-byte floats, the layout ffmpeg reads as f32le with two
// channels.
void WriteInterleaved(const std::string& path, const std::vector<std::vector<float>>& planes) {
  std::ofstream out(path, std::ios::binary);
  for (size_t i = 0; i < planes[0].size(); ++i) {
    for (int c = 0; c < 2; ++c) out.write(reinterpret_cast<const char*>(&planes[static_cast<size_t>(c)][i]), 4);
  }
}

TEST(AudioMixer2, MixesAsFfmpegDoesWithTheSameGraph) {
  const auto a = Sine(440, 0.5);
  const auto b = Sine(1000, 0.8);
  auto mixer = StereoMixer();
  mixer->AddInput(kTimeBase, 48000, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, 0.7f, -1.0);
  mixer->AddInput(kTimeBase, 48000, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, 0.3f, 0.5);
  // In samples: input 1 fades in from 4800 (0.1 s) over 9600 (0.2 s). The output fade below is in
  // seconds and ends at 1.5 + 0.5 = 2 s, just where the signal does.
  mixer->SetInputFades({{1, false, true, 4800, 9600}});
  mixer->SetOutputFade(std::make_shared<AfadeValue>(AfadeValue{0, true, false, 1.5, 0.5}));
  ASSERT_EQ(mixer->Init(), kWekNoError);
  // Odd-sized frames: the resamplers cut them into 1024-sample frames.
  for (size_t offset = 0; offset < 96000; offset += 1500) {
    const int count = static_cast<int>(std::min<size_t>(1500, 96000 - offset));
    ASSERT_EQ(mixer->SendMediaSample(0, Frame(a, offset, count)), kWekNoError);
    ASSERT_EQ(mixer->SendMediaSample(1, Frame(b, offset, count)), kWekNoError);
  }
  // 96000 samples make 93 frames of 1024 with 768 left over. Ending the inputs before TakeSamples
  // lets that remainder out, which the size check below depends on.
  ASSERT_EQ(mixer->Flush(), kWekNoError);
  std::list<cvn::MediaSamplePtr> samples;
  mixer->TakeSamples(samples);
  std::vector<float> ours;
  int64_t expectedPts = 0;
  for (const cvn::MediaSamplePtr& sample : samples) {
    const AVFrame& f = *sample->GetFrame();
    // Output must start at 0 and run without gaps: each pts equals the number of samples before
    // it.
    EXPECT_EQ(f.pts, expectedPts);
    expectedPts += f.nb_samples;
    for (int i = 0; i < f.nb_samples; ++i) {
      for (int c = 0; c < 2; ++c) ours.push_back(reinterpret_cast<const float*>(f.extended_data[c])[i]);
    }
  }

  std::string desc = mixer->BuildFilterDesc();
  for (auto [from, to] : {std::pair<std::string, std::string>{"[in0]", "[0:a]"}, {"[in1]", "[1:a]"}}) {
    // Swaps the mixer's input labels for ffmpeg's, numbered in the order of the -i options. With
    // its closing bracket, [in1] does not match [in1Volume]. A label absent from the text would
    // make replace throw, as find then returns npos.
    desc.replace(desc.find(from), from.size(), to);
  }
  const std::string dir = TestDir();
  WriteInterleaved(dir + "/mix_in0.raw", a);
  WriteInterleaved(dir + "/mix_in1.raw", b);
  ASSERT_EQ(cvn::mp4repair::testing::Run("ffmpeg -nostdin -v error -y -f f32le -ar 48000 -ac 2 -i " + dir +
                "/mix_in0.raw -f f32le -ar 48000 -ac 2 -i " + dir + "/mix_in1.raw -filter_complex '" +
                desc + "' -map '[out]' -c:a pcm_f32le -f f32le " + dir + "/mix_out.raw"),
            0);
  std::ifstream in(dir + "/mix_out.raw", std::ios::binary);
  std::vector<float> theirs;
  float value = 0;
  while (in.read(reinterpret_cast<char*>(&value), 4)) theirs.push_back(value);
  // The loop below indexes both vectors by the length of one, so a size mismatch has to stop the
  // test here.
  ASSERT_EQ(ours.size(), theirs.size());
  double worst = 0;
  size_t worstAt = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    const double d = std::fabs(double(ours[i]) - theirs[i]);
    if (d > worst) {
      worst = d;
      worstAt = i;
    }
  }
  std::cout << "largest difference from ffmpeg " << worst << "\n";
  // The index counts interleaved values, so halving it gives the sample within a channel: 2001 is
  // sample 1000 on the right.
  EXPECT_LE(worst, 1e-6) << "at sample " << worstAt / 2;
}

// Each case breaks input 0 or its fade and expects Init to fail with a description naming the step
// that failed.
TEST(AudioMixer2, StoredErrorEndsTheMixer) {
  struct Case {
    const char* name;
    int firstRate;    // sample rate of input 0; input 1, made first, is always valid
    int firstFormat;  // sample format of input 0
    AfadeValue fade;
    const char* desc;
  };
  const Case cases[] = {
      // afade refuses a negative duration
      {"a fade the graph refuses", 48000, AV_SAMPLE_FMT_FLTP, {0, false, false, -5, -1},
       "AudioMixer2 graph parse"},
      // no sample rate: the source of input 0 is not made, after input 1's was
      {"a source that cannot be made", 0, AV_SAMPLE_FMT_FLTP, {0, false, false, 0, 1},
       "AudioMixer2 create abuffer"},
      // FFmpeg has no name for format 99: an empty name would read as format 0 (u8)
      {"an unknown sample format", 48000, 99, {0, false, false, 0, 1}, "AudioMixer2 create abuffer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mixer = StereoMixer();
    mixer->AddInput(kTimeBase, c.firstRate, c.firstFormat, AV_CH_LAYOUT_STEREO, 0.5f, -1.0);
    mixer->AddInput(kTimeBase, 48000, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, 0.5f, -1.0);
    mixer->SetInputFades({c.fade});
    const FErrorPtr error = mixer->Init();
    // Must stop the test on success, because the lines below dereference the error.
    ASSERT_NE(error, kWekNoError);
    EXPECT_EQ(error->domain, "com.corvana.wek");
    EXPECT_EQ(error->desc, c.desc);
    EXPECT_LT(error->code, 0);
    // Compares pointers: a later call has to hand back the very error Init returned, even for a
    // null sample.
    EXPECT_EQ(mixer->SendMediaSample(0, nullptr), error);
  }
}

}  // namespace
}  // namespace wek
