// Keeps the frames of an outgoing clip's transition for the incoming clip:
// each pushed frame becomes one MJPEG cache file and its metadata waits in
// memory; pops read, delete and decode the files in push order and hand the
// frames out with the metadata they were pushed with. A wait and notify
// pair lets the incoming clip's input side wait for the transition frames.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "Media/RenderExport/Cutscene/cache_mapper_manager.h"
#include "Media/RenderExport/ferror.h"
#include "editor2/MediaSample.h"
#include "editor2/MediaSampleMeta.h"

namespace wek {

class CutsceneReader;
class CutsceneWriter;

struct CacheInfo {
  cvn::MediaSampleMeta meta;
  std::string path;
};

class CutsceneCacheMgr2 : public CacheMapperManager {
 public:
  // The cache folder is root/"cscache2" (root without "file://"; the working
  // directory for an empty root); a folder that cannot be made is logged.
  explicit CutsceneCacheMgr2(const std::string& root);
  ~CutsceneCacheMgr2() override;
  CutsceneCacheMgr2(const CutsceneCacheMgr2&) = delete;
  CutsceneCacheMgr2& operator=(const CutsceneCacheMgr2&) = delete;

  // Caches the sample's frame; nothing is queued on failure (code 1).
  FErrorPtr PushCutPrev(const cvn::MediaSamplePtr& sample);
  // The next cached frame, or outSample left empty once the cache is
  // drained. A file that cannot be read, is shorter than its head says or
  // does not decode is code 2: its entry and its metadata are dropped, so
  // the frames after it keep their own times. outSample must be empty.
  FErrorPtr PopCutPrev(cvn::MediaSamplePtr& outSample);
  void ClearErrorCacheEmpty();
  bool IsCacheEmpty();
  size_t GetCacheCount();
  double GetLastMediaTime();
  void WaitCutFinish();
  void NotifyCutFinish();
  void Reset();
  void ReleaseCodecs();

  const std::string& GetCacheDir() const { return cacheDir_; }

 private:
  // Under mutex_: hands out the first decoded frame with the first metadata.
  void GetOutputSample(cvn::MediaSamplePtr& outSample);
  // Under mutex_: drops the metadata of the file entry just taken.
  void DropTakenMeta();
  FErrorPtr ReadAndDecode(const CacheInfo& entry, cvn::MediaSamplePtr& outSample, bool& produced);

  std::shared_ptr<CutsceneWriter> writer_;
  std::shared_ptr<CutsceneReader> reader_;
  std::mutex mutex_;
  std::string rootDir_;
  std::string cacheDir_;
  bool eofSent_ = false;
  std::list<std::shared_ptr<CacheInfo>> prevCaches_;
  std::list<cvn::MediaSampleMeta> metaCaches_;
  std::list<cvn::MediaSamplePtr> prevOutList_;
  std::condition_variable cutFinishCond_;
  bool cutPending_ = false;
};

}  // namespace wek
