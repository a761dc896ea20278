// Square band matrix with an in-place LU decomposition without pivoting.
#pragma once

#include <vector>

namespace cvn {

class BandMatrix {
 public:
  BandMatrix(int n, int upper, int lower);
  int Dim() const { return static_cast<int>(upper_.empty() ? 0 : upper_[0].size()); }
  double& operator()(int i, int j);
  double operator()(int i, int j) const;
  // The reciprocal of row i's diagonal saved by the decomposition.
  double& SavedDiagonal(int i) { return lower_[0][i]; }
  double SavedDiagonal(int i) const { return lower_[0][i]; }

  void LuDecompose();
  std::vector<double> LowerSolve(const std::vector<double>& b) const;
  std::vector<double> UpperSolve(const std::vector<double>& b) const;
  std::vector<double> LuSolve(const std::vector<double>& b, bool decomposed = false);

 private:
  int Upper() const { return static_cast<int>(upper_.size()) - 1; }
  int Lower() const { return static_cast<int>(lower_.size()) - 1; }

  std::vector<std::vector<double>> upper_;  // diagonal, then super-diagonals
  std::vector<std::vector<double>> lower_;  // saved reciprocals, then sub-diagonals
};

}  // namespace cvn
