/*
 * Keeps running totals of time and count in a fixed table shared by the whole process. A call site
 * gets its slot number once under the mutex; after that StageScope adds to the slot with atomics
 * alone.
 */
#include "llog/stage_times.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

namespace cvn {
namespace {

// The fixed size means that slots never move, so Add needs no lock.
constexpr int kSlots = 64;

struct Slots {
  std::mutex mutex;  // guards making slots
  std::array<std::atomic<const char*>, kSlots> names{};
  std::array<std::atomic<int64_t>, kSlots> ns{};
  std::array<std::atomic<int64_t>, kSlots> counts{};
  std::atomic<int> used{0};
};

Slots& TheSlots() {
  static Slots slots;
  return slots;
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int StageTimes::Slot(const char* name) {
  Slots& s = TheSlots();
  std::lock_guard<std::mutex> lock(s.mutex);
  const int used = s.used.load();
  for (int i = 0; i < used; ++i) {
    // Compares the text, so equal names at different addresses share a slot. Only the pointer is
    // stored, so the name must outlive the table's use.
    if (std::strcmp(s.names[i].load(), name) == 0) return i;
  }
  if (used == kSlots) return -1;
  // The name is stored before the count is raised, so Snapshot, which takes no lock, never meets a
  // null name.
  s.names[used].store(name);
  s.used.store(used + 1);
  return used;
}

void StageTimes::Add(int slot, int64_t ns) {
  // Also absorbs the -1 that Slot returns when the table is full.
  if (slot < 0 || slot >= kSlots) return;
  Slots& s = TheSlots();
  s.ns[slot].fetch_add(ns, std::memory_order_relaxed);
  s.counts[slot].fetch_add(1, std::memory_order_relaxed);
}

std::vector<StageTime> StageTimes::Snapshot() {
  Slots& s = TheSlots();
  std::vector<StageTime> out;
  const int used = s.used.load();
  for (int i = 0; i < used; ++i) {
    out.push_back({s.names[i].load(), s.ns[i].load(std::memory_order_relaxed) / 1e6,
                   s.counts[i].load(std::memory_order_relaxed)});
  }
  return out;
}

void StageTimes::Reset() {
  Slots& s = TheSlots();
  // Names and slots stay, because call sites keep their slot numbers in statics.
  const int used = s.used.load();
  for (int i = 0; i < used; ++i) {
    s.ns[i].store(0, std::memory_order_relaxed);
    s.counts[i].store(0, std::memory_order_relaxed);
  }
}

StageScope::StageScope(int slot) : slot_(slot), start_(NowNs()) {}

StageScope::~StageScope() { StageTimes::Add(slot_, NowNs() - start_); }

}  // namespace cvn
