/*
 * Runs one export on its own event loop and reports how it ended. Start checks the request and
 * posts a single event, whose handler does the work on the loop; Cancel and Interrupt set flags
 * and wake whatever may be waiting. The Notify methods that end an export first close the filter
 * chain through Finish, remove the outputs if it did not succeed, and then call the notifier.
 * Separate mutexes guard the dispatcher, the filter chain with the transition cache, the reader
 * and the progress value.
 */
#include "Media/RenderExport/render_exporter2.h"

#include <chrono>
#include <iomanip>
#include <thread>

#include "Foundation/Util/float_util.h"
#include "Media/RenderExport/Cutscene/cutscene_cache_mgr.h"
#include "Media/RenderExport/export_settings_check.h"
#include "eventloop/event.h"
#include "llog/llog.h"

namespace wek {

const char* const kExporter2Domain = "com.corvana.exporter2";

namespace {

constexpr int kStartEvent = 0;

}  // namespace

int64_t RenderExporter2::SteadyNowNs() {
  // The steady clock does not jump when the wall clock is set, but its zero point is arbitrary, so
  // only differences between two readings mean something.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

RenderExporter2::RenderExporter2() : startTimeNs_(SteadyNowNs()) {
  dispatcher_ = std::make_shared<cvn::EventDispatcher>();
  dispatcher_->name_ = "RenderExporter2";
  // The loop runs from construction on, so it has to be released even when Start is never called
  // or is refused.
  dispatcher_->Run();
}

RenderExporter2::~RenderExporter2() {
  // An owner that forgot Release still gets a joined thread, never an abort.
  Release();
}

// Start refuses to run without a complete notifier. This setter and the plain ones after it store
// without a lock, so they belong before Start, when the loop does not use the members yet.
void RenderExporter2::SetNotifier(std::shared_ptr<Notifier> notifier) { notifier_ = std::move(notifier); }

void RenderExporter2::SetRenderNotifier(std::shared_ptr<RenderNotifier> notifier) {
  renderNotifier_ = std::move(notifier);
}

void RenderExporter2::SetPlaneRenderNotifier(std::shared_ptr<PlaneRenderNotifier> notifier) {
  planeRenderNotifier_ = std::move(notifier);
}

void RenderExporter2::SetOutputSettingCallback(VideoDecodeSettingCallBack callback) {
  videoDecodeSettingCallback_ = std::move(callback);
}

void RenderExporter2::SetFreezeFrameMapper(std::shared_ptr<FrameMapper2> mapper) {
  LLOG(VERBOSE) << " SetFreezeFrameMapper ";
  freezeFrameMapper_ = std::move(mapper);
}

void RenderExporter2::SetFrameInsertFrameMapper(std::shared_ptr<FrameMapper2> mapper) {
  LLOG(VERBOSE) << " SetFrameInsertFrameMapper ";
  frameInsertFrameMapper_ = std::move(mapper);
}

void RenderExporter2::SetBlockDenoiseMapper(std::shared_ptr<FrameMapper2> mapper) {
  LLOG(VERBOSE) << " SetBlockDenoiseMapper ";
  blockDenoiseMapper_ = std::move(mapper);
}

void RenderExporter2::SetOnGetBlockDenoiseData(BlockDenoiseDataCallback callback) {
  onGetBlockDenoiseData_ = std::move(callback);
}

void RenderExporter2::SetOnGetSequenceDenoiseData(SequenceDenoiseDataCallback callback) {
  OnGetSequenceDenoiseData_ = std::move(callback);
}

void RenderExporter2::SetOnGetImageClipMediaSample(ImageClipSampleCallback callback) {
  onGetImageClipMediaSample_ = std::move(callback);
}

void RenderExporter2::SetFrameInsertDataCallback(FrameInsertDataCallback callback) {
  frameInsertDataCallback_ = std::move(callback);
}

// Returns one code for an incomplete or repeated start and another for settings that cannot be
// exported. A refused call leaves started_ false, so the caller can correct the request and try
// again; after an accepted one, further calls are refused.
FErrorPtr RenderExporter2::Start(std::shared_ptr<RenderExporterSource> source,
                                 std::shared_ptr<ExporterInfo2> info) {
  const char* refusal = nullptr;
  if (notifier_ == nullptr || !notifier_->IsComplete()) {
    refusal = " pls set notifier before start";
  } else if (source == nullptr || info == nullptr || info->videoEncodeOption == nullptr) {
    refusal = " start without source or info";
  }
  if (refusal == nullptr) {
    // Only reached with a source and an info, since both are dereferenced here.
    if (const std::string problem = ExportSettingProblem(*source, *info); !problem.empty()) {
      LLOG(ERROR) << " export refused: " << problem;
      return NewFError(kExporterInvalidSetting, "export refused: " + problem, kExporter2Domain);
    }
  }
  std::lock_guard<std::mutex> lock(dispatcherMutex_);
  // Tested under the lock together with setting started_, so of two simultaneous calls only one
  // gets through, and a Release in between is seen as a null dispatcher.
  if (refusal == nullptr && (started_ || dispatcher_ == nullptr)) refusal = " start twice or after release";
  if (refusal != nullptr) {
    LLOG(ERROR) << refusal;
    return NewFError(kExporterIncompleteStart, refusal, kExporter2Domain);
  }
  started_ = true;
  // shared_from_this requires the exporter to be owned by a shared_ptr; one built on the stack
  // cannot be started.
  auto event = cvn::Event::Create(kStartEvent, shared_from_this(), dispatcher_);
  event->SetData("exporterSource", source);
  event->SetData("exporterInfo", info);
  event->PostWithDelay(0);
  return kWekNoError;
}

// The start event arrives here through the dispatcher, so the export itself does not hold up the
// caller of Start.
void RenderExporter2::HandleEvent(const std::shared_ptr<cvn::Event>& event) {
  if (event->type_ == kStartEvent) {
    PerformStart(event);
  } else {
    LLOG(VERBOSE) << "unknown render exporter2 event: " << event->type_;
  }
}

void RenderExporter2::Cancel() {
  LLOG(INFO) << " render exporter2 cancel ";
  // The flag is set under the same mutex that SetFirstFilter takes. Either this call finds the
  // head of the chain and cancels it, or SetFirstFilter finds the flag set; without the shared
  // lock a cancel could fall between the two.
  std::lock_guard<std::mutex> lock(filterMutex_);
  if (cancelled_.exchange(true)) {
    LLOG(VERBOSE) << " exporter2 cancel twice?";
    return;
  }
  if (firstFilter_ != nullptr) {
    firstFilter_->FilterCancel();
  } else {
    LLOG(VERBOSE) << " cancel but first filter null";
  }
  // A render side waiting for a transition's frames wakes up.
  if (endCutCacheMgr_ != nullptr) endCutCacheMgr_->NotifyCutFinish();
}

void RenderExporter2::Interrupt() {
  LLOG(INFO) << " render exporter2 interrupt ";
  // Only the first call acts. Unlike Cancel, this stops the reader and leaves the filter chain
  // alone.
  if (interrupted_.exchange(true)) {
    LLOG(VERBOSE) << " exporter2 interrupt twice?";
    return;
  }
  {
    // The reader lock is given up before the filter lock is taken, so the two are not held
    // together here and set no lock order.
    std::lock_guard<std::mutex> lock(readerMutex_);
    if (reader_ != nullptr) reader_->Interrupt();
  }
  std::lock_guard<std::mutex> lock(filterMutex_);
  if (endCutCacheMgr_ != nullptr) endCutCacheMgr_->NotifyCutFinish();
}

// May be called repeatedly: the swap hands the dispatcher to one caller, and later calls, the
// destructor's included, find null. Stopping and joining happen outside the lock, so a Start on
// another thread is refused rather than blocked until the loop ends.
void RenderExporter2::Release() {
  std::shared_ptr<cvn::EventDispatcher> dispatcher;
  {
    std::lock_guard<std::mutex> lock(dispatcherMutex_);
    dispatcher.swap(dispatcher_);
  }
  if (dispatcher == nullptr) {
    LLOG(INFO) << "RenderExporter2 release met null";
    return;
  }
  dispatcher->Stop();
  // A thread cannot join itself. The helper thread holds its own reference, which keeps the
  // dispatcher alive after this exporter is gone.
  if (dispatcher->InLoopThread()) {
    // The last owner let go from an event on the loop's own thread: the loop
    // ends after that event, and another thread joins it.
    std::thread([dispatcher] { dispatcher->Release(); }).detach();
    LLOG(INFO) << "RenderExporter2 release from its own thread";
    return;
  }
  dispatcher->Release();
  LLOG(INFO) << "RenderExporter2 release ~~~~";
}

void RenderExporter2::SetFirstFilter(std::shared_ptr<ExportFilter<InputUnit>> filter) {
  std::lock_guard<std::mutex> lock(filterMutex_);
  firstFilter_ = std::move(filter);
  // A cancel that came while the chain was built reaches the new head.
  if (cancelled_.load() && firstFilter_ != nullptr) firstFilter_->FilterCancel();
}

// Closes the chain and returns its error, or else the one the write filter stored.
FErrorPtr RenderExporter2::Finish() {
  std::shared_ptr<ExportFilter<InputUnit>> first;
  {
    std::lock_guard<std::mutex> lock(filterMutex_);
    // The head is copied so that End runs without the lock; otherwise a Cancel would block until
    // the whole chain had closed.
    first = firstFilter_;
  }
  FErrorPtr error;
  if (first != nullptr) {
    LLOG(INFO) << " filter finish start ";
    error = first->End();
    LLOG(INFO) << " filter finish end ";
  }
  // The chain's End reaches the write filter, which closes the file; what
  // it stored counts even when a filter in front did not pass it back.
  if (error == kWekNoError && mediaWriteFilter_ != nullptr) error = mediaWriteFilter_->GetError();
  return error;
}

void RenderExporter2::NotifyError(const FErrorPtr& error) {
  // Calling this without an error is a programming mistake and fails the check.
  CHECK(error != kWekNoError) << " not error but notify";
  LLOG(VERBOSE) << " renderExport2 notify err " << error->code << " domain " << error->domain << " desc "
                << error->desc;
  {
    std::lock_guard<std::mutex> lock(filterMutex_);
    // Waiters are woken before Finish, so a render side still waiting for transition frames does
    // not hold up the closing of the chain.
    if (endCutCacheMgr_ != nullptr) endCutCacheMgr_->NotifyCutFinish();
  }
  // An error from closing is not reported, so the caller gets the original cause. The outputs are
  // removed before the callback, which means they have already been dealt with when the caller
  // hears of the failure.
  Finish();
  RemoveUnfinishedOutputs();
  notifier_->errorCallback(error);
}

void RenderExporter2::RemoveUnfinishedOutputs() {
  // Belongs after Finish, in which the write filter closes the file. Without a write filter there
  // is nothing to remove.
  if (mediaWriteFilter_ != nullptr) mediaWriteFilter_->RemoveOutputs();
}

void RenderExporter2::NotifyInfo(int code, const std::string& domain, const std::string& desc) {
  LLOG(VERBOSE) << " renderExport2 notify info " << code << " domain " << domain << " desc " << desc;
  notifier_->infoCallback(code, domain, desc);
}

void RenderExporter2::NotifyCancel() {
  LLOG(INFO) << " NotifyCancel ";
  // The result is ignored: a cancelled export is reported as cancelled even when closing it fails.
  Finish();
  RemoveUnfinishedOutputs();
  notifier_->cancelCallback();
}

void RenderExporter2::NotifyInterrupt() {
  LLOG(INFO) << " NotifyInterrupt ";
  Finish();
  RemoveUnfinishedOutputs();
  notifier_->interruptCallback();
}

// Returns true only when finishCallback was called. The tests run in order and each needs the
// earlier ones to have passed, so the first cause is the one reported. Black output is an error
// only if the input showed a picture; a source that is black itself passes.
bool RenderExporter2::NotifyFinish() {
  // A file that could not be closed, one without a video frame or one whose
  // frames are all black is a failed export, not a finished one.
  FErrorPtr error = Finish();
  if (error == kWekNoError && mediaWriteFilter_ != nullptr && mediaWriteFilter_->GetWriteFrameCnt() == 0) {
    error = NewFError(kExporterNothingWritten, "the export ended without writing a video frame", kExporter2Domain);
  }
  // The picture was lost on the way (drawn outside the frame, a stage that
  // gave black): the file would play as a black video.
  if (error == kWekNoError && mediaWriteFilter_ != nullptr && inputShowsPicture_ && !mediaWriteFilter_->WrotePicture()) {
    error = NewFError(kExporterBlackPicture, "every frame written is black while the input shows a picture",
                      kExporter2Domain);
  }
  if (error != kWekNoError) {
    LLOG(VERBOSE) << " renderExport2 finish failed " << error->code << " domain " << error->domain
                  << " desc " << error->desc;
    RemoveUnfinishedOutputs();
    notifier_->errorCallback(error);
    return false;
  }
  notifier_->finishCallback();
  return true;
}

void RenderExporter2::NotifyProgress(double fraction) {
  std::lock_guard<std::mutex> lock(progressMutex_);
  // Reports only go up: after 0.5, a late 0.48 is swallowed. The callback runs under the lock, so
  // values from several threads also arrive in rising order.
  if (!greate(fraction, lastProgress_)) return;
  if (fraction >= 1.01) fraction = 1.0;
  lastProgress_ = fraction;
  notifier_->progressCallback(fraction);
}

// Settles the unit's place on the media timeline and then how it takes part in a transition. A
// preset time wins over the repeat stage's slot, which wins over mapping the source time; a
// negative value means not set.
bool RenderExporter2::UpdateVideoUnit(const std::shared_ptr<ExporterClip2>& clip, const InputUnitPtr& unit) {
  double m = 0;
  if (greateEqual(unit->presetMediaTimeMs, 0)) {
    m = unit->presetMediaTimeMs;
  } else if (greateEqual(unit->repeatClipMediaMs, 0)) {
    // The slot the repeat stage gave the unit, from the clip's start.
    m = clip->GetStartMediaMs() + (unit->repeatClipMediaMs + clip->GetFirstFrameMediaOffsetMs());
  } else {
    clip->MapSrcTimeToMediaTime(unit->GetProgressSrcTimeMs(), m);
  }
  // A time past the clip is pinned to its end, and this happens before the transition tests, which
  // work on the corrected value.
  if (clip->IsMediaExceed(m, "video")) m = clip->GetEndMediaMs();
  unit->SetMediaTimeMs(m);
  // Other units need just the media time; render marks and progress concern pictures.
  if (!unit->IsVideoSample() && !unit->IsImageSample()) return false;
  // A source of no duration has no progress to tell (a division by 0
  // would report the whole export done at its first frame).
  const auto reportProgress = [this, m] {
    // The frame's own duration is added, so progress counts the frame as done: in a 2000 ms export
    // with 40 ms frames, the one at 1960 reports 1.0.
    if (greate(totalDurationMs_, 0)) NotifyProgress((m + videoFrameDurationMs_) / totalDurationMs_);
  };
  const int index = clip->GetClipIndex();
  const std::shared_ptr<MotionBlur>& blur = unit->GetMotionblur();
  // A unit without a blur record stands for itself and counts as a target.
  const bool blurTarget = blur == nullptr || blur->isTarget;
  if (clip->IsMediaInCut(m)) {
    // The outgoing transition: rendered for the cut-scene cache.
    unit->renderOut = true;
    unit->cutsceneRenderType = 1;
  } else if (endCutCacheSize_ > 0 && clip->IsMediaInPrevCut(m)) {
    // Dropped units leave before the counter is touched, so they do not use up a transition frame.
    if (unit->discard) {
      LLOG(VERBOSE) << std::fixed << " video render met discard video media time " << m;
      return false;
    }
    // Units blended into a target make one output frame together, so only the target is counted: a
    // blur run of three raises the count once.
    const bool counted = blurTarget ? IncreaseCutseneCnt(index, "normal") : true;
    if (counted) {
      reportProgress();
      unit->renderOut = true;
      unit->cutsceneRenderType = 2;
    } else {
      if (endCutCacheSize_ >= 1) {
        LLOG(WARNING) << " clip index  " << index << " has cutscene reset size " << endCutCacheSize_.load()
                      << " may meet frame insert ";
      }
      // A unit the counter turns down is drawn as an ordinary frame and still reports its
      // progress.
      unit->cutsceneRenderType = 0;
      reportProgress();
    }
  } else {
    int type = 0;
    // With a cache size of 10 and renderCutFrame_ at 8, units past the transition still enter this
    // branch; at 10 they no longer do.
    if (enableCutsceneWorkaround_ && endCutCacheSize_ > 0 && renderCutFrame_ < endCutCacheSize_) {
      // Cut-scene frames still owed are drawn with the frames that follow.
      if (!blurTarget) {
        LLOG(WARNING) << " non-target: media time non-cutscene frame but clip index  " << index
                      << " still need render cut renderCutFrame_ " << renderCutFrame_.load()
                      << " cutscene reset size " << endCutCacheSize_.load();
        // The unit is marked for the transition without being counted, as in the branch above; its
        // target does the counting.
        unit->renderOut = true;
        type = 2;
      } else if (IncreaseCutseneCnt(index, "workaround")) {
        LLOG(WARNING) << " media time non-cutscene frame but clip index  " << index
                      << " workaround to render cut renderCutFrame_ " << renderCutFrame_.load()
                      << " cutscene reset size " << endCutCacheSize_.load();
        unit->renderOut = true;
        type = 2;
      } else {
        LLOG(VERBOSE) << " media time non-cutscene frame but clip index  " << index << " work around error ";
      }
    }
    unit->cutsceneRenderType = type;
    reportProgress();
  }
  // The caller's data is blended into the rendered frame of every unit.
  if (frameInsertDataCallback_) unit->renderOut = true;
  return false;
}

}  // namespace wek
