/*
 * Decides whether drawing a model would give back its input frame, and converts such a frame on
 * the CPU. UnchangedSample checks the model, the camera, the texture and the frame in turn, and
 * one doubt is enough to return null, which sends the caller to the normal draw. Convert then
 * handles the pixels and can still refuse, for a format, a size or a translucent frame. No state
 * is kept between calls.
 */
#include "Render/DyrRender/flat_frame_copy.h"

#include <memory>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include "Base/FrameTextureData.h"
#include "Base/MediaTexture.h"
#include "ColorConvert/RgbToI420.h"
#include "Engine/Base/OrthographicCamera.h"
#include "RenderModel/plane_render_model.h"
#include "RenderModel/plane_stitching_render_model.h"
#include "RenderModel/render_model_type.h"
#include "RenderObject/Equirectangular/equi_plane_render_object.h"
#include "Utils/cvt_color.h"

namespace wek {
namespace frender {

namespace {

// The comparisons are exact, without tolerance: a node moved by the smallest amount fails, and the
// cost is only a draw that might have been spared. glm::quat takes w first, so (1, 0, 0, 0) is no
// rotation.
bool IsIdentity(const Kestrel::Object3D& node) {
  return node.GetPosition() == glm::vec3(0.0f) && node.GetScale() == glm::vec3(1.0f) &&
         node.GetQuaternion() == glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}

// The orthographic camera the plane model makes: the unit square, on the
// axis, unturned and unzoomed.
bool IsDefaultCamera(const std::shared_ptr<Kestrel::Camera>& camera) {
  const auto* ortho = dynamic_cast<const Kestrel::OrthographicCamera*>(camera.get());
  // Only x and y of the position count, since distance along the axis does not change sizes in an
  // orthographic view. A null camera or one of another type leaves ortho null and fails here.
  return ortho && ortho->GetLeft() == -1.0f && ortho->GetRight() == 1.0f && ortho->GetBottom() == -1.0f &&
         ortho->GetTop() == 1.0f && ortho->GetZoom() == 1.0f && ortho->GetPosition().x == 0.0f &&
         ortho->GetPosition().y == 0.0f && ortho->GetScale() == glm::vec3(1.0f) &&
         ortho->GetQuaternion() == glm::quat(1.0f, 0.0f, 0.0f, 0.0f) && ortho->Children().empty();
}

// The two formats share the plane layout; YUVJ420P only says full range by its name, which Range
// takes into account.
bool IsYuv420(int format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }

// The read-back's and the texture loader's choice: 0 full, 1 limited.
int Range(const AVFrame& frame) {
  // Either sign of full range is enough; a frame with an unspecified range counts as limited.
  return frame.format == AV_PIX_FMT_YUVJ420P || frame.color_range == AVCOL_RANGE_JPEG ? 0 : 1;
}

// 1 BT.709, 0 BT.601.
int Standard(const AVFrame& frame) { return frame.colorspace == AVCOL_SPC_BT709 ? 1 : 0; }

// The draw blends a translucent frame over the clear colour; only opaque
// frames come out as they are.
bool IsOpaque(const AVFrame& rgba) {
  uint8_t all = 0xFF;
  for (int r = 0; r < rgba.height && all == 0xFF; ++r) {
    // The cast widens the row offset before the multiplication, so a large frame cannot overflow
    // int, and a negative linesize works too.
    const uint8_t* row = rgba.data[0] + static_cast<ptrdiff_t>(r) * rgba.linesize[0];
    uint8_t rowAll = 0xFF;
    // Alpha is the fourth byte of an RGBA pixel. ANDing keeps any missing bit: 255 & 254 & 255 is
    // 254, so one translucent pixel spoils the row. The loop has no branch within a row and stops
    // between rows.
    for (int x = 0; x < rgba.width; ++x) rowAll &= row[4 * x + 3];
    all &= rowAll;
  }
  return all == 0xFF;
}

// RGBA sits in one plane, while the planar formats need three. Other formats are not sorted out
// here but in CanConvert.
bool HasPlanes(const AVFrame& frame) {
  if (!frame.data[0]) return false;
  return frame.format == AV_PIX_FMT_RGBA || (frame.data[1] && frame.data[2]);
}

// The flat model: the scene holds the plane object alone, unmoved, without
// children.
bool IsUnchangedPlane(olmrender::RenderModel& model) {
  // The cast also accepts derived classes, so the model type is asked as well.
  if (!dynamic_cast<olmrender::PlaneRenderModel*>(&model)) return false;
  const olmrender::RenderModelType& type = model.GetRenderModelType();
  if (type.GetType() != olmrender::RenderModelType::PLANE || type.GetPlaneRotationDegree() != 0) return false;
  if (model.GetRotation() != glm::quat(1.0f, 0.0f, 0.0f, 0.0f)) return false;
  const Kestrel::Scene& scene = model.GetScene();
  if (!IsIdentity(scene) || scene.Children().size() != 1) return false;
  const std::shared_ptr<Kestrel::Object3D>& plane = scene.Children().front();
  return plane && IsIdentity(*plane) && plane->Children().empty();
}

// The equirectangular plane of a whole panorama: the scene holds its object
// group with the plane object alone (no logo, sticker or second stream),
// nothing moved, the sphere neither turned nor stabilised, and the picture
// fills the viewport.
bool IsUnturnedEquirectangularPlane(olmrender::RenderModel& model, int width, int height) {
  auto* stitching = dynamic_cast<olmrender::PlaneStitchingRenderModel*>(&model);
  if (!stitching) return false;
  const olmrender::RenderModelType& type = model.GetRenderModelType();
  if (type.GetType() != olmrender::RenderModelType::PLANE_EQUIRECTANGULAR || type.GetInputEquiType() != 0 ||
      type.GetImageLayout() != olmrender::ImageLayout())
    return false;
  const Kestrel::Scene& scene = model.GetScene();
  if (!IsIdentity(scene) || scene.Children().size() != 1) return false;
  const std::shared_ptr<Kestrel::Object3D>& group = scene.Children().front();
  if (!group || !IsIdentity(*group) || group->Children().size() != 1) return false;
  // A null child also ends up as a null plane, which the next test catches. The plane has to be
  // the active object too, or its state would say nothing about what the model draws.
  auto* plane = dynamic_cast<olmrender::EquiPlaneRenderObject*>(group->Children().front().get());
  if (!plane || plane != stitching->ActiveObject() || !plane->IsVisible() || !IsIdentity(*plane) ||
      !plane->Children().empty())
    return false;
  if (plane->GetSphereRotation() != glm::mat4(1.0f) || plane->HasActiveStabilizer()) return false;
  const olmrender::Viewport full{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
  return model.GetContentViewport(full) == full;
}

}  // namespace

// The tests on settings, filters and camera come before the walk through the scene. The result is
// the model's own sample, not a copy, so its frame must only be read.
cvn::MediaSamplePtr FlatFrameCopy::UnchangedSample(olmrender::RenderModel& model, int width, int height) {
  const olmrender::RenderModelType& type = model.GetRenderModelType();
  if (type.GetFixedBoxFilteringSize() != 0.0f || type.IsSecStreamEnabled()) return nullptr;
  if (!model.IsInited() || !model.GetPostFilters().empty() || !IsDefaultCamera(model.GetCamera())) return nullptr;
  if (!IsUnchangedPlane(model) && !IsUnturnedEquirectangularPlane(model, width, height)) return nullptr;

  const olmrender::FrameTextures& frames = model.GetMediaTextureGroup();
  // Exactly one frame with one texture may be present; a second one would have to be composed by a
  // draw.
  if (frames.size() != 1 || !frames.front() || frames.front()->GetTextureDataCount() != 1) return nullptr;
  const olmrender::TextureData& data = frames.front()->GetTextureDatas().front();
  const olmrender::MediaTexture* texture = data.mediaTexture.get();
  if (!texture || !data.mediaSample || data.subImage != 0) return nullptr;
  // The loaders upload a frame's rows top first and mark the texture flipped,
  // which the draw and the read-back undo.
  if (texture->GetWidth() != width || texture->GetHeight() != height || texture->GetRotation() != 0.0f ||
      !texture->IsVerticalFlip() || texture->GetTextureTransform() != glm::mat4(1.0f))
    return nullptr;
  const std::shared_ptr<AVFrame> frame = data.mediaSample->GetFrame();
  // Convert reads the frame and not the texture, so the frame's own size and rotation have to
  // agree as well.
  if (!frame || frame->width != width || frame->height != height || data.mediaSample->GetMeta()->rotate != 0)
    return nullptr;
  return data.mediaSample;
}

bool FlatFrameCopy::CanConvert(const AVFrame& src, const AVFrame& dst) {
  if (src.width != dst.width || src.height != dst.height || src.width <= 0 || src.height <= 0) return false;
  // A 4:2:0 chroma plane has half the width and height, so an odd size would lose its last column
  // or row. The rule holds for RGBA pairs too.
  if (src.width % 2 != 0 || src.height % 2 != 0) return false;
  if (!HasPlanes(src) || !HasPlanes(dst)) return false;
  // Pixels are not looked at here: an RGBA source accepted by this test is still refused by
  // Convert if it is translucent.
  if (src.format == AV_PIX_FMT_RGBA) return dst.format == AV_PIX_FMT_RGBA || IsYuv420(dst.format);
  return IsYuv420(src.format) && (dst.format == AV_PIX_FMT_RGBA || IsYuv420(dst.format));
}

bool FlatFrameCopy::Convert(const AVFrame& src, AVFrame& dst) {
  if (!CanConvert(src, dst)) return false;
  // This has to come before the first write, so that a refused frame leaves dst untouched for the
  // draw.
  if (src.format == AV_PIX_FMT_RGBA && !IsOpaque(src)) return false;
  const int w = src.width, h = src.height;
  if (src.format == AV_PIX_FMT_RGBA && dst.format == AV_PIX_FMT_RGBA) {
    // Rows are copied as w * 4 bytes each, because the two linesizes may differ in padding.
    av_image_copy_plane(dst.data[0], dst.linesize[0], src.data[0], src.linesize[0], w * 4, h);
    return true;
  }
  if (IsYuv420(src.format) && IsYuv420(dst.format)) {
    if (Standard(src) == Standard(dst) && Range(src) == Range(dst)) {
      for (int p = 0; p < 3; ++p) {
        // Plane 0 is luma at full size, planes 1 and 2 are chroma at half: 1920 x 1080 gives 960 x
        // 540.
        av_image_copy_plane(dst.data[p], dst.linesize[p], src.data[p], src.linesize[p], p ? w / 2 : w, p ? h / 2 : h);
      }
      return true;
    }
    // A differing matrix or range needs new values, so the frame goes through a temporary RGBA
    // frame, first with the tags of src, then with those of dst. The recursion ends there, as
    // neither inner call has 4:2:0 on both sides. The deleter frees the temporary on every return.
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> rgba(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    if (!rgba) return false;
    // av_frame_get_buffer works out the allocation from format, width and height, so they are set
    // first.
    rgba->format = AV_PIX_FMT_RGBA;
    rgba->width = w;
    rgba->height = h;
    if (av_frame_get_buffer(rgba.get(), 32) < 0) return false;
    // Wholly opaque: the conversion from 4:2:0 writes every alpha as 255.
    return Convert(src, *rgba) && Convert(*rgba, dst);
  }
  if (src.format == AV_PIX_FMT_RGBA) {
    // RGBA carries no matrix of its own here, so the tags of dst choose it and must be set before
    // the call. The converter reports success as 0.
    return olmrender::ConvertRgbaToI420(src.data[0], src.linesize[0], dst.data[0], dst.linesize[0], dst.data[1],
                                        dst.linesize[1], dst.data[2], dst.linesize[2], w, h, Standard(dst) == 1,
                                        Range(dst) == 0) == 0;
  }
  // One chroma sample per 2 x 2 pixels, as the encoder's 4:2:0 takes them
  // again: the round trip through RGBA keeps the chroma.
  const ulv::YUV420toRGBCvtFun convert = ulv::GetYUV420toRGBCvtFun(Standard(src), Range(src));
  // The lookup goes by the tags of src and may yield no function; dst is still untouched then.
  if (!convert) return false;
  convert(w, h, src.data[0], src.linesize[0], src.data[1], src.linesize[1], src.data[2], src.linesize[2], dst.data[0],
          dst.linesize[0], 4, 2);
  return true;
}

}  // namespace frender
}  // namespace wek
