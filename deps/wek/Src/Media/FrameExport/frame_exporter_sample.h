// What the frame exporter hands out: the decoded frame of each file, first
// file first, with the first file's times, rotation and key-frame flag.
#pragma once

#include <list>
#include <memory>
#include <vector>

#include "editor2/MediaSample.h"
#include "editor2/MediaSampleTime.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace wek {

struct FrameExporterSampleMeta {
  double srcTimeMs = -1.0;
  double mediaTimeMs = -1.0;
  double rotation = 0.0;
  bool isKeyFrame = false;
  cvn::MediaSampleTime sampleTime;
};

class FrameExporterSample {
 public:
  explicit FrameExporterSample(std::list<std::shared_ptr<AVFrame>> frames)
      : frames(std::move(frames)), meta(std::make_shared<FrameExporterSampleMeta>()) {}

  std::list<std::shared_ptr<AVFrame>> frames;
  std::shared_ptr<FrameExporterSampleMeta> meta;
};

using FrameExporterSamplePtr = std::shared_ptr<FrameExporterSample>;

std::shared_ptr<FrameExporterSampleMeta> MediaSampleMetaToFrameExporterSampleMeta(
    const std::shared_ptr<cvn::MediaSampleMeta>& meta);

// Needs at least one sample.
FrameExporterSamplePtr MediaSampleToExporterSample(
    const std::vector<cvn::MediaSamplePtr>& mediaSamples);

}  // namespace wek
