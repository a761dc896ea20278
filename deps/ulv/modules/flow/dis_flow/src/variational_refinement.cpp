#include "dis_flow/variational_refinement.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "dis_flow/flow_errors.h"

namespace ulv::flow {
namespace {

// A plane with a one-cell frame of zeros: neighbours outside the image read 0.
struct FramedPlane {
  cv::Mat data;
  void create(int rows, int cols) {
    data.create(rows + 2, cols + 2, CV_32F);
    data.setTo(0);
  }
  float* row(int r) { return data.ptr<float>(r + 1) + 1; }
  void release() { data.release(); }
};

template <typename Body>
void forRows(int rows, const Body& body) {
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
    for (int r = range.start; r < range.end; ++r) body(r);
  });
}

}  // namespace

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
  void prepareDerivatives(const cv::Mat& I0, const cv::Mat& I1, const cv::Mat& u,
                          const cv::Mat& v);
  void dataAndSmoothnessTerms();
  void sorHalfSweep(int colour);

  int outerIterations = 5;
  int innerIterations = 5;
  float relaxation = 1.6f;
  float smoothnessWeight = 20.0f;
  float brightnessWeight = 5.0f;
  float gradientWeight = 10.0f;
  const float normRegulariser = 0.1f;
  const float penaltyEpsilon = 0.001f;

  cv::Mat Ix, Iy, Iz, Ixx, Ixy, Iyy, Ixz, Iyz;
  cv::Mat A11, A12, A22, b1, b2;  // A11 and A22 hold their reciprocals
  cv::Mat mapX, mapY;
  cv::Mat baseU, baseV, flowU, flowV;
  FramedPlane weights, incU, incV;
};

std::shared_ptr<VariationalRefinement> VariationalRefinement::create() {
  return std::make_shared<VariationalRefinementImpl>();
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
  for (cv::Mat* m : {&Ix, &Iy, &Iz, &Ixx, &Ixy, &Iyy, &Ixz, &Iyz, &A11, &A12, &A22, &b1, &b2,
                     &mapX, &mapY, &baseU, &baseV, &flowU, &flowV})
    m->release();
  weights.release();
  incU.release();
  incV.release();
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

  const cv::Mat first = I0.getMat(), second = I1.getMat();
  cv::Mat u = flow_u.getMat(), v = flow_v.getMat();
  if (outerIterations <= 0) return;

  prepareDerivatives(first, second, u, v);
  u.copyTo(baseU);
  v.copyTo(baseV);
  baseU.copyTo(flowU);
  baseV.copyTo(flowV);
  const int rows = first.rows, cols = first.cols;
  incU.create(rows, cols);
  incV.create(rows, cols);
  weights.create(rows, cols);

  for (int outer = 0; outer < outerIterations; ++outer) {
    dataAndSmoothnessTerms();
    for (int inner = 0; inner < innerIterations; ++inner) {
      sorHalfSweep(0);
      sorHalfSweep(1);
    }
    forRows(rows, [&](int r) {
      const float* bu = baseU.ptr<float>(r);
      const float* bv = baseV.ptr<float>(r);
      const float* du = incU.row(r);
      const float* dv = incV.row(r);
      float* fu = flowU.ptr<float>(r);
      float* fv = flowV.ptr<float>(r);
      for (int c = 0; c < cols; ++c) {
        fu[c] = bu[c] + du[c];
        fv[c] = bv[c] + dv[c];
      }
    });
  }
  flowU.copyTo(u);
  flowV.copyTo(v);
}

