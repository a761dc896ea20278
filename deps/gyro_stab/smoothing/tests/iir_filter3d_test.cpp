/*
 * Checks the three-axis recursive filter against a directly written difference equation, then its
 * warm-up count, priming and empty coefficient sets. Filter writes an output on every call tested
 * here; its return value only tells whether the warm-up is over.
 */
#include "smoothing/iir_filter3d.h"

#include <gtest/gtest.h>

namespace cvn {
namespace {

Eigen::VectorXd Vec(std::initializer_list<double> v) {
  Eigen::VectorXd out(static_cast<Eigen::Index>(v.size()));
  Eigen::Index i = 0;
  for (double x : v) out[i++] = x;
  return out;
}

TEST(IirFilter3dTest, DifferenceEquationAndWarmUp) {
  IirFilter3d f;
  // The leading 1 of the denominator is left out, so a[0] multiplies the previous output.
  const Eigen::VectorXd a = Vec({-1.5610, 0.6414}), b = Vec({0.0201, 0.0402, 0.0201});
  f.SetCoefficients(a, b);
  std::vector<Eigen::Vector3d> x, y;
  for (int i = 0; i < 10; ++i) {
    x.emplace_back(i, -i * 0.5, 1.0);
    Eigen::Vector3d out;
    EXPECT_EQ(f.Filter(x.back(), out), i + 1 >= 7) << "call " << i + 1;
    Eigen::Vector3d ref = Eigen::Vector3d::Zero();
    for (int k = 0; k < 3 && k <= i; ++k) ref += b[k] * x[i - k];
    // The bound k < i keeps the index i − 1 − k from going below zero on early calls.
    for (int k = 0; k < 2 && k < i; ++k) ref -= a[k] * y[i - 1 - k];
    y.push_back(ref);
    // isApprox is relative and too strict near zero, so an absolute bound is accepted too.
    EXPECT_TRUE(out.isApprox(ref, 1e-12) || (out - ref).norm() < 1e-12) << i;
  }
}

TEST(IirFilter3dTest, MovingMeanAndPriming) {
  IirFilter3d mean;
  mean.SetCoefficients(Eigen::VectorXd(), Vec({0.5, 0.5}));
  Eigen::Vector3d y;
  mean.Filter(Eigen::Vector3d(2, 4, 6), y);
  // Missing history counts as zero: (2 + 0)/2 = 1.
  EXPECT_EQ(y, Eigen::Vector3d(1, 2, 3));
  mean.Filter(Eigen::Vector3d(4, 4, 4), y);
  EXPECT_EQ(y, Eigen::Vector3d(3, 4, 5));

  IirFilter3d pass;
  pass.SetCoefficients(Eigen::VectorXd(), Vec({1}));
  EXPECT_FALSE(pass.Filter(Eigen::Vector3d(1, 2, 3), y));
  EXPECT_FALSE(pass.Filter(Eigen::Vector3d(1, 2, 3), y));
  EXPECT_TRUE(pass.Filter(Eigen::Vector3d(1, 2, 3), y));
  EXPECT_EQ(y, Eigen::Vector3d(1, 2, 3));

  // Unit gain at zero frequency: a primed filter passes a constant at once.
  IirFilter3d lp;
  // The gain at zero frequency is 0.6/(1 − 0.5 + 0.1) = 1.
  lp.SetCoefficients(Vec({-0.5, 0.1}), Vec({0.3, 0.2, 0.1}));
  const Eigen::Vector3d c(0.3, -2, 7);
  lp.Prime(c, c);
  lp.Filter(c, y);
  EXPECT_LT((y - c).norm(), 1e-12);

  // Feedback alone (no feed-forward) still counts its warm-up.
  IirFilter3d feedback;
  feedback.SetCoefficients(Vec({0.5}), Eigen::VectorXd());
  EXPECT_FALSE(feedback.Filter(c, y));
  EXPECT_FALSE(feedback.Filter(c, y));
  EXPECT_TRUE(feedback.Filter(c, y));
  EXPECT_EQ(y, Eigen::Vector3d::Zero());

  IirFilter3d unset;
  EXPECT_FALSE(unset.Filter(c, y));
  EXPECT_EQ(y, Eigen::Vector3d::Zero());
}

}  // namespace
}  // namespace cvn
