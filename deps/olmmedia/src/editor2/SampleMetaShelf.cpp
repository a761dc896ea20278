#include "editor2/SampleMetaShelf.h"

#include <array>
#include <string>
#include <utility>

namespace cvn {
namespace {

using Extras = std::map<std::string, any>;

class Shelf {
 public:
  Shelf() { live_ = this; }
  ~Shelf() { live_ = nullptr; }
  Shelf(const Shelf&) = delete;
  Shelf& operator=(const Shelf&) = delete;

  // The calling thread's shelf; null once it is gone (at thread exit).
  static Shelf* OfThisThread() {
    static thread_local Shelf shelf;
    return live_;
  }

  std::shared_ptr<MediaSampleMeta> Take(bool withExtras) {
    // Never the other kind: an audio packet would drop the extras that the
    // next video packet makes again.
    const int kind = withExtras ? 1 : 0;
    if (counts_[kind] == 0) return nullptr;
    return std::move(metas_[kind][--counts_[kind]]);
  }
  void Keep(std::shared_ptr<MediaSampleMeta>& meta) {
    const int kind = meta->values.empty() ? 0 : 1;
    if (counts_[kind] < kCapacity) metas_[kind][counts_[kind]++] = std::move(meta);
  }

 private:
  // Enough for the packets a pipeline holds at once.
  static constexpr int kCapacity = 32;
  static thread_local Shelf* live_;
  std::array<std::array<std::shared_ptr<MediaSampleMeta>, kCapacity>, 2> metas_;
  std::array<int, 2> counts_{};
};

thread_local Shelf* Shelf::live_ = nullptr;

// Only the keys a packet's meta gets: values of other keys (a decoder's
// information, say) are not held on to.
bool HoldsOnlyPacketKeys(const Extras& extras) {
  static const std::array<std::string, 3> keys{kCurrentVideoKeyframePts, kNextVideoKeyframes,
                                               kNextVideoPacketTs};
  for (const auto& entry : extras) {
    if (entry.first != keys[0] && entry.first != keys[1] && entry.first != keys[2]) return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<MediaSampleMeta> SampleMetaShelf::Take(bool withExtras) {
  Shelf* shelf = Shelf::OfThisThread();
  std::shared_ptr<MediaSampleMeta> meta = shelf != nullptr ? shelf->Take(withExtras) : nullptr;
  if (!meta) return std::make_shared<MediaSampleMeta>();
  // Copied from a blank meta: cheaper than a new one moved in.
  static const MediaSampleMeta kBlank;
  Extras extras;
  extras.swap(meta->values);
  *meta = kBlank;
  meta->values.swap(extras);
  return meta;
}

void SampleMetaShelf::Keep(std::shared_ptr<MediaSampleMeta> meta) {
  // The thread's shelf first: at exit it is gone before the statics are.
  Shelf* shelf = Shelf::OfThisThread();
  if (shelf == nullptr || !meta || meta.use_count() != 1 || !HoldsOnlyPacketKeys(meta->values)) return;
  shelf->Keep(meta);
}

}  // namespace cvn
