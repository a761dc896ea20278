/*
 * Checks the SIMD detection twice over: with made-up identification words, and against the flags
 * the Linux kernel lists for the real processor. The made-up cases call DetectCpuFeatures directly
 * and so leave the process-wide result unset. That matters to the last test, which counts the
 * lines printed by the first real query.
 */
#include "hpc/cpu_feature.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Leaves other than 0, 1 and 7 answer zeros. The default limit and XCR0 let everything through, so
// each test changes only what it is about.
struct FakeCpuId : ulv::CpuIdSource {
  uint32_t max_leaf = 7;
  uint32_t ecx1 = 0, edx1 = 0, ebx7 = 0;
  uint64_t xcr0 = 0x7;
  void Query(uint32_t leaf, uint32_t regs[4]) const override {
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
    if (leaf == 0) regs[0] = max_leaf;
    if (leaf == 1) { regs[2] = ecx1; regs[3] = edx1; }
    if (leaf == 7) regs[1] = ebx7;
  }
  uint64_t ExtendedControl() const override { return xcr0; }
};

constexpr uint32_t kAvx = 1u << 28, kOsxsave = 1u << 27, kAvx2 = 1u << 5;

TEST(CpuFeatureTest, WideRegistersNeedTheOperatingSystem) {
  const struct {
    uint32_t ecx1;
    uint64_t xcr0;
    bool avx;
  } cases[] = {
      {kAvx | kOsxsave, 0x7, true},
      {kAvx | kOsxsave, 0x3, false},  // YMM state not saved
      {kAvx, 0x7, false},             // no OSXSAVE: XGETBV not usable
      {kOsxsave, 0x7, false},
  };
  for (const auto& c : cases) {
    FakeCpuId cpu;
    cpu.ecx1 = c.ecx1;
    cpu.ebx7 = kAvx2;
    cpu.xcr0 = c.xcr0;
    ulv::CpuFeatures f = ulv::DetectCpuFeatures(cpu);
    EXPECT_EQ(c.avx, f.avx) << c.ecx1 << " " << c.xcr0;
    // AVX2 depends on the system's YMM support but not on the AVX bit: the last row has OSXSAVE
    // alone and expects avx false, avx2 true.
    EXPECT_EQ((c.ecx1 & kOsxsave) && c.xcr0 == 0x7, f.avx2) << c.ecx1 << " " << c.xcr0;
  }
}

TEST(CpuFeatureTest, LeafZeroOnlyMeansNothing) {
  FakeCpuId cpu;
  cpu.max_leaf = 0;
  // All feature words are full of ones, so reading any leaf past the limit would turn a flag on.
  cpu.ecx1 = ~0u;
  cpu.edx1 = ~0u;
  cpu.ebx7 = ~0u;
  ulv::CpuFeatures f = ulv::DetectCpuFeatures(cpu);
  EXPECT_FALSE(f.mmx || f.sse || f.sse2 || f.sse3 || f.sse41 || f.sse42 || f.avx || f.avx2);
}

TEST(CpuFeatureTest, BitsOfLeafOne) {
  FakeCpuId cpu;
  cpu.max_leaf = 1;
  // Bit 25 between the two is left clear, so a shifted bit number would show in sse.
  cpu.edx1 = (1u << 23) | (1u << 26);
  cpu.ecx1 = (1u << 19);
  cpu.ebx7 = kAvx2;
  ulv::CpuFeatures f = ulv::DetectCpuFeatures(cpu);
  EXPECT_TRUE(f.mmx);
  EXPECT_FALSE(f.sse);
  EXPECT_TRUE(f.sse2);
  EXPECT_FALSE(f.sse3);
  EXPECT_TRUE(f.sse41);
  EXPECT_FALSE(f.sse42);
  EXPECT_FALSE(f.avx2);  // leaf 7 not offered
}

std::set<std::string> KernelFlags() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    // The first "flags" line is enough. An empty set means that there is no such file or line, and
    // the caller skips.
    if (line.rfind("flags", 0) == 0) {
      std::istringstream words(line.substr(line.find(':') + 1));
      std::set<std::string> flags;
      std::string w;
      while (words >> w) flags.insert(w);
      return flags;
    }
  }
  return {};
}

TEST(CpuFeatureTest, MatchesTheKernelsFlagsAndPrintsOnceUnderConcurrentFirstCalls) {
  std::set<std::string> flags = KernelFlags();
  if (flags.empty()) GTEST_SKIP() << "no /proc/cpuinfo flags";
  // The capture has to start before the first CpuSupport call of the process, as the lines are
  // printed only once.
  testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([] { ulv::CpuSupportSSE41(); });
  for (auto& t : threads) t.join();
  std::string out = testing::internal::GetCapturedStdout();
  size_t lines = 0;
  for (size_t p = out.find("ULV_SIMD_CHECK"); p != std::string::npos;
       p = out.find("ULV_SIMD_CHECK", p + 1)) {
    ++lines;
  }
  // Eight threads but eight lines: one detection prints one line per feature, where a run per
  // thread would give 64.
  EXPECT_EQ(8u, lines) << out;
  EXPECT_EQ(flags.count("mmx") == 1, ulv::CpuSupportMMX());
  EXPECT_EQ(flags.count("sse") == 1, ulv::CpuSupportSSE());
  EXPECT_EQ(flags.count("sse2") == 1, ulv::CpuSupportSSE2());
  // The kernel lists SSE3 under the name "pni".
  EXPECT_EQ(flags.count("pni") == 1, ulv::CpuSupportSSE3());
  EXPECT_EQ(flags.count("sse4_1") == 1, ulv::CpuSupportSSE41());
  EXPECT_EQ(flags.count("sse4_2") == 1, ulv::CpuSupportSSE42());
  EXPECT_EQ(flags.count("avx") == 1, ulv::CpuSupportAVX());
  EXPECT_EQ(flags.count("avx2") == 1, ulv::CpuSupportAVX2());
}

}  // namespace
