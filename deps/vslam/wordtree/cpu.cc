/*
 * Fills the processor flags from CPUID and XGETBV. detect() first settles whether the operating
 * system saves the vector registers, then reads the vendor and the feature leaves. A feature leaf
 * is read only if the processor reports that it exists; otherwise its flags keep their earlier
 * values.
 */
#include "vslam/wordtree/cpu.h"

#include <cpuid.h>

#include <cstdint>
#include <cstring>

namespace wordtree {

namespace {

struct registers {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
};

registers cpuid(unsigned int leaf, unsigned int subleaf = 0) {
    registers r;
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

// XGETBV is an invalid instruction unless OSXSAVE is set, so callers must check that first. It
// returns the register chosen by ecx, here 0, split over edx and eax.
std::uint64_t xgetbv0() {
    std::uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<std::uint64_t>(hi) << 32) | lo;
}

bool bit(unsigned int value, int index) {
    return (value >> index) & 1u;
}

} // namespace

bool cpu::os_saves_avx_state() {
    const registers leaf0 = cpuid(0);
    if (leaf0.eax < 1) {
        return false;
    }
    const registers leaf1 = cpuid(1);
    // The order matters: bit 27, OSXSAVE, guards the xgetbv0 call. Mask 0x6 needs both the SSE and
    // the AVX state bits, so 0x7 passes and 0x3 fails.
    return bit(leaf1.ecx, 27) && bit(leaf1.ecx, 28) && (xgetbv0() & 0x6) == 0x6;
}

void cpu::detect() {
    build_x64 = sizeof(void*) == 8;
    os_avx = os_saves_avx_state();
    // 0xe6 adds bits 5 to 7, the AVX-512 state; os_avx comes first to guard the XGETBV call.
    os_avx512 = os_avx && (xgetbv0() & 0xe6) == 0xe6;

    const registers leaf0 = cpuid(0);
    char vendor[13] = {};
    // The vendor text lies in the order ebx, edx, ecx. The thirteenth byte stays zero and ends the
    // string for strcmp.
    std::memcpy(vendor, &leaf0.ebx, 4);
    std::memcpy(vendor + 4, &leaf0.edx, 4);
    std::memcpy(vendor + 8, &leaf0.ecx, 4);
    vendor_amd = std::strcmp(vendor, "AuthenticAMD") == 0;
    vendor_intel = std::strcmp(vendor, "GenuineIntel") == 0;

    const unsigned int highest = leaf0.eax;
    if (highest >= 1) {
        const registers r = cpuid(1);
        mmx = bit(r.edx, 23);
        sse = bit(r.edx, 25);
        sse2 = bit(r.edx, 26);
        sse3 = bit(r.ecx, 0);
        ssse3 = bit(r.ecx, 9);
        fma3 = bit(r.ecx, 12);
        sse41 = bit(r.ecx, 19);
        sse42 = bit(r.ecx, 20);
        aes = bit(r.ecx, 25);
        avx = bit(r.ecx, 28);
        rdrand = bit(r.ecx, 30);
    }
    // These bits describe the processor alone; using AVX registers also needs os_avx or os_avx512.
    if (highest >= 7) {
        const registers r = cpuid(7, 0);
        bmi1 = bit(r.ebx, 3);
        avx2 = bit(r.ebx, 5);
        bmi2 = bit(r.ebx, 8);
        mpx = bit(r.ebx, 14);
        avx512f = bit(r.ebx, 16);
        avx512dq = bit(r.ebx, 17);
        adx = bit(r.ebx, 19);
        avx512ifma = bit(r.ebx, 21);
        avx512pf = bit(r.ebx, 26);
        avx512er = bit(r.ebx, 27);
        avx512cd = bit(r.ebx, 28);
        sha = bit(r.ebx, 29);
        avx512bw = bit(r.ebx, 30);
        avx512vl = bit(r.ebx, 31);
        prefetchwt1 = bit(r.ecx, 0);
        avx512vbmi = bit(r.ecx, 1);
    }
    // Extended leaves have their own range, whose highest number is returned by leaf 0x80000000.
    if (cpuid(0x80000000u).eax >= 0x80000001u) {
        const registers r = cpuid(0x80000001u);
        abm = bit(r.ecx, 5);
        sse4a = bit(r.ecx, 6);
        xop = bit(r.ecx, 11);
        fma4 = bit(r.ecx, 16);
        x64 = bit(r.edx, 29);
    }
}

} // namespace wordtree
