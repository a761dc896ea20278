/*
 * Draws a mesh textured with the media textures of the latest frame. SetupPipelineGroup must run
 * first and builds one pipeline per texture format. UpdateMediaTextures then picks the pipeline
 * for a frame's format and fills the sampler slots, and OnRender locks the textures, draws and
 * signals them. Subclasses supply the shader setups, from which the sampler names and slots are
 * looked up. The draw state, the format name and the weak texture references carry the frame from
 * update to render.
 */
#include "RenderObject/texture_render_object.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "Base/FrameTextureData.h"
#include "Base/MediaTexture.h"
#include "Engine/Base/OrthographicCamera.h"
#include "Gfx/Gfx.h"
#include "Media/GraphicsPrograms.h"
#include "llog/llog.h"

namespace olmrender {

namespace {

// Gives the bind slot, not the texture's index in the setup, because the slot is what indexes the
// draw state's arrays; -1 means the program has no such sampler.
int32_t FindTexture(const Kestrel::ShaderSetup& setup, Kestrel::ShaderStage::Code stage, const std::string& name) {
  const int32_t index = setup.TextureIndexByStageAndName(stage, Kestrel::StringAtom(name.c_str()));
  return index < 0 ? -1 : setup.TexBindSlot(index);
}

// Roll about Z, in degrees. For a pure Z turn by r, 2t is sin(r) and the second atan2 argument is
// cos(r), so the result is r. Near t = 0.5 or -0.5 it is fixed at 90 or -90 degrees.
float RollDegrees(const glm::quat& q) {
  const double t = q.x * q.y + q.z * q.w;
  double roll;
  if (t > 0.499999)
    roll = M_PI / 2;
  else if (t < -0.499999)
    roll = -M_PI / 2;
  else
    roll = std::atan2(2 * t, 1 - 2 * (q.x * q.x + q.z * q.z));
  return static_cast<float>(roll * 57.29578);
}

}  // namespace

const glm::mat4& VerticalFlipTextureMatrix() {
  // Columns, not rows: v becomes 1 - v, so 0.25 maps to 0.75, and applying it twice gives the
  // input back.
  static const glm::mat4 flip(glm::vec4(1, 0, 0, 0), glm::vec4(0, -1, 0, 0), glm::vec4(0, 0, 1, 0),
                              glm::vec4(0, 1, 0, 1));
  return flip;
}

TextureRenderObject::TextureRenderObject(const std::string& name) : RenderObjectGroup(name, glm::vec3(0, 1, 0)) {}

TextureRenderObject::~TextureRenderObject() = default;

void TextureRenderObject::OnBeforeRenderPass(void* camera, const float* viewport) {
  RenderObjectGroup::OnBeforeRenderPass(camera, viewport);
  // Kept just for the length of the pass, so that GetFilteringBoxSize can measure the view;
  // OnAfterRenderPass clears it.
  camera_ = static_cast<Kestrel::Camera*>(camera);
}

void TextureRenderObject::OnAfterRenderPass(void* camera) {
  camera_ = nullptr;
  RenderObjectGroup::OnAfterRenderPass(camera);
}

// Fills both pipeline maps, keyed by format name. A format whose shader or pipeline fails is
// logged and left out while the rest are still built, so the result is true even then;
// UpdateMediaTextures later refuses a format that is missing.
bool TextureRenderObject::SetupPipelineGroup(const Kestrel::PipelineSetup& pipelineSetup) {
  const auto build = [&](const std::map<std::string, Kestrel::ShaderSetup>& setups,
                         std::map<std::string, Kestrel::Id>& group) {
    for (auto& [format, setup] : setups) {
      // Either feature is enough to try the OES program; it is skipped when both are absent.
      if (format == "OES" && !gfx().QueryFeature(Kestrel::GfxFeature::YUVTarget) &&
          !gfx().QueryFeature(Kestrel::GfxFeature::ImageExternal)) {
        LLOG(WARNING) << "current device doesn't support oes yuv texture, skip oes shader program create";
        continue;
      }
      // Every object compiles its own shaders, under its own label.
      Kestrel::ShaderSetup own = setup;
      own.Locator = Kestrel::Locator::NonShared(setup.Locator.Location());
      const Kestrel::Id shader = gfx().CreateShaderResource(own);
      if (!shader.IsValid()) {
        LLOG(ERROR) << "failed create shader, " << setup.Locator.Location().AsCStr();
        continue;
      }
      // A fresh copy for each format keeps the caller's setup unchanged and gives each pipeline
      // its own shader.
      Kestrel::PipelineSetup ps = pipelineSetup;
      ps.Shader = shader;
      const Kestrel::Id pipeline = gfx().CreatePipelineResource(ps);
      if (!pipeline.IsValid()) {
        LLOG(ERROR) << "failed create pipeline, " << setup.Locator.Location().AsCStr();
        continue;
      }
      group[format] = pipeline;
    }
  };
  build(ShaderSetups(), pipelineGroup_);
  build(SingleTexelShaderSetups(), singleTexelPipelineGroup_);
  return true;
}

// Swaps between the box-filtering pipeline and its single-sample twin according to how many texels
// fall on a pixel. Both sides of the box must be within the limit for the single one, and a format
// lacking either twin keeps its pipeline.
void TextureRenderObject::ChoosePipeline(const MediaTexture& mediaTexture) {
  const auto box = GetFilteringBoxSize(mediaTexture.GetWidth(), mediaTexture.GetHeight());
  const float limit = graphics_program::kSingleSampleBox;
  const bool single = box.first <= limit && box.second <= limit;
  const auto singleIt = singleTexelPipelineGroup_.find(textureFormat_);
  const auto boxIt = pipelineGroup_.find(textureFormat_);
  if (singleIt == singleTexelPipelineGroup_.end() || boxIt == pipelineGroup_.end()) return;
  // Only the format's pair is swapped: a pipeline a subclass chose stays.
  if (single && drawState_.Pipeline == boxIt->second)
    drawState_.Pipeline = singleIt->second;
  else if (!single && drawState_.Pipeline == singleIt->second)
    drawState_.Pipeline = boxIt->second;
}

// Derives the sampler names from the RGB program, preferring samplerImage over tex, with the
// suffix Right for a second texture. A count of zero gives an empty list. A subclass that needs
// more than two textures, or uses other names, must override this, since the CHECK ends the
// process.
std::vector<std::string> TextureRenderObject::TextureNames() {
  const auto shaderSetups = ShaderSetups();
  CHECK(!shaderSetups.empty());
  const auto rgbIt = shaderSetups.find("RGB");
  const Kestrel::ShaderSetup rgb = rgbIt == shaderSetups.end() ? Kestrel::ShaderSetup() : rgbIt->second;
  const auto declared = [&](const std::string& name) { return FindTexture(rgb, Kestrel::ShaderStage::FS, name) >= 0; };
  const int n = RequiredTextureCount();
  if (n <= 0) return {};
  std::vector<std::string> names;
  for (const char* suffix : {"", "Right"}) {
    if (static_cast<int>(names.size()) == n) break;
    for (const char* base : {"samplerImage", "tex"}) {
      const std::string name = std::string(base) + suffix;
      if (declared(name)) {
        names.push_back(name);
        break;
      }
    }
    // A single texture may only use the unsuffixed name; going on could pick samplerImageRight for
    // it.
    if (n == 1) break;
  }
  if (static_cast<int>(names.size()) == n && n <= 2) return names;
  CHECK(false) << "texture render object: " << Name() << " no pre-defined texture name, require override TextureNames()";
  return {};
}

// Looks up one slot per texture name, in the order of TextureNames, so slot i belongs to texture
// i. A negative subPlane means the main sampler; 0 turns samplerImage into samplerImage_sub0. One
// missing sampler empties the whole result, which keeps that pairing intact.
std::vector<int32_t> TextureRenderObject::TextureIndicesSubPlane(const std::string& format, int subPlane) {
  const auto setups = ShaderSetups();
  const auto it = setups.find(format);
  if (it == setups.end()) {
    LLOG(ERROR) << "texture render object: " << Name() << " not support texture format: " << format;
    return {};
  }
  std::vector<int32_t> slots;
  for (const std::string& name : TextureNames()) {
    const std::string sampler = subPlane < 0 ? name : name + "_sub" + std::to_string(subPlane);
    const int32_t slot = FindTexture(it->second, Kestrel::ShaderStage::FS, sampler);
    if (slot < 0) return {};
    slots.push_back(slot);
  }
  return slots;
}

std::vector<int32_t> TextureRenderObject::TextureIndices(const std::string& format) {
  return TextureIndicesSubPlane(format, -1);
}

// Binds an extra texture by sampler name in the program of the current format, so a frame must
// have set that format first. UpdateMediaTextures clears the fragment slots, so such a fragment
// binding has to be repeated after each update; vertex bindings stay.
bool TextureRenderObject::BindTexture(int stage, const std::string& samplerName, const Kestrel::Id& texture) {
  const auto setups = ShaderSetups();
  const auto it = setups.find(textureFormat_);
  if (it == setups.end()) {
    LLOG(ERROR) << "can't bind texture: " << samplerName << ", texture render object: " << Name()
                << " not support texture format: " << textureFormat_;
    return false;
  }
  // Only the vertex and fragment stages take textures.
  if (stage != Kestrel::ShaderStage::VS && stage != Kestrel::ShaderStage::FS) return false;
  const int32_t slot = FindTexture(it->second, stage, samplerName);
  if (slot < 0) {
    LLOG(ERROR) << "can't bind texture: " << samplerName << ", texture symbol not found";
    return false;
  }
  if (!texture.IsValid()) {
    LLOG(ERROR) << "can't bind texture: " << samplerName << ", Kestrel::Id is invaild";
    return false;
  }
  if (stage == Kestrel::ShaderStage::FS)
    drawState_.FSTexture[slot] = texture;
  else
    drawState_.VSTexture[slot] = texture;
  return true;
}

bool TextureRenderObject::UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame,
                                              const cvn::MediaSampleTime& frameInfo) {
  // No program of the object compiled (or none was built): the frame is
  // refused rather than the process ended.
  if (pipelineGroup_.empty()) {
    LLOG(ERROR) << "Must call SetupPipelineGroup before render";
    return false;
  }
  const auto textures = frame->GetMediaTextures();
  const std::shared_ptr<MediaTexture> m0 = textures.empty() ? nullptr : textures.front();
  for (size_t i = 1; i < textures.size(); ++i) {
    // One pipeline serves the whole frame, so its textures must share the first one's format.
    if (!MediaTexture::IsSameFormat(m0.get(), textures[i].get())) {
      LLOG(ERROR) << "texture frames has different format";
      return false;
    }
  }
  textureWidth_ = frame->GetTextureWidth();
  textureHeight_ = frame->GetTextureHeight();
  textureFormat_ = m0 ? m0->GetFormatName() : std::string();
  // Clears the slots of the previous frame, as a new format may use fewer of them or different
  // ones.
  for (auto& id : drawState_.FSTexture) id = Kestrel::Id();
  const auto pipeline = pipelineGroup_.find(textureFormat_);
  if (pipeline == pipelineGroup_.end()) {
    LLOG(ERROR) << "current render object " << Name() << " not support texture frame format: " << textureFormat_;
    return false;
  }
  drawState_.Pipeline = pipeline->second;
  const std::vector<int32_t> indices = TextureIndices(textureFormat_);
  // Surplus textures are allowed and ignored; too few are refused.
  if (textures.size() < indices.size()) {
    LLOG(ERROR) << "required texture count: " << indices.size() << ", current have: " << textures.size();
    return false;
  }
  mediaTextures_.assign(indices.size(), {});
  for (size_t i = 0; i < indices.size(); ++i) {
    const TextureData& textureData = frame->GetTextureDatas()[i];
    CHECK(textureData.mediaTexture != nullptr);
    CHECK(textureData.mediaTexture->GetTexture().IsValid());
    // Held weakly, so this object does not keep the frame's textures alive; OnRender has to lock
    // them again.
    mediaTextures_[i] = textureData.mediaTexture;
  }
  frameInfo_ = frameInfo;
  textureUpdated_ = true;
  // Flip, rotation and transform come from the first texture and apply to the whole frame.
  textureFlipped_ = m0->IsVerticalFlip();
  textureRotation_ = m0->GetRotation();
  textureTransform_ = m0->GetTextureTransform();
  const std::vector<int32_t> sub0 = TextureIndicesSubPlane(textureFormat_, 0);
  const std::vector<int32_t> sub1 = TextureIndicesSubPlane(textureFormat_, 1);
  for (size_t i = 0; i < indices.size(); ++i) {
    const auto& t = textures[i];
    drawState_.FSTexture[indices[i]] = t->GetTexture();
    // The size test covers programs without sub-plane samplers, for which the lookup gave an empty
    // list.
    if (t->GetSubPlaneCount() >= 1 && i < sub0.size()) drawState_.FSTexture[sub0[i]] = t->GetSubPlaneTexture(0);
    if (t->GetSubPlaneCount() >= 2 && i < sub1.size()) drawState_.FSTexture[sub1[i]] = t->GetSubPlaneTexture(1);
  }
  return true;
}

