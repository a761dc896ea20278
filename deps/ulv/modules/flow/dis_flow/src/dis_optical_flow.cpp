/*
 * Computes a dense flow field coarse to fine over an image pyramid. calc checks its input, fixes
 * the levels and has prepareBuffers build them; then each level, from the coarsest down, searches
 * one vector per grid patch, spreads these over the pixels, optionally refines and blends them,
 * and hands the result, doubled, to the next finer level. The stripe bodies read the level's size,
 * grid and tensor sums from the shared object, so these must be set before a stage starts, and two
 * calc calls on one object must not overlap.
 */
#include "dis_flow/dis_optical_flow.h"

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include "dis_flow/flow_errors.h"
#include "dis_flow/flow_inputs.h"
#include "dis_flow/flow_settings.h"
#include "dis_flow/level_choice.h"
#include "dis_flow/patch_kernels.h"
#include "dis_flow/structure_tensor.h"
#include "dis_flow/variational_refinement.h"
#include "dis_flow/densify.h"

namespace ulv::flow {
namespace {

// One solver per pyramid level, indexed by the level number itself, so prepareBuffers relies on
// coarsestScale staying below this.
constexpr int kRefinementLevels = 10;

// A body over ranges of stripe indices, in a task group context of its own.
template <typename Body>
void runStripes(int stripes, const Body& body) {
  tbb::task_group_context context;
  // A grain of 1 lets the range split down to single stripes. The call returns once all stripes
  // have run, which is what lets the densification read the grid that the search has just written.
  tbb::parallel_for(tbb::blocked_range<int>(0, stripes, 1), body, tbb::auto_partitioner(), context);
}

}  // namespace

// Holds the settings and the buffers that are kept between calls. The two nested bodies work on
// its private members through a pointer.
class DISOpticalFlowImpl final : public DISOpticalFlow {
 public:
  DISOpticalFlowImpl() {
    for (int i = 0; i < kRefinementLevels; ++i)
      refinement.push_back(VariationalRefinement::create());
  }

  void calc(cv::InputArray I0, cv::InputArray I1, cv::InputOutputArray flow,
            cv::InputArrayOfArrays masks, cv::InputArray weights) override;
  void releaseBuffers() override;

  int getFinestScale() const override { return finestScale; }
  void setFinestScale(int value) override { finestScale = value; }
  void setCoarsestScaleLimit(int value) override { coarsestScaleLimit = value; }
  int getPatchSize() const override { return patchSize; }
  // Widens the border along with the patch but never narrows it: 8 leaves the default of 16, 24
  // raises it to 24, and going back to 8 keeps 24.
  void setPatchSize(int value) override {
    patchSize = value;
    if (borderSize < value) borderSize = value;
  }
  int getPatchStride() const override { return patchStride; }
  void setPatchStride(int value) override { patchStride = value; }
  int getGradientDescentIterations() const override { return gradDescentIter; }
  void setGradientDescentIterations(int value) override { gradDescentIter = value; }
  int getVariationalRefinementIterations() const override { return refinementIter; }
  void setVariationalRefinementIterations(int value) override { refinementIter = value; }
  float getVariationalRefinementAlpha() const override { return refinementAlpha; }
  void setVariationalRefinementAlpha(float value) override { refinementAlpha = value; }
  float getVariationalRefinementDelta() const override { return refinementDelta; }
  void setVariationalRefinementDelta(float value) override { refinementDelta = value; }
  float getVariationalRefinementGamma() const override { return refinementGamma; }
  void setVariationalRefinementGamma(float value) override { refinementGamma = value; }
  bool getUseMeanNormalization() const override { return useMeanNormalization; }
  void setUseMeanNormalization(bool value) override { useMeanNormalization = value; }
  bool getUseSpatialPropagation() const override { return useSpatialPropagation; }
  void setUseSpatialPropagation(bool value) override { useSpatialPropagation = value; }
  int getSparseMedianSize() const override { return sparseMedianSize; }
  void setSparseMedianSize(int value) override { sparseMedianSize = value; }
  // Setting a limit also switches the test on; no setter here switches it off again.
  void setFlowLimit(float x, float y) override {
    flowLimitX = x;
    flowLimitY = y;
    flowLimitOn = true;
  }
  void setReuseMasks(bool value) override { reuseMasks = value; }
  void setPerPixelMasking(bool value) override { perPixelMasking = value; }

 private:
  void prepareBuffers(const cv::Mat& I0, const cv::Mat& I1, const cv::Mat& flow,
                      bool useInitialFlow, const std::vector<cv::Mat>& masks);
  struct PatchInverseSearch_ParBody;
  struct Densification_ParBody;

