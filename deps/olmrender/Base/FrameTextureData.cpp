/*
 * Answers questions about one frame from its list of texture entries. Size, times and serial id
 * are read from the first entry, so the order of the entries matters; the size prefers the media
 * texture and falls back on the decoded frame. Side data is a short list searched by usage, which
 * AddSideData keeps free of duplicates. A part cut from a source has its own lists but points to
 * the same textures, samples and side data images.
 */
#include "Base/FrameTextureData.h"

#include <algorithm>
#include <utility>

#include "Base/MediaTexture.h"
#include "editor2/MediaSample.h"
#include "llog/llog.h"

namespace olmrender {

FrameTextureData::FrameTextureData(std::vector<TextureData> textureDatas)
    : textureDatas_(std::move(textureDatas)) {}

// Entries keep their sub image numbers, whatever their new position: index 1 of a two-picture
// frame gives a part whose entry 0 is still sub image 2. With indices {1, 0} the part takes its
// size and times from the source's second entry.
std::shared_ptr<FrameTextureData> FrameTextureData::MakeWithSubParts(
    const std::shared_ptr<FrameTextureData>& source, const std::vector<size_t>& indices) {
  const size_t count = source->textureDatas_.size();
  std::vector<TextureData> entries;
  entries.reserve(indices.size());
  for (size_t index : indices) {
    CHECK(index < count);
    entries.push_back(source->textureDatas_[index]);
  }
  auto part = std::make_shared<FrameTextureData>(std::move(entries));
  // Copies the list of pointers, so adding or removing side data on the part later leaves the
  // source's list as it was, while a change to an image itself shows in both.
  part->sideData_ = source->sideData_;
  return part;
}

// The reference points into the entry list, so writing through it changes this frame.
TextureData& FrameTextureData::GetTextureData(int index) {
  CHECK(index >= 0 && index < textureDatas_.size()) << "bad index: " << index;
  return textureDatas_[static_cast<size_t>(index)];
}

std::vector<std::shared_ptr<MediaTexture>> FrameTextureData::GetMediaTextures() const {
  std::vector<std::shared_ptr<MediaTexture>> textures;
  textures.reserve(textureDatas_.size());
  for (const TextureData& entry : textureDatas_) textures.push_back(entry.mediaTexture);
  return textures;
}

const cvn::MediaSample* FrameTextureData::FirstSample() const {
  return textureDatas_.empty() ? nullptr : textureDatas_.front().mediaSample.get();
}

namespace {

// The first entry's media texture, else its sample's decoded frame; null
// members where the entry has neither.
struct SizeSource {
  const MediaTexture* texture = nullptr;
  const AVFrame* frame = nullptr;
};

// The pointers are borrowed from the first entry and must not be used after the entries change or
// go away.
SizeSource FirstSizeSource(const std::vector<TextureData>& entries) {
  SizeSource source;
  if (entries.empty()) return source;
  source.texture = entries.front().mediaTexture.get();
  if (source.texture == nullptr && entries.front().mediaSample != nullptr)
    source.frame = entries.front().mediaSample->GetFrame().get();
  return source;
}

}  // namespace

int FrameTextureData::GetTextureWidth() const {
  const SizeSource source = FirstSizeSource(textureDatas_);
  if (source.texture != nullptr) return source.texture->GetWidth();
  if (source.frame != nullptr) return source.frame->width;
  // Without a size nothing sensible can be drawn, so this ends in a fatal check; the return only
  // completes the function.
  CHECK(false) << "get texture width fail, FrameTextureData both no MediaTexture and no MediaSample";
  return 0;
}

int FrameTextureData::GetTextureHeight() const {
  const SizeSource source = FirstSizeSource(textureDatas_);
  if (source.texture != nullptr) return source.texture->GetHeight();
  if (source.frame != nullptr) return source.frame->height;
  CHECK(false) << "get texture height fail, FrameTextureData both no MediaTexture and no MediaSample";
  return 0;
}

double FrameTextureData::GetPtsMs() const {
  const cvn::MediaSample* sample = FirstSample();
  return sample != nullptr ? sample->GetMeta()->srcTimeMs : 0.0;
}

cvn::MediaSampleTime FrameTextureData::GetSampleTime() const {
  const cvn::MediaSample* sample = FirstSample();
  return sample != nullptr ? sample->GetMeta()->sampleTime : cvn::MediaSampleTime(0, 0.0);
}

int FrameTextureData::GetSrcSerialId() const {
  const cvn::MediaSample* sample = FirstSample();
  return sample != nullptr ? sample->GetMeta()->auxInt2 : -1;
}

// The first match is the only one, as AddSideData refuses a second of the same usage. HasSideData
// relies on the null returned for a usage that is not there.
std::shared_ptr<ImageCPUData> FrameTextureData::GetSideData(int usage) const {
  for (const auto& sidedata : sideData_) {
    if (sidedata->GetUsage() == usage) return sidedata;
  }
  return nullptr;
}

void FrameTextureData::AddSideData(const std::shared_ptr<ImageCPUData>& sidedata) {
  // Replacing a side data therefore takes a RemoveSideData of its usage first. The pointer must
  // not be null, since its usage is read here.
  CHECK(!HasSideData(sidedata->GetUsage())) << "sidedata with usage: " << sidedata->GetUsage();
  sideData_.push_back(sidedata);
}

void FrameTextureData::RemoveSideData(const std::set<int>& usages) {
  // Moves the kept entries forward in their order, then erases the tail: usages 1, 3, 6 without
  // {3} become 1, 6. Usages that are not stored are ignored, and an image that another frame
  // texture shares stays alive there.
  sideData_.erase(std::remove_if(sideData_.begin(), sideData_.end(),
                                 [&usages](const std::shared_ptr<ImageCPUData>& sidedata) {
                                   return usages.count(sidedata->GetUsage()) != 0;
                                 }),
                  sideData_.end());
}

const std::array<float, 4>& FrameTextureData::GetStabQuatFromGlidelock() const {
  // Dereferencing an empty optional is undefined, so the check must come first.
  CHECK(stabQuatFromGlidelock_.has_value());
  return *stabQuatFromGlidelock_;
}

}  // namespace olmrender
