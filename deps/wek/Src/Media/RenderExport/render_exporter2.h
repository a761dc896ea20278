// One export job on its own event thread "RenderExporter2": builds the chain
// of reader, filters, render stages and writer, pulls every clip of the
// source through it and ends with exactly one of the finish, error, cancel
// or interrupt callbacks, after the output file was closed.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Media/RenderExport/Audio/audio_export.h"
#include "Media/RenderExport/Filter/ExportFilter.h"
#include "Media/RenderExport/Filter/block_denoise_data.h"
#include "Media/RenderExport/Filter/media_write_filter.h"
#include "Media/RenderExport/Reader/media_frame_reader.h"
#include "Media/RenderExport/exporter2.h"
#include "Media/RenderExport/exporter_clip2.h"
#include "Media/RenderExport/exporter_info2.h"
#include "Media/RenderExport/exporter_notifier.h"
#include "Media/RenderExport/frame_mapper2.h"
#include "Media/RenderExport/pts_handle.h"
#include "Media/RenderExport/render_exporter_source.h"
#include "Media/RenderExport/render_input_base.h"
#include "eventloop/event_dispatcher.h"
#include "eventloop/event_handler.h"

namespace wek {

class BlockDenoiseFilter;
class CutsceneCacheMgr2;
class OriginalFrameInsertFilter;
class OriginalRepeatFrameFilter;
class VideoRenderFilter;
class RenderFrameInsertFilter;
class PlanePostRenderFilter;
namespace frender {
class RenderExporter2Render;
class PlanePostRender;
}  // namespace frender

extern const char* const kExporter2Domain;  // "com.corvana.exporter2"

// Codes of the exporter's own errors.
enum Exporter2ErrorCode {
  kExporterNoClip = 10,            // the source holds no clip
  kExporterIncompleteStart = 11,   // Start without a complete notifier, source or info
  kExporterUnsupportedSource = 12, // the source asks for a stage this build lacks
  kExporterNothingWritten = 13,    // the export ended without writing a video frame
  kExporterBlackPicture = 14,      // every frame written is black while the input shows a picture
  kExporterInvalidSetting = 15,    // a setting the export cannot run with (ExportSettingProblem)
};

class RenderExporter2 : public Exporter2,
                        public cvn::EventHandler,
                        public std::enable_shared_from_this<RenderExporter2> {
 public:
  RenderExporter2();
  // Releases the event thread when the owner did not.
  ~RenderExporter2() override;
  RenderExporter2(const RenderExporter2&) = delete;
  RenderExporter2& operator=(const RenderExporter2&) = delete;

  void SetNotifier(std::shared_ptr<Notifier> notifier);
  void SetRenderNotifier(std::shared_ptr<RenderNotifier> notifier);
  void SetPlaneRenderNotifier(std::shared_ptr<PlaneRenderNotifier> notifier);
  void SetOutputSettingCallback(VideoDecodeSettingCallBack callback);
  // The caller's frame mappers, set before Start; an export without one
  // builds the default mapper for that stage.
  void SetFreezeFrameMapper(std::shared_ptr<FrameMapper2> mapper);
  void SetFrameInsertFrameMapper(std::shared_ptr<FrameMapper2> mapper);
  void SetBlockDenoiseMapper(std::shared_ptr<FrameMapper2> mapper);
  // Per clip index, the denoise stage's data; none (an empty pointer)
  // leaves the clip undenoised. Set before Start.
  using BlockDenoiseDataCallback = std::function<std::shared_ptr<ClipBlockDenoiseData>(int clipIndex)>;
  using SequenceDenoiseDataCallback = std::function<std::shared_ptr<ClipSequenceDenoiseData>(int clipIndex)>;
  void SetOnGetBlockDenoiseData(BlockDenoiseDataCallback callback);
  void SetOnGetSequenceDenoiseData(SequenceDenoiseDataCallback callback);
  // The picture of an image clip by its url; without one the export decodes
  // the file itself (LoadImageClipPicture). Set before Start.
  using ImageClipSampleCallback = std::function<FErrorPtr(const std::string& url, cvn::MediaSamplePtr& picture)>;
  void SetOnGetImageClipMediaSample(ImageClipSampleCallback callback);
  // RGBA data (premultiplied, one frame's size) the render-frame insert
  // filter blends into the output frame of a clip at the given source,
  // progress and media times; true when `board` holds some. Set before
  // Start.
  using FrameInsertDataCallback = std::function<bool(int clipIndex, double srcMs, double progressSrcMs,
                                                     double mediaMs, std::vector<uint8_t>& board)>;
  void SetFrameInsertDataCallback(FrameInsertDataCallback callback);

  // Posts the start event; the export runs on the event thread. Refused,
  // with nothing started, without a complete notifier, a source or an info,
  // with settings the export cannot run with, or when the exporter was
  // started or released before. An export that ends otherwise than
  // finished leaves none of the files it began writing.
  FErrorPtr Start(std::shared_ptr<RenderExporterSource> source, std::shared_ptr<ExporterInfo2> info);
  void HandleEvent(const std::shared_ptr<cvn::Event>& event) override;
  void Cancel() override;
  void Interrupt() override;
  // Joins the event thread, which ends after the running export.
  void Release() override;

  bool IsNotCancelled() const { return !cancelled_.load() && !interrupted_.load(); }

  // The render side's look at a unit before it is rendered: its media
  // time, and the progress it stands for.
  bool UpdateVideoUnit(const std::shared_ptr<ExporterClip2>& clip, const InputUnitPtr& unit);
  void NotifyProgress(double fraction);
  void NotifyInfo(int code, const std::string& domain, const std::string& desc);

 protected:
  // Everything between the input side and the write filter: sets
  // firstFilter_ (under filterMutex_) to the head of a road that ends in
  // `writeFilter`: the video render filter over the 360 render stage, the
  // render-frame insert filter and the plane post-render filter.
  struct RenderRoad {
    int width = 0;  // the render stages' output size
    int height = 0;
    AVColorSpace colorSpace = AVCOL_SPC_BT709;
    AVColorRange colorRange = AVCOL_RANGE_MPEG;
    bool transitions = false;  // the source has cut-scenes
    void* cudaContext = nullptr;  // the info's, for the stages' read-backs and the writer
  };
  virtual FErrorPtr BuildRenderFilters(const ExporterInfo2& info, const RenderRoad& road,
                                       const std::shared_ptr<MediaWriteFilter>& writeFilter);
  // Called per clip before its loop; the render filters take their per-clip
  // steps here.
  virtual void SetClipSteps(const std::shared_ptr<ExporterClip2>& clip);
  void SetFirstFilter(std::shared_ptr<ExportFilter<InputUnit>> filter);
  // The render-frame insert filter's frame-count guard of a clip with a
  // frame count: counts the clip's output units and logs those past the
  // count; it never drops one.
  bool PostFrameCntGuard(const ExporterClip2& clip);
  // The render-frame insert filter's mix-data request of a clip: the
  // caller's callback with the clip's index in front.
  bool GetMixRGBAData(const ExporterClip2& clip, double srcMs, double progressSrcMs, double mediaMs,
                      std::vector<uint8_t>& board);

 private:
  void PerformStart(const std::shared_ptr<cvn::Event>& event);
  // After the chain ended without a finished export: the output and its
  // copy, as far as the writers opened them, are removed.
  void RemoveUnfinishedOutputs();
  // The export up to its ending notification; what PerformStart reports.
  FErrorPtr RunExport(const std::shared_ptr<RenderExporterSource>& source,
                      const std::shared_ptr<ExporterInfo2>& info);
  FErrorPtr RunClip(const std::shared_ptr<ExporterClip2>& clip, int k, const ExporterInfo2& info,
                    const std::vector<std::shared_ptr<ExporterClip2>>& clips);
  // Builds the source for the output rate on the way, after the first
  // clip's reader.
  FErrorPtr BuildChain(RenderExporterSource& source, ExporterInfo2& info);
  // The stages in front of the render road: the freeze stage when a clip
  // repeats single frames, the repeat stage when a clip's rate is raised;
  // linked in front of the road's head once the road stands.
  void BuildInputFilters(const RenderExporterSource& source, const ExporterInfo2& info);
  void LinkInputFilters();
  void SetInputClipSteps(const std::shared_ptr<ExporterClip2>& clip);
  // The freeze stage's limit: past the clip's source end, or past a
  // repeated tail of a transition.
  static bool RepeatLimitReached(const ExporterClip2& clip, double srcTimeMs);
  static int64_t SteadyNowNs();
  static AVColorSpace DecideColorSpace(const ExporterInfo2& info,
                                       const std::vector<std::shared_ptr<ExporterClip2>>& clips,
                                       MediaFrameReader* reader);

  FErrorPtr InitReader(const std::shared_ptr<ExporterClip2>& clip, bool allowHardwareDecode);
  // The reader's report that a clip decodes in software, told to the caller.
  void OnVideoDecoderInfo(const cvn::VideoDecoderInfo& report);
  void LoopReset(int clipIndex);
  // The clip's denoise data to the denoise stage, and to the PTS handler
  // whether the clip is denoised.
  void SetClipDenoise(const std::shared_ptr<ExporterClip2>& clip);
  FErrorPtr LoopExport(const std::shared_ptr<ExporterClip2>& clip);
  FErrorPtr HandleVideoUnit(const std::shared_ptr<ExporterClip2>& clip, const InputUnitPtr& unit);
  // The first unit of an image clip takes the clip's picture.
  FErrorPtr TakeImageClipPicture(const std::shared_ptr<ExporterClip2>& clip, const InputUnitPtr& unit);
  FErrorPtr NextSample(std::vector<cvn::MediaSamplePtr>& samples);
  FErrorPtr FilterInput(const InputUnitPtr& unit);
  // The unit straight to the video render filter, past the input stages.
  FErrorPtr FilterRender(const InputUnitPtr& unit);
  // The unit's media time and its time from the clip's start.
  static void SetClipMediaTime(const ExporterClip2& clip, double progressSrcTimeMs, InputUnit& unit);
  // Lost frames. Where the clip's first frame of a stream starts after the
  // clip, copies of it (silence for sound) fill back to the start; holes
  // after it, and the end up to the clip's end, are filled when the clip's
  // average rate is below its real rate or once the reader dropped a
  // packet it could not decode; a hole of half a frame or more in the
  // sound always. A unit of no hole is only remembered.
  bool FillsHoles(const ExporterClip2& clip) const;
  FErrorPtr FillVideoBefore(const std::shared_ptr<ExporterClip2>& clip, const InputUnitPtr& unit);
  FErrorPtr FillAudioBefore(const std::shared_ptr<ExporterClip2>& clip, const InputUnitPtr& unit);
  // Copies of the last video frame (of the unit when none) at the clip's
  // frame interval up to the unit (the clip's end without one).
  FErrorPtr ForceAddVideoFrame(const std::shared_ptr<ExporterClip2>& clip, const InputUnitPtr& unit);
  // Silent frames after the last audio frame (back from the unit when
  // none) up to the unit (the clip's end without one), cached as audio.
  FErrorPtr ForceAddAudioFrame(const std::shared_ptr<ExporterClip2>& clip, const InputUnitPtr& unit);
  void RememberAudio(const InputUnit& unit);
  FErrorPtr HandleAudioUnit(const std::shared_ptr<ExporterClip2>& clip, const InputUnitPtr& unit);
  // The first frame repeated back to the clip's extended start, before the
  // frame itself.
  FErrorPtr RepeatHead(const std::shared_ptr<ExporterClip2>& clip, const InputUnitPtr& unit);
  // The last frame repeated up to the clip's extended end, after the frame.
  FErrorPtr RepeatTail(const std::shared_ptr<ExporterClip2>& clip, const InputUnitPtr& unit);

  // Transitions. The rendered frames of a clip's tail go into the cut-scene
  // cache, its tail audio into audioCutCacheList_; the next clip pairs each
  // rendered head frame with a cached one and renders the pair through the
  // render stage's transition path, and mixes its head audio with the
  // cached audio.
  FErrorPtr SetCutsceneSteps(const std::shared_ptr<ExporterClip2>& clip);
  FErrorPtr StartHeadCutscene(const std::shared_ptr<ExporterClip2>& clip);
  void StartHeadCutsceneAudio(const std::shared_ptr<ExporterClip2>& clip);
  // After the loop of a clip without a tail transition: cached frames no
  // transition will use are dropped.
  void DropCutVideoRest(const ExporterClip2& clip, int k);
  // After the sound of a clip with a tail transition: its tail audio is
  // completed up to the last cached frame (or dropped without one).
  void CompleteCutAudio(int k);
  // The outgoing clip's tail: a rendered frame (a sound) inside the
  // following transition is cached and handled.
  FErrorPtr CacheCutVideo(const ExporterClip2& clip, const cvn::MediaSamplePtr& sample, bool& handled);
  FErrorPtr CacheCutAudio(const ExporterClip2& clip, const cvn::MediaSamplePtr& sample, bool* handled);
  // Caches a rendered frame of the clip's tail transition for the next clip.
  FErrorPtr PushCutPrevUnit(const std::shared_ptr<OutputUnit>& unit);
  bool IncreaseCutseneCnt(int clipIndex, const std::string& tag);
  // Render side: one rendered head frame paired with the next cached frame.
  FErrorPtr SetPrevCutsceneRenderOut(const std::shared_ptr<ExporterClip2>& clip, const cvn::MediaSamplePtr& sample,
                          bool& rendered);
  FErrorPtr FilterCutsceneUnit(const InputUnitPtr& unit);
  int CheckRenderCutWait(int clipIndex, double mediaTimeMs, const std::string& tag);
  FErrorPtr FilterCutsceneOutput(const std::shared_ptr<OutputUnit>& unit);
  void NotifyCutFinish();
  // Audio stage side: a head sample mixed with the cached tail sample; the
  // transition ends with the cached samples, and the head's sound from
  // then on takes the clip's ordinary road.
  FErrorPtr MixPrevCutAudio(const std::shared_ptr<ExporterClip2>& clip, const cvn::MediaSamplePtr& sample,
                          bool* handled);
  FErrorPtr SendTransformUnit(const InputUnitPtr& unit);
  // The end of a clip without a tail transition whose head left cached
  // samples: each is sent as both halves of a pair, then the transition
  // ends before the clip's own sound does.
  FErrorPtr SendCutAudioRest(int k);

  // Audio waits in cachedAudioList_ until the video written reaches it.
  FErrorPtr StartClipAudio(const std::shared_ptr<ExporterClip2>& clip, int k);
  // A clip whose sound follows the rendered view: the render stage records
  // each unit's view, the audio stage takes the one at its sound's time.
  void SetSpatialAudioSteps(const std::shared_ptr<ExporterClip2>& clip);
  void RecordAudioSpatialInfo(double mediaTimeMs, const std::shared_ptr<AudioSpatialInfo>& info);
  std::shared_ptr<AudioSpatialInfo> TakeAudioSpatialInfo(int clipIndex, double mediaTimeMs);
  FErrorPtr EndClipAudio(const ExporterClip2& clip, int k);
  FErrorPtr WriteCachedAudio(bool force);
  FErrorPtr SendAudioUnit(const InputUnitPtr& unit);
  FErrorPtr WriteAudioOutput();
  FErrorPtr SyncAudioToVideo(int clipIndex);

  // Ends the chain; the first error a filter or the writer stored.
  FErrorPtr Finish();
  void NotifyError(const FErrorPtr& error);
  void NotifyCancel();
  void NotifyInterrupt();
  // False when the file could not be closed: reported as the error.
  bool NotifyFinish();

  std::shared_ptr<cvn::EventDispatcher> dispatcher_;
  std::mutex dispatcherMutex_;  // Start against Release
  bool started_ = false;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> interrupted_{false};
  std::shared_ptr<Notifier> notifier_;

 protected:
  std::shared_ptr<RenderNotifier> renderNotifier_;
  std::shared_ptr<PlaneRenderNotifier> planeRenderNotifier_;

 private:
  std::shared_ptr<AudioExport> audioExport_;
  std::shared_ptr<MediaFrameReader> reader_;
  std::mutex readerMutex_;  // reader_ is replaced per clip while Interrupt reads it
  VideoDecodeSettingCallBack videoDecodeSettingCallback_;

 protected:
  BlockDenoiseDataCallback onGetBlockDenoiseData_;
  SequenceDenoiseDataCallback OnGetSequenceDenoiseData_;
  ImageClipSampleCallback onGetImageClipMediaSample_;
  std::shared_ptr<FrameMapper2> freezeFrameMapper_;
  std::shared_ptr<FrameMapper2> frameInsertFrameMapper_;
  std::shared_ptr<FrameMapper2> blockDenoiseMapper_;
  std::shared_ptr<VideoRenderFilter> videoRenderFilter_;

 private:
  std::mutex filterMutex_;
  std::shared_ptr<ExportFilter<InputUnit>> firstFilter_;
  std::shared_ptr<MediaWriteFilter> mediaWriteFilter_;

 protected:
  std::shared_ptr<RenderFrameInsertFilter> renderFrameInsertFilter_;
  std::shared_ptr<PlanePostRenderFilter> planePostRenderFilter_;

 private:
  std::shared_ptr<OriginalRepeatFrameFilter> originalRepeatFrameFilter_;
  std::shared_ptr<OriginalFrameInsertFilter> originalFrameInsertFilter_;

 protected:
  std::shared_ptr<BlockDenoiseFilter> blockDenoiseFilter_;  // only with the denoise switch on
  std::shared_ptr<frender::PlanePostRender> planePostRender_;
  std::shared_ptr<frender::RenderExporter2Render> exportRender_;

 private:
  std::shared_ptr<CutsceneCacheMgr2> endCutCacheMgr_;  // set before the first filter, under filterMutex_
  std::list<cvn::MediaSamplePtr> audioCutCacheList_;
  bool audioTransitionRunning_ = false;
  bool enableCutsceneWorkaround_ = false;  // from the info at start
  std::shared_ptr<PtsHandle> ptsHandle_;
  std::atomic<int> postFrameCount_{0};  // the clip's output units, counted by PostFrameCntGuard
  bool clipFirstVideoSeen_ = false;
  std::list<InputUnitPtr> cachedAudioList_;
  double lastAudioMediaMs_ = -1.0;
  double audioFrameDurationMs_ = 0.0;
  bool videoReachEnd_ = false;
  bool audioReachEnd_ = false;
  std::atomic<bool> clipRepeatCutHead_{false};
  bool hasRepeatInterval_ = false;
  std::atomic<int> endCutCacheSize_{0};
  std::atomic<int> renderCutFrame_{0};
  std::atomic<int> renderCutOutFrame_{0};
  std::atomic<int64_t> startTimeNs_{0};
  std::mutex progressMutex_;
  double lastProgress_ = 0.0;
  double totalDurationMs_ = 0.0;
  bool asyncDecode_ = false;
  double videoFrameDurationMs_ = 33.0;
  AVRational outputFrameRate_{30, 1};
  std::mutex spatialInfoMutex_;  // the render thread appends, the event thread takes
  std::list<std::pair<double, std::shared_ptr<AudioSpatialInfo>>> audioRenderSpatialInfoList_;
  double imageRotation_ = 0.0;  // the current image clip's picture
  cvn::MediaSampleMeta lastVideoMeta_;
  cvn::MediaSampleMeta lastAudioMeta_;
  bool clipHasAudio_ = false;
  InputUnitPtr lastVideoDecUnit_;
  std::optional<int64_t> lastAudioPts_;  // the clip's last real audio frame, track time base
  int64_t lastAudioDurationPts_ = 0;
  std::shared_ptr<cvn::MediaAssetTrack> clipAudioTrack_;

 protected:
  FrameInsertDataCallback frameInsertDataCallback_;

 private:
  // A decoded input frame of this export showed a picture (exporter thread).
  bool inputShowsPicture_ = false;
};

}  // namespace wek