void TextureRenderObject::DrawMesh() { gfx().Draw(0, 1); }

int32_t TextureRenderObject::OnRender(void* camera) {
  const size_t need = static_cast<size_t>(RequiredTextureCount());
  std::vector<std::shared_ptr<MediaTexture>> locked;
  bool complete = true;
  for (const auto& weak : mediaTextures_) {
    std::shared_ptr<MediaTexture> texture = weak.lock();
    if (!texture) {
      // One expired texture rules out drawing, but those locked before it are still signalled
      // below.
      complete = false;
      break;
    }
    locked.push_back(texture);
  }
  // Every texture locked is told that its frame's draws are submitted, on
  // every path, so that the frame's producer may reuse it.
  const auto signalAll = [&] {
    for (const auto& texture : locked) texture->SubmitDraw();
  };
  for (const auto& texture : locked) {
    if (!texture->GetTexture().IsValid()) {
      LLOG(ERROR) << "invalid media texture, skip render";
      signalAll();
      return 0;
    }
  }
  // Before the first frame the list is empty, so an object that needs textures skips its draw,
  // while one that needs none still draws.
  const bool draw = complete && need == mediaTextures_.size();
  if (draw) {
    // This may replace the pipeline in the draw state, so it has to run before the render state is
    // applied.
    if (!locked.empty() && !singleTexelPipelineGroup_.empty()) ChoosePipeline(*locked.front());
    ApplyRenderState(static_cast<Kestrel::Camera*>(camera), textureUpdated_);
    if (!locked.empty()) UpdateTextureUniforms(locked.front().get());
    // The flag is true for just the first draw after an update, so it is cleared after
    // ApplyRenderState has received it.
    textureUpdated_ = false;
    DrawMesh();
  }
  signalAll();
  if (!draw) {
    LLOG(ERROR) << "not all texture vaild, skip render";
    return 0;
  }
  // The group's rendering follows only when the mesh was drawn; the skip paths return 0 before it.
  return RenderObjectGroup::OnRender(camera);
}

