// The base of every textured render object: takes the decoded textures of
// each frame from its model, picks the pipeline of the frame's texture
// format ("RGB", "NV12", "YUV", "OES") from the group it built once, binds
// the textures to the samplers by name, computes the texture-coordinate
// matrix and the box-filter size, and draws. A subclass supplies the mesh,
// the shader setups, the pipeline settings and the per-draw uniforms.
// The render context of the frame protocol is the camera of the pass.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>

#include "Engine/Base/Camera.h"
#include "Engine/Render/RenderObjectGroup.h"
#include "Gfx/Setup/PipelineSetup.h"
#include "Gfx/Setup/ShaderSetup.h"
#include "editor2/MediaSampleTime.h"

namespace olmrender {

class FrameTextureData;
class MediaTexture;

// (u, v) -> (u, 1 - v), column-major; built once.
const glm::mat4& VerticalFlipTextureMatrix();

class TextureRenderObject : public Kestrel::RenderObjectGroup {
 public:
  explicit TextureRenderObject(const std::string& name);
  ~TextureRenderObject() override;

  void OnBeforeRenderPass(void* camera, const float* viewport) override;
  void OnAfterRenderPass(void* camera) override;
  // Draws the last frame while its textures live, then the children.
  int32_t OnRender(void* camera) override;

  virtual int32_t RequiredTextureCount() const { return 1; }
  virtual bool NeedVerticalFlip() const { return false; }
  virtual std::vector<std::string> TextureNames();
  // Texels one output pixel covers, the size of the programs' box filter.
  virtual std::pair<float, float> GetFilteringBoxSize(int width, int height);
  // Takes the frame's textures; false (with an error line) when it cannot
  // be drawn: mixed formats, a format without a pipeline, too few textures.
  virtual bool UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame,
                                   const cvn::MediaSampleTime& frameInfo);
  virtual glm::mat4 TextureCoordMatrix();

  // Builds one shader and pipeline per format of ShaderSetups (and of
  // SingleTexelShaderSetups), under the object's label; formats whose
  // shader or pipeline fails are left out.
  bool SetupPipelineGroup(const Kestrel::PipelineSetup& pipelineSetup);
  std::vector<int32_t> TextureIndices(const std::string& format);
  std::vector<int32_t> TextureIndicesSubPlane(const std::string& format, int subPlane);
  bool BindTexture(int stage, const std::string& samplerName, const Kestrel::Id& texture);
  void SetViewportSize(int width, int height) { viewportSize_ = {width, height}; }
  bool HasPipeline(const std::string& format) const { return pipelineGroup_.count(format) != 0; }

  float fixedBoxFilteringSize_ = 0.0f;
  int32_t fractionalBoxFiltering_ = 0;

 protected:
  virtual void ApplyRenderState(Kestrel::Camera* camera, bool textureUpdated) = 0;
  virtual void DrawMesh();
  // The pipeline of the frame's format for this draw's box filter: the
  // single-fetch one while the box is at most one texel.
  void ChoosePipeline(const MediaTexture& mediaTexture);
  virtual std::map<std::string, Kestrel::ShaderSetup> ShaderSetups() = 0;
  // Per format, the program that draws what ShaderSetups' program draws
  // when the box filter is at most graphics_program::kSingleSampleBox texels,
  // with one fetch per plane and the same samplers and blocks. Empty: the
  // object always draws with ShaderSetups' programs.
  virtual std::map<std::string, Kestrel::ShaderSetup> SingleTexelShaderSetups() { return {}; }
  virtual void UpdateTextureUniforms(MediaTexture* mediaTexture) = 0;

  bool textureUpdated_ = false;
  bool textureFlipped_ = false;
  float textureRotation_ = 0.0f;
  glm::mat4 textureTransform_{1.0f};
  cvn::MediaSampleTime frameInfo_;
  std::string textureFormat_;
  int32_t textureWidth_ = 0;
  int32_t textureHeight_ = 0;
  std::vector<std::weak_ptr<MediaTexture>> mediaTextures_;
  Kestrel::DrawState drawState_;
  std::map<std::string, Kestrel::Id> pipelineGroup_;
  std::map<std::string, Kestrel::Id> singleTexelPipelineGroup_;
  std::pair<int32_t, int32_t> viewportSize_{0, 0};
  Kestrel::Camera* camera_ = nullptr;
  bool ignoreTextureRotation_ = false;
};

}  // namespace olmrender
