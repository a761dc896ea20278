/*
 * Denoises one position of a frame window at a time: it computes the flows to the other positions,
 * remaps their lumas onto it, averages pixel by pixel on four threads and adds the chroma back. A
 * stream slides the window by one frame per call, while an image set fills it once and clears it
 * afterwards. Video warps into separate images because the window's lumas are needed again; an
 * image set overwrites its own.
 */
#include "sequence_denoise/sequence_denoise_cpu.h"

#include <thread>

#include <opencv2/imgproc.hpp>

#include "llog/llog.h"
#include "sequence_denoise/denoise_average.h"
#include "sequence_denoise/spatio_temporal_accumulation.h"

namespace ulv {

namespace {

bool IsEmptyFrame(const cv::Mat& frame) { return frame.data == nullptr || frame.total() == 0 || frame.dims == 0; }

// Absolute source positions: the flow enlarged to the luma size by OpenCV's
// bilinear resize, plus each pixel's own coordinates.
void SourcePositions(const cv::Mat& flow, cv::Size luma_size, cv::Mat& map) {
  // The resize enlarges the grid but not the vectors, which calcFlow has already scaled to luma
  // pixels.
  cv::resize(flow, map, luma_size, 0, 0, cv::INTER_LINEAR);
  cv::parallel_for_(cv::Range(0, map.rows), [&map](const cv::Range& range) {
    for (int y = range.start; y < range.end; ++y) {
      float* m = map.ptr<float>(y);
      for (int x = 0; x < map.cols; ++x) {
        // cv::remap expects absolute positions: a flow of (2, -1) at pixel (10, 20) becomes (12,
        // 19), the place in the neighbour to read from.
        m[2 * x] += static_cast<float>(x);
        m[2 * x + 1] += static_cast<float>(y);
      }
    }
  });
}

}  // namespace

aError sequenceDenoiseCpu::init(int32_t width, int32_t height, int32_t media_type) {
  aError status = sequenceDenoiseBase::init(width, height, media_type);
  if (!status.ok()) return status;
  if (media_type != static_cast<int32_t>(MediaKind::IMAGE)) {
    warpedImages_.resize(refCount_);
    for (cv::Mat& warped : warpedImages_) warped.create(height_, width_, CV_8UC1);
  }
  mediaType_ = media_type;
  return aError::Ok();
}

// With a window of 7, frames 1 to 6 return -20, frame 7 yields positions 0 to 3, each later frame
// yields position 3, and the flush yields 4 to 6. Each frame thus comes out once and in order.
aError sequenceDenoiseCpu::denoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& outputs) {
  if (endOfStream_) return aError(-21, "");
  if (!IsEmptyFrame(frame)) {
    // Both deques drop and gain a frame together, so an index means the same frame in each.
    if (yuvImages_.size() >= refCount_) {
      yuvImages_.pop_front();
      smallImages_.pop_front();
    }
    const cv::Mat* input = &frame;
    if (bilateralPreFilter_) {
      // The filtered image takes the frame's place in the window, so it is also the reference and
      // the source of the output's chroma.
      cv::bilateralFilter(frame, preFilterImage_, 3, 11.0, 7.0, cv::BORDER_REFLECT_101);
      input = &preFilterImage_;
    }
    cv::Mat yuv, small;
    convertToYuvImage(*input, yuv, small);
    smallImages_.push_back(small);
    yuvImages_.push_back(yuv);
    if (yuvImages_.size() < refCount_) return aError(-20, "");
    if (nextIndex_ != 0) {
      denoiseWindowFrame(refCount_ / 2, outputs);
    } else {
      // The window has just filled: its first half is averaged over it.
      for (uint32_t r = 0; r <= refCount_ / 2; ++r) {
        denoiseWindowFrame(r, outputs);
        nextIndex_ = r + 1;
      }
    }
    return aError::Ok();
  }
  // Set before the remaining frames are worked on, so any further call returns -21.
  endOfStream_ = true;
  if (yuvImages_.size() < refCount_) return aError(-21, "");
  // nextIndex_ still points just past the middle from when the window filled. Sliding does not
  // change it, since the middle is the last position put out each time.
  for (uint32_t r = nextIndex_; r < yuvImages_.size() && r < refCount_; ++r) {
    denoiseWindowFrame(r, outputs);
    nextIndex_ = r + 1;
  }
  return aError::Ok();
}

aError sequenceDenoiseCpu::denoiseImage(std::vector<cv::Mat>& images, uint32_t ref_index, cv::Mat& output) {
  if (ref_index >= images.size()) {
    LLOG(ERROR) << "ulv: refindex:" << ref_index << " >= image count:" << images.size();
    return aError(-10, "");
  }
  for (cv::Mat& image : images) {
    cv::Mat yuv, small;
    convertToYuvImage(image, yuv, small);
    smallImages_.push_back(small);
    yuvImages_.push_back(yuv);
    image.release();
  }
  std::vector<cv::Mat> outputs;
  denoiseWindowFrame(ref_index, outputs);
  // denoiseWindowFrame either appends exactly one frame or throws, so front() exists here.
  outputs.front().copyTo(output);
  // The next set is appended to the same deques, and these lumas have been overwritten by warping,
  // so nothing may remain.
  yuvImages_.clear();
  smallImages_.clear();
  return aError::Ok();
}

