/*
 * Refines a dense flow field between two single-channel images under brightness constancy,
 * gradient constancy and smoothness. calcUV checks its inputs, then prepareDerivatives warps the
 * second image by the incoming flow and stores the derivatives in red-black planes. Each outer
 * iteration rebuilds a 2 x 2 system per cell, in the order data term, horizontal edges, vertical
 * edges, and the inner iterations solve it for an increment to the base flow, which stays fixed.
 * The working planes are members, so an instance can serve only one call at a time and reuses its
 * memory for the next.
 */
#include "dis_flow/variational_refinement.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "dis_flow/flow_errors.h"
#include "dis_flow/flow_settings.h"
#include "dis_flow/red_black_planes.h"

namespace ulv::flow {

class VariationalRefinementImpl final : public VariationalRefinement {
 public:
  void calc(cv::InputArray I0, cv::InputArray I1, cv::InputOutputArray flow) override;
  void releaseBuffers() override;
  void calcUV(cv::InputArray I0, cv::InputArray I1, cv::InputOutputArray flow_u,
              cv::InputOutputArray flow_v) override;
  int getOuterIterations() const override { return outerIterations; }
  void setOuterIterations(int value) override { outerIterations = value; }
  int getInnerIterations() const override { return innerIterations; }
  void setInnerIterations(int value) override { innerIterations = value; }
  float getRelaxation() const override { return relaxation; }
  void setRelaxation(float value) override { relaxation = value; }
  float getSmoothnessWeight() const override { return smoothnessWeight; }
  void setSmoothnessWeight(float value) override { smoothnessWeight = value; }
  float getBrightnessWeight() const override { return brightnessWeight; }
  void setBrightnessWeight(float value) override { brightnessWeight = value; }
  float getGradientWeight() const override { return gradientWeight; }
  void setGradientWeight(float value) override { gradientWeight = value; }

 private:
  // A cell is red when row plus column is even. The values matter: the passes take 1 - colour as
  // the opposite colour, and the horizontal pass compares a parity with the colour directly.
  static constexpr int kRed = 0;
  static constexpr int kBlack = 1;

  // The image operations of prepareDerivatives: (first, second, result).
  using Op = void (VariationalRefinementImpl::*)(const cv::Mat&, const cv::Mat&, cv::Mat&) const;
  void opAverage(const cv::Mat& a, const cv::Mat& b, cv::Mat& out) const;
  void opSubtract(const cv::Mat& a, const cv::Mat& b, cv::Mat& out) const;
  void opGradX(const cv::Mat& src, const cv::Mat& unused, cv::Mat& out) const;
  void opGradY(const cv::Mat& src, const cv::Mat& unused, cv::Mat& out) const;

  // The red-black copy of one of the eight derivative images, or null.
  RedBlackPlanes* redBlackCopy(const cv::Mat* image);

  // Runs operation i of the owner on the i-th operands, one task per
  // operation, and splits a derivative image it made into its red-black copy.
  class ParallelOp_ParBody : public cv::ParallelLoopBody {
   public:
    ParallelOp_ParBody(VariationalRefinementImpl& owner, std::vector<Op> ops,
                       std::vector<const cv::Mat*> first, std::vector<const cv::Mat*> second,
                       std::vector<cv::Mat*> result);
    void operator()(const cv::Range& range) const override;

   private:
    VariationalRefinementImpl* owner;
    std::vector<Op> ops;
    std::vector<const cv::Mat*> first, second;
    std::vector<cv::Mat*> result;
  };

  // A pass over the cells of one colour, in stripes of image rows.
  class StripeBody : public cv::ParallelLoopBody {
   public:
    StripeBody(VariationalRefinementImpl& owner, int stripes, int rows, int colour)
        : owner(owner), stripes(stripes), rows(rows), colour(colour),
          stripeSize((rows + stripes - 1) / stripes) {}
    void operator()(const cv::Range& range) const override {
      // The stripe size is rounded up to cover all rows, and clamping cuts the stripes that run
      // past the end: 5 rows in 4 stripes give size 2 and the ranges 0-2, 2-4, 4-5 and an empty
      // one.
      const int begin = std::min(range.start * stripeSize, rows);
      const int end = std::min(range.end * stripeSize, rows);
      for (int r = begin; r < end; ++r) row(r);
    }

   protected:
    virtual void row(int r) const = 0;
    VariationalRefinementImpl& owner;
    int stripes;
    int rows;
    int colour;
    int stripeSize;
  };

  // Overwrites the 2 x 2 system of every cell with the brightness and
  // gradient constancy terms, linearised at the current increment.
  class ComputeDataTerm_ParBody : public StripeBody {
   public:
    using StripeBody::StripeBody;

