/*
 * Stitches the two lenses of a fisheye frame onto a flat plane, on the GPU or, for one kind of
 * input, on the CPU. InitRenderResource has to run first: it builds the plane and fills each map
 * texture with a neutral texel. UpdateMediaTextures then takes in a frame, uploading its maps and
 * keeping hold of the same maps in CPU memory. ApplyRenderState and DrawOnCpu both draw from that
 * state and share FragmentRotation, so the two ways of drawing turn the picture alike. The lens
 * count, settled in the constructor, decides which maps are used at all.
 */
#include "RenderObject/Fisheye/DynamicStitchDoubleFisheyeStitchObject.h"

#include <cmath>

extern "C" {
#include <libavutil/frame.h>
}

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Algo/DynamicStitcher.h"
#include "Base/FrameTextureData.h"
#include "Base/MediaTexture.h"
#include "editor2/MediaSample.h"
#include "Gfx/Gfx.h"
#include "RenderObject/Fisheye/DynamicStitchDoubleFisheyeStitchProgram.h"
#include "RenderObject/Fisheye/FrameStitchInfo.h"
#include "RenderObject/Fisheye/StitchPlaneCpuDraw.h"
#include "Util/geometry_builder.h"
#include "Util/offset_util.h"
#include "llog/llog.h"

