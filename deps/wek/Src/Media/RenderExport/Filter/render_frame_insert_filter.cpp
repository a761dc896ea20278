/*
 * Works through the units on the base class's queue. UnitTask feeds them to a FrameInsert while a
 * run is open, and what leaves, inserted frame or plain unit, passes NextFilterInternal, which
 * checks the size, crops, asks the transition and limit callbacks, has the overlays drawn and
 * calls the next filter. interrupted_ is raised when a callback asks to stop: output ends without
 * an error and UnitTask ignores further units. ClipEndTask deals with a run that is still open
 * when the clip ends. Failures are kept with SetError and come back from a later call.
 */
#include "Media/RenderExport/Filter/render_frame_insert_filter.h"

#include <algorithm>
#include <cstring>
#include <iomanip>

extern "C" {
#include <libavutil/frame.h>
}

#include "llog/llog.h"

namespace wek {

const char* const RenderFrameInsertFilter::kDomain = "com.corvana.wek.RenderFrameInsertFilter";

RenderFrameInsertFilter::RenderFrameInsertFilter(bool isPano, int width, int height, int maxPending)
    : ExportFilter<OutputUnit>("RenderFrameInsertFilter", maxPending),
      isPano_(isPano),
      width_(width),
      height_(height) {}

RenderFrameInsertFilter::~RenderFrameInsertFilter() {
  // The queued work uses the members below.
  dispatchQueue_.reset();
}

void RenderFrameInsertFilter::SetNextFiler(std::shared_ptr<ExportFilter<OutputUnit>> next) {
  if (nextFilter_) LLOG(ERROR) << " RenderFrameInsertFilter::SetNextFiler update";
  nextFilter_ = std::move(next);
}

FErrorPtr RenderFrameInsertFilter::Start() {
  DispatchTask([this] {
    if (nextFilter_) SetError(nextFilter_->Start());
  });
  return kWekNoError;
}

FErrorPtr RenderFrameInsertFilter::FilterClipStart(int clipIndex) {
  CHECK(nextFilter_ != nullptr) << "RenderFrameInsertFilter FilterClipStart but no nextFilter ";
  DispatchTask([this, clipIndex] { SetError(nextFilter_->FilterClipStart(clipIndex)); });
  return ExportFilter<OutputUnit>::FilterClipStart(clipIndex);
}

FErrorPtr RenderFrameInsertFilter::Filter(const std::shared_ptr<OutputUnit>& unit) {
  CHECK(unit != nullptr) << "RenderFrameInsertFilter unit null";
  if (FErrorPtr error = GetError()) return error;
  if (unit->isCutscene) {
    LLOG(ERROR) << " render frame insert filter with cutscene?";
    return kWekNoError;
  }
  const cvn::MediaSampleMeta& meta = *unit->GetSample()->GetMeta();
  // Checked on the caller's thread, in order of arrival, before the unit is queued.
  CheckTimeError(meta.clipIndex, meta.progressSrcTimeMs, meta.mediaTimeMs);
  DispatchTask([this, unit] { UnitTask(unit); });
  return kWekNoError;
}

// Take units A and B that ask for frames and C that does not. A opens the run and nothing goes
// out. B is set as input, the frames for A and B are drained, and the run stays open. C is set as
// input, the frames for B and C are drained, the run is closed and C itself goes on. A and B are
// never forwarded directly: their pictures leave only through the run.
void RenderFrameInsertFilter::UnitTask(const std::shared_ptr<OutputUnit>& unit) {
  if (!IsNotCancelled() || GetError() != kWekNoError || interrupted_) return;
  if (renderFrameInsert_) {
    if (FErrorPtr error = renderFrameInsert_->SetInput(unit)) {
      SetError(error);
      return;
    }
    while (IsNotCancelled()) {
      std::shared_ptr<OutputUnit> out;
      if (FErrorPtr error = renderFrameInsert_->GetFrame(out)) {
        SetError(error);
        return;
      }
      // An empty result without an error means that the current pair has no frames left.
      if (!out) break;
      if (FErrorPtr error = NextFilterInternal(out, true)) {
        SetError(error);
        return;
      }
      if (interrupted_) return;
    }
  }
  // The loop above also ends on a cancel, and then the unit must neither open a run nor go on.
  if (!IsNotCancelled()) return;
  const std::shared_ptr<InsertInfo>& insert = unit->GetInsertInfo();
  if (insert && insert->frameInsertNum > 0) {
    // The unit asks for frames after it: it opens a run, or stays in the
    // open one as the first unit of its next pair.
    if (renderFrameInsert_) return;
    renderFrameInsert_ = std::make_shared<FrameInsert>(isPano_, false);
    renderFrameInsert_->SetFrameMapper(frameMapper_);
    SetError(renderFrameInsert_->SetInput(unit));
    return;
  }
  bool overlay = unit->filterMark;
  if (renderFrameInsert_) {
    // The unit closes the run: it follows the run's frames, overlaid as
    // they are.
    renderFrameInsert_.reset();
    overlay = true;
  }
  SetError(NextFilterInternal(unit, overlay));
}

// Cuts all four sides in one go and puts the new frame on the unit's sample. The insets must leave
// at least one column and one luma row.
FErrorPtr RenderFrameInsertFilter::ClipOutputUnit(const std::shared_ptr<OutputUnit>& unit) {
  if (!edgeInsets_) return kWekNoError;
  if (isPano_) LLOG(ERROR) << " set edge info when pano?";
  if (!frameMapper_) return NewFError(-1, "no frame mapper to crop the rendered frame with", kDomain);
  const int l = edgeInsets_->left, r = edgeInsets_->right, b = edgeInsets_->bottom, t = edgeInsets_->top;
  const cv::Mat m = frameMapper_->MapAVFrame2CVMat(unit->GetSample()->GetFrame());
  if (m.empty()) return NewFError(-1, "the rendered frame cannot be mapped for its crop", kDomain);
  const bool i420 = frameMapper_->GetCVMatColorType() == 1;
  // An I420 matrix has the chroma below the luma: a picture of 1080 lines has 1620 rows, and 1620
  // * 2 / 3 gives the 1080 back.
  const int rows = i420 ? m.rows * 2 / 3 : m.rows;
  if (l < 0 || r < 0 || b < 0 || t < 0 || l + r >= m.cols || t + b >= rows)
    return NewFError(-1, "edge insets do not fit the rendered frame", kDomain);
  cv::Mat cropped;
  if (i420) {
    cv::Mat y, u, v;
    SplitI420(m, y, u, v);
    const cv::Rect lumaRect(l, t, y.cols - l - r, y.rows - t - b);
    // Chroma has half the luma's size each way. With 1088 luma rows and a bottom inset of 8, the
    // luma keeps 1080 rows and the chroma 544 - 4 = 540.
    const cv::Rect chromaRect(l / 2, t / 2, u.cols - r / 2 - l / 2, u.rows - b / 2 - t / 2);
    // A cut-out keeps the row step of the plane it came from. The clones pack the rows, which
    // MergeI420 needs because it copies each plane as one block.
    cropped = MergeI420(y(lumaRect).clone(), u(chromaRect).clone(), v(chromaRect).clone());
  } else {
    cropped = m.rowRange(t, m.rows - b).colRange(l, m.cols - r).clone();
  }
  const std::shared_ptr<AVFrame> frame = frameMapper_->MapCVMat2AVFrame(cropped);
  if (!frame) return NewFError(-1, "the cropped frame cannot be mapped back", kDomain);
  if (frame != unit->GetSample()->GetFrame()) unit->GetSample()->SetFrame(frame);
  return kWekNoError;
}

FErrorPtr RenderFrameInsertFilter::PrevCutsceneRender(const std::shared_ptr<OutputUnit>& unit, bool& rendered,
                                                      bool& interrupt, bool& drop) {
  if (!prevCutsceneRender_ || unit->isCutscene) return kWekNoError;
  FErrorPtr result = prevCutsceneRender_(unit->GetSample(), rendered, interrupt, drop);
  // An answer with no error and no flag means that the transition is over, so later units skip the
  // callback. An error leaves it set.
  if (result == kWekNoError && !rendered && !interrupt && !drop) {
    LLOG(INFO) << " cutscene render over no need cutscenerender callback";
    prevCutsceneRender_ = nullptr;
  }
  return result;
}

FErrorPtr RenderFrameInsertFilter::CutsceneRender(const std::shared_ptr<OutputUnit>& unit, bool& rendered,
                                                  bool& interrupt, bool& drop) {
  if (!cutsceneRender_ || unit->isCutscene) return kWekNoError;
  return cutsceneRender_(unit->GetSample(), rendered, interrupt, drop);
}

// The single way out to the next filter. A unit that is dropped, taken over by a callback or
// stopped by the limit also returns no error, so success does not mean that the next filter has
// seen it.
FErrorPtr RenderFrameInsertFilter::NextFilterInternal(const std::shared_ptr<OutputUnit>& unit, bool overlay) {
  int w = unit->GetFrameWidth();
  if (w > width_) {
    if (FErrorPtr error = ClipOutputUnit(unit)) return error;
  } else if (w < width_) {
    LLOG(ERROR) << " error too less than w " << w << " < " << width_;
    return NewFError(-1, "rendered frame width " + std::to_string(w) + " < output width " + std::to_string(width_),
                     kDomain);
  }
  // Read after a possible crop for the width, which cuts the height as well. A 1936 x 1088 frame
  // for a 1920 x 1080 output, with 8 off the left, right and bottom, is already 1080 high here and
  // is not cropped again.
  const int h = unit->GetFrameHeight();
  if (h > height_) {
    if (FErrorPtr error = ClipOutputUnit(unit)) return error;
  } else if (h < height_) {
    LLOG(ERROR) << " error too less than h " << h << " < " << height_;
    return NewFError(-1, "rendered frame height " + std::to_string(h) + " < output height " + std::to_string(height_),
                     kDomain);
  }
  // A crop made for one side can make the other too small: a frame of the right width that is only
  // too high still loses its left and right insets.
  w = unit->GetFrameWidth();
  if (w < width_ || unit->GetFrameHeight() < height_) {
    return NewFError(-1, "cropped frame smaller than the output", kDomain);
  }

  bool rendered = false, interrupt = false, drop = false;
  FErrorPtr result = PrevCutsceneRender(unit, rendered, interrupt, drop);
  // The flags are read before the result, so an interrupt or a drop wins over an error from the
  // same call.
  if (interrupt) {
    interrupted_ = true;
    return kWekNoError;
  }
  if (drop) return kWekNoError;
  if (result != kWekNoError) return result;
  if (rendered) return kWekNoError;
  rendered = false;
  result = CutsceneRender(unit, rendered, interrupt, drop);
  if (interrupt) {
    interrupted_ = true;
    return kWekNoError;
  }
  if (drop) return kWekNoError;
  if (result != kWekNoError) return result;
  if (rendered) return kWekNoError;

  // Asked only for frames that neither callback took, and before the overlays, so nothing is drawn
  // on a frame that will not go on.
  if (frameLimit_ && frameLimit_()) {
    interrupted_ = true;
    return kWekNoError;
  }
  if (overlay) {
    if (FErrorPtr error = OverlayUnit(unit)) return error;
  }
  return nextFilter_->Filter(unit);
}

FErrorPtr RenderFrameInsertFilter::FilterClipEnd(int clipIndex) {
  DispatchTask([this, clipIndex] { ClipEndTask(clipIndex); });
  // The clip end is queued behind the clip's units, so this wait covers them too.
  WaitDispatchEmpty();
  return GetError();
}

void RenderFrameInsertFilter::ClipEndTask(int clipIndex) {
  // After an interrupt the open run is discarded without repetitions.
  if (renderFrameInsert_ && interrupted_) renderFrameInsert_.reset();
  // A run is still open when the clip's last unit asked for frames and no later unit came to close
  // it. Repetitions of its last frame fill the gap.
  if (renderFrameInsert_) {
    LLOG(WARNING) << " renderFrameInsert not null when FilterClipEnd";
    std::shared_ptr<OutputUnit> pending;
    // A run that cannot give its last frame still ends: its repetitions and
    // the clip end go on, and the failure stays the clip's error.
    SetError(renderFrameInsert_->GetFrame(pending));
    if (pending) LLOG(ERROR) << " RenderFrameInsertFilter GetFrame FilterClipEnd not clean";
    // j numbers the repetitions from 0. The run itself sets their count by giving no frame, unless
    // the progress limit stops them earlier.
    for (int j = 0;; ++j) {
      std::shared_ptr<OutputUnit> out;
      renderFrameInsert_->GetRepeatLastFrame(out, j);
      if (!out) break;
      if (progressLimit_ && progressLimit_(out->GetProgressSrcTimeMs())) {
        LLOG(ERROR) << std::fixed << "frame insert src progress exceed " << out->GetProgressSrcTimeMs();
        break;
      }
      if (FErrorPtr error = NextFilterInternal(out, true)) {
        SetError(error);
        return;
      }
      if (interrupted_) return;
    }
    renderFrameInsert_.reset();
  }
  SetError(nextFilter_->FilterClipEnd(clipIndex));
}

FErrorPtr RenderFrameInsertFilter::End() {
  DispatchTask([this] {
    // Frames of a run that is still open here are given up, not drained.
    if (renderFrameInsert_) {
      LLOG(ERROR) << "cancelled? ERROR renderFrameInsert not null when end";
      renderFrameInsert_.reset();
    }
    if (nextFilter_) SetError(nextFilter_->End());
  });
  WaitDispatchEmpty();
  return GetError();
}

void RenderFrameInsertFilter::FilterCancel() {
  if (nextFilter_) nextFilter_->FilterCancel();
  ExportFilter<OutputUnit>::FilterCancel();
}

// For 1920 x 1080 the matrix has 1620 rows and 3110400 bytes: 2073600 of luma, then U at 4/6 and V
// at 5/6 of the total, 518400 bytes each. The offsets hold only for rows without padding, hence
// the check.
void RenderFrameInsertFilter::SplitI420(const cv::Mat& i420, cv::Mat& y, cv::Mat& u, cv::Mat& v) {
  CHECK(i420.isContinuous()) << " SplitI420 of a matrix that is not continuous";
  const int rows = i420.rows, cols = i420.cols;
  y = cv::Mat::zeros(rows * 2 / 3, cols, CV_8UC1);
  u = cv::Mat::zeros(rows / 3, cols / 2, CV_8UC1);
  v = cv::Mat::zeros(rows / 3, cols / 2, CV_8UC1);
  const size_t total = static_cast<size_t>(rows) * cols;
  // The smaller of the two sizes is copied, so sizes that do not divide evenly cannot write past a
  // plane.
  std::memcpy(y.data, i420.data, std::min(total * 4 / 6, y.total()));
  std::memcpy(u.data, i420.data + total * 4 / 6, std::min(total / 6, u.total()));
  std::memcpy(v.data, i420.data + total * 5 / 6, std::min(total / 6, v.total()));
}

// The planes must be packed, and U and V must each hold a quarter of the luma's bytes, because the
// output has room for half as much again as the luma.
cv::Mat RenderFrameInsertFilter::MergeI420(const cv::Mat& y, const cv::Mat& u, const cv::Mat& v) {
  cv::Mat out(y.rows * 3 / 2, y.cols, CV_8UC1);
  const size_t ySize = y.total(), uSize = u.total();
  std::memcpy(out.data, y.data, ySize);
  std::memcpy(out.data + ySize, u.data, uSize);
  std::memcpy(out.data + ySize + uSize, v.data, v.total());
  return out;
}

}  // namespace wek
