// The AAC codecs' negotiation with the runtime's transforms, on transforms
// scripted here and installed as the runtime (this platform has none).
#include "editor2/codec/MFCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "av_toolbox/frame_util.h"
#include "editor2/codec/FFmpegEncoder.h"
#include "encoder_settings.h"
#include "av_toolbox/packet_util.h"
#include "codec_fixtures.h"
#include "editor2/codec/FFmpegDecoder.h"
#include "editor2/utils/CodecUtils.h"
#include "llog/testing/log_capture.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace cvn {
namespace {

using media_foundation::Attribute;
using media_foundation::Guid;
using media_foundation::HRESULT;
using media_foundation::MediaType;

// A zero for bits or byteRate leaves that attribute out of the type, so code reading it finds it
// absent rather than 0. Type(Guid::kAAC, 0, 2, 48000, 16000) thus has no bit depth and offers
// 16000 bytes a second, which is 128000 bit/s.
MediaTypePtr Type(Guid subtype, uint32_t bits, uint32_t channels, uint32_t rate, uint32_t byteRate = 0) {
  auto t = std::make_shared<MediaType>();
  t->SetGUID(Attribute::kMajorType, Guid::kAudio);
  t->SetGUID(Attribute::kSubtype, subtype);
  if (bits) t->SetUINT32(Attribute::kBitsPerSample, bits);
  t->SetUINT32(Attribute::kNumChannels, channels);
  t->SetUINT32(Attribute::kSamplesPerSecond, rate);
  if (byteRate) t->SetUINT32(Attribute::kAvgBytesPerSecond, byteRate);
  return t;
}

// A transform whose answers come from its public fields and which records what it is given. A test
// fills the type lists before opening a codec, changes the switches while it runs, and then reads
// the recorded types, bytes, times and messages.
class ScriptedTransform : public media_foundation::Transform {
 public:
  std::vector<MediaTypePtr> inputs, outputs;
  bool fixedStreams = true;        // GetStreamIDs answers E_NOTIMPL
  bool inputAfterOutput = false;   // the input types come once the output is set
  // The first two hold what the Set calls stored, by pointer, so a test can compare them with
  // entries of its own lists. The last one, when filled, takes the place of the stored output type
  // in GetOutputCurrentType.
  MediaTypePtr inputSet, outputSet, current;

  HRESULT GetStreamIDs(uint32_t* in, uint32_t* out) override {
    // The two ids are left untouched on this answer, so the caller has to supply its own values
    // for fixed streams.
    if (fixedStreams) return media_foundation::kNotImplemented;
    *in = 3;
    *out = 4;
    return 0;
  }
  HRESULT GetInputAvailableType(uint32_t, uint32_t index, MediaTypePtr* type) override {
    // This comes before the index check, so even an empty list answers that the type is not set,
    // not that the list has ended.
    if (inputAfterOutput && !outputSet) return media_foundation::kTypeNotSet;
    if (index >= inputs.size()) return media_foundation::kNoMoreTypes;
    *type = inputs[index];
    return 0;
  }
  // Makes the walk over the output types break off with an error at index 0 already, which a
  // caller must tell apart from the normal end of the list.
  bool failOutputWalk = false;
  HRESULT GetOutputAvailableType(uint32_t, uint32_t index, MediaTypePtr* type) override {
    if (failOutputWalk) return media_foundation::kFail;
    if (index >= outputs.size()) return media_foundation::kNoMoreTypes;
    *type = outputs[index];
    return 0;
  }
  HRESULT SetInputType(uint32_t, const MediaTypePtr& type) override {
    // The same gate as in the walk over the input types: a caller that skips the walk and sets a
    // type directly is refused too.
    if (inputAfterOutput && !outputSet) return media_foundation::kTypeNotSet;
    inputSet = type;
    return 0;
  }
  HRESULT SetOutputType(uint32_t, const MediaTypePtr& type) override {
    outputSet = type;
    return 0;
  }
  HRESULT GetOutputCurrentType(uint32_t, MediaTypePtr* type) override {
    *type = current ? current : outputSet;
    // With neither a scripted nor a stored type the caller gets a null pointer together with the
    // error.
    return *type ? 0 : media_foundation::kTypeNotSet;
  }

  // Streaming: one input held at a time, one output per input; the decoder's
  // output is four float samples a channel.
  bool decoder = false;
  // Cleared by the first ProcessOutput that reports the change, so one setting gives exactly one
  // report.
  bool streamChangeOnce = false;
  bool untimedOutput = false;  // output samples without a time
  std::vector<std::vector<uint8_t>> received;
  std::vector<int64_t> times;
  bool holding = false;
  bool draining = false;
  std::vector<media_foundation::Message> messages;
  // A transform that takes input without ever giving output, and refuses
  // the input of this call number (0: none) with a failure.
  bool silent = false;
  // Compared with inputCalls after its increment, so the first call is number 1 and the default 0
  // matches none.
  int failInput = 0;
  int inputCalls = 0;

