#pragma once

namespace wordtree {

// What the processor offers, as CPUID and XGETBV report it; all false until detect().
// The vocabulary's transform chooses its distance functor by x64, sse, avx and os_avx; the
// other flags are recorded only.
struct cpu {
    bool vendor_amd = false;
    bool vendor_intel = false;
    bool build_x64 = false;  // a 64-bit build
    bool os_avx = false;     // the operating system saves the AVX state
    bool os_avx512 = false;  // ... and the AVX-512 state
    bool mmx = false;
    bool x64 = false;  // 64-bit mode
    bool abm = false;
    bool rdrand = false;
    bool bmi1 = false;
    bool bmi2 = false;
    bool adx = false;
    bool prefetchwt1 = false;
    bool mpx = false;
    bool sse = false;
    bool sse2 = false;
    bool sse3 = false;
    bool ssse3 = false;
    bool sse41 = false;
    bool sse42 = false;
    bool sse4a = false;
    bool aes = false;
    bool sha = false;
    bool avx = false;
    bool xop = false;
    bool fma3 = false;
    bool fma4 = false;
    bool avx2 = false;
    bool avx512f = false;
    bool avx512pf = false;
    bool avx512er = false;
    bool avx512cd = false;
    bool avx512vl = false;
    bool avx512bw = false;
    bool avx512dq = false;
    bool avx512ifma = false;
    bool avx512vbmi = false;

    void detect();
    // CPUID reports OSXSAVE and AVX, and XGETBV(0) shows the SSE and AVX state saved.
    static bool os_saves_avx_state();
};

} // namespace wordtree
