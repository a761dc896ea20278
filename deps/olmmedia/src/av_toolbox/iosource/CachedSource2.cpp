#include "av_toolbox/iosource/CachedSource2.h"

#include <algorithm>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/iosource/CachedSeek.h"
#include "awl/uri.h"
#include "llog/llog.h"

namespace cvn {

namespace {

IOSourceParam WithoutDispose(IOSourceParam param) {
  param.enableDispose = false;
  return param;
}

}  // namespace

CachedSource2::CachedSource2(const IOSourceParam& param, std::shared_ptr<AbstractSourceCache> cache)
    : param_(WithoutDispose(param)),
      url_(awl::Uri(param.uri).UrlWithoutQuery()),
      source_(CreateIOSource(param_)),
      readPartial_(param.readPartial),
      cache_(std::move(cache)) {}

CachedSource2::~CachedSource2() {
  interrupted_ = true;
  source_->Interrupt();
}

void CachedSource2::EnsureSourceInfo() {
  if (fileSize_ >= 1 && seekable_ >= 0) return;
  const bool enabled = CacheInUse();
  if (enabled) {
    SourceInfo info{0, -1};
    cache_->GetSourceInfo(&info);
    fileSize_ = info.filesize;
    seekable_ = info.seekable;
  }
  if (fileSize_ >= 1 && seekable_ >= 0) return;
  seekable_ = source_->IsSeekable() ? 1 : 0;
  fileSize_ = source_->Size();
  if (fileSize_ < 0) {
    error_ = source_->GetError();
  } else if (enabled) {
    cache_->SetSourceInfo({fileSize_, seekable_});
  }
}

// Asked the first time a read reaches the real source: a record of another
// version of the file gives one mismatch error, and from then on the real
// source alone answers, at its real size, so that the bytes of two versions
// are never joined.
bool CachedSource2::RecordFitsSource() {
  if (!sizeCheckPending_) return true;
  sizeCheckPending_ = false;
  const int64_t real = source_->Size();
  if (fileSize_ <= 0 || real <= 0 || real == fileSize_) return true;
  LLOG(ERROR) << this << " filesize not match. filesize: " << fileSize_
              << " sourceFileSize:" << real << " uri: " << url_;
  cache_->SetSourceError(kCacheSizeMismatchError);
  cacheSpoilt_ = true;
  fileSize_ = real;
  return false;
}

bool CachedSource2::IsSeekable() {
  if (interrupted_) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  EnsureSourceInfo();
  return seekable_ > 0;
}

int32_t CachedSource2::Read(uint8_t* buf, int32_t size) {
  if (interrupted_) return AVERROR_EXIT;
  std::lock_guard<std::mutex> lock(mutex_);
  EnsureSourceInfo();
  if (error_ < 0) return error_;
  int64_t pos = position_;
  if (pos >= fileSize_) return AVERROR_EOF;
  int32_t want = static_cast<int32_t>(std::min<int64_t>(fileSize_ - pos, size));
  int32_t done = 0;

  if (CacheInUse()) {
    int64_t n = want;
    const int status = cache_->ReadData(pos, rtc::ArrayView<uint8_t>(buf, want), &n);
    if (status == 0 && n != 0) {
      position_ += n;
      if (readPartial_ || n == want) return static_cast<int32_t>(n);
      want -= static_cast<int32_t>(n);
      done = static_cast<int32_t>(n);
      pos += n;
      buf += n;
    }
  }

  if (interrupted_) return AVERROR_EXIT;
  // Checked on the first read that reaches the real source, also one that
  // finds it where it stands already (a record without the first bytes).
  if (!RecordFitsSource()) {
    // The read fails whole: what the record supplied of it is not taken.
    position_ -= done;
    return kCacheSizeMismatchError;
  }
  if (sourcePosition_ != position_ || sourceWhence_ != whence_) {
    const int64_t r = source_->Seek(position_, whence_);
    if (r < 0) {
      error_ = static_cast<int32_t>(r);
      LLOG(ERROR) << this << " seek failed, offset: " << pos << " whence: " << whence_
                  << " filesize:" << fileSize_ << " error: " << r << " "
                  << AVErrorToString(static_cast<int>(r)) << " url:" << url_;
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
  if (CacheInUse()) cache_->WriteData(pos, rtc::ArrayView<const uint8_t>(buf, n));
  position_ += n;
  sourcePosition_ += n;
  return n + done;
}

int32_t CachedSource2::Write(const uint8_t*, int32_t) { return kIOSourceNotSupportedError; }

int64_t CachedSource2::Seek(int64_t offset, int32_t whence) {
  std::lock_guard<std::mutex> lock(mutex_);
  EnsureSourceInfo();
  if (error_ < 0) return error_;
  const CachedSeek seek = ResolveCachedSeek(this, url_, fileSize_, position_, offset, whence);
  if (seek.moved) {
    position_ = seek.position;
    whence_ = seek.whence;
  }
  return seek.result;
}

void CachedSource2::Interrupt() {
  interrupted_.exchange(true);
  source_->Interrupt();
}

int64_t CachedSource2::Size() {
  std::lock_guard<std::mutex> lock(mutex_);
  EnsureSourceInfo();
  return fileSize_;
}

}  // namespace cvn
