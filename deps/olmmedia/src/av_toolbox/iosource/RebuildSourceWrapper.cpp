/*
 * Wraps an IOSource that can be dropped with Dispose and is created again by the next call that
 * needs it, with reading resumed where it stopped. Seek and Read track the position in
 * seekWhence_, seekBase_ and bytesSinceSeek_, which outlive the source. operationMutex_ runs one
 * source operation at a time, while sourceMutex_ guards the pointer; where both are held,
 * operationMutex_ is taken first. Interrupt takes only sourceMutex_, so it can reach a source
 * while an operation is blocked in it.
 */
#include "av_toolbox/iosource/RebuildSourceWrapper.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include "av_toolbox/ffmpeg_util.h"
#include "awl/uri.h"
#include "llog/llog.h"

namespace cvn {

RebuildSourceWrapper::RebuildSourceWrapper(const IOSourceParam& param,
                                           std::shared_ptr<AbstractSourceCache> cache)
    : url_(awl::Uri(param.uri).UrlWithoutQuery()), param_(param), cache_(std::move(cache)) {
  param_.enableDispose = false;
  LLOG(INFO) << "enable iosource dispose, uri: " << url_;
}

RebuildSourceWrapper::~RebuildSourceWrapper() { Interrupt(); }

// Call with sourceMutex_ held.
std::shared_ptr<IOSource> RebuildSourceWrapper::SureSource() {
  if (source_ == nullptr) {
    source_ = CreateIOSourceWithCache(param_, cache_);
    // Interrupt sets its flag before it takes sourceMutex_: one that found no
    // source to reach is passed on to the new one here.
    if (interrupted_ && source_ != nullptr) source_->Interrupt();
  }
  return source_;
}

std::shared_ptr<IOSource> RebuildSourceWrapper::InnerSource() {
  std::lock_guard<std::mutex> lock(sourceMutex_);
  return source_;
}

bool RebuildSourceWrapper::IsSeekable() {
  std::lock_guard<std::mutex> operation(operationMutex_);
  std::shared_ptr<IOSource> source;
  {
    std::lock_guard<std::mutex> lock(sourceMutex_);
    source = SureSource();
  }
  return source->IsSeekable();
}

int64_t RebuildSourceWrapper::Seek(int64_t offset, int32_t whence) {
  std::lock_guard<std::mutex> operation(operationMutex_);
  if (interrupted_) return AVERROR_EXIT;
  // AVSEEK_FORCE is only a modifier. Other requests, such as AVSEEK_SIZE, don't move the position
  // and so leave the tracking alone.
  const int32_t mode = whence & ~AVSEEK_FORCE;
  if (mode == SEEK_SET || mode == SEEK_CUR || mode == SEEK_END) {
    seekWhence_ = whence;
    // After a seek to 1000 and 200 bytes read, SEEK_CUR with 50 gives 1250.
    seekBase_ = mode == SEEK_CUR ? seekBase_ + bytesSinceSeek_ + offset : offset;
    bytesSinceSeek_ = 0;
  }
  std::shared_ptr<IOSource> source;
  {
    std::lock_guard<std::mutex> lock(sourceMutex_);
    source = SureSource();
    // An explicit seek positions the new source itself, so Read need not resume.
    if (mode == SEEK_SET || mode == SEEK_CUR || mode == SEEK_END) resumePending_ = false;
  }
  return source->Seek(offset, whence);
}

int32_t RebuildSourceWrapper::Read(uint8_t* buf, int32_t size) {
  std::lock_guard<std::mutex> operation(operationMutex_);
  if (interrupted_) return AVERROR_EXIT;
  bool resume = false;
  int64_t resumePosition = 0;
  int32_t resumeWhence = 0;
  std::shared_ptr<IOSource> source;
  {
    std::lock_guard<std::mutex> lock(sourceMutex_);
    // resumePending_ covers a source that Size or IsSeekable recreated after Dispose: it exists
    // but is not yet at the old position.
    if (source_ == nullptr || resumePending_) {
      LLOG(WARNING) << this << " warn!! Seek is not called first after reconnected";
      resume = true;
      // The position is relative to seekWhence_: SEEK_END with -100 and 20 bytes read resumes at
      // -80 from the end.
      resumePosition = seekBase_ + bytesSinceSeek_;
      resumeWhence = seekWhence_;
      seekBase_ = resumePosition;
      bytesSinceSeek_ = 0;
      resumePending_ = false;
    }
    source = SureSource();
  }
  if (resume) {
    // Checked again because creating the source, and later the seek, may have taken time.
    if (interrupted_) return AVERROR_EXIT;
    const int64_t r = source->Seek(resumePosition, resumeWhence);
    if (r < 0) {
      LLOG(ERROR) << this << " warn!! BufferedIOSource seekPos: " << resumePosition
                  << " whence: " << resumeWhence << " failed!!! error: "
                  << AVErrorToString(static_cast<int>(r)) << " url:" << url_;
      return static_cast<int32_t>(r);
    }
  }
  if (interrupted_) return AVERROR_EXIT;
  const int32_t n = source->Read(buf, size);
  // Errors are negative and must not move the position.
  if (n >= 0) bytesSinceSeek_ += n;
  return n;
}

int32_t RebuildSourceWrapper::Write(const uint8_t*, int32_t) { return kIOSourceInvalidArgError; }

// Detaches the source first, so new operations no longer see it, then waits for the running one
// before letting go.
void RebuildSourceWrapper::Dispose() {
  std::shared_ptr<IOSource> released;
  {
    std::lock_guard<std::mutex> lock(sourceMutex_);
    if (source_ == nullptr) return;
    // Lets Interrupt still reach the detached source, so that it can end the operation Dispose is
    // waiting for.
    disposing_ = source_;
    released = std::move(source_);
    source_ = nullptr;
    resumePending_ = true;
  }
  std::lock_guard<std::mutex> operation(operationMutex_);
  released.reset();
  LLOG(VERBOSE) << this << " dispose connection, uri: " << url_;
}

void RebuildSourceWrapper::Interrupt() {
  // Only the first call goes further. The flag is never reset, so Seek and Read then keep
  // returning AVERROR_EXIT.
  if (interrupted_.exchange(true)) return;
  std::lock_guard<std::mutex> lock(sourceMutex_);
  if (source_ != nullptr) source_->Interrupt();
  if (auto disposing = disposing_.lock()) {
    disposing->Interrupt();
    LLOG(VERBOSE) << "Interrupt source in disposing";
  }
}

// Never creates a source; without one the result is empty.
IOCacheInfo RebuildSourceWrapper::GetCacheInfo() {
  if (interrupted_) return IOCacheInfo{};
  std::lock_guard<std::mutex> lock(sourceMutex_);
  return source_ != nullptr ? source_->GetCacheInfo() : IOCacheInfo{};
}

int64_t RebuildSourceWrapper::Size() {
  if (interrupted_) return 0;
  const int64_t known = size_;
  if (known >= 0) return known;
  std::lock_guard<std::mutex> operation(operationMutex_);
  std::shared_ptr<IOSource> source;
  {
    std::lock_guard<std::mutex> lock(sourceMutex_);
    source = SureSource();
  }
  const int64_t size = source->Size();
  // Only a valid size is kept. It is then served without a source, even after Dispose; a failed
  // query is tried again next time.
  if (size >= 0) size_ = size;
  return size;
}

int32_t RebuildSourceWrapper::GetError() {
  std::lock_guard<std::mutex> lock(sourceMutex_);
  return source_ != nullptr ? source_->GetError() : 0;
}

}  // namespace cvn
