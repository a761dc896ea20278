// The SIMD extensions this processor and operating system offer, detected once.
#pragma once

#include <cstdint>

namespace ulv {

// Processor identification of `leaf` (sub-leaf 0); returns eax.
uint32_t CpuId(uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx, uint32_t leaf);

struct CpuFeatures {
  bool mmx = false;
  bool sse = false;
  bool sse2 = false;
  bool sse3 = false;
  bool sse41 = false;
  bool sse42 = false;
  bool avx = false;
  bool avx2 = false;
};

// The identification words the detection reads; a test feeds its own.
struct CpuIdSource {
  virtual ~CpuIdSource() = default;
  virtual void Query(uint32_t leaf, uint32_t regs[4]) const = 0;  // eax, ebx, ecx, edx
  // The XCR0 register (XGETBV 0); asked only when OSXSAVE is set.
  virtual uint64_t ExtendedControl() const = 0;
};

CpuFeatures DetectCpuFeatures(const CpuIdSource& source);
// Runs the detection of this processor once and prints its eight lines.
void InitCpuFeatures();

bool CpuSupportMMX();
bool CpuSupportSSE();
bool CpuSupportSSE2();
bool CpuSupportSSE3();
bool CpuSupportSSE41();
bool CpuSupportSSE42();
bool CpuSupportAVX();
bool CpuSupportAVX2();

}  // namespace ulv
