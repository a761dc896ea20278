// The information of the packets in flight inside one decoder, handed back
// for the frame of the same presentation time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editor2/MediaSample.h"

namespace cvn {

struct PacketInfo {
  int streamIndex = 0;
  int64_t pts = AV_NOPTS_VALUE;
  MediaSampleTime sampleTime;
  bool keyFrame = false;
  std::map<std::string, any> values;
};

// One stream per cache; not thread-safe.
class PacketInfoCache {
 public:
  // Records a packet sample just before it is sent to the decoder.
  void Put(const std::shared_ptr<MediaSample>& packetSample);
  // Takes out the entry of the frame's pts; false leaves `info` as it was.
  bool Take(int64_t framePts, PacketInfo* info);
  void Clear();
  void DropBefore(int64_t pts);

  int64_t GetLastPts() const { return lastPts; }
  size_t Size() const { return items_.size(); }
  bool Empty() const { return items_.empty(); }
  int64_t FrontPts() const { return items_.empty() ? AV_NOPTS_VALUE : items_.front().pts; }

 private:
  std::vector<PacketInfo> items_;
  int64_t lastPts = AV_NOPTS_VALUE;
};

}  // namespace cvn