namespace olmrender {
namespace {

const std::vector<float> kOne = {1.0f};
// Four values for the four-channel fusion maps; the gains are the first three.
const std::vector<float> kNeutralGain = {1.0f, 1.0f, 1.0f, 0.0f};

}  // namespace

DynamicStitchDoubleFisheyeStitchObject::DynamicStitchDoubleFisheyeStitchObject(const Setup& setup,
                                                                               const std::string& name,
                                                                               bool usePresetStitchInfo,
                                                                               int defaultLensCount)
    : FisheyeRenderObject(setup, name),
      offsetText_(setup.offset),
      lensCount_(defaultLensCount),
      usePresetStitchInfo_(usePresetStitchInfo) {
  // A given offset overrides defaultLensCount, and a negative count is taken as 0. This has to
  // come before useFisheyeAlpha_, which is worked out from the final count.
  if (!offsetText_.empty()) lensCount_ = std::max(0, OffsetUtil::GetLensCount(offsetText_));
  useFisheyeAlpha_ = setup.stitchOptimize && lensCount_ == 2;
  InitProgramBlocks(this, vsParam_, {0, 4}, fsParam_, texFormatParam_, setup_.imageLayout.value() == 2);
  // Gives the rotation matrix a valid value until ApplyRenderState writes the real one.
  fsParam_.InitIdentity(0);
}

// With an empty offset the lens count stays 0 here, so fusion, colour adjustment and the alpha
// maps all stay off.
DynamicStitchDoubleFisheyeStitchObject::DynamicStitchDoubleFisheyeStitchObject(const Setup& setup,
                                                                               const std::string& name)
    : DynamicStitchDoubleFisheyeStitchObject(setup, name, false, 0) {}

DynamicStitchDoubleFisheyeStitchObject::~DynamicStitchDoubleFisheyeStitchObject() = default;

// Any lens count but 2 forces the switch off, even when asked for on. The count is fixed at
// construction, so the answer does not depend on when this is called.
void DynamicStitchDoubleFisheyeStitchObject::SetImageFusionEnable(bool on) {
  if (lensCount_ != 2) {
    imageFusionEnable_ = false;
    return;
  }
  LLOG(INFO) << "enable image fusion ?  " << (on ? "YES" : "NO");
  imageFusionEnable_ = on;
}

void DynamicStitchDoubleFisheyeStitchObject::SetColorAdjustEnable(bool on) {
  if (lensCount_ != 2) {
    colorAdjustEnable_ = false;
    return;
  }
  LLOG(INFO) << "enable color adjust ?  " << (on ? "YES" : "NO");
  colorAdjustEnable_ = on;
}

std::map<std::string, Kestrel::ShaderSetup> DynamicStitchDoubleFisheyeStitchObject::ShaderSetups() {
  return Setups(graphics_program::Sampling::Box);
}

std::map<std::string, Kestrel::ShaderSetup> DynamicStitchDoubleFisheyeStitchObject::SingleTexelShaderSetups() {
  return Setups(graphics_program::Sampling::SingleTexel);
}

// Both layouts offer the same three keys. DrawOnCpu compares textureFormat_ with "YUV", so the
// spelling matters beyond this map.
std::map<std::string, Kestrel::ShaderSetup> DynamicStitchDoubleFisheyeStitchObject::Setups(
    graphics_program::Sampling sampling) {
  if (!IsOneImageLayout()) {
    return {{"RGB", DynamicStitchDoubleFisheye2TextureStitchProgram::Setup(sampling)},
            {"NV12", DynamicStitchDoubleFisheye2TextureStitchProgram_NV12::Setup(sampling)},
            {"YUV", DynamicStitchDoubleFisheye2TextureStitchProgram_YUV::Setup(sampling)}};
  }
  return {{"RGB", DynamicStitchDoubleFisheyeStitchProgram::Setup(sampling)},
          {"NV12", DynamicStitchDoubleFisheyeStitchProgram_NV12::Setup(sampling)},
          {"YUV", DynamicStitchDoubleFisheyeStitchProgram_YUV::Setup(sampling)}};
}

int32_t DynamicStitchDoubleFisheyeStitchObject::InitRenderResource() {
  Kestrel::VertexLayout layout;
  layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float3);
  layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  auto mesh = BuildPlane(setup_.slices, setup_.stacks, layout);
  drawState_.Mesh[0] = gfx().CreateMeshResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());
  Kestrel::PipelineSetup ps = Kestrel::PipelineSetup::FromLayoutAndShader(mesh.Setup.Layout, Kestrel::Id());
  ps.PrimType = Kestrel::PrimitiveType::Triangles;
  // Depth format and sample count come from the override target when one is set, otherwise from
  // the defaults, so that the pipeline fits the target it draws to.
  ps.BlendState.DepthFormat = renderTargetOverride_
                                  ? static_cast<Kestrel::PixelFormat::Code>(renderTargetOverride_->depthFormat)
                                  : Kestrel::PixelFormat::DEPTH;
  // The plane is a flat picture: it leaves the depth buffer alone and shows whichever way its
  // triangles face.
  ps.DepthStencilState.DepthWriteEnabled = false;
  ps.RasterizerState.CullFaceEnabled = false;
  ps.RasterizerState.SampleCount =
      renderTargetOverride_ ? renderTargetOverride_->sampleCount : gfx().GfxSetup().SampleCount;
  SetupPipelineGroup(ps);

  auto* context = appContext_;
  // Every map sampler has a texture to read from the start. A map that never comes, because its
  // feature is off or the lens count is not 2, is drawn with its neutral texel for good.
  uvMapTexture_.FillNeutral(context, {0.0f, 0.0f, 0.0f, 0.0f});
  alphaMapTexture_.FillNeutral(context, kOne);
  fisheyeAlphaTexture_.FillNeutral(context, kOne);
  colorAdjustTexture_.FillNeutral(context, kOne);
  leftFusionTexture_.FillNeutral(context, kNeutralGain);
  rightFusionTexture_.FillNeutral(context, kNeutralGain);
  const auto [w, h] = setup_.mapSize;
  float* fs = fsParam_.Active();
  // Floats 16 and 17 hold the size at which the maps are read. The setup's size stands in until
  // UpdateMediaTextures writes that of the uploaded uv map.
  fs[16] = static_cast<float>(w);
  fs[17] = static_cast<float>(h);
  // The fisheye-alpha texture holds its neutral texel until its map comes.
  fs[20] = 1.0f;
  fs[21] = 1.0f;
  return 0;
}