  HRESULT GetOutputStreamInfo(uint32_t, uint32_t* size) override {
    *size = 64;
    // The size has to cover what ProcessOutput writes, since that method does not check the
    // buffer. The decoder side writes 16 bytes a channel, so 64 bytes hold up to four channels; a
    // streaming test with more needs a larger value.
    return 0;
  }
  HRESULT ProcessMessage(media_foundation::Message message) override {
    messages.push_back(message);
    // Only the held input is dropped. The received bytes and times stay, so a test can still
    // compare them after a flush.
    if (message == media_foundation::Message::kFlush) holding = false;
    return 0;
  }
  HRESULT ProcessInput(uint32_t, const media_foundation::SamplePtr& sample) override {
    // Calls are counted before the check for a held input, so refused ones count as well. A test
    // that wants the next call to fail has to set failInput relative to inputCalls.
    if (++inputCalls == failInput) return static_cast<HRESULT>(0x80004005);
    if (holding) return media_foundation::kNotAccepting;
    media_foundation::MediaBufferPtr buffer;
    sample->ConvertToContiguousBuffer(&buffer);
    uint8_t* data = nullptr;
    uint32_t length = 0;
    buffer->Lock(&data, nullptr, &length);
    // Reached only for accepted input, so the size of this list is the number of inputs taken, not
    // of attempts. The bytes are copied because the buffer belongs to the caller's sample.
    received.emplace_back(data, data + length);
    int64_t time = 0;
    sample->GetSampleTime(&time);
    times.push_back(time);
    // A silent transform never holds anything, so it goes on accepting input where a normal one
    // would refuse the second.
    holding = !silent;
    return 0;
  }
  HRESULT ProcessOutput(uint32_t, const media_foundation::SamplePtr& sample) override {
    // Checked before the held input, which stays held: the call after the stream change delivers
    // the output that was due. It also means the change can be reported with no input inside.
    if (streamChangeOnce) {
      streamChangeOnce = false;
      return media_foundation::kStreamChange;
    }
    if (silent || !holding) return media_foundation::kNeedMoreInput;
    // Giving the output makes room again, so the next ProcessInput is accepted.
    holding = false;
    media_foundation::MediaBufferPtr buffer;
    sample->GetBufferByIndex(0, &buffer);
    uint8_t* data = nullptr;
    buffer->Lock(&data, nullptr, nullptr);
    uint32_t n = 4;
    if (decoder) {
      uint32_t channels = 2;
      // The channel count comes from the negotiated type, so the output shrinks when a codec
      // settles on a new type: 4 samples of 4 bytes make 32 bytes for two channels and 16 for one.
      if (outputSet) outputSet->GetUINT32(Attribute::kNumChannels, &channels);
      n = 4 * channels * 4;
      for (uint32_t i = 0; i < n; ++i) data[i] = uint8_t(i);
    } else {
      // The encoder side returns the first 4 bytes of its latest input as the packet, so each
      // input must have at least 4 bytes.
      std::memcpy(data, received.back().data(), 4);
    }
    buffer->SetCurrentLength(n);
    // At most one input is held, so the latest time is the one that belongs to this output.
    if (!untimedOutput) sample->SetSampleTime(times.back());
    return 0;
  }
};

// The installed factories read this variable when they are called. Replacing the pointer is
// therefore enough to give the next codec a new transform; a codec already open keeps the one it
// got.
std::shared_ptr<ScriptedTransform> gTransform;

std::shared_ptr<AVCodecContext> AacContext(int channels, int rate, int64_t bitRate) {
  // The deleter is a lambda because avcodec_free_context takes the address of the pointer. No
  // codec is passed to the allocation, so the codec id has to be set by hand.
  auto context = std::shared_ptr<AVCodecContext>(avcodec_alloc_context3(nullptr),
                                                 [](AVCodecContext* c) { avcodec_free_context(&c); });
  context->codec_id = AV_CODEC_ID_AAC;
  // With 0 channels the layout stays empty, for a test that fills it in itself.
  if (channels > 0) av_channel_layout_default(&context->ch_layout, channels);
  context->sample_rate = rate;
  context->bit_rate = bitRate;
  return context;
}

class MFCodecTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One of the lists starts with a factory that yields no transform, so creating a codec from it
    // has to go on to the next entry instead of giving up at the first.
    media_foundation::InstallRuntimeForTesting(
        0, {[] { return std::static_pointer_cast<media_foundation::Transform>(gTransform); }},
        {[] { return TransformPtr(); }, [] { return std::static_pointer_cast<media_foundation::Transform>(gTransform); }});
  }
  // Each test starts with an unscripted transform, while the runtime itself is installed once for
  // the whole suite.
  void SetUp() override { gTransform = std::make_shared<ScriptedTransform>(); }
};

TEST_F(MFCodecTest, RuntimeBindsOnce) { EXPECT_TRUE(GetMFInstance().available); }

TEST_F(MFCodecTest, EncoderBitRates) {
  // Pairs of requested and chosen bit rate. 0 gets 96000, and 128000 and 192000 are kept. A rate
  // without a match gets 128000 and not its nearest neighbour, which is why 256000 falls below
  // 192000.
  const int64_t cases[][2] = {{0, 96000}, {100000, 128000}, {128000, 128000}, {192000, 192000}, {256000, 128000}};
  for (const auto& c : cases) EXPECT_EQ(ChooseMFEncoderBitRate(c[0]), c[1]) << c[0];
}

TEST_F(MFCodecTest, EncoderOpenRules) {
  auto stereoByMask = AacContext(0, 48000, 128000);
  // The layout is written field by field from here on, so whatever it held is released first. The
  // mask names two channels while the count says 0; Open has to derive the count and store it in
  // the context.
  av_channel_layout_uninit(&stereoByMask->ch_layout);
  stereoByMask->ch_layout.order = AV_CHANNEL_ORDER_NATIVE;
  stereoByMask->ch_layout.u.mask = AV_CH_LAYOUT_STEREO;
  stereoByMask->ch_layout.nb_channels = 0;
  gTransform->inputs = {Type(Guid::kPCM, 16, 2, 48000)};
  gTransform->outputs = {Type(Guid::kAAC, 0, 2, 48000, 16000)};
  MFEncoder encoder(stereoByMask);
  EXPECT_EQ(encoder.Open(), 0);
  EXPECT_EQ(stereoByMask->ch_layout.nb_channels, 2);
  // Open must leave both directions negotiated, not merely find matching types.
  ASSERT_TRUE(gTransform->inputSet);
  ASSERT_TRUE(gTransform->outputSet);

  MFEncoder six(AacContext(6, 48000, 128000));
  EXPECT_EQ(six.Open(), AVERROR(EINVAL));
  llog::testing::LogCapture log;
  MFEncoder slow(AacContext(2, 32000, 128000));
  EXPECT_EQ(slow.Open(), AVERROR(EINVAL));
  EXPECT_TRUE(log.Contains("sample rate must be either 44100 or 48000"));
  // The refusal must come from the rate check; a message about a transform that could not be
  // created would point to the wrong cause.
  EXPECT_FALSE(log.Contains("cloud not create MFT"));
}

TEST_F(MFCodecTest, EncoderOutputPrefersTheByteRate) {
  // The bit rate is compared in bytes. 128000 / 8 = 16000 is in the list and is taken; 130000 / 8
  // = 16250 is not, and the next higher entry, 20000, wins over the nearer 16000.
  for (const auto& [bitRate, expected] : std::vector<std::pair<int64_t, uint32_t>>{{128000, 16000}, {130000, 20000}}) {
    gTransform = std::make_shared<ScriptedTransform>();
    for (uint32_t byteRate : {12000u, 16000u, 20000u, 24000u}) {
      gTransform->outputs.push_back(Type(Guid::kAAC, 0, 2, 48000, byteRate));
    }
    auto context = AacContext(2, 48000, bitRate);
    ASSERT_EQ(ChooseMFOutputType(context, gTransform, 0, false), 1);
    uint32_t chosen = 0;
    gTransform->outputSet->GetUINT32(Attribute::kAvgBytesPerSecond, &chosen);
    EXPECT_EQ(chosen, expected) << bitRate;
  }
  // A payload type other than raw is never taken.
  auto adts = Type(Guid::kAAC, 0, 2, 48000, 16000);
  adts->SetUINT32(Attribute::kAacPayloadType, 1);
  gTransform->outputs = {adts};
  // Forgets the type chosen in the last round of the loop, so the comparison below looks at this
  // call's result.
  gTransform->outputSet.reset();
  // The only listed type is refused and the call still returns 1, so for an encoder a list without
  // a usable entry is no error.
  ASSERT_EQ(ChooseMFOutputType(AacContext(2, 48000, 128000), gTransform, 0, false), 1);
  EXPECT_NE(gTransform->outputSet, adts);
}

