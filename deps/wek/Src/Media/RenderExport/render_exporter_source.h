// What one export renders: its clips laid out on the output timeline, the
// extra audio clips, and the summary the exporter builds its chain from;
// and the speed segment of a clip (the source interval [start, end) plays
// with its duration multiplied by `factor`).
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Media/RenderExport/Audio/export_audio_clip.h"
#include "Media/RenderExport/ferror.h"
#include "editor2/AbstractMediaAsset.h"

namespace wek {

// The code of a clip or segment whose bounds, read from a file, cannot be
// exported (the export driver's "setting invalid").
constexpr int kInvalidClipSetting = 2;
extern const char* const kRenderExporterSourceDomain;

struct ExporterTimeScale2 {
  // Needs start >= 0 and end > 0 (within 1e-6); a factor above 1 with scaleType 0
  // becomes a freeze (scaleType 3) when repeat > 0, else an insertion (1).
  ExporterTimeScale2(double factor, double startTimeMs, double endTimeMs, double repeat = 0,
                     int32_t motionBlurCount = -1, double cutDurationMedia = 0, bool keepOriginal = false,
                     int32_t scaleType = 0);

  // The bounds check of the constructor as a result, for bounds that come
  // from file data.
  static FErrorPtr CheckRange(double startTimeMs, double endTimeMs);

  double factor;
  double startTimeMs;
  double endTimeMs;
  double cutDurationMedia;
  int32_t motionBlurCount;
  double repeat;
  bool keepOriginal;
  int32_t scaleType;
};

class ExporterClip2;

class RenderExporterSource {
 public:
  RenderExporterSource() = default;
  ~RenderExporterSource();
  RenderExporterSource(const RenderExporterSource&) = delete;
  RenderExporterSource& operator=(const RenderExporterSource&) = delete;

  void AddClip(std::shared_ptr<ExporterClip2> clip) { clips_.push_back(std::move(clip)); }
  void AddBgmClip(ExportAudioClipPtr clip) { bgmClips_.push_back(std::move(clip)); }
  void AddEffectClip(ExportAudioClipPtr clip) { effectClips_.push_back(std::move(clip)); }
  std::vector<std::shared_ptr<ExporterClip2>> GetClips() const { return clips_; }
  std::list<ExportAudioClipPtr> GetBgmClips() const { return bgmClips_; }
  std::list<ExportAudioClipPtr> GetEffectClips() const { return effectClips_; }
  double GetBgmMixRatio() const { return bgmMixRatio_; }
  void SetBgmMixRatio(double ratio) { bgmMixRatio_ = ratio; }

  // Lays the clips out for `outputFps`, applies the frame-rate rules to the
  // file clips and sets the summary flags; the first clip error, if any.
  FErrorPtr Build(double outputFps);
  double GetTotalDurationMs() const;  // after Build
  bool HasVideo() const { return hasVideo_; }
  bool HasCutscene() const { return hasCutscene_; }
  bool HasFreeze() const { return hasFreeze_; }
  bool HasFrameInsert() const { return hasFrameInsert_; }
  bool HasRepeatInterval() const { return hasRepeatInterval_; }
  bool HasAudio() const { return hasAudio_; }
  // False (logged) for an index outside the clip list.
  bool MapSrcTimeToMediaTime(int32_t clipIndex, double srcTimeMs, double& mediaTimeMs) const;

  // The frame-rate rules the source's Build applies, also offered on their
  // own: source frames per output frame for a rate and a rebuild rate (with
  // the NTSC corrections, at least 1.0), whether a clip of that rate would
  // freeze or insert frames, and the index records of the source frames an
  // export of a clip would use.
  static void SyncGetExporterFpsScale(double inputFps, double rebuildFps, double& scale);
  static void CheckClipFrameInsert(double rawVideoFps, double exportFps,
                                   const std::vector<ExporterTimeScale2>& timeScales, bool& freeze,
                                   bool& frameInsert);
  static FErrorPtr Calculate(const std::string& url, double startTimeMs, double endTimeMs,
                             double totalSrcDurationMs, double framerate, double realFrameRate,
                             double outputFps, const std::vector<ExporterTimeScale2>& timeScales,
                             cvn::PtsList& frameTimeEntityList, bool keepMotionBlurTime);

 private:
  static std::string ClipReport(const ExporterClip2& clip);

  bool hasVideo_ = false;
  bool built_ = false;
  bool hasAudio_ = false;
  double totalDurationMs_ = 0;
  std::vector<std::shared_ptr<ExporterClip2>> clips_;
  std::list<ExportAudioClipPtr> bgmClips_;
  std::list<ExportAudioClipPtr> effectClips_;
  bool hasCutscene_ = false;
  bool hasFreeze_ = false;
  bool hasFrameInsert_ = false;
  bool hasRepeatInterval_ = false;
  double bgmMixRatio_ = 0.5;
};

}  // namespace wek
