// The frame exporter's sample records as the media layer's: what a renderer
// fed by the frame exporter takes.
#pragma once

#include <memory>
#include <vector>

#include "Media/FrameExport/frame_exporter_sample.h"
#include "editor2/MediaSample.h"
#include "editor2/MediaSampleMeta.h"

namespace wek {

// One media sample per decoded frame, in the sample's order, each with its
// own conversion of the sample's metadata; none for a missing sample.
std::vector<cvn::MediaSamplePtr> FrameExporterSampleToMediaSample(const FrameExporterSamplePtr& sample);

// A default record with the source and media times, the rotation and the
// sample time; a turn other than 0 (NaN included) is warned about.
std::shared_ptr<cvn::MediaSampleMeta> FrameExporterSampleMetaToMediaSampleMeta(
    const std::shared_ptr<FrameExporterSampleMeta>& meta);

}  // namespace wek