TEST_F(MFCodecTest, DecoderOutputPrefersFloatThenChannels) {
  auto context = AacContext(2, 48000, 0);
  // The 16-bit type comes first in the list, so taking the float one shows that the preference
  // decides and not the order.
  gTransform->outputs = {Type(Guid::kPCM, 16, 2, 48000), Type(Guid::kFloat, 32, 2, 48000)};
  ASSERT_EQ(ChooseMFOutputType(context, gTransform, 0, true), 1);
  EXPECT_EQ(gTransform->outputSet, gTransform->outputs[1]);
  gTransform->outputs = {Type(Guid::kFloat, 32, 1, 48000), Type(Guid::kFloat, 32, 6, 48000),
                         Type(Guid::kFloat, 32, 2, 44100)};
  // The 44100 Hz type wins although the context asks for 48000, because a matching channel count
  // weighs more than a matching rate.
  ASSERT_EQ(ChooseMFOutputType(context, gTransform, 0, true), 1);
  EXPECT_EQ(gTransform->outputSet, gTransform->outputs[2]);  // exactly the channels first
  // Without the exact match six channels and one channel remain for a context of two, and the
  // six-channel type is taken although it is further away in number.
  gTransform->outputs.pop_back();
  ASSERT_EQ(ChooseMFOutputType(context, gTransform, 0, true), 1);
  EXPECT_EQ(gTransform->outputSet, gTransform->outputs[1]);  // more beats fewer
}

TEST_F(MFCodecTest, InputTypeScoresAndEncoderCheck) {
  auto context = AacContext(2, 44100, 128000);
  // Each of the first two entries misses in one point, the sample format or the channel count;
  // only the last one fits the encoder in both.
  gTransform->inputs = {Type(Guid::kFloat, 32, 2, 44100), Type(Guid::kPCM, 16, 1, 44100),
                        Type(Guid::kPCM, 16, 2, 44100)};
  ASSERT_EQ(ChooseMFInputType(context, gTransform, 0, false), 1);
  EXPECT_EQ(gTransform->inputSet, gTransform->inputs[2]);
  gTransform->inputs = {Type(Guid::kPCM, 16, 1, 44100)};
  gTransform->inputSet.reset();
  // An encoder does not settle for the best of a bad list. The mono type is the only candidate,
  // yet it is refused and must not reach the transform either.
  EXPECT_EQ(ChooseMFInputType(context, gTransform, 0, false), AVERROR(EINVAL));
  EXPECT_FALSE(gTransform->inputSet);
}

TEST_F(MFCodecTest, TwoSetUpRoundsAndStreamIds) {
  auto context = AacContext(2, 48000, 128000);
  // The first attempt at the input type fails because no output type is set. The set-up has to go
  // on to the output and come back for the input in a second round.
  gTransform->inputAfterOutput = true;
  gTransform->inputs = {Type(Guid::kPCM, 16, 2, 48000)};
  gTransform->outputs = {Type(Guid::kAAC, 0, 2, 48000, 16000)};
  gTransform->fixedStreams = false;
  // Start values that neither outcome produces, so the 3 and 4 below must have been written by the
  // call.
  uint32_t in = 9, out = 9;
  llog::testing::LogCapture log;
  ASSERT_TRUE(SetupMFInOutType(context, gTransform, false, &in, &out));
  EXPECT_TRUE(log.Contains("need setup output type before setup input type"));
  EXPECT_EQ(in, 3u);
  EXPECT_EQ(out, 4u);
  gTransform = std::make_shared<ScriptedTransform>();
  gTransform->outputs = {Type(Guid::kAAC, 0, 2, 48000, 16000)};
  gTransform->inputs = {Type(Guid::kPCM, 16, 2, 48000)};
  // The ids still hold 3 and 4 from the first set-up. The transform does not fill them in this
  // time, so the call itself has to put them back to 0.
  ASSERT_TRUE(SetupMFInOutType(context, gTransform, false, &in, &out));
  EXPECT_EQ(in, 0u);
  EXPECT_EQ(out, 0u);
}

TEST_F(MFCodecTest, ContextTakesTheNegotiatedFormat) {
  auto encoderContext = AacContext(2, 48000, 128000);
  auto type = Type(Guid::kAAC, 0, 2, 48000, 16000);
  // Twelve bytes of header stand before the codec's configuration, and only what follows them
  // belongs in the extradata. The two bytes 0x11 0x90 read in bits as 00010 0011 0010: object type
  // 2, rate index 3 (48000 Hz), two channels.
  std::vector<uint8_t> blob(12, 0);
  blob.insert(blob.end(), {0x11, 0x90});
  type->SetBlob(Attribute::kUserData, blob);
  gTransform->current = type;
  ASSERT_TRUE(UpdateContext(gTransform, encoderContext, 0, 0, false));
  ASSERT_EQ(encoderContext->extradata_size, 2);
  EXPECT_EQ(encoderContext->extradata[0], 0x11);
  type->SetBlob(Attribute::kUserData, {1, 2, 3});
  ASSERT_TRUE(UpdateContext(gTransform, encoderContext, 0, 0, false));
  EXPECT_EQ(encoderContext->extradata_size, 3);  // shorter than the header: kept whole

  auto decoderContext = AacContext(2, 48000, 0);
  gTransform->current = Type(Guid::kFloat, 32, 6, 44100);
  llog::testing::LogCapture log;
  ASSERT_TRUE(UpdateContext(gTransform, decoderContext, 0, 0, true));
  // Channels, FFmpeg's default layout of six channels (5.1 with back speakers), rate, float.
  EXPECT_TRUE(log.Contains("update decoder context: 6 63 44100 3"));
  EXPECT_EQ(decoderContext->ch_layout.nb_channels, 6);
  EXPECT_EQ(decoderContext->sample_rate, 44100);
  EXPECT_EQ(decoderContext->sample_fmt, AV_SAMPLE_FMT_FLT);
  // A compressed type has no sample format a decoder could hand out, so the update has to report
  // failure.
  gTransform->current = Type(Guid::kAAC, 0, 2, 48000);
  EXPECT_FALSE(UpdateContext(gTransform, decoderContext, 0, 0, true));
}

