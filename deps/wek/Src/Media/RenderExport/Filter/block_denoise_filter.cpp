/*
 * Runs a clip's frames through a block or a sequence denoiser and sends the results to the next
 * filter. Images come back late and without metadata, so DenoiseUnit queues one record per frame
 * and SendResults pairs images with records in order. The serial queue keeps that order and lets
 * its tasks share the list and counters without a lock. A clip's denoise data is set before its
 * frames, and FilterClipEnd drains the denoiser. Failures inside tasks are stored and surface from
 * a later Filter, FilterClipEnd or End.
 */
#include "Media/RenderExport/Filter/block_denoise_filter.h"

#include <algorithm>
#include <cmath>
#include <string>

extern "C" {
#include <libavutil/frame.h>
}

#include "Algorithm/BlockDenoise/algo_block_denoise.h"
#include "Algorithm/SequenceDenoise/algo_sequence_denoise.h"
#include "Foundation/Util/float_util.h"
#include "Media/RenderExport/sample_meta_util.h"
#include "llog/llog.h"

namespace wek {
namespace {

// Both denoisers gather seven frames (three on each side of one) before the
// first comes back; a stream of fewer leaves undenoised.
constexpr int32_t kDenoiseWindow = 7;
// Three frames on both sides plus the frame itself make the seven of kDenoiseWindow, so the two
// must change together.
constexpr int kMaxReferFrameNum = 3;
constexpr int kReferBothSides = 1;
constexpr double kSequenceDenoiseLevel = 3.0;
// Curve and table lookups count values within this of a key as equal.
constexpr double kKeyTolerance = 1e-6;

FErrorPtr InternalError(const std::string& what) {
  LLOG(ERROR) << what;
  return NewFError(-1, what, BlockDenoiseFilter::kDomain);
}

}  // namespace

const char* const BlockDenoiseFilter::kDomain = "renderExport2";

int GetPixelFormat(int colorType) { return colorType == 1 ? 6 : 3; }

BlockDenoiseFilter::BlockDenoiseFilter(int width, int height, int queueSize)
    : ExportFilter<OutputUnit>("BlockDenoiseFilter", queueSize), width_(width), height_(height) {}

BlockDenoiseFilter::~BlockDenoiseFilter() {
  // The queued work uses the members below.
  dispatchQueue_.reset();
}

void BlockDenoiseFilter::SetNextFilter(std::shared_ptr<ExportFilter<OutputUnit>> next) { nextFilter_ = std::move(next); }

void BlockDenoiseFilter::SetForceCpu(std::shared_ptr<bool> forceCpu) { forceCpu_ = std::move(forceCpu); }

// Runs on the caller's thread yet replaces state the queued tasks read, so the queue must be idle:
// call it after the previous clip's FilterClipEnd and before the new clip's frames. The curve and
// table are sorted inside the caller's own object.
FErrorPtr BlockDenoiseFilter::SetClipBlockDenoiseData(int clipIndex, std::shared_ptr<ClipBlockDenoiseData> data) {
  clipBlockDenoiseData_ = data;
  curveTimes_.clear();
  curveCursor_ = 0;
  if (data == nullptr) {
    LLOG(WARNING) << " clipIndex " << clipIndex << " set block data null";
    algoBlockDenoise_.reset();
    return kWekNoError;
  }
  // Flat runs of the curve shrink to their first and last point.
  auto& curve = data->levelCurve;
  std::stable_sort(curve.begin(), curve.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
  std::vector<ClipBlockDenoiseData::CurvePoint> shrunk;
  for (size_t i = 0; i < curve.size();) {
    // Levels are compared with the run's first point, not the neighbour, so a slow drift still
    // ends the run. Levels 2, 2, 2, 5 at times 0, 10, 20, 30 become 2 at 0, 2 at 20 and 5 at 30.
    size_t j = i;
    while (j + 1 < curve.size() && std::fabs(curve[j + 1].level - curve[i].level) < kKeyTolerance) ++j;
    shrunk.push_back(curve[i]);
    if (j != i) shrunk.push_back(curve[j]);
    i = j + 1;
  }
  curve = std::move(shrunk);
  for (const auto& point : curve) curveTimes_.push_back(point.time);
  auto& table = data->strengthTable;
  std::stable_sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.level < b.level; });
  // Built after the sort, so that an index into levelKeys_ is also the row in strengthTable;
  // ChooseBlockValues relies on it.
  levelKeys_.clear();
  for (const auto& row : table) levelKeys_.push_back(row.level);

