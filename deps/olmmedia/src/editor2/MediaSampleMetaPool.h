// Metas of the asset's packet samples, kept for reuse: a meta whose last
// holder lets it go comes back here reset to its defaults, with the map nodes
// of the asset's named extras (keys included) kept for the next packets, so
// that reading a packet makes no key text and no map node.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "editor2/MediaSampleMeta.h"

namespace cvn {

class MediaSampleMetaPool : public std::enable_shared_from_this<MediaSampleMetaPool> {
 public:
  // The extras the asset sets on its packets.
  enum Extra { kNextPacketTs, kNextKeyframes, kCurrentKeyframePts, kExtraCount };

  static std::shared_ptr<MediaSampleMetaPool> Create();

  // A default meta. Acquire and Set are for the one thread that reads.
  std::shared_ptr<MediaSampleMeta> Acquire();
  // extras[key of `extra`] = value (an entry there is replaced).
  void Set(MediaSampleMeta* meta, Extra extra, any value);

 private:
  using Node = std::map<std::string, any>::node_type;
  struct Kept {
    std::unique_ptr<MediaSampleMeta> meta;
    Node nodes[kExtraCount];
  };
  MediaSampleMetaPool() = default;
  void Return(MediaSampleMeta* meta);

  std::mutex mutex_;
  std::vector<Kept> kept_;  // guarded by mutex_
  std::vector<Node> spare_[kExtraCount];  // the reading thread's
};

}  // namespace cvn
