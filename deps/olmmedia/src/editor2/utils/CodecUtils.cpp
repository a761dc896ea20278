/*
 * Finds codec parameter sets in packets and keeps a shared record of AAC codec failures. The
 * parameter-set helpers hold no state: one scans Annex B bytes directly, the other lets an FFmpeg
 * bitstream filter do the work. The failure record is a single object whose lists and callback are
 * guarded by one mutex, and both kinds of failure go through Add.
 */
#include "editor2/utils/CodecUtils.h"

#include "av_toolbox/bsf_filter.h"
#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/packet_util.h"
#include "llog/llog.h"

namespace cvn::codecutils {

bool HasParameterSets(const uint8_t* data, int size, AVCodecID codec) {
  if (data == nullptr || size <= 0) return false;
  if (codec != AV_CODEC_ID_H264 && codec != AV_CODEC_ID_HEVC) return false;
  bool vps = false, sps = false, pps = false;
  int i = 0;
  // Three start code bytes and the header byte after them must fit. A four-byte start code is
  // matched too, one byte further on.
  while (i + 3 < size) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) {
      ++i;
      continue;
    }
    const uint8_t header = data[i + 3];
    if (codec == AV_CODEC_ID_H264) {
      // The low five bits hold the H.264 unit type, so 0x67 gives 7, an SPS. HEVC keeps its
      // six-bit type one bit higher: 0x40 gives 32, a VPS.
      const int type = header & 0x1F;
      sps |= type == 7;
      pps |= type == 8;
      if (sps && pps) return true;
    } else {
      const int type = (header >> 1) & 0x3F;
      vps |= type == 32;
      sps |= type == 33;
      pps |= type == 34;
      if (vps && sps && pps) return true;
    }
    i += 3;
  }
  return false;
}

bool ExtractH264ExtraData(const std::shared_ptr<AVPacket>& packet, std::vector<uint8_t>* out) {
  BSFFilter filter;
  int ret = filter.Open("extract_extradata", AV_CODEC_ID_H264);
  if (ret < 0) {
    LLOG(ERROR) << "open extract_extradata failed, " << AVErrorToString(ret);
    return false;
  }
  // The filter is given a clone, so the caller's packet is not the one handed over.
  std::shared_ptr<AVPacket> reference = CloneOLMPacket(packet);
  if (!reference) {
    LLOG(ERROR) << "CloneOLMPacket failed, size: " << (packet ? packet->size : 0);
    return false;
  }
  ret = filter.SendPacket(reference);
  if (ret < 0) {
    LLOG(ERROR) << "extract_extradata SendPacket error, " << AVErrorToString(ret);
    return false;
  }
  while (true) {
    std::shared_ptr<AVPacket> received = NewPacket();
    // Any negative code ends the search, including the one that asks for more input, so this one
    // packet must contain the extradata.
    if (filter.ReceivePacket(received) < 0) return false;
    if (received->side_data_elems > 0 && received->side_data[0].size > 0) {
      out->assign(received->side_data[0].data, received->side_data[0].data + received->side_data[0].size);
      return true;
    }
  }
}

SystemAACodecStatisticsCollector& SystemAACodecStatisticsCollector::Get() {
  // Created on first use; C++ makes this initialization thread-safe.
  static SystemAACodecStatisticsCollector collector;
  return collector;
}

void SystemAACodecStatisticsCollector::SetSystemAACodecFailureCallback(Callback callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (callback_) LLOG(WARNING) << "update aac codec failure callback";
  callback_ = std::move(callback);
}

void SystemAACodecStatisticsCollector::Add(std::vector<SystemAACodecFailureInfo>* list,
                                           const SystemAACodecFailureInfo& info) {
  // Copied under the lock and called after it is released, so a callback may use the collector
  // again without deadlocking on the mutex.
  Callback callback;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    list->push_back(info);
    callback = callback_;
  }
  if (callback) callback(info);
}

void SystemAACodecStatisticsCollector::AddDecoderFailure(const SystemAACodecFailureInfo& info) {
  Add(&decoderFailures_, info);
}

void SystemAACodecStatisticsCollector::AddEncoderFailure(const SystemAACodecFailureInfo& info) {
  Add(&encoderFailures_, info);
}

// Returns a copy, which stays valid while other threads add failures.
std::vector<SystemAACodecFailureInfo> SystemAACodecStatisticsCollector::GetDecoderFailures() {
  std::lock_guard<std::mutex> lock(mutex_);
  return decoderFailures_;
}

std::vector<SystemAACodecFailureInfo> SystemAACodecStatisticsCollector::GetEncoderFailures() {
  std::lock_guard<std::mutex> lock(mutex_);
  return encoderFailures_;
}

}  // namespace cvn::codecutils
