/*
 * Recycles metas between the reading thread and whichever thread drops the last reference. Acquire
 * attaches a deleter that ends in Return, which empties the meta and stores it with its detached
 * map nodes; the next Acquire moves those nodes to spare_, where Set takes them.
 */
#include "editor2/MediaSampleMetaPool.h"

namespace cvn {
namespace {

// Enough for the packets a reader keeps in flight; more are freed.
constexpr size_t kMaxKept = 256;

const std::string& KeyOf(MediaSampleMetaPool::Extra extra) {
  // Indexed by Extra, so the order here must follow the enum.
  static const std::string keys[MediaSampleMetaPool::kExtraCount] = {
      kNextVideoPacketTs, kNextVideoKeyframes, kCurrentVideoKeyframePts};
  return keys[extra];
}

}  // namespace

std::shared_ptr<MediaSampleMetaPool> MediaSampleMetaPool::Create() {
  return std::shared_ptr<MediaSampleMetaPool>(new MediaSampleMetaPool());
}

std::shared_ptr<MediaSampleMeta> MediaSampleMetaPool::Acquire() {
  Kept kept;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!kept_.empty()) {
      kept = std::move(kept_.back());
      kept_.pop_back();
    }
  }
  if (!kept.meta) kept.meta = std::make_unique<MediaSampleMeta>();
  for (int e = 0; e < kExtraCount; ++e) {
    if (kept.nodes[e]) spare_[e].push_back(std::move(kept.nodes[e]));
  }
  // The deleter holds the pool itself, so metas still in use keep it alive.
  std::shared_ptr<MediaSampleMetaPool> self = shared_from_this();
  return std::shared_ptr<MediaSampleMeta>(kept.meta.release(), [self](MediaSampleMeta* meta) {
    self->Return(meta);
  });
}

void MediaSampleMetaPool::Set(MediaSampleMeta* meta, Extra extra, any value) {
  std::vector<Node>& spare = spare_[extra];
  if (spare.empty()) {
    meta->extras[KeyOf(extra)] = std::move(value);
    return;
  }
  Node node = std::move(spare.back());
  spare.pop_back();
  node.mapped() = std::move(value);
  auto result = meta->extras.insert(std::move(node));
  // When the key is already there, insert hands the node back with its value, which then replaces
  // the old one.
  if (!result.inserted) result.position->second = std::move(result.node.mapped());
}

void MediaSampleMetaPool::Return(MediaSampleMeta* meta) {
  Kept kept;
  kept.meta.reset(meta);
  for (int e = 0; e < kExtraCount; ++e) {
    kept.nodes[e] = meta->extras.extract(KeyOf(static_cast<Extra>(e)));
    // The value goes now: it may hold what its maker expects to be released.
    if (kept.nodes[e]) kept.nodes[e].mapped() = any();
  }
  *meta = MediaSampleMeta();
  // Only the list needs the lock; a meta beyond the limit is freed after the lock is released,
  // since kept was declared first.
  std::lock_guard<std::mutex> lock(mutex_);
  if (kept_.size() < kMaxKept) kept_.push_back(std::move(kept));
}

}  // namespace cvn
