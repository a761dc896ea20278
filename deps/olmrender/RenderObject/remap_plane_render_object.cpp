/*
 * Draws frames through a lookup texture on the quad and pipelines shared with the plain plane. For
 * each frame UpdateMediaTextures binds the picture, then uploads the frame's map or falls back to
 * drawing without one, and records the choice in remapParams_. ApplyRenderState sends those
 * parameters with the matrices, so it shows what the last update stored. The map texture lives
 * from frame to frame and is replaced only when a map of another size arrives.
 */
#include "RenderObject/remap_plane_render_object.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Base/FrameTextureData.h"
#include "Base/ImageCPUData.h"
#include "Gfx/Gfx.h"
#include "Media/GraphicsPrograms.h"
#include "Media/ProgramLibrary.h"
#include "RenderObject/plane_render_object.h"
#include "Util/image_resource.h"
#include "llog/llog.h"

namespace olmrender {

namespace {

namespace lib = program_library;

constexpr int kPlaceholderSize = 2;
// One RG32F texel: two floats of four bytes.
constexpr int kMapTexelBytes = 8;

}  // namespace

ReMapPlaneRenderObject::ReMapPlaneRenderObject(uint8_t orientation, const std::string& name)
    : TextureRenderObject(name), orientation_(orientation) {}

ReMapPlaneRenderObject::~ReMapPlaneRenderObject() {
  // The label is valid only once a map texture exists, and the graphics system may have shut down
  // before this object goes.
  if (mapLabel_.IsValid() && appContext_ && appContext_->gfx()->IsValid()) gfx().DestroyResources(mapLabel_);
}

int32_t ReMapPlaneRenderObject::InitRenderResource() {
  drawState_.Mesh[0] = InitPlaneResources(*this, orientation_);
  return 0;
}

void ReMapPlaneRenderObject::UpdateTextureUniforms(MediaTexture* mediaTexture) {
  ApplyTexFormatParam(*this, mediaTexture, texFormatParam_.data());
}

std::map<std::string, Kestrel::ShaderSetup> ReMapPlaneRenderObject::ShaderSetups() {
  return {{"RGB", lib::PlaneRemap()}, {"NV12", lib::PlaneRemapNV12()}, {"YUV", lib::PlaneRemapYUV()}};
}

// Makes sure a map texture of the given size exists. One of the same size is kept, so a steady
// stream of maps costs an upload per frame but no new texture.
void ReMapPlaneRenderObject::ReplaceMapTexture(int width, int height) {
  if (mapTexture_.IsValid() && (width != mapWidth_ || height != mapHeight_)) {
    gfx().DestroyResources(mapLabel_);
    // Both handles are cleared so that the test below creates a new texture and the old label is
    // not destroyed a second time.
    mapLabel_ = Kestrel::ResourceLabel();
    mapTexture_ = Kestrel::Id();
  }
  if (mapTexture_.IsValid()) return;
  // The label pushed here covers just the texture created before the pop, so destroying it later
  // frees nothing else.
  gfx().PushResourceLabel();
  // Nearest filtering hands the map's entries over unblended; 32-bit float textures also cannot be
  // filtered linearly on every OpenGL ES device.
  mapTexture_ = ImageResource::CreateImageResource(appContext_, width, height, Kestrel::PixelFormat::RG32F,
                                                   Kestrel::TextureFilterMode::Nearest,
                                                   Kestrel::TextureFilterMode::Nearest);
  mapLabel_ = gfx().PopResourceLabel();
  mapWidth_ = width;
  mapHeight_ = height;
}

bool ReMapPlaneRenderObject::UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame,
                                                 const cvn::MediaSampleTime& frameInfo) {
  if (!TextureRenderObject::UpdateMediaTextures(frame, frameInfo)) return false;
  std::shared_ptr<ImageCPUData> map = frame->GetSideData(REMAP_MAP);
  // A map shorter than its stated size would make the upload read past its end. The product is
  // taken in 64 bits; 1920 x 1080 needs 16,588,800 bytes.
  if (map && (map->Width() <= 0 || map->Height() <= 0 ||
              int64_t(map->DataSize()) < int64_t(map->Width()) * map->Height() * kMapTexelBytes)) {
    LLOG(ERROR) << "remap map of " << map->Width() << "x" << map->Height() << " holds " << map->DataSize()
                << " bytes, drawn without it";
    map.reset();
  }
  if (map) {
    ReplaceMapTexture(map->Width(), map->Height());
    UpdateTextureData(appContext_, mapTexture_, map->Data(), map->Width() * map->Height() * kMapTexelBytes);
    remapParams_[0] = float(mapWidth_);
    remapParams_[1] = float(mapHeight_);
    remapParams_[4] = 1.0f;
  } else {
    // A texture left from an earlier map stays bound when a frame has none; the placeholder is
    // made only if there has been no map yet.
    if (!mapTexture_.IsValid()) ReplaceMapTexture(kPlaceholderSize, kPlaceholderSize);
    remapParams_[0] = remapParams_[1] = float(kPlaceholderSize);
    remapParams_[4] = 0.0f;
  }
  BindTexture(Kestrel::ShaderStage::FS, "uvReMapTexture", mapTexture_);
  // Read after the base class has taken in the frame, so that the size belongs to this frame.
  remapParams_[2] = float(textureWidth_);
  remapParams_[3] = float(textureHeight_);
  return true;
}

glm::mat4 ReMapPlaneRenderObject::TextureCoordMatrix() { return textureFlipped_ ? VerticalFlipTextureMatrix() : glm::mat4(1.0f); }

void ReMapPlaneRenderObject::ApplyRenderState(Kestrel::Camera* camera, bool) {
  vsParams_[0] = camera->GetProjectionMatrix() * camera->GetInverseWorldMatrix() * GetWorldMatrix();
  // Reset at each draw, since the array outlives it and an earlier rotation would otherwise
  // remain.
  vsParams_[1] = glm::mat4(1.0f);
  if (!ignoreTextureRotation_ && textureRotation_ != 0.0f) {
    // Turns about the picture's centre: move it to the origin, rotate, move back. At 90 degrees
    // the coordinate (1, 0.5) becomes (0.5, 1).
    glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0.5f, 0.0f));
    m = glm::rotate(m, glm::radians(textureRotation_), glm::vec3(0, 0, 1));
    vsParams_[1] = glm::translate(m, glm::vec3(-0.5f, -0.5f, 0.0f));
  }
  gfx().ApplyDrawState(drawState_);
  // The pointer to the first matrix serves for both, as the array stores them back to back.
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::VS, 0, graphics_program::kVSParam128.hash,
                          glm::value_ptr(vsParams_[0]), graphics_program::kVSParam128.byteSize);
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 1, lib::kPlaneRemapParams.hash, remapParams_.data(),
                          lib::kPlaneRemapParams.byteSize);
}

}  // namespace olmrender
