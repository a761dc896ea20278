// The frame input's end when the encoder's flush fails after it has made
// packets: the system AAC encoder of a scripted runtime that refuses the end
// of stream, behind a resampler whose delay the flush encodes first.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "av_toolbox/frame_util.h"
#include "codec_fixtures.h"
#include "editor2/writer/MediaAssetWriter.h"
#include "editor2/writer/MediaAssetWriterFrameInput.h"
#include "encoder_settings.h"
#include "media_foundation/mf_transform.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace cvn {
namespace {

namespace mf = media_foundation;

constexpr mf::HRESULT kEndOfStreamRefused = static_cast<mf::HRESULT>(0x80004005);

// One packet of the first four input bytes per input sample; the end of the
// stream is refused.
class EndRefusingEncoder : public mf::Transform {
 public:
  mf::HRESULT GetStreamIDs(uint32_t*, uint32_t*) override { return mf::kNotImplemented; }
  mf::HRESULT GetInputAvailableType(uint32_t, uint32_t index, mf::MediaTypePtr* type) override {
    if (index > 0) return mf::kNoMoreTypes;
    *type = Type(mf::Guid::kPCM, 16, 0);
    return 0;
  }
  mf::HRESULT GetOutputAvailableType(uint32_t, uint32_t index, mf::MediaTypePtr* type) override {
    if (index > 0) return mf::kNoMoreTypes;
    *type = Type(mf::Guid::kAAC, 0, 16000);
    return 0;
  }
  mf::HRESULT SetInputType(uint32_t, const mf::MediaTypePtr&) override { return 0; }
  mf::HRESULT SetOutputType(uint32_t, const mf::MediaTypePtr& type) override {
    output_ = type;
    return 0;
  }
  mf::HRESULT GetOutputCurrentType(uint32_t, mf::MediaTypePtr* type) override {
    *type = output_;
    return output_ ? 0 : mf::kTypeNotSet;
  }
  mf::HRESULT GetOutputStreamInfo(uint32_t, uint32_t* size) override {
    *size = 64;
    return 0;
  }
  mf::HRESULT ProcessMessage(mf::Message message) override {
    return message == mf::Message::kEndOfStream ? kEndOfStreamRefused : 0;
  }
  mf::HRESULT ProcessInput(uint32_t, const mf::SamplePtr& sample) override {
    if (holding_) return mf::kNotAccepting;
    sample->GetSampleTime(&time_);
    holding_ = true;
    ++inputs;
    return 0;
  }
  mf::HRESULT ProcessOutput(uint32_t, const mf::SamplePtr& sample) override {
    if (!holding_) return mf::kNeedMoreInput;
    holding_ = false;
    mf::MediaBufferPtr buffer;
    sample->GetBufferByIndex(0, &buffer);
    uint8_t* data = nullptr;
    buffer->Lock(&data, nullptr, nullptr);
    std::memset(data, 0x21, 4);
    buffer->SetCurrentLength(4);
    sample->SetSampleTime(time_);
    return 0;
  }

  int inputs = 0;

 private:
  static mf::MediaTypePtr Type(mf::Guid subtype, uint32_t bits, uint32_t byteRate) {
    auto type = std::make_shared<mf::MediaType>();
    type->SetGUID(mf::Attribute::kMajorType, mf::Guid::kAudio);
    type->SetGUID(mf::Attribute::kSubtype, subtype);
    if (bits) type->SetUINT32(mf::Attribute::kBitsPerSample, bits);
    type->SetUINT32(mf::Attribute::kNumChannels, 2);
    type->SetUINT32(mf::Attribute::kSamplesPerSecond, 48000);
    if (byteRate) type->SetUINT32(mf::Attribute::kAvgBytesPerSecond, byteRate);
    return type;
  }

  mf::MediaTypePtr output_;
  bool holding_ = false;
  int64_t time_ = 0;
};

std::shared_ptr<EndRefusingEncoder> gEncoder;

// The sample count of the one track's sample size table.
int SampleSizeCount(const std::string& path) {
  const std::vector<uint8_t> data = testing::FileBytes(path);
  const std::string bytes(data.begin(), data.end());
  const size_t at = bytes.find("stsz");
  if (at == std::string::npos || at + 16 > bytes.size()) return -1;
  const uint8_t* count = data.data() + at + 12;
  return int(uint32_t(count[0]) << 24 | uint32_t(count[1]) << 16 | uint32_t(count[2]) << 8 | count[3]);
}

TEST(WriterFlushFailureTest, PacketsOfAFailedFlushAreWrittenAndTheErrorReturned) {
  mf::InstallRuntimeForTesting(0, {}, {[] { return std::static_pointer_cast<mf::Transform>(gEncoder); }});
  gEncoder = std::make_shared<EndRefusingEncoder>();
  const std::string path = testing::OutputFile("", "writer_flush_failure.mov");

  MediaAssetWriter writer(path, "mov", {});
  auto input = std::make_shared<MediaAssetWriterFrameInput>(testing::StereoAacSettings());
  writer.AddInput(input);
  ASSERT_FALSE(writer.StartWriting());
  // 44.1 kHz frames: the resampler to the encoder's 48 kHz keeps a delay.
  constexpr int kFrames = 8;
  for (int i = 0; i < kFrames; ++i) {
    std::shared_ptr<AVFrame> frame = NewAudioAVFrame(AV_CH_LAYOUT_STEREO, 44100, 1024, AV_SAMPLE_FMT_FLTP);
    frame->pts = av_rescale_q(int64_t{i} * 1024, {1, 44100}, {1, 48000});
    ASSERT_FALSE(input->AppendSample(std::make_shared<MediaSample>(frame)));
  }
  const int beforeFlush = gEncoder->inputs;
  const ErrorPtr finished = writer.FinishWriting();
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->domain, std::string("com.corvana.dyr.AVEncoder"));
  EXPECT_NE(finished->description.find("(send eof)"), std::string::npos) << finished->description;
  const int flushed = gEncoder->inputs - beforeFlush;
  ASSERT_GT(flushed, 0) << "the resampler's delay reaches the encoder in the flush";

  // Every encoded packet is a sample of the track (the sample size table
  // counts them; the last one has no duration, so ffprobe skips it).
  EXPECT_EQ(SampleSizeCount(path), gEncoder->inputs);
}

}  // namespace
}  // namespace cvn
