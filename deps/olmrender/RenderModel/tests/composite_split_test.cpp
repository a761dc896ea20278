// How a composite splits a frame group over its sub-models: recording
// sub-models show what each received.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Base/FrameTextureData.h"
#include "Base/MediaTextureGroup.h"
#include "RenderModel/composite_render_model.h"
#include "RenderModel/render_model_features.h"
#include "Source/camera_name.h"
#include "Stabilization/single_gyro_stabilizer.h"
#include "editor2/MediaSample.h"
#include "llog/testing/log_capture.h"

namespace olmrender {
namespace {

// Accepts every model type and has no camera, so what a test sees depends on the composite's split
// and not on drawing.
class RecordingModel : public RenderModel {
 public:
  explicit RecordingModel(const RenderModelType& type = RenderModelType(RenderModelType::PLANE)) : RenderModel(type) {}
  void UpdateModel(const RenderModelType&) override {}
  bool SupportModel(const RenderModelType&) const override { return true; }
  int32_t RequiredTextureCount(bool) const override { return 1; }
  std::shared_ptr<Kestrel::Camera> GetCamera() override { return nullptr; }

  // The samples behind each received frame's entries.
  std::vector<std::vector<cvn::MediaSample*>> Samples() const {
    // One inner vector per frame and one pointer per texture, in order. The pointers are compared
    // by address and own nothing, so the test must keep its samples alive.
    std::vector<std::vector<cvn::MediaSample*>> out;
    for (const auto& frame : GetMediaTextureGroup()) {
      out.emplace_back();
      for (const TextureData& entry : frame->GetTextureDatas()) out.back().push_back(entry.mediaSample.get());
    }
    return out;
  }

  // A model that refuses every frame it is given, as one whose programs
  // cannot draw the frame's format does.
  bool refuses = false;

 protected:
  // The refusal is given at this hook, which lets a test fail one sub-model while the others go
  // on.
  bool OnUpdateMediaTexture(const FrameTextures&, const cvn::MediaSampleTime&) override { return !refuses; }
  void OnInit() override {}
};

// A recording model with a stabilisation feature.
class StabilisedModel : public RecordingModel, public StabilizerFeature {
 public:
  void SetStablizer(const std::shared_ptr<Stabilizer>& stabilizer) override { stabilizer_ = stabilizer; }
  const std::shared_ptr<Stabilizer>& GetStablizer() const override { return stabilizer_; }
  bool& StabilizerEnabled() override { return enabled_; }

