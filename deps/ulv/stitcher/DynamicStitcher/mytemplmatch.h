// Template matching for the block matcher: the library's six methods, with a
// second run that matches many equal-size rectangles of one template image
// over one search image, reusing the Fourier plans, the tile layout and the
// search image's Fourier transforms and integral images. One matcher per thread.
#pragma once

#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/hal/hal.hpp>

namespace cvn {

class myMatchTemplate {
 public:
  myMatchTemplate() = default;
  virtual ~myMatchTemplate() = default;

  // One template; result is (img - templ + 1) scores, 32-bit float. The mask
  // is accepted and ignored.
  void run(cv::InputArray img, cv::InputArray templ, cv::OutputArray result, int method,
           cv::InputArray mask = cv::noArray());
  // templ(trects[i]) over img into results[i]; every rectangle has the size of
  // the first. Plans are made when setNeedPrepareDFT was set.
  void run(const cv::Mat& img, const cv::Mat& templ, std::vector<cv::Mat>& results,
           const std::vector<cv::Rect>& trects, int method);

  void setNeedPrepareDFT(int need) { m_needPrepareDFT = need; }
  void release();

  void crossCorr(const cv::Mat& img, const cv::Mat& templ, cv::Mat& corr, cv::Size corrsize,
                 int ctype, cv::Point anchor, double delta, int borderType);
  void prepareDFT2D(cv::Size imgSize, cv::Size templSize, int imgType, int templType,
                    int corrType);
  void dftSearchImg(const cv::Mat& img);
  void crossCorrWithSameSearchImg(const cv::Mat& templ, cv::Mat& corr);
  void common_matchTemplate(const cv::Mat& img, const cv::Mat& templ, cv::Mat& result, int method,
                            int cn);
  void common_matchTemplate_SameSearchImg(const cv::Mat& templ, cv::Mat& result, int method,
                                          int cn);

 private:
  std::shared_ptr<cv::hal::DFT2D> m_dftTemplPlan;
  std::shared_ptr<cv::hal::DFT2D> m_dftImgPlan;
  std::shared_ptr<cv::hal::DFT2D> m_idftPlan;
  cv::Mat m_dftTempl;
  cv::Mat m_dftImg;
  int m_tileCountX = 0, m_tileCountY = 0, m_tileCount = 0;
  cv::Size m_blocksz, m_dftsz, m_corrsz, m_templsz;
  int m_maxDepth = 0;
  int m_sdepth = 0;
  // Channel extraction and depth conversion of template planes, image
  // windows and result tiles.
  std::vector<uchar> m_buf;
  // Product spectrum of one tile and one rectangle, inverted in place.
  cv::Mat m_work;
  int m_needPrepareDFT = 0;
  cv::Mat m_sum;
  cv::Mat m_sqsum;
  cv::Size m_lastImgSize;
};

}  // namespace cvn
