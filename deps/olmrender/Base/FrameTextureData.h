// What one frame of one stream is made of: its pictures (texture data
// entries), its side data (one CPU image per usage) and an optional
// stabilisation quaternion.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Base/ImageCPUData.h"
#include "Base/TextureData.h"
#include "editor2/MediaSampleTime.h"

namespace olmrender {

class FrameTextureData {
 public:
  explicit FrameTextureData(std::vector<TextureData> textureDatas);
  // Shares the side data objects; copies the quaternion.
  FrameTextureData(const FrameTextureData& other) = default;
  FrameTextureData& operator=(const FrameTextureData&) = delete;

  // The entries at `indices`, in that order, with the source's side data and
  // no quaternion; an index past the entries is a fatal check.
  static std::shared_ptr<FrameTextureData> MakeWithSubParts(
      const std::shared_ptr<FrameTextureData>& source, const std::vector<size_t>& indices);

  size_t GetTextureDataCount() const { return textureDatas_.size(); }
  const std::vector<TextureData>& GetTextureDatas() const { return textureDatas_; }
  TextureData& GetTextureData(int index);
  // Every entry's media texture, empty ones included.
  std::vector<std::shared_ptr<MediaTexture>> GetMediaTextures() const;

  // Of the first entry: its media texture's size, else its decoded frame's;
  // an entry with neither is a fatal check.
  int GetTextureWidth() const;
  int GetTextureHeight() const;
  // From the first entry's sample: 0.0, (0, 0.0) and -1 without one.
  double GetPtsMs() const;
  cvn::MediaSampleTime GetSampleTime() const;
  int GetSrcSerialId() const;

  std::shared_ptr<ImageCPUData> GetSideData(int usage) const;
  const std::vector<std::shared_ptr<ImageCPUData>>& GetAllSideData() const { return sideData_; }
  bool HasSideData(int usage) const { return GetSideData(usage) != nullptr; }
  // A second side data of one usage is a fatal check.
  void AddSideData(const std::shared_ptr<ImageCPUData>& sidedata);
  void RemoveSideData(const std::set<int>& usages);
  void ClearSideData() { sideData_.clear(); }

  // Fatal check when none was stored.
  const std::array<float, 4>& GetStabQuatFromGlidelock() const;

  // Written by the export renderer's glidelock warp-map step.
  std::optional<std::array<float, 4>> stabQuatFromGlidelock_;

 private:
  // The sample of the first entry, or null.
  const cvn::MediaSample* FirstSample() const;

  std::vector<TextureData> textureDatas_;
  std::vector<std::shared_ptr<ImageCPUData>> sideData_;
};

}  // namespace olmrender