 private:
  std::shared_ptr<Stabilizer> stabilizer_;
  bool enabled_ = true;
};

cvn::MediaSamplePtr Sample(int identity = 0) {
  // The typed null pointer selects the packet constructor without needing a real packet. Tests
  // tell samples apart by address.
  auto sample = std::make_shared<cvn::MediaSample>(std::shared_ptr<AVPacket>());
  sample->GetMeta()->auxIndex = identity;
  return sample;
}

// The samples form the first frame and the cutscene samples a second one. Texture indices count on
// across both: in a group of {s0, s1} and {c0}, index 2 is c0. The textures themselves are null,
// but there must be one slot per sample.
std::shared_ptr<MediaTextureGroup> Group(const std::vector<cvn::MediaSamplePtr>& samples,
                                         const std::vector<cvn::MediaSamplePtr>& cutscene = {}) {
  auto sampleGroup = std::make_shared<cvn::VideoSampleGroup>(samples, cutscene);
  return std::make_shared<MediaTextureGroup>(
      sampleGroup, std::vector<std::shared_ptr<MediaTexture>>(samples.size() + cutscene.size()));
}

using Lists = std::vector<std::vector<size_t>>;

// Two recording models side by side, each taking half the width, with texture lists a and b. Only
// the right one's type can be set, which is how a test makes the two differ. The models stay
// reachable so that their frames can be read after an update.
struct Composite {
  Composite(const Lists& a, const Lists& b, RenderModelType typeB = RenderModelType(RenderModelType::PLANE))
      : left(std::make_shared<RecordingModel>()), right(std::make_shared<RecordingModel>(typeB)) {
    CompositeRenderModel::Setup setup;
    setup.subModels = {{left, SubModelLayout(0.0f, 0.0f, 0.5f, 1.0f), "left", a},
                       {right, SubModelLayout(0.5f, 0.0f, 0.5f, 1.0f), "right", b}};
    model = std::make_shared<CompositeRenderModel>(setup);
  }
  std::shared_ptr<RecordingModel> left, right;
  std::shared_ptr<CompositeRenderModel> model;
};

TEST(CompositeSplit, EachSubModelTakesTheTexturesOfItsIndices) {
  const auto s0 = Sample(), s1 = Sample(), c0 = Sample();
  struct Case {
    const char* name;
    std::shared_ptr<MediaTextureGroup> group;
    Lists left, right;
    std::vector<std::vector<cvn::MediaSample*>> gotLeft, gotRight;
  };
  // In the rebased row, index 1 is past the first frame's single texture, so it becomes texture 0
  // of the second frame. An empty list of indices means every frame, not none.
  const Case cases[] = {
      {"dual-lens frame split over two", Group({s0, s1}), {{0}}, {{1}}, {{s0.get()}}, {{s1.get()}}},
      {"two frames, one each, rebased", Group({s0}, {c0}), {{0}}, {{1}}, {{s0.get()}}, {{c0.get()}}},
      {"indices covering the frame take it whole", Group({s0, s1}), {{0, 1}}, {{1}},
       {{s0.get(), s1.get()}}, {{s1.get()}}},
      {"no indices take every frame", Group({s0}, {c0}), {}, {{0}}, {{s0.get()}, {c0.get()}}, {{s0.get()}}},
  };
  for (const Case& c : cases) {
    Composite composite(c.left, c.right);
    EXPECT_TRUE(composite.model->UpdateSubModelsInputTextureGroup(c.group)) << c.name;
    EXPECT_EQ(composite.left->Samples(), c.gotLeft) << c.name;
    EXPECT_EQ(composite.right->Samples(), c.gotRight) << c.name;
  }
}

TEST(CompositeSplit, SubModelsShareCopiesOnlyWithOneLensOffset) {
  const auto group = Group({Sample(), Sample()});
  // Without indices both sub-models want all frames, which is the case where one copy can serve
  // both.
  Composite same({}, {});
  EXPECT_TRUE(same.model->CanShareSubModelInputs());
  ASSERT_TRUE(same.model->UpdateSubModelsInputTextureGroup(group));
  EXPECT_EQ(same.left->GetMediaTextureGroup(), same.right->GetMediaTextureGroup());
  // What is shared is a copy: the caller's own frame is never handed on.
  EXPECT_NE(same.left->GetMediaTextureGroup().front(), group->GetFrameTextures().front());

  RenderModelType offset(RenderModelType::PLANE);
  offset.SetOffsetAutoVersion("1_1480_1520_1520_0_0_0_3040_3040_41");
  Composite differ({}, {}, offset);
  // Guards the test itself: were the offsets equal, the refusal to share below would prove
  // nothing.
  ASSERT_NE(offset.GetOffset(), RenderModelType(RenderModelType::PLANE).GetOffset());
  EXPECT_FALSE(differ.model->CanShareSubModelInputs());
  ASSERT_TRUE(differ.model->UpdateSubModelsInputTextureGroup(group));
  // front() on an empty vector is undefined, so the size is settled first.
  ASSERT_EQ(differ.left->GetMediaTextureGroup().size(), 1u);
  EXPECT_NE(differ.left->GetMediaTextureGroup().front(), differ.right->GetMediaTextureGroup().front());
}

TEST(CompositeSplit, SubModelsShareCopiesOnlyWithOneStabiliser) {
  // Each call makes a separate object from an empty gyro record; only the identity of the
  // stabiliser matters here.
  const auto stabiliser = [] {
    return std::make_shared<SingleGyroStabilizer>(extra_info::GyroRecord{}, CameraName(), std::string());
  };
  const std::shared_ptr<Stabilizer> a = stabiliser(), b = stabiliser();
  struct Case {
    const char* name;
    std::shared_ptr<RenderModel> left, right;
    std::shared_ptr<Stabilizer> leftStabiliser, rightStabiliser;
    bool share;
  };
  // Sharing needs the same stabiliser on both sides, and a model without the feature counts as
  // having none. So null beside a plain model shares, while a beside a plain model does not.
  const Case cases[] = {
      {"two features, no stabiliser", std::make_shared<StabilisedModel>(), std::make_shared<StabilisedModel>(),
       nullptr, nullptr, true},
      {"one stabiliser", std::make_shared<StabilisedModel>(), std::make_shared<StabilisedModel>(), a, a, true},
      {"two stabilisers", std::make_shared<StabilisedModel>(), std::make_shared<StabilisedModel>(), a, b, false},
      {"a feature without one beside a model without the feature", std::make_shared<StabilisedModel>(),
       std::make_shared<RecordingModel>(), nullptr, nullptr, true},
      {"a stabiliser beside a model without the feature", std::make_shared<StabilisedModel>(),
       std::make_shared<RecordingModel>(), a, nullptr, false},
  };
  for (const Case& c : cases) {
    // The cast gives null for a plain RecordingModel, which is then left as it is.
    if (auto* feature = dynamic_cast<StabilizerFeature*>(c.left.get())) feature->SetStablizer(c.leftStabiliser);
    if (auto* feature = dynamic_cast<StabilizerFeature*>(c.right.get())) feature->SetStablizer(c.rightStabiliser);
    CompositeRenderModel::Setup setup;
    setup.subModels = {{c.left, SubModelLayout(), "left", {}}, {c.right, SubModelLayout(), "right", {}}};
    CompositeRenderModel composite(setup);
    EXPECT_EQ(composite.CanShareSubModelInputs(), c.share) << c.name;
    ASSERT_TRUE(composite.UpdateSubModelsInputTextureGroup(Group({Sample()}))) << c.name;
    // The answer of CanShareSubModelInputs must agree with what the update did: equal pointers
    // exactly when sharing was allowed.
    EXPECT_EQ(c.left->GetMediaTextureGroup().front() == c.right->GetMediaTextureGroup().front(), c.share) << c.name;
  }
}

TEST(CompositeSplit, BadIndicesAndEmptyGroupsEmptyEverySubModel) {
  // The group below holds three textures, 0 to 2, so index 5 is out of range for the right
  // sub-model while the left one's index 0 is good.
  Composite composite({{0}}, {{5}});
  // Must exist before the update, whose message it captures.
  llog::testing::LogCapture log;
  ASSERT_FALSE(composite.model->UpdateSubModelsInputTextureGroup(Group({Sample(), Sample()}, {Sample()})));
  // The text is matched letter by letter, spelling and spacing included, so a change to the
  // message must be made here too.
  EXPECT_NE(log.Text().find("modelName: right. modelIndex: 1. sampleIndex: 1.targetTexIndcies is bad texture "
                            "indices: 5 , current input frame group has 1 frames. All frames' sub_image counts: "
                            "{2, 1}. main-imageLayout is: 0. built-in Secondary status: false"),
            std::string::npos)
      << log.Text();
  // The left sub-model's index was valid, yet it is emptied as well: a bad list anywhere leaves no
  // sub-model with a frame.
  EXPECT_TRUE(composite.left->GetMediaTextureGroup().empty());
  EXPECT_TRUE(composite.right->GetMediaTextureGroup().empty());

  Composite fed({}, {});
  // Frames are put in first, so that the emptiness checked below comes from clearing and not from
  // a fresh model.
  ASSERT_TRUE(fed.model->UpdateSubModelsInputTextureGroup(Group({Sample()})));
  ASSERT_FALSE(fed.left->GetMediaTextureGroup().empty());
  auto empty = std::make_shared<MediaTextureGroup>(std::make_shared<cvn::VideoSampleGroup>());
  // An empty group clears the sub-models and still counts as success, unlike bad indices; a null
  // group also returns true.
  EXPECT_TRUE(fed.model->UpdateSubModelsInputTextureGroup(empty));
  EXPECT_TRUE(fed.left->GetMediaTextureGroup().empty());
  EXPECT_TRUE(fed.right->GetMediaTextureGroup().empty());
  EXPECT_TRUE(fed.model->UpdateSubModelsInputTextureGroup(nullptr));
}

TEST(CompositeSplit, NestedCompositesTakeTheWholeGroup) {
  const auto s0 = Sample(), s1 = Sample();
  Composite inner({{0}}, {{1}});
  auto outerOther = std::make_shared<RecordingModel>();
  CompositeRenderModel::Setup setup;
  // The inner composite has no indices of its own here, so it gets both textures and splits them
  // by its lists {{0}} and {{1}}. The plain model beside it picks index 1 from the same group.
  setup.subModels = {{inner.model, SubModelLayout(), "inner", {}}, {outerOther, SubModelLayout(), "other", {{1}}}};
  CompositeRenderModel outer(setup);
  ASSERT_TRUE(outer.UpdateSubModelsInputTextureGroup(Group({s0, s1})));
  EXPECT_EQ(inner.left->Samples(), (std::vector<std::vector<cvn::MediaSample*>>{{s0.get()}}));
  EXPECT_EQ(inner.right->Samples(), (std::vector<std::vector<cvn::MediaSample*>>{{s1.get()}}));
  EXPECT_EQ(outerOther->Samples(), (std::vector<std::vector<cvn::MediaSample*>>{{s1.get()}}));
}

TEST(CompositeSplit, AFrameASubModelRefusesIsNotReportedAsTaken) {
  const auto s0 = Sample(), s1 = Sample();
  struct Case {
    const char* name;
    Lists left, right;
    bool leftRefuses, rightRefuses;
  };
  // The rows cover three ways a frame can reach a sub-model: cut out by index, as a shared copy,
  // and whole because the indices cover it. A refusal must come back from each.
  const Case cases[] = {
      {"explicit indices, first refuses", {{0}}, {{1}}, true, false},
      {"shared copies, second refuses", {}, {}, false, true},
      {"indices covering the frame, first refuses", {{0, 1}}, {{0, 1}}, true, false},
  };
  for (const Case& c : cases) {
    Composite composite(c.left, c.right);
    composite.left->refuses = c.leftRefuses;
    composite.right->refuses = c.rightRefuses;
    // Made anew for each case, so that a message from an earlier row cannot satisfy this one.
    llog::testing::LogCapture log;
    EXPECT_FALSE(composite.model->UpdateSubModelsInputTextureGroup(Group({s0, s1}))) << c.name;
    EXPECT_NE(log.Text().find(c.leftRefuses ? "modelName: left. modelIndex: 0 refused its frame"
                                            : "modelName: right. modelIndex: 1 refused its frame"),
              std::string::npos)
        << c.name << ": " << log.Text();
    // The other sub-model still takes its frame.
    EXPECT_FALSE((c.leftRefuses ? composite.right : composite.left)->GetMediaTextureGroup().empty()) << c.name;
  }

  // A refusal inside a nested composite reaches the outer one.
  Composite inner({{0}}, {{1}});
  // The outer composite sees only the inner one's result, so the inner update has to return false
  // for this to be noticed.
  inner.right->refuses = true;
  CompositeRenderModel::Setup setup;
  setup.subModels = {{inner.model, SubModelLayout(), "inner", {}},
                     {std::make_shared<RecordingModel>(), SubModelLayout(), "other", {{1}}}};
  CompositeRenderModel outer(setup);
  EXPECT_FALSE(outer.UpdateSubModelsInputTextureGroup(Group({s0, s1})));
}

// Builds a type with the given image layout; the secondary layout is set only when the secondary
// stream is on.
RenderModelType Layout(int layout, bool secondary = false, int secondaryLayout = 0) {
  RenderModelType type(RenderModelType::PLANE);
  type.SetImageLayout(layout);
  type.EnableSecStream(secondary);
  if (secondary) type.SetSecStreamImageLayout(secondaryLayout);
  return type;
}

// The default lists of a pair of models: one list per stream, the first
// model's from 0, the second's past the first's highest index; and, fed
// to a composite, the lists split a group as they say.
TEST(CompositeSplit, DefaultTextureIndicesForAPairOfModels) {
  const int two = ImageLayout::RESPECTIVE_2_IMAGES;
  struct Case {
    const char* name;
    std::shared_ptr<RenderModel> first, second;
    Lists firstLists, secondLists;
    std::vector<size_t> paired;
  };
  // In the secondary stream row the first model needs {0, 1} for its main stream and {0} for the
  // second. Its highest index is 1, so the other model starts at 2. The paired counts are 2 + 2 =
  // 4 and 1 + 2 = 3, the shorter side's list being used again. A composite gives one list per
  // sub-model instead, here {0} and {0, 1}.
  const Case cases[] = {
      {"one texture each", std::make_shared<RecordingModel>(Layout(0)), std::make_shared<RecordingModel>(Layout(0)),
       {{0}}, {{1}}, {2}},
      {"two lenses then one", std::make_shared<RecordingModel>(Layout(two)),
       std::make_shared<RecordingModel>(Layout(0)), {{0, 1}}, {{2}}, {3}},
      {"a secondary stream", std::make_shared<RecordingModel>(Layout(two, true, 0)),
       std::make_shared<RecordingModel>(Layout(two)), {{0, 1}, {0}}, {{2, 3}}, {4, 3}},
      {"a composite first", Composite({}, {}, Layout(two)).model, std::make_shared<RecordingModel>(Layout(0)),
       {{0}, {0, 1}}, {{2}}, {2, 3}},
      {"no second model", std::make_shared<RecordingModel>(Layout(0)), nullptr, {{7}}, {{7}}, {2}},
  };
  for (const Case& c : cases) {
    // The 7s are markers: they must be replaced when there are two models and left alone when the
    // second is null.
    Lists a = {{7}}, b = {{7}};
    CompositeRenderModel::AssignDefaultTextureIndices(c.first, c.second, a, b);
    EXPECT_EQ(a, c.firstLists) << c.name;
    EXPECT_EQ(b, c.secondLists) << c.name;
    EXPECT_EQ(CompositeRenderModel::PairedTextureCounts(a, b), c.paired) << c.name;
  }
  // With either side empty there is nothing to pair, so no counts come back.
  EXPECT_TRUE(CompositeRenderModel::PairedTextureCounts({}, {{0}}).empty());
  EXPECT_TRUE(CompositeRenderModel::PairedTextureCounts({{0}}, {}).empty());

  const auto s0 = Sample(), s1 = Sample(), c0 = Sample();
  Lists a, b;
  Composite pair({}, {});
  // The type is returned by reference, so this changes the left model in place. It must happen
  // before the lists are assigned, which then become {{0, 1}} and {{2}}.
  pair.left->GetRenderModelType() = Layout(two);
  CompositeRenderModel::AssignDefaultTextureIndices(pair.left, pair.right, a, b);
  // The first composite only lent its models for working out the lists; a new one is built with
  // them to do the split.
  Composite fed(a, b);
  ASSERT_TRUE(fed.model->UpdateSubModelsInputTextureGroup(Group({s0, s1}, {c0})));
  EXPECT_EQ(fed.left->Samples(), (std::vector<std::vector<cvn::MediaSample*>>{{s0.get(), s1.get()}}));
  EXPECT_EQ(fed.right->Samples(), (std::vector<std::vector<cvn::MediaSample*>>{{c0.get()}}));
}

TEST(CompositeSplitDeath, AnEmptySubModelListStops) {
  // The constructor ends the process, so the statement runs in a child process and the text is
  // matched against its error output.
  EXPECT_DEATH(CompositeRenderModel(CompositeRenderModel::Setup{}), "composite's submodels MUST Not be empty");
}

}  // namespace
}  // namespace olmrender
