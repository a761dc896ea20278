/*
 * Turns decoded samples, one per source file, into a single exporter sample. The frames are
 * gathered in input order, while times, rotation and key flag come from the first sample alone.
 */
#include "Media/FrameExport/frame_exporter_sample.h"

#include "llog/llog.h"

namespace wek {

std::shared_ptr<FrameExporterSampleMeta> MediaSampleMetaToFrameExporterSampleMeta(
    const std::shared_ptr<cvn::MediaSampleMeta>& meta) {
  auto result = std::make_shared<FrameExporterSampleMeta>();
  result->srcTimeMs = meta->srcTimeMs;
  result->mediaTimeMs = meta->mediaTimeMs;
  result->rotation = meta->rotate;
  result->sampleTime = meta->sampleTime;
  if (meta->rotate != 0.0) LLOG(WARNING) << "exporter sample rotate " << meta->rotate;
  return result;
}

FrameExporterSamplePtr MediaSampleToExporterSample(
    const std::vector<cvn::MediaSamplePtr>& mediaSamples) {
  CHECK(!mediaSamples.empty());
  std::list<std::shared_ptr<AVFrame>> frames;
  for (const cvn::MediaSamplePtr& sample : mediaSamples) frames.push_back(sample->GetFrame());
  auto result = std::make_shared<FrameExporterSample>(std::move(frames));
  const cvn::MediaSamplePtr& first = mediaSamples.front();
  result->meta = MediaSampleMetaToFrameExporterSampleMeta(first->GetMeta());
  // The meta conversion leaves isKeyFrame at false; the flag lives on the frame, where 1 marks a
  // key frame, so it is filled in here.
  result->meta->isKeyFrame = first->GetFrame()->key_frame == 1;
  return result;
}

}  // namespace wek
