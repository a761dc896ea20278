// Digital Butterworth designs (bilinear transform, pre-warped cut-off), in
// closed form. Frequencies are fractions of the Nyquist frequency.
#pragma once

#include <complex>
#include <vector>

namespace cvn {

using ComplexList = std::vector<std::complex<double>>;

// Coefficients of x¹ … xⁿ of Π (1 + p_k·x).
ComplexList BinomialMultiply(const ComplexList& p);
// Coefficients of x¹ … x²ⁿ of Π (1 + b_k·x + c_k·x²).
ComplexList TrinomialMultiply(const ComplexList& b, const ComplexList& c);

std::vector<double> ButterworthDenominatorLowPass(int n, double fcf);
std::vector<double> ButterworthDenominatorHighPass(int n, double fcf);
std::vector<double> ButterworthDenominatorBandPass(int n, double f1f, double f2f);
std::vector<double> ButterworthDenominatorBandStop(int n, double f1f, double f2f);
std::vector<int> ButterworthNumeratorLowPass(int n);
std::vector<int> ButterworthNumeratorHighPass(int n);
std::vector<int> ButterworthNumeratorBandPass(int n);
std::vector<double> ButterworthNumeratorBandStop(int n, double f1f, double f2f);
double ButterworthScaleLowPass(int n, double fcf);
double ButterworthScaleHighPass(int n, double fcf);
double ButterworthScaleBandPass(int n, double f1f, double f2f);
double ButterworthScaleBandStop(int n, double f1f, double f2f);

enum ButterworthPass { kButterworthLowPass = 0, kButterworthHighPass = 1 };

// Order n (≥ 1) low-pass (0) or high-pass (1) with a0 = 1 and unit pass-band
// gain; 0, or −1 with a and b empty for another pass type or when the
// coefficients cannot be allocated.
int ButterworthFilterDesign(int n, double sampleRate, double cutoff, std::vector<double>& a, std::vector<double>& b,
                            int passType);

}  // namespace cvn