TEST_F(MFCodecTest, DecoderInputFromTheMpeg4AudioConfig) {
  // Object type, rate index (15: 24-bit rate), channel configuration.
  const struct Config {
    // The fields are not aligned to bytes. 0x12 0x10 is 00010 0100 0010: type 2, rate index 4, two
    // channels. In the explicit case the 24 bits after the index give 0x5622, which is 22050. In
    // the escaped case 31 is followed by six more bits, and 32 + 10 = 42.
    std::vector<uint8_t> bytes;
    bool parsed;
    // A reserved rate index still counts as parsed and gives rate 0, so a caller has to check the
    // rate as well as the result.
    int rate, channels;
  } configs[] = {
      {{0x12, 0x10}, true, 44100, 2},                    // LC, 44.1 kHz, stereo
      {{0x12}, false, 0, 0},                             // cut short
      {{0x11, 0xD8}, true, 48000, 7},                    // configuration 11: 6.1
      {{0x16, 0x90}, true, 0, 2},                        // reserved rate index 13
      {{0x11, 0xF0}, false, 0, 0},                       // configuration 14
      {{0x17, 0x80, 0x2B, 0x11, 0x08}, true, 22050, 1},  // explicit rate
      {{0xF9, 0x48, 0x40}, true, 44100, 2},              // escaped object type 42
  };
  for (const Config& c : configs) {
    // Starting from -1 shows that the 0 of the reserved index is written by the parser and not
    // left over.
    int rate = -1, channels = -1;
    ASSERT_EQ(ParseMpeg4AudioConfig(c.bytes.data(), int(c.bytes.size()), &rate, &channels), c.parsed)
        << int(c.bytes[0]);
    if (!c.parsed) continue;
    EXPECT_EQ(rate, c.rate) << int(c.bytes[0]);
    EXPECT_EQ(channels, c.channels) << int(c.bytes[0]);
  }

  // The context deliberately disagrees with its extradata, which says 48000 Hz and two channels.
  // The input type must follow the extradata.
  auto context = AacContext(1, 22050, 96000);
  const uint8_t lc48[] = {0x11, 0x90};
  // FFmpeg expects zeroed padding behind the extradata, and the memory must come from its own
  // allocator because freeing the context frees it too.
  context->extradata = static_cast<uint8_t*>(av_mallocz(2 + AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(context->extradata, lc48, 2);
  context->extradata_size = 2;
  auto type = std::make_shared<MediaType>();
  ConfigureMFAACInputType(context, type);
  uint32_t v = 0;
  type->GetUINT32(Attribute::kSamplesPerSecond, &v);
  EXPECT_EQ(v, 48000u);
  type->GetUINT32(Attribute::kNumChannels, &v);
  EXPECT_EQ(v, 2u);
  type->GetUINT32(Attribute::kAvgBytesPerSecond, &v);
  // The byte rate is the one value here that comes from the context: 96000 / 8 = 12000.
  EXPECT_EQ(v, 12000u);
  std::vector<uint8_t> blob;
  ASSERT_EQ(type->GetBlob(Attribute::kUserData, &blob), 0);
  // The same layout as on the encoder's output side, built the other way round: 12 bytes of header
  // and then the 2 bytes of extradata, so the configuration starts at index 12.
  ASSERT_EQ(blob.size(), 14u);
  EXPECT_EQ(blob[12], 0x11);
  // FFmpeg has no packed 24-bit sample format, so this depth maps to none instead of to a wider
  // one.
  EXPECT_EQ(GetMFSampleFormat(Type(Guid::kPCM, 24, 2, 48000)), AV_SAMPLE_FMT_NONE);
  EXPECT_EQ(GetMFSampleFormat(Type(Guid::kFloat, 64, 2, 48000)), AV_SAMPLE_FMT_DBL);
}

TEST_F(MFCodecTest, NoTransformToActivate) {
  // Covers both ways of finding nothing: one list is empty, the other has a factory that yields a
  // null transform.
  media_foundation::InstallRuntimeForTesting(0, {}, {[] { return TransformPtr(); }});
  TransformPtr transform;
  llog::testing::LogCapture log;
  EXPECT_FALSE(CreateMFTransform(nullptr, false, &transform));
  EXPECT_FALSE(CreateMFTransform(nullptr, true, &transform));
  EXPECT_TRUE(log.Contains("cloud not create MFT"));
  // The runtime is shared by the whole suite, so it has to be put back for the tests that follow.
  // The checks above are EXPECTs for that reason too: a failing ASSERT would return before this
  // line.
  SetUpTestSuite();
}

// Lines padded to 256 bytes, as decoders leave them.
std::shared_ptr<AVFrame> Pcm(int samples, int64_t pts) {
  auto frame = NewAVFrame();
  frame->format = AV_SAMPLE_FMT_S16;
  av_channel_layout_from_mask(&frame->ch_layout, AV_CH_LAYOUT_STEREO);
  frame->sample_rate = 48000;
  frame->nb_samples = samples;
  // With this alignment 1000 stereo samples, 4000 bytes, get a line of 4096. Code that sends the
  // line size instead of the sample bytes is caught by that. EXPECT is used because ASSERT cannot
  // return from a function with a result.
  EXPECT_EQ(av_frame_get_buffer(frame.get(), 256), 0);
  frame->pts = pts;
  // Two interleaved channels give samples * 2 values. They start at the pts, so frames with
  // different times differ in content.
  for (int i = 0; i < samples * 2; ++i) reinterpret_cast<int16_t*>(frame->data[0])[i] = int16_t(pts + i);
  return frame;
}

// The context is returned unopened. The function also scripts the current gTransform, so a test
// that replaces the transform must do that before calling it.
std::shared_ptr<AVCodecContext> OpenedEncoderContext() {
  auto context = AacContext(2, 48000, 128000);
  context->time_base = AVRational{1, 48000};
  gTransform->inputs = {Type(Guid::kPCM, 16, 2, 48000)};
  gTransform->outputs = {Type(Guid::kAAC, 0, 2, 48000, 16000)};
  return context;
}

TEST_F(MFCodecTest, EncoderHandsTheSamplesAndKeepsRefusedFrames) {
  MFEncoder encoder(OpenedEncoderContext());
  ASSERT_EQ(encoder.Open(), 0);
  std::shared_ptr<AVPacket> packet;
  // Nothing has been sent yet, so the encoder asks for input rather than reporting an error or the
  // end.
  EXPECT_EQ(encoder.ReceivePacket(packet), AVERROR(EAGAIN));
  // 1000 stereo samples: 4000 bytes, whatever the line's padding.
  auto first = Pcm(1000, 0);
  ASSERT_GT(first->linesize[0], 4000);
  ASSERT_EQ(encoder.SendFrame(first), 0);
  ASSERT_EQ(gTransform->received.size(), 1u);
  EXPECT_EQ(gTransform->received[0].size(), 4000u);
  EXPECT_EQ(gTransform->times[0], 0);
  // Refused: accepted all the same, and sent before any newer frame.
  ASSERT_EQ(encoder.SendFrame(Pcm(1000, 1000)), 0);
  // The transform still holds the first frame, so the second one waits in the encoder and the
  // count does not move.
  ASSERT_EQ(gTransform->received.size(), 1u);
  ASSERT_EQ(encoder.ReceivePacket(packet), 0);
  EXPECT_EQ(packet->stream_index, 1);
  EXPECT_TRUE(packet->flags & AV_PKT_FLAG_KEY);
  // Receiving a packet has made room. This call first passes on the waiting frame of pts 1000 and
  // then keeps its own frame back, hence one more input and not two.
  ASSERT_EQ(encoder.SendFrame(Pcm(1000, 2000)), 0);
  ASSERT_EQ(gTransform->received.size(), 2u);
  // Sample times are in units of 100 ns: 1000 / 48000 s becomes 208333.
  EXPECT_EQ(gTransform->times[1], av_rescale_q(1000, {1, 48000}, {1, 10000000}));
  // Without receiving, 30 frames wait; the next is refused and nothing is lost.
  for (int i = 0; i < 29; ++i) ASSERT_EQ(encoder.SendFrame(Pcm(1000, 3000 + i)), 0) << i;
  EXPECT_EQ(encoder.SendFrame(Pcm(1000, 9999)), AVERROR(EAGAIN));
  ASSERT_EQ(encoder.ReceivePacket(packet), 0);
  // The packet just taken lets the oldest waiting frame move on, which frees a place in the queue,
  // so the frame refused before is accepted now.
  ASSERT_EQ(encoder.SendFrame(Pcm(1000, 9999)), 0);
  int drained = 0;
  while (encoder.ReceivePacket(packet) == 0) ++drained;  // as the facade does
  ASSERT_EQ(encoder.SendEOF(), 0);
  while (encoder.ReceivePacket(packet) == 0) ++drained;
  EXPECT_EQ(encoder.ReceivePacket(packet), AVERROR_EOF);
  EXPECT_EQ(encoder.ReceivePacket(packet), AVERROR_EOF);
  // Every frame reached the transform once, in order.
  ASSERT_EQ(gTransform->received.size(), 33u);
  // Strictly rising times rule out a frame sent twice as well as one sent out of order.
  for (size_t i = 1; i < gTransform->times.size(); ++i) EXPECT_LT(gTransform->times[i - 1], gTransform->times[i]);
  EXPECT_EQ(drained, 31);  // 33 frames, two packets taken on the way
}

TEST_F(MFCodecTest, DecoderConvertsAdtsAndFollowsAStreamChange) {
  auto context = AacContext(2, 48000, 0);
  context->pkt_timebase = AVRational{1, 48000};
  gTransform->decoder = true;
  gTransform->inputs = {Type(Guid::kAAC, 0, 2, 48000)};
  gTransform->outputs = {Type(Guid::kFloat, 32, 2, 48000)};
  MFDecoder decoder(context);
  ASSERT_EQ(decoder.Open(), 0);
  EXPECT_EQ(context->sample_fmt, AV_SAMPLE_FMT_FLT);
  // A 20-byte ADTS frame: LC, 48 kHz, two channels, no CRC.
  std::vector<uint8_t> adts = {0xFF, 0xF1, 0x4C, 0x80, 0x02, 0x9F, 0xFC};
  // Thirteen bytes of payload complete the frame of 20. The length in the header spans three
  // bytes: 0x02 gives 2 * 8 = 16 and the top three bits of 0x9F give 4.
  for (int i = 0; i < 13; ++i) adts.push_back(uint8_t(0x20 + i));
  for (int k = 0; k < 2; ++k) {
    auto packet = NewPacketFromBuf(adts.data(), int(adts.size()), 1024 * k, 1024 * k, true, 0);
    ASSERT_EQ(decoder.SendPacket(packet), 0);
    std::shared_ptr<AVFrame> frame;
    if (k == 1) {
      // The transform changes its output to one channel: one EAGAIN, then
      // the context follows.
      gTransform->outputs = {Type(Guid::kFloat, 32, 1, 48000)};
      // The list has to hold the new type before this is set, because the decoder picks its output
      // type again when it sees the change.
      gTransform->streamChangeOnce = true;
      EXPECT_EQ(decoder.ReceiveFrame(frame), AVERROR(EAGAIN));
      EXPECT_EQ(context->ch_layout.nb_channels, 1);
    }
    // The packet was still held during the stream change, so its frame arrives now without being
    // sent again.
    ASSERT_EQ(decoder.ReceiveFrame(frame), 0) << k;
    EXPECT_EQ(frame->nb_samples, 4);
    EXPECT_EQ(frame->ch_layout.nb_channels, k == 0 ? 2 : 1);
    // The time has to survive the way through 100 ns units: 1024 becomes 213333, which rounds back
    // to 1024.
    EXPECT_EQ(frame->pts, 1024 * k);
  }
  ASSERT_EQ(gTransform->received.size(), 2u);
  EXPECT_EQ(gTransform->received[0], std::vector<uint8_t>(adts.begin() + 7, adts.end()));
  ASSERT_EQ(decoder.SendEOF(), 0);
  std::shared_ptr<AVFrame> frame;
  EXPECT_EQ(decoder.ReceiveFrame(frame), AVERROR_EOF);
  // The flush also takes back the end of input: afterwards the decoder asks for packets again.
  decoder.FlushBuffer();
  EXPECT_EQ(decoder.ReceiveFrame(frame), AVERROR(EAGAIN));
}

// Joining the COM apartment: a failure is only logged, and the apartment is
// left once, only after a successful join.
TEST_F(MFCodecTest, CodecsJoinAndLeaveTheComApartment) {
  struct Case {
    HRESULT join;
    int leaves;
    bool warned;
  };
  // A join result of 1 is S_FALSE: the thread was in the apartment already, which still counts as
  // a join and must be balanced by a leave. 0x80010106 is RPC_E_CHANGED_MODE, a failed join, after
  // which leaving would undo somebody else's.
  const Case cases[] = {{0, 1, false}, {1, 1, false}, {static_cast<HRESULT>(0x80010106), 0, true}};
  for (const Case& c : cases) {
    for (bool decoder : {false, true}) {
      media_foundation::SetComInitializeResultForTesting(c.join);
      // The counter is never reset here, so only the difference from this value says anything
      // about the codec under test.
      const int before = media_foundation::ComUninitializeCountForTesting();
      llog::testing::LogCapture log;
      {
        // Only one of the two is filled. The codec is not opened, so the join belongs to its
        // construction and the leave to the end of this block.
        std::unique_ptr<AbstractDecoder> d;
        std::unique_ptr<AbstractEncoder> e;
        if (decoder) {
          d = std::make_unique<MFDecoder>(AacContext(2, 48000, 0));
        } else {
          e = std::make_unique<MFEncoder>(AacContext(2, 48000, 0));
        }
        EXPECT_EQ(media_foundation::ComUninitializeCountForTesting(), before);
      }
      EXPECT_EQ(media_foundation::ComUninitializeCountForTesting() - before, c.leaves) << c.join << decoder;
      EXPECT_EQ(log.Contains("CoInitializeEx, hr=" + std::to_string(c.join)), c.warned) << c.join << decoder;
      EXPECT_TRUE(log.Contains(decoder ? "destroy media foundation decoder" : "destroy media foundation encoder"));
    }
  }
  // The result is kept outside the fixture, so without this the later tests would run with a
  // failing join.
  media_foundation::SetComInitializeResultForTesting(0);
}

std::shared_ptr<AVCodecContext> OpenedDecoderContext() {
  auto context = AacContext(2, 48000, 0);
  context->pkt_timebase = AVRational{1, 48000};
  gTransform->decoder = true;
  gTransform->inputs = {Type(Guid::kAAC, 0, 2, 48000)};
  gTransform->outputs = {Type(Guid::kFloat, 32, 2, 48000)};
  return context;
}

std::shared_ptr<AVPacket> RawPacket(int64_t pts) {
  // Too short for an ADTS header and without its sync word, so the decoder passes these bytes on
  // unchanged.
  const uint8_t bytes[] = {0x21, 0x10, 0x05, 0x00};
  return NewPacketFromBuf(bytes, 4, pts, pts, true, 0);
}

// Up to 31 refused packets wait in the decoder (30 frames in the encoder);
// the next is refused and none of them is lost.
TEST_F(MFCodecTest, DecoderKeepsThirtyOneRefusedPackets) {
  MFDecoder decoder(OpenedDecoderContext());
  ASSERT_EQ(decoder.Open(), 0);
  ASSERT_EQ(decoder.SendPacket(RawPacket(0)), 0);  // taken, held by the transform
  for (int i = 1; i <= 31; ++i) ASSERT_EQ(decoder.SendPacket(RawPacket(i)), 0) << i;
  // Packet 0 is inside the transform and packets 1 to 31 wait, so the queue is full. The caller
  // keeps packet 32 and has to offer it again after receiving a frame.
  EXPECT_EQ(decoder.SendPacket(RawPacket(32)), AVERROR(EAGAIN));
  std::shared_ptr<AVFrame> frame;
  ASSERT_EQ(decoder.ReceiveFrame(frame), 0);
  ASSERT_EQ(decoder.SendPacket(RawPacket(32)), 0);
  ASSERT_EQ(decoder.ReceiveFrame(frame), 0);
  ASSERT_EQ(decoder.SendEOF(), 0);
  while (decoder.ReceiveFrame(frame) == 0) {
  }
  ASSERT_EQ(gTransform->times.size(), 33u);
  for (size_t i = 0; i < gTransform->times.size(); ++i) {
    // The pts equals the position, so this checks order, completeness and the conversion to 100 ns
    // at once.
    EXPECT_EQ(gTransform->times[i], av_rescale_q(int64_t(i), {1, 48000}, {1, 10000000})) << i;
  }
}

// Only a packet whose first 7 bytes are an ADTS header loses them.
TEST_F(MFCodecTest, DecoderConvertsOnlyAdtsHeaders) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool converted;
  };
  // LC, 48 kHz, two channels, no CRC, frame length 20.
  const std::vector<uint8_t> header = {0xFF, 0xF1, 0x4C, 0x80, 0x02, 0x9F, 0xFC};
  // Changes one header byte and fills up to 20 bytes, the length the header states. Setting byte 4
  // to 0 leaves a stated length of 4, less than the 7 bytes of the header; 0x71 in byte 1 breaks
  // the 12-bit sync word.
  auto with = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> b = header;
    b[at] = value;
    b.resize(20, 0x21);
    return b;
  };
  std::vector<uint8_t> whole = header;
  whole.resize(20, 0x21);
  const Case cases[] = {
      {"adts", whole, true},
      {"rate index 13", with(2, uint8_t(0x40 | (13 << 2))), false},
      {"frame shorter than its header", with(4, 0x00), false},
      {"no sync word", with(1, 0x71), false},
      {"six bytes", std::vector<uint8_t>(header.begin(), header.begin() + 6), false},
  };
  for (const Case& c : cases) {
    // The transform has to be replaced before the context is prepared, since that scripts
    // whichever one is current, and the count of received inputs must start at zero.
    gTransform = std::make_shared<ScriptedTransform>();
    MFDecoder decoder(OpenedDecoderContext());
    ASSERT_EQ(decoder.Open(), 0);
    ASSERT_EQ(decoder.SendPacket(NewPacketFromBuf(c.bytes.data(), int(c.bytes.size()), 0, 0, true, 0)), 0)
        << c.name;
    ASSERT_EQ(gTransform->received.size(), 1u) << c.name;
    const std::vector<uint8_t> expected(c.bytes.begin() + (c.converted ? 7 : 0), c.bytes.end());
    EXPECT_EQ(gTransform->received[0], expected) << c.name;
  }
}

