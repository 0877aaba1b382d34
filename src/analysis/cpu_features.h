// Which wider instruction sets this processor offers, asked once at run time: the build itself targets
// plain x86-64, and the analysis picks its vector code paths from this.
#pragma once

inline bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

inline bool HasAvx512() {
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
}