  // The setter's value is only a request: calc overwrites this field, coarsestScale and patchSize
  // with the levels it chose, so the getters can return something else afterwards and the next
  // calc starts from the chosen values.
  int finestScale = 2;
  int coarsestScale = 10;
  int coarsestScaleLimit = -1;
  int patchSize = 8;
  int patchStride = 4;
  int gradDescentIter = 16;
  int refinementIter = 5;
  float refinementAlpha = 20.0f;
  float refinementGamma = 10.0f;
  float refinementDelta = 5.0f;
  bool useMeanNormalization = true;
  bool useSpatialPropagation = true;
  int sparseMedianSize = 0;
  int borderSize = 16;
  // Image size and patch grid size of the level in work. calc sets them at the top of each level,
  // and the stripe bodies take them from here.
  int w = 0, h = 0, ws = 0, hs = 0;
  float flowLimitX = 1e10f, flowLimitY = 1e10f;
  std::vector<cv::Vec2f> levelLimits;
  bool perPixelMasking = false;
  // While true, stored masks that fit the level are kept even if the caller passes new ones, so a
  // caller whose masks change between calls of equal image size has to set this to false.
  bool reuseMasks = true;
  bool flowLimitOn = false;

  // Indexed by pyramid level; prepareBuffers fills the entries from finestScale to coarsestScale
  // and leaves those below finestScale alone.
  std::vector<cv::Mat> I0s, I1s, I1sExt, I0xs, I0ys, Ux, Uy, initialUx, initialUy;
  std::vector<cv::Mat> mask0s, mask1s, mask1sExt, weightPyramid;
  // Sx and Sy view the level's grid in sparseX and sparseY, which are sized
  // for the finest level once per calc.
  cv::Mat U, Sx, Sy, sparseX, sparseY;
  PatchSums sums;
  std::vector<std::shared_ptr<VariationalRefinement>> refinement;
};

// The patch inverse search of one level over ranges of stripes of grid rows:
// the level's planes as the body holds them, the settings of the DIS object.
struct DISOpticalFlowImpl::PatchInverseSearch_ParBody {
  // Copies hs and takes addresses of the level's planes, so it has to be built after calc has set
  // the level's size, and the lists must not be resized while it runs.
  PatchInverseSearch_ParBody(DISOpticalFlowImpl& dis, int stripes, int stripeSize, int passes, int level)
      : dis(&dis),
        nstripes(stripes),
        stripe_sz(stripeSize),
        hs(dis.hs),
        Sx(&dis.Sx),
        Sy(&dis.Sy),
        Ux(&dis.Ux[level]),
        Uy(&dis.Uy[level]),
        I0(&dis.I0s[level]),
        I1(&dis.I1sExt[level]),
        I0x(&dis.I0xs[level]),
        I0y(&dis.I0ys[level]),
        mask0(&dis.mask0s[level]),
        mask1(&dis.mask1sExt[level]),
        num_iter(passes),
        pyr_level(level) {}

  void operator()(const tbb::blocked_range<int>& range) const {
    for (int n = range.begin(); n < range.end(); ++n) stripe(n);
  }

  const DISOpticalFlowImpl* dis;
  int nstripes;
  int stripe_sz;
  int hs;
  cv::Mat* Sx;
  cv::Mat* Sy;
  const cv::Mat* Ux;
  const cv::Mat* Uy;
  const cv::Mat* I0;
  const cv::Mat* I1;
  const cv::Mat* I0x;
  const cv::Mat* I0y;
  const cv::Mat* mask0;
  const cv::Mat* mask1;
  int num_iter;
  int pyr_level;

 private:
  float candidateCost(int i, int j, float u, float v) const;
  void stripe(int n) const;
};

// The densification of one level over ranges of stripes of image rows.
struct DISOpticalFlowImpl::Densification_ParBody {
  // The stripe height is rounded up so that the stripes reach the last row: 10 rows in 4 stripes
  // give 3 rows each, with a single row left for the last.
  Densification_ParBody(DISOpticalFlowImpl& dis, int stripes, int level)
      : dis(&dis),
        nstripes(stripes),
        stripe_sz((dis.h + stripes - 1) / stripes),
        h(dis.h),
        Ux(&dis.Ux[level]),
        Uy(&dis.Uy[level]),
        Sx(&dis.Sx),
        Sy(&dis.Sy),
        I0(&dis.I0s[level]),
        I1(&dis.I1s[level]) {}

  // Turns stripe numbers into image rows, cut off at h because rounding up can place late stripes
  // past the end. Stripes write separate rows of Ux and Uy, so they need no lock. The empty pixel
  // mask means that no pixel is skipped.
  void operator()(const tbb::blocked_range<int>& range) const {
    const DensifyInput in{*I0, *I1, *Sx, *Sy, cv::Mat(), dis->patchSize, dis->patchStride};
    densifyRows(in, std::min(range.begin() * stripe_sz, h), std::min(range.end() * stripe_sz, h), *Ux, *Uy);
  }