  algoBlockDenoise_ = std::make_shared<AlgoBlockDenoise>();
  auto param = std::make_shared<AlgoBlockDenoise::AlgoBlockDenoiseParam>();
  param->maxReferFrameNum = kMaxReferFrameNum;
  param->referDirection = kReferBothSides;
  param->computeType = (forceCpu_ != nullptr && *forceCpu_) ? 1 : -1;
  param->width = width_;
  param->height = height_;
  param->pixelFormat = GetPixelFormat(frameMapper_ ? frameMapper_->GetCVMatColorType() : 0);
  if (width_ == -1 || height_ == -1) LLOG(ERROR) << " error init block param w " << width_ << " h " << height_;
  if (FErrorPtr error = algoBlockDenoise_->Prepare(param)) {
    SetError(error);
    return error;
  }
  // One denoiser serves a clip: whichever was prepared last replaces the other.
  algoSequenceDenoise_.reset();
  return kWekNoError;
}

FErrorPtr BlockDenoiseFilter::SetClipSequenceDenoiseData(int clipIndex,
                                                         std::shared_ptr<ClipSequenceDenoiseData> data) {
  clipSequenceDenoiseData_ = data;
  if (data == nullptr) {
    LLOG(WARNING) << " clipIndex " << clipIndex << " set sequence data null";
    algoSequenceDenoise_.reset();
    return kWekNoError;
  }
  algoSequenceDenoise_ = std::make_shared<AlgoSequenceDenoise>();
  auto param = std::make_shared<AlgoSequenceDenoise::AlgoSequenceDenoiseParam>();
  param->denoiseLevel = kSequenceDenoiseLevel;
  param->computeType = data->useCpu ? 1 : -1;
  param->pixelFormat = GetPixelFormat(frameMapper_ ? frameMapper_->GetCVMatColorType() : 0);
  if (width_ == -1 || height_ == -1)
    LLOG(ERROR) << " error init sequence denoise param w " << width_ << " h " << height_;
  if (FErrorPtr error = algoSequenceDenoise_->Prepare(param)) {
    SetError(error);
    return error;
  }
  algoBlockDenoise_.reset();
  return kWekNoError;
}

FErrorPtr BlockDenoiseFilter::Start() {
  // The call returns without waiting for the next filter's start, so a failure there is stored and
  // returned later.
  DispatchTask([this] {
    if (nextFilter_) SetError(nextFilter_->Start());
  });
  return kWekNoError;
}

// Leftover records are thrown away, so they cannot be paired with the new clip's images.
FErrorPtr BlockDenoiseFilter::FilterClipStart(int clipIndex) {
  DispatchTask([this, clipIndex] {
    if (denoiseCount_ != 0) {
      LLOG(ERROR) << " dnoise clip start clip " << clipIndex << " and dnoise cnt not 0 but " << denoiseCount_;
      denoiseCount_ = 0;
    }
    if (!insertInfoList_.empty()) {
      LLOG(ERROR) << " BlockDenoiseFilter::FilterClipStart but not empty size " << insertInfoList_.size();
      insertInfoList_.clear();
    }
    if (nextFilter_) nextFilter_->FilterClipStart(clipIndex);
  });
  return kWekNoError;
}

// The denoising is queued, so an error returned here stems from earlier work. A cut-scene unit is
// logged and goes no further.
FErrorPtr BlockDenoiseFilter::Filter(const std::shared_ptr<OutputUnit>& unit) {
  if (FErrorPtr error = GetError()) return error;
  const cvn::MediaSampleMeta& meta = *unit->GetSample()->GetMeta();
  if (unit->isCutscene) {
    LLOG(ERROR) << " block filter cut scene " << SampleMetaToString(unit->GetSample()->GetMeta());
    return kWekNoError;
  }
  CheckTimeError(meta.clipIndex, meta.progressSrcTimeMs, meta.mediaTimeMs);
  DispatchTask([this, unit] { UnitTask(unit); });
  return kWekNoError;
}

