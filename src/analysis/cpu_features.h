// Which wider instruction sets this processor offers, asked once at run time: the build itself targets
// plain x86-64, and the analysis picks its vector code paths from this.
#pragma once

#include <atomic>

// Set only by the benchmark, to time the analysis as on a processor without AVX-512; the programs
// never touch it, so they always take the widest path the processor has.
inline std::atomic<bool> avx512Withheld{false};

inline bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

inline bool HasAvx512() {
    static const bool has = __builtin_cpu_supports("avx512f");
    return has && !avx512Withheld.load(std::memory_order_relaxed);
}
