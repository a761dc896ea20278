/*
 * Draws a fisheye picture on a sphere, with stitch maps that come with the frame or from a
 * stitcher. InitRenderResource builds the mesh and fills each map texture with a neutral value, so
 * a map that has not arrived still has a texture to bind. UpdateMediaTextures takes the frame's
 * maps, loads the once-only ones through LoadOnceMaps and binds all six textures; ApplyRenderState
 * then sets the matrix and uploads vsParam_ and fsParam_. The update also writes map sizes into
 * those two blocks, so they have to be kept in step with the uploaded maps.
 */
#include "RenderObject/Fisheye/DynamicStatichDoubleFisheyeRenderObject.h"

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Algo/DynamicStitcher.h"
#include "Base/FrameTextureData.h"
#include "Gfx/Gfx.h"
#include "Media/SphereBuilder.h"
#include "RenderObject/Fisheye/DynamicStitchDoubleFisheyeRenderProgram.h"
#include "RenderObject/Fisheye/FrameStitchInfo.h"
#include "RenderObject/Fisheye/VertexRotationBuffer.h"
#include "Util/offset_util.h"
#include "llog/llog.h"

namespace olmrender {
namespace {

const std::vector<float> kOne = {1.0f};
const std::vector<float> kNeutralGain = {1.0f, 1.0f, 1.0f, 0.0f};

}  // namespace

DynamicStatichDoubleFisheyeRenderObject::DynamicStatichDoubleFisheyeRenderObject(const Setup& setup,
                                                                                 const std::string& name)
    : FisheyeRenderObject(setup, name), offsetText_(setup.offset) {
  // A negative lens count becomes 0. The count is settled first because the next line and both
  // enable setters depend on it; the fisheye alpha map is used with exactly two lenses.
  lensCount_ = std::max(0, OffsetUtil::GetLensCount(offsetText_));
  useFisheyeAlpha_ = setup.stitchOptimize && lensCount_ == 2;
  InitProgramBlocks(this, vsParam_, {0, 4}, fsParam_, texFormatParam_, setup_.imageLayout.value() == 2);
}

DynamicStatichDoubleFisheyeRenderObject::~DynamicStatichDoubleFisheyeRenderObject() = default;

// Fusion needs exactly two lenses: with another count it is forced off and the request is dropped
// without a log line.
void DynamicStatichDoubleFisheyeRenderObject::SetImageFusionEnable(bool on) {
  if (lensCount_ != 2) {
    imageFusionEnable_ = false;
    return;
  }
  LLOG(INFO) << "enable image fusion ?  " << (on ? "YES" : "NO");
  imageFusionEnable_ = on;
}

// Takes effect with two lenses only. It can be turned on late: the next LoadOnceMaps fetches the
// map if that has not been tried yet, and each draw writes the switch into vsParam_.
void DynamicStatichDoubleFisheyeRenderObject::SetColorAdjustEnable(bool on) {
  if (lensCount_ != 2) {
    colorAdjustEnable_ = false;
    return;
  }
  LLOG(INFO) << "enable color adjust ?  " << (on ? "YES" : "NO");
  colorAdjustEnable_ = on;
}

std::map<std::string, Kestrel::ShaderSetup> DynamicStatichDoubleFisheyeRenderObject::ShaderSetups() {
  return Setups(graphics_program::Sampling::Box);
}

std::map<std::string, Kestrel::ShaderSetup> DynamicStatichDoubleFisheyeRenderObject::SingleTexelShaderSetups() {
  return Setups(graphics_program::Sampling::SingleTexel);
}

std::map<std::string, Kestrel::ShaderSetup> DynamicStatichDoubleFisheyeRenderObject::Setups(graphics_program::Sampling sampling) {
  // The image layout picks between the one-texture and the two-texture programs. Both branches use
  // the same three format keys, so the choice stays hidden from whoever reads the map.
  if (!IsOneImageLayout()) {
    return {{"RGB", DynamicStitchDoubleFisheye2TextureRenderProgram::Setup(sampling)},
            {"NV12", DynamicStitchDoubleFisheye2TextureRenderProgram_NV12::Setup(sampling)},
            {"YUV", DynamicStitchDoubleFisheye2TextureRenderProgram_YUV::Setup(sampling)}};
  }
  return {{"RGB", DynamicStitchDoubleFisheyeRenderProgram::Setup(sampling)},
          {"NV12", DynamicStitchDoubleFisheyeRenderProgram_NV12::Setup(sampling)},
          {"YUV", DynamicStitchDoubleFisheyeRenderProgram_YUV::Setup(sampling)}};
}

int32_t DynamicStatichDoubleFisheyeRenderObject::InitRenderResource() {
  // A 16-bit index reaches 65536 vertices at most, so a grid too fine for that is refused before
  // any resource is made.
  if (GridVertexCount(setup_.slices, setup_.stacks) == 0) {
    LLOG(ERROR) << "render model setup error, a sphere of " << setup_.slices << " x " << int{setup_.stacks}
                << " cells that 16-bit vertex indices cannot address";
    return -1;
  }
  Kestrel::VertexLayout layout;
  layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float4);
  layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  auto mesh = BuildSphere(setup_.radius, static_cast<unsigned>(setup_.slices), setup_.stacks, layout, 0,
                          setup_.imageLayout, glm::mat4(1.0f));
  drawState_.Mesh[0] = gfx().CreateMeshResource(mesh.Setup, mesh.Data.Data(), mesh.Data.Size());
  // A half turn about the y axis, taking (x, y, z) to (-x, y, -z). It is written once here, as
  // draws replace only the matrix at 0.
  vsParam_.SetMatrix(4, glm::rotate(glm::mat4(1.0f), 3.1415927f, glm::vec3(0.0f, 1.0f, 0.0f)));
  Kestrel::PipelineSetup ps = Kestrel::PipelineSetup::FromLayoutAndShader(mesh.Setup.Layout, Kestrel::Id());
  ps.PrimType = Kestrel::PrimitiveType::Triangles;
  ps.BlendState.DepthFormat = Kestrel::PixelFormat::DEPTH;
  ps.DepthStencilState.DepthCmpFunc = Kestrel::CompareFunc::LessEqual;
  ps.DepthStencilState.DepthWriteEnabled = true;
  ps.RasterizerState.CullFaceEnabled = true;
  ps.RasterizerState.CullFace = Kestrel::Face::Back;
  ps.RasterizerState.SampleCount = gfx().GfxSetup().SampleCount;
  SetupPipelineGroup(ps);

