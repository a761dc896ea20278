/*
 * Builds an integral image and a squared integral image together in one pass over the source. The
 * matrix overload fills in default depths, shapes the outputs and hands raw pointers with byte
 * steps to the pointer overload. That one picks a typed instance of integralRows by the exact
 * triple of source, sum and squared-sum depths, and raises an error for a triple it does not list.
 * Outputs are one row and one column larger than the source.
 */
#include "DynamicStitcher/myIntegral.h"

#include <cstdint>

namespace cvn {
namespace {

// Integer sums accumulate in unsigned arithmetic so that large windows wrap
// as 32-bit values instead of overflowing a signed type.
template <typename T>
struct Acc {
  using type = T;
};
template <>
struct Acc<int32_t> {
  using type = uint32_t;
};

template <typename S, typename D, typename Q>
void integralRows(const S* src, size_t srcstep, D* sum, size_t sumstep, Q* sqsum, size_t sqstep,
                  int width, int height, int cn) {
  using DA = typename Acc<D>::type;
  using QA = typename Acc<Q>::type;
  // Steps arrive in bytes, but the pointers below are typed, so they are turned into element
  // counts first.
  srcstep /= sizeof(S);
  sumstep /= sizeof(D);
  sqstep /= sizeof(Q);
  const int rowLength = (width + 1) * cn;
  for (int x = 0; x < rowLength; ++x) {
    sum[x] = 0;
    sqsum[x] = 0;
  }
  for (int y = 0; y < height; ++y) {
    const S* s = src + y * srcstep;
    const D* above = sum + y * sumstep;
    D* out = sum + (y + 1) * sumstep;
    const Q* sqAbove = sqsum + y * sqstep;
    Q* sqOut = sqsum + (y + 1) * sqstep;
    for (int k = 0; k < cn; ++k) {
      out[k] = 0;
      sqOut[k] = 0;
    }
    // Channels are walked one at a time, so the running row sums restart at zero for each. A value
    // is the one above plus the row so far: rows (1 2) and (3 4) give (0 1 3) and (0 4 10).
    for (int k = 0; k < cn; ++k) {
      DA run = 0;
      QA sqRun = 0;
      for (int x = 0; x < width; ++x) {
        const int i = x * cn + k;
        const DA v = static_cast<DA>(s[i]);
        // Converting before the multiplication squares in the accumulator type, so a float source
        // with a double output keeps double precision.
        const QA q = static_cast<QA>(s[i]);
        run += v;
        sqRun += q * q;
        // Writing cn elements further on puts source pixel x into output column x + 1, behind the
        // zero column.
        out[i + cn] = static_cast<D>(static_cast<DA>(above[i + cn]) + run);
        sqOut[i + cn] = static_cast<Q>(static_cast<QA>(sqAbove[i + cn]) + sqRun);
      }
    }
  }
}

template <typename S, typename D, typename Q>
void run(const uchar* src, size_t srcstep, uchar* sum, size_t sumstep, uchar* sqsum,
         size_t sqstep, int width, int height, int cn) {
  integralRows(reinterpret_cast<const S*>(src), srcstep, reinterpret_cast<D*>(sum), sumstep,
               reinterpret_cast<Q*>(sqsum), sqstep, width, height, cn);
}

}  // namespace

void myIntegral(int depth, int sdepth, int sqdepth, const uchar* src, size_t srcstep, uchar* sum,
                size_t sumstep, uchar* sqsum, size_t sqsumstep, int width, int height, int cn) {
#define SALVORA_INTEGRAL(D, SD, QD, S, T, Q)                                          \
  if (depth == D && sdepth == SD && sqdepth == QD) {                                  \
    run<S, T, Q>(src, srcstep, sum, sumstep, sqsum, sqsumstep, width, height, cn);   \
    return;                                                                            \
  }
  // The first three arguments must name the same depths as the last three types, because run
  // reinterprets the byte pointers on that basis alone.
  SALVORA_INTEGRAL(CV_8U, CV_32S, CV_32S, uchar, int32_t, int32_t)
  SALVORA_INTEGRAL(CV_8U, CV_32S, CV_32F, uchar, int32_t, float)
  SALVORA_INTEGRAL(CV_8U, CV_32S, CV_64F, uchar, int32_t, double)
  SALVORA_INTEGRAL(CV_8U, CV_32F, CV_32F, uchar, float, float)
  SALVORA_INTEGRAL(CV_8U, CV_32F, CV_64F, uchar, float, double)
  SALVORA_INTEGRAL(CV_8U, CV_64F, CV_64F, uchar, double, double)
  SALVORA_INTEGRAL(CV_16S, CV_64F, CV_64F, int16_t, double, double)
  SALVORA_INTEGRAL(CV_16U, CV_64F, CV_64F, uint16_t, double, double)
  SALVORA_INTEGRAL(CV_32F, CV_32F, CV_32F, float, float, float)
  SALVORA_INTEGRAL(CV_32F, CV_32F, CV_64F, float, float, double)
  SALVORA_INTEGRAL(CV_32F, CV_64F, CV_64F, float, double, double)
  SALVORA_INTEGRAL(CV_64F, CV_64F, CV_64F, double, double, double)
#undef SALVORA_INTEGRAL
  cv::error(cv::Error::StsUnsupportedFormat, "", "cvn::myIntegral", __FILE__, __LINE__);
}

void myIntegral(cv::InputArray _src, cv::OutputArray _sum, cv::OutputArray _sqsum, int sdepth,
                int sqdepth) {
  const cv::Mat src = _src.getMat();
  const int depth = src.depth();
  const int cn = src.channels();
  if (sdepth <= 0) sdepth = depth == CV_8U ? CV_32S : CV_64F;
  // This default is only listed with 8-bit sources and CV_32S sums, so other combinations need an
  // explicit sqdepth.
  if (sqdepth <= 0) sqdepth = CV_32S;
  const cv::Size size(src.cols + 1, src.rows + 1);
  const int sumType = CV_MAKETYPE(sdepth, cn);
  const int sqType = CV_MAKETYPE(sqdepth, cn);
  // An output that already fits keeps its memory, which lets a caller reuse it between searches.
  if (_sum.empty() || _sum.size() != size || _sum.type() != sumType) _sum.create(size, sumType);
  if (_sqsum.empty() || _sqsum.size() != size || _sqsum.type() != sqType)
    _sqsum.create(size, sqType);
  cv::Mat sum = _sum.getMat();
  cv::Mat sqsum = _sqsum.getMat();
  myIntegral(depth, sdepth, sqdepth, src.ptr(), src.step, sum.ptr(), sum.step, sqsum.ptr(),
             sqsum.step, src.cols, src.rows, cn);
}

}  // namespace cvn
