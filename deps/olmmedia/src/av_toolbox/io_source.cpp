/*
 * Wraps one FFmpeg AVIOContext as a byte source that connects lazily. Operations that need the
 * context go through EnsureOpen first, which makes a single open attempt and afterwards returns
 * the stored error. A hard read error lands in that same field, so it also stops later reads,
 * writes and seeks, while end of file and failed seeks are not stored. Interrupt only sets an
 * atomic flag, which FFmpeg polls through the callback while it blocks.
 */
#include "av_toolbox/io_source.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/network_options.h"
#include "awl/string_util.h"
#include "awl/uri.h"
#include "llog/llog.h"

namespace cvn {

int64_t IOSource::Seek(int64_t, int32_t) { return -1; }

namespace {

// For RTMP, FFmpeg's "timeout" is the time to wait for a peer to connect,
// and setting it turns the open into a server.
bool TakesTimeoutOption(const awl::Uri& uri) { return !awl::StartsWith(uri.scheme, "rtmp"); }

// https, and http that may redirect to it, verify the peer's certificate.
bool TakesTlsVerify(const awl::Uri& uri) { return uri.scheme == "http" || uri.scheme == "https"; }

}  // namespace

// FFmpeg's http and tcp protocols take this timeout in microseconds, so 8000000 is 8 s, shortened
// to 5 s when reconnecting is on.
std::vector<std::pair<std::string, std::string>> AVIOSourceOpenOptions(const std::string& url,
                                                                       int64_t networkId,
                                                                       bool reconnect) {
  const awl::Uri uri(url);
  std::vector<std::pair<std::string, std::string>> options;
  std::string timeout = "8000000";
  if (reconnect) {
    options.emplace_back("reconnect", "1");
    options.emplace_back("reconnect_delay_max", "1");
    timeout = "5000000";
  }
  if (TakesTimeoutOption(uri)) options.emplace_back("timeout", timeout);
  options.emplace_back("network_id", std::to_string(networkId));
  if (TakesTlsVerify(uri)) options.emplace_back("tls_verify", "1");
  return options;
}

AVIOSource::AVIOSource(const std::string& url, bool readPartial, int32_t openFlags,
                       int64_t networkId, bool reconnect)
    : url_(url),
      readPartial_(readPartial),
      openFlags_(openFlags),
      networkId_(networkId),
      reconnect_(reconnect) {}

// The flag that the interrupt callback reads is still alive here, since members are destroyed only
// after this body has run.
AVIOSource::~AVIOSource() {
  if (context_ != nullptr) avio_closep(&context_);
}

int AVIOSource::InterruptCallback(void* opaque) {
  return static_cast<AVIOSource*>(opaque)->interrupted_.load() ? 1 : 0;
}

std::string AVIOSource::LoggedUrl() const { return awl::Uri(url_).UrlWithoutQuery(); }

int32_t AVIOSource::EnsureOpen() {
  // Set before the attempt, so a failed open is never retried; error_ then holds the reason.
  if (opened_) return error_;
  opened_ = true;

  AVDictionary* options = nullptr;
  for (const auto& [key, value] : AVIOSourceOpenOptions(url_, networkId_, reconnect_)) {
    av_dict_set(&options, key.c_str(), value.c_str(), 0);
  }

  // FFmpeg keeps this raw pointer for the life of the context, so the object must not move while
  // it is open.
  const AVIOInterruptCB callback{&AVIOSource::InterruptCallback, this};
  LogTcpNetworkId(url_, networkId_);
  error_ = avio_open2(&context_, url_.c_str(), openFlags_, &callback, &options);
  // avio_open2 leaves the options it did not consume in the dictionary, which the caller must
  // free.
  av_dict_free(&options);
  return error_;
}

// Needs an open context. A negative result is cached too, so the size is asked for once at most.
int64_t AVIOSource::CachedSize() {
  if (!sizeKnown_) {
    size_ = avio_size(context_);
    sizeKnown_ = true;
  }
  return size_;
}

bool AVIOSource::IsSeekable() {
  if (EnsureOpen() != 0) return false;
  return context_->seekable != 0;
}

bool AVIOSource::IsWritable() { return (openFlags_ & AVIO_FLAG_WRITE) != 0; }

int32_t AVIOSource::Read(uint8_t* buf, int32_t size) {
  if (EnsureOpen() != 0) return error_;
  const int n = readPartial_ ? avio_read_partial(context_, buf, size) : avio_read(context_, buf, size);
  if (n == AVERROR_EOF) {
    // Reading never asks for the size itself, so an early end is noticed only if Size or a seek
    // has fetched it before.
    if (sizeKnown_ && avio_tell(context_) != size_) {
      LLOG(WARNING) << "!! avio maybe got unexpected EOF, avio->pos: "
                    << avio_tell(context_) << " filesize: " << size_ << " uri:" << LoggedUrl();
    }
    return AVERROR_EOF;
  }
  if (n < 0) {
    // A read ended by Interrupt is expected and not logged, but its error is still kept.
    if (!interrupted_) {
      LLOG(ERROR) << "avio read fail, uri:" << LoggedUrl()
                  << " error: " << AVErrorToString(n);
    }
    error_ = n;
    return n;
  }
  return n;
}

int32_t AVIOSource::Write(const uint8_t* buf, int32_t size) {
  if (EnsureOpen() != 0) return error_;
  avio_write(context_, buf, size);
  return size;
}

int64_t AVIOSource::Seek(int64_t offset, int32_t whence) {
  if (EnsureOpen() != 0) return error_;
  // The force flag is a bit on top of the mode and would defeat the comparisons below.
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return CachedSize();
  // Turned into an absolute position: with size 1000, offset -100 becomes 900 with SEEK_SET.
  if (whence == SEEK_END) {
    const int64_t size = CachedSize();
    if (size < 0) return size;
    offset += size;
    whence = SEEK_SET;
  }
  const int64_t result = avio_seek(context_, offset, whence);
  // A failed seek to exactly the known end is left out of the log, though the caller still gets
  // the error.
  if (result < 0 && !(sizeKnown_ && offset == size_)) {
    LLOG(ERROR) << "avio seek fail, uri:" << LoggedUrl()
                << " error: " << AVErrorToString(static_cast<int>(result)) << " offset: " << offset
                << " whence:" << whence;
  }
  return result;
}

void AVIOSource::Interrupt() { interrupted_ = true; }

int64_t AVIOSource::Size() {
  if (EnsureOpen() != 0) return error_;
  return CachedSize();
}

int32_t AVIOSource::GetError() { return error_; }

}  // namespace cvn