  const DISOpticalFlowImpl* dis;
  int nstripes;
  int stripe_sz;
  int h;
  cv::Mat* Ux;
  cv::Mat* Uy;
  const cv::Mat* Sx;
  const cv::Mat* Sy;
  const cv::Mat* I0;
  const cv::Mat* I1;
};

// Presets trade time for detail through the finest level, the stride and the iteration counts;
// preset 0 runs no variational refinement. An unknown preset keeps the field defaults, which equal
// preset 1.
std::shared_ptr<DISOpticalFlow> DISOpticalFlow::create(int preset) {
  auto dis = std::make_shared<DISOpticalFlowImpl>();
  dis->setPatchSize(8);
  switch (preset) {
    case 0:
      dis->setFinestScale(2);
      dis->setPatchStride(4);
      dis->setGradientDescentIterations(12);
      dis->setVariationalRefinementIterations(0);
      break;
    case 1:
      dis->setFinestScale(2);
      dis->setPatchStride(4);
      dis->setGradientDescentIterations(16);
      dis->setVariationalRefinementIterations(5);
      break;
    case 2:
      dis->setFinestScale(1);
      dis->setPatchStride(3);
      dis->setGradientDescentIterations(25);
      dis->setVariationalRefinementIterations(5);
      break;
    default:
      break;
  }
  return dis;
}

// Drops image, gradient, flow and grid buffers along with the solvers. The stored mask pyramids
// and initial flow stay, so a later calc on images of the same size still uses them.
void DISOpticalFlowImpl::releaseBuffers() {
  for (auto* list : {&I0s, &I1s, &I1sExt, &I0xs, &I0ys, &Ux, &Uy}) list->clear();
  U.release();
  for (cv::Mat* m : {&Sx, &Sy, &sparseX, &sparseY}) m->release();
  for (cv::Mat* m : {&sums.xx, &sums.yy, &sums.xy}) m->release();
  for (int k = 0; k < 3; ++k) {
    sums.grids[k].release();
    sums.rowPasses[k].release();
  }
  // The bound on the list size matters before the first calc, when coarsestScale is still 10 and
  // the list ends at index 9.
  for (int i = finestScale; i <= coarsestScale && i < static_cast<int>(refinement.size()); ++i)
    refinement[i]->releaseBuffers();
  // Leaves the list empty; calc notices the short list and creates the solvers again.
  refinement.clear();
}

// `flow` is both input and output: a two-channel float field of the image size serves as an
// initial guess, and anything else is replaced by a new zero field. The caller's initial flow is
// not written until the result has passed the finite check at the end.
void DISOpticalFlowImpl::calc(cv::InputArray I0, cv::InputArray I1, cv::InputOutputArray flow,
                              cv::InputArrayOfArrays masks_, cv::InputArray weights_) {
  static const char* fn = "ulv::flow::DISOpticalFlowImpl::calc";
  ULV_FLOW_ASSERT(!I0.empty() && I0.depth() == CV_8U && I0.channels() == 1, fn);
  ULV_FLOW_ASSERT(!I1.empty() && I1.depth() == CV_8U && I1.channels() == 1, fn);
  ULV_FLOW_ASSERT(I0.sameSize(I1), fn);
  ULV_FLOW_ASSERT(I0.isContinuous(), fn);
  ULV_FLOW_ASSERT(I1.isContinuous(), fn);
  // The setters store any value; what the search cannot run with is refused
  // before anything is touched.
  ULV_FLOW_ASSERT(patchSize >= 1 && patchStride >= 1 && patchStride <= patchSize, fn);
  ULV_FLOW_ASSERT(finestScale >= 0, fn);
  ULV_FLOW_ASSERT(gradDescentIter >= 0 && refinementIter >= 0, fn);
  ULV_FLOW_ASSERT(validRefinementWeights(refinementAlpha, refinementDelta, refinementGamma), fn);
  ULV_FLOW_ASSERT(validMedianAperture(sparseMedianSize), fn);
  // Written as >= so that a NaN limit is refused as well as a negative one.
  ULV_FLOW_ASSERT(!flowLimitOn || (flowLimitX >= 0.0f && flowLimitY >= 0.0f), fn);
  ULV_FLOW_ASSERT(borderedPixels(I0.size(), borderSize) <= kMaxBorderedPixels, fn);

  const cv::Mat first = I0.getMat(), second = I1.getMat();
  const bool useInitialFlow = !flow.empty() && flow.size() == first.size() &&
                              flow.depth() == CV_32F && flow.channels() == 2;
  // A NaN or infinity would be spread by the interpolation to neighbouring pixels of each level's
  // initial flow.
  ULV_FLOW_ASSERT(!useInitialFlow || cv::checkRange(flow.getMat()), fn);
  // A new flow starts at zero, so that a size error after it leaves no
  // unwritten memory behind for the caller to pass back in.
  if (!useInitialFlow) {
    flow.create(second.size(), CV_32FC2);
    flow.setTo(cv::Scalar::all(0));
  }

  const std::vector<cv::Mat> masks = acceptedMaskPair(masks_, first.size());
  const cv::Mat weights = acceptedWeights(weights_, first.size());

  const LevelChoice choice =
      chooseLevels(first.rows, first.cols, patchSize, finestScale, coarsestScaleLimit);
  if (!choice.valid)
    ULV_FLOW_BAD_SIZE("The input image must have either width or height >= 12", fn);
  coarsestScale = choice.coarsest;
  finestScale = choice.finest;
  patchSize = choice.patch;
  // True after releaseBuffers; prepareBuffers configures the solvers by level and needs them to
  // exist.
  if (refinement.size() < kRefinementLevels) {
    refinement.clear();
    for (int i = 0; i < kRefinementLevels; ++i)
      refinement.push_back(VariationalRefinement::create());
  }

  prepareBuffers(first, second, useInitialFlow ? flow.getMat() : cv::Mat(), useInitialFlow, masks);
  // The coarsest level starts from zero motion even when an initial flow was given, because that
  // flow enters the search as a rival candidate, not as the start. The buffers may still hold an
  // earlier call's result. Finer levels are overwritten by upsampling.
  Ux[coarsestScale].setTo(0);
  Uy[coarsestScale].setTo(0);

  weightPyramid.clear();
  if (!weights.empty()) {
    weightPyramid.push_back(weights);
    // Starts at level 0, unlike the image pyramid, but ends up with the same sizes, since halving
    // with rounding down twice equals dividing by four: 101 goes to 50 and then 25, as 101 / 4
    // does.
    for (int i = 1; i <= coarsestScale; ++i) {
      cv::Mat next;
      cv::resize(weightPyramid.back(), next,
                 cv::Size(weightPyramid.back().cols / 2, weightPyramid.back().rows / 2), 0, 0,
                 cv::INTER_AREA);
      weightPyramid.push_back(next);
    }
  }

  const int threads = std::max(1, cv::getNumThreads());
  for (int i = coarsestScale; i >= finestScale; --i) {
    w = I0s[i].cols;
    h = I0s[i].rows;
    ws = gridCells(w, patchSize, patchStride);
    hs = gridCells(h, patchSize, patchStride);
    if (ws < 1 || hs < 1) {
      // A level lower or narrower than one patch keeps its first guess.
      if (i > finestScale) {
        cv::resize(Ux[i], Ux[i - 1], Ux[i - 1].size(), 0, 0, cv::INTER_LINEAR);
        cv::resize(Uy[i], Uy[i - 1], Uy[i - 1].size(), 0, 0, cv::INTER_LINEAR);
        Ux[i - 1] *= 2.0;
        Uy[i - 1] *= 2.0;
      }
      // Search, densification, refinement and blending are all skipped. If this was the finest
      // level, the guess it already holds becomes the result.
      continue;
    }
    // Uses the gradients that prepareBuffers has zeroed at masked pixels, so those pixels add
    // nothing to the sums. The sums are overwritten at each level and must be ready before the
    // search stripes start.
    precomputeStructureTensor(I0xs[i], I0ys[i], cv::Mat(), patchSize, patchStride, sums);
    Sx = floatGridView(sparseX, hs, ws);
    Sy = floatGridView(sparseY, hs, ws);

    // With propagation the stripe count is fixed at 8, because vectors do not pass from one stripe
    // to another: a count that followed the threads would make the search result depend on the
    // machine. Two passes let vectors travel in both directions.
    const int stripes = useSpatialPropagation ? 8 : threads;
    const int passes = useSpatialPropagation ? 2 : 1;
    // Rounded up as well: 20 grid rows give 3 per stripe, so stripe 6 gets rows 18 and 19 and
    // stripe 7 is empty.
    const int stripeSize =
        useSpatialPropagation ? static_cast<int>(std::ceil(hs * 0.125)) : (hs + stripes - 1) / stripes;
    runStripes(stripes, PatchInverseSearch_ParBody(*this, stripes, stripeSize, passes, i));

    // Removes isolated outliers among the patch vectors before the densification spreads them over
    // pixels. The finest level's grid is left unfiltered. The output keeps Sx's size and type, so
    // it stays in the view over sparseX.
    if (i > finestScale && sparseMedianSize > 0) {
      cv::medianBlur(Sx.clone(), Sx, sparseMedianSize);
      cv::medianBlur(Sy.clone(), Sy, sparseMedianSize);
    }

    runStripes(threads, Densification_ParBody(*this, threads, i));

    // Refinement runs on the two finest levels at most: with finestScale 2, on levels 3 and 2.
    if (i <= finestScale + 1 && refinementIter > 0)
      refinement[i]->calcUV(I0s[i], I1s[i], Ux[i], Uy[i]);

    // Needs an initial flow to fall back on, which may also be one stored by an earlier call. It
    // comes before the upsampling, so the next finer level starts from the blended flow.
    if (static_cast<int>(weightPyramid.size()) > i && !initialUx.empty() &&
        initialUx[i].size() == Ux[i].size()) {
      const cv::Mat& wl = weightPyramid[i];
      for (int r = 0; r < h; ++r) {
        const uint8_t* pw = wl.ptr<uint8_t>(r);
        float* ux = Ux[i].ptr<float>(r);
        float* uy = Uy[i].ptr<float>(r);
        const float* ix = initialUx[i].ptr<float>(r);
        const float* iy = initialUy[i].ptr<float>(r);
        for (int c = 0; c < w; ++c) {
          // The weight acts as a switch, not as a factor. Above zero the computed flow stands; at
          // zero it keeps 2 percent: an initial 10 and a computed 5 give 0.98 * 10 + 0.02 * 5 =
          // 9.9.
          const float m = pw[c] > 0 ? 1.0f : 0.02f;
          ux[c] = (1.0f - m) * ix[c] + m * ux[c];
          uy[c] = (1.0f - m) * iy[c] + m * uy[c];
        }
      }
    }

    if (i > finestScale) {
      // The target size is passed explicitly because halving dropped odd pixels: a level 12 wide
      // may belong to one 25 wide, not 24.
      cv::resize(Ux[i], Ux[i - 1], Ux[i - 1].size(), 0, 0, cv::INTER_LINEAR);
      cv::resize(Uy[i], Uy[i - 1], Uy[i - 1].size(), 0, 0, cv::INTER_LINEAR);
      // Vectors are measured in pixels of their own level, so the same motion is twice as long one
      // level finer.
      Ux[i - 1] *= 2.0;
      Uy[i - 1] *= 2.0;
    }
  }

  cv::Mat planes[2] = {Ux[finestScale], Uy[finestScale]};
  cv::merge(planes, 2, U);
  // A flow that left the float range is no answer; the caller's flow stays.
  ULV_FLOW_ASSERT(finiteFlow(U, finestScale), fn);
  // A header on the caller's memory. Its size and type already match, so the resize writes into
  // that memory without allocating anew.
  cv::Mat out = flow.getMat();
  cv::resize(U, out, out.size(), 0, 0, cv::INTER_LINEAR);
  // From pixels of the finest level to full-size pixels: with finestScale 2 the vectors grow by 4.
  out *= static_cast<double>(1 << finestScale);
}

// Builds images, gradients, masks and initial flow for the levels in use and sets up their
// solvers. Levels are made in rising order because each one above the finest is halved from the
// level before it. Ux and Uy are only allocated here, not filled.
void DISOpticalFlowImpl::prepareBuffers(const cv::Mat& I0, const cv::Mat& I1,
                                        const cv::Mat& flow, bool useInitialFlow,
                                        const std::vector<cv::Mat>& masks) {
  const int n = coarsestScale + 1;
  // Resizing keeps the existing entries, which lets buffers of equal size be reused and stored
  // masks survive to the next call.
  for (auto* list : {&I0s, &I1s, &I1sExt, &I0xs, &I0ys, &Ux, &Uy, &mask0s, &mask1s, &mask1sExt})
    list->resize(n);
  if (useInitialFlow) {
    initialUx.resize(n);
    initialUy.resize(n);
  }
  levelLimits.assign(n, cv::Vec2f(flowLimitX, flowLimitY));
  cv::Mat flowPlanes[2];
  if (useInitialFlow) cv::split(flow, flowPlanes);
  const bool haveMasks = masks.size() == 2;

  for (int j = 0; j <= coarsestScale; ++j) {
    const int d = 1 << j;
    if (j == finestScale) {
      // The finest level is shrunk straight from the input in one step, since the levels below it
      // are never built. The division drops the remainder.
      const cv::Size size(I0.cols / d, I0.rows / d);
      cv::resize(I0, I0s[j], size, 0, 0, cv::INTER_AREA);
      cv::resize(I1, I1s[j], size, 0, 0, cv::INTER_AREA);
      // Without new masks the stored ones stay in place, and they remain in use as long as they
      // fit the level's size.
      if (haveMasks && !(reuseMasks && mask0s[j].size() == size && mask1s[j].size() == size)) {
        // Nearest-neighbour sampling keeps the mask values as they are. Averaging would turn edge
        // pixels into values between 0 and 255, and the gradient masking below counts whatever is
        // not exactly 255 as invalid.
        cv::resize(masks[0], mask0s[j], size, 0, 0, cv::INTER_NEAREST);
        cv::resize(masks[1], mask1s[j], size, 0, 0, cv::INTER_NEAREST);
      }
      // Enough for the whole patches of this level as long as the stride does not exceed the
      // patch: at width 100, patch 8 and stride 4, 24 patches fit and 25 cells are reserved.
      // Coarser levels need fewer.
      const cv::Size grid(size.width / patchStride, size.height / patchStride);
      sparseX.create(grid, CV_32F);
      sparseY.create(grid, CV_32F);
      reservePatchSums(sums, size.height, size.width, patchStride);
      U.create(size, CV_32FC2);
    } else if (j > finestScale) {
      const cv::Size size(I0s[j - 1].cols / 2, I0s[j - 1].rows / 2);
      cv::resize(I0s[j - 1], I0s[j], size, 0, 0, cv::INTER_AREA);
      cv::resize(I1s[j - 1], I1s[j], size, 0, 0, cv::INTER_AREA);
      if (haveMasks && !(reuseMasks && mask0s[j].size() == size && mask1s[j].size() == size) &&
          !mask0s[j - 1].empty()) {
        cv::resize(mask0s[j - 1], mask0s[j], size, 0, 0, cv::INTER_NEAREST);
        cv::resize(mask1s[j - 1], mask1s[j], size, 0, 0, cv::INTER_NEAREST);
      }
    }
    if (j >= finestScale) {
      const cv::Size size = I0s[j].size();
      // Stored masks of another size (an earlier call's) are not used.
      if (mask0s[j].size() != size || mask1s[j].size() != size) {
        mask0s[j].release();
        mask1s[j].release();
        mask1sExt[j].release();
      }
      // Lets a patch that is moved partly over the edge read repeated edge pixels instead of
      // memory outside the image.
      cv::copyMakeBorder(I1s[j], I1sExt[j], borderSize, borderSize, borderSize, borderSize,
                         cv::BORDER_REPLICATE);
      const cv::Size extSize(size.width + 2 * borderSize, size.height + 2 * borderSize);
      // The bordered mask has to match the bordered image cell for cell, because both are read at
      // the same offset. It is rebuilt when the size differs, for instance after the border grew,
      // or when new masks have replaced the old.
      if (!mask1s[j].empty() &&
          (mask1sExt[j].size() != extSize || (!reuseMasks && haveMasks)))
        cv::copyMakeBorder(mask1s[j], mask1sExt[j], borderSize, borderSize, borderSize,
                           borderSize, cv::BORDER_REPLICATE);
      // Gives 16-bit signed derivatives, the type that the search and the tensor sums read.
      cv::spatialGradient(I0s[j], I0xs[j], I0ys[j]);
      if (!mask0s[j].empty()) {
        // Zero gradients keep invalid pixels from steering the descent. This has to follow the
        // gradient computation, which would overwrite it.
        cv::Mat invalid = mask0s[j] != 255;
        I0xs[j].setTo(0, invalid);
        I0ys[j].setTo(0, invalid);
      }
      Ux[j].create(size, CV_32F);
      Uy[j].create(size, CV_32F);
      auto& vr = *refinement[j];
      vr.setSmoothnessWeight(refinementAlpha);
      vr.setBrightnessWeight(refinementDelta);
      vr.setGradientWeight(refinementGamma);
      vr.setInnerIterations(5);
      vr.setOuterIterations(refinementIter);
      if (useInitialFlow) {
        // Each level is sampled from the full-size flow and then divided by the level's scale: 12
        // pixels become 3 at level 2.
        cv::resize(flowPlanes[0], initialUx[j], size, 0, 0, cv::INTER_LINEAR);
        cv::resize(flowPlanes[1], initialUy[j], size, 0, 0, cv::INTER_LINEAR);
        initialUx[j] *= 1.0 / d;
        initialUy[j] *= 1.0 / d;
      } else if (!initialUx.empty() && initialUx[j].size() != size) {
        // Stored candidates of another size do not fit this call.
        initialUx.clear();
        initialUy.clear();
      }
    }
    if (flowLimitOn) levelLimits[j] /= static_cast<float>(d) * static_cast<float>(d);
  }
  if (!initialUx.empty() && static_cast<int>(initialUx.size()) < n) {
    initialUx.clear();
    initialUy.clear();
  }
}

// Matching cost of the patch with top left corner (i, j) in the first image against the second
// image moved by (u, v); lower is better. A placement that the masks reject costs kPatchINF and so
// cannot win a strict comparison.
float DISOpticalFlowImpl::PatchInverseSearch_ParBody::candidateCost(int i, int j, float u, float v) const {
  const int w = dis->w, h = dis->h, borderSize = dis->borderSize, patchSize = dis->patchSize;
  const WarpOrigin o = warpOrigin(i, j, u, v, borderSize, patchSize, w, h);
  const cv::Mat& m0 = *mask0;
  const cv::Mat& m1 = *mask1;
  const bool masksInUse = !m0.empty() && !m1.empty();
  if (masksInUse && !isPatchOriginValid(m0, m1, i, j, o)) return kPatchINF;
  PatchView view;
  view.I0 = I0->ptr<uint8_t>(i) + j;
  // The level's images are allocated by OpenCV without row padding, so the width serves as the
  // step; the bordered image adds the border on both sides.
  view.I0step = w;
  view.I1 = I1->ptr<uint8_t>(o.row) + o.col;
  view.I1step = w + 2 * borderSize;
  view.w00 = o.w00;
  view.w01 = o.w01;
  view.w10 = o.w10;
  view.w11 = o.w11;
  view.patch = patchSize;
  // Per-pixel masks come on top of the origin test above, which rejects candidates in this mode
  // too.
  if (masksInUse && dis->perPixelMasking) {
    view.mask0 = m0.ptr<uint8_t>(i) + j;
    view.mask1 = m1.ptr<uint8_t>(o.row) + o.col;
  }
  return dis->useMeanNormalization ? computeSSDMeanNorm(view) : computeSSD(view);
}

// Searches the grid rows of stripe n. For each patch it picks the cheapest starting vector among
// the current one, the initial flow and the neighbours already visited, then improves it by
// gradient descent. It reads and writes Sx and Sy within its own rows only, so stripes can run at
// the same time.
void DISOpticalFlowImpl::PatchInverseSearch_ParBody::stripe(int n) const {
  const int p = dis->patchSize, s = dis->patchStride, p2 = p / 2;
  const int w = dis->w, h = dis->h, ws = dis->ws, borderSize = dis->borderSize;
  const bool useSpatialPropagation = dis->useSpatialPropagation;
  const bool perPixelMasking = dis->perPixelMasking;
  const bool flowLimitOn = dis->flowLimitOn;
  const PatchSums& sums = dis->sums;
  const int level = pyr_level, passes = num_iter;
  const int rowBegin = std::min(n * stripe_sz, hs);
  const int rowEnd = std::min((n + 1) * stripe_sz, hs);
  if (rowBegin >= rowEnd) return;
  const std::vector<cv::Mat>& initialUx = dis->initialUx;
  const std::vector<cv::Mat>& initialUy = dis->initialUy;
  const bool temporal = !initialUx.empty() && !initialUx[level].empty();
  // The iterations are shared out between the passes, rounded down: 25 over two passes gives 12
  // each.
  const int budget = static_cast<int>(std::floor(static_cast<float>(dis->gradDescentIter) / passes));
  const cv::Mat& m0 = *mask0;
  const cv::Mat& m1 = *mask1;
  const bool masksInUse = !m0.empty() && !m1.empty();
  const cv::Vec2f limit = dis->levelLimits[level];
  const int extStep = w + 2 * borderSize;
  cv::Mat& Sx = *this->Sx;
  cv::Mat& Sy = *this->Sy;

  for (int pass = 0; pass < passes; ++pass) {
    // The first pass runs from the top left, the second from the bottom right, so that a good
    // vector can spread both ways within the stripe.
    const int dir = (pass % 2 == 0) ? 1 : -1;
    const int isFirst = dir > 0 ? rowBegin : rowEnd - 1;
    const int isLast = dir > 0 ? rowEnd : rowBegin - 1;
    const int jsFirst = dir > 0 ? 0 : ws - 1;
    const int jsLast = dir > 0 ? ws : -1;
    for (int is = isFirst; is != isLast; is += dir) {
      float* sx = Sx.ptr<float>(is);
      float* sy = Sy.ptr<float>(is);
      for (int js = jsFirst; js != jsLast; js += dir) {
        const int i = is * s, j = js * s;
        // The first pass starts from the upsampled flow at the patch centre. The second continues
        // with the vector that the first one left in the grid.
        if (pass == 0) {
          sx[js] = Ux->at<float>(i + p2, j + p2);
          sy[js] = Uy->at<float>(i + p2, j + p2);
        }
        float best = kPatchINF;
        if (temporal || useSpatialPropagation) best = candidateCost(i, j, sx[js], sy[js]);
        if (temporal) {
          const float tu = initialUx[level].at<float>(i + p2, j + p2);
          const float tv = initialUy[level].at<float>(i + p2, j + p2);
          const float c = candidateCost(i, j, tu, tv);
          // Strict comparison, so on a tie, also when both placements are rejected, the current
          // vector stays.
          if (c < best) {
            sx[js] = tu;
            sy[js] = tv;
            best = c;
          }
        }
        if (useSpatialPropagation) {
          // The neighbour behind in walking order, left in the first pass and right in the second,
          // already has this pass's result. The first patch of a row has none.
          if (js != jsFirst) {
            const float cu = sx[js - dir], cv = sy[js - dir];
            const float c = candidateCost(i, j, cu, cv);
            if (c < best) {
              sx[js] = cu;
              sy[js] = cv;
              best = c;
            }
          }
          // isFirst belongs to the stripe, not to the grid: going past it would read a row that
          // another thread may be writing.
          if (is != isFirst) {
            const float cu = Sx.at<float>(is - dir, js), cv = Sy.at<float>(is - dir, js);
            const float c = candidateCost(i, j, cu, cv);
            if (c < best) {
              sx[js] = cu;
              sy[js] = cv;
            }
          }
        }

        const float startU = sx[js], startV = sy[js];
        float cu = startU, cv = startV;
        const float xx = sums.xx.at<float>(is, js), yy = sums.yy.at<float>(is, js);
        const float xy = sums.xy.at<float>(is, js);
        float det = xx * yy - xy * xy;
        // A patch without texture, or with gradients in one direction only, has a determinant near
        // zero; the floor avoids dividing by it. In a completely flat patch the sums are zero too,
        // so the inverse is zero and the vector does not move.
        if (std::fabs(det) < kPatchEPS) det = kPatchEPS;
        // Inverse of the symmetric matrix (xx, xy; xy, yy). With xx = 4, yy = 2 and xy = 2 the
        // determinant is 4, giving h11 = 0.5, h12 = -0.5 and h22 = 1. It depends on the first
        // image alone, so it is computed once per patch, outside the loop.
        const float h11 = yy / det, h12 = -xy / det, h22 = xx / det;
        float prev = kPatchINF;
        PatchView view;
        view.I0 = I0->ptr<uint8_t>(i) + j;
        view.I0step = w;
        view.I1step = extStep;
        view.Ix = I0x->ptr<int16_t>(i) + j;
        view.Iy = I0y->ptr<int16_t>(i) + j;
        view.patch = p;
        const float gxSum = sums.x.at<float>(is, js), gySum = sums.y.at<float>(is, js);
        for (int t = 0; t < budget; ++t) {
          const WarpOrigin o = warpOrigin(i, j, cu, cv, borderSize, p, w, h);
          // Ends the descent when the patch has moved onto a rejected place; the vector reached so
          // far still goes through the acceptance test below. With per-pixel masking the masks are
          // handed to the kernel instead.
          if (masksInUse && !perPixelMasking && !isPatchOriginValid(m0, m1, i, j, o)) break;
          view.I1 = I1->ptr<uint8_t>(o.row) + o.col;
          view.w00 = o.w00;
          view.w01 = o.w01;
          view.w10 = o.w10;
          view.w11 = o.w11;
          if (masksInUse && perPixelMasking) {
            view.mask0 = m0.ptr<uint8_t>(i) + j;
            view.mask1 = m1.ptr<uint8_t>(o.row) + o.col;
          }
          float dUx, dUy;
          const float cost = dis->useMeanNormalization
                                 ? processPatchMeanNorm(view, dUx, dUy, gxSum, gySum)
                                 : processPatch(view, dUx, dUy);
          // The cost was measured before this step, so the step is also taken in the round that
          // ends the loop.
          cu -= h11 * dUx + h12 * dUy;
          cv -= h12 * dUx + h22 * dUy;
          if (cost >= prev) break;
          prev = cost;
        }
        const double du = static_cast<double>(cu) - startU, dv = static_cast<double>(cv) - startV;
        // A descent that ends more than one patch size from its start is discarded and the start
        // vector kept: with patch 8, a move of (5, 6) is 7.8 long and passes, while (6, 6) is 8.5
        // and fails. A NaN fails the comparison too.
        const bool near = std::sqrt(du * du + dv * dv) <= p;
        const bool inLimit =
            !flowLimitOn || (std::fabs(cu) <= limit[0] && std::fabs(cv) <= limit[1]);
        if (near && inLimit) {
          sx[js] = cu;
          sy[js] = cv;
        }
      }
    }
  }
}

}  // namespace ulv::flow
