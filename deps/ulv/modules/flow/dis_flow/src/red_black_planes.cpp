/*
 * Stores an image as two half-width planes, one for the cells whose row plus column is even (red)
 * and one for the others (black), so that the direct neighbours of a cell all lie in the other
 * plane. splitRedBlack sizes and fills the planes, mergeRedBlack writes them back to an image, and
 * refreshBorders renews the one-cell border of edge copies after inner cells have changed.
 */
#include "dis_flow/red_black_planes.h"

namespace ulv::flow {

namespace {

template <typename Body>
void forImageRows(int rows, const Body& body) {
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
    for (int r = range.start; r < range.end; ++r) body(r);
  });
}

// Plane rows 0 and H + 1 repeat the image's first and last rows: above a red
// cell lies a black one and the reverse.
void copyTopAndBottom(RedBlackPlanes& p) {
  const int H = p.rows();
  p.black.row(1).copyTo(p.red.row(0));
  p.red.row(1).copyTo(p.black.row(0));
  p.black.row(H).copyTo(p.red.row(H + 1));
  p.red.row(H).copyTo(p.black.row(H + 1));
}

}  // namespace

void RedBlackPlanes::create(cv::Size imageSize) {
  const int W = imageSize.width, H = imageSize.height;
  const int w = (W + 1) / 2;
  red.create(H + 2, w + 2, CV_32F);
  black.create(H + 2, w + 2, CV_32F);
  redEvenLen = blackOddLen = w;
  // With width 5, w is 3: red holds columns 0, 2 and 4 in even rows and 1 and 3 in odd rows, black
  // the reverse.
  redOddLen = blackEvenLen = (W % 2 == 0) ? w : w - 1;
}

void RedBlackPlanes::release() {
  red.release();
  black.release();
  redEvenLen = redOddLen = blackEvenLen = blackOddLen = 0;
}

void splitRedBlack(const cv::Mat& image, RedBlackPlanes& planes) {
  const int W = image.cols, H = image.rows;
  planes.create(image.size());
  const int w = (W + 1) / 2;
  forImageRows(H, [&](int r) {
    const float* s = image.ptr<float>(r);
    float* R = planes.red.ptr<float>(r + 1);
    float* B = planes.black.ptr<float>(r + 1);
    float* even = (r & 1) ? B : R;  // the colour of columns 0, 2, 4, ...
    float* odd = (r & 1) ? R : B;
    R[0] = B[0] = s[0];
    int c = 0, k = 1;
    for (; c < W - 1; c += 2, ++k) {
      even[k] = s[c];
      odd[k] = s[c + 1];
    }
    // An odd width leaves one last cell without a partner; the other colour's slot k is already
    // its right border and takes the same value.
    if (c == W - 1) R[k] = B[k] = s[W - 1];
    R[w + 1] = B[w + 1] = s[W - 1];
  });
  // Has to wait for the parallel loop, since it copies rows that the loop writes.
  copyTopAndBottom(planes);
}

void mergeRedBlack(const RedBlackPlanes& planes, cv::Mat& image) {
  const int H = planes.rows();
  const int W = planes.redEvenLen + planes.blackEvenLen;
  image.create(H, W, CV_32F);
  forImageRows(H, [&](int r) {
    float* s = image.ptr<float>(r);
    const float* R = planes.red.ptr<float>(r + 1);
    const float* B = planes.black.ptr<float>(r + 1);
    const float* even = (r & 1) ? B : R;
    const float* odd = (r & 1) ? R : B;
    int c = 0, k = 1;
    for (; c < W - 1; c += 2, ++k) {
      s[c] = even[k];
      s[c + 1] = odd[k];
    }
    if (c == W - 1) s[c] = even[k];
  });
}

void refreshBorders(RedBlackPlanes& p) {
  const int H = p.rows();
  for (int r = 0; r < H; ++r) {
    float* R = p.red.ptr<float>(r + 1);
    float* B = p.black.ptr<float>(r + 1);
    if ((r & 1) == 0) {
      B[0] = R[1];
      // With an odd width an even row ends in red, so black's border cell takes the last pixel;
      // otherwise the reverse.
      if (p.blackEvenLen < p.redEvenLen)
        B[p.blackEvenLen + 1] = R[p.redEvenLen];
      else
        R[p.redEvenLen + 1] = B[p.blackEvenLen];
    } else {
      R[0] = B[1];
      if (p.redOddLen < p.blackOddLen)
        R[p.redOddLen + 1] = B[p.blackOddLen];
      else
        B[p.blackOddLen + 1] = R[p.redOddLen];
    }
  }
  copyTopAndBottom(p);
}

}  // namespace ulv::flow
