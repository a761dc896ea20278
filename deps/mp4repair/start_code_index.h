// Where start codes lie in the damaged file's media: every place of two zero
// bytes followed by a byte of at most 1 (a start code, or three zeros),
// found once on a thread of its own that runs ahead of the scan, so that the
// detectors whose samples end at a start code read the places instead of
// searching the bytes, and the scan finds the media's pages mapped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace cvn::mp4repair {

class StartCodeIndex {
 public:
  // Starts indexing the `size` bytes at `data`, which stay readable until
  // the index is destroyed.
  StartCodeIndex(const uint8_t* data, int64_t size);
  // Stops the thread and waits for it.
  ~StartCodeIndex();
  StartCodeIndex(const StartCodeIndex&) = delete;
  StartCodeIndex& operator=(const StartCodeIndex&) = delete;

  // The first place in [from, end - 3] (as the zero pair search), or null
  // when there is none; false when the index cannot tell yet, or the bytes
  // are not its own.
  bool Find(const uint8_t* from, const uint8_t* end, const uint8_t** found) const;
  // The scan reads at `offset`: the thread keeps no further than a bounded
  // stretch ahead of it, so that a long file is not mapped whole at once.
  void ReadingAt(int64_t offset) { reading_.store(offset, std::memory_order_relaxed); }

  // Bytes a segment of the index covers.
  static constexpr int64_t kSegment = int64_t(1) << 20;
  // How far ahead of the scan the thread indexes.
  static constexpr int64_t kLead = int64_t(64) << 20;

 private:
  // Consecutive places [begin, end), offsets from `data_`.
  struct Stretch {
    int64_t begin;
    int64_t end;
  };

  // The thread: segment after segment, while the scan is near enough.
  void IndexAll();
  void IndexSegment(int64_t segment);

  const uint8_t* const data_;
  const int64_t size_;
  // The stretches of each segment, each written by the thread before
  // `ready_` counts it.
  std::vector<std::vector<Stretch>> segments_;
  std::atomic<int64_t> ready_{0};
  std::atomic<int64_t> reading_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
};

}  // namespace cvn::mp4repair