void VariationalRefinementImpl::prepareDerivatives(const cv::Mat& I0, const cv::Mat& I1,
                                                   const cv::Mat& u, const cv::Mat& v) {
  const int rows = I0.rows, cols = I0.cols;
  mapX.create(rows, cols, CV_32F);
  mapY.create(rows, cols, CV_32F);
  forRows(rows, [&](int r) {
    const float* pu = u.ptr<float>(r);
    const float* pv = v.ptr<float>(r);
    float* mx = mapX.ptr<float>(r);
    float* my = mapY.ptr<float>(r);
    for (int c = 0; c < cols; ++c) {
      mx[c] = static_cast<float>(c) + pu[c];
      my[c] = static_cast<float>(r) + pv[c];
    }
  });
  cv::Mat I1f, I1w, Ia;
  I1.convertTo(I1f, CV_32F);
  cv::remap(I1f, I1w, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  cv::Mat I0f;
  I0.convertTo(I0f, CV_32F);
  cv::addWeighted(I0f, 0.5, I1w, 0.5, 0.0, Ia, CV_32F);
  cv::subtract(I1w, I0f, Iz, cv::noArray(), CV_32F);
  auto gradX = [](const cv::Mat& src, cv::Mat& dst) {
    cv::Sobel(src, dst, CV_32F, 1, 0, 1, 1, 0, cv::BORDER_REPLICATE);
  };
  auto gradY = [](const cv::Mat& src, cv::Mat& dst) {
    cv::Sobel(src, dst, CV_32F, 0, 1, 1, 1, 0, cv::BORDER_REPLICATE);
  };
  gradX(Ia, Ix);
  gradY(Ia, Iy);
  gradX(Iz, Ixz);
  gradY(Iz, Iyz);
  gradX(Ix, Ixx);
  gradY(Ix, Ixy);
  gradY(Iy, Iyy);
  for (cv::Mat* m : {&A11, &A12, &A22, &b1, &b2}) m->create(rows, cols, CV_32F);
}

// The data term overwrites the per-pixel 2x2 system, the smoothness term adds the
// edges to the right and below each pixel (weights from the current estimate).
void VariationalRefinementImpl::dataAndSmoothnessTerms() {
  const int rows = Ix.rows, cols = Ix.cols;
  const float zeta2 = normRegulariser * normRegulariser;
  const float eps2 = penaltyEpsilon * penaltyEpsilon;
  const float halfDelta = brightnessWeight * 0.5f;
  const float halfGamma = gradientWeight * 0.5f;
  const float halfAlpha = smoothnessWeight * 0.5f;

  forRows(rows, [&](int r) {
    const float* pu = flowU.ptr<float>(r);
    const float* pv = flowV.ptr<float>(r);
    const float* pud = flowU.ptr<float>(std::min(r + 1, rows - 1));
    const float* pvd = flowV.ptr<float>(std::min(r + 1, rows - 1));
    float* w = weights.row(r);
    for (int c = 0; c < cols; ++c) {
      const int rt = std::min(c + 1, cols - 1);
      const float ux = pu[rt] - pu[c], vx = pv[rt] - pv[c];
      const float uy = pud[c] - pu[c], vy = pvd[c] - pv[c];
      w[c] = halfAlpha / std::sqrt(ux * ux + vx * vx + uy * uy + vy * vy + eps2);
    }
  });

  forRows(rows, [&](int r) {
    const float *ix = Ix.ptr<float>(r), *iy = Iy.ptr<float>(r), *iz = Iz.ptr<float>(r);
    const float *ixx = Ixx.ptr<float>(r), *ixy = Ixy.ptr<float>(r), *iyy = Iyy.ptr<float>(r);
    const float *ixz = Ixz.ptr<float>(r), *iyz = Iyz.ptr<float>(r);
    const float* du = incU.row(r);
    const float* dv = incV.row(r);
    const float* w = weights.row(r);
    const float* wUp = weights.row(r - 1);
    const float* bu = baseU.ptr<float>(r);
    const float* bv = baseV.ptr<float>(r);
    const float* buUp = baseU.ptr<float>(std::max(r - 1, 0));
    const float* bvUp = baseV.ptr<float>(std::max(r - 1, 0));
    const float* buDn = baseU.ptr<float>(std::min(r + 1, rows - 1));
    const float* bvDn = baseV.ptr<float>(std::min(r + 1, rows - 1));
    float *a11 = A11.ptr<float>(r), *a12 = A12.ptr<float>(r), *a22 = A22.ptr<float>(r);
    float *pb1 = b1.ptr<float>(r), *pb2 = b2.ptr<float>(r);
    const bool hasDown = r < rows - 1, hasUp = r > 0;
    for (int c = 0; c < cols; ++c) {
      const float invN = 1.0f / (ix[c] * ix[c] + iy[c] * iy[c] + zeta2);
      const float R = iz[c] + ix[c] * du[c] + iy[c] * dv[c];
      const float Wb = halfDelta / std::sqrt(R * R * invN + eps2) * invN;
      float A11v = Wb * ix[c] * ix[c] + zeta2;
      float A12v = Wb * ix[c] * iy[c];
      float A22v = Wb * iy[c] * iy[c] + zeta2;
      float b1v = -Wb * iz[c] * ix[c];
      float b2v = -Wb * iz[c] * iy[c];

      const float invNx = 1.0f / (ixx[c] * ixx[c] + ixy[c] * ixy[c] + zeta2);
      const float invNy = 1.0f / (iyy[c] * iyy[c] + ixy[c] * ixy[c] + zeta2);
      const float Rx = ixz[c] + ixx[c] * du[c] + ixy[c] * dv[c];
      const float Ry = iyz[c] + ixy[c] * du[c] + iyy[c] * dv[c];
      const float Wg = halfGamma / std::sqrt(Rx * Rx * invNx + Ry * Ry * invNy + eps2);
      const float gx = Wg * invNx, gy = Wg * invNy;
      A11v += gx * ixx[c] * ixx[c] + gy * ixy[c] * ixy[c];
      A12v += gx * ixx[c] * ixy[c] + gy * ixy[c] * iyy[c];
      A22v += gx * ixy[c] * ixy[c] + gy * iyy[c] * iyy[c];
      b1v -= gx * ixx[c] * ixz[c] + gy * ixy[c] * iyz[c];
      b2v -= gx * ixy[c] * ixz[c] + gy * iyy[c] * iyz[c];

      if (c < cols - 1) {
        A11v += w[c];
        A22v += w[c];
        b1v += w[c] * (bu[c + 1] - bu[c]);
        b2v += w[c] * (bv[c + 1] - bv[c]);
      }
      if (c > 0) {
        A11v += w[c - 1];
        A22v += w[c - 1];
        b1v -= w[c - 1] * (bu[c] - bu[c - 1]);
        b2v -= w[c - 1] * (bv[c] - bv[c - 1]);
      }
      if (hasDown) {
        A11v += w[c];
        A22v += w[c];
        b1v += w[c] * (buDn[c] - bu[c]);
        b2v += w[c] * (bvDn[c] - bv[c]);
      }
      if (hasUp) {
        A11v += wUp[c];
        A22v += wUp[c];
        b1v -= wUp[c] * (bu[c] - buUp[c]);
        b2v -= wUp[c] * (bv[c] - bvUp[c]);
      }
      a11[c] = 1.0f / A11v;
      a12[c] = A12v;
      a22[c] = 1.0f / A22v;
      pb1[c] = b1v;
      pb2[c] = b2v;
    }
  });
}

// One colour of the red-black SOR: red cells have an even row + column sum.
void VariationalRefinementImpl::sorHalfSweep(int colour) {
  const int rows = Ix.rows, cols = Ix.cols;
  const float omega = relaxation;
  forRows(rows, [&](int r) {
    const float* w = weights.row(r);
    const float* wUp = weights.row(r - 1);
    float* du = incU.row(r);
    float* dv = incV.row(r);
    const float* duUp = incU.row(r - 1);
    const float* dvUp = incV.row(r - 1);
    const float* duDn = incU.row(r + 1);
    const float* dvDn = incV.row(r + 1);
    const float *invA11 = A11.ptr<float>(r), *a12 = A12.ptr<float>(r);
    const float *invA22 = A22.ptr<float>(r);
    const float *pb1 = b1.ptr<float>(r), *pb2 = b2.ptr<float>(r);
    for (int c = (r + colour) & 1; c < cols; c += 2) {
      // w[c] weighs the edges to the right and below; outside cells of du are 0.
      const float su = w[c - 1] * du[c - 1] + w[c] * (du[c + 1] + duDn[c]) + wUp[c] * duUp[c];
      const float sv = w[c - 1] * dv[c - 1] + w[c] * (dv[c + 1] + dvDn[c]) + wUp[c] * dvUp[c];
      du[c] += omega * ((su + pb1[c] - a12[c] * dv[c]) * invA11[c] - du[c]);
      dv[c] += omega * ((sv + pb2[c] - a12[c] * du[c]) * invA22[c] - dv[c]);
    }
  });
}

}  // namespace ulv::flow
