// The textures of one decoded sample group: a frame texture for the group's
// samples and, when it carries cut-scene samples, a second one for those.
#pragma once

#include <memory>
#include <vector>

#include "Base/FrameTextureData.h"
#include "editor2/MediaSampleTime.h"

namespace cvn {
class VideoSampleGroup;
}

namespace olmrender {

class MediaTextureGroup {
 public:
  // An empty sample group is a fatal check.
  explicit MediaTextureGroup(const std::shared_ptr<cvn::VideoSampleGroup>& sampleGroup);
  MediaTextureGroup(const std::shared_ptr<cvn::VideoSampleGroup>& sampleGroup,
                    const std::vector<std::shared_ptr<MediaTexture>>& textures);

  // One texture per sample: the samples' first, then the cut-scene samples'.
  // Runs once (a fatal check after that).
  void SetTextures(const std::vector<std::shared_ptr<MediaTexture>>& textures);

  const std::shared_ptr<cvn::VideoSampleGroup>& GetSampleGroup() const { return sampleGroup_; }
  const std::vector<std::shared_ptr<FrameTextureData>>& GetFrameTextures() const {
    return frameTextures_;
  }
  size_t GetFrameTextureCount() const { return frameTextures_.size(); }
  std::shared_ptr<FrameTextureData>& GetFrameTexture(int index);
  // Every frame texture's media textures, frame texture by frame texture.
  std::vector<std::shared_ptr<MediaTexture>> GetMediaTextures() const;

  // From the first sample's meta (0.0, (0, 0.0) and 0.0 without samples).
  double GetPtsMs() const;
  cvn::MediaSampleTime GetSampleTime() const;
  double GetMediaTimeMs() const;
  // The first cut-scene sample's media time; 0.0 with a warning without one.
  double GetTransMediaTimeMs() const;

 private:
  std::vector<std::shared_ptr<FrameTextureData>> frameTextures_;
  std::shared_ptr<cvn::VideoSampleGroup> sampleGroup_;
};

}  // namespace olmrender