void DynamicStitchDoubleFisheyeStitchObject::UpdateTextureUniforms(MediaTexture* mediaTexture) {
  texFormatParam_.ApplyTextureFormat(mediaTexture);
}

// Loads the fisheye-alpha and colour-adjust maps, which are taken once and then kept for all later
// frames, unlike the uv map that is uploaded for each frame. The frame's own side data is
// preferred; without external maps the stitcher makes what is missing. False makes the caller
// reject the frame.
bool DynamicStitchDoubleFisheyeStitchObject::LoadOnceMaps(const std::shared_ptr<FrameTextureData>& frame) {
  const bool needFisheyeAlpha = useFisheyeAlpha_ && !fisheyeAlphaLoaded_;
  const bool needColorAdjust = colorAdjustEnable_ && !colorAdjustLoaded_;
  auto fisheyeAlpha = frame->GetSideData(FISHEYE_ALPHA_MAP);
  auto colorAdjust = frame->GetSideData(COLOR_ADJUST_MAP);
  // The stitcher is needed only if a map is still to be loaded, the frame does not carry it and
  // external maps are off. A frame that brings its maps works without a stitcher.
  if (!useExternalMap_ && ((needFisheyeAlpha && !fisheyeAlpha) || (needColorAdjust && !colorAdjust))) {
    if (!dynamicStitcher_) {
      LLOG(ERROR) << "no stitcher set, but require it";
      return false;
    }
    // A frame that brought its own stitch maps may have left the stitcher uninitialised, and the
    // map getters below are about to be called on it.
    if (!dynamicStitcher_->IsReady()) {
      LLOG(INFO) << "force init stitcher because we have no fisheye alpha map or color adjust map, "
                 << "though we doesn't use it for stitching";
      dynamicStitcher_->UpdateCudaContext(frame);
    }
  }
  // With external maps whose maker had none (a lens type without such a
  // map) the lenses are drawn with the neutral map rather than dropped.
  if (needFisheyeAlpha) {
    // Set before the attempt, so the map is tried for one frame only; if that brings none, later
    // frames draw with the neutral texel.
    fisheyeAlphaLoaded_ = true;
    if (!fisheyeAlpha && useExternalMap_) {
      LLOG(ERROR) << "use external map perform dynamic stitch, but fisheye alpha map is empty";
    } else {
      if (!fisheyeAlpha) {
        // The fisheye-alpha map has a size of its own, apart from the stitch maps'.
        const auto [w, h] = setup_.stitchSize;
        // Reached only with external maps off and no map on the frame, the case in which the check
        // above has already returned if there is no stitcher.
        fisheyeAlpha = dynamicStitcher_->GetFisheyeAlphaMap(w, h, setup_.occlusionRate);
        if (!fisheyeAlpha) {
          LLOG(ERROR) << "fisheyeAlphaMapData is invalid.";
          return false;
        }
        // Later users of this frame find the map through GetSideData and need not make it again.
        frame->AddSideData(fisheyeAlpha);
      }
      // The CPU map and the size change only after a successful upload. Otherwise the neutral
      // texel, its 1 by 1 size and the earlier CPU map stay together.
      if (fisheyeAlphaTexture_.Upload(appContext_, *fisheyeAlpha)) {
        fisheyeAlphaMap_ = fisheyeAlpha;
        fsParam_.Active()[20] = static_cast<float>(fisheyeAlpha->Width());
        fsParam_.Active()[21] = static_cast<float>(fisheyeAlpha->Height());
      }
    }
  }
  if (needColorAdjust) {
    colorAdjustLoaded_ = true;
    if (!colorAdjust && useExternalMap_) {
      LLOG(ERROR) << "use external map perform dynamic stitch, but fisheye color adjust map is empty";
    } else {
      if (!colorAdjust) {
        // Unlike the fisheye-alpha map, this one is asked for at the stitch maps' size.
        const auto [w, h] = setup_.mapSize;
        colorAdjust = dynamicStitcher_->GetColorAdjustMap(w, h);
        if (!colorAdjust) {
          LLOG(ERROR) << "colorAdjustData is invaild";
          return false;
        }
        frame->AddSideData(colorAdjust);
      }
      if (colorAdjustTexture_.Upload(appContext_, *colorAdjust)) colorAdjustMap_ = colorAdjust;
    }
  }
  return true;
}

