#include "av_toolbox/iosource/CachedSource.h"

#include <algorithm>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/iosource/CachedSeek.h"
#include "av_toolbox/iosource/FileCacherMananger.h"
#include "awl/uri.h"
#include "llog/llog.h"

namespace cvn {

namespace {

IOSourceParam RealSourceParam(IOSourceParam param) {
  param.enableFileCache = false;
  param.enableDispose = false;
  return param;
}

}  // namespace

CachedSource::CachedSource(const IOSourceParam& param)
    : location_(param.cacheLocation),
      param_(RealSourceParam(param)),
      url_(param.uri),
      loggedUrl_(awl::Uri(param.uri).UrlWithoutQuery()),
      readPartial_(param.readPartial) {}

CachedSource::~CachedSource() {
  Interrupt();
  std::lock_guard<std::mutex> lock(mutex_);
  {
    std::lock_guard<std::mutex> sourceLock(sourceMutex_);
    source_.reset();
  }
  cacher_.reset();
}

void CachedSource::SureInitSource() {
  std::lock_guard<std::mutex> lock(sourceMutex_);
  if (source_ == nullptr) source_ = CreateIOSource(param_);
  CHECK(source_ != nullptr);
}

void CachedSource::SureInitCache() {
  if (cacheSetUp_) return;
  cacheSetUp_ = true;
  FileCacherMananger* manager = FileCacherMananger::GetManager(location_);
  cacher_ = manager->GetCache(url_);
  if (cacher_ != nullptr) {
    fileSize_ = cacher_->GetMetaInfo()->filesize;
    seekable_ = cacher_->GetMetaInfo()->seekable;
    return;
  }
  SureInitSource();
  fileSize_ = source_->Size();
  seekable_ = source_->IsSeekable() ? 1 : 0;
  if (fileSize_ < 0) {
    // A source of unknown size cannot be cached or seeked through here, even
    // where the server offers ranges.
    seekable_ = 0;
    error_ = static_cast<int32_t>(fileSize_);
    LLOG(ERROR) << this << " url: " << loggedUrl_ << " get filesize failed, ret:" << error_ << " "
                << AVErrorToString(error_);
    return;
  }
  cacher_ = manager->GetOrCreateCache(url_, CacheSourceInfo{fileSize_, seekable_});
  if (cacher_ == nullptr) LLOG(ERROR) << this << " create cache failed for url:" << loggedUrl_;
}

bool CachedSource::IsSeekable() {
  if (interrupted_) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  SureInitCache();
  return seekable_ > 0;
}

int32_t CachedSource::Read2(uint8_t* buf, int32_t size, int64_t* fromCache) {
  if (interrupted_) return AVERROR_EXIT;
  std::lock_guard<std::mutex> lock(mutex_);
  SureInitCache();
  if (error_ != 0) return error_;
  int64_t pos = position_;
  if (pos >= fileSize_) return AVERROR_EOF;
  int32_t want = static_cast<int32_t>(std::min<int64_t>(fileSize_ - pos, size));
  int32_t done = 0;

  if (cacher_ != nullptr) {
    int64_t n = want;
    const int32_t status = cacher_->ReadData(pos, buf, &n);
    if (status == 0 && n > 0) {
      if (fromCache != nullptr) *fromCache = n;
      position_ += n;
      if (readPartial_ || n == want) return static_cast<int32_t>(n);
      want -= static_cast<int32_t>(n);
      done = static_cast<int32_t>(n);
      pos += n;
      buf += n;
    }
  }

  SureInitSource();
  if (interrupted_) return AVERROR_EXIT;
  // Checked on the first read that reaches the real source, also one that
  // finds it where it stands already (a cache without the first bytes):
  // otherwise the new version's bytes would be cached beside the old one's.
  if (sizeCheckPending_) {
    sizeCheckPending_ = false;
    const int64_t real = source_->Size();
    if (fileSize_ > 0 && real > 0 && real != fileSize_) {
      LLOG(ERROR) << this << " filesize not match. filesize: " << fileSize_
                  << " sourceFileSize:" << real << " uri: " << loggedUrl_;
      // The cache holds another version of the file. The cacher is let go
      // first, so the removal is done now rather than marked for later and
      // undone by the next lookup; from now on the real source alone
      // answers, at its real size.
      cacher_.reset();
      FileCacherMananger::GetManager(location_)->RemoveCache(url_, false);
      fileSize_ = real;
      // The failed read hands out nothing, not even the bytes the stale
      // cache gave: the next read starts where this one started.
      position_ -= done;
      return kCacheSizeMismatchError;
    }
  }
  if (sourcePosition_ != position_ || sourceWhence_ != whence_) {
    const int64_t r = source_->Seek(position_, whence_);
    if (r < 0) {
      error_ = static_cast<int32_t>(r);
      LLOG(ERROR) << this << " seek failed, offset: " << pos << " whence: " << whence_
                  << " filesize:" << fileSize_ << " error: " << AVErrorToString(error_)
                  << " url:" << loggedUrl_;
      return error_;
    }
    sourcePosition_ = position_;
    sourceWhence_ = whence_;
  }
  if (interrupted_) return AVERROR_EXIT;
  const int32_t n = source_->Read(buf, want);
  if (n < 0) {
    error_ = n;
    LLOG(ERROR) << "source read failed with " << n;
    return n;
  }
  if (cacher_ != nullptr) cacher_->WriteData(pos, buf, n);
  position_ += n;
  sourcePosition_ += n;
  return n + done;
}

int32_t CachedSource::Write(const uint8_t*, int32_t) { return kIOSourceNotSupportedError; }

int64_t CachedSource::Seek(int64_t offset, int32_t whence) {
  std::lock_guard<std::mutex> lock(mutex_);
  SureInitCache();
  if (error_ != 0) return error_;
  const CachedSeek seek = ResolveCachedSeek(this, loggedUrl_, fileSize_, position_, offset, whence);
  if (seek.moved) {
    position_ = seek.position;
    whence_ = seek.whence;
  }
  return seek.result;
}

void CachedSource::Interrupt() {
  interrupted_ = true;
  std::lock_guard<std::mutex> lock(sourceMutex_);
  if (source_ != nullptr) source_->Interrupt();
}

int64_t CachedSource::Size() {
  std::lock_guard<std::mutex> lock(mutex_);
  SureInitCache();
  const int32_t error = error_;
  return error < 0 ? error : fileSize_;
}

}  // namespace cvn