  auto* context = appContext_;
  uvMapTexture_.FillNeutral(context, {0.0f, 0.0f, 0.0f, 0.0f});
  alphaMapTexture_.FillNeutral(context, kOne);
  fisheyeAlphaTexture_.FillNeutral(context, kOne);
  colorAdjustTexture_.FillNeutral(context, kOne);
  leftFusionTexture_.FillNeutral(context, kNeutralGain);
  rightFusionTexture_.FillNeutral(context, kNeutralGain);
  // The sizes start as the configured map size; UpdateMediaTextures replaces them with the real
  // size of the maps it uploads.
  const auto [w, h] = setup_.mapSize;
  float* vs = vsParam_.Active();
  vs[32] = static_cast<float>(w);
  vs[33] = static_cast<float>(h);
  float* fs = fsParam_.Active();
  fs[0] = static_cast<float>(w);
  fs[1] = static_cast<float>(h);
  fs[2] = 1.0f;
  fs[3] = 1.0f;
  // The conditional applies to the whole || chain, so any one of its terms gives 1;
  // singleLensBlankSwitch_ counts only with one lens.
  fs[4] = blankSwitchA_ || blankSwitchB_ || (lensCount_ == 1 && singleLensBlankSwitch_) ? 1.0f : 0.0f;
  if (IsOneImageLayout()) fs[5] = lensCount_ == 1 ? 1.0f : 0.0f;
  return 0;
}

void DynamicStatichDoubleFisheyeRenderObject::UpdateTextureUniforms(MediaTexture* mediaTexture) {
  texFormatParam_.ApplyTextureFormat(mediaTexture);
}

