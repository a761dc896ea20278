/*
 * Holds the information of packets while they are inside a decoder and gives it back by matching
 * pts. Entries stay in the order of the Put calls, which need not be pts order, so Take searches
 * from the front.
 */
#include "editor2/reader/PacketInfoCache.h"

#include "llog/llog.h"

namespace cvn {

void PacketInfoCache::Put(const std::shared_ptr<MediaSample>& packetSample) {
  CHECK(packetSample && packetSample->GetPacket() && packetSample->GetMeta());
  const AVPacket* packet = packetSample->GetPacket().get();
  if (!items_.empty() && packet->pts < items_.back().pts) {
    LLOG(WARNING) << static_cast<const void*>(this) << "!! Non-increasing INPUT: "
                  << packet->stream_index << " pts:" << packet->pts
                  << ", it less than latest pts: " << items_.back().pts;
  }
  PacketInfo pktInfo;
  pktInfo.streamIndex = packet->stream_index;
  pktInfo.pts = packet->pts;
  pktInfo.keyFrame = (packet->flags & AV_PKT_FLAG_KEY) != 0;
  pktInfo.sampleTime = packetSample->GetMeta()->sampleTime;
  pktInfo.values = packetSample->GetMeta()->values;
  CHECK(items_.empty() || items_[0].streamIndex == pktInfo.streamIndex);
  items_.push_back(std::move(pktInfo));
}

bool PacketInfoCache::Take(int64_t framePts, PacketInfo* info) {
  // Noted before the lookup, so a frame without an entry also advances lastPts; a smaller pts
  // never moves it back.
  if (lastPts == AV_NOPTS_VALUE || lastPts < framePts) lastPts = framePts;
  if (items_.empty()) return false;
  for (size_t p = 0; p < items_.size(); ++p) {
    if (items_[p].pts != framePts) continue;
    *info = items_[p];
    // A key frame also clears what was put before it: from [0, 40, 80], taking 80 empties the
    // cache if 80 is a key frame and leaves [0, 40] if not.
    if (!items_[p].keyFrame || p == 0) {
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(p));
    } else {
      LLOG(WARNING) << "decoder output one keyframe: " << framePts
                    << ", so we erase pts cache from [" << items_.front().pts << "] to ["
                    << items_[p].pts << "]";
      items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(p) + 1);
    }
    return true;
  }
  DropBefore(framePts);
  return false;
}

void PacketInfoCache::Clear() {
  lastPts = AV_NOPTS_VALUE;
  items_.clear();
}

void PacketInfoCache::DropBefore(int64_t pts) {
  // Stops at the first entry that is not older: dropping before 60 turns [0, 80, 40] into [80,
  // 40].
  size_t n = 0;
  while (n < items_.size() && items_[n].pts < pts) ++n;
  items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace cvn