// Units still queued after the first stored error are skipped; with no denoiser set, a unit passes
// on unchanged.
void BlockDenoiseFilter::UnitTask(const std::shared_ptr<OutputUnit>& unit) {
  if (GetError() != kWekNoError) return;
  if (algoBlockDenoise_ == nullptr && algoSequenceDenoise_ == nullptr) {
    if (nextFilter_) SetError(nextFilter_->Filter(unit));
    return;
  }
  SetError(DenoiseUnit(unit));
}

FErrorPtr BlockDenoiseFilter::DenoiseUnit(const std::shared_ptr<OutputUnit>& unit) {
  const std::shared_ptr<AVFrame>& frame = unit->GetSample()->GetFrame();
  if (frame->width != width_ || frame->height != height_) {
    LLOG(ERROR) << "reset denoise filter w from " << width_ << "x" << height_ << " to " << frame->width << "x"
                << frame->height;
    // The new size is stored first because SendEof(true) resets the denoiser with it, after
    // sending out the frames of the old size.
    width_ = frame->width;
    height_ = frame->height;
    if (FErrorPtr error = SendEof(true)) return error;
  }
  // A frame whose values cannot be looked up keeps radius 0, which the
  // denoiser passes through unchanged; the failed lookup does not stop the clip.
  int radius = 0;
  int strength = 0;
  if (algoBlockDenoise_ != nullptr) ChooseBlockValues(*unit->GetSample()->GetMeta(), radius, strength);
  ++denoiseCount_;
  // Recorded before the denoiser runs, since the call below may already return the image that
  // takes the first record.
  auto info = std::make_shared<UnitInfo>();
  info->insertInfo = unit->GetInsertInfo();
  info->frameInsertCnt = unit->filterTag;
  info->overlay = unit->filterMark;
  info->meta = std::make_shared<cvn::MediaSampleMeta>(*unit->GetSample()->GetMeta());
  insertInfoList_.push_back(info);
  // Up to the sixth frame the originals are kept, so that SendEof can still send on a short clip.
  // From the seventh the denoiser delivers, and they are let go.
  if (denoiseCount_ < kDenoiseWindow) {
    info->frameToWR = frame;
  } else if (denoiseCount_ == kDenoiseWindow) {
    for (auto& record : insertInfoList_) record->frameToWR.reset();
  }

  const cv::Mat image = frameMapper_->MapAVFrame2CVMat(frame);
  std::vector<cv::Mat> result;
  bool tryAgain = false;
  FErrorPtr error;
  if (algoBlockDenoise_ != nullptr) {
    error = algoBlockDenoise_->Denoise(image, radius, strength, result, tryAgain);
  } else if (algoSequenceDenoise_ != nullptr) {
    error = algoSequenceDenoise_->Denoise(image, result, tryAgain);
  } else {
    return InternalError(" algoBlockDenoise_ and algoSequenceDenoise_ changed to be null ");
  }
  if (error) return error;
  if (tryAgain) return kWekNoError;
  return SendResults(result);
}

