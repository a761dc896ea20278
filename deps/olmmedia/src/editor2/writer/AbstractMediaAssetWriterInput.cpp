#include "editor2/writer/AbstractMediaAssetWriterInput.h"

#include "llog/llog.h"

namespace cvn {

void AbstractMediaAssetWriterInput::ApplyPanoramaMetadata(Muxer& muxer, const std::shared_ptr<AVStream>& stream,
                                                          const std::string& projection,
                                                          const std::string& stereo) {
  if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || projection.empty() || stereo.empty()) return;
  muxer.set_panorama_video_metadata(stream, projection, stereo);
}

int AbstractMediaAssetWriterInput::FragmentSize(const Muxer& muxer, const AVStream& stream, int configured) {
  constexpr int kDefaultFragmentFrames = 90;
  if (stream.codecpar->codec_type != AVMEDIA_TYPE_VIDEO || !muxer.fragmented) return 0;
  if (configured > 0) return configured;
  LLOG(INFO) << "use default fragment size: " << kDefaultFragmentFrames << " video frames";
  return kDefaultFragmentFrames;
}

ErrorPtr AbstractMediaAssetWriterInput::CutFragmentIfDue(Muxer& muxer, int framesPerFragment,
                                                         int64_t& writtenSamples) {
  if (framesPerFragment <= 0) return nullptr;
  const int64_t before = writtenSamples++;
  if (before == 0 || before % framesPerFragment != 0) return nullptr;
  // The mov muxer answers 1 for a fragment it has flushed.
  const int ret = muxer.WriteNewFragmentMP4();
  if (ret < 0) return NewAVError(ret, "MediaAssetWriterInput write new fragment");
  return nullptr;
}

}  // namespace cvn