   protected:
    void row(int r) const override;
  };
  // Stores each cell's smoothness weight (its edges to the right and below)
  // and adds the edge to the right to the cell and to its right neighbour.
  class ComputeSmoothnessTermHorPass_ParBody : public StripeBody {
   public:
    using StripeBody::StripeBody;

   protected:
    void row(int r) const override;
  };
  // Adds the edge below each cell, with the weight the horizontal pass stored.
  class ComputeSmoothnessTermVertPass_ParBody : public StripeBody {
   public:
    using StripeBody::StripeBody;

   protected:
    void row(int r) const override;
  };
  // One colour of the red-black successive over-relaxation.
  class RedBlackSOR_ParBody : public StripeBody {
   public:
    using StripeBody::StripeBody;

   protected:
    void row(int r) const override;
  };

  void prepareDerivatives(const cv::Mat& I0, const cv::Mat& I1, const cv::Mat& Uin,
                          const cv::Mat& Vin);
  template <typename Body>
  void runPass(int rows, int colour);

  // The setters store these unchecked. calcUV refuses unusable weights and a relaxation outside
  // the open range 0 to 2, while iteration counts of zero or less are accepted and merely skip
  // their loops.
  int outerIterations = 5;
  int innerIterations = 5;
  float relaxation = 1.6f;
  float smoothnessWeight = 20.0f;
  float brightnessWeight = 5.0f;
  float gradientWeight = 10.0f;
  // Its square is added to the normalisers and to both diagonal entries, which keeps the divisions
  // by N, Nx, Ny, a11 and a22 defined in flat areas where the derivatives are zero.
  const float normRegulariser = 0.1f;
  // Squared under the square roots of the weights, it keeps them finite where residuals or flow
  // differences vanish: in constant flow the default smoothness weight 20 gives 10 / 0.001 =
  // 10000.
  const float penaltyEpsilon = 0.001f;