// Takes in a frame in stages: image textures, stitch maps, the once-only maps, fusion gains, then
// the bindings. A stage that fails returns false at once, but what earlier stages uploaded stays
// in place.
bool DynamicStitchDoubleFisheyeStitchObject::UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame,
                                                                 const cvn::MediaSampleTime& frameInfo) {
  if (!TextureRenderObject::UpdateMediaTextures(frame, frameInfo)) return false;
  StitchInfo stitchInfo;
  if (usePresetStitchInfo_) {
    stitchInfo = presetStitchInfo_;
    // A preset has to hold both maps, even where the lens count means that the alpha map is not
    // uploaded.
    CHECK(stitchInfo.alphaMap != nullptr && stitchInfo.uvMap != nullptr);
  } else if (!FrameStitchInfo(frame, frameInfo, dynamicStitcher_.get(), useExternalMap_, stitchInfo)) {
    return false;
  }
  // Replaced with every frame, so a frame without a rotation of its own does not inherit the
  // previous one's.
  stabFromGlidelock_ = stitchInfo.stabQuat;
  if (!StabilizerRotationsFinite()) return false;
  if (!uvMapTexture_.Upload(appContext_, *stitchInfo.uvMap)) return false;
  uvMap_ = stitchInfo.uvMap;
  // A uv map of another size than the setup's re-creates its texture; the
  // maps are read at the size of the one uploaded.
  fsParam_.Active()[16] = static_cast<float>(stitchInfo.uvMap->Width());
  fsParam_.Active()[17] = static_cast<float>(stitchInfo.uvMap->Height());
  // With any other lens count the alpha texture keeps its neutral 1.
  if (lensCount_ == 2 && stitchInfo.alphaMap) {
    if (!alphaMapTexture_.Upload(appContext_, *stitchInfo.alphaMap)) return false;
    alphaMap_ = stitchInfo.alphaMap;
  }
  if (!LoadOnceMaps(frame)) return false;
  if (imageFusionEnable_ && lensCount_ >= 2) {
    FusionInfo fusionInfo;
    if (!FrameFusionInfo(frame, stitchInfo, stitchFusion_.get(), useExternalMap_, fusionInfo)) return false;
    // Only the left map is tested, so a FusionInfo has to carry both maps or neither.
    if (fusionInfo.leftFusionMapData) {
      if (leftFusionTexture_.Upload(appContext_, *fusionInfo.leftFusionMapData))
        leftFusionMap_ = fusionInfo.leftFusionMapData;
      if (rightFusionTexture_.Upload(appContext_, *fusionInfo.rightFusionMapData))
        rightFusionMap_ = fusionInfo.rightFusionMapData;
    } else if (!fusionMissingLogged_) {
      // The owning model gave no stitch fusion: neutral gains.
      fusionMissingLogged_ = true;
      LLOG(WARNING) << "no stitch fusion set, lenses drawn without image fusion";
    }
  }
  // The plane reads all its maps in the fragment stage, whereas the sphere programs read four of
  // them per vertex. Binding is repeated for each frame because an upload can re-create a texture
  // and so change its id.
  const auto fs = Kestrel::ShaderStage::FS;
  BindTexture(fs, "leftUVLookupMap", uvMapTexture_.Id());
  BindTexture(fs, "leftAlphaLookupMap", alphaMapTexture_.Id());
  BindTexture(fs, "leftFusionMap", leftFusionTexture_.Id());
  BindTexture(fs, "rightFusionMap", rightFusionTexture_.Id());
  BindTexture(fs, "fisheyeAlphaMap", fisheyeAlphaTexture_.Id());
  BindTexture(fs, "colorAdjustMap", colorAdjustTexture_.Id());
  // Set last, so a frame rejected by a stage above never becomes the one DrawOnCpu draws.
  frame_ = frame;
  return true;
}

