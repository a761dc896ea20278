/*
 * Encodes each appended frame and writes the resulting packets to its stream at once. Init opens
 * the encoder, copies its parameters to a new stream and applies the stream settings over them.
 * AppendSample and Finish both collect packets from the encoder and pass them to WritePackets,
 * whatever the encoder returned. Finish has to run before the muxer closes, because an encoder may
 * hold frames back until it is told the end.
 */
#include "editor2/writer/MediaAssetWriterFrameInput.h"

#include "llog/llog.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace cvn {
namespace {

// What the encoder reports when the ProRes engine is told the end of input.
bool IsEndOfStreamAnswer(const Error& error) {
  static const std::string kDetail = "(send eof)";
  const std::string& text = error.description;
  // The size test comes first because a shorter text would make the start position wrap around.
  // Both the code and the ending must match, so an AVERROR_EOF with another description remains an
  // error.
  return error.code == AVERROR_EOF && text.size() >= kDetail.size() &&
         text.compare(text.size() - kDetail.size(), kDetail.size(), kDetail) == 0;
}

}  // namespace

MediaAssetWriterFrameInput::MediaAssetWriterFrameInput(const InputSettings& settings)
    : AbstractMediaAssetWriterInput(settings, "MediaAssetWriterFrameInput"),
      encoder_(std::make_shared<FFmpegEncoder>()) {}

MediaAssetWriterFrameInput::~MediaAssetWriterFrameInput() = default;

ErrorPtr MediaAssetWriterFrameInput::Init(std::shared_ptr<Muxer> muxer) {
  muxer_ = std::move(muxer);
  // Opened before the stream is created: a failed open adds no stream to the muxer, and the
  // parameters copied below come from the opened context.
  if (ErrorPtr error = encoder_->Open(inputSettings_)) return error;
  stream_ = muxer_->NewStream();
  const int ret = avcodec_parameters_from_context(stream_->codecpar, encoder_->GetCodecContext().get());
  if (ret < 0) return NewAVError(ret, "MediaAssetWriterFrameInput copy codec parameters");
  LLOG(VERBOSE) << "timebase: " << timeBase_.num << "/" << timeBase_.den;
  // Follows the parameter copy, which supplies the codec type that the two calls after the loop
  // test.
  for (const auto& [key, value] : inputSettings_) ParseSetting(key, value);
  ApplyPanoramaMetadata();
  DecideFragmentSize();
  return nullptr;
}

void MediaAssetWriterFrameInput::ParseSetting(InputSettingKey key, const any& value) {
  // Shared keys are handled first. Keys meant only for the encoder end in the default branch,
  // where they are logged and change nothing.
  if (ParseStreamSetting(key, value)) return;
  switch (key) {
    case InputSettingKey::kOutStreamTimebase:
      stream_->time_base = any_cast<AVRational>(value);
      LLOG(VERBOSE) << "WriterInput set output timebase(in format info):" << stream_->time_base.num << "/"
                    << stream_->time_base.den;
      break;
    default:
      LLOG(INFO) << "MediaAssetWriterFrameInput ignore unsuported setting: " << key;
      break;
  }
}

ErrorPtr MediaAssetWriterFrameInput::WritePackets(const std::vector<std::shared_ptr<AVPacket>>& packets) {
  for (const auto& packet : packets) {
    packet->stream_index = stream_->index;
    const int ret = muxer_->WritePacket(packet, timeBase_);
    // Stops at the first failure; the remaining packets of the batch are not written.
    if (ret != 0) return NewAVError(ret, "");
  }
  return nullptr;
}

ErrorPtr MediaAssetWriterFrameInput::AppendSample(const std::shared_ptr<MediaSample>& sample) {
  // Counts appended frames, not the packets that come out of the encoder.
  if (ErrorPtr error = CutFragmentIfDue()) return error;
  std::vector<std::shared_ptr<AVPacket>> packets;
  const ErrorPtr encoded = encoder_->EncodeFrame(sample->GetFrame(), packets);
  // Packets made before an encoder failure are written all the same.
  const ErrorPtr written = WritePackets(packets);
  // An encoder failure takes precedence over a write failure.
  return encoded ? encoded : written;
}

ErrorPtr MediaAssetWriterFrameInput::Finish() {
  std::vector<std::shared_ptr<AVPacket>> packets;
  ErrorPtr flushed = encoder_->SendEOF(packets);
  const ErrorPtr written = WritePackets(packets);
  if (flushed && IsEndOfStreamAnswer(*flushed)) flushed = nullptr;
  return flushed ? flushed : written;
}

}  // namespace cvn