  // These row-major images only feed further derivatives and the split; the solver passes read the
  // red-black copies. Ix to Iyy derive from the average of the first and the warped second image,
  // Iz is warped second minus first, and Ixz and Iyz are the gradients of Iz.
  cv::Mat Ix, Iy, Iz, Ixx, Ixy, Iyy, Ixz, Iyz;
  RedBlackPlanes Ix_rb, Iy_rb, Iz_rb, Ixx_rb, Ixy_rb, Iyy_rb, Ixz_rb, Iyz_rb;
  RedBlackPlanes A11, A12, A22, b1, b2;
  // An entry weighs both the edge to the right of its cell and the edge below it. The border cells
  // stay zero, so that edges entering from outside at the left and top vanish in the solver.
  RedBlackPlanes weights;
  cv::Mat mapX, mapY;
  RedBlackPlanes flowU, flowV;
  RedBlackPlanes incU, incV;
  RedBlackPlanes baseU, baseV;
  int stripes = 1;
};

std::shared_ptr<VariationalRefinement> VariationalRefinement::create() {
  return std::make_shared<VariationalRefinementImpl>();
}

namespace {

using cv::v_float32x4;

inline v_float32x4 load(const float* p) { return cv::v_load(p); }
inline v_float32x4 splat(float v) { return cv::v_setall_f32(v); }

// The system rows of one plane row that an edge of the smoothness term adds to.
struct SystemRows {
  float* a11;
  float* a22;
  float* b1;
  float* b2;
};

// The edge of weight w between cell k of `own` and cell k of `next`, four
// edges at a time: w on both diagonals, g to the cell's right-hand side and
// -g to the neighbour's.
inline void addEdges(const SystemRows& own, const SystemRows& next, int k, v_float32x4 w, v_float32x4 gu,
                     v_float32x4 gv) {
  cv::v_store(own.a11 + k, load(own.a11 + k) + w);
  cv::v_store(own.a22 + k, load(own.a22 + k) + w);
  cv::v_store(next.a11 + k, load(next.a11 + k) + w);
  cv::v_store(next.a22 + k, load(next.a22 + k) + w);
  cv::v_store(own.b1 + k, load(own.b1 + k) + gu);
  cv::v_store(own.b2 + k, load(own.b2 + k) + gv);
  cv::v_store(next.b1 + k, load(next.b1 + k) - gu);
  cv::v_store(next.b2 + k, load(next.b2 + k) - gv);
}

// With weight 2 and base values 1 in the cell and 4 in its neighbour, gu is 6: the cell's b1 gains
// 6 and the neighbour's loses 6, which draws the two flow values together.
inline void addEdge(const SystemRows& own, const SystemRows& next, int k, float w, float gu, float gv) {
  own.a11[k] += w;
  own.a22[k] += w;
  next.a11[k] += w;
  next.a22[k] += w;
  own.b1[k] += gu;
  own.b2[k] += gv;
  next.b1[k] -= gu;
  next.b2[k] -= gv;
}

}  // namespace

VariationalRefinementImpl::ParallelOp_ParBody::ParallelOp_ParBody(
    VariationalRefinementImpl& owner_, std::vector<Op> ops_,
    std::vector<const cv::Mat*> first_, std::vector<const cv::Mat*> second_,
    std::vector<cv::Mat*> result_)
    : owner(&owner_), ops(std::move(ops_)), first(std::move(first_)), second(std::move(second_)),
      result(std::move(result_)) {}

// Operations of one batch may run at the same time, so none may read a result of its own batch.
// prepareDerivatives therefore puts dependent operations into later batches, relying on
// parallel_for_ to return only when a batch is finished.
void VariationalRefinementImpl::ParallelOp_ParBody::operator()(const cv::Range& range) const {
  for (int i = range.start; i < range.end; ++i) {
    (owner->*ops[i])(*first[i], *second[i], *result[i]);
    if (RedBlackPlanes* copy = owner->redBlackCopy(result[i])) splitRedBlack(*result[i], *copy);
  }
}

// Matches by address and not by content, so a local result such as the averaged image gives null
// and is not split. Both arrays must keep the same order.
RedBlackPlanes* VariationalRefinementImpl::redBlackCopy(const cv::Mat* image) {
  const cv::Mat* images[] = {&Ix, &Iy, &Iz, &Ixx, &Ixy, &Iyy, &Ixz, &Iyz};
  RedBlackPlanes* copies[] = {&Ix_rb, &Iy_rb, &Iz_rb, &Ixx_rb, &Ixy_rb, &Iyy_rb, &Ixz_rb, &Iyz_rb};
  for (int k = 0; k < 8; ++k)
    if (images[k] == image) return copies[k];
  return nullptr;
}

void VariationalRefinementImpl::opAverage(const cv::Mat& a, const cv::Mat& b, cv::Mat& out) const {
  // The explicit CV_32F is needed: the first image may be 8-bit while the warped one is float, and
  // OpenCV has no default result type for a mixed pair.
  cv::addWeighted(a, 0.5, b, 0.5, 0.0, out, CV_32F);
}

void VariationalRefinementImpl::opSubtract(const cv::Mat& a, const cv::Mat& b, cv::Mat& out) const {
  cv::subtract(a, b, out, cv::noArray(), CV_32F);
}

// Central differences (kernel -1, 0, 1), no smoothing across.
void VariationalRefinementImpl::opGradX(const cv::Mat& src, const cv::Mat&, cv::Mat& out) const {
  cv::Sobel(src, out, src.depth(), 1, 0, 1, 1, 0, cv::BORDER_REPLICATE);
}

void VariationalRefinementImpl::opGradY(const cv::Mat& src, const cv::Mat&, cv::Mat& out) const {
  cv::Sobel(src, out, src.depth(), 0, 1, 1, 1, 0, cv::BORDER_REPLICATE);
}

template <typename Body>
void VariationalRefinementImpl::runPass(int rows, int colour) {
  if (rows <= 0) return;
  cv::parallel_for_(cv::Range(0, stripes), Body(*this, stripes, rows, colour));
}

void VariationalRefinementImpl::ComputeDataTerm_ParBody::row(int r) const {
  VariationalRefinementImpl& o = owner;
  const int C = colour, R = r + 1;
  const float zeta2 = o.normRegulariser * o.normRegulariser;
  const float eps2 = o.penaltyEpsilon * o.penaltyEpsilon;
  const float halfDelta = o.brightnessWeight / 2, halfGamma = o.gradientWeight / 2;
  const float* ix = o.Ix_rb.plane(C).ptr<float>(R);
  const float* iy = o.Iy_rb.plane(C).ptr<float>(R);
  const float* iz = o.Iz_rb.plane(C).ptr<float>(R);
  const float* ixx = o.Ixx_rb.plane(C).ptr<float>(R);
  const float* ixy = o.Ixy_rb.plane(C).ptr<float>(R);
  const float* iyy = o.Iyy_rb.plane(C).ptr<float>(R);
  const float* ixz = o.Ixz_rb.plane(C).ptr<float>(R);
  const float* iyz = o.Iyz_rb.plane(C).ptr<float>(R);
  const float* du = o.incU.plane(C).ptr<float>(R);
  const float* dv = o.incV.plane(C).ptr<float>(R);
  float* a11 = o.A11.plane(C).ptr<float>(R);
  float* a12 = o.A12.plane(C).ptr<float>(R);
  float* a22 = o.A22.plane(C).ptr<float>(R);
  float* pb1 = o.b1.plane(C).ptr<float>(R);
  float* pb2 = o.b2.plane(C).ptr<float>(R);
  const int len = o.A11.length(C, r);
  int k = 1;
  {
    const v_float32x4 vz2 = splat(zeta2), ve2 = splat(eps2);
    const v_float32x4 vdelta = splat(halfDelta), vgamma = splat(halfGamma);
    for (; k + 3 <= len; k += 4) {
      const v_float32x4 Ixv = load(ix + k), Iyv = load(iy + k), Izv = load(iz + k);
      const v_float32x4 duv = load(du + k), dvv = load(dv + k);
      const v_float32x4 N = Ixv * Ixv + Iyv * Iyv + vz2;
      // Rr is the brightness residual at the current increment, used only for the robust weight
      // Wb. The right-hand side takes Izv alone, because the system is solved for the whole
      // increment and not for a correction to it.
      const v_float32x4 Rr = Izv + Ixv * duv + Iyv * dvv;
      const v_float32x4 Wb = vdelta / cv::v_sqrt(Rr * Rr / N + ve2) / N;
      v_float32x4 A11v = Wb * Ixv * Ixv + vz2;
      v_float32x4 A12v = Wb * Ixv * Iyv;
      v_float32x4 A22v = Wb * Iyv * Iyv + vz2;
      v_float32x4 b1v = splat(0.0f) - Wb * Izv * Ixv;
      v_float32x4 b2v = splat(0.0f) - Wb * Izv * Iyv;
      const v_float32x4 Ixxv = load(ixx + k), Ixyv = load(ixy + k), Iyyv = load(iyy + k);
      const v_float32x4 Ixzv = load(ixz + k), Iyzv = load(iyz + k);
      const v_float32x4 Nx = Ixxv * Ixxv + Ixyv * Ixyv + vz2;
      const v_float32x4 Ny = Iyyv * Iyyv + Ixyv * Ixyv + vz2;
      const v_float32x4 Rx = Ixzv + Ixxv * duv + Ixyv * dvv;
      const v_float32x4 Ry = Iyzv + Ixyv * duv + Iyyv * dvv;
      // Each axis of the gradient has its own residual and normaliser, but they share one root, so
      // a mismatch along either axis lowers the weight of both.
      const v_float32x4 Wg = vgamma / cv::v_sqrt(Rx * Rx / Nx + Ry * Ry / Ny + ve2);
      A11v = A11v + Wg * (Ixxv * Ixxv / Nx + Ixyv * Ixyv / Ny);
      A12v = A12v + Wg * (Ixxv * Ixyv / Nx + Ixyv * Iyyv / Ny);
      A22v = A22v + Wg * (Ixyv * Ixyv / Nx + Iyyv * Iyyv / Ny);
      b1v = b1v - Wg * (Ixxv * Ixzv / Nx + Ixyv * Iyzv / Ny);
      b2v = b2v - Wg * (Ixyv * Ixzv / Nx + Iyyv * Iyzv / Ny);
      cv::v_store(a11 + k, A11v);
      cv::v_store(a12 + k, A12v);
      cv::v_store(a22 + k, A22v);
      cv::v_store(pb1 + k, b1v);
      cv::v_store(pb2 + k, b2v);
    }
  }
  // The last cells, at most three, use the same formulas, so both loops must change together. With
  // ix 3, iy 4, iz 5, no increment and brightness weight 5, N is 25.01 and Wb about 0.1; before
  // the gradient part A11v is then about 0.91, A12v 1.2 and b1v -1.5.
  for (; k <= len; ++k) {
    const float N = ix[k] * ix[k] + iy[k] * iy[k] + zeta2;
    const float Rr = iz[k] + ix[k] * du[k] + iy[k] * dv[k];
    const float Wb = halfDelta / std::sqrt(Rr * Rr / N + eps2) / N;
    float A11v = Wb * ix[k] * ix[k] + zeta2;
    float A12v = Wb * ix[k] * iy[k];
    float A22v = Wb * iy[k] * iy[k] + zeta2;
    float b1v = -Wb * iz[k] * ix[k];
    float b2v = -Wb * iz[k] * iy[k];
    const float Nx = ixx[k] * ixx[k] + ixy[k] * ixy[k] + zeta2;
    const float Ny = iyy[k] * iyy[k] + ixy[k] * ixy[k] + zeta2;
    const float Rx = ixz[k] + ixx[k] * du[k] + ixy[k] * dv[k];
    const float Ry = iyz[k] + ixy[k] * du[k] + iyy[k] * dv[k];
    const float Wg = halfGamma / std::sqrt(Rx * Rx / Nx + Ry * Ry / Ny + eps2);
    A11v += Wg * (ixx[k] * ixx[k] / Nx + ixy[k] * ixy[k] / Ny);
    A12v += Wg * (ixx[k] * ixy[k] / Nx + ixy[k] * iyy[k] / Ny);
    A22v += Wg * (ixy[k] * ixy[k] / Nx + iyy[k] * iyy[k] / Ny);
    b1v -= Wg * (ixx[k] * ixz[k] / Nx + ixy[k] * iyz[k] / Ny);
    b2v -= Wg * (ixy[k] * ixz[k] / Nx + iyy[k] * iyz[k] / Ny);
    a11[k] = A11v;
    a12[k] = A12v;
    a22[k] = A22v;
    pb1[k] = b1v;
    pb2[k] = b2v;
  }
}

void VariationalRefinementImpl::ComputeSmoothnessTermHorPass_ParBody::row(int r) const {
  VariationalRefinementImpl& o = owner;
  const int C = colour, O = 1 - colour, R = r + 1;
  // Two cells of a row share index k when they hold columns 2k - 2 and 2k - 1. The right neighbour
  // of an even column thus has the same index and that of an odd column the next one; s is this
  // offset, and the left neighbour sits one before.
  const int s = neighbourShift(C, r);
  const int len = o.weights.length(C, r);
  // The cell holding the row's last column adds no edge to its right.
  const int W = o.weights.redEvenLen + o.weights.blackEvenLen;
  // In row 0 of an image 5 wide the last column, 4, is red: red has len 3 but only 2 edges, while
  // black has len 2 and keeps both.
  const bool lastIsMine = ((r + W - 1) & 1) == C;
  // An edge out of the image would have no flow difference, but its weight would still enlarge the
  // diagonal and hold the increment of the last column near zero.
  const int edges = lastIsMine ? len - 1 : len;
  const float halfAlpha = o.smoothnessWeight / 2;
  const float eps2 = o.penaltyEpsilon * o.penaltyEpsilon;
  const float* u = o.flowU.plane(C).ptr<float>(R);
  const float* v = o.flowV.plane(C).ptr<float>(R);
  const float* uRt = o.flowU.plane(O).ptr<float>(R) + s;
  const float* vRt = o.flowV.plane(O).ptr<float>(R) + s;
  // The cell below has the same column and so the same index in the other plane, without a shift.
  // In the image's last row this reads the border row, which repeats the cell's own value and
  // makes the difference zero.
  const float* uDn = o.flowU.plane(O).ptr<float>(R + 1);
  const float* vDn = o.flowV.plane(O).ptr<float>(R + 1);
  const float* ub = o.baseU.plane(C).ptr<float>(R);
  const float* vb = o.baseV.plane(C).ptr<float>(R);
  const float* ubRt = o.baseU.plane(O).ptr<float>(R) + s;
  const float* vbRt = o.baseV.plane(O).ptr<float>(R) + s;
  float* w = o.weights.plane(C).ptr<float>(R);
  // A cell and its right neighbour lie in the same plane row of different planes, so image rows
  // can run in parallel and a group of four edges never updates a cell twice.
  const SystemRows own{o.A11.plane(C).ptr<float>(R), o.A22.plane(C).ptr<float>(R), o.b1.plane(C).ptr<float>(R),
                       o.b2.plane(C).ptr<float>(R)};
  const SystemRows right{o.A11.plane(O).ptr<float>(R) + s, o.A22.plane(O).ptr<float>(R) + s,
                         o.b1.plane(O).ptr<float>(R) + s, o.b2.plane(O).ptr<float>(R) + s};
  int k = 1;
  {
    const v_float32x4 va = splat(halfAlpha), ve2 = splat(eps2);
    // At least five cells left: the row's last cell stays with the scalar code.
    for (; k + 4 <= len; k += 4) {
      const v_float32x4 up = load(u + k), vp = load(v + k);
      const v_float32x4 ux = load(uRt + k) - up, vx = load(vRt + k) - vp;
      const v_float32x4 uy = load(uDn + k) - up, vy = load(vDn + k) - vp;
      const v_float32x4 wv = va / cv::v_sqrt(ux * ux + vx * vx + uy * uy + vy * vy + ve2);
      cv::v_store(w + k, wv);
      // The weight comes from the current flow but the right-hand side from the base flow, since
      // the unknown is the increment to the base.
      addEdges(own, right, k, wv, wv * (load(ubRt + k) - load(ub + k)), wv * (load(vbRt + k) - load(vb + k)));
    }
  }
  for (; k <= len; ++k) {
    const float ux = uRt[k] - u[k], vx = vRt[k] - v[k];
    const float uy = uDn[k] - u[k], vy = vDn[k] - v[k];
    const float wv = halfAlpha / std::sqrt(ux * ux + vx * vx + uy * uy + vy * vy + eps2);
    // Stored for the last column too, although it has no right edge: the vertical pass needs the
    // weight for the edge below.
    w[k] = wv;
    if (k <= edges) addEdge(own, right, k, wv, wv * (ubRt[k] - ub[k]), wv * (vbRt[k] - vb[k]));
  }
}

// Row r writes its own colour in plane row R and the other colour in R + 1, so two rows of the
// same colour never write the same cell. Running both colours at once would break this: red row r
// and black row r + 1 both add to black cells of R + 1.
void VariationalRefinementImpl::ComputeSmoothnessTermVertPass_ParBody::row(int r) const {
  VariationalRefinementImpl& o = owner;
  const int C = colour, O = 1 - colour, R = r + 1;
  const int len = o.weights.length(C, r);
  const float* w = o.weights.plane(C).ptr<float>(R);
  const float* ub = o.baseU.plane(C).ptr<float>(R);
  const float* vb = o.baseV.plane(C).ptr<float>(R);
  const float* ubDn = o.baseU.plane(O).ptr<float>(R + 1);
  const float* vbDn = o.baseV.plane(O).ptr<float>(R + 1);
  const SystemRows own{o.A11.plane(C).ptr<float>(R), o.A22.plane(C).ptr<float>(R), o.b1.plane(C).ptr<float>(R),
                       o.b2.plane(C).ptr<float>(R)};
  const SystemRows below{o.A11.plane(O).ptr<float>(R + 1), o.A22.plane(O).ptr<float>(R + 1),
                         o.b1.plane(O).ptr<float>(R + 1), o.b2.plane(O).ptr<float>(R + 1)};
  int k = 1;
  for (; k + 3 <= len; k += 4) {
    const v_float32x4 wv = load(w + k);
    addEdges(own, below, k, wv, wv * (load(ubDn + k) - load(ub + k)), wv * (load(vbDn + k) - load(vb + k)));
  }
  for (; k <= len; ++k) addEdge(own, below, k, w[k], w[k] * (ubDn[k] - ub[k]), w[k] * (vbDn[k] - vb[k]));
}

// Updates one colour from the other. The direct neighbours of a cell all have the opposite colour,
// so a sweep reads no neighbour that it also writes, and the result does not depend on the number
// or order of the stripes.
void VariationalRefinementImpl::RedBlackSOR_ParBody::row(int r) const {
  VariationalRefinementImpl& o = owner;
  const int C = colour, O = 1 - colour, R = r + 1;
  const int s = neighbourShift(C, r);
  const int len = o.weights.length(C, r);
  const float omega = o.relaxation;
  const float* w = o.weights.plane(C).ptr<float>(R);
  // The weight of an edge is kept by its left or upper cell, so the left and upper edges take
  // theirs from the neighbours, the right and lower ones from the cell itself.
  const float* wL = o.weights.plane(O).ptr<float>(R) + s - 1;
  const float* wUp = o.weights.plane(O).ptr<float>(R - 1);
  float* du = o.incU.plane(C).ptr<float>(R);
  float* dv = o.incV.plane(C).ptr<float>(R);
  const float* duRt = o.incU.plane(O).ptr<float>(R) + s;
  const float* dvRt = o.incV.plane(O).ptr<float>(R) + s;
  const float* duL = duRt - 1;
  const float* dvL = dvRt - 1;
  const float* duUp = o.incU.plane(O).ptr<float>(R - 1);
  const float* dvUp = o.incV.plane(O).ptr<float>(R - 1);
  // Increments in the border cells stay at the zero set by calcUV, as sweeps write inner cells
  // only. The terms of missing right and lower edges therefore vanish even though the cell's own
  // weight is not zero.
  const float* duDn = o.incU.plane(O).ptr<float>(R + 1);
  const float* dvDn = o.incV.plane(O).ptr<float>(R + 1);
  const float* a11 = o.A11.plane(C).ptr<float>(R);
  const float* a12 = o.A12.plane(C).ptr<float>(R);
  const float* a22 = o.A22.plane(C).ptr<float>(R);
  const float* pb1 = o.b1.plane(C).ptr<float>(R);
  const float* pb2 = o.b2.plane(C).ptr<float>(R);
  int k = 1;
  {
    const v_float32x4 vo = splat(omega);
    for (; k + 3 <= len; k += 4) {
      const v_float32x4 wp = load(w + k), wl = load(wL + k), wu = load(wUp + k);
      const v_float32x4 su = wl * load(duL + k) + wp * load(duRt + k) + wu * load(duUp + k) +
                             wp * load(duDn + k);
      const v_float32x4 sv = wl * load(dvL + k) + wp * load(dvRt + k) + wu * load(dvUp + k) +
                             wp * load(dvDn + k);
      const v_float32x4 A12v = load(a12 + k);
      v_float32x4 duv = load(du + k), dvv = load(dv + k);
      // The step overshoots the solved value by the relaxation: from 1 towards 2 with factor 1.6
      // it lands on 2.6. The line for dvv uses the duv just updated, so the order of the two
      // matters.
      duv = duv + vo * ((su + load(pb1 + k) - A12v * dvv) / load(a11 + k) - duv);
      dvv = dvv + vo * ((sv + load(pb2 + k) - A12v * duv) / load(a22 + k) - dvv);
      cv::v_store(du + k, duv);
      cv::v_store(dv + k, dvv);
    }
  }
  for (; k <= len; ++k) {
    const float su = wL[k] * duL[k] + w[k] * duRt[k] + wUp[k] * duUp[k] + w[k] * duDn[k];
    const float sv = wL[k] * dvL[k] + w[k] * dvRt[k] + wUp[k] * dvUp[k] + w[k] * dvDn[k];
    du[k] += omega * ((su + pb1[k] - a12[k] * dv[k]) / a11[k] - du[k]);
    dv[k] += omega * ((sv + pb2[k] - a12[k] * du[k]) / a22[k] - dv[k]);
  }
}

void VariationalRefinementImpl::calc(cv::InputArray I0, cv::InputArray I1,
                                     cv::InputOutputArray flow) {
  static const char* fn = "ulv::flow::VariationalRefinementImpl::calc";
  ULV_FLOW_ASSERT(!I0.empty() && I0.channels() == 1, fn);
  ULV_FLOW_ASSERT(!I1.empty() && I1.channels() == 1, fn);
  ULV_FLOW_ASSERT(I0.sameSize(I1), fn);
  ULV_FLOW_ASSERT((I0.depth() == CV_8U && I1.depth() == CV_8U) ||
                      (I0.depth() == CV_32F && I1.depth() == CV_32F),
                  fn);
  ULV_FLOW_ASSERT(!flow.empty() && flow.depth() == CV_32F && flow.channels() == 2, fn);
  ULV_FLOW_ASSERT(I0.sameSize(flow), fn);
  cv::Mat planes[2];
  cv::split(flow.getMat(), planes);
  calcUV(I0, I1, planes[0], planes[1]);
  cv::merge(planes, 2, flow);
}

void VariationalRefinementImpl::releaseBuffers() {
  for (cv::Mat* m : {&Ix, &Iy, &Iz, &Ixx, &Ixy, &Iyy, &Ixz, &Iyz, &mapX, &mapY}) m->release();
  for (RedBlackPlanes* p : {&Ix_rb, &Iy_rb, &Iz_rb, &Ixx_rb, &Ixy_rb, &Iyy_rb, &Ixz_rb, &Iyz_rb,
                            &A11, &A12, &A22, &b1, &b2, &weights, &flowU, &flowV, &incU, &incV,
                            &baseU, &baseV})
    p->release();
}

void VariationalRefinementImpl::calcUV(cv::InputArray I0, cv::InputArray I1,
                                       cv::InputOutputArray flow_u,
                                       cv::InputOutputArray flow_v) {
  static const char* fn = "ulv::flow::VariationalRefinementImpl::calcUV";
  ULV_FLOW_ASSERT(!I0.empty() && I0.channels() == 1, fn);
  ULV_FLOW_ASSERT(!I1.empty() && I1.channels() == 1, fn);
  ULV_FLOW_ASSERT(I0.sameSize(I1), fn);
  ULV_FLOW_ASSERT((I0.depth() == CV_8U && I1.depth() == CV_8U) ||
                      (I0.depth() == CV_32F && I1.depth() == CV_32F),
                  fn);
  ULV_FLOW_ASSERT(!flow_u.empty() && flow_u.depth() == CV_32F && flow_u.channels() == 1, fn);
  ULV_FLOW_ASSERT(!flow_v.empty() && flow_v.depth() == CV_32F && flow_v.channels() == 1, fn);
  ULV_FLOW_ASSERT(I0.sameSize(flow_u), fn);
  ULV_FLOW_ASSERT(flow_u.sameSize(flow_v), fn);
  // The setters store anything: a weight or relaxation the solver cannot
  // converge with, or a flow that is not a number, is refused here.
  ULV_FLOW_ASSERT(validRefinementWeights(smoothnessWeight, brightnessWeight, gradientWeight), fn);
  ULV_FLOW_ASSERT(relaxation > 0.0f && relaxation < 2.0f, fn);
  ULV_FLOW_ASSERT(cv::checkRange(flow_u) && cv::checkRange(flow_v), fn);

  stripes = std::max(1, cv::getNumThreads());
  const cv::Mat first = I0.getMat(), second = I1.getMat();
  // These headers refer to the caller's data. The copies at the end have the same size and type,
  // so they write in place and allocate nothing.
  cv::Mat u = flow_u.getMat(), v = flow_v.getMat();
  // The inputs are still checked, but the flow stays untouched and no buffer is sized. Zero inner
  // iterations instead run the other passes with a zero increment and hand the incoming values
  // back.
  if (outerIterations <= 0) return;
  const int H = first.rows;

  prepareDerivatives(first, second, u, v);
  splitRedBlack(u, baseU);
  splitRedBlack(v, baseV);
  for (int c : {kRed, kBlack}) {
    baseU.plane(c).copyTo(flowU.plane(c));
    baseV.plane(c).copyTo(flowV.plane(c));
    incU.plane(c).setTo(0);
    incV.plane(c).setTo(0);
  }

  for (int outer = 0; outer < outerIterations; ++outer) {
    // Both colours of the data term must finish before an edge is added: this pass overwrites the
    // system, while a horizontal edge also adds to a cell of the other colour. The vertical pass
    // in turn needs the weights that the horizontal one stores.
    runPass<ComputeDataTerm_ParBody>(H, kRed);
    runPass<ComputeDataTerm_ParBody>(H, kBlack);
    runPass<ComputeSmoothnessTermHorPass_ParBody>(H, kRed);
    runPass<ComputeSmoothnessTermHorPass_ParBody>(H, kBlack);
    // The last row has no edge below it, hence H - 1; for a one-row image runPass gets zero rows
    // and returns.
    runPass<ComputeSmoothnessTermVertPass_ParBody>(H - 1, kRed);
    runPass<ComputeSmoothnessTermVertPass_ParBody>(H - 1, kBlack);
    // The increment is not reset between outer iterations, so the sweeps continue from the
    // previous solution.
    for (int inner = 0; inner < innerIterations; ++inner) {
      runPass<RedBlackSOR_ParBody>(H, kRed);
      runPass<RedBlackSOR_ParBody>(H, kBlack);
    }
    for (int c : {kRed, kBlack}) {
      // The increment is the total change so far, so it is added to the base and not to the
      // previous flow. The sum leaves old values in the border cells, which the next smoothness
      // pass reads, hence the refresh below.
      cv::add(baseU.plane(c), incU.plane(c), flowU.plane(c));
      cv::add(baseV.plane(c), incV.plane(c), flowV.plane(c));
    }
    refreshBorders(flowU);
    refreshBorders(flowV);
  }
  // The maps are free again: the result goes through them, so that weights
  // large enough to overflow the system leave the caller's flow as it was.
  mergeRedBlack(flowU, mapX);
  mergeRedBlack(flowV, mapY);
  ULV_FLOW_ASSERT(cv::checkRange(mapX) && cv::checkRange(mapY), fn);
  mapX.copyTo(u);
  mapY.copyTo(v);
}

void VariationalRefinementImpl::prepareDerivatives(const cv::Mat& I0, const cv::Mat& I1,
                                                   const cv::Mat& Uin, const cv::Mat& Vin) {
  const cv::Size size = I0.size();
  for (RedBlackPlanes* p : {&A11, &A12, &A22, &b1, &b2, &weights, &flowU, &flowV, &incU, &incV,
                            &baseU, &baseV})
    p->create(size);
  weights.red.setTo(0);
  weights.black.setTo(0);
  for (cv::Mat* m : {&Ix, &Iy, &Iz, &Ixx, &Ixy, &Iyy, &Ixz, &Iyz, &mapX, &mapY})
    m->create(size, CV_32F);

  cv::Mat I1f, I1w, Ia;
  I1.convertTo(I1f, CV_32F);
  cv::parallel_for_(cv::Range(0, size.height), [&](const cv::Range& range) {
    for (int r = range.start; r < range.end; ++r) {
      const float* pu = Uin.ptr<float>(r);
      const float* pv = Vin.ptr<float>(r);
      float* mx = mapX.ptr<float>(r);
      float* my = mapY.ptr<float>(r);
      for (int c = 0; c < size.width; ++c) {
        // The maps hold absolute positions: with a horizontal flow of 1.5, column 10 samples
        // column 11.5 of the second image.
        mx[c] = static_cast<float>(c) + pu[c];
        my[c] = static_cast<float>(r) + pv[c];
      }
    }
  });
  // The warp happens once per call; outer iterations reweight the same derivatives without warping
  // again. Positions outside the image take the nearest edge pixels.
  cv::remap(I1f, I1w, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);

  const Op gradX = &VariationalRefinementImpl::opGradX;
  const Op gradY = &VariationalRefinementImpl::opGradY;
  cv::parallel_for_(cv::Range(0, 2),
                    ParallelOp_ParBody(*this,
                                       {&VariationalRefinementImpl::opAverage,
                                        &VariationalRefinementImpl::opSubtract},
                                       {&I0, &I1w}, {&I1w, &I0}, {&Ia, &Iz}));
  cv::parallel_for_(cv::Range(0, 4), ParallelOp_ParBody(*this, {gradX, gradY, gradX, gradY},
                                                        {&Ia, &Ia, &Iz, &Iz}, {&Ia, &Ia, &Iz, &Iz},
                                                        {&Ix, &Iy, &Ixz, &Iyz}));
  cv::parallel_for_(cv::Range(0, 3), ParallelOp_ParBody(*this, {gradX, gradY, gradY},
                                                        {&Ix, &Ix, &Iy}, {&Ix, &Ix, &Iy},
                                                        {&Ixx, &Ixy, &Iyy}));
}

}  // namespace ulv::flow
