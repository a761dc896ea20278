/*
 * Scores a template at each position of a search image by correlating through Fourier transforms
 * in tiles, then turning the raw correlation into the chosen method's score with integral images.
 * The single-result run does all of this afresh through crossCorr and common_matchTemplate. The
 * run over several template rectangles keeps plans, image spectra and integrals in members, so
 * only the template side is transformed again per rectangle. Its order is fixed: prepareDFT2D,
 * dftSearchImg, the integrals, then correlation and scoring for each rectangle. Scoring overwrites
 * the correlation in place.
 */
#include "DynamicStitcher/mytemplmatch.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <iostream>

#include <opencv2/imgproc.hpp>

#include "DynamicStitcher/myIntegral.h"

namespace cvn {
namespace {

void check(bool ok, const char* text, const char* func, int line) {
  if (!ok) cv::error(cv::Error::StsAssert, text, func, __FILE__, line);
}

// The condition's own source text becomes the message of the exception.
#define MT_CHECK(cond, func) check((cond), #cond, func, __LINE__)

void checkMethod(int method) {
  check(cv::TM_SQDIFF <= method && method <= cv::TM_CCOEFF_NORMED,
        "TM_SQDIFF <= method && method <= TM_CCOEFF_NORMED", "cvn::myMatchTemplate::run", __LINE__);
}

constexpr const char* kRun = "cvn::myMatchTemplate::run";
constexpr const char* kCrossCorr = "cvn::myMatchTemplate::crossCorr";
constexpr const char* kSame = "cvn::myMatchTemplate::crossCorrWithSameSearchImg";
constexpr const char* kPrepare = "cvn::myMatchTemplate::prepareDFT2D";
constexpr int kMinBlockSize = 256;
constexpr double kBlockScale = 4.5;

// blocksz is the part of the correlation one tile yields; dftsz is the transform that holds that
// part plus the template's overhang.
struct Layout {
  int maxDepth;
  cv::Size blocksz, dftsz;
};

int workingDepth(int depth, int tdepth, int cdepth) {
  // Float images are above CV_8S and so are transformed in double, while an 8-bit image with an
  // 8-bit template and a float result works in CV_32F.
  return depth > CV_8S ? CV_64F : std::max(std::max(CV_32F, tdepth), cdepth);
}

// Tile and DFT sizes for a correlation of corrsize from a template of templ.
Layout tileLayout(cv::Size corrsize, cv::Size templ, const char* func) {
  Layout l{};
  // The tile aims at 4.5 times the template, with a floor for small templates and the correlation
  // size as a cap. A template 100 wide and a correlation 1000 wide give 450; a template 20 wide
  // gives 237 instead of 90.
  l.blocksz.width = cvRound(templ.width * kBlockScale);
  l.blocksz.width = std::max(l.blocksz.width, kMinBlockSize - templ.width + 1);
  l.blocksz.width = std::min(l.blocksz.width, corrsize.width);
  l.blocksz.height = cvRound(templ.height * kBlockScale);
  l.blocksz.height = std::max(l.blocksz.height, kMinBlockSize - templ.height + 1);
  l.blocksz.height = std::min(l.blocksz.height, corrsize.height);
  // A tile of b results reads b + templ - 1 pixels, so the transform must be at least that long or
  // the circular correlation would wrap into the results.
  l.dftsz.width = std::max(cv::getOptimalDFTSize(l.blocksz.width + templ.width - 1), 2);
  l.dftsz.height = cv::getOptimalDFTSize(l.blocksz.height + templ.height - 1);
  if (l.dftsz.width <= 0 || l.dftsz.height <= 0)
    cv::error(cv::Error::StsOutOfRange, "the input arrays are too big", func, __FILE__, __LINE__);
  // Rounding up to a fast transform size leaves room, which goes back to the tile: 450 + 100 - 1 =
  // 549 becomes 576, so the tile grows to 576 - 100 + 1 = 477.
  l.blocksz.width = std::min(l.dftsz.width - templ.width + 1, corrsize.width);
  l.blocksz.height = std::min(l.dftsz.height - templ.height + 1, corrsize.height);
  return l;
}

// An in-place plan; flags are the hal's (CV_HAL_DFT_*).
std::shared_ptr<cv::hal::DFT2D> makePlan(cv::Size dftsz, int depth, int flags, int nonzeroRows) {
  // One real channel in and one out gives the packed spectrum, which has the size of the input and
  // so fits in place. nonzeroRows counts the leading rows that hold data in a forward transform,
  // or the rows wanted from an inverse one.
  return cv::hal::DFT2D::create(dftsz.width, dftsz.height, depth, 1, 1,
                                flags | CV_HAL_DFT_IS_INPLACE, nonzeroRows);
}

void applyPlan(cv::hal::DFT2D& plan, cv::Mat& m) { plan.apply(m.ptr(), m.step, m.ptr(), m.step); }

// Bytes of the work buffer: the largest of a converted template plane (a
// multi-channel template of another depth), a converted image window (a
// multi-channel image of another depth) and a converted result tile (a
// multi-channel image or result of another depth).
size_t workBufferBytes(cv::Size templ, int tdepth, int tcn, cv::Size block, int depth, int cn, int cdepth,
                       int ccn, int maxDepth) {
  // The largest need is enough, not the sum, because the users take turns and none keeps its plane
  // once the next one starts.
  size_t bytes = 0;
  if (tcn > 1 && tdepth != maxDepth) bytes = static_cast<size_t>(templ.area()) * CV_ELEM_SIZE1(tdepth);
  if (cn > 1 && depth != maxDepth) {
    const size_t window = static_cast<size_t>(block.width + templ.width - 1) * (block.height + templ.height - 1);
    bytes = std::max(bytes, window * CV_ELEM_SIZE1(depth));
  }
  if ((ccn > 1 || cn > 1) && cdepth != maxDepth) {
    bytes = std::max(bytes, static_cast<size_t>(block.area()) * CV_ELEM_SIZE1(cdepth));
  }
  return bytes;
}

// A one-channel matrix of `size` and `depth` over the work buffer (grown
// should a caller need more than was planned).
cv::Mat bufferPlane(std::vector<uchar>& buf, cv::Size size, int depth) {
  const size_t bytes = static_cast<size_t>(size.area()) * CV_ELEM_SIZE1(depth);
  // The returned matrix only borrows buf, so it is valid until the buffer grows, and the next call
  // hands out the same bytes.
  if (buf.size() < bytes) buf.resize(bytes);
  return cv::Mat(size, depth, buf.data());
}

// Channel k of src, converted to the depth of dst, into dst (same size); a
// plane of another depth is extracted into the work buffer first.
void placePlane(const cv::Mat& src, int k, cv::Mat& dst, std::vector<uchar>& buf) {
  // dst is usually a region of a larger transform matrix. It must already have the size of src,
  // since convertTo would otherwise allocate new memory and leave that region unfilled.
  if (src.channels() == 1) {
    src.convertTo(dst, dst.depth());
    return;
  }
  const int from_to[] = {k, 0};
  // mixChannels needs equal depths on both sides, so only a matching plane can be extracted
  // straight into dst.
  if (src.depth() == dst.depth()) {
    cv::mixChannels(&src, 1, &dst, 1, from_to, 1);
    return;
  }
  cv::Mat plane = bufferPlane(buf, src.size(), src.depth());
  cv::mixChannels(&src, 1, &plane, 1, from_to, 1);
  plane.convertTo(dst, dst.depth());
}

// Fourier transforms of the template, one DFT-sized slot per channel, in place.
void templateTransforms(const cv::Mat& templ, cv::Mat& dftTempl, cv::Size dftsz, cv::hal::DFT2D* plan,
                        std::vector<uchar>& buf) {
  const int tcn = templ.channels();
  for (int k = 0; k < tcn; ++k) {
    cv::Mat slot = dftTempl(cv::Rect(0, dftsz.height * k, dftsz.width, dftsz.height));
    // Cleared whole: a slot is reused for every rectangle of a search.
    slot = cv::Scalar::all(0);
    // The template sits in the top left corner and the zeros around it are the padding the
    // correlation needs.
    cv::Mat head = slot(cv::Rect(0, 0, templ.cols, templ.rows));
    placePlane(templ, k, head, buf);
    if (plan) {
      applyPlan(*plan, slot);
    } else {
      // Without a plan the general routine is used, told that only the first templ.rows rows hold
      // data.
      cv::dft(slot, slot, 0, templ.rows);
    }
  }
}

// The image region grown to its parent matrix, with the region's offset.
cv::Mat widenToParent(const cv::Mat& img, cv::Point& offset) {
  cv::Size whole;
  img.locateROI(whole, offset);
  cv::Mat w = img;
  // The copied header is grown, so the caller's region stays as it was. A region 100 wide at x =
  // 30 in a parent 200 wide grows by 30 on the left and 70 on the right.
  w.adjustROI(offset.y, whole.height - img.rows - offset.y, offset.x,
              whole.width - img.cols - offset.x);
  return w;
}

// Adds (k > 0) or writes (k == 0, with delta) one tile's correlation; a
// later channel of another depth is converted in the work buffer.
void accumulate(const cv::Mat& src, cv::Mat& dst, int k, double delta, std::vector<uchar>& buf) {
  // Channel 0 overwrites what dst held and brings in delta once; later channels add to it. Callers
  // must therefore start at channel 0.
  if (k == 0) {
    src.convertTo(dst, dst.depth(), 1.0, delta);
  } else if (src.depth() == dst.depth()) {
    cv::add(src, dst, dst);
  } else {
    cv::Mat converted = bufferPlane(buf, src.size(), dst.depth());
    src.convertTo(converted, dst.depth());
    cv::add(converted, dst, dst);
  }
}

// The sum of one window from its integral image's corners: 8-bit images have
// 32-bit integer integrals, whose window sums are exact modulo 2^32; float
// images have double integrals.
double windowSum(const uint32_t* top, const uint32_t* bottom, int a, int b) {
  // Wrapped corners cancel out: with both top corners 0, bottom[a] = 4294967290 and bottom[b]
  // wrapped to 5, the result is 11. This holds while the true sum is below 2^32; for squares of
  // 255 that is up to 66051 pixels per channel.
  return static_cast<uint32_t>(top[a] - top[b] - bottom[a] + bottom[b]);
}
double windowSum(const double* top, const double* bottom, int a, int b) {
  return top[a] - top[b] - bottom[a] + bottom[b];
}

// The integral depth of a search image of this depth.
int integralDepth(int depth) { return depth == CV_32F ? CV_64F : CV_32S; }

// Window statistics and scores of the non-CCORR methods over raw correlations.
template <typename Sum>
void scoreCorrelations(const cv::Mat& templ, cv::Mat& result, int method, int cn,
                       const cv::Mat& sum, const cv::Mat& sqsum) {
  // Plain cross-correlation is already its own score.
  if (method == cv::TM_CCORR) return;
  const int w = templ.cols, h = templ.rows;
  const double invArea = 1.0 / (static_cast<double>(w) * h);
  cv::Scalar templMean, templSdv;
  double templNorm = 0, templSum2 = 0;
  if (method == cv::TM_CCOEFF) {
    // Subtracting the mean from the template can be done after the correlation, so the mean is all
    // that TM_CCOEFF needs.
    templMean = cv::mean(templ);
  } else {
    cv::meanStdDev(templ, templMean, templSdv);
    templNorm = templSdv[0] * templSdv[0] + templSdv[1] * templSdv[1] +
                templSdv[2] * templSdv[2] + templSdv[3] * templSdv[3];
    // A flat template has no variance to normalise by, so all positions score 1.
    if (templNorm < DBL_EPSILON && method == cv::TM_CCOEFF_NORMED) {
      result = cv::Scalar::all(1);
      return;
    }
    // Variance plus squared mean is the mean square per pixel, summed over the channels.
    templSum2 = templNorm + templMean[0] * templMean[0] + templMean[1] * templMean[1] +
                templMean[2] * templMean[2] + templMean[3] * templMean[3];
    // The other methods compare unshifted values, so the mean drops out and the norm covers the
    // full energy.
    if (method != cv::TM_CCOEFF_NORMED) {
      templMean = cv::Scalar::all(0);
      templNorm = templSum2;
    }
    // Dividing by invArea multiplies by the area, turning means into totals. A 2x2 template 1 1 3
    // 3 has mean 2 and variance 1, so templSum2 is (1 + 4) * 4 = 20, and templNorm for
    // TM_CCOEFF_NORMED is 1 / 0.5 = 2.
    templSum2 /= invArea;
    templNorm = std::sqrt(templNorm) / std::sqrt(invArea);
  }
  const bool isNormed = method == cv::TM_CCORR_NORMED || method == cv::TM_SQDIFF_NORMED ||
                        method == cv::TM_CCOEFF_NORMED;
  const bool isCoeff = method == cv::TM_CCOEFF || method == cv::TM_CCOEFF_NORMED;
  const bool isSqdiff = method == cv::TM_SQDIFF || method == cv::TM_SQDIFF_NORMED;
  const bool needSq = isNormed || isSqdiff;
  // Steps are counted in elements of Sum, as the row pointers below are typed.
  const size_t sumstep = sum.step / sizeof(Sum);
  const size_t sqstep = sqsum.empty() ? 0 : sqsum.step / sizeof(Sum);
  for (int i = 0; i < result.rows; ++i) {
    float* r = result.ptr<float>(i);
    const Sum* s0 = sum.ptr<Sum>(i);
    // Integral rows i and i + h enclose image rows i to i + h - 1.
    const Sum* s1 = s0 + h * sumstep;
    const Sum* q0 = needSq ? sqsum.ptr<Sum>(i) : nullptr;
    const Sum* q1 = needSq ? q0 + h * sqstep : nullptr;
    for (int j = 0; j < result.cols; ++j) {
      double num = r[j], t;
      double wndMean2 = 0, wndSum2 = 0;
      // Left and right corners count elements, not pixels: j = 2, w = 3 and three channels give 6
      // and 15, and k then selects the channel.
      const int a = j * cn, b = (j + w) * cn;
      if (isCoeff) {
        for (int k = 0; k < cn; ++k) {
          const double S = windowSum(s0, s1, a + k, b + k);
          wndMean2 += S * S;
          // The raw correlation used the unshifted template, so the window sum times the template
          // mean is taken off here.
          num -= S * templMean[k];
        }
        wndMean2 *= invArea;
      }
      if (needSq) {
        for (int k = 0; k < cn; ++k)
          wndSum2 += windowSum(q0, q1, a + k, b + k);
        // This expands the sum of (I - T)^2 into window energy minus twice the correlation plus
        // template energy. Rounding in the transforms can push a perfect match slightly below
        // zero, hence the clamp.
        if (isSqdiff) num = std::max(wndSum2 - 2 * num + templSum2, 0.0);
      }
      if (isNormed) {
        const double diff2 = std::max(wndSum2 - wndMean2, 0.0);
        // A window with next to no energy or variance gets t = 0, which fails both comparisons
        // below and ends in the last branch instead of dividing by a tiny number.
        if (diff2 <= std::min(0.5, 10 * FLT_EPSILON * wndSum2)) {
          t = 0;
        } else {
          t = std::sqrt(diff2) * templNorm;
        }
        if (std::fabs(num) < t) {
          num /= t;
        } else if (std::fabs(num) < t * 1.125) {
          // A ratio slightly above 1 is taken as rounding and becomes 1 or -1. With t = 8, a num
          // of 8.5 gives 1, while 9 falls through to the no-match score.
          num = num > 0 ? 1 : -1;
        } else {
          // No match is 0 for the correlation scores but 1 for TM_SQDIFF_NORMED, where small
          // values are good.
          num = method != cv::TM_SQDIFF_NORMED ? 0 : 1;
        }
      }
      r[j] = static_cast<float>(num);
    }
  }
}

void scoreByIntegralDepth(const cv::Mat& templ, cv::Mat& result, int method, int cn, const cv::Mat& sum,
                          const cv::Mat& sqsum) {
  if (sum.depth() == CV_64F) {
    scoreCorrelations<double>(templ, result, method, cn, sum, sqsum);
  } else {
    // The CV_32S integrals are read as unsigned so that windowSum subtracts modulo 2^32.
    scoreCorrelations<uint32_t>(templ, result, method, cn, sum, sqsum);
  }
}

}  // namespace

void myMatchTemplate::release() {
  m_dftTemplPlan.reset();
  m_dftImgPlan.reset();
  m_idftPlan.reset();
  m_dftTempl.release();
  m_dftImg.release();
  // clear keeps the capacity, so shrink_to_fit is what asks for the memory back.
  m_buf.clear();
  m_buf.shrink_to_fit();
  m_work.release();
  m_sum.release();
  m_sqsum.release();
}

// Correlates tile by tile: an image window is transformed, multiplied by the conjugate template
// spectrum and transformed back, and the top left bsz values are the tile's results. Neighbouring
// windows overlap by the template size minus one, so results join without seams.
void myMatchTemplate::crossCorr(const cv::Mat& img, const cv::Mat& _templ, cv::Mat& corr,
                                cv::Size corrsize, int ctype, cv::Point anchor, double delta,
                                int borderType) {
  check(img.dims <= 2 && _templ.dims <= 2 && corr.dims <= 2, "img.dims <= 2 && templ.dims <= 2 && corr.dims <= 2",
        kCrossCorr, __LINE__);
  const int depth = img.depth(), cn = img.channels();
  cv::Mat templ = _templ;
  int tdepth = templ.depth();
  const int tcn = templ.channels();
  const int cdepth = CV_MAT_DEPTH(ctype), ccn = CV_MAT_CN(ctype);
  // A template may keep the image's depth or be float; otherwise it is converted. An 8-bit image
  // with a 16-bit template, for example, gets a CV_32F template.
  if (depth != tdepth && tdepth != std::max(CV_32F, depth)) {
    _templ.convertTo(templ, std::max(CV_32F, depth));
    tdepth = templ.depth();
  }
  MT_CHECK(depth == tdepth || tdepth == CV_32F, kCrossCorr);
  MT_CHECK(corrsize.height <= img.rows + templ.rows - 1 &&
               corrsize.width <= img.cols + templ.cols - 1,
           kCrossCorr);
  // delta is applied only in accumulate, which multi-channel results bypass.
  MT_CHECK(ccn == 1 || delta == 0, kCrossCorr);
  corr.create(corrsize, ctype);

  const int maxDepth = workingDepth(depth, tdepth, cdepth);
  const Layout l = tileLayout(corrsize, templ.size(), kCrossCorr);
  const cv::Size blocksz = l.blocksz, dftsz = l.dftsz;

  std::vector<uchar> buf(workBufferBytes(templ.size(), tdepth, tcn, blocksz, depth, cn, cdepth, ccn, maxDepth));
  cv::Mat dftTempl(dftsz.height * tcn, dftsz.width, maxDepth);
  cv::Mat dftImg(dftsz, maxDepth);
  // The temporary plan lives until this call returns, so passing its raw pointer is enough.
  templateTransforms(templ, dftTempl, dftsz, makePlan(dftsz, maxDepth, 0, templ.rows).get(), buf);

  // Rounding up keeps a narrower last tile: 1000 columns in tiles of 477 give three, the last 46
  // wide.
  const int tileCountX = (corr.cols + blocksz.width - 1) / blocksz.width;
  const int tileCountY = (corr.rows + blocksz.height - 1) / blocksz.height;
  const int tileCount = tileCountX * tileCountY;
  cv::Point roiofs(0, 0);
  cv::Mat img0 = img;
  // Unless the border is isolated, real pixels of the parent around the region are used before any
  // border is made up.
  if (!(borderType & cv::BORDER_ISOLATED)) img0 = widenToParent(img, roiofs);
  // The parent is already taken into account. Without this flag copyMakeBorder would look around
  // dst1, a region of dftImg, and take its neighbouring values for image pixels.
  borderType |= cv::BORDER_ISOLATED;
  auto forward = makePlan(dftsz, maxDepth, 0, blocksz.height + templ.rows - 1);
  auto inverse = makePlan(dftsz, maxDepth, CV_HAL_DFT_INVERSE | CV_HAL_DFT_SCALE, blocksz.height);

  for (int i = 0; i < tileCount; ++i) {
    const int x = (i % tileCountX) * blocksz.width, y = (i / tileCountX) * blocksz.height;
    const cv::Size bsz(std::min(blocksz.width, corr.cols - x), std::min(blocksz.height, corr.rows - y));
    const cv::Size dsz(bsz.width + templ.cols - 1, bsz.height + templ.rows - 1);
    // The window's origin may lie outside img0. It is clipped, and the clipped amount becomes the
    // offset in dftImg: an origin of -2 puts the first image column at column 2.
    const int x0 = x - anchor.x + roiofs.x, y0 = y - anchor.y + roiofs.y;
    const int x1 = std::max(0, x0), y1 = std::max(0, y0);
    const int x2 = std::min(img0.cols, x0 + dsz.width), y2 = std::min(img0.rows, y0 + dsz.height);
    const cv::Mat src0 = img0(cv::Range(y1, y2), cv::Range(x1, x2));
    cv::Mat dst = dftImg(cv::Rect(0, 0, dsz.width, dsz.height));
    cv::Mat dst1 = dftImg(cv::Rect(x1 - x0, y1 - y0, x2 - x1, y2 - y1));
    cv::Mat cdst = corr(cv::Rect(x, y, bsz.width, bsz.height));
    for (int k = 0; k < cn; ++k) {
      // The in-place inverse transform of the previous channel left its output here, so the matrix
      // is cleared for each channel.
      dftImg = cv::Scalar::all(0);
      placePlane(src0, k, dst1, buf);
      // A constant border needs no work, as the cleared matrix already supplies zeros. Other
      // borders are built in a separate matrix and copied back over the window.
      if (dst1.size() != dsz && (borderType & ~cv::BORDER_ISOLATED) != cv::BORDER_CONSTANT) {
        cv::Mat padded;
        cv::copyMakeBorder(dst1, padded, y1 - y0, dst.rows - dst1.rows - (y1 - y0), x1 - x0,
                           dst.cols - dst1.cols - (x1 - x0), borderType);
        padded.copyTo(dst);
      }
      // The plans were made for full-height tiles. A shorter tile in the last row goes through
      // cv::dft with its own row count.
      if (bsz.height == blocksz.height) {
        applyPlan(*forward, dftImg);
      } else {
        cv::dft(dftImg, dftImg, 0, dsz.height);
      }
      // A single-channel template has one spectrum, which all image channels share.
      const cv::Mat spectrum =
          dftTempl(cv::Rect(0, tcn > 1 ? k * dftsz.height : 0, dftsz.width, dftsz.height));
      // The final true conjugates the template spectrum, which makes this a correlation and not a
      // convolution.
      cv::mulSpectrums(dftImg, spectrum, dftImg, 0, true);
      if (bsz.height == blocksz.height) {
        applyPlan(*inverse, dftImg);
      } else {
        cv::dft(dftImg, dftImg, cv::DFT_INVERSE | cv::DFT_SCALE, bsz.height);
      }
      const cv::Mat tile = dftImg(cv::Rect(0, 0, bsz.width, bsz.height));
      // A multi-channel result keeps the channels apart; a single-channel one sums them in
      // accumulate.
      if (ccn > 1) {
        cv::Mat plane = tile;
        if (cdepth != maxDepth) {
          plane = bufferPlane(buf, tile.size(), cdepth);
          tile.convertTo(plane, cdepth);
        }
        const int from_to[] = {0, k};
        cv::mixChannels(&plane, 1, &cdst, 1, from_to, 1);
      } else {
        accumulate(tile, cdst, k, delta, buf);
      }
    }
  }
}

// Fixes the tile layout, buffers and plans for one combination of image size, template size and
// types. The later steps rely on these members, so it has to run before them.
void myMatchTemplate::prepareDFT2D(cv::Size imgSize, cv::Size templSize, int imgType,
                                   int templType, int corrType) {
  const int depth = CV_MAT_DEPTH(imgType), cn = CV_MAT_CN(imgType);
  const int tcn = CV_MAT_CN(templType);
  int tdepth = CV_MAT_DEPTH(templType);
  // Mirrors the conversion crossCorrWithSameSearchImg applies, so the buffer is sized for the
  // depth the template will really have.
  if (depth != tdepth && tdepth != std::max(CV_32F, depth)) tdepth = std::max(CV_32F, depth);
  m_maxDepth = workingDepth(depth, tdepth, CV_MAT_DEPTH(corrType));
  m_templsz = templSize;
  m_corrsz = cv::Size(imgSize.width - templSize.width + 1, imgSize.height - templSize.height + 1);
  const Layout l = tileLayout(m_corrsz, templSize, kPrepare);
  m_blocksz = l.blocksz;
  m_dftsz = l.dftsz;
  m_tileCountX = (m_corrsz.width + m_blocksz.width - 1) / m_blocksz.width;
  m_tileCountY = (m_corrsz.height + m_blocksz.height - 1) / m_blocksz.height;
  m_tileCount = m_tileCountX * m_tileCountY;
  m_dftTempl.create(m_dftsz.height * tcn, m_dftsz.width, m_maxDepth);
  // Holds one spectrum per tile and channel, stacked vertically in the order t * cn + k. With
  // three channels, tile 2, channel 1 is slot 7. Memory grows with the tile count in exchange for
  // transforming the image once per search.
  m_dftImg.create(m_dftsz.height * m_tileCount * cn, m_dftsz.width, m_maxDepth);
  m_work.create(m_dftsz, m_maxDepth);
  m_buf.resize(workBufferBytes(templSize, tdepth, tcn, m_blocksz, depth, cn, CV_MAT_DEPTH(corrType),
                               CV_MAT_CN(corrType), m_maxDepth));
  m_dftTemplPlan = makePlan(m_dftsz, m_maxDepth, 0, templSize.height);
  m_dftImgPlan = makePlan(m_dftsz, m_maxDepth, 0, m_blocksz.height + templSize.height - 1);
  m_idftPlan = makePlan(m_dftsz, m_maxDepth, CV_HAL_DFT_INVERSE | CV_HAL_DFT_SCALE, m_blocksz.height);
}

void myMatchTemplate::dftSearchImg(const cv::Mat& img) {
  // Remembered because the template's depth is later checked against it, when the image is no
  // longer at hand.
  m_sdepth = img.depth();
  const int cn = img.channels();
  cv::Point roiofs(0, 0);
  const cv::Mat img0 = widenToParent(img, roiofs);
  for (int t = 0; t < m_tileCount; ++t) {
    const int x = (t % m_tileCountX) * m_blocksz.width, y = (t / m_tileCountX) * m_blocksz.height;
    const cv::Size bsz(std::min(m_blocksz.width, m_corrsz.width - x),
                       std::min(m_blocksz.height, m_corrsz.height - y));
    // For an image of the prepared size the last window ends at m_corrsz + m_templsz - 1, the
    // image's own edge, so no border filling is needed.
    const cv::Size dsz(bsz.width + m_templsz.width - 1, bsz.height + m_templsz.height - 1);
    const int x0 = x + roiofs.x, y0 = y + roiofs.y;
    const int x1 = std::max(0, x0), y1 = std::max(0, y0);
    const int x2 = std::min(img0.cols, x0 + dsz.width), y2 = std::min(img0.rows, y0 + dsz.height);
    const cv::Mat src0 = img0(cv::Range(y1, y2), cv::Range(x1, x2));
    for (int k = 0; k < cn; ++k) {
      cv::Mat slot = m_dftImg(cv::Rect(0, m_dftsz.height * (t * cn + k), m_dftsz.width, m_dftsz.height));
      slot = cv::Scalar::all(0);
      cv::Mat dst1 = slot(cv::Rect(x1 - x0, y1 - y0, x2 - x1, y2 - y1));
      placePlane(src0, k, dst1, m_buf);
      // As in crossCorr, the plan expects the row count of a full tile.
      if (bsz.height == m_blocksz.height) {
        applyPlan(*m_dftImgPlan, slot);
      } else {
        cv::dft(slot, slot, 0, dsz.height);
      }
    }
  }
}

// Transforms only the template and combines it with the spectra stored by dftSearchImg, which must
// have run for the current image.
void myMatchTemplate::crossCorrWithSameSearchImg(const cv::Mat& _templ, cv::Mat& corr) {
  check(_templ.cols <= m_dftsz.width && _templ.rows <= m_dftsz.height,
        "templ.cols <= m_dftsz.width && templ.rows <= m_dftsz.height", kSame, __LINE__);
  cv::Mat templ = _templ;
  int tdepth = templ.depth();
  if (tdepth != m_sdepth && tdepth != std::max(CV_32F, m_sdepth)) {
    _templ.convertTo(templ, std::max(CV_32F, m_sdepth));
    tdepth = templ.depth();
  }
  MT_CHECK(m_sdepth == tdepth || tdepth == CV_32F, kSame);
  if (corr.empty()) corr.create(m_corrsz, CV_32F);
  MT_CHECK(corr.rows <= m_corrsz.height && corr.cols <= m_corrsz.width, kSame);
  templateTransforms(templ, m_dftTempl, m_dftsz, m_dftTemplPlan.get(), m_buf);
  // The slot index below uses the template's channel count, so it must equal the image's; run
  // ensures this by requiring equal types.
  const int cn = templ.channels(), tcn = cn;
  for (int t = 0; t < m_tileCount; ++t) {
    const int x = (t % m_tileCountX) * m_blocksz.width, y = (t / m_tileCountX) * m_blocksz.height;
    const cv::Size bsz(std::min(m_blocksz.width, corr.cols - x),
                       std::min(m_blocksz.height, corr.rows - y));
    // corr may be smaller than the prepared correlation, in which case tiles beyond its edge are
    // skipped.
    if (bsz.width <= 0 || bsz.height <= 0) continue;
    cv::Mat cdst = corr(cv::Rect(x, y, bsz.width, bsz.height));
    for (int k = 0; k < cn; ++k) {
      const cv::Mat image =
          m_dftImg(cv::Rect(0, m_dftsz.height * (t * cn + k), m_dftsz.width, m_dftsz.height));
      const cv::Mat spectrum =
          m_dftTempl(cv::Rect(0, tcn > 1 ? k * m_dftsz.height : 0, m_dftsz.width, m_dftsz.height));
      // The product goes to m_work, not in place as in crossCorr, so the image spectrum survives
      // for the next rectangle.
      cv::mulSpectrums(image, spectrum, m_work, 0, true);
      if (bsz.height == m_blocksz.height) {
        applyPlan(*m_idftPlan, m_work);
      } else {
        cv::dft(m_work, m_work, cv::DFT_INVERSE | cv::DFT_SCALE, bsz.height);
      }
      accumulate(m_work(cv::Rect(0, 0, bsz.width, bsz.height)), cdst, k, 0.0, m_buf);
    }
  }
}

void myMatchTemplate::common_matchTemplate(const cv::Mat& img, const cv::Mat& templ,
                                           cv::Mat& result, int method, int cn) {
  if (method == cv::TM_CCORR) return;
  cv::Mat sum, sqsum;
  const int sdepth = integralDepth(img.depth());
  // Both integrals get the same depth because scoreCorrelations reads them through one element
  // type.
  myIntegral(img, sum, sqsum, sdepth, sdepth);
  check(sqsum.data != nullptr, "sqsum.data != NULL", "cvn::myMatchTemplate::common_matchTemplate",
        __LINE__);
  check(sum.data != nullptr, "sum.data != NULL", "cvn::myMatchTemplate::common_matchTemplate",
        __LINE__);
  scoreByIntegralDepth(templ, result, method, cn, sum, sqsum);
}

// Expects the raw correlation in result and the integrals run has stored in m_sum and m_sqsum.
void myMatchTemplate::common_matchTemplate_SameSearchImg(const cv::Mat& templ, cv::Mat& result,
                                                         int method, int cn) {
  if (method == cv::TM_CCORR) return;
  const char* f = "cvn::myMatchTemplate::common_matchTemplate_SameSearchImg";
  check(m_sqsum.data != nullptr, "m_sqsum.data != NULL", f, __LINE__);
  check(m_sum.data != nullptr, "m_sum.data != NULL", f, __LINE__);
  scoreByIntegralDepth(templ, result, method, cn, m_sum, m_sqsum);
}

// Correlates into the result, then scores it in place. The last parameter is unnamed and has no
// effect.
void myMatchTemplate::run(cv::InputArray _img, cv::InputArray _templ, cv::OutputArray _result,
                          int method, cv::InputArray) {
  checkMethod(method);
  const int type = _img.type(), depth = CV_MAT_DEPTH(type), cn = CV_MAT_CN(type);
  MT_CHECK((depth == CV_8U || depth == CV_32F) && type == _templ.type() && _img.dims() <= 2, kRun);
  cv::Mat img = _img.getMat(), templ = _templ.getMat();
  // A template larger than the image trades places with it, provided it is at least as large both
  // ways. A 10x10 image with a template of 20 rows and 5 columns raises an error.
  if (img.rows < templ.rows || img.cols < templ.cols) {
    MT_CHECK(_img.size().height <= _templ.size().height &&
                 _img.size().width <= _templ.size().width,
             kRun);
    std::swap(img, templ);
  }
  const cv::Size corrSize(img.cols - templ.cols + 1, img.rows - templ.rows + 1);
  _result.create(corrSize, CV_32F);
  cv::Mat result = _result.getMat();
  // Equal sizes leave a single position, so a direct sum of products replaces the transforms.
  if (img.size() == templ.size()) {
    float s = 0;
    for (int y = 0; y < img.rows; ++y) {
      for (int x = 0; x < img.cols * cn; ++x) {
        const float a = depth == CV_8U ? img.ptr<uchar>(y)[x] : img.ptr<float>(y)[x];
        const float b = depth == CV_8U ? templ.ptr<uchar>(y)[x] : templ.ptr<float>(y)[x];
        s += a * b;
      }
    }
    result.at<float>(0, 0) = s;
  } else {
    // With a zero anchor and corrSize limited to full overlaps, windows stay inside the image and
    // the border type never comes into play.
    crossCorr(img, templ, result, result.size(), result.type(), cv::Point(0, 0), 0, 0);
  }
  common_matchTemplate(img, templ, result, method, cn);
}

void myMatchTemplate::run(const cv::Mat& img, const cv::Mat& templ, std::vector<cv::Mat>& results,
                          const std::vector<cv::Rect>& trects, int method) {
  checkMethod(method);
  const int type = img.type(), depth = CV_MAT_DEPTH(type), cn = CV_MAT_CN(type);
  MT_CHECK((depth == CV_8U || depth == CV_32F) && type == templ.type() && img.dims <= 2, kRun);
  MT_CHECK(trects.size() != 0 && trects.size() == results.size(), kRun);
  // Layout and result size are taken from the first rectangle alone, so the others are expected to
  // share its size.
  MT_CHECK(img.rows >= trects[0].height && img.cols >= trects[0].width, kRun);
  // While the flag stays 0, later calls reuse the layout and plans, so image size, rectangle size
  // and types must stay those it was prepared for.
  if (m_needPrepareDFT) {
    prepareDFT2D(img.size(), trects[0].size(), type, templ.type(), CV_32F);
    m_needPrepareDFT = 0;
  }
  dftSearchImg(img);
  const int sdepth = integralDepth(depth);
  // The integrals are reallocated only when size or depth changes; otherwise myIntegral finds
  // matching outputs and writes into the same memory.
  if (img.size() != m_lastImgSize || m_sum.empty() || m_sum.depth() != sdepth) {
    m_lastImgSize = img.size();
    m_sum.create(img.rows + 1, img.cols + 1, CV_MAKETYPE(sdepth, cn));
    m_sqsum.create(img.rows + 1, img.cols + 1, CV_MAKETYPE(sdepth, cn));
  }
  // For 8-bit images -1 resolves to CV_32S, the depth m_sqsum was created with, so both integrals
  // agree.
  myIntegral(img, m_sum, m_sqsum, sdepth, depth == CV_32F ? CV_64F : -1);
  const cv::Size resultSize(img.cols - trects[0].width + 1, img.rows - trects[0].height + 1);
  for (size_t i = 0; i < trects.size(); ++i) {
    if (results[i].empty() || results[i].size() != resultSize || results[i].type() != CV_32F) {
      results[i].create(resultSize, CV_32F);
      std::cout << "--------------------------- " << i << std::endl;
    }
    // This is a view into templ, not a copy, and a rectangle reaching outside templ makes OpenCV
    // throw.
    const cv::Mat t = templ(trects[i]);
    // The correlation must be complete over all tiles and channels before scoring, which replaces
    // it value by value.
    crossCorrWithSameSearchImg(t, results[i]);
    common_matchTemplate_SameSearchImg(t, results[i], method, cn);
  }
}

}  // namespace cvn
