/*
 * Opens an input with FFmpeg's demuxer and, when that finds bare JPEG input and the switch is
 * enabled, replaces it with the JPEG demuxer on the same url or source. Settings are stored here
 * as well as passed to the current demuxer, so that the replacement starts with them too. Another
 * thread may interrupt during Open, so the swap and the interrupt flag share a mutex.
 */
#include "av_toolbox/demuxer.h"

#include "av_toolbox/av_demuxer.h"
#include "av_toolbox/mjpeg_demuxer.h"
#include "av_toolbox/stream_util.h"
#include "llog/llog.h"

namespace cvn {

Demuxer::Demuxer(const std::string& url, int64_t mjpegScanLimit)
    : demuxer_(std::make_shared<AVDemuxer>(url)), url_(url), mjpegScanLimit_(mjpegScanLimit) {}

Demuxer::~Demuxer() {
  std::shared_ptr<IDemuxer> current = Current();
  if (current) current->Close();
}

// The returned reference keeps the demuxer alive after the lock is released, even if Open swaps it
// meanwhile.
std::shared_ptr<IDemuxer> Demuxer::Current() {
  std::lock_guard<std::mutex> lock(mutex_);
  return demuxer_;
}

void Demuxer::Interrupt() {
  std::shared_ptr<IDemuxer> current;
  {
    // Flag and pointer are handled under one lock: Open sees an interrupt from before the swap
    // through the flag, and one after it reaches the new demuxer from here.
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
    current = demuxer_;
  }
  if (current) current->Interrupt();
}

void Demuxer::set_enable_mjpeg_demuxer(bool enable) {
  LLOG(INFO) << "enable mjpeg demuxer? " << (enable ? 1 : 0);
  // Read only in Open, so it has to be set before that call.
  enableMjpegDemuxer_ = enable;
}

void Demuxer::set_enable_fast_parse(bool enable) {
  fastParse_ = enable;
  if (auto current = Current()) current->set_enable_fast_parse(enable);
}

void Demuxer::SetIOSourceParam(const IOSourceParam& param) {
  ioParam_ = param;
  if (auto current = Current()) current->SetIOSourceParam(param);
}

void Demuxer::EnableBuffering(int bufferSize, int backSize) {
  ioParam_.EnableBuffering(bufferSize, backSize);
  if (auto current = Current()) current->EnableBuffering(bufferSize, backSize);
}

void Demuxer::set_enable_dispose(bool enable) {
  ioParam_.enableDispose = enable;
  if (auto current = Current()) current->set_enable_dispose(enable);
}

void Demuxer::DisposeSource() {
  if (auto current = Current()) current->DisposeSource();
}

IOCacheInfo Demuxer::GetCacheInfo() {
  auto current = Current();
  return current ? current->GetCacheInfo() : IOCacheInfo{};
}

int Demuxer::Open(const std::map<std::string, std::string>* options,
                  std::shared_ptr<IOSource> source) {
  // Format detection consumes bytes, so the starting offset is kept: a seekable source handed over
  // at byte 4096 is read again from 4096, not from 0.
  int64_t position = 0;
  if (source && source->IsSeekable()) position = source->Seek(0, SEEK_CUR);
  std::shared_ptr<IDemuxer> first = Current();
  first->SetIOSourceParam(ioParam_);
  first->set_enable_fast_parse(fastParse_);
  const int ret = first->Open(options, source);
  if (ret != 0) return ret;
  const AVFormatContext* context = first->GetFormatContext();
  if (context == nullptr || context->iformat == nullptr || context->iformat->name == nullptr) {
    LLOG(ERROR) << "no basic format info";
    return AVERROR_INVALIDDATA;
  }
  if (!IsBareJpegInput(context) || !enableMjpegDemuxer_) return 0;
  if (source) {
    if (!source->IsSeekable()) {
      LLOG(ERROR) << "custom source cannot seek, can't open it again after format detect";
      return -5;
    }
    source->Seek(position, SEEK_SET);
  }
  auto mjpeg = std::make_shared<MjpegDemuxer>(url_, mjpegScanLimit_);
  mjpeg->SetIOSourceParam(ioParam_);
  mjpeg->set_enable_fast_parse(fastParse_);
  bool interrupted;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    demuxer_ = mjpeg;
    interrupted = interrupted_;
  }
  // An interrupt that reached the FFmpeg demuxer after its open holds for
  // the one that replaces it.
  if (interrupted) mjpeg->Interrupt();
  first.reset();  // the FFmpeg demuxer closes as its last reference goes
  LLOG(INFO) << "use mjpeg demuxer instead";
  return mjpeg->Open(options, source);
}

}  // namespace cvn
