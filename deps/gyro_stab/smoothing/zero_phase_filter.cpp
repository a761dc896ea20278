/*
 * Runs a recursive filter over a signal of one or three channels, either once forwards or forwards
 * and backwards so that the phase shifts cancel. The zero-phase path extends the signal at both
 * ends, solves for the filter's steady state, filters, reverses, filters again and cuts the
 * padding off while restoring the order. Both paths end in CausalFilter, which checks and
 * normalises the coefficients before RunChannel does the recursion. Overloads for vectors and
 * three-row matrices let one template serve both signal forms.
 */
#include "smoothing/zero_phase_filter.h"

#include <Eigen/LU>

#include <algorithm>

namespace cvn {
namespace {

// The checks come before any change, so rejected lists stay as they were. Example: b = {2}, a =
// {2, 1} become b = {1, 0}, a = {1, 0.5}.
int PrepareCoefficients(std::vector<double>& b, std::vector<double>& a) {
  if (a.empty()) return -1;
  if (std::all_of(a.begin(), a.end(), [](double v) { return v == 0.0; })) return -2;
  if (a[0] == 0.0) return -3;
  if (a[0] != 1.0) {
    // Copied because the first division overwrites a[0] with 1, which would leave the later
    // entries undivided.
    const double a0 = a[0];
    for (double& v : a) v /= a0;
    for (double& v : b) v /= a0;
  }
  const size_t n = std::max(a.size(), b.size());
  a.resize(n, 0.0);
  b.resize(n, 0.0);
  return 0;
}

// One channel: x and y are strided views of length count.
template <typename In, typename Out>
void RunChannel(const std::vector<double>& b, const std::vector<double>& a, In x, Out y, int64_t count,
                std::vector<double>& z) {
  // z needs n entries although the filter has n − 1 states: the last one is never written and must
  // be 0, so that the update of the highest state can read z[k] without a special case.
  const size_t n = a.size();
  for (int64_t i = 0; i < count; ++i) {
    const double xi = x(i);
    const double yi = b[0] * xi + z[0];
    // Ascending order matters: z[k] must still hold the previous sample's value when z[k − 1] is
    // computed. With b = {0.5, 0.5}, a = {1, 0} and inputs 1, 1, the outputs are 0.5 and then 0.5
    // + 0.5 = 1.
    for (size_t k = 1; k < n; ++k) z[k - 1] = b[k] * xi - a[k] * yi + z[k];
    y(i) = yi;
  }
}

// The steady state of the filter for a unit input, from the system of the
// first column (1 + a1, a2, …), unit diagonal and −1 above it.
Eigen::VectorXd SteadyState(const std::vector<double>& b, const std::vector<double>& a) {
  // With a0 = 1, a state that repeats under unit input satisfies z[k−1] = b[k] − a[k]·(b[0] +
  // z[0]) + z[k]. Collecting the unknowns gives the matrix and right-hand side below; for n = 3
  // the rows are (1 + a1, −1) and (a2, 1). The caller must supply lists of equal length, at least
  // 2.
  const int32_t n = static_cast<int32_t>(a.size());
  std::vector<int32_t> rows, cols;
  std::vector<double> vals;
  AppendIndexRange(rows, 0, n - 2);
  AppendIndexRepeat(cols, 0, n - 1);
  vals.push_back(1.0 + a[1]);
  for (int32_t k = 2; k < n; ++k) vals.push_back(a[k]);
  if (n > 2) {
    // The three lists run in parallel, so the index ranges and the values must be appended in the
    // same order: diagonal first, then the entries above it. For n = 4 these are (1,1), (2,2) and
    // (0,1), (1,2). With n = 2 the matrix is the single entry 1 + a1.
    AppendIndexRange(rows, 1, n - 2);
    AppendIndexRange(rows, 0, n - 3);
    AppendIndexRange(cols, 1, n - 2);
    AppendIndexRange(cols, 1, n - 2);
    AppendValues(vals, std::vector<double>(n - 2, 1.0));
    AppendValues(vals, std::vector<double>(n - 2, -1.0));
  }
  Eigen::MatrixXd m = Eigen::MatrixXd::Zero(MaxElement(rows) + 1, MaxElement(cols) + 1);
  for (size_t i = 0; i < rows.size(); ++i) m(rows[i], cols[i]) = vals[i];
  Eigen::VectorXd rhs(n - 1);
  for (int32_t k = 1; k < n; ++k) rhs[k - 1] = b[k] - b[0] * a[k];
  return m.partialPivLu().solve(rhs);
}

}  // namespace

int CausalFilter(std::vector<double>& b, std::vector<double>& a, const std::vector<double>& x, std::vector<double>& y,
                 std::vector<double>& zi) {
  if (const int code = PrepareCoefficients(b, a)) return code;
  const size_t n = a.size();
  // A short or empty zi is filled up with zeros, and the spare last slot that RunChannel reads is
  // cleared even if the caller supplied a value there.
  zi.resize(n, 0.0);
  std::fill(zi.begin() + static_cast<long>(std::min(zi.size(), n - 1)), zi.end(), 0.0);
  y.resize(x.size());
  RunChannel(
      b, a, [&](int64_t i) { return x[i]; }, [&](int64_t i) -> double& { return y[i]; },
      static_cast<int64_t>(x.size()), zi);
  // Dropping the spare slot leaves just the real state, which can be passed back in to continue
  // with the next block of the signal.
  zi.resize(n - 1);
  return 0;
}

int CausalFilter(std::vector<double>& b, std::vector<double>& a, const Eigen::Matrix3Xd& x, Eigen::Matrix3Xd& y,
                 const Eigen::Matrix3Xd& zi) {
  if (const int code = PrepareCoefficients(b, a)) return code;
  const size_t n = a.size();
  const Eigen::Matrix3Xd input = x;  // y may be x
  y.resize(3, input.cols());
  for (int r = 0; r < 3; ++r) {
    std::vector<double> z(n, 0.0);
    // Each row gets its own state. Missing columns of zi count as zero and surplus ones are
    // ignored; unlike in the vector form, the final state is not handed back.
    for (size_t k = 0; k + 1 < n && static_cast<Eigen::Index>(k) < zi.cols(); ++k) z[k] = zi(r, k);
    RunChannel(
        b, a, [&](int64_t i) { return input(r, i); }, [&](int64_t i) -> double& { return y(r, i); }, input.cols(), z);
  }
  return 0;
}

void AppendIndexRange(std::vector<int32_t>& list, int32_t start, int32_t end, int32_t step) {
  // The 64-bit counter lets the loop end even when end is the largest int32_t. The step must be
  // positive.
  for (int64_t v = start; v <= end; v += step) list.push_back(static_cast<int32_t>(v));
}

void AppendIndexRepeat(std::vector<int32_t>& list, int32_t value, int32_t count) {
  for (int32_t i = 0; i < count; ++i) list.push_back(value);
}

void AppendValues(std::vector<double>& list, const std::vector<double>& values) {
  list.insert(list.end(), values.begin(), values.end());
}

// hi and lo are both inclusive and must lie inside x; hi below lo gives an empty result.
std::vector<double> ReversedSlice(const std::vector<double>& x, int64_t hi, int64_t lo) {
  std::vector<double> out;
  for (int64_t i = hi; i >= lo; --i) out.push_back(x[i]);
  return out;
}

Eigen::Matrix3Xd ReversedSlice(const Eigen::Matrix3Xd& x, int64_t hi, int64_t lo) {
  Eigen::Matrix3Xd out(3, std::max<int64_t>(hi - lo + 1, 0));
  for (int64_t i = hi; i >= lo; --i) out.col(hi - i) = x.col(i);
  return out;
}

int32_t MaxElement(const std::vector<int32_t>& list) {
  return list.empty() ? -1 : *std::max_element(list.begin(), list.end());
}

namespace {

// Shared by both signal forms: Signal is std::vector<double> or Matrix3Xd.
int64_t Samples(const std::vector<double>& x) { return static_cast<int64_t>(x.size()); }
int64_t Samples(const Eigen::Matrix3Xd& x) { return x.cols(); }

// Reflects through the end points, so value and slope carry on across the seam: {1, 2, 4} with m =
// 2 becomes {−2, 0, 1, 2, 4, 6, 7}. Needs m < n, which ZeroPhase ensures by its length check.
std::vector<double> Extend(const std::vector<double>& x, int64_t m) {
  const int64_t n = Samples(x);
  std::vector<double> s;
  s.reserve(n + 2 * m);
  for (int64_t k = m; k >= 1; --k) s.push_back(2 * x[0] - x[k]);
  s.insert(s.end(), x.begin(), x.end());
  for (int64_t k = n - 2; k >= n - m - 1; --k) s.push_back(2 * x[n - 1] - x[k]);
  return s;
}

Eigen::Matrix3Xd Extend(const Eigen::Matrix3Xd& x, int64_t m) {
  const int64_t n = Samples(x);
  Eigen::Matrix3Xd s(3, n + 2 * m);
  for (int64_t k = m; k >= 1; --k) s.col(m - k) = 2 * x.col(0) - x.col(k);
  s.middleCols(m, n) = x;
  for (int64_t k = n - 2, j = m + n; k >= n - m - 1; --k, ++j) s.col(j) = 2 * x.col(n - 1) - x.col(k);
  return s;
}

// The filter is linear, so the steady state for a constant input s[0] is the unit-input state
// times s[0].
std::vector<double> StartState(const Eigen::VectorXd& zi0, const std::vector<double>& s) {
  std::vector<double> z(zi0.size());
  for (Eigen::Index k = 0; k < zi0.size(); ++k) z[k] = zi0[k] * s[0];
  return z;
}

Eigen::Matrix3Xd StartState(const Eigen::VectorXd& zi0, const Eigen::Matrix3Xd& s) {
  Eigen::Matrix3Xd z(3, zi0.size());
  for (Eigen::Index k = 0; k < zi0.size(); ++k) z.col(k) = zi0[k] * s.col(0);
  return z;
}

void Reverse(std::vector<double>& s) { std::reverse(s.begin(), s.end()); }
// Reverses the order of the columns, that is time, while each channel stays in its row.
void Reverse(Eigen::Matrix3Xd& s) { s.rowwise().reverseInPlace(); }

// Coefficients and state are taken by value because CausalFilter modifies them; the final state is
// dropped here.
int Pass(std::vector<double> b, std::vector<double> a, const std::vector<double>& in, std::vector<double>& out,
         std::vector<double> zi) {
  return CausalFilter(b, a, in, out, zi);
}
int Pass(std::vector<double> b, std::vector<double> a, const Eigen::Matrix3Xd& in, Eigen::Matrix3Xd& out,
         const Eigen::Matrix3Xd& zi) {
  return CausalFilter(b, a, in, out, zi);
}

// The steady state is solved as a dense system of n − 1 rows: a filter of
// more coefficients than this is no design of this library and would ask
// for gigabytes.
constexpr size_t kMaxCoefficients = 64;

template <typename Signal>
int ZeroPhase(std::vector<double> b, std::vector<double> a, const Signal& x, Signal& y) {
  if (std::max(a.size(), b.size()) > kMaxCoefficients) return -1;
  const int64_t count = Samples(x);
  const int32_t n = static_cast<int32_t>(std::max(a.size(), b.size()));
  const int32_t m = 3 * (n - 1);
  if (n < 2 || count <= m) return -1;
  // Padding has to precede SteadyState, which indexes both lists up to n − 1.
  a.resize(n, 0.0);
  b.resize(n, 0.0);
  const Eigen::VectorXd zi0 = SteadyState(b, a);
  Signal s = Extend(x, m), t;
  if (Pass(b, a, s, t, StartState(zi0, s)) != 0) return -2;
  Reverse(t);
  if (Pass(b, a, t, s, StartState(zi0, t)) != 0) return -3;
  // s is in reversed time, so input sample 0 sits at count + m − 1 and the last one at m. With
  // count = 7 and m = 6 this reads 12 down to 6. Assigning y only here lets it be the same object
  // as x.
  y = ReversedSlice(s, count + m - 1, m);
  return 0;
}

}  // namespace

int ZeroPhaseFilter(std::vector<double> b, std::vector<double> a, const std::vector<double>& x,
                    std::vector<double>& y) {
  return ZeroPhase(std::move(b), std::move(a), x, y);
}

int ZeroPhaseFilter(std::vector<double> b, std::vector<double> a, const Eigen::Matrix3Xd& x, Eigen::Matrix3Xd& y) {
  return ZeroPhase(std::move(b), std::move(a), x, y);
}

}  // namespace cvn