// Fetches the two maps that are loaded once per object. A map in the frame is preferred; otherwise
// the stitcher makes it, unless external maps are in use, when a missing map fails the frame. A
// missing stitcher fails before either flag is set, so the next frame tries again. Later failures
// come after the map's flag is set, so that map is not tried a second time.
bool DynamicStatichDoubleFisheyeRenderObject::LoadOnceMaps(const std::shared_ptr<FrameTextureData>& frame) {
  const bool needFisheyeAlpha = useFisheyeAlpha_ && !fisheyeAlphaLoaded_;
  const bool needColorAdjust = colorAdjustEnable_ && !colorAdjustLoaded_;
  auto fisheyeAlpha = frame->GetSideData(FISHEYE_ALPHA_MAP);
  auto colorAdjust = frame->GetSideData(COLOR_ADJUST_MAP);
  if ((needFisheyeAlpha && !fisheyeAlpha) || (needColorAdjust && !colorAdjust)) {
    if (!dynamicStitcher_) {
      LLOG(ERROR) << "no stitcher set, but require it";
      return false;
    }
    if (!dynamicStitcher_->IsReady()) {
      LLOG(INFO) << "force init stitcher because we have no fisheye alpha map or color adjust map, "
                 << "though we doesn't use it for stitching";
      dynamicStitcher_->UpdateCudaContext(frame);
    }
  }
  if (needFisheyeAlpha) {
    fisheyeAlphaLoaded_ = true;
    if (!fisheyeAlpha) {
      if (useExternalMap_) {
        LLOG(ERROR) << "use external map perform dynamic stitch, but fisheye alpha map is empty";
        return false;
      }
      // The fisheye-alpha map has a size of its own, apart from the stitch maps'.
      const auto [w, h] = setup_.stitchSize;
      // dynamicStitcher_ is not null here: a needed map that the frame lacks has already passed
      // the check at the top.
      fisheyeAlpha = dynamicStitcher_->GetFisheyeAlphaMap(w, h, setup_.occlusionRate);
      if (!fisheyeAlpha) {
        LLOG(ERROR) << "fisheyeAlphaMapData is invalid.";
        return false;
      }
      frame->AddSideData(fisheyeAlpha);
    }
    // The size is stored only after a successful upload, so a failed one leaves the earlier size
    // in place.
    if (fisheyeAlphaTexture_.Upload(appContext_, *fisheyeAlpha)) {
      fsParam_.Active()[2] = static_cast<float>(fisheyeAlpha->Width());
      fsParam_.Active()[3] = static_cast<float>(fisheyeAlpha->Height());
    }
  }
  if (needColorAdjust) {
    colorAdjustLoaded_ = true;
    if (!colorAdjust) {
      if (useExternalMap_) {
        LLOG(ERROR) << "use external map perform dynamic stitch, but fisheye color adjust map is empty";
        return false;
      }
      // Unlike the fisheye alpha map, this one is made at mapSize.
      const auto [w, h] = setup_.mapSize;
      colorAdjust = dynamicStitcher_->GetColorAdjustMap(w, h);
      if (!colorAdjust) {
        LLOG(ERROR) << "colorAdjustData is invaild";
        return false;
      }
      frame->AddSideData(colorAdjust);
    }
    colorAdjustTexture_.Upload(appContext_, *colorAdjust);
  }
  return true;
}

