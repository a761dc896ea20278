// Recursive filtering of whole signals: one causal pass, and the forward and
// backward pass without phase delay (odd reflection at both ends, passes
// started from the steady state of the first sample).
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <vector>

namespace cvn {

// y_i = Σ b_k·x_{i−k} − Σ_{k≥1} a_k·y_{i−k} from the state zi (transposed
// direct form II). a and b are normalised by a0 and padded to one length in
// place. 0, or −1 for an empty a, −2 when every entry of a is zero, −3 when
// a0 is zero. The vector form leaves the final state in zi (n − 1 entries).
int CausalFilter(std::vector<double>& b, std::vector<double>& a, const std::vector<double>& x, std::vector<double>& y,
                 std::vector<double>& zi);
// Three channels alike; zi holds one column per state entry.
int CausalFilter(std::vector<double>& b, std::vector<double>& a, const Eigen::Matrix3Xd& x, Eigen::Matrix3Xd& y,
                 const Eigen::Matrix3Xd& zi);

// 0; −1 when the signal holds no more than 3·(max(len a, len b) − 1) samples
// or the coefficient lists are shorter than 2 or longer than 64; −2 / −3
// when the forward /
// backward pass rejects a. y is untouched on failure and may be x itself.
int ZeroPhaseFilter(std::vector<double> b, std::vector<double> a, const std::vector<double>& x,
                    std::vector<double>& y);
int ZeroPhaseFilter(std::vector<double> b, std::vector<double> a, const Eigen::Matrix3Xd& x, Eigen::Matrix3Xd& y);

void AppendIndexRange(std::vector<int32_t>& list, int32_t start, int32_t end, int32_t step = 1);
void AppendIndexRepeat(std::vector<int32_t>& list, int32_t value, int32_t count);
void AppendValues(std::vector<double>& list, const std::vector<double>& values);
// Samples hi, hi − 1, … lo.
std::vector<double> ReversedSlice(const std::vector<double>& x, int64_t hi, int64_t lo);
Eigen::Matrix3Xd ReversedSlice(const Eigen::Matrix3Xd& x, int64_t hi, int64_t lo);
// −1 for an empty list.
int32_t MaxElement(const std::vector<int32_t>& list);

}  // namespace cvn
