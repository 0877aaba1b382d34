// The widest instruction set the analysis uses, chosen once per run and passed down to the edge map
// and the search. The build itself targets the plain processor; the AVX2 code is compiled per function,
// and only on x86-64 and without ZORVA_DISABLE_SIMD (elsewhere the scalar level is the only one).
// `scalar` is exactly what a processor without AVX2 runs, so the tests run every level the processor
// has and every path that can ship is tested on every machine. ZORVA_VECTOR=scalar in the environment,
// read once, makes the programs, the bench and the tests run the scalar level alone on any processor.
#pragma once

#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && !defined(ZORVA_DISABLE_SIMD)
#define ZORVA_AVX2_BUILT 1
#else
#define ZORVA_AVX2_BUILT 0
#endif

enum class VectorLevel { scalar, avx2 };

// Whether this build holds the AVX2 level at all.
inline constexpr bool avx2Built = ZORVA_AVX2_BUILT != 0;

// Whether the processor runs AVX2 (false where the build holds no AVX2 code).
inline bool ProcessorHasAvx2() {
#if ZORVA_AVX2_BUILT
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// Whether the environment asks for the scalar level alone (ZORVA_VECTOR=scalar); any other value, or
// none, leaves the choice to the processor.
inline bool ScalarLevelForced() {
    const char* asked = std::getenv("ZORVA_VECTOR");
    return asked != nullptr && std::strcmp(asked, "scalar") == 0;
}

// The widest level this run uses, decided once: the processor's best, unless the scalar level is
// forced.
inline VectorLevel BestVectorLevel() {
    static const VectorLevel best = ProcessorHasAvx2() && !ScalarLevelForced() ? VectorLevel::avx2 : VectorLevel::scalar;
    return best;
}

// Every level this run may use, the narrowest first.
inline std::vector<VectorLevel> AvailableVectorLevels() {
    if (BestVectorLevel() == VectorLevel::avx2) {
        return {VectorLevel::scalar, VectorLevel::avx2};
    }
    return {VectorLevel::scalar};
}

inline const char* VectorLevelName(VectorLevel level) { return level == VectorLevel::avx2 ? "AVX2" : "scalar"; }
