#include "Media/FrameExport/single_reader_frame_output.h"

#include "llog/llog.h"

extern "C" {
#include <libavutil/error.h>
}

namespace wek {

using cvn::OutputSettingKey;

SingleReaderFrameOutput::SingleReaderFrameOutput(
    const std::shared_ptr<cvn::MediaAssetTrack>& track, const cvn::OutputSettings& settings)
    : settings_(settings) {
  settings_[OutputSettingKey::kCodecID] = track->codecId;
  if (track->codecId == AV_CODEC_ID_HEVC) LLOG(INFO) << " h265 reader frameoutput";
  const int extradataSize = static_cast<int>(track->extradata.size());
  if (extradataSize > 0) {
    settings_[OutputSettingKey::kExtradata] = cvn::Extradata(track->extradata.data(), extradataSize);
  }
  if (track->width != 0 && track->height != 0) {
    settings_[OutputSettingKey::kVideoWidth] = track->width;
    settings_[OutputSettingKey::kVideoHeight] = track->height;
  }
  if (track->frameRate.num != 0 && track->frameRate.den != 0 &&
      settings_.count(OutputSettingKey::kVideoFramerate) == 0) {
    settings_[OutputSettingKey::kVideoFramerate] = track->frameRate;
  }
  auto fix = settings_.find(OutputSettingKey::kOutputKeyFrameFlagAccordingPacket);
  if (fix != settings_.end()) {
    fixOutputKeyFrame_ = cvn::any_cast<bool>(fix->second);
    LLOG(INFO) << "fix output key frame field: " << (fixOutputKeyFrame_ ? "yes" : "no");
  }
  decoder_ = std::make_unique<cvn::FFmpegDecoder>();
}

cvn::ErrorPtr SingleReaderFrameOutput::Init() {
  if (inited_) return initError_;
  cvn::ErrorPtr result = decoder_->Open(settings_);
  if (result != nullptr) {
    LLOG(ERROR) << " SingleReaderFrameOutput decoder open fail";
    auto hw = settings_.find(OutputSettingKey::kEnableVideoHwaccel);
    const bool hwOff = hw != settings_.end() && !cvn::any_cast<bool>(hw->second);
    if (!hwOff) {
      LLOG(WARNING) << "init hwaccel decoder failed, retry with disabling hwaccel";
      settings_[OutputSettingKey::kEnableVideoHwaccel] = false;
      decoder_ = std::make_unique<cvn::FFmpegDecoder>();
      result = decoder_->Open(settings_);
    }
  }
  initError_ = result;
  inited_ = true;
  return result;
}

cvn::ErrorPtr SingleReaderFrameOutput::DecodePacket(const cvn::MediaSamplePtr& packet,
                                                    cvn::MediaSamplePtr& outSample, bool sendEof) {
  std::shared_ptr<AVPacket> avPacket;
  if (packet == nullptr) {
    LLOG(WARNING) << " DecodePacket packet nullptr";
  } else {
    packetInfoCache_.Put(packet);
    avPacket = packet->GetPacket();
  }
  std::vector<cvn::MediaSamplePtr> frames;
  cvn::ErrorPtr result = decoder_->DecodePacket(avPacket, frames, 1);
  if (result != nullptr && result->code == AVERROR(EAGAIN)) {
    LLOG(ERROR) << " DecodePacket eagain ";
    if (!sendEof) {
      LLOG(INFO) << " force error egain to no error when sendEof false";
      result = nullptr;
    }
  } else if (result != nullptr) {
    LLOG(ERROR) << " DecodePacket fatal error ";
    return result;
  }
  if (!frames.empty()) {
    if (sendEof) LLOG(ERROR) << " get packet from DecodePacket, mjpeg?";
    outSample = frames.front();
    PostProcessOutSample(outSample);
    return result;
  }
  if (sendEof) return SendEOF(outSample);
  return result;
}

cvn::ErrorPtr SingleReaderFrameOutput::SendEOF(cvn::MediaSamplePtr& outSample) {
  cvn::MediaSamplePtr sample;
  cvn::ErrorPtr result = decoder_->SendEOF(sample);
  if (result == nullptr) {
    if (sample == nullptr) {
      LLOG(ERROR) << " SingleReaderFrameOutput::SendEOF sample null";
    } else if (sample->GetFrame() == nullptr) {
      LLOG(ERROR) << " SingleReaderFrameOutput::SendEOF sample GetFrame null";
    } else {
      outSample = std::move(sample);
      PostProcessOutSample(outSample);
    }
  } else if (result->code == AVERROR(EAGAIN)) {
    LLOG(ERROR) << " eof eagain never happen?";
  } else {
    LLOG(ERROR) << " SendEOF error " << result->description;
  }
  return result;
}

void SingleReaderFrameOutput::FlushBuffer() {
  decoder_->FlushBuffer();
  packetInfoCache_.Clear();
}

void SingleReaderFrameOutput::PostProcessOutSample(const cvn::MediaSamplePtr& sample) {
  cvn::PacketInfo info;
  const std::shared_ptr<AVFrame>& frame = sample->GetFrame();
  const bool found = packetInfoCache_.Take(frame->pts, &info);
  if (!found) {
    LLOG(WARNING) << "SingleReaderFrameOutput video framePts: " << frame->pts
                  << " not found in cache";
  }
  sample->GetMeta()->sampleTime = info.sampleTime;
  // A frame without a packet record keeps the decoder's flag.
  if (fixOutputKeyFrame_ && found && frame->key_frame && !info.keyFrame) {
    frame->key_frame = 0;
    sample->GetMeta()->keyFrame = 0;
  }
}

}  // namespace wek
