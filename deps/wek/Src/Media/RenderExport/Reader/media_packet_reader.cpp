/*
 * Opens one media file through an asset and pulls its packets in file order. Init has to succeed
 * first, because Seek and NextPacket both work from the video track it picks. The end of the file
 * is a state: NextPacket sets it and a successful Seek clears it.
 */
#include "Media/RenderExport/Reader/media_packet_reader.h"

#include <iomanip>

#include "editor2/MediaSampleTime.h"
#include "llog/llog.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace wek {

// Video is required and audio is optional: a file without audio only logs and leaves the audio
// track null. An unusual audio frame size is logged too and does not fail the open.
FErrorPtr MediaPacketReader::Init(const std::string& url, uint64_t userData) {
  asset_ = std::make_shared<cvn::MediaAsset>(url, userData);
  asset_->set_enable_fast_parse(true);
  asset_->set_enable_mjpeg_demuxer(true);
  asset_->EnableDispose(true);
  if (cvn::ErrorPtr error = asset_->Load()) {
    LLOG(ERROR) << "asset load failed ~~~~ " << url;
    return ToFError(error);
  }
  const auto videos = asset_->GetTracksByMediaType(AVMEDIA_TYPE_VIDEO);
  if (videos.empty()) {
    LLOG(ERROR) << " no video track ";
    return NewFError(kNoVideoTrack, "no video track", "com.corvana.wek.MediaPacketReader");
  }
  videoTrack_ = videos.front();
  const auto audios = asset_->GetTracksByMediaType(AVMEDIA_TYPE_AUDIO);
  if (audios.empty()) {
    LLOG(ERROR) << " no audio tracks";
  } else {
    audioTrack_ = audios.front();
    const int frameSize = audioTrack_->codecParameters ? audioTrack_->codecParameters->frame_size : 0;
    LLOG(INFO) << " audioTrack_->CodecParameters()->frame_size " << frameSize;
    if (frameSize != 1024) LLOG(ERROR) << " error audio frame size " << frameSize;
  }
  return kWekNoError;
}

// The time is converted to the video track's time base because the seek is made on that stream. A
// failed seek leaves the end state as it was.
FErrorPtr MediaPacketReader::Seek(double ms) {
  const int64_t timestamp = cvn::MsToTimestamp(ms, videoTrack_->timeBase);
  if (cvn::ErrorPtr error = asset_->Seek(videoTrack_->streamIndex, timestamp, AVSEEK_FLAG_BACKWARD)) {
    LLOG(ERROR) << std::fixed << " seek error " << ms;
    return ToFError(error);
  }
  checkFirstVideoKey_ = true;
  eof_ = false;
  return kWekNoError;
}

// At the end of the file this returns success and leaves outPacket untouched, so the caller tells
// the end by passing in an empty pointer.
FErrorPtr MediaPacketReader::NextPacket(cvn::MediaSamplePtr& outPacket, int trackId) {
  if (eof_) {
    LLOG(ERROR) << " next pkt when eof";
    return kWekNoError;
  }
  while (!eof_) {
    cvn::MediaSamplePtr packet;
    cvn::ErrorPtr error = asset_->ReadPacket(packet);
    if (error != nullptr) {
      // The end becomes success and is remembered; other errors go to the caller without setting
      // it, so a later call reads again.
      if (error->code == AVERROR_EOF) {
        eof_ = true;
        return kWekNoError;
      }
      return ToFError(error);
    }
    const int stream = packet->GetPacket()->stream_index;
    if (trackId >= 1 && stream != trackId) {
      if (trackId == videoTrack_->streamIndex) {
        LLOG(ERROR) << " discard video pkt trackId " << trackId;
      } else {
        LLOG(ERROR) << " discard audio pkt trackId " << trackId;
      }
      continue;
    }
    // Only logs: a first packet that is not a key frame is still handed out.
    if (checkFirstVideoKey_ && trackId == videoTrack_->streamIndex) {
      if (!(packet->GetPacket()->flags & AV_PKT_FLAG_KEY)) LLOG(ERROR) << " first video not key pkt";
      checkFirstVideoKey_ = false;
    }
    outPacket = std::move(packet);
    return kWekNoError;
  }
  return kWekNoError;
}

void MediaPacketReader::Interrupt() {
  if (asset_ == nullptr) {
    LLOG(ERROR) << " interrupt when asset null";
    return;
  }
  asset_->Interrupt();
}

void MediaPacketReader::AddTrack(int trackId, bool isVideo) {
  // Checked before the insert, since emplace would silently keep the existing sink.
  CHECK(sinks_.find(trackId) == sinks_.end()) << " error sinks add twice trackId " << trackId;
  sinks_.emplace(trackId, std::make_shared<Sink>());
  if (isVideo) videoSinkId_ = trackId;
}

// The sinks first and the asset last.
MediaPacketReader::~MediaPacketReader() {
  sinks_.clear();
  audioTrack_.reset();
  videoTrack_.reset();
  asset_.reset();
}

}  // namespace wek