// Each side names its own failing step; an encoder has no stream change.
TEST_F(MFCodecTest, ReceiveFailuresNameTheirSide) {
  {
    gTransform->untimedOutput = true;
    MFDecoder decoder(OpenedDecoderContext());
    ASSERT_EQ(decoder.Open(), 0);
    ASSERT_EQ(decoder.SendPacket(RawPacket(0)), 0);
    llog::testing::LogCapture log;
    std::shared_ptr<AVFrame> frame;
    EXPECT_EQ(decoder.ReceiveFrame(frame), AVERROR_EXTERNAL);
    EXPECT_TRUE(log.Contains("get decoded pts failed, hr="));
  }
  // A new transform is needed because the old one is still set to act as a decoder.
  gTransform = std::make_shared<ScriptedTransform>();
  gTransform->untimedOutput = true;
  MFEncoder encoder(OpenedEncoderContext());
  ASSERT_EQ(encoder.Open(), 0);
  ASSERT_EQ(encoder.SendFrame(Pcm(1024, 0)), 0);
  std::shared_ptr<AVPacket> packet;
  {
    llog::testing::LogCapture log;
    EXPECT_EQ(encoder.ReceivePacket(packet), AVERROR_EXTERNAL);
    EXPECT_TRUE(log.Contains("get encoded pts failed, hr="));
  }
  gTransform->streamChangeOnce = true;
  llog::testing::LogCapture log;
  // No frame is inside any more, but the transform reports the change before it looks for input.
  // The encoder must treat it as a plain failure, where a decoder would negotiate again.
  EXPECT_EQ(encoder.ReceivePacket(packet), AVERROR_EXTERNAL);
  EXPECT_TRUE(log.Contains("trans->ProcessOutput failed, hr=" + std::to_string(media_foundation::kStreamChange)));
  EXPECT_FALSE(log.Contains("media foundation output stream format changed"));

  gTransform->failOutputWalk = true;
  // A walk that breaks off with an error gives -1, unlike a list that merely ends, after which an
  // encoder still gets a type.
  EXPECT_EQ(ChooseMFOutputType(AacContext(2, 48000, 128000), gTransform, 0, false), -1);
  EXPECT_TRUE(log.Contains("geting output type failed, " + std::to_string(media_foundation::kFail)));
}

