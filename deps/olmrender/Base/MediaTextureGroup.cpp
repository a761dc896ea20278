/*
 * Pairs a decoded sample group with the textures made for it. SetTextures cuts one flat texture
 * list into frame textures, the group's samples at index 0 and any cut-scene samples at index 1.
 * The time getters read the sample group and not the frame textures, so they work before
 * SetTextures has run.
 */
#include "Base/MediaTextureGroup.h"

#include <utility>

#include "editor2/MediaSample.h"
#include "llog/llog.h"

namespace olmrender {

namespace {

// The meta of the group's first sample, or null without samples.
std::shared_ptr<cvn::MediaSampleMeta> FirstMeta(const std::vector<cvn::MediaSamplePtr>& samples) {
  // A null first sample is treated like an empty list, so the getters fall back on their defaults
  // in both cases.
  if (samples.empty() || samples.front() == nullptr) return nullptr;
  return samples.front()->GetMeta();
}

}  // namespace

MediaTextureGroup::MediaTextureGroup(const std::shared_ptr<cvn::VideoSampleGroup>& sampleGroup)
    : sampleGroup_(sampleGroup) {
  CHECK(sampleGroup != nullptr);
}

MediaTextureGroup::MediaTextureGroup(const std::shared_ptr<cvn::VideoSampleGroup>& sampleGroup,
                                     const std::vector<std::shared_ptr<MediaTexture>>& textures)
    : MediaTextureGroup(sampleGroup) {
  // The constructor delegated to has already checked and stored the sample group, which
  // SetTextures reads.
  SetTextures(textures);
}

void MediaTextureGroup::SetTextures(const std::vector<std::shared_ptr<MediaTexture>>& textures) {
  // A second run would append more frame textures and break the rule that index 0 is the samples
  // and index 1 the cut-scene.
  CHECK(frameTextures_.empty());
  const std::vector<cvn::MediaSamplePtr> samples = sampleGroup_->GetSamples();
  std::vector<TextureData> entries;
  WrapToTextureData(samples, textures, 0, entries);
  // Pushed even when there are no samples, so that a cut-scene frame texture still lands at index
  // 1.
  frameTextures_.push_back(std::make_shared<FrameTextureData>(std::move(entries)));

  const std::vector<cvn::MediaSamplePtr> cutscene = sampleGroup_->GetCutsceneSamples();
  if (!cutscene.empty()) {
    std::vector<TextureData> cutsceneEntries;
    // Cut-scene textures start right after the samples' ones: with two samples and one cut-scene
    // sample, textures 0 and 1 go to the first frame texture and texture 2 to the second. Sub
    // image numbers start afresh, so that lone cut-scene picture is sub image 0.
    WrapToTextureData(cutscene, textures, static_cast<int>(samples.size()), cutsceneEntries);
    frameTextures_.push_back(std::make_shared<FrameTextureData>(std::move(cutsceneEntries)));
  }
}

// Returns the stored pointer by reference, so a caller can put another frame texture in its place.
std::shared_ptr<FrameTextureData>& MediaTextureGroup::GetFrameTexture(int index) {
  CHECK(index >= 0 && index < frameTextures_.size()) << "bad index: " << index;
  return frameTextures_[static_cast<size_t>(index)];
}

// Entries without a texture add a null, which keeps positions in step with the entries.
std::vector<std::shared_ptr<MediaTexture>> MediaTextureGroup::GetMediaTextures() const {
  std::vector<std::shared_ptr<MediaTexture>> textures;
  for (const auto& frameTexture : frameTextures_) {
    for (const TextureData& entry : frameTexture->GetTextureDatas())
      textures.push_back(entry.mediaTexture);
  }
  return textures;
}

double MediaTextureGroup::GetPtsMs() const {
  const auto meta = FirstMeta(sampleGroup_->GetSamples());
  return meta != nullptr ? meta->srcTimeMs : 0.0;
}

cvn::MediaSampleTime MediaTextureGroup::GetSampleTime() const {
  const auto meta = FirstMeta(sampleGroup_->GetSamples());
  return meta != nullptr ? meta->sampleTime : cvn::MediaSampleTime(0, 0.0);
}

double MediaTextureGroup::GetMediaTimeMs() const {
  const auto meta = FirstMeta(sampleGroup_->GetSamples());
  return meta != nullptr ? meta->mediaTimeMs : 0.0;
}

double MediaTextureGroup::GetTransMediaTimeMs() const {
  const auto meta = FirstMeta(sampleGroup_->GetCutsceneSamples());
  if (meta == nullptr) {
    LLOG(WARNING) << "no cutscene samples, GetTransMediaTimeMs failed.";
    return 0.0;
  }
  return meta->mediaTimeMs;
}

}  // namespace olmrender
