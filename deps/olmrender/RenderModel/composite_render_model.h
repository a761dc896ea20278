// A render model made of other render models: each incoming frame group is
// split over the sub-models (one lens each, or one stream each), every
// sub-model is rendered into a pass of its own by the scene renderer, and
// the composite draws those outputs, as planes laid out in its scene or
// through a merge filter. Input i of the composite is sub-model i's output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "Engine/Base/OrthographicCamera.h"
#include "RenderModel/composite_layout.h"
#include "RenderModel/render_model.h"

namespace olmrender {

class CameraController;
class MediaTextureGroup;

class CompositeRenderModel : public RenderModel {
 public:
  enum Mode : int32_t { kPlaneLayout = 0, kMergeFilter = 1 };

  struct SubModel {
    SubModel() = default;
    SubModel(const std::shared_ptr<RenderModel>& renderModel, const SubModelLayout& layout, const std::string& name,
             const std::vector<std::vector<size_t>>& textureIndices);

    // The candidate list for this sub-model: secondaryFlags holds one entry
    // per sub-model of the composite (its built-in secondary stream),
    // frameMarks one per input frame (1: a secondary-stream frame).
    std::vector<size_t> PickTextureIndices(const std::vector<bool>& secondaryFlags, const std::vector<int>& frameMarks,
                                           int sampleIndex) const;

    std::shared_ptr<RenderModel> renderModel;
    SubModelLayout layout;
    std::string name;
    // Indices into the textures of an input group, counted across its frames.
    std::vector<std::vector<size_t>> textureIndices;
    uint16_t wrapMode = 0;  // of the pass the sub-model is rendered into
  };

  struct Setup {
    int32_t mode = kPlaneLayout;
    std::vector<int64_t> textureIndices;  // carried for the setup's users
    std::vector<SubModel> subModels;      // never empty
    std::shared_ptr<FilterObject> mergeFilter;  // required in kMergeFilter
    std::shared_ptr<CameraController> cameraController;
    SubModelLayout layout;  // the composite's own rectangle, for the controller's area
    int32_t userValue = 0;  // carried for the setup's users
    bool userFlag = false;  // carried for the setup's users
  };

  // An empty sub-model list is a fatal check.
  explicit CompositeRenderModel(const Setup& setup);
  ~CompositeRenderModel() override;

  void UpdateModel(const RenderModelType&) override {}
  bool SupportModel(const RenderModelType&) const override { return false; }
  int32_t RequiredTextureCount(bool) const override { return static_cast<int32_t>(setup_.subModels.size()); }
  void SetRenderPass(const RenderPassRecord* pass) override;
  int32_t RenderScene(const Viewport& viewport) override;
  CompositeRenderModel* AsCompositeRenderModel() override { return this; }
  std::shared_ptr<Kestrel::Camera> GetCamera() override { return camera_; }
  void AttachInteraction(Kestrel::InteractionDispatcher* dispatcher) override;
  void DetachInteraction(Kestrel::InteractionDispatcher* dispatcher) override;
  void AdjustInteraction(Kestrel::InteractionDispatcher* dispatcher, const glm::vec4& rect, int32_t priority) override;

  // Splits the group's frames over the sub-models. False, with every
  // sub-model's input emptied, when a sub-model's indices match no frame.
  bool UpdateSubModelsInputTextureGroup(const std::shared_ptr<MediaTextureGroup>& group);
  void SetSubModelViewport(const SubModelLayout& layout, size_t index);
  // The wrap mode of the pass sub-model `index` is rendered into.
  void SetSubModelWrapMode(size_t index, uint16_t mode) { setup_.subModels.at(index).wrapMode = mode; }
  const Setup& GetSetup() const { return setup_; }
  // No index lists, one stabiliser and one lens offset for all sub-models.
  bool CanShareSubModelInputs() const;

  // Default index lists of two models fed from one input group, nothing
  // filled unless both are set. A model reads one list per stream of its
  // type (the main layout's textures, then the built-in secondary stream's
  // when enabled), a composite those of each sub-model in turn; the first
  // model's lists count from 0, the second's lie past the highest index of
  // the first's.
  static void AssignDefaultTextureIndices(const std::shared_ptr<RenderModel>& first,
                                          const std::shared_ptr<RenderModel>& second,
                                          std::vector<std::vector<size_t>>& firstIndices,
                                          std::vector<std::vector<size_t>>& secondIndices);
  // For every pair of one list of each, first-major, the sum of their
  // lengths; empty when either has no list.
  static std::vector<size_t> PairedTextureCounts(const std::vector<std::vector<size_t>>& firstIndices,
                                                 const std::vector<std::vector<size_t>>& secondIndices);

 protected:
  bool OnUpdateMediaTexture(const FrameTextures& frames, const cvn::MediaSampleTime& frameTime) override;
  void OnInit() override;
  void OnBeforeRender(const Viewport& viewport) override;

 private:
  void EmptySubModelInputs();
  bool SplitFrames(const std::shared_ptr<MediaTextureGroup>& group, const FrameTextures& frames);
  float PassScale() const;
  float DisplayScale() const;

  Setup setup_;
  std::shared_ptr<Kestrel::OrthographicCamera> camera_;
  Kestrel::InteractionDispatcher* dispatcher_ = nullptr;
  const RenderPassRecord* pass_ = nullptr;
  Viewport lastRect_{0.0f, 0.0f, 0.0f, 0.0f};
  bool layoutDirty_ = false;
};

}  // namespace olmrender