// An end of input whose waiting frame fails leaves the input open: the
// encoder asks for more input, it does not report the end.
TEST_F(MFCodecTest, FailedEndOfInputIsNoEnd) {
  MFEncoder encoder(OpenedEncoderContext());
  ASSERT_EQ(encoder.Open(), 0);
  ASSERT_EQ(encoder.SendFrame(Pcm(1024, 0)), 0);
  ASSERT_EQ(encoder.SendFrame(Pcm(1024, 1024)), 0);  // refused, waiting
  std::shared_ptr<AVPacket> packet;
  // Empties the transform. Otherwise the waiting frame would be turned away as not accepted, which
  // is no failure, and the scripted error would not be what is tested.
  ASSERT_EQ(encoder.ReceivePacket(packet), 0);
  // Set relative to the calls so far because the refused second frame was counted as well.
  gTransform->failInput = gTransform->inputCalls + 1;
  llog::testing::LogCapture log;
  EXPECT_EQ(encoder.SendEOF(), AVERROR_EXTERNAL);
  EXPECT_TRUE(log.Contains("send cached frames in eof failed"));
  EXPECT_EQ(encoder.ReceivePacket(packet), AVERROR(EAGAIN));
  // The end must not be announced to the transform while a frame is still undelivered.
  EXPECT_TRUE(std::find(gTransform->messages.begin(), gTransform->messages.end(),
                        media_foundation::Message::kEndOfStream) == gTransform->messages.end());
}

