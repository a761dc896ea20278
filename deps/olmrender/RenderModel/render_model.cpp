/*
 * Holds the frame, scene and pass handling that concrete models build on. SetAppContext comes
 * first and lets the model build its objects through OnInit; SetMediaTextureGroup then stores a
 * frame and its time and passes it to OnUpdateMediaTexture. RenderScene checks the stored textures
 * against what the model requires, fits the content into the viewport and draws the scene in the
 * pass set earlier. The stored frame is kept, so RefeedLastFrame can give it to rebuilt objects.
 */
#include "RenderModel/render_model.h"

#include <cmath>
#include <sstream>

#include "Base/FrameTextureData.h"
#include "Filters/FilterObject.h"
#include "editor2/MediaSample.h"
#include "llog/llog.h"

namespace olmrender {

namespace {

// The integer nearest to v, halves away from zero, on float32.
float Nearest(float v) { return std::round(v); }

}  // namespace

std::string AddressText(const void* object) {
  // How a stream prints a null pointer differs between platforms, so it is spelled out.
  if (!object) return "null";
  std::ostringstream text;
  text << object;
  return text.str();
}

RenderModel::RenderModel(const RenderModelType& type) : scene_("Scene", glm::vec3(0, 1, 0)), modelType_(type) {}

RenderModel::~RenderModel() = default;

// Repeating the current context does nothing. The scene gets its context before OnInit, which adds
// objects to it.
void RenderModel::SetAppContext(Kestrel::AppContext* appContext) {
  if (inited_ && appContext_ == appContext) return;
  inited_ = true;
  appContext_ = appContext;
  scene_.Init(appContext);
  OnInit();
}

void RenderModel::SetPostFilters(const std::vector<std::shared_ptr<FilterObject>>& filters) {
  // The list returned by GetPostFilters may be passed straight back in; the copy is then skipped.
  if (&filters != &postFilters_) postFilters_ = filters;
  std::ostringstream names;
  for (size_t i = 0; i < filters.size(); ++i) names << (i ? ", " : "") << (filters[i] ? filters[i]->GetNickName() : "null");
  LLOG(INFO) << "render model: " << static_cast<const void*>(this)
             << (filters.empty() ? " set empty list of filters." : " set post filters: " + names.str());
}

// Gives the model its own entries, so later changes to the caller's entries do not replace what is
// stored here. Entries must not be null.
bool RenderModel::UpdateMediaTextures(const FrameTextures& frames, const cvn::MediaSampleTime& frameTime) {
  FrameTextures copies;
  copies.reserve(frames.size());
  for (const auto& frame : frames) copies.push_back(std::make_shared<FrameTextureData>(*frame));
  return SetMediaTextureGroup(copies, frameTime);
}

// An empty list clears the stored frame, keeps the current time and counts as success. The current
// time comes from the first entry, not from frameTime, and is set before OnUpdateMediaTexture so
// that overrides can read it.
bool RenderModel::SetMediaTextureGroup(const FrameTextures& frames, const cvn::MediaSampleTime& frameTime) {
  mediaTextureGroup_ = frames;
  if (frames.empty()) return true;
  currentFrameTime_ = frames.front()->GetSampleTime();
  // Without a media sample there is no usable time, so it returns to its initial value.
  if (frames.front()->GetTextureDataCount() == 0 || !frames.front()->GetTextureData(0).mediaSample)
    currentFrameTime_ = cvn::MediaSampleTime(0, 0.0, -1.0);
  return OnUpdateMediaTexture(frames, frameTime);
}

void RenderModel::RefeedLastFrame() {
  if (mediaTextureGroup_.empty()) return;
  // A copy of the list keeps the entries alive even if the update replaces the stored group.
  const FrameTextures frames = mediaTextureGroup_;
  for (const auto& frame : frames)
    if (frame) frame->ClearSideData();
  OnUpdateMediaTexture(frames, currentFrameTime_);
}

int32_t RenderModel::GetCurrentMediaTextureSrcSerialId() const {
  if (mediaTextureGroup_.empty()) {
    LLOG(ERROR) << "current texture is empty, please check you have set it";
    return -1;
  }
  return mediaTextureGroup_.front()->GetSrcSerialId();
}

int32_t RenderModel::GetContentModel() const {
  const int32_t c = modelType_.GetContentModel();
  if (c == 0) return DefaultContentModel();
  // The renumbering is skipped for a default content model, which is returned as it is.
  if (modelType_.GetCategory() == 1) {
    if (c == 2) return 10;
    if (c == 1) return 11;
  }
  return c;
}

// Fitting shrinks one side and centres the rest: with ratio 2, 1000x1000 becomes 1000x500 with y
// moved by 250. Cropping grows one side past the viewport instead: the same input becomes
// 2000x1000 with x moved by -500.
Viewport RenderModel::GetContentViewport(const Viewport& viewport) const {
  const int32_t c = GetContentModel();
  const float a = PreferredContentAspectRatio();
  Viewport v = viewport;
  float& x = v[0];
  float& y = v[1];
  float& w = v[2];
  float& h = v[3];
  if ((c == 1 || c == 11) && a != 0.0f) {
    if (w > h * a) {
      const float nw = std::ceil(h * a);
      // Half pixels round away from zero: 1005x500 at ratio 2 leaves 5 pixels, so x moves by 3.
      x += Nearest((w - nw) * 0.5f);
      w = nw;
    } else if (h > w / a) {
      const float nh = std::ceil(w / a);
      y += Nearest((h - nh) * 0.5f);
      h = nh;
    }
  } else if (c == 3 && a != 0.0f) {
    if (w < h * a) {
      const float nw = std::floor(h * a);
      x -= Nearest((nw - w) * 0.5f);
      w = nw;
    } else if (h < w / a) {
      const float nh = std::floor(w / a);
      y -= Nearest((nh - h) * 0.5f);
      h = nh;
    }
  }
  return v;
}

bool RenderModel::IsSecondStreamFrame(const FrameTextures& frames) {
  if (frames.empty() || frames.front()->GetTextureDataCount() == 0) return false;
  const auto& sample = frames.front()->GetTextureData(0).mediaSample;
  // The samples of a clip's second video stream carry identity index 1.
  return sample && sample->GetMeta() && sample->GetMeta()->auxIndex == 1;
}

int32_t RenderModel::RenderScene(const Viewport& viewport) {
  if (!renderPass_) return -1;
  size_t total = 0;
  for (const auto& frame : mediaTextureGroup_) total += frame->GetTextureDataCount();
  if (!mediaTextureGroup_.empty()) {
    const bool secondStream = IsSecondStreamFrame(mediaTextureGroup_) && modelType_.IsSecStreamEnabled();
    const int32_t required = RequiredTextureCount(secondStream);
    // A group without any textures is not treated as a mismatch. Too many textures are logged but
    // still drawn; too few stop the draw before the pass begins.
    if (total > 0 && static_cast<int32_t>(total) != required) {
      const char* prefix = nullptr;
      // The first mismatch is logged at once and sets the counter to 0, after which one line
      // appears per 100 further mismatches: the 1st, 101st, 201st.
      if (textureCountWarnings_ == -1) {
        prefix = "";
      } else if (++textureCountWarnings_ >= 100) {
        prefix = "[repeat 100 times] ";
      }
      if (prefix) {
        LLOG(WARNING) << prefix << "require texture count: " << required << ", now have: " << total;
        textureCountWarnings_ = 0;
      }
      if (static_cast<int32_t>(total) < required) return -1;
    }
  }
  const Viewport content = GetContentViewport(viewport);
  // The model and the scene's pre-pass step receive the whole viewport, while scene_.viewport
  // holds the fitted rectangle in whole pixels. The pre-pass step stays outside BeginPass and
  // EndPass.
  OnBeforeRender(viewport);
  std::shared_ptr<Kestrel::Camera> camera = GetCamera();
  for (int i = 0; i < 4; ++i) scene_.viewport[i] = static_cast<int32_t>(Nearest(content[i]));
  scene_.OnBeforeRenderPass(camera.get(), viewport.data());
  gfx().BeginPassWithAction(renderPass_->pass, renderPass_->action);
  scene_.OnRender(camera.get());
  gfx().EndPass();
  scene_.OnAfterRenderPass(camera.get());
  OnAfterRender();
  return 0;
}

}  // namespace olmrender
