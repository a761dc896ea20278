// Digital Butterworth designs (bilinear transform, pre-warped cut-off), in
// closed form. Frequencies are fractions of the Nyquist frequency.
//
// Each product, denominator and numerator exists twice with the same rules:
// a plain array allocated with malloc (the caller frees it with free; null
// when the allocation fails), and a growable form, suffixed Vec, that
// raises std::bad_alloc instead. Plain complex arrays hold m values as 2m
// doubles, (real, imaginary) pairs.
#pragma once

#include <complex>
#include <deque>
#include <vector>

namespace cvn {

using ComplexList = std::vector<std::complex<double>>;

// Coefficients of x¹ … xⁿ of Π (1 + p_k·x): 2n doubles from n complex p.
double* BinomialMultiply(int n, const double* p);
ComplexList BinomialMultiplyVec(const ComplexList& p);
// Coefficients of x¹ … x²ⁿ of Π (1 + b_k·x + c_k·x²): 4n doubles.
double* TrinomialMultiply(int n, const double* b, const double* c);
ComplexList TrinomialMultiplyVec(const ComplexList& b, const ComplexList& c);

// n + 1 coefficients (2n + 1 for the band designs), the first 1.
double* ButterworthDenominatorLowPass(int n, double fcf);
double* ButterworthDenominatorHighPass(int n, double fcf);
double* ButterworthDenominatorBandPass(int n, double f1f, double f2f);
double* ButterworthDenominatorBandStop(int n, double f1f, double f2f);
std::vector<double> ButterworthDenominatorLowPassVec(int n, double fcf);
std::vector<double> ButterworthDenominatorHighPassVec(int n, double fcf);
std::vector<double> ButterworthDenominatorBandPassVec(int n, double f1f, double f2f);
std::vector<double> ButterworthDenominatorBandStopVec(int n, double f1f, double f2f);

// n + 1 coefficients (2n + 1 for the band designs); the integer forms none
// (null, empty) for an order above 33, whose binomials overflow them.
int* ButterworthNumeratorLowPass(int n);
int* ButterworthNumeratorHighPass(int n);
int* ButterworthNumeratorBandPass(int n);
double* ButterworthNumeratorBandStop(int n, double f1f, double f2f);
std::vector<int> ButterworthNumeratorLowPassVec(int n);
std::vector<int> ButterworthNumeratorHighPassVec(int n);
std::vector<int> ButterworthNumeratorBandPassVec(int n);
std::deque<double> ButterworthNumeratorBandStopVec(int n, double f1f, double f2f);

double ButterworthScaleLowPass(int n, double fcf);
double ButterworthScaleHighPass(int n, double fcf);
double ButterworthScaleBandPass(int n, double f1f, double f2f);
double ButterworthScaleBandStop(int n, double f1f, double f2f);

enum ButterworthPass { kButterworthLowPass = 0, kButterworthHighPass = 1 };

// Order n (1 to 33) low-pass (0) or high-pass (1) with a0 = 1 and unit
// pass-band gain: 0, or −1 with a and b empty for another order or pass
// type, a cutoff not strictly between 0 and half the sample rate, or when
// the coefficients cannot be allocated (said on the standard error stream).
int ButterworthFilterDesign(int n, double sampleRate, double cutoff, std::vector<double>& a, std::vector<double>& b,
                            int passType);
// The same design over the growable forms; it writes no messages.
int ButterworthFilterDesignVec(int n, double sampleRate, double cutoff, std::vector<double>& a,
                               std::vector<double>& b, int passType);

}  // namespace cvn