OutputSettings AacSettings(const testing::StreamPackets& stream, bool preferSystem) {
  OutputSettings settings;
  settings[OutputSettingKey::kCodecID] = AV_CODEC_ID_AAC;
  settings[OutputSettingKey::kPacketTimebase] = stream.timeBase;
  settings[OutputSettingKey::kExtradata] =
      Extradata(stream.extradata.data(), static_cast<int>(stream.extradata.size()));
  settings[OutputSettingKey::kAudioSampleRate] = stream.sampleRate;
  settings[OutputSettingKey::kAudioChannels] = stream.channels;
  settings[OutputSettingKey::kPreferSystemAudioDecoder] = preferSystem;
  return settings;
}

// The decoder facade over the system decoder: a transform that takes two
// packets without output and fails on the third leaves the facade in
// FFmpeg's decoder with all three packets decoded again, in order, as the
// tool decodes them, and one decoding failure recorded. A flush during the
// detection forgets the packets kept so far: only the failing one is decoded
// again, as a software decoder given that packet alone decodes it.
TEST_F(MFCodecTest, FacadeFallsBackToSoftwareOnAFailingPacket) {
  const std::string path = testing::Fixture(
      "aac_system_fallback.mp4", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -ac 2 -c:a aac -b:a 128k");
  const testing::StreamPackets stream = testing::ReadStream(path, AVMEDIA_TYPE_AUDIO);
  ASSERT_GT(stream.packets.size(), 5u);
  const std::vector<std::string> tool = testing::ToolFrameHashes(path, "-map 0:a -c:a pcm_f32le");
  // The third packet decoded by a fresh decoder. AAC frames overlap with their predecessors, so
  // this differs from the same packet decoded in sequence and shows which of the two happened.
  std::string alone;
  {
    FFmpegDecoder software;
    // Facade calls return an error object, so a null result, checked with ASSERT_FALSE, is
    // success.
    ASSERT_FALSE(software.Open(AacSettings(stream, false)));
    std::vector<std::shared_ptr<MediaSample>> samples;
    ASSERT_FALSE(software.DecodePacket(stream.packets[2], samples, 0));
    ASSERT_EQ(samples.size(), 1u);
    alone = testing::FrameMd5(samples[0]->GetFrame().get());
  }
  size_t firstThree = 0;  // the encoder's priming may leave the first packet without a frame
  {
    FFmpegDecoder software;
    ASSERT_FALSE(software.Open(AacSettings(stream, false)));
    std::vector<std::shared_ptr<MediaSample>> samples;
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(software.DecodePacket(stream.packets[i], samples, 0));
    firstThree = samples.size();
    ASSERT_GE(firstThree, 2u);
  }
  auto& collector = codecutils::SystemAACodecStatisticsCollector::Get();
  for (bool flush : {false, true}) {
    gTransform->decoder = true;
    gTransform->inputs = {Type(Guid::kAAC, 0, 2, 48000)};
    gTransform->outputs = {Type(Guid::kFloat, 32, 2, 48000)};
    // Without any output the facade cannot finish its detection and keeps the packets it has sent.
    // The failure at the third input then comes while the first two are still waiting to be
    // decoded again.
    gTransform->silent = true;
    gTransform->failInput = 3;
    // The collector is shared by the whole process, so the test compares counts with this one.
    const size_t before = collector.GetDecoderFailures().size();
    FFmpegDecoder decoder;
    llog::testing::LogCapture log;
    ASSERT_FALSE(decoder.Open(AacSettings(stream, true))) << flush;
    EXPECT_TRUE(log.Contains("audio hw decode detecting enabled")) << flush;
    EXPECT_EQ(collector.GetDecoderFailures().size(), before) << flush;
    std::vector<std::shared_ptr<MediaSample>> samples;
    ASSERT_FALSE(decoder.DecodePacket(stream.packets[0], samples, 0));
    ASSERT_FALSE(decoder.DecodePacket(stream.packets[1], samples, 0));
    EXPECT_TRUE(samples.empty()) << flush;
    if (flush) decoder.FlushBuffer();
    ASSERT_FALSE(decoder.DecodePacket(stream.packets[2], samples, 0)) << flush;
    // The third call is the failing one and the last: nothing more goes to the transform after the
    // fallback.
    EXPECT_EQ(gTransform->inputCalls, 3) << flush;
    EXPECT_TRUE(log.Contains("hardware decoding detecting finish, it failed: ")) << flush;
    const auto failures = collector.GetDecoderFailures();
    ASSERT_EQ(failures.size(), before + 1) << flush;
    EXPECT_FALSE(failures.back().isEncoder);
    EXPECT_FALSE(failures.back().openFailure);
    EXPECT_EQ(failures.back().sampleRate, 48000);
    if (flush) {
      ASSERT_EQ(samples.size(), 1u);
      EXPECT_EQ(testing::FrameMd5(samples[0]->GetFrame().get()), alone);
      continue;
    }
    // All frames of the three packets come out of the one call that failed over, so the caller
    // sees a delay but no gap.
    ASSERT_EQ(samples.size(), firstThree);
    for (size_t i = 3; i < stream.packets.size(); ++i) {
      ASSERT_FALSE(decoder.DecodePacket(stream.packets[i], samples, 0));
    }
    // Each call hands out at most one remaining sample; an empty one without an error marks the
    // end.
    while (true) {
      std::shared_ptr<MediaSample> sample;
      ASSERT_FALSE(decoder.SendEOF(sample));
      if (!sample) break;
      samples.push_back(sample);
    }
    std::vector<std::string> ours;
    for (const auto& sample : samples) ours.push_back(testing::FrameMd5(sample->GetFrame().get()));
    // The whole stream has to match frame by frame, so a packet lost, repeated or decoded out of
    // order at the switch would show.
    EXPECT_EQ(ours, tool);
    // No more failures once the facade decodes in software.
    EXPECT_EQ(collector.GetDecoderFailures().size(), before + 1);
    // The second round needs a transform whose call count starts at 0, or the failure at input 3
    // would not happen again.
    gTransform = std::make_shared<ScriptedTransform>();
  }
}

// Through the encoder facade: planar float becomes interleaved 16-bit samples,
// 16-bit frames in the encoder's layout reach the transform as they are.
TEST_F(MFCodecTest, FacadeHandsTheSystemEncoderSixteenBitSamples) {
  gTransform->inputs = {Type(Guid::kPCM, 16, 2, 48000)};
  gTransform->outputs = {Type(Guid::kAAC, 0, 2, 48000, 16000)};
  FFmpegEncoder encoder;
  llog::testing::LogCapture log;
  ASSERT_FALSE(encoder.Open(testing::StereoAacSettings()));
  // Shows that the scripted transform is in use; a silent fallback would make the checks on its
  // input meaningless.
  EXPECT_FALSE(log.Contains("fallback to soft encoder"));
  EXPECT_EQ(encoder.GetCodecContext()->sample_fmt, AV_SAMPLE_FMT_S16);

  const float levels[2] = {0.5f, -0.25f};  // exact in 16 bits: 16384 and -8192
  auto planar = NewAudioAVFrame(AV_CH_LAYOUT_STEREO, 48000, 1024, AV_SAMPLE_FMT_FLTP);
  for (int c = 0; c < 2; ++c) {
    // Every second sample is 0 and the channels have different levels, so shifted samples, swapped
    // channels and missing interleaving each give wrong values below.
    for (int i = 0; i < 1024; ++i) reinterpret_cast<float*>(planar->extended_data[c])[i] = levels[c] * float(i % 2);
  }
  planar->pts = 0;
  std::vector<std::shared_ptr<AVPacket>> packets;
  ASSERT_FALSE(encoder.EncodeFrame(planar, packets));
  ASSERT_EQ(gTransform->received.size(), 1u);
  // 1024 samples, two channels, two bytes each: 4096 bytes in one input.
  ASSERT_EQ(gTransform->received[0].size(), 1024u * 2 * 2);
  const auto* converted = reinterpret_cast<const int16_t*>(gTransform->received[0].data());
  for (int i = 0; i < 1024; ++i) {
    ASSERT_EQ(converted[2 * i], i % 2 ? 16384 : 0) << i;
    ASSERT_EQ(converted[2 * i + 1], i % 2 ? -8192 : 0) << i;
  }

  auto pcm = Pcm(1024, 1024);
  ASSERT_FALSE(encoder.EncodeFrame(pcm, packets));
  // The transform takes one input at a time, so a second one can only arrive if the facade fetched
  // the first packet in between.
  ASSERT_EQ(gTransform->received.size(), 2u);
  const auto* samples = reinterpret_cast<const uint8_t*>(pcm->data[0]);
  EXPECT_EQ(gTransform->received[1], std::vector<uint8_t>(samples, samples + 1024 * 2 * 2));
  // Audio packets carry no duration of their own.
  ASSERT_FALSE(packets.empty());
  for (const auto& p : packets) EXPECT_EQ(p->duration, 0);
}

// The facade's drain: the engine's end of stream ends it with success, and
// a failure while packets are still inside the engine is the drain's error.
TEST_F(MFCodecTest, FacadeDrainFailureIsAnError) {
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "failing drain" : "drain to the end");
    gTransform = std::make_shared<ScriptedTransform>();
    gTransform->inputs = {Type(Guid::kPCM, 16, 2, 48000)};
    gTransform->outputs = {Type(Guid::kAAC, 0, 2, 48000, 16000)};
    FFmpegEncoder encoder;
    ASSERT_FALSE(encoder.Open(testing::StereoAacSettings()));
    std::vector<std::shared_ptr<AVPacket>> packets;
    ASSERT_FALSE(encoder.EncodeFrame(Pcm(1024, 0), packets));
    ASSERT_FALSE(encoder.EncodeFrame(Pcm(1024, 1024), packets));
    // Set only now, so that both frames are encoded normally and the failure falls into the drain.
    gTransform->streamChangeOnce = failing;
    const ErrorPtr drained = encoder.SendEOF(packets);
    if (failing) {
      ASSERT_TRUE(drained);
      EXPECT_EQ(drained->code, AVERROR_EXTERNAL);
      // The code alone does not say which step failed, so the description has to name it.
      EXPECT_NE(drained->description.find("(receive packet)"), std::string::npos) << drained->description;
    } else {
      // The streamed text is evaluated only when the check fails, and then there is an error to
      // take the description from.
      EXPECT_FALSE(drained) << drained->description;
    }
  }
}

}  // namespace
}  // namespace cvn
