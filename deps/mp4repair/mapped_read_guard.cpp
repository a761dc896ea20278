/*
 * Guards fill a fixed table of address ranges, and one process-wide SIGBUS handler looks up the
 * faulting address in it. A hit maps a zero page there and sets the slot's flag for Failed();
 * other signals go to the previously installed handler. Slots are shared without a lock, so the
 * order of stores matters.
 */
#include "mapped_read_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace cvn::mp4repair {
namespace {

constexpr int kSlots = 64;

// Read by the signal handler: plain atomics, no locks.
struct Slot {
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> failed{false};
};

Slot g_slots[kSlots];
struct sigaction g_previous {};

void PassOn(int signal, siginfo_t* info, void* context) {
  if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
    g_previous.sa_sigaction(signal, info, context);
    return;
  }
  if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(signal);
    return;
  }
  // The default action: a fault comes back when the access is repeated, a
  // signal sent by someone is sent again.
  ::sigaction(signal, &g_previous, nullptr);
  if (info == nullptr || info->si_code <= 0) ::raise(signal);
}

void OnBusError(int signal, siginfo_t* info, void* context) {
  // A signal sent by a process has si_code <= 0 and becomes address 0, which no slot matches.
  const uintptr_t address = info != nullptr && info->si_code > 0 ? uintptr_t(info->si_addr) : 0;
  for (Slot& slot : g_slots) {
    const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
    if (begin == 0 || address < begin || address >= slot.end.load(std::memory_order_acquire)) continue;
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    // Rounds down to the page start MAP_FIXED needs: with 4096-byte pages, 0x12345 gives 0x12000.
    void* at = reinterpret_cast<void*>(address / page * page);
    if (::mmap(at, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) break;
    slot.failed.store(true, std::memory_order_release);
    return;
  }
  PassOn(signal, info, context);
}

void InstallHandler() {
  static std::once_flag once;
  // A second installation would store OnBusError as g_previous, and PassOn would then call it
  // endlessly.
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &g_previous);
  });
}

}  // namespace

MappedReadGuard::MappedReadGuard(const void* begin, size_t size) {
  if (begin == nullptr || size == 0) return;
  InstallHandler();
  for (int i = 0; i < kSlots; ++i) {
    uintptr_t free = 0;
    // UINTPTR_MAX claims the slot while keeping the handler out until the real begin is stored
    // last.
    if (!g_slots[i].begin.compare_exchange_strong(free, UINTPTR_MAX, std::memory_order_acq_rel)) continue;
    g_slots[i].failed.store(false, std::memory_order_relaxed);
    g_slots[i].end.store(uintptr_t(begin) + size, std::memory_order_release);
    g_slots[i].begin.store(uintptr_t(begin), std::memory_order_release);
    slot_ = i;
    return;
  }
}

MappedReadGuard::~MappedReadGuard() {
  if (slot_ < 0) return;
  // Emptying the range first keeps the slot unmatched; begin 0 then releases it for reuse.
  g_slots[slot_].end.store(0, std::memory_order_release);
  g_slots[slot_].begin.store(0, std::memory_order_release);
}

bool MappedReadGuard::Failed() const {
  return slot_ >= 0 && g_slots[slot_].failed.load(std::memory_order_acquire);
}

}  // namespace cvn::mp4repair
