/*
 * Finds out which SIMD extensions may be used, once per process, and answers later queries from
 * the stored result. DetectCpuFeatures turns the words of a CpuIdSource into flags and touches no
 * shared state; InitCpuFeatures feeds it the real processor, stores the flags in g_features and
 * prints them. Each CpuSupport query runs InitCpuFeatures first, so callers need no set-up call.
 */
#include "hpc/cpu_feature.h"

#include <cpuid.h>

#include <iostream>
#include <mutex>

namespace ulv {

uint32_t CpuId(uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx, uint32_t leaf) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid_count(leaf, 0, a, b, c, d);
  *eax = a;
  *ebx = b;
  *ecx = c;
  *edx = d;
  return a;
}

namespace {

bool Bit(uint32_t word, int bit) { return ((word >> bit) & 1u) != 0; }

class ProcessorCpuId : public CpuIdSource {
 public:
  void Query(uint32_t leaf, uint32_t regs[4]) const override {
    CpuId(&regs[0], &regs[1], &regs[2], &regs[3], leaf);
  }
  uint64_t ExtendedControl() const override {
    uint32_t lo = 0, hi = 0;
    // XGETBV raises an invalid-opcode fault unless the system has set OSXSAVE, so callers must
    // test that bit first.
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<uint64_t>(hi) << 32) | lo;
  }
};

CpuFeatures g_features;
std::once_flag g_features_once;

}  // namespace

CpuFeatures DetectCpuFeatures(const CpuIdSource& source) {
  CpuFeatures f;
  uint32_t regs[4] = {};
  source.Query(0, regs);
  // Leaves above this limit do not return their own data, so each later query is guarded by it.
  const uint32_t max_leaf = regs[0];
  // The wide registers count only when the OS saves them (XMM and YMM state in XCR0).
  bool os_saves_ymm = false;
  if (max_leaf >= 1) {
    source.Query(1, regs);
    const uint32_t ecx = regs[2], edx = regs[3];
    f.mmx = Bit(edx, 23);
    f.sse = Bit(edx, 25);
    f.sse2 = Bit(edx, 26);
    f.sse3 = Bit(ecx, 0);
    f.sse41 = Bit(ecx, 19);
    f.sse42 = Bit(ecx, 20);
    // Bits 1 and 2 must both be set: 0x3 & 0x6 gives 0x2, so AVX stays off.
    if (Bit(ecx, 27)) os_saves_ymm = (source.ExtendedControl() & 0x6) == 0x6;
    f.avx = Bit(ecx, 28) && os_saves_ymm;
  }
  if (max_leaf >= 7) {
    source.Query(7, regs);
    f.avx2 = Bit(regs[1], 5) && os_saves_ymm;
  }
  return f;
}

void InitCpuFeatures() {
  // Concurrent first callers wait here until g_features is written, which lets the queries read it
  // without a lock.
  std::call_once(g_features_once, [] {
    g_features = DetectCpuFeatures(ProcessorCpuId());
    std::cout << "ULV_SIMD_CHECK =====> mmx:" << g_features.mmx << "\n"
              << "ULV_SIMD_CHECK =====> sse:" << g_features.sse << "\n"
              << "ULV_SIMD_CHECK =====> sse2:" << g_features.sse2 << "\n"
              << "ULV_SIMD_CHECK =====> sse3:" << g_features.sse3 << "\n"
              << "ULV_SIMD_CHECK =====> sse41:" << g_features.sse41 << "\n"
              << "ULV_SIMD_CHECK =====> sse42:" << g_features.sse42 << "\n"
              << "ULV_SIMD_CHECK =====> avx:" << g_features.avx << "\n"
              << "ULV_SIMD_CHECK =====> avx2:" << g_features.avx2 << std::endl;
  });
}

bool CpuSupportMMX() { InitCpuFeatures(); return g_features.mmx; }
bool CpuSupportSSE() { InitCpuFeatures(); return g_features.sse; }
bool CpuSupportSSE2() { InitCpuFeatures(); return g_features.sse2; }
bool CpuSupportSSE3() { InitCpuFeatures(); return g_features.sse3; }
bool CpuSupportSSE41() { InitCpuFeatures(); return g_features.sse41; }
bool CpuSupportSSE42() { InitCpuFeatures(); return g_features.sse42; }
bool CpuSupportAVX() { InitCpuFeatures(); return g_features.avx; }
bool CpuSupportAVX2() { InitCpuFeatures(); return g_features.avx2; }

}  // namespace ulv