// Turns the frame's time into a noise level along the curve, then the level into a row of the
// strength table. On an error, radius and strength keep the caller's values.
FErrorPtr BlockDenoiseFilter::ChooseBlockValues(const cvn::MediaSampleMeta& meta, int& radius, int& strength) {
  const ClipBlockDenoiseData& data = *clipBlockDenoiseData_;
  double t = meta.srcTimeMs;
  if (!data.firmwareFramePts.empty()) {
    const double frameMs = 1000.0 / data.frameRate.numerator * data.frameRate.denominator;
    // The added 0.1 absorbs times cut slightly short: at 30000/1001 a frame lasts 33.3667 ms, and
    // 66.7 / 33.3667 = 1.999 would floor to 1, while 2.099 gives frame 2.
    const double position = std::floor(t / frameMs + 0.1);
    // The negated test also refuses NaN, which must not reach the cast to an index.
    if (!(position >= 0) || position >= static_cast<double>(data.firmwareFramePts.size())) {
      const std::string what = "block denoise firmwareFramePts arrayIndexOutOfBounds";
      LLOG(ERROR) << " " << what << " index " << position << " size " << data.firmwareFramePts.size();
      return NewFError(-1, what, kDomain);
    }
    t = data.firmwareFramePts[static_cast<size_t>(position)];
  }

  double level = 0;
  if (!curveTimes_.empty()) {
    // The search goes forward from the last frame's position. It leaves lower at the last point
    // before t and c at the first one not before it: with times 0, 20, 30 and t = 25, lower is 1
    // and upper 2. Past the end both are the last point.
    size_t lower = curveCursor_;
    size_t upper = curveCursor_;
    size_t c = curveCursor_;
    while (c < curveTimes_.size() && t - curveTimes_[c] > kKeyTolerance) {
      lower = c;
      ++c;
    }
    upper = c < curveTimes_.size() ? c : curveTimes_.size() - 1;
    // A time at or before the cursor's point takes that point's level; the search does not step
    // back.
    if (c == curveCursor_) lower = upper = curveCursor_;
    curveCursor_ = lower;
    const auto& curve = data.levelCurve;
    if (lower == upper) {
      level = curve[lower].level;
    } else {
      const double span = curve[upper].time - curve[lower].time;
      // With levels 2, 2, 5 at those times, f = 5 / 10 = 0.5 and the level is 2 + 3 * 0.5 = 3.5.
      const double f = span > 0 ? std::clamp((t - curve[lower].time) / span, 0.0, 1.0) : 0.0;
      level = curve[lower].level + (curve[upper].level - curve[lower].level) * f;
    }
  }

  if (levelKeys_.empty()) {
    radius = 0;
    strength = 0;
    return kWekNoError;
  }
  // Picks the row nearer by level, without blending; a tie goes to the lower one. For keys 2 and
  // 4, level 3.5 gives f = 0.75 and the upper row, level 3 gives 0.5 and the lower. Levels outside
  // the table take its first or last row.
  size_t r = 0;
  size_t lower = 0;
  while (r < levelKeys_.size() && level - levelKeys_[r] > kKeyTolerance) {
    lower = r;
    ++r;
  }
  const size_t upper = r < levelKeys_.size() ? r : levelKeys_.size() - 1;
  if (r == 0) lower = 0;
  size_t row = lower;
  if (lower != upper) {
    const double f = (level - levelKeys_[lower]) / (levelKeys_[upper] - levelKeys_[lower]);
    if (f - 0.5 > kKeyTolerance) row = upper;
  } else {
    row = upper;
  }
  radius = data.strengthTable[row].radius;
  strength = data.strengthTable[row].strength;
  return kWekNoError;
}

// Rebuilds a unit from the frame and what DenoiseUnit saved. Without a next filter it is dropped
// and the call succeeds.
FErrorPtr BlockDenoiseFilter::SendUnit(const std::shared_ptr<AVFrame>& frame, const UnitInfo& info) {
  if (frame == nullptr) return InternalError(" BlockDenoiseFilter no frame for a denoised image");
  auto sample = std::make_shared<cvn::MediaSample>(frame);
  sample->SetMeta(info.meta);
  auto out = std::make_shared<OutputUnit>(sample, false);
  out->SetInsertInfo(info.insertInfo);
  out->filterTag = info.frameInsertCnt;
  out->filterMark = info.overlay;
  return nextFilter_ ? nextFilter_->Filter(out) : kWekNoError;
}

// An empty batch is logged but is no error; more images than records is one.
FErrorPtr BlockDenoiseFilter::SendResults(const std::vector<cv::Mat>& images) {
  if (images.empty()) {
    LLOG(ERROR) << " BlockDenoiseFilter denoiseResult empty";
    return kWekNoError;
  }
  for (const cv::Mat& image : images) {
    if (insertInfoList_.empty()) return InternalError("!insertInfoList_.empty() insertInfoList_ empty");
    std::shared_ptr<UnitInfo> front = insertInfoList_.front();
    std::shared_ptr<AVFrame> frame = frameMapper_->MapCVMat2AVFrame(image);
    insertInfoList_.pop_front();
    if (FErrorPtr error = SendUnit(frame, *front)) return error;
  }
  return kWekNoError;
}

