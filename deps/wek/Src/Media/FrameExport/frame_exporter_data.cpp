#include "Media/FrameExport/frame_exporter_data.h"

#include "llog/llog.h"

namespace wek {

std::vector<cvn::MediaSamplePtr> FrameExporterSampleToMediaSample(const FrameExporterSamplePtr& sample) {
  std::vector<cvn::MediaSamplePtr> samples;
  if (!sample) {
    LLOG(ERROR) << "no frame exporter sample to convert";
    return samples;
  }
  const std::list<std::shared_ptr<AVFrame>> frames = sample->frames;
  for (const std::shared_ptr<AVFrame>& frame : frames) {
    auto media = std::make_shared<cvn::MediaSample>(frame);
    media->SetMeta(FrameExporterSampleMetaToMediaSampleMeta(sample->meta));
    samples.push_back(std::move(media));
  }
  return samples;
}

std::shared_ptr<cvn::MediaSampleMeta> FrameExporterSampleMetaToMediaSampleMeta(
    const std::shared_ptr<FrameExporterSampleMeta>& meta) {
  auto result = std::make_shared<cvn::MediaSampleMeta>();
  if (!meta) return result;
  result->srcTimeMs = meta->srcTimeMs;
  result->mediaTimeMs = meta->mediaTimeMs;
  result->rotate = meta->rotation;
  result->sampleTime = meta->sampleTime;
  if (!(meta->rotation == 0.0)) LLOG(WARNING) << "media sample meta rotate " << meta->rotation;
  return result;
}

}  // namespace wek
