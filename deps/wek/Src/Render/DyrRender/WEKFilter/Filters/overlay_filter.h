// Lays an RGBA picture (a dash-board, say) over every frame by its alpha;
// the frame's alpha stays. The plane post render finds it among its model's
// post filters by its class name "FOverlayFilter" and hands it each new
// picture. The overlay texture is made at the first picture after
// attachment with that picture's size and keeps it: a picture of another
// size is not shown (the previous one stays, the mismatch is logged).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Filters/FilterObject.h"
#include "Filters/OwnedTexture.h"

namespace wek {
namespace frender {

class OverlayFilter : public olmrender::FilterObject {
 public:
  struct OverlayData {
    std::vector<uint8_t> data;  // RGBA rows, tightly packed, first row first
    int32_t width = 0;
    int32_t height = 0;
  };

  OverlayFilter() = default;
  ~OverlayFilter() override;

  const char* GetClassName() const override { return "FOverlayFilter"; }
  const char* GetNickName() const override { return "FOverlay"; }
  void SetInputTexture(const Kestrel::Id& texture) override { drawState_.FSTexture[0] = texture; }
  void UpdateTextures(const std::vector<Kestrel::Id>& textures) override;
  using olmrender::FilterObject::UpdateTextures;

  // A copy of the picture; uploaded at once on an attached filter (on the
  // thread that owns its context), else at attachment. Bytes that are not
  // width x height x 4 are refused (logged).
  void SetOverlayData(const std::vector<uint8_t>& data, const int& width, const int& height);
  void UpdateOverlayImage();

 protected:
  void InitResources() override;
  Kestrel::ShaderSetup GetShaderSetup() override;

 private:
  // The overlay texture and the resource label it was made under.
  olmrender::OwnedTexture overlayTextureLabel_;
  Kestrel::TextureSetup overlaySetup_;
  std::shared_ptr<OverlayData> overlayData_;
};

}  // namespace frender
}  // namespace wek