// Returns a view, not a copy: writing to it changes the I420 image in the window.
cv::Mat sequenceDenoiseCpu::luma(size_t j) const {
  const cv::Mat& yuv = yuvImages_[j];
  return yuv.rowRange(0, 2 * yuv.rows / 3);
}

const cv::Mat& sequenceDenoiseCpu::warpedLuma(size_t j) const {
  // Image sets warp each luma in place, inside its I420 image.
  return mediaType_ == static_cast<int32_t>(MediaKind::IMAGE) ? yuvImages_[j] : warpedImages_[j];
}

void sequenceDenoiseCpu::denoiseWindowFrame(uint32_t r, std::vector<cv::Mat>& outputs) {
  calcFlows(r);
  const cv::Size luma_size = luma(0).size();
  cv::Mat map;
  for (size_t i = 0; i < yuvImages_.size(); ++i) {
    if (i == r) continue;
    SourcePositions(flows_[i], luma_size, map);
    if (mediaType_ == static_cast<int32_t>(MediaKind::IMAGE)) {
      // cv::remap cannot work in place, so the result goes through a temporary before it replaces
      // the luma. Position r is skipped above and keeps its pixels.
      cv::Mat warped;
      cv::remap(luma(i), warped, map, cv::noArray(), cv::INTER_NEAREST, cv::BORDER_REPLICATE);
      cv::Mat target = luma(i);
      warped.copyTo(target);
    } else {
      cv::remap(luma(i), warpedImages_[i], map, cv::noArray(), cv::INTER_NEAREST, cv::BORDER_REPLICATE);
    }
  }

  cv::Mat denoised(height_, width_, CV_8UC1);
  const uint64_t n = static_cast<uint64_t>(denoised.rows) * denoised.cols;
  std::vector<std::thread> threads;
  try {
    for (uint64_t k = 0; k < 4; ++k) {
      // The quarters meet without gap or overlap: 10 pixels split into 0-2, 2-5, 5-7 and 7-10,
      // ends excluded. The threads therefore write to one image without a lock. The product needs
      // 64 bits, as 4 * n can exceed 32.
      const uint32_t first = static_cast<uint32_t>((k * n) >> 2);
      const uint32_t end = static_cast<uint32_t>(((k + 1) * n) >> 2);
      threads.emplace_back([this, r, first, end, &denoised] { weightedAverageRange(r, first, end, denoised); });
    }
  } catch (...) {
    // If a thread fails to start, those already running must be joined first: they write to the
    // local image, and destroying a joinable std::thread ends the program.
    for (std::thread& t : threads) t.join();
    throw;
  }
  for (std::thread& t : threads) t.join();

  cv::Mat frame;
  composeOutputImage(yuvImages_[r], denoised, frame);
  outputs.push_back(frame);
}

// p counts through the luma as one run of bytes, which requires images without gaps between rows.
// The luma comes first in an I420 image, so the same index fits the reference, the neighbours and
// the output.
void sequenceDenoiseCpu::weightedAverageRange(uint32_t r, uint32_t first, uint32_t end, cv::Mat& luma) const {
  const uint8_t* reference = yuvImages_[r].data;
  const float* table = weightTable_.data();
  std::vector<const uint8_t*> neighbours;
  for (size_t j = 0; j < yuvImages_.size(); ++j) {
    if (j != r) neighbours.push_back(warpedLuma(j).data);
  }
  uint8_t* out = luma.data;
  for (uint32_t p = first; p < end; ++p) {
    const int32_t c = reference[p];
    seqdn::WeightedLuma acc = seqdn::StartAverage(c);
    for (const uint8_t* neighbour : neighbours) seqdn::AddNeighbour(acc, c, neighbour[p], table);
    out[p] = seqdn::FinishAverage(acc);
  }
}

void sequenceDenoiseCpu::sumAndNormalize(uint32_t r, cv::Mat& output) {
  // This call overwrites both sums, so it must precede the neighbours, which add to them. The
  // neighbours are taken as already warped onto r; nothing here warps them.
  SumImageAndWeightByRefImage(yuvImages_[r], sumImage_, weightImage_, weightTable_);
  for (uint32_t i = 0; i < refCount_ && i < yuvImages_.size(); ++i) {
    if (i == r) continue;
    const cv::Mat neighbour =
        mediaType_ == static_cast<int32_t>(MediaKind::IMAGE) ? luma(i) : warpedImages_[i];
    SumImageAndWeight(yuvImages_[r], neighbour, sumImage_, weightImage_, weightTable_);
  }
  NormalizeImageByWeight(sumImage_, weightImage_, output);
}

}  // namespace ulv
