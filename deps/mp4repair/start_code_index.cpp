#include "start_code_index.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "zero_pair_search.h"

namespace cvn::mp4repair {

StartCodeIndex::StartCodeIndex(const uint8_t* data, int64_t size)
    : data_(data),
      size_(std::max<int64_t>(size, 0)),
      segments_(size_t((size_ + kSegment - 1) / kSegment)),
      thread_([this] { IndexAll(); }) {}

StartCodeIndex::~StartCodeIndex() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_.store(true, std::memory_order_relaxed);
  }
  wake_.notify_all();
  thread_.join();
}

void StartCodeIndex::IndexAll() {
  // The scan does not call out when it moves on: the thread looks again
  // after a short wait, far less than the scan takes for the lead.
  constexpr auto kRecheck = std::chrono::microseconds(500);
  const int64_t count = int64_t(segments_.size());
  for (int64_t segment = 0; segment < count; ++segment) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_.load(std::memory_order_relaxed) &&
           segment * kSegment > reading_.load(std::memory_order_relaxed) + kLead) {
      wake_.wait_for(lock, kRecheck);
    }
    if (stop_.load(std::memory_order_relaxed)) return;
    lock.unlock();
    IndexSegment(segment);
    ready_.store(segment + 1, std::memory_order_release);
  }
}

void StartCodeIndex::IndexSegment(int64_t segment) {
  std::vector<Stretch>& stretches = segments_[size_t(segment)];
  const int64_t begin = segment * kSegment;
  // Places in the segment whose three bytes lie in the data, and the bytes
  // the search reads for them.
  const int64_t last = std::min(begin + kSegment, size_ - 2);
  const int64_t bound = std::min(begin + kSegment + 2, size_);
  const uint8_t* base = data_ + begin;
  int32_t p = 0;
  while (begin + p < last) {
    p = FindZeroPair(base, p, int32_t(bound - begin));
    if (p < 0) break;
    const int64_t at = begin + p;
    int64_t to = at + 1;
    if (base[p + 2] == 0) {
      // Three zeros and more: every place up to three before the first byte
      // that is none, and two before it where that byte is 1; to the
      // segment's end where the zeros run on past it.
      int64_t zero = at + 3;
      uint64_t word = 0;
      while (zero + 8 <= bound && (std::memcpy(&word, data_ + zero, 8), word == 0)) zero += 8;
      while (zero < bound && data_[zero] == 0) ++zero;
      to = zero == bound ? last : zero - 2 + (data_[zero] == 1 ? 1 : 0);
    }
    if (!stretches.empty() && stretches.back().end == at) {
      stretches.back().end = to;
    } else {
      stretches.push_back({at, to});
    }
    p = int32_t(to - begin);
  }
}

bool StartCodeIndex::Find(const uint8_t* from, const uint8_t* end, const uint8_t** found) const {
  if (from < data_ || end > data_ + size_ || from > end) return false;
  const int64_t first = from - data_;
  // Places p with p + 3 <= limit.
  const int64_t limit = end - data_;
  const int64_t ready = ready_.load(std::memory_order_acquire);
  for (int64_t segment = first / kSegment;; ++segment) {
    if (segment * kSegment + 3 > limit || segment >= int64_t(segments_.size())) {
      *found = nullptr;
      return true;
    }
    if (segment >= ready) return false;
    const std::vector<Stretch>& stretches = segments_[size_t(segment)];
    const auto stretch =
        std::upper_bound(stretches.begin(), stretches.end(), first,
                         [](int64_t offset, const Stretch& s) { return offset < s.end; });
    if (stretch == stretches.end()) continue;
    const int64_t at = std::max(stretch->begin, first);
    *found = at + 3 <= limit ? data_ + at : nullptr;
    return true;
  }
}

}  // namespace cvn::mp4repair