// Estimates how many texels fall on one pixel, used for both sides of the box. A fixed size wins;
// without an orthographic camera, a scene or a viewport height the answer is {0, 0}.
std::pair<float, float> TextureRenderObject::GetFilteringBoxSize(int width, int height) {
  if (fixedBoxFilteringSize_ != 0.0f) return {fixedBoxFilteringSize_, fixedBoxFilteringSize_};
  auto* ortho = dynamic_cast<Kestrel::OrthographicCamera*>(camera_);
  Kestrel::RenderObject* scene = FindScene();
  const int32_t vh = scene ? static_cast<Kestrel::Scene*>(scene)->viewport[3] : 0;
  if (!ortho || !scene || vh == 0) return {0.0f, 0.0f};
  const bool rotated = !ignoreTextureRotation_ && (textureRotation_ == 90.0f || textureRotation_ == 270.0f);
  const bool rolled = std::fabs(std::fabs(RollDegrees(ortho->GetQuaternion())) - 90.0f) <= 0.1f;
  // A quarter turn of the texture or of the camera makes the width run along the screen's height.
  // Two quarter turns cancel out, hence the inequality.
  const int dimension = (rotated != rolled) ? width : height;
  const double span = std::fabs(ortho->GetTop() - ortho->GetBottom()) / ortho->GetZoom();
  // Texels covered by half the view height. With top 1, bottom -1, zoom 1 and a dimension of 1920,
  // the span is 2 and p is 1920.
  const int32_t p = static_cast<int32_t>(static_cast<float>(span * 0.5) * static_cast<float>(dimension));
  if (p == 0) return {0.0f, 0.0f};
  // For p = 1920 and a viewport height of 1080, fractional filtering gives about 1.78 and integer
  // division gives 1. With p below the viewport height the integer form gives 0.
  const float s = fractionalBoxFiltering_ != 0 ? static_cast<float>(p) / static_cast<float>(vh)
                                               : static_cast<float>(p / vh);
  return {s, s};
}

// Builds the matrix for texture coordinates; the rightmost factor acts first. Coordinates are
// flipped if the object needs it, turned about the centre, passed through the texture's own
// transform, and flipped last for an image stored upside down.
glm::mat4 TextureRenderObject::TextureCoordMatrix() {
  const float theta = (ignoreTextureRotation_ ? 0.0f : textureRotation_) * 0.017453292f;
  // Moving the centre to the origin and back keeps the turn inside the unit square: at 90 degrees
  // (1, 0.5) becomes (0.5, 1).
  glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0.5f, 0.0f));
  m = glm::rotate(m, theta, glm::vec3(0, 0, 1));
  m = glm::translate(m, glm::vec3(-0.5f, -0.5f, 0.0f));
  glm::mat4 r = textureTransform_ * m;
  // Multiplying on the right flips the incoming coordinates, while the next line multiplies on the
  // left and flips the result. With a rotation in between, the two are not interchangeable.
  if (NeedVerticalFlip()) r = r * VerticalFlipTextureMatrix();
  if (textureFlipped_) r = VerticalFlipTextureMatrix() * r;
  return r;
}

}  // namespace olmrender
