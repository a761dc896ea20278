/*
 * Feeds one input group to several render models and draws their outputs as one picture.
 * UpdateSubModelsInputTextureGroup passes the group to SplitFrames, which picks the textures for
 * each sub-model; the rendered outputs come back through OnUpdateMediaTexture, and RenderScene
 * draws them as scene planes or through the merge filter. OnInit has to run before textures or
 * layouts reach the planes, because both find a plane by the name settled there. In merge mode
 * SetRenderPass must come before RenderScene. A change of layout or viewport only marks the layout
 * dirty, and OnBeforeRender does the work.
 */
#include "RenderModel/composite_render_model.h"

#include <numeric>
#include <sstream>

#include "Base/FrameTextureData.h"
#include "Base/MediaTexture.h"
#include "Base/MediaTextureGroup.h"
#include "Engine/Control/InteractionDispatcher.h"
#include "Filters/Composite/LottieFilter.h"
#include "Filters/FilterObject.h"
#include "RenderModel/camera_controller.h"
#include "RenderModel/render_model_features.h"
#include "RenderObject/plane_render_object.h"
#include "editor2/MediaSample.h"
#include "llog/llog.h"

namespace olmrender {

namespace {

const cvn::MediaSampleTime kNoFrameTime{0, 0.0, -1.0};

// The frame holds a sample of a clip's second video stream.
bool IsSecondaryFrame(const FrameTextureData& frame) {
  // Guards the front() below. Only the first texture is looked at, and one without a sample or
  // metadata counts as a main-stream frame.
  if (frame.GetTextureDataCount() == 0) return false;
  const auto& sample = frame.GetTextureDatas().front().mediaSample;
  return sample && sample->GetMeta() && sample->GetMeta()->auxIndex == 1;
}

// The stabiliser of the model's stabilisation feature; none without one.
const Stabilizer* StabilizerOf(const RenderModel& model) {
  // The raw pointer serves only to compare identity in CanShareSubModelInputs; it keeps nothing
  // alive.
  const auto* feature = dynamic_cast<const StabilizerFeature*>(&model);
  return feature ? feature->GetStablizer().get() : nullptr;
}

// A nested composite answers through its first sub-model, one level down, since its own type is a
// plain plane. The front() relies on the constructor's check that the list is not empty.
bool BuiltInSecondary(const CompositeRenderModel::SubModel& sub) {
  RenderModel* model = sub.renderModel.get();
  if (CompositeRenderModel* nested = model->AsCompositeRenderModel())
    model = nested->GetSetup().subModels.front().renderModel.get();
  return model->GetRenderModelType().IsSecStreamEnabled();
}

glm::vec4 ToVec4(const Viewport& v) { return glm::vec4(v[0], v[1], v[2], v[3]); }

}  // namespace

CompositeRenderModel::SubModel::SubModel(const std::shared_ptr<RenderModel>& renderModel, const SubModelLayout& layout,
                                         const std::string& name,
                                         const std::vector<std::vector<size_t>>& textureIndices)
    : renderModel(renderModel), layout(layout), name(name), textureIndices(textureIndices) {}

// Chooses among the candidate lists by which input frames come from a secondary stream. Only
// composites of exactly two sub-models have a real choice; others take list 0, and no flags or no
// lists gives an empty result, which SplitFrames treats as no cutting.
std::vector<size_t> CompositeRenderModel::SubModel::PickTextureIndices(const std::vector<bool>& secondaryFlags,
                                                                       const std::vector<int>& frameMarks,
                                                                       int sampleIndex) const {
  const size_t n = textureIndices.size();
  if (secondaryFlags.empty() || n == 0) return {};
  if (secondaryFlags.size() != 2) return textureIndices[0];
  const bool f0 = secondaryFlags[0];
  const auto mark = [&frameMarks](size_t i) { return i < frameMarks.size() && frameMarks[i] == 1; };
  size_t k = 0;
  if (sampleIndex == 0) {
    k = f0 && mark(0) ? 1 : 0;
  } else if (sampleIndex == 1) {
    // With a built-in secondary in the first sub-model, the second half of the lists belongs to a
    // marked frame 1, and frame 0's mark picks within that half. For four lists, marks {0, 1} give
    // list 2 and marks {1, 1} give list 3. Without it, a marked frame 1 gives list 1.
    if (mark(1))
      k = f0 ? n / 2 + (mark(0) ? 1 : 0) : 1;
    else
      k = mark(0) ? 1 : 0;
  }
  // A sub-model with fewer lists than the choice needs falls back to its first: one list and k of
  // 1 gives list 0.
  return k < n ? textureIndices[k] : textureIndices[0];
}

// The setup is copied, but the models, filter and controller behind its pointers stay shared with
// the caller.
CompositeRenderModel::CompositeRenderModel(const Setup& setup)
    : RenderModel(RenderModelType(RenderModelType::PLANE)),
      setup_(setup),
      camera_(std::make_shared<Kestrel::OrthographicCamera>()) {
  // Moves the camera off the plane z = 0, where OnBeforeRender places the planes.
  camera_->SetPosition(glm::vec3(0, 0, 100));
  CHECK(!setup_.subModels.empty()) << "error: composite's submodels MUST Not be empty, please check your usage!";
  LLOG(INFO) << "create CompositeRenderModel: " << static_cast<const void*>(this);
}

CompositeRenderModel::~CompositeRenderModel() {
  LLOG(INFO) << "destroy CompositeRenderModel: " << static_cast<const void*>(this);
}

void CompositeRenderModel::OnInit() {
  for (size_t i = 0; i < setup_.subModels.size(); ++i) {
    SubModel& sub = setup_.subModels[i];
    sub.renderModel->SetAppContext(appContext_);
    // The name is the key by which the plane is found later, so an unnamed sub-model gets one from
    // its index.
    if (sub.name.empty()) sub.name = "composite_object_" + std::to_string(i);
    if (setup_.mode == kPlaneLayout) {
      // Keeps a repeated init from leaving two planes under one name. Names must differ within a
      // composite, or a later sub-model takes away the plane of an earlier one.
      if (auto old = scene_.GetChildByName(sub.name)) scene_.RemoveChild(old);
      scene_.AddChild(std::make_shared<PlaneRenderObject>(1.0f, 1.0f, 0, sub.name));
    }
  }
  if (setup_.mode == kMergeFilter) {
    CHECK(setup_.mergeFilter != nullptr);
    setup_.mergeFilter->SetAppContext(appContext_);
  }
  // The planes just made have no position yet, so the next OnBeforeRender must place them even if
  // the viewport is unchanged.
  layoutDirty_ = true;
}

void CompositeRenderModel::SetRenderPass(const RenderPassRecord* pass) {
  // Borrowed, not owned: the record must stay alive until RenderScene has read it or another pass
  // is set.
  pass_ = pass;
  RenderModel::SetRenderPass(pass);
}

// Planes are placed with the pass's pixel ratio and interaction areas with the display's, as the
// two can differ.
float CompositeRenderModel::PassScale() const { return static_cast<float>(gfx().PassAttrs().DevicePixelRatio); }

float CompositeRenderModel::DisplayScale() const {
  return static_cast<float>(gfx().DisplayAttrs().DevicePixelRatio);
}

void CompositeRenderModel::OnBeforeRender(const Viewport& rect) {
  if (rect != lastRect_) {
    lastRect_ = rect;
    layoutDirty_ = true;
  }
  if (!layoutDirty_) return;
  if (setup_.mode == kPlaneLayout) {
    // The scene's viewport is the rectangle itself: planes are placed in
    // its -1..1 span, from the rectangle's own origin.
    const glm::vec4 parent = ToVec4(rect);
    const float scale = PassScale();
    for (const SubModel& sub : setup_.subModels) {
      auto plane = scene_.GetChildByName(sub.name);
      if (!plane) continue;
      const glm::vec4 a = sub.layout.ResolveBottomUp(parent, scale);
      // Maps the rectangle's centre from pixels to the -1..1 span. In a 200 by 100 viewport, the
      // rectangle (50, 0, 100, 50) has its centre at x 0 and y -0.5, and a scale of 0.5 both ways.
      // The y is measured from the bottom because the scene's y axis points up.
      plane->SetPosition(glm::vec3((a[0] + a[2] * 0.5f - rect[2] * 0.5f) / rect[2] * 2.0f,
                                   (a[1] + a[3] * 0.5f - rect[3] * 0.5f) / rect[3] * 2.0f, 0.0f));
      plane->SetScale(a[2] / rect[2], a[3] / rect[3], 1.0f);
    }
  } else if (auto* lottie = dynamic_cast<LottieFilter*>(setup_.mergeFilter.get())) {
    // Other merge filters learn the size only from the viewport passed to Render.
    lottie->SetRenderRect(rect[2], rect[3]);
  }
  layoutDirty_ = false;
}

int32_t CompositeRenderModel::RenderScene(const Viewport& viewport) {
  if (setup_.mode == kPlaneLayout) return RenderModel::RenderScene(viewport);
  // Only the merge path needs the record; without one nothing is drawn and the caller gets -1.
  if (!pass_) return -1;
  // This path does not go through the base class's RenderScene, so it brings the filter's size up
  // to date itself.
  OnBeforeRender(viewport);
  Kestrel::RenderPassItem current;
  current.pass = pass_->pass;
  // The pass item lives on this stack frame, so its address is good only for the length of the
  // call. An invalid pass handle is sent as a null item.
  setup_.mergeFilter->Render(viewport, {pass_->pass.IsValid() ? &current : nullptr}, pass_->action);
  return 0;
}

bool CompositeRenderModel::OnUpdateMediaTexture(const FrameTextures& frames, const cvn::MediaSampleTime& frameTime) {
  if (setup_.mode == kPlaneLayout) {
    // Frame i belongs to sub-model i; surplus frames or sub-models are passed over, and those
    // planes keep their textures.
    for (size_t i = 0; i < setup_.subModels.size() && i < frames.size(); ++i) {
      auto plane = std::dynamic_pointer_cast<TextureRenderObject>(scene_.GetChildByName(setup_.subModels[i].name));
      if (plane) plane->UpdateMediaTextures(frames[i], frameTime);
    }
  } else if (setup_.mergeFilter) {
    const FrameTextures& texs = frames;
    std::vector<Kestrel::Id> textures;
    for (size_t i = 0; i < texs.size(); ++i) {
      // The filter receives a flat list of ids whose position tells the sub-model. A frame with
      // two textures would shift all ids after it.
      CHECK(texs[i]->GetTextureDataCount() == 1);
      textures.push_back(texs[i]->GetTextureDatas().front().mediaTexture->GetTexture());
    }
    setup_.mergeFilter->UpdateTextures(textures);
  }
  return true;
}

void CompositeRenderModel::EmptySubModelInputs() {
  for (const SubModel& sub : setup_.subModels) sub.renderModel->UpdateMediaTextures({}, kNoFrameTime);
}

bool CompositeRenderModel::UpdateSubModelsInputTextureGroup(const std::shared_ptr<MediaTextureGroup>& group) {
  // No group leaves the inputs as they are, whereas a group without frames empties them. Both
  // count as taken.
  if (!group) return true;
  const FrameTextures& originFrameTextures = group->GetFrameTextures();
  const FrameTextures& frames = originFrameTextures;
  if (frames.empty()) {
    EmptySubModelInputs();
    return true;
  }
  CHECK(originFrameTextures.size() == 1 || originFrameTextures.size() == 2)
      << "currently only support one or two frame textures: " << originFrameTextures.size();
  // The filter gets the times before the split, so it has them even when the split then fails.
  if (setup_.mergeFilter) {
    setup_.mergeFilter->mediaTimeMs_ = group->GetMediaTimeMs();
    setup_.mergeFilter->transMediaTimeMs_ = group->GetTransMediaTimeMs();
  }
  return SplitFrames(group, frames);
}

bool CompositeRenderModel::SplitFrames(const std::shared_ptr<MediaTextureGroup>& group, const FrameTextures& frames) {
  FrameTextures copies;
  std::vector<size_t> starts;
  std::vector<size_t> counts;
  std::vector<int> marks;
  for (const auto& frame : frames) {
    // The index at which this frame's textures begin in the whole group: counts of 2 and 1 give
    // starts of 0 and 2.
    starts.push_back(std::accumulate(counts.begin(), counts.end(), size_t{0}));
    counts.push_back(frame->GetTextureDataCount());
    // Sub-models are fed from one copy per frame, so the group's own frame objects are not handed
    // to them here.
    copies.push_back(std::make_shared<FrameTextureData>(*frame));
    marks.push_back(IsSecondaryFrame(*frame) ? 1 : 0);
  }
  const size_t total = std::accumulate(counts.begin(), counts.end(), size_t{0});
  // The full index list, 0 to total - 1. A pick equal to it needs no cutting.
  std::vector<size_t> all(total);
  std::iota(all.begin(), all.end(), size_t{0});
  std::vector<bool> builtIn;
  for (const SubModel& sub : setup_.subModels) builtIn.push_back(BuiltInSecondary(sub));
  const bool share = CanShareSubModelInputs();

  // Every sub-model is fed; one that refuses its frame keeps the frame before
  // it, so the group is not reported as taken.
  bool taken = true;
  for (size_t j = 0; j < setup_.subModels.size(); ++j) {
    const SubModel& sub = setup_.subModels[j];
    int sample = static_cast<int>(j);
    // With two frames the first index decides the stream, not the position in the list: a
    // sub-model whose first list starts at 2 reads sample 1 even if it comes first.
    if (frames.size() == 2 && !sub.textureIndices.empty() && !sub.textureIndices.front().empty())
      sample = sub.textureIndices.front().front() != 0 ? 1 : 0;
    const std::vector<size_t> idx = sub.PickTextureIndices(builtIn, marks, sample);
    bool subTaken = true;

    // Only a pick of part of the group is cut out here. Otherwise the sub-model gets whole frames,
    // and a nested composite gets the group to split by its own lists.
    if (!sub.textureIndices.empty() && !idx.empty() && idx != all) {
      size_t x = 0;
      // Looks for the one frame that holds all picked indices. With starts {0, 2} and counts {2,
      // 1}, the pick {2} lies in frame 1, while {1, 2} crosses frames and leaves x at
      // frames.size().
      for (; x < frames.size(); ++x) {
        bool holds = true;
        for (size_t v : idx) holds = holds && v >= starts[x] && v < starts[x] + counts[x];
        if (holds) break;
      }
      const RenderModelType& type = sub.renderModel->GetRenderModelType();
      if (x == frames.size()) {
        std::ostringstream line;
        line << "modelName: " << sub.name << ". modelIndex: " << j << ". sampleIndex: " << sample
             << ".targetTexIndcies is bad texture indices: ";
        for (size_t v : idx) line << v << " ";
        line << ", current input frame group has "
             << (static_cast<size_t>(sample) < counts.size() ? counts[sample] : 0)
             << " frames. All frames' sub_image counts: {";
        for (size_t i = 0; i < counts.size(); ++i) line << (i ? ", " : "") << counts[i];
        line << "}. main-imageLayout is: " << static_cast<int>(type.GetImageLayout().value())
             << ". built-in Secondary status: "
             << (static_cast<size_t>(sample) < builtIn.size() && builtIn[sample] ? "true" : "false");
        if (builtIn[j])
          line << "subModel enable built-in secondary stream, secImageLayout: "
               << static_cast<int>(type.GetSecStreamImageLayout().value());
        LLOG(ERROR) << line.str();
        // Sub-models earlier in the loop have already been fed, so all are emptied to keep them
        // from showing different groups.
        EmptySubModelInputs();
        return false;
      }
      if (counts[x] == 2 && idx.size() == 1 && type.GetImageLayout() != ImageLayout::RESPECTIVE_2_IMAGES)
        LLOG(WARNING) << "maybe put fisheye with two textures(such as 5.7k),but not set imagelayout as "
                         "RESPECTIVE_2_IMAGES";
      const SubModel& model = sub;
      // A composite splits its input by its own sub-models' lists, so it cannot also be given a
      // part cut out here.
      CHECK(dynamic_cast<CompositeRenderModel *>(model.renderModel.get()) == nullptr)
          << "When submodel is composite, the submodel setup field texture indices must be empty";
      std::vector<size_t> rebased;
      // Group indices become indices within frame x: 2 with a start of 2 becomes 0.
      for (size_t v : idx) rebased.push_back(v - starts[x]);
      auto part = FrameTextureData::MakeWithSubParts(copies[x], rebased);
      // The time comes from the frame the textures were cut from, which need not be the first.
      subTaken = sub.renderModel->UpdateMediaTextures({part}, copies[x]->GetSampleTime());
    } else if (CompositeRenderModel* nested = sub.renderModel->AsCompositeRenderModel()) {
      subTaken = nested->UpdateSubModelsInputTextureGroup(group);
    } else if (share) {
      subTaken = sub.renderModel->SetMediaTextureGroup(copies, copies[0]->GetSampleTime());
    } else {
      subTaken = sub.renderModel->UpdateMediaTextures(copies, copies[0]->GetSampleTime());
    }
    if (!subTaken) {
      LLOG(ERROR) << "modelName: " << sub.name << ". modelIndex: " << j << " refused its frame";
      // The loop goes on, so one refusal does not hold back the frames of the others.
      taken = false;
    }
  }
  return taken;
}

bool CompositeRenderModel::CanShareSubModelInputs() const {
  if (setup_.subModels.empty()) return false;
  const RenderModel& first = *setup_.subModels.front().renderModel;
  const std::string offset = first.GetRenderModelType().GetOffset();
  // Two models without a stabiliser compare equal, as both give null.
  const Stabilizer* stabilizer = StabilizerOf(first);
  for (const SubModel& sub : setup_.subModels) {
    // Index lists can give each sub-model different textures, which rules out a common input.
    if (!sub.textureIndices.empty()) return false;
    if (StabilizerOf(*sub.renderModel) != stabilizer) return false;
    if (sub.renderModel->GetRenderModelType().GetOffset() != offset) return false;
  }
  return true;
}

// The planes follow at the next OnBeforeRender. Interaction areas follow only when
// AdjustInteraction is called again, since it reads the layout at that moment.
void CompositeRenderModel::SetSubModelViewport(const SubModelLayout& layout, size_t index) {
  CHECK(index < setup_.subModels.size());
  setup_.subModels[index].layout = layout;
  layoutDirty_ = true;
}

void CompositeRenderModel::AttachInteraction(Kestrel::InteractionDispatcher* dispatcher) {
  // The dispatcher is given a raw pointer while setup_ holds the ownership; DetachInteraction
  // takes the same pointer out again.
  if (setup_.cameraController) dispatcher->AddDefaultInteractionArea(setup_.cameraController.get());
  dispatcher_ = dispatcher;
  for (const SubModel& sub : setup_.subModels) sub.renderModel->AttachInteraction(dispatcher);
}

void CompositeRenderModel::DetachInteraction(Kestrel::InteractionDispatcher* dispatcher) {
  if (setup_.cameraController) dispatcher->RemoveInteractionArea(setup_.cameraController.get());
  dispatcher_ = nullptr;
  for (const SubModel& sub : setup_.subModels) sub.renderModel->DetachInteraction(dispatcher);
}

void CompositeRenderModel::AdjustInteraction(Kestrel::InteractionDispatcher* dispatcher, const glm::vec4& rect,
                                             int32_t priority) {
  const float scale = DisplayScale();
  if (setup_.cameraController)
    dispatcher->AdjustInteractionArea(setup_.cameraController.get(), setup_.layout.Resolve(rect, scale), priority);
  // The composite's own area uses the caller's priority, but each sub-model gets its index, so the
  // number rises with the order in the list.
  for (size_t i = 0; i < setup_.subModels.size(); ++i)
    setup_.subModels[i].renderModel->AdjustInteraction(dispatcher, setup_.subModels[i].layout.Resolve(rect, scale),
                                                       static_cast<int32_t>(i));
}

}  // namespace olmrender