// With a stabiliser active, the rotation that came with the stitch info wins over the base
// class's. It is stored as x, y, z, w while glm's constructor takes w first: {0, 0, 0, 1} becomes
// quat(1, 0, 0, 0), the identity.
glm::quat DynamicStitchDoubleFisheyeStitchObject::GetStabilizerQuaternion() {
  if (HasActiveStabilizer() && stabFromGlidelock_) {
    const auto& q = *stabFromGlidelock_;
    return glm::quat(q[3], q[0], q[1], q[2]);
  }
  return FisheyeRenderObject::GetStabilizerQuaternion();
}

// Gives the rotation from a direction in the output picture back to one in the lenses' frame,
// hence the inverse. Each call also records drawnOrientation_, so it should be called only for a
// draw that takes place.
glm::mat4 DynamicStitchDoubleFisheyeStitchObject::FragmentRotation() {
  const glm::mat4 s = glm::mat4_cast(GetStabilizerQuaternion());
  // The stabiliser's view orientation (its filter's, inverted into the render
  // frame); the identity without a stabiliser.
  const glm::quat view = GetOrientationQuaternion();
  const glm::mat4 a = glm::mat4_cast(view) * s;
  // The same product as sphereRotation_ * a, as a quaternion, without the inverse and the half
  // turn. quat_cast expects pure rotations, so sphereRotation_ must carry no scale.
  drawnOrientation_ = glm::quat_cast(glm::mat3(sphereRotation_)) * view * glm::quat_cast(glm::mat3(s));
  const glm::mat4 halfTurn = glm::rotate(glm::mat4(1.0f), 3.1415927f, glm::vec3(0.0f, 1.0f, 0.0f));
  // Matrices apply from right to left: the inverse comes first, then the half turn about y, which
  // takes (1, 0, 0) to (-1, 0, 0) and likewise flips z.
  return halfTurn * glm::inverse(sphereRotation_ * a);
}

// The camera only places the plane on the target. Turning the view goes through the fragment
// block, which moves the lookup into the maps and not the geometry.
void DynamicStitchDoubleFisheyeStitchObject::ApplyRenderState(Kestrel::Camera* camera, bool) {
  gfx().ApplyDrawState(drawState_);
  vsParam_.SetMatrix(4, camera->GetProjectionMatrix() * camera->GetInverseWorldMatrix() * GetWorldMatrix());
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::VS, 0, DynamicStitchPlaneBlocks::kVSParam.hash, vsParam_.Active(),
                          DynamicStitchPlaneBlocks::kVSParam.byteSize);
  fsParam_.SetMatrix(0, FragmentRotation());
  fsParam_.Active()[18] = colorAdjustEnable_ ? 1.0f : 0.0f;
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 1, DynamicStitchPlaneBlocks::kFSParam.hash, fsParam_.Active(),
                          DynamicStitchPlaneBlocks::kFSParam.byteSize);
}

namespace {

// Wraps a map for the CPU draw without copying it: the result points into the map's memory, so the
// shared pointer has to outlive the draw, as the members passed in DrawOnCpu do. A missing or too
// short map yields no data, only the neutral value.
StitchPlaneCpuDraw::Map MapOf(const std::shared_ptr<ImageCPUData>& map, int channels, float neutral) {
  StitchPlaneCpuDraw::Map m;
  m.channels = channels;
  m.neutral = neutral;
  // Four bytes for each float: a 1024 by 512 map with 4 channels needs 8388608. The cast makes the
  // product 64-bit, so large maps do not overflow int.
  if (!map || map->DataSize() < static_cast<long long>(map->Width()) * map->Height() * channels * 4) return m;
  m.data = reinterpret_cast<const float*>(map->Data());
  m.width = map->Width();
  m.height = map->Height();
  return m;
}

// The plane's corners land on the target's: the transform keeps x and y.
bool FillsTarget(const glm::mat4& m) {
  const auto near = [](float a, float b) { return std::fabs(a - b) <= 1e-5f; };
  // glm indexes the column first, so m[3][0] and m[3][1] are the shift in x and y, and m[0][3] to
  // m[3][3] make up w, which has to stay 1 to rule out perspective. The z output is not tested,
  // since depth does not move a pixel.
  return near(m[0][0], 1.0f) && near(m[0][1], 0.0f) && near(m[0][3], 0.0f) && near(m[1][0], 0.0f) &&
         near(m[1][1], 1.0f) && near(m[1][3], 0.0f) && near(m[3][0], 0.0f) && near(m[3][1], 0.0f) &&
         near(m[3][3], 1.0f) && near(m[2][3], 0.0f);
}

}  // namespace