// Empties the pipeline at a clip's end, or with reset at a size change inside it. From seven
// frames on, the drained images must use up the records exactly; fewer frames are sent on
// undenoised from the kept originals.
FErrorPtr BlockDenoiseFilter::SendEof(bool reset) {
  if (insertInfoList_.empty()) {
    LLOG(INFO) << " SendEof when insert info empty " << (reset ? 1 : 0);
  } else if (denoiseCount_ >= kDenoiseWindow) {
    std::vector<cv::Mat> result;
    FErrorPtr error;
    if (algoBlockDenoise_ != nullptr) {
      error = algoBlockDenoise_->DenoiseEof(result);
    } else if (algoSequenceDenoise_ != nullptr) {
      error = algoSequenceDenoise_->DenoiseEof(result);
    } else {
      LLOG(ERROR) << " SendEof but neight block nor sequence denoise";
    }
    if (error) return error;
    if (FErrorPtr sent = SendResults(result)) return sent;
    if (!insertInfoList_.empty())
      return InternalError("insertInfoList_.empty() denoise over but error insertInfoList_ size " +
                           std::to_string(insertInfoList_.size()));
  } else {
    LLOG(INFO) << " error denoise algorithm with eof when size too less but " << denoiseCount_ << " info size "
               << insertInfoList_.size() << " reset " << (reset ? 1 : 0);
    while (!insertInfoList_.empty()) {
      const std::shared_ptr<UnitInfo>& front = insertInfoList_.front();
      if (front->frameToWR == nullptr)
        return InternalError("frontInfo->frameToWR != nullptr insertInfoList_ size " +
                             std::to_string(insertInfoList_.size()));
      if (FErrorPtr error = SendUnit(front->frameToWR, *front)) return error;
      // front refers into the list, so the record is popped after sending.
      insertInfoList_.pop_front();
    }
  }
  denoiseCount_ = 0;
  if (reset) {
    // A reset keeps the denoiser for the rest of the clip; at the clip's end both are dropped.
    if (algoBlockDenoise_ != nullptr) return algoBlockDenoise_->Reset(width_, height_);
    if (algoSequenceDenoise_ != nullptr) return algoSequenceDenoise_->Reset();
    return kWekNoError;
  }
  algoBlockDenoise_.reset();
  algoSequenceDenoise_.reset();
  return kWekNoError;
}

// After a failed drain the next filter is not told of the clip's end. Waiting for the queue makes
// the returned error cover this clip and lets the caller set the next clip's data.
FErrorPtr BlockDenoiseFilter::FilterClipEnd(int clipIndex) {
  DispatchTask([this, clipIndex] {
    if (!insertInfoList_.empty()) {
      if (FErrorPtr error = SendEof(false)) {
        SetError(error);
        return;
      }
    } else if (clipBlockDenoiseData_ != nullptr) {
      LLOG(ERROR) << " BlockDenoiseFilter::FilterClipEnd clipBlockDenoiseData_ not null but insert list empty";
    } else if (clipSequenceDenoiseData_ != nullptr) {
      LLOG(ERROR) << " BlockDenoiseFilter::FilterClipEnd clipSequenceDenoiseData_ not null but insert list empty";
    }
    denoiseCount_ = 0;
    clipBlockDenoiseData_.reset();
    clipSequenceDenoiseData_.reset();
    if (nextFilter_) SetError(nextFilter_->FilterClipEnd(clipIndex));
  });
  WaitDispatchEmpty();
  return GetError();
}

// Does not drain: records still listed are logged, and the end is passed on.
FErrorPtr BlockDenoiseFilter::End() {
  DispatchTask([this] {
    if (!insertInfoList_.empty())
      LLOG(ERROR) << " cancelled or error? BlockDenoiseFilter::End but not empty size " << insertInfoList_.size();
    if (nextFilter_) SetError(nextFilter_->End());
  });
  WaitDispatchEmpty();
  return GetError();
}

// Runs on the caller's thread, so it does not wait for queued frames.
void BlockDenoiseFilter::FilterCancel() {
  if (nextFilter_) nextFilter_->FilterCancel();
  ExportFilter<OutputUnit>::FilterCancel();
}

}  // namespace wek