bool DynamicStatichDoubleFisheyeRenderObject::UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame,
                                                                  const cvn::MediaSampleTime& frameInfo) {
  if (!TextureRenderObject::UpdateMediaTextures(frame, frameInfo)) return false;
  StitchInfo stitchInfo;
  if (!FrameStitchInfo(frame, frameInfo, dynamicStitcher_.get(), useExternalMap_, stitchInfo)) return false;
  // Replaced by each frame that gets this far, so a frame without a stabiliser quaternion does not
  // reuse the previous one.
  stabFromGlidelock_ = stitchInfo.stabQuat;
  if (!StabilizerRotationsFinite()) return false;
  if (!uvMapTexture_.Upload(appContext_, *stitchInfo.uvMap)) return false;
  vsParam_.Active()[32] = static_cast<float>(stitchInfo.uvMap->Width());
  vsParam_.Active()[33] = static_cast<float>(stitchInfo.uvMap->Height());
  // With a single lens the alpha texture keeps its neutral 1 and its configured size.
  if (lensCount_ == 2 && stitchInfo.alphaMap) {
    if (!alphaMapTexture_.Upload(appContext_, *stitchInfo.alphaMap)) return false;
    fsParam_.Active()[0] = static_cast<float>(stitchInfo.alphaMap->Width());
    fsParam_.Active()[1] = static_cast<float>(stitchInfo.alphaMap->Height());
  }
  if (!LoadOnceMaps(frame)) return false;
  if (imageFusionEnable_ && lensCount_ >= 2) {
    FusionInfo fusionInfo;
    if (!FrameFusionInfo(frame, stitchInfo, stitchFusion_.get(), useExternalMap_, fusionInfo)) return false;
    if (fusionInfo.leftFusionMapData) {
      leftFusionTexture_.Upload(appContext_, *fusionInfo.leftFusionMapData);
      rightFusionTexture_.Upload(appContext_, *fusionInfo.rightFusionMapData);
    } else if (!fusionMissingLogged_) {
      // The owning model gave no stitch fusion: neutral gains.
      fusionMissingLogged_ = true;
      LLOG(WARNING) << "no stitch fusion set, lenses drawn without image fusion";
    }
  }
  // The ids are read after the uploads, so each sampler gets the texture its holder has now. Maps
  // that were not loaded are bound with their neutral contents. A failure above returns before
  // this point and leaves these six bindings untouched.
  const auto vs = Kestrel::ShaderStage::VS, fs = Kestrel::ShaderStage::FS;
  BindTexture(vs, "leftUVLookupMap", uvMapTexture_.Id());
  BindTexture(fs, "leftAlphaLookupMap", alphaMapTexture_.Id());
  BindTexture(vs, "leftFusionMap", leftFusionTexture_.Id());
  BindTexture(vs, "rightFusionMap", rightFusionTexture_.Id());
  BindTexture(fs, "fisheyeAlphaMap", fisheyeAlphaTexture_.Id());
  BindTexture(vs, "colorAdjustMap", colorAdjustTexture_.Id());
  return true;
}

glm::quat DynamicStatichDoubleFisheyeRenderObject::GetStabilizerQuaternion() {
  if (HasActiveStabilizer() && stabFromGlidelock_) {
    // The stored order is x, y, z, w, while glm::quat takes w first: {0, 0, 0, 1} becomes quat(1,
    // 0, 0, 0), the identity.
    const auto& q = *stabFromGlidelock_;
    return glm::quat(q[3], q[0], q[1], q[2]);
  }
  return FisheyeRenderObject::GetStabilizerQuaternion();
}

void DynamicStatichDoubleFisheyeRenderObject::ApplyRenderState(Kestrel::Camera* camera, bool) {
  gfx().ApplyDrawState(drawState_);
  // Kept in a variable so that the orientation recorded at the end comes from the same matrix as
  // the picture. Vertices are turned by s first and then by the sphere rotation.
  const glm::mat4 s = GetStabilizerRotationMatrix();
  vsParam_.SetMatrix(0, camera->GetProjectionMatrix() * camera->GetInverseWorldMatrix() * GetWorldMatrix() *
                            sphereRotation_ * s);
  vsParam_.Active()[34] = colorAdjustEnable_ ? 1.0f : 0.0f;
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::VS, 0, DynamicStitchSphereBlocks::kVSParam.hash, vsParam_.Active(),
                          DynamicStitchSphereBlocks::kVSParam.byteSize);
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 1, DynamicStitchSphereBlocks::kFSParam.hash, fsParam_.Active(),
                          DynamicStitchSphereBlocks::kFSParam.byteSize);
  drawnOrientation_ = glm::inverse(camera->GetQuaternion()) * glm::quat_cast(glm::mat3(sphereRotation_)) *
                      glm::quat_cast(glm::mat3(s));
}

}  // namespace olmrender