// Draws the current frame into rgba with the maps last loaded, for two lenses in one three-plane
// YUV image. False means that the draw was not done here. The conditions run from cheap member
// checks to those that need the texture, the camera and the filled inputs.
bool DynamicStitchDoubleFisheyeStitchObject::DrawOnCpu(Kestrel::Camera* camera, AVFrame& rgba) {
  if (!camera || !frame_ || !uvMap_ || lensCount_ != 2 || !IsOneImageLayout() || textureFormat_ != "YUV") return false;
  if (frame_->GetTextureDataCount() != 1 || mediaTextures_.size() != 1) return false;
  // The texture is held weakly; if it has gone, lock gives null and the draw is declined just
  // below.
  const std::shared_ptr<MediaTexture> texture = mediaTextures_.front().lock();
  const TextureData& data = frame_->GetTextureDatas().front();
  if (!texture || !data.mediaSample || !data.mediaSample->GetFrame() || data.subImage != 0) return false;
  const AVFrame* image = data.mediaSample->GetFrame().get();
  // The box size is worked out from the texture and the pixels come from the AVFrame, so both must
  // have the same dimensions.
  if (texture->GetWidth() != image->width || texture->GetHeight() != image->height) return false;
  // The lens planes' box filter as the draw through this camera takes it.
  Kestrel::Camera* const passCamera = camera_;
  camera_ = camera;
  const auto box = GetFilteringBoxSize(texture->GetWidth(), texture->GetHeight());
  // Put back before the next check can return, so that the object never keeps the borrowed camera.
  camera_ = passCamera;
  if (!FillsTarget(camera->GetProjectionMatrix() * camera->GetInverseWorldMatrix() * GetWorldMatrix())) return false;

  StitchPlaneCpuDraw::Inputs in;
  in.image = image;
  in.coords = TextureCoordMatrix();
  in.colour = texture->GetTextureMatrix();
  in.chromaOffset = texture->GetChromaOffset();
  // The neutral values match the texels filled in InitRenderResource, so a map that is absent
  // counts the same in both ways of drawing.
  in.uv = MapOf(uvMap_, 4, 0.0f);
  in.alpha = MapOf(alphaMap_, 1, 1.0f);
  in.leftFusion = MapOf(leftFusionMap_, 4, 1.0f);
  in.rightFusion = MapOf(rightFusionMap_, 4, 1.0f);
  in.fisheyeAlpha = MapOf(fisheyeAlphaMap_, 1, 1.0f);
  in.colorAdjust = MapOf(colorAdjustMap_, 1, 1.0f);
  in.colorAdjustEnabled = colorAdjustEnable_;
  in.boxX = box.first;
  in.boxY = box.second;
  if (!StitchPlaneCpuDraw::CanDraw(in, rgba)) return false;
  // Left until CanDraw has agreed, because FragmentRotation writes drawnOrientation_; a declined
  // draw leaves that value alone.
  in.rotation = FragmentRotation();
  const bool drawn = cpuDraw_.Draw(in, rgba);
  // The frame's producer may reuse the texture once its draws are done.
  texture->SubmitDraw();
  return drawn;
}

}  // namespace olmrender
